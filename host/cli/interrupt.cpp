#include "host/cli/interrupt.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace vl::cli {

namespace {

constexpr int kSlots = 8;
constexpr char kMessage[] = "velantra: interrupted\n";
// The progress bar's line, blanked: as wide as the bar draws it.
constexpr char kClearLine[] = "\r                                                  \r";

std::atomic<bool> gProgressShown{false};
std::atomic<bool> gUsed[kSlots];

#ifdef _WIN32

// Paths in UTF-16, made when tracked: the handler converts nothing.
wchar_t gPaths[kSlots][32768];

// 0: no span; 1: in an Uninterrupted span; 2: interrupted during one.
volatile LONG gState = 0;

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

[[noreturn]] void EndRun() {
  if (gProgressShown) Say(kClearLine);
  Say(kMessage);
  for (int i = kSlots - 1; i >= 0; --i)
    if (gUsed[i] && !DeleteFileW(gPaths[i])) RemoveDirectoryW(gPaths[i]);
  ExitProcess(130);
}

BOOL WINAPI OnControl(DWORD) {
  // Outside a span the run ends here; inside one its writer ends it once
  // its file is closed, and this thread waits for that.
  if (InterlockedCompareExchange(&gState, 2, 0) == 0) EndRun();
  InterlockedExchange(&gState, 2);
  for (;;) Sleep(INFINITE);
}

bool Keep(int slot, const std::string& path) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, gPaths[slot], 32768);
  return n > 0;
}

#else

char gPaths[kSlots][4096];

// Only what a signal handler may call: write, unlink, rmdir, sigaction,
// sigprocmask, raise.
void OnSignal(int sig) {
  if (gProgressShown) (void)!write(2, kClearLine, sizeof kClearLine - 1);
  (void)!write(2, kMessage, sizeof kMessage - 1);
  for (int i = kSlots - 1; i >= 0; --i)
    if (gUsed[i] && unlink(gPaths[i]) != 0) rmdir(gPaths[i]);
  // Ended by the signal itself, so that a shell sees the interruption.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, sig);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
  raise(sig);
  _exit(128 + sig);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t Handled() {
  sigset_t s;
  sigemptyset(&s);
  for (int sig : kSignals) sigaddset(&s, sig);
  return s;
}

bool Keep(int slot, const std::string& path) {
  if (path.size() >= sizeof gPaths[slot]) return false;
  std::memcpy(gPaths[slot], path.c_str(), path.size() + 1);
  return true;
}

#endif

}  // namespace

void HandleInterruptions() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnControl, TRUE);
#else
  struct sigaction a {};
  a.sa_handler = OnSignal;
  // Every handled signal is held while the handler runs: it runs once.
  a.sa_mask = Handled();
  for (int sig : kSignals) {
    struct sigaction old {};
    // A signal the tool was started to ignore (nohup, a background job)
    // stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &a, nullptr);
  }
#endif
}

int Track(const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    if (!Keep(i, path)) return -1;
    gUsed[i] = true;
    return i;
  }
  return -1;
}

void Untrack(int slot) {
  if (slot >= 0 && slot < kSlots) gUsed[slot] = false;
}

void ProgressShown(bool shown) { gProgressShown = shown; }

#ifdef _WIN32

Uninterrupted::Uninterrupted() {
  // Interrupted already: the handler is ending the run.
  if (InterlockedCompareExchange(&gState, 1, 0) != 0)
    for (;;) Sleep(INFINITE);
}

Uninterrupted::~Uninterrupted() {
  if (InterlockedCompareExchange(&gState, 0, 1) != 1) EndRun();
}

void EndIfInterrupted() {
  if (gState == 2) EndRun();
}

#else

Uninterrupted::Uninterrupted() {
  const sigset_t s = Handled();
  sigprocmask(SIG_BLOCK, &s, nullptr);
}

Uninterrupted::~Uninterrupted() {
  const sigset_t s = Handled();
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

void EndIfInterrupted() {}

#endif

}  // namespace vl::cli
