// The Windows side of the platform seam under real windows: the test
// plug-ins' dialogs driven through Win32Session as a person would, checking
// what the dialog shows. Pixel positions depend on the system's dialog font,
// so the checks are about behaviour: labels, positions, texts, and whether
// the preview changes. Run under Wine with a display:
//
//   seam_test.exe TESTBED.8bf TESTPROBE.8bf
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/image.h"
#include "host/lib/host.h"
#include "host/lib/library.h"
#include "host/lib/win32_user.h"

#include <windows.h>

using namespace vl::host;

namespace {

int gFailures = 0;
const char* gCase = "";

void Expect(bool ok, const std::string& what) {
  if (ok) return;
  ++gFailures;
  std::printf("FAIL %s: %s\n", gCase, what.c_str());
}

void ExpectEq(const std::string& got, const std::string& want, const std::string& what) {
  Expect(got == want, what + ": '" + got + "', expected '" + want + "'");
}

using View = const VlDialogView&;
using Step = std::function<VlEvent(View)>;

struct ScriptedUser : User {
  std::vector<Step> steps;
  size_t next = 0;
  VlEvent NextEvent(View v) override {
    if (next < steps.size()) return steps[next++](v);
    return VlEvent{VL_EV_DONE, 0, 0, 0, 0, nullptr};
  }
};

VlEvent Event(int32_t kind, int32_t control = 0, int32_t value = 0, const char* text = nullptr) {
  return VlEvent{kind, control, value, 0, 0, text};
}
VlEvent Mouse(int32_t kind, int32_t x, int32_t y) { return VlEvent{kind, 5, 0, x, y, nullptr}; }

std::string Text(View v, int32_t id) {
  char b[512] = "";
  v.controlText(v.dialog, id, b, sizeof b);
  return b;
}

VlControlState State(View v, int32_t id) {
  VlControlState s{};
  v.controlState(v.dialog, id, &s);
  return s;
}

// A pixel of the preview's client area (inside its one-pixel border), as
// the screen shows it.
uint32_t PreviewPixel(View v, int32_t x, int32_t y) {
  const VlControlState s = State(v, 5);
  const VlCanvas* c = v.canvas(v.dialog);
  if (!c) return 0xFFFFFFFFu;
  const int32_t cx = s.left + 1 + x, cy = s.top + 1 + y;
  if (cx < 0 || cy < 0 || cx >= c->width || cy >= c->height) return 0xFFFFFFFFu;
  const uint8_t* p = c->rgb + cy * c->rowBytes + cx * 3;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A horizontal ramp: the red sample is the column modulo 256.
Image Ramp(int32_t w, int32_t h) {
  Image img;
  img.Allocate(w, h, 3, 8, ColourModel::RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.Row(y) + x * 3;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 90;
    }
  return img;
}

int32_t HandleInt(const Host& host, size_t at) {
  const std::vector<uint8_t> b = Host::HandleBytes(host.Parameters());
  int32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

constexpr size_t kGainAt = 284, kOffsetAt = 288;

struct Run {
  PluginLibrary library;  // outlives the host
  std::unique_ptr<Host> host;
  std::string settings;
  explicit Run(const std::string& path) {
    std::string error;
    Expect(library.Load(path, &error), "cannot load " + path + ": " + error);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    settings = std::string(temp) + "velantra-seam-test";
  }
  RunResult Apply(ScriptedUser& user, const Image& image) {
    host = std::make_unique<Host>(library);
    host->user = &user;
    SetEnvironmentVariableA("VELANTRA_APPDATA", settings.c_str());
    Win32Session session(host.get(), "seam", "");
    const RunResult r = host->Apply(image, nullptr);
    session.Stop();
    return r;
  }
};

void OutOfRangeText(const std::string& testbed) {
  gCase = "out-of-range text";
  Run run(testbed);
  ScriptedUser user;
  int32_t positionAtOnce = -1;
  std::string textAfterRefusal;
  bool focusedAfterRefusal = false;
  user.steps.push_back([](View) { return Event(VL_EV_TYPE, 202, 0, "7"); });
  user.steps.push_back([](View) { return Event(VL_EV_TYPE, 201, 0, "150"); });
  user.steps.push_back([&](View v) {
    positionAtOnce = State(v, 101).position;
    return Event(VL_EV_DONE);  // refused: the text is corrected
  });
  user.steps.push_back([&](View v) {
    textAfterRefusal = Text(v, 201);
    focusedAfterRefusal = State(v, 201).focused != 0;
    return Event(VL_EV_IDLE);  // a second OK at once would be Cancel
  });
  Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
  Expect(positionAtOnce == 100, "the trackbar is at " + std::to_string(positionAtOnce) + ", not 100, at once");
  ExpectEq(textAfterRefusal, "100", "the edit after OK");
  Expect(focusedAfterRefusal, "the edit is not focused after OK");
  Expect(HandleInt(*run.host, kGainAt) == 100, "the stored gain is not 100");
  Expect(HandleInt(*run.host, kOffsetAt) == 7, "the stored offset is not 7");
}

void TrackbarDrag(const std::string& testbed) {
  gCase = "trackbar drag";
  Run run(testbed);
  ScriptedUser user;
  std::string snapped, further;
  user.steps.push_back([](View) { return Event(VL_EV_TRACKBAR, 102, 3); });
  user.steps.push_back([&](View v) {
    snapped = Text(v, 202);
    return Event(VL_EV_TRACKBAR, 102, -120);
  });
  user.steps.push_back([&](View v) {
    further = Text(v, 202);
    return Event(VL_EV_DONE);
  });
  Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
  ExpectEq(snapped, "0", "a drag to 3 on -180..180");
  ExpectEq(further, "-120", "a drag to -120");
}

void Zoom(const std::string& testbed) {
  gCase = "zoom buttons and label";
  Run run(testbed);
  ScriptedUser user;
  std::string fit, out, in, hundred, back;
  bool buttonsShown = false;
  user.steps.push_back([&](View v) {
    fit = Text(v, 9);
    buttonsShown = State(v, 8).visible && State(v, 10).visible;
    return Event(VL_EV_CLICK, 10);  // zoom in
  });
  user.steps.push_back([&](View v) {
    in = Text(v, 9);
    return Event(VL_EV_CLICK, 8);  // zoom out
  });
  user.steps.push_back([&](View v) {
    out = Text(v, 9);
    return Event(VL_EV_CLICK, 9);  // the label: 100 %
  });
  user.steps.push_back([&](View v) {
    hundred = Text(v, 9);
    return Event(VL_EV_CLICK, 9);  // at 100 %: fit
  });
  user.steps.push_back([&](View v) {
    back = Text(v, 9);
    return Event(VL_EV_DONE);
  });
  Expect(run.Apply(user, Ramp(3000, 2000)).ok(), "the run failed");
  Expect(buttonsShown, "the zoom buttons are hidden");
  Expect(!fit.empty() && fit != "100%" && in != fit, "zooming in from '" + fit + "' gave '" + in + "'");
  ExpectEq(out, fit, "zooming back out");
  ExpectEq(hundred, "100%", "the label clicked");
  ExpectEq(back, fit, "the label clicked at 100 %");
}

void PanAndProbe(const std::string& testprobe) {
  gCase = "pan and probe";
  Run run(testprobe);
  ScriptedUser user;
  uint32_t before = 0, after = 0;
  std::string probe, probeAgain;
  user.steps.push_back([](View) { return Event(VL_EV_CLICK, 9); });  // 100 %
  user.steps.push_back([&](View v) {
    before = PreviewPixel(v, 100, 60);
    return Mouse(VL_EV_MOUSEMOVE, 100, 60);
  });
  user.steps.push_back([&](View v) {
    probe = Text(v, 300);
    return Mouse(VL_EV_MOUSEDOWN, 100, 60);
  });
  user.steps.push_back([](View) { return Mouse(VL_EV_MOUSEMOVE, 80, 60); });
  user.steps.push_back([](View) { return Mouse(VL_EV_MOUSEMOVE, 60, 60); });
  user.steps.push_back([](View) { return Mouse(VL_EV_MOUSEUP, 60, 60); });
  user.steps.push_back([&](View v) {
    after = PreviewPixel(v, 100, 60);
    return Mouse(VL_EV_MOUSEMOVE, 101, 60);
  });
  user.steps.push_back([&](View v) {
    probeAgain = Text(v, 300);
    return Event(VL_EV_DONE);
  });
  Expect(run.Apply(user, Ramp(3000, 2000)).ok(), "the run failed");
  Expect(probe.rfind("8001 ", 0) == 0 && probe.find('/') != std::string::npos,
         "the probe over the image shows '" + probe + "'");
  Expect(before != 0xFFFFFFFFu && before != after, "the preview did not move with the drag");
  // 40 pixels to the left at 100 %: the red ramp shows column + 40.
  Expect(((after >> 16) & 0xFF) == (((before >> 16) + 40) & 0xFF),
         "red " + std::to_string((before >> 16) & 0xFF) + " became " + std::to_string((after >> 16) & 0xFF) +
             " after a 40-pixel pan (probes '" + probe + "', then '" + probeAgain + "')");
  Expect(probeAgain != probe && probeAgain.rfind("8001 ", 0) == 0, "the probe after the pan shows '" + probeAgain + "'");
}

void CancelLabels(const std::string& testbed) {
  gCase = "Cancel, Reset and Default";
  Run run(testbed);
  ScriptedUser user;
  std::vector<std::string> labels;
  for (int32_t keys : {1, 3, 0})
    user.steps.push_back([&labels, keys](View v) {
      labels.push_back(Text(v, 2));
      return Event(VL_EV_KEYS, 0, keys);
    });
  user.steps.push_back([&](View v) {
    labels.push_back(Text(v, 2));
    return Event(VL_EV_DONE);
  });
  Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
  std::string all;
  for (const std::string& l : labels) all += (all.empty() ? "" : ", ") + l;
  ExpectEq(all, "Cancel, Reset, Default, Cancel", "the labels with Alt, Alt+Shift, none");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: seam_test TESTBED.8bf TESTPROBE.8bf\n");
    return 2;
  }
  const std::string testbed = argv[1], testprobe = argv[2];
  OutOfRangeText(testbed);
  TrackbarDrag(testbed);
  Zoom(testbed);
  PanAndProbe(testprobe);
  CancelLabels(testbed);
  std::printf("%s\n", gFailures ? "seam tests FAILED" : "seam tests passed");
  return gFailures ? 1 : 0;
}
