// The tool's user of a plug-in's dialog on a dialog of its own making: it
// finds a parameter by the field its controls name, types into a slider's
// box, reads ranges and decimals from what the controls say, and refuses a
// control it does not know instead of guessing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/lib/parameter_user.h"

namespace vl::host {
namespace {

struct FakeControl {
  VlControlState state;
  std::string text;
};

// A dialog: a slider "level" with one decimal, a swatch "colour", and
// optionally a control of a kind no tool knows.
struct FakeDialog {
  std::vector<FakeControl> controls;
  explicit FakeDialog(bool withMystery) {
    auto add = [&](int32_t id, int32_t kind, const char* field, const char* text) {
      VlControlState s{};
      s.id = id, s.kind = kind, s.field = field, s.unit = "mm", s.decimals = 1, s.enabled = 1, s.visible = 1;
      s.rangeMin = -10, s.rangeMax = 25, s.selection = -1;
      controls.push_back({s, text});
    };
    add(101, VL_CTL_TRACKBAR, "level", "");
    add(201, VL_CTL_EDIT, "level", "0.5");
    add(300, VL_CTL_SWATCH, "colour", "");
    if (withMystery) add(400, VL_CTL_WINDOW, "mystery", "");
  }
  VlDialogView View() {
    VlDialogView v{};
    v.dialog = this;
    v.dialogId = -1;
    v.controlState = [](void* d, int32_t id, VlControlState* out) -> int32_t {
      for (const FakeControl& c : static_cast<FakeDialog*>(d)->controls)
        if (c.state.id == id) return *out = c.state, 1;
      return 0;
    };
    v.controlText = [](void* d, int32_t id, char* text, int32_t capacity) -> int32_t {
      for (const FakeControl& c : static_cast<FakeDialog*>(d)->controls)
        if (c.state.id == id) {
          std::snprintf(text, size_t(capacity), "%s", c.text.c_str());
          return int32_t(c.text.size());
        }
      return -1;
    };
    v.itemText = [](void*, int32_t, int32_t, char*, int32_t) -> int32_t { return -1; };
    v.controlIds = [](void* d, int32_t* ids, int32_t capacity) -> int32_t {
      const auto& all = static_cast<FakeDialog*>(d)->controls;
      for (size_t i = 0; i < all.size() && int32_t(i) < capacity; ++i) ids[i] = all[i].state.id;
      return int32_t(all.size());
    };
    return v;
  }
};

TEST(ParameterUser, TypesASliderValueIntoItsBox) {
  FakeDialog d(false);
  const VlDialogView v = d.View();
  ParameterUser user;
  user.sets = {{"Level", "1.5"}};
  const VlEvent e = user.NextEvent(v);
  EXPECT_EQ(e.kind, VL_EV_TYPE);
  EXPECT_EQ(e.control, 201);
  EXPECT_STREQ(e.text, "1.5");
  EXPECT_EQ(user.error, "");
}

TEST(ParameterUser, ListsRangesInTheBoxDecimals) {
  FakeDialog d(false);
  const VlDialogView v = d.View();
  ParameterUser user;
  user.listOnly = true;
  EXPECT_EQ(user.NextEvent(v).kind, VL_EV_CLICK);  // the swatch, to see its colour
  EXPECT_EQ(user.NextEvent(v).kind, VL_EV_ESCAPE);
  ASSERT_EQ(user.listed.size(), 2u);
  EXPECT_EQ(user.listed[0].name, "level");
  EXPECT_EQ(user.listed[0].range, "-1.0..2.5");
  EXPECT_EQ(user.listed[0].value, "0.5");
  EXPECT_EQ(user.listed[0].unit, "mm");
  EXPECT_EQ(user.listed[1].name, "colour");
  EXPECT_EQ(user.error, "");
}

TEST(ParameterUser, AControlOfAnUnknownKindIsAnError) {
  for (bool listing : {false, true}) {
    SCOPED_TRACE(listing ? "listing" : "setting");
    FakeDialog d(true);
    const VlDialogView v = d.View();
    ParameterUser user;
    user.listOnly = listing;
    if (!listing) user.sets = {{"mystery", "3"}};
    EXPECT_EQ(user.NextEvent(v).kind, VL_EV_ESCAPE);  // cancelled: nothing is rendered
    EXPECT_NE(user.error.find("mystery"), std::string::npos) << user.error;
  }
}

}  // namespace
}  // namespace vl::host
