// The selector sequence, the checks at the parameters selector and the about
// box, through the host.
#include <cstring>

#include "framework/platform/art.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

using host::Outcome;

namespace {

// Keeps only the selector numbers from a trace, in call order, and drops every other kind of
// event.
std::vector<int32_t> Selectors(const std::vector<host::TraceEvent>& events) {
  std::vector<int32_t> s;
  for (const auto& e : events)
    if (e.kind == host::TraceEvent::Selector) s.push_back(e.a);
  return s;
}

}  // namespace

TEST_F(TestbedTest, RunsTheSelectorsInHostOrderAndRepeatsWithoutTheDialog) {
  // With tracing on, the host records each selector call in host->events.
  host->trace = true;
  const host::Image in = Pattern(40, 30, 3, 8);
  host::Image out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  EXPECT_EQ(Selectors(host->events), (std::vector<int32_t>{1, 2, 3, 5}));
  EXPECT_EQ(user.dialogsOpened, 1);

  host->events.clear();
  ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
  // A repeat calls the same selectors minus 1, and opens no dialog.
  EXPECT_EQ(Selectors(host->events), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(user.dialogsOpened, 1);  // a repeat renders without the dialog

  // Picking the entry again shows the dialog again.
  ASSERT_TRUE(host->Apply(in, &out).ok());
  EXPECT_EQ(user.dialogsOpened, 2);
}

TEST_F(TestbedTest, UnknownSelectorsAreRefusedWithoutEffect) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  FilterRecord before = host->Record();
  // Selectors 6, 100 and -1 each return filterBadParameters and leave every byte of the record as
  // it was.
  for (int16_t selector : {int16_t(6), int16_t(100), int16_t(-1)}) {
    EXPECT_EQ(host->CallSelector(selector), filterBadParameters) << selector;
    EXPECT_EQ(std::memcmp(&before, &host->Record(), sizeof before), 0) << selector;
  }
}

TEST_F(TestbedTest, ContinueAndFinishClearTheRectangles) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  for (int16_t selector : {filterSelectorContinue, filterSelectorFinish}) {
    FilterRecord& r = host->Record();
    // The rectangles are set non-zero before each call, so the zeros afterwards come from the
    // selector itself.
    r.inRect = Rect{1, 2, 3, 4};
    r.outRect = Rect{1, 2, 3, 4};
    r.maskRect = Rect{1, 2, 3, 4};
    EXPECT_EQ(host->CallSelector(selector), 0);
    for (const Rect* x : {&r.inRect, &r.outRect, &r.maskRect})
      EXPECT_TRUE(x->top == 0 && x->left == 0 && x->bottom == 0 && x->right == 0);
  }
}

TEST_F(TestbedTest, DepthZeroIsTreatedAsEightBits) {
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  // The prepare selector rewrites depth 0 as 8.
  host->Record().depth = 0;
  EXPECT_EQ(host->CallSelector(filterSelectorPrepare), 0);
  EXPECT_EQ(host->Record().depth, 8);
}

TEST_F(TestbedTest, ParametersSelectorChecksSystemAndImage) {
  // NT 4 is refused with code 1011, and gray or CMYK images with 1303, each with one message box.
  // Windows 98, Windows 2000 and RGB with a fourth plane run without a message.
  const struct {
    const char* what;
    bool nt;
    int32_t major;
    host::ColourModel model;
    int32_t planes;
    int16_t code;
    bool shown;
  } cases[] = {
      {"Windows NT 4.0", true, 4, host::ColourModel::RGB, 3, 1011, true},
      {"Windows 98", false, 4, host::ColourModel::RGB, 3, 0, false},
      {"Windows 2000", true, 5, host::ColourModel::RGB, 3, 0, false},
      {"grayscale image", true, 10, host::ColourModel::Gray, 1, 1303, true},
      {"CMYK image", true, 10, host::ColourModel::CMYK, 4, 1303, true},
      {"RGB with alpha", true, 10, host::ColourModel::RGB, 4, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost();
    user.messageBoxes.clear();
    host->env.ntFamily = c.nt;
    host->env.systemMajor = c.major;
    // A Windows folder is supplied for the cases where the system is taken as Windows 98.
    host->env.windowsFolder = (dir / "WINDOWS").string();
    const host::RunResult r = host->Apply(Pattern(4, 4, c.planes, 8, c.model), nullptr);
    EXPECT_EQ(r.code, c.code);
    // A refusal comes back as a Message outcome from the parameters selector.
    if (c.code) {
      EXPECT_EQ(r.outcome, Outcome::Message);
      EXPECT_EQ(r.selector, filterSelectorParameters);
    }
    EXPECT_EQ(user.messageBoxes.size(), c.shown ? 1u : 0u);
  }
}

TEST_F(TestbedTest, MessagesAreTitledWithTheDisplayName) {
  host->env.ntFamily = true;
  host->env.systemMajor = 4;
  // NT 4 triggers the refusal again, here to check the message's title and text.
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).code, 1011);
  ASSERT_EQ(user.messageBoxes.size(), 1u);
  EXPECT_EQ(user.lastTitle, "Testbed");
  EXPECT_EQ(user.messageBoxes[0],
            "This plug-in is incompatible with this operating system. \rIt will only run with Windows 98, "
            "Windows 2000, or Windows NT 5.0.");
}

TEST_F(TestbedTest, TooFewPlanesAndMissingHostServices) {
  // An RGB image with only the red channel targeted.
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  // After a good run the record claims one plane of the RGB image, and the parameters selector
  // then returns 1301.
  host->Record().planes = 1;
  EXPECT_EQ(host->CallSelector(filterSelectorParameters), 1301);

  NewHost();
  // Without advanceState the run fails with 1202 and a message naming the missing service.
  host->env.offerAdvanceState = false;
  EXPECT_EQ(host->Apply(Pattern(4, 4, 3, 8), nullptr).code, 1202);
  ASSERT_FALSE(user.messageBoxes.empty());
  EXPECT_NE(user.messageBoxes.back().find("does not support advanceState"), std::string::npos);

  NewHost();
  // Without the handle suite the run ends as an Error with memFullErr rather than a message.
  host->env.offerHandleSuite = false;
  const host::RunResult r = host->Apply(Pattern(4, 4, 3, 8), nullptr);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.code, memFullErr);
}

TEST_F(TestbedTest, StartWithoutParametersOrHandle) {
  // A repeat on a new host has no parameters handle, so the start selector fails with
  // nilHandleErr.
  const host::RunResult r = host->Apply(Pattern(4, 4, 3, 8), nullptr, /*repeat=*/true);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.selector, filterSelectorStart);
  EXPECT_EQ(r.code, nilHandleErr);
}

TEST_F(TestbedTest, AboutBoxSitsAThirdDownTheHostWindowAndClosesOnAClick) {
  VlControlState dialog{}, picture{};
  bool seen = false;
  user.steps.push_back([&](const VlDialogView& v) {
    // Control 0 gives the dialog's own rectangle and control 100 its picture; both lookups must
    // succeed.
    seen = v.controlState(v.dialog, 0, &dialog) && v.controlState(v.dialog, 100, &picture);
    // The box is its picture, painted as the Windows one paints it.
    const VlCanvas* c = v.canvas(v.dialog);
    const art::Picture about = art::About();
    EXPECT_EQ(c->width, about.width);
    EXPECT_EQ(c->height, about.height);
    if (c->width == about.width && c->height == about.height) {
      for (int32_t y = 0; y < c->height; ++y) {
        // Only the first width times three bytes of each canvas row are compared, since rowBytes
        // may include padding.
        EXPECT_EQ(std::memcmp(c->rgb + y * c->rowBytes, &about.rgb[size_t(y) * size_t(about.width) * 3],
                              size_t(about.width) * 3),
                  0)
            << "row " << y;
      }
    }
    return Event(VL_EV_CLICK, 100);
  });
  // In a 1280 by 800 window the 427 by 252 box sits at left (1280-427)/2 = 426 and top (800-252)/3
  // = 182.
  host->env.mainWidth = 1280;
  host->env.mainHeight = 800;
  EXPECT_TRUE(host->About().ok());
  ASSERT_TRUE(seen);
  EXPECT_EQ(dialog.right - dialog.left, 427);
  EXPECT_EQ(dialog.bottom - dialog.top, 252);
  EXPECT_EQ(dialog.left, (1280 - 427) / 2);
  EXPECT_EQ(dialog.top, (800 - 252) / 3);
  EXPECT_EQ(user.asked, 1);  // the click closed it: nothing more was asked
}

}  // namespace vl::test
