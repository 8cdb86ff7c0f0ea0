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
#undef MessageBox

using namespace vl::host;

namespace {

int gFailures = 0;
const char* gCase = "";

// Each case says its name when it starts, so that a run that hangs shows
// which case it hung in.
void Case(const char* name) {
  gCase = name;
  std::printf("case: %s\n", name);
  std::fflush(stdout);
}

void Expect(bool ok, const std::string& what) {
  if (ok) return;
  ++gFailures;
  std::printf("FAIL %s: %s\n", gCase, what.c_str());
  std::fflush(stdout);  // before a hang, if one follows
}

void ExpectEq(const std::string& got, const std::string& want, const std::string& what) {
  Expect(got == want, what + ": '" + got + "', expected '" + want + "'");
}

using View = const VlDialogView&;
using Step = std::function<VlEvent(View)>;

struct ScriptedUser : User {
  std::vector<Step> steps;
  size_t next = 0;
  std::vector<std::string> files;  // names given to the file dialogs, in turn
  size_t filesAsked = 0;
  std::vector<std::string> told;  // what the message boxes and the driver said
  VlEvent NextEvent(View v) override {
    if (next < steps.size()) return steps[next++](v);
    return VlEvent{VL_EV_DONE, 0, 0, 0, 0, nullptr};
  }
  bool ChooseFile(bool, std::string* path) override {
    if (filesAsked >= files.size()) return ++filesAsked, false;
    *path = files[filesAsked++];
    return true;
  }
  void MessageBox(const std::string&, const std::string& text) override { told.push_back(text); }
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

std::string TempFile(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + name;
}

// The plug-in thread's visible dialog with a caption (PARAM_DLG), or without
// one (the about box).
struct DialogOf {
  bool captioned;
  HWND found = nullptr;
};
BOOL CALLBACK FindDialog(HWND w, LPARAM l) {
  auto* d = reinterpret_cast<DialogOf*>(l);
  char c[16] = "";
  GetClassNameA(w, c, sizeof c);
  if (IsWindowVisible(w) && !std::strcmp(c, "#32770") &&
      ((GetWindowLongA(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) == d->captioned)
    d->found = w;
  return TRUE;
}
HWND DialogOn(DWORD thread, bool captioned) {
  DialogOf d{captioned};
  EnumThreadWindows(thread, FindDialog, LPARAM(&d));
  return d.found;
}

// The plug-ins keep their settings in the shell's application-data folder,
// which run.sh empties before the seam tests.
struct Run {
  PluginLibrary library;  // outlives the host
  std::unique_ptr<Host> host;
  explicit Run(const std::string& path) {
    std::string error;
    Expect(library.Load(path, &error), "cannot load " + path + ": " + error);
  }
  RunResult Apply(ScriptedUser& user, const Image& image) {
    host = std::make_unique<Host>(library);
    host->user = &user;
    Win32Session session(host.get(), "seam", "");
    const RunResult r = host->Apply(image, nullptr);
    session.Stop();
    return r;
  }
  // The about box with the session's main window for its owner, or another
  // window (null: none) when hostWindow is false. *place: where the box
  // belongs on the host's window.
  RunResult About(ScriptedUser& user, bool hostWindow, HWND owner, POINT* place) {
    host = std::make_unique<Host>(library);
    host->user = &user;
    Win32Session session(host.get(), "seam", "");
    if (hostWindow) {
      const HWND main = reinterpret_cast<HWND>(host->env.mainWindow);
      RECT r{};
      GetWindowRect(main, &r);
      *place = POINT{(r.right - r.left - 427) / 2, (r.bottom - r.top - 252) / 3};
      ClientToScreen(main, place);
    } else {
      host->env.mainWindow = intptr_t(owner);
    }
    const RunResult r = host->About();
    session.Stop();
    return r;
  }
};

void OutOfRangeText(const std::string& testbed) {
  Case("out-of-range text");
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
  Case("trackbar drag");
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
  Case("zoom buttons and label");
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
  Case("pan and probe");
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

// The about box shows whole on the screen: on the host's window, or in the
// middle of the work area when the host gives no window, or one with no size
// or off every screen.
void AboutOnScreen(const std::string& testbed) {
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const HINSTANCE me = GetModuleHandleA(nullptr);
  const HWND empty = CreateWindowExA(0, "STATIC", "", WS_POPUP, 200, 200, 0, 0, nullptr, nullptr, me, nullptr);
  const HWND away = CreateWindowExA(0, "STATIC", "", WS_POPUP, -5000, -5000, 800, 600, nullptr, nullptr, me, nullptr);
  const struct {
    const char* name;
    bool hostWindow;
    HWND owner;
  } cases[] = {{"about box on the host's window", true, nullptr},
               {"about box without an owner", false, nullptr},
               {"about box with an owner of no size", false, empty},
               {"about box with an owner off the screen", false, away}};
  const DWORD ui = GetCurrentThreadId();
  for (const auto& c : cases) {
    Case(c.name);
    Run run(testbed);
    ScriptedUser user;
    RECT box{};
    user.steps.push_back([&](View) {
      if (const HWND about = DialogOn(ui, false)) GetWindowRect(about, &box);
      return Event(VL_EV_DONE);
    });
    POINT want{work.left + (work.right - work.left - 427) / 2, work.top + (work.bottom - work.top - 252) / 2};
    Expect(run.About(user, c.hostWindow, c.owner, &want).ok(), "the about box failed");
    const std::string at = std::to_string(box.left) + ", " + std::to_string(box.top) + " - " +
                           std::to_string(box.right) + ", " + std::to_string(box.bottom);
    Expect(box.right - box.left == 427 && box.bottom - box.top == 252, "the box is " + at);
    Expect(box.left >= work.left && box.top >= work.top && box.right <= work.right && box.bottom <= work.bottom,
           "the box at " + at + " is not all on the screen");
    Expect(box.left == want.x && box.top == want.y,
           "the box is at " + at + ", not at " + std::to_string(want.x) + ", " + std::to_string(want.y));
  }
  DestroyWindow(empty);
  DestroyWindow(away);
}

// A name the file dialog refuses (a folder that does not exist) is reported,
// and the User is asked again: another name is taken, none cancels the
// dialog; either way the plug-in's dialog goes on.
void RefusedName(const std::string& testbed) {
  const std::string saved = TempFile("velantra-seam.prm");
  const std::string refused = "C:\\velantra-no-such-folder\\gain.prm";
  const struct {
    const char* name;
    bool another;    // a good name after the refused one
    int32_t gain;    // the gain in force at OK
  } cases[] = {{"a refused name, then another", true, 42}, {"a refused name, then none", false, 10}};
  for (const auto& c : cases) {
    Case(c.name);
    DeleteFileA(saved.c_str());
    Run run(testbed);
    ScriptedUser user;
    user.files = {saved, refused};
    if (c.another) user.files.push_back(saved);
    user.steps.push_back([](View) { return Event(VL_EV_TYPE, 201, 0, "42"); });
    user.steps.push_back([](View) { return Event(VL_EV_CLICK, 4); });  // Save...
    user.steps.push_back([](View) { return Event(VL_EV_TYPE, 201, 0, "10"); });
    user.steps.push_back([](View) { return Event(VL_EV_CLICK, 3); });  // Load...
    Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
    Expect(user.filesAsked == 3, "the file dialogs asked " + std::to_string(user.filesAsked) + " times, not 3");
    bool reported = false;
    for (const std::string& t : user.told) reported = reported || t == "cannot open '" + refused + "': the file dialog refused the name";
    Expect(reported, "the refused name was not reported");
    Expect(HandleInt(*run.host, kGainAt) == c.gain, "the stored gain is " + std::to_string(HandleInt(*run.host, kGainAt)));
  }
  DeleteFileA(saved.c_str());
}

// Parameter files named with characters outside the code page: the name
// typed into the file dialogs is the file's. "é" is in the code page here,
// "日本" only in the plug-ins' wide file calls.
void WideNames(const std::string& testbed) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"a parameter file named with é", "velantra-é.prm"}, {"a parameter file named with 日本", "velantra-日本.prm"}};
  for (const auto& c : cases) {
    Case(c.name);
    const std::wstring path = std::wstring(temp) + Utf16(c.file);
    DeleteFileW(path.c_str());
    Run run(testbed);
    ScriptedUser user;
    user.files = {Utf8(path), Utf8(path)};
    user.steps.push_back([](View) { return Event(VL_EV_TYPE, 201, 0, "42"); });
    user.steps.push_back([](View) { return Event(VL_EV_CLICK, 4); });  // Save...
    user.steps.push_back([](View) { return Event(VL_EV_TYPE, 201, 0, "10"); });
    user.steps.push_back([](View) { return Event(VL_EV_CLICK, 3); });  // Load...
    Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
    Expect(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, "no file " + Utf8(path));
    for (const std::string& t : user.told) Expect(false, "told '" + t + "'");
    Expect(HandleInt(*run.host, kGainAt) == 42, "the stored gain is " + std::to_string(HandleInt(*run.host, kGainAt)));
    DeleteFileW(path.c_str());
  }
}

// Another window keeps taking the foreground from the dialog and giving it
// back, as the dialogs of another run do: every value typed is still taken.
struct Thief {
  DWORD ui;
  volatile LONG stop = 0;
  static DWORD WINAPI Run(void* p) {
    auto* t = static_cast<Thief*>(p);
    const HWND own = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
    MSG m;
    while (!t->stop) {
      if (const HWND dialog = DialogOn(t->ui, true)) SetForegroundWindow(dialog);
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      SetForegroundWindow(own);
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    DestroyWindow(own);
    return 0;
  }
};

void TypingWithoutTheForeground(const std::string& testbed) {
  Case("typing while the foreground comes and goes");
  Run run(testbed);
  ScriptedUser user;
  std::string missed;
  std::vector<std::string> texts;
  for (int32_t i = 1; i <= 30; ++i) texts.push_back(std::to_string(i * 3));
  for (int32_t i = 1; i <= 30; ++i) {
    const char* text = texts[size_t(i - 1)].c_str();
    user.steps.push_back([text](View) { return Event(VL_EV_TYPE, 201, 0, text); });
    user.steps.push_back([&missed, i](View v) {
      const int32_t at = State(v, 101).position;
      if (at != i * 3) missed += (missed.empty() ? "" : ", ") + std::to_string(i * 3) + " (" + std::to_string(at) + ")";
      return Event(VL_EV_IDLE);
    });
  }
  Thief thief{GetCurrentThreadId()};
  const HANDLE thread = CreateThread(nullptr, 0, Thief::Run, &thief, 0, nullptr);
  Expect(run.Apply(user, Ramp(64, 48)).ok(), "the run failed");
  InterlockedExchange(&thief.stop, 1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  Expect(missed.empty(), "the trackbar missed the values typed: " + missed);
  Expect(HandleInt(*run.host, kGainAt) == 90, "the stored gain is " + std::to_string(HandleInt(*run.host, kGainAt)));
}

void CancelLabels(const std::string& testbed) {
  Case("Cancel, Reset and Default");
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
  AboutOnScreen(testbed);
  RefusedName(testbed);
  WideNames(testbed);
  TypingWithoutTheForeground(testbed);
  std::printf("%s\n", gFailures ? "seam tests FAILED" : "seam tests passed");
  return gFailures ? 1 : 0;
}
