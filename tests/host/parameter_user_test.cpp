// The tool's user of a plug-in's dialog on a dialog of its own making: it
// finds a parameter by the field its controls name, reads a value strictly
// and types it as the box shows it, reads ranges and decimals from what the
// controls say, confirms before OK that every value it set is in force, and
// refuses a control it does not know instead of guessing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/lib/parameter_user.h"
#include "interface/fixed_text.h"

namespace vl::host {
namespace {

struct FakeControl {
  VlControlState state;
  std::string text;
  std::vector<std::string> items;
};

// A dialog: a slider "level" with one decimal and a swatch "colour";
// optionally a list "mode", a check box "sharp" and radios "grain" (Fine,
// Coarse), and a control of a
// kind no tool knows. It acts on events as a dialog does, except that a
// deaf control lets that many actions pass unheard (-1: all of them), as
// an edit box without the focus does.
struct FakeDialog {
  std::vector<FakeControl> controls;
  int32_t deafControl = 0;
  int deaf = 0;
  int16_t colour[3] = {-1, -1, -1};

  explicit FakeDialog(bool withMystery, bool withChoices = false) {
    auto add = [&](int32_t id, int32_t kind, const char* field, const char* text) {
      VlControlState s{};
      s.id = id, s.kind = kind, s.field = field, s.unit = "mm", s.decimals = 1, s.enabled = 1, s.visible = 1;
      s.element = -1;
      s.rangeMin = -10, s.rangeMax = 25, s.selection = -1, s.position = 5;
      s.right = 100, s.bottom = 16;
      controls.push_back({s, text, {}});
    };
    add(101, VL_CTL_TRACKBAR, "level", "");
    add(201, VL_CTL_EDIT, "level", "0.5");
    add(300, VL_CTL_SWATCH, "colour", "");
    if (withChoices) {
      add(500, VL_CTL_LISTBOX, "mode", "");
      controls.back().items = {"&Soft", "Hard"};
      controls.back().state.itemCount = 2;
      controls.back().state.selection = 0;
      add(600, VL_CTL_CHECKBOX, "sharp", "Sharp");
      add(701, VL_CTL_RADIO, "grain", "&Fine");
      controls.back().state.checked = 1;
      add(702, VL_CTL_RADIO, "grain", "Coarse");
    }
    if (withMystery) add(400, VL_CTL_WINDOW, "mystery", "");
  }
  FakeControl* Find(int32_t id) {
    for (FakeControl& c : controls)
      if (c.state.id == id) return &c;
    return nullptr;
  }
  VlDialogView View() {
    VlDialogView v{};
    v.dialog = this;
    v.dialogId = -1;
    v.controlState = [](void* d, int32_t id, VlControlState* out) -> int32_t {
      const FakeControl* c = static_cast<FakeDialog*>(d)->Find(id);
      return c ? (*out = c->state, 1) : 0;
    };
    v.controlText = [](void* d, int32_t id, char* text, int32_t capacity) -> int32_t {
      const FakeControl* c = static_cast<FakeDialog*>(d)->Find(id);
      if (!c) return -1;
      std::snprintf(text, size_t(capacity), "%s", c->text.c_str());
      return int32_t(c->text.size());
    };
    v.itemText = [](void* d, int32_t id, int32_t item, char* text, int32_t capacity) -> int32_t {
      const FakeControl* c = static_cast<FakeDialog*>(d)->Find(id);
      if (!c || item < 0 || item >= int32_t(c->items.size())) return -1;
      std::snprintf(text, size_t(capacity), "%s", c->items[size_t(item)].c_str());
      return int32_t(c->items[size_t(item)].size());
    };
    v.controlIds = [](void* d, int32_t* ids, int32_t capacity) -> int32_t {
      const auto& all = static_cast<FakeDialog*>(d)->controls;
      for (size_t i = 0; i < all.size() && int32_t(i) < capacity; ++i) ids[i] = all[i].state.id;
      return int32_t(all.size());
    };
    return v;
  }
  // What the dialog does with one event.
  void Take(const VlEvent& e, User& user) {
    FakeControl* c = Find(e.control);
    if (!c) return;
    if (e.kind == VL_EV_TYPE) c->text = e.text;  // the text changes even when no one hears it
    if (e.control == deafControl && deaf != 0) {
      if (deaf > 0) --deaf;
      return;
    }
    switch (e.kind) {
      case VL_EV_TYPE: {
        const FixedValue f = ParseFixed(e.text, c->state.decimals);
        if (FakeControl* t = Find(101)) t->state.position = int32_t(std::clamp<int64_t>(f.scaled, -10, 25));
        break;
      }
      case VL_EV_SELECT:
        c->state.selection = e.value;
        break;
      case VL_EV_CLICK:
        if (c->state.kind == VL_CTL_CHECKBOX) c->state.checked = !c->state.checked;
        if (c->state.kind == VL_CTL_RADIO)
          for (FakeControl& o : controls)
            if (o.state.kind == VL_CTL_RADIO) o.state.checked = &o == c;
        if (c->state.kind == VL_CTL_SWATCH) {
          int16_t rgb[3] = {0, 0, 0};
          if (user.PickColour("", rgb)) std::memcpy(colour, rgb, sizeof colour);
        }
        break;
      default:
        break;
    }
  }
};

// Runs the user on the dialog until it presses OK or cancels; the kinds of
// the events it gave, in order.
std::vector<int32_t> Drive(FakeDialog& d, ParameterUser& user) {
  const VlDialogView v = d.View();
  std::vector<int32_t> kinds;
  for (int i = 0; i < 20; ++i) {
    const VlEvent e = user.NextEvent(v);
    kinds.push_back(e.kind);
    if (e.kind == VL_EV_DONE || e.kind == VL_EV_ESCAPE) break;
    d.Take(e, user);
  }
  return kinds;
}

TEST(ParameterUser, ReadsNumbersStrictlyWithTheBoxDecimals) {
  const struct {
    const char* text;
    int32_t decimals;
    bool ok;
    int32_t value;
    bool tooLarge;
  } cases[] = {
      {"33", 0, true, 33, false},          {"33.0", 0, true, 33, false},     {"33.000", 0, true, 33, false},
      {"-1.5", 1, true, -15, false},       {"+2", 1, true, 20, false},       {"1.50", 1, true, 15, false},
      {"007", 0, true, 7, false},          {"-0", 0, true, 0, false},        {"2147483647", 0, true, 2147483647, false},
      {"-2147483648", 0, true, INT32_MIN, false},
      {"33.5", 0, false, 0, false},        {"1.25", 1, false, 0, false},     {"1.", 1, false, 0, false},
      {".5", 1, false, 0, false},          {"", 0, false, 0, false},         {"-", 0, false, 0, false},
      {"1e3", 0, false, 0, false},         {"1,5", 1, false, 0, false},      {" 1", 0, false, 0, false},
      {"1 ", 0, false, 0, false},          {"0x10", 0, false, 0, false},     {"--1", 0, false, 0, false},
      {"2147483648", 0, false, 0, true},   {"214748364.8", 1, false, 0, true},
      {"99999999999999999999999999", 0, false, 0, true},                   {"9999999999999.99", 2, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' with " + std::to_string(c.decimals));
    int32_t v = 12345;
    bool tooLarge = false;
    EXPECT_EQ(ParseBoxNumber(c.text, c.decimals, &v, &tooLarge), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(tooLarge, c.tooLarge);
  }
}

TEST(ParameterUser, ReadsAColourAsExactlyThreeParts) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"1,2,3", true},    {"0,128,255", true}, {"1,2,3,4", false}, {"1,2,3,", false}, {"1,2", false},
               {"1,,3", false},    {"256,0,0", false},  {"+1,2,3", false},  {" 1,2,3", false}, {"1,2,-3", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int16_t rgb[3] = {-1, -1, -1};
    EXPECT_EQ(ParseColour(c.text, rgb), c.ok);
    if (!c.ok) {
      EXPECT_EQ(rgb[0], -1);  // nothing taken from a refused one
    }
  }
  int16_t rgb[3];
  ASSERT_TRUE(ParseColour("40,110,255", rgb));
  EXPECT_EQ(rgb[0], 40);
  EXPECT_EQ(rgb[1], 110);
  EXPECT_EQ(rgb[2], 255);
}

TEST(ParameterUser, ClipsLongValuesOnACharacter) {
  EXPECT_EQ(Clip("short"), "short");
  EXPECT_EQ(Clip(std::string(5000, '9')), std::string(40, '9') + "...");
  // "é" is two bytes: the cut does not split it.
  EXPECT_EQ(Clip(std::string(39, 'a') + "\xC3\xA9" + "bbb"), std::string(39, 'a') + "...");
}

TEST(ParameterUser, TypesASliderValueAsTheBoxShowsIt) {
  const struct {
    const char* given;
    const char* typed;
  } cases[] = {{"1.5", "1.5"}, {"2", "2.0"}, {"+2.50", "2.5"}, {"-0.0", "0.0"},
               // Past single precision the box would show another value: exact digits.
               {"12345678.9", "12345678.9"}, {"-214748364.8", "-214748364.8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    FakeDialog d(false);
    const VlDialogView v = d.View();
    ParameterUser user;
    user.sets = {{"Level", c.given}};
    const VlEvent e = user.NextEvent(v);
    EXPECT_EQ(e.kind, VL_EV_TYPE);
    EXPECT_EQ(e.control, 201);
    EXPECT_STREQ(e.text, c.typed);
    EXPECT_EQ(user.error, "");
  }
}

TEST(ParameterUser, RefusesValuesNamingTheParameterTheValueAndTheRange) {
  const struct {
    const char* set;
    const char* says;
  } cases[] = {
      {"level=1.25", "level (range -1.0..2.5 mm): '1.25' is not valid: give a number with at most 1 decimal"},
      {"level=abc", "level (range -1.0..2.5 mm): 'abc' is not valid: give a number with at most 1 decimal"},
      {"level=99999999999999", "level (range -1.0..2.5 mm): '99999999999999' is not valid"},
      {"colour=1,2,3,4", "colour: '1,2,3,4' is not R,G,B with each 0..255"},
      {"colour=1,2,3,", "colour: '1,2,3,' is not R,G,B with each 0..255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    FakeDialog d(false);
    ParameterUser user;
    const std::string s = c.set;
    user.sets = {{s.substr(0, s.find('=')), s.substr(s.find('=') + 1)}};
    EXPECT_EQ(Drive(d, user), std::vector<int32_t>{VL_EV_ESCAPE});
    EXPECT_EQ(user.error, c.says);
  }
}

// Before OK every value set is checked in the dialog: set once more when it
// is not in force, and a loud failure naming it when it still is not.
TEST(ParameterUser, ConfirmsEveryValueBeforeOk) {
  const int32_t T = VL_EV_TYPE, C = VL_EV_CLICK, S = VL_EV_SELECT, OK = VL_EV_DONE, X = VL_EV_ESCAPE;
  const struct {
    const char* name;
    const char* value;
    int32_t control;
    int deaf;
    std::vector<int32_t> events;
  } cases[] = {
      {"level", "2", 201, 0, {T, OK}},
      {"level", "2", 201, 1, {T, T, OK}},
      {"level", "2", 201, -1, {T, T, X}},
      {"level", "9", 201, -1, {T, T, X}},   // held to the trackbar's end: 2.5
      {"level", "-5", 201, 0, {T, OK}},     // below the trackbar: at its start
      {"mode", "hard", 500, 0, {S, OK}},
      {"mode", "1", 500, 1, {S, S, OK}},
      {"mode", "Hard", 500, -1, {S, S, X}},
      {"sharp", "on", 600, 0, {C, OK}},
      {"sharp", "on", 600, 1, {C, C, OK}},
      {"sharp", "on", 600, -1, {C, C, X}},
      {"sharp", "off", 600, -1, {OK}},      // as wanted already: nothing to do
      {"grain", "coarse", 702, 0, {C, OK}},
      {"grain", "1", 702, 1, {C, C, OK}},
      {"grain", "Coarse", 702, -1, {C, C, X}},
      {"colour", "10,20,30", 300, 0, {C, OK}},
      {"colour", "10,20,30", 300, 1, {C, C, OK}},
      {"colour", "10,20,30", 300, -1, {C, C, X}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value + " deaf " + std::to_string(c.deaf));
    FakeDialog d(false, true);
    d.deafControl = c.control;
    d.deaf = c.deaf;
    ParameterUser user;
    user.sets = {{c.name, c.value}};
    EXPECT_EQ(Drive(d, user), c.events);
    if (c.events.back() == X) {
      EXPECT_NE(user.error.find(std::string(c.name)), std::string::npos) << user.error;
      EXPECT_NE(user.error.find(std::string("the dialog did not take '") + c.value + "'"), std::string::npos)
          << user.error;
    } else {
      EXPECT_EQ(user.error, "");
    }
  }
  // A later --set of a parameter is the one confirmed; the picker answered
  // with the colour asked for.
  FakeDialog d(false, true);
  ParameterUser user;
  user.sets = {{"level", "1"}, {"colour", "10,20,30"}, {"level", "-0.5"}};
  EXPECT_EQ(Drive(d, user), (std::vector<int32_t>{T, C, T, OK}));
  const FakeControl* trackbar = d.Find(101);
  ASSERT_NE(trackbar, nullptr);
  EXPECT_EQ(trackbar->state.position, -5);
  EXPECT_EQ((std::vector<int>{d.colour[0], d.colour[1], d.colour[2]}), (std::vector<int>{10, 20, 30}));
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
