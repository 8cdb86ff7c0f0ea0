// The parameter dialog as a user drives it: the Cancel button's other
// labels, slider edit boxes and trackbars, validation at OK.
#include <cstring>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

using View = const VlDialogView&;

// Fixture for tests that queue scripted user steps with Step or Do before calling Apply or Run.
// Each step receives the dialog view and returns the next event, and steps are consumed in the
// order they were queued.
class DialogTest : public TestbedTest {
 protected:
  // Runs the filter once (creating the handle), then sets gain and offset
  // and opens the dialog on them.
  void OpenWith(int32_t gain, int32_t offset) {
    // The first Apply creates the parameters handle; SetLive and the byte edits below need it to
    // exist.
    ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
    SetLive(gain, offset);
    std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
    const int32_t one = 1;
    // The show-dialog word is written in machine order, the order HandleInt reads. With it set,
    // the repeat in Run still opens the dialog, which is how the queued steps get played.
    std::memcpy(&b[kShowDialogAt], &one, 4);
    // The old handle is freed before its replacement is installed, so the host holds a single
    // block.
    host::Host::FreeHandle(host->Parameters());
    host->SetParameters(host::Host::NewHandleWith(b));
  }
  // A repeat Apply on a 40 by 30 image; after OpenWith it opens the dialog on the values SetLive
  // wrote.
  host::RunResult Run() { return host->Apply(Pattern(40, 30, 3, 8), nullptr, /*repeat=*/true); }
  void Step(ScriptedUser::Step s) { user.steps.push_back(std::move(s)); }
  void Do(VlEvent e) {
    // Wraps a fixed event in a step that ignores the view.
    Step([e](View) { return e; });
  }
};

class ScaledDialogTest : public DialogTest {
 protected:
  // The probe library shows one decimal, so its trackbars count ten stored units per shown unit,
  // as ExpectDescribed checks.
  const char* LibraryPath() const override { return VELANTRA_TESTPROBE; }
};

}  // namespace

TEST_F(DialogTest, CancelBecomesResetWithAltAndDefaultWithAltShift) {
  std::vector<std::string> labels;
  auto label = [&](View v) { labels.push_back(Text(v, 2)); };
  // Each step records control 2's label and then sends a modifier state. Going by the expected
  // labels, 1 gives Reset, 3 gives Default and 0 gives Cancel.
  Step([&](View v) { label(v); return Event(VL_EV_KEYS, 0, 1); });
  Step([&](View v) { label(v); return Event(VL_EV_KEYS, 0, 3); });
  Step([&](View v) { label(v); return Event(VL_EV_KEYS, 0, 2); });  // Shift alone
  Step([&](View v) { label(v); return Event(VL_EV_KEYS, 0, 0); });
  Step([&](View v) { label(v); return Event(VL_EV_DONE); });
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  // Each label is read before its step's keys act, so entry n shows the effect of step n-1.
  EXPECT_EQ(labels, (std::vector<std::string>{"Cancel", "Reset", "Default", "Cancel", "Cancel"}));
}

TEST_F(DialogTest, ResetReloadsTheHandleAndDefaultTheDefaults) {
  OpenWith(40, 7);
  std::string afterReset, afterDefault, offsetAfterDefault;
  // Typing 70 and pressing Escape while the label reads Reset brings back the values the dialog
  // opened with, and the dialog stays open.
  Do(Event(VL_EV_TYPE, 201, 0, "70"));
  Do(Event(VL_EV_KEYS, 0, 1));
  Do(Event(VL_EV_ESCAPE));  // with the label "Reset"
  Step([&](View v) {
    afterReset = Text(v, 201);
    // Reset restores the trackbar as well as the text, to the 40 set by OpenWith.
    EXPECT_EQ(State(v, 101).position, 40);
    return Event(VL_EV_KEYS, 0, 3);
  });
  Do(Event(VL_EV_ESCAPE));  // with the label "Default"
  Step([&](View v) {
    afterDefault = Text(v, 201);
    // Default fills both boxes with the plug-in's defaults: gain 100 and offset 0.
    offsetAfterDefault = Text(v, 202);
    return Event(VL_EV_KEYS, 0, 0);
  });
  ASSERT_TRUE(Run().ok());  // the dialog stayed open through both
  EXPECT_EQ(afterReset, "40");
  EXPECT_EQ(afterDefault, "100");
  EXPECT_EQ(offsetAfterDefault, "0");
  // The handle ends with gain 100, so OK stored what Default had put in the boxes.
  EXPECT_EQ(HandleInt(kGainAt), 100);
}

TEST_F(DialogTest, OutOfRangeTextMovesTheTrackbarAndIsCorrectedAtOK) {
  OpenWith(40, 0);
  // Typed text moves the trackbar at once, clamped to its range: 150 puts the gain thumb at its
  // maximum, 100.
  Do(Event(VL_EV_TYPE, 201, 0, "150"));
  Step([](View v) {
    EXPECT_EQ(State(v, 101).position, 100);  // at once
    EXPECT_EQ(Text(v, 201), "150");          // the text as typed
    return Event(VL_EV_DONE);                // OK
  });
  Step([&](View v) {
    // OK refused: corrected, focused, selected, and the warning sound.
    EXPECT_EQ(Text(v, 201), "100");
    const VlControlState s = State(v, 201);
    EXPECT_TRUE(s.focused);
    EXPECT_EQ(s.selStart, 0);
    EXPECT_EQ(s.selEnd, 3);
    // A refused OK gives a single beep with both arguments zero.
    EXPECT_EQ(user.beeps, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    return Event(VL_EV_ENTER);  // OK again, now accepted
  });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(HandleInt(kGainAt), 100);
}

TEST_F(DialogTest, ClearingASymmetricFieldGivesItsMinimum) {
  OpenWith(40, 20);
  // Clearing the offset box moves its trackbar to the range minimum, -180, before OK.
  Do(Event(VL_EV_TYPE, 202, 0, ""));
  Step([](View v) {
    EXPECT_EQ(State(v, 102).position, -180);
    return Event(VL_EV_DONE);
  });
  Step([](View v) {
    EXPECT_EQ(Text(v, 202), "-180");  // empty text is corrected at OK
    return Event(VL_EV_ENTER);
  });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(HandleInt(kOffsetAt), -180);
}

TEST_F(DialogTest, TrackbarsSnapToZeroNearTheMiddleOfASymmetricRange) {
  // Positions within 4 of the middle of the offset range snap to 0: both -4 and 4 give 0. From 5
  // outward a position stands as it is, so 5, -5 and 180 are kept.
  const struct {
    int32_t position, value;
  } cases[] = {{3, 0}, {-4, 0}, {4, 0}, {5, 5}, {-5, -5}, {180, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // Each case starts a new host session before OpenWith applies again.
    NewHost();
    OpenWith(40, 20);
    // The trackbar event carries the dropped thumb's position; the box shows the snapped value,
    // and OK stores it.
    Do(Event(VL_EV_TRACKBAR, 102, c.position));
    Step([&](View v) {
      EXPECT_EQ(Text(v, 202), std::to_string(c.value));
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(Run().ok());
    EXPECT_EQ(HandleInt(kOffsetAt), c.value);
  }
}

TEST_F(DialogTest, ATypedValueIsTheValueEvenWhereTheTrackbarSnapsToZero) {
  // Typed values inside the snap band are kept. A typed 3 puts the trackbar at 3, a typed -4 at
  // -4, and a typed 0 holds even when starting from 3 or -4.
  const struct {
    int32_t from;
    const char* typed;
    int32_t value;
  } cases[] = {{3, "0", 0}, {-4, "0", 0}, {0, "3", 3}, {40, "-4", -4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " then " + c.typed);
    NewHost();
    OpenWith(40, c.from);
    const fs::path saved = dir / "typed.prm";
    // The scripted file dialog answers the next Save... with this path.
    user.files.push_back(saved.string());
    Do(Event(VL_EV_TYPE, 202, 0, c.typed));
    Do(Event(VL_EV_CLICK, 4));  // Save...: what is in force before OK
    Step([&](View v) {
      EXPECT_EQ(State(v, 102).position, c.value);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(Run().ok());
    // Parameter files hold values big-endian, so the offset is assembled from four bytes, most
    // significant first.
    const std::vector<uint8_t> f = ReadFile(saved);
    ASSERT_EQ(f.size(), kBlockSize);
    EXPECT_EQ(int32_t(uint32_t(f[kOffsetAt]) << 24 | uint32_t(f[kOffsetAt + 1]) << 16 |
                      uint32_t(f[kOffsetAt + 2]) << 8 | f[kOffsetAt + 3]),
              c.value);
  }
}

TEST_F(DialogTest, OKCorrectsEveryInvalidBoxAndFocusesTheFirst) {
  // Each case types both boxes and presses OK once. Out-of-range text is clamped: 150 to 100, 999
  // to 180, -999 to -180. Unreadable x gives gain 0 and empty text gives offset -180. Focus goes
  // to the first corrected box, gain before offset.
  const struct {
    const char* gain;
    const char* offset;
    const char* gainAfter;
    const char* offsetAfter;
    int32_t focus;
  } cases[] = {
      {"150", "999", "100", "180", 201},
      {"40", "-999", "40", "-180", 202},
      {"x", "", "0", "-180", 201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gain) + ", " + c.offset);
    NewHost();
    // Beeps are counted across cases unless cleared here.
    user.beeps.clear();
    OpenWith(40, 0);
    Do(Event(VL_EV_TYPE, 201, 0, c.gain));
    Do(Event(VL_EV_TYPE, 202, 0, c.offset));
    Do(Event(VL_EV_DONE));
    Step([&](View v) {
      EXPECT_EQ(Text(v, 201), c.gainAfter);
      EXPECT_EQ(Text(v, 202), c.offsetAfter);
      EXPECT_TRUE(State(v, c.focus).focused);
      // There is one beep for the refusal, however many boxes were corrected.
      EXPECT_EQ(user.beeps.size(), 1u);
      return Event(VL_EV_ENTER);  // accepted now
    });
    ASSERT_TRUE(Run().ok());
    // The second OK, now with valid text, adds no beep.
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(std::to_string(HandleInt(kGainAt)), c.gainAfter);
    EXPECT_EQ(std::to_string(HandleInt(kOffsetAt)), c.offsetAfter);
  }
}

TEST_F(DialogTest, ArrowKeysMoveTheThumbButNotTheParameter) {
  OpenWith(40, 0);
  // A keyboard move of the thumb to 41 changes only the trackbar; the gain box and the handle keep
  // 40.
  Do(Event(VL_EV_TRACKKEY, 101, 41));
  Step([](View v) {
    EXPECT_EQ(State(v, 101).position, 41);
    EXPECT_EQ(Text(v, 201), "40");
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(HandleInt(kGainAt), 40);
}

TEST_F(DialogTest, TheFirstEditBoxHasTheFocusWithItsTextSelected) {
  // Without OpenWith the handle comes from the defaults, so the gain box shows 100. Its selection,
  // 0 to 3, covers all three characters.
  Step([this](View v) {
    const VlControlState s = State(v, 201);
    EXPECT_TRUE(s.focused);
    EXPECT_EQ(s.selStart, 0);
    EXPECT_EQ(s.selEnd, 3);
    EXPECT_EQ(Text(v, 0), "Testbed");  // the caption
    EXPECT_EQ(State(v, 6).checked, 1);
    // The count drops back to 0 after Apply returns, so every suspension made for the dialog is
    // undone.
    EXPECT_EQ(host->watchSuspension(), 1);  // while the preview exists
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  EXPECT_EQ(host->watchSuspension(), 0);
}

TEST_F(ScaledDialogTest, OneDecimalIsShownAndReadLeniently) {
  // Offsets are stored in tenths. A comma counts as a decimal point (12,54 gives 125), -0.5 gives
  // -5, 1.2.3 gives 123 and 180 gives 1800.
  const struct {
    const char* typed;
    int32_t stored;
  } cases[] = {{"12,54", 125}, {"-0.5", -5}, {"1.2.3", 123}, {"180", 1800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    NewHost();
    // The offset starts at 125 stored, which is shown as 12.5.
    OpenWith(1000, 125);
    std::string shown;
    Step([&](View v) {
      shown = Text(v, 202);
      return Event(VL_EV_TYPE, 202, 0, c.typed);
    });
    Step([&](View v) {
      EXPECT_EQ(State(v, 102).position, c.stored);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(Run().ok());
    EXPECT_EQ(shown, "12.5");
    EXPECT_EQ(HandleInt(kOffsetAt), c.stored);
  }
}

TEST_F(ScaledDialogTest, ValuesBeyondTheRangeByLessThanAStepAreRefused) {
  OpenWith(1000, 0);
  // 180.05 exceeds the maximum of 180.0 by half a step. OK refuses it and corrects it to 180.0
  // (1800 stored) rather than accepting it.
  Do(Event(VL_EV_TYPE, 202, 0, "180.05"));
  Step([&](View v) {
    EXPECT_EQ(Text(v, 202), "180.05");
    return Event(VL_EV_DONE);
  });
  Step([&](View v) {
    EXPECT_EQ(Text(v, 202), "180.0");
    EXPECT_EQ(user.beeps.size(), 1u);
    return Event(VL_EV_ENTER);
  });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(HandleInt(kOffsetAt), 1800);
}

namespace {

// What the dialog tells a driver about each parameter control: the field it
// shows, its unit and decimals, and the trackbar's range from the table.
void ExpectDescribed(View v, int32_t decimals) {
  // Trackbar ranges are in stored units, so with one decimal the offset trackbar spans -1800 to
  // 1800.
  const int32_t unit = decimals ? 10 : 1;
  const struct {
    int32_t id, kind;
    const char* field;
    const char* unitText;
    int32_t lo, hi;
  } controls[] = {
      {101, VL_CTL_TRACKBAR, "gain", "%", 0, 100 * unit},
      {201, VL_CTL_EDIT, "gain", "%", 0, 0},
      {102, VL_CTL_TRACKBAR, "offset", "levels", -180 * unit, 180 * unit},
      {202, VL_CTL_EDIT, "offset", "levels", 0, 0},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    const VlControlState s = State(v, c.id);
    EXPECT_EQ(s.kind, c.kind);
    ASSERT_NE(s.field, nullptr);
    EXPECT_STREQ(s.field, c.field);
    ASSERT_NE(s.unit, nullptr);
    EXPECT_STREQ(s.unit, c.unitText);
    EXPECT_EQ(s.decimals, decimals);
    // Edit boxes report no range, so ranges are compared only for trackbars.
    if (c.kind == VL_CTL_TRACKBAR) {
      EXPECT_EQ(s.rangeMin, c.lo);
      EXPECT_EQ(s.rangeMax, c.hi);
    }
  }
  EXPECT_EQ(State(v, 300).field, nullptr);  // a label shows no parameter
}

}  // namespace

TEST_F(DialogTest, ParameterControlsSayWhatTheyShow) {
  // Each library gets its own host sharing the fixture's scripted user, so the step queued below
  // is taken by that host's dialog.
  for (const char* path : {VELANTRA_TESTBED, VELANTRA_TESTPROBE}) {
    SCOPED_TRACE(path);
    host::PluginLibrary other;
    std::string error;
    ASSERT_TRUE(other.Load(path, &error)) << error;
    host::Host h(other);
    h.user = &user;
    h.env.appDataFolder = appData.string();
    const int32_t decimals = path == std::string(VELANTRA_TESTPROBE) ? 1 : 0;
    const int asked = user.asked;
    Step([decimals](View v) {
      ExpectDescribed(v, decimals);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(h.Apply(Pattern(8, 8, 3, 8), nullptr).ok());
    // The dialog asked the user once, for the single step queued.
    EXPECT_EQ(user.asked, asked + 1);
  }
}

}  // namespace vl::test
