#include "host/cli/interrupt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#endif

namespace vl::cli {

namespace {

constexpr int kSlots = 8;
constexpr int kFolders = 4;
constexpr int kChildren = 256;  // a batch runs at most 256 files at a time
// How long an interrupted child may take to tidy up before it is killed.
constexpr int kChildGraceMs = 5000;
constexpr char kMessage[] = "velantra: interrupted\n";
// The progress bar's line, blanked: as wide as the bar draws it.
constexpr char kClearLine[] = "\r                                                  \r";

std::atomic<bool> gProgressShown{false};
std::atomic<bool> gUsed[kSlots];
std::atomic<bool> gFolderUsed[kFolders];
std::atomic<long> gChildren[kChildren];  // 0: free

// "<prefix><n>-" into out (at least 40 bytes), with no allocation: a
// signal handler builds these.
void PidPrefix(const char* prefix, long n, char* out) {
  size_t k = 0;
  while (*prefix) out[k++] = *prefix++;
  char digits[24];
  int d = 0;
  do {
    digits[d++] = char('0' + n % 10);
    n /= 10;
  } while (n > 0 && d < 23);
  while (d > 0) out[k++] = digits[--d];
  out[k++] = '-';
  out[k] = 0;
}

bool StartsWith(const char* name, const char* prefix) {
  while (*prefix)
    if (*name++ != *prefix++) return false;
  return true;
}

// The two names a process's temporaries begin with: the tool's own and a
// plug-in's.
struct Prefixes {
  char tool[40], plugin[40];
  explicit Prefixes(long pid) {
    PidPrefix(".velantra-", pid, tool);
    PidPrefix(".vl", pid, plugin);
  }
  bool Match(const char* name) const { return StartsWith(name, tool) || StartsWith(name, plugin); }
};

#ifdef _WIN32

// Paths in UTF-16, made when tracked: the handler converts nothing.
wchar_t gPaths[kSlots][32768];

wchar_t gFolders[kFolders][32768];

bool KeepFolder(int slot, const std::string& path) {
  return MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, gFolders[slot], 32768) > 0;
}

// The plug-ins' temporaries there begin with "~vl".
void SweepFolder(const wchar_t* folder, const Prefixes& p) {
  static wchar_t pattern[32800], file[33100];
  const size_t n = wcslen(folder);
  if (n + 3 >= 32800) return;
  wcscpy(pattern, folder);
  wcscpy(pattern + n, L"\\*");
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    char name[MAX_PATH];
    if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0) continue;
    if (name[0] == '~') name[0] = '.';
    if (!p.Match(name) || n + 2 + wcslen(found.cFileName) >= 33100) continue;
    wcscpy(file, folder);
    wcscpy(file + n, L"\\");
    wcscpy(file + n + 1, found.cFileName);
    DeleteFileW(file);
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

void SweepAll(long pid) {
  const Prefixes p(pid);
  for (int i = 0; i < kFolders; ++i)
    if (gFolderUsed[i]) SweepFolder(gFolders[i], p);
}

// Children share the console and have the same Ctrl-C: each is waited for,
// then ended if it lingers, and what it left is swept.
void StopChildren() {
  for (auto& c : gChildren) {
    const long pid = c;
    if (!pid) continue;
    if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(pid))) {
      if (WaitForSingleObject(h, kChildGraceMs) != WAIT_OBJECT_0) {
        TerminateProcess(h, 130);
        WaitForSingleObject(h, kChildGraceMs);
      }
      CloseHandle(h);
    }
    SweepAll(pid);
  }
}

// 0: no span; 1: in an Uninterrupted span; 2: interrupted during one.
volatile LONG gState = 0;

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

[[noreturn]] void EndRun() {
  if (gProgressShown) Say(kClearLine);
  StopChildren();
  SweepAll(long(GetCurrentProcessId()));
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
char gFolders[kFolders][4096];

bool KeepFolder(int slot, const std::string& path) {
  if (path.size() >= sizeof gFolders[slot]) return false;
  std::memcpy(gFolders[slot], path.c_str(), path.size() + 1);
  return true;
}

// The folder's entries read with the system call itself: opendir
// allocates, which a signal handler may not.
struct DirEntry64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void SweepFolder(const char* folder, const Prefixes& p) {
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) static char buffer[8192];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const DirEntry64* e = reinterpret_cast<const DirEntry64*>(buffer + at);
      at += e->reclen;
      if (p.Match(e->name)) unlinkat(fd, e->name, 0);
    }
  }
  close(fd);
}

void SweepAll(long pid) {
  const Prefixes p(pid);
  for (int i = 0; i < kFolders; ++i)
    if (gFolderUsed[i]) SweepFolder(gFolders[i], p);
}

// Each child gets the signal the run got and tidies up after itself; one
// that takes too long is killed, and what it left is swept.
void StopChildren(int sig) {
  for (auto& c : gChildren)
    if (const long pid = c) kill(pid_t(pid), sig);
  for (auto& c : gChildren) {
    const long pid = c;
    if (!pid) continue;
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < kChildGraceMs && !ended; waited += 10) {
      const pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
      ended = r == pid_t(pid) || (r < 0 && errno != EINTR);
      if (!ended) {
        const timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
      }
    }
    if (!ended) {
      kill(pid_t(pid), SIGKILL);
      waitpid(pid_t(pid), &status, 0);
    }
    SweepAll(pid);
  }
}

// Only what a signal handler may call: write, open, getdents, unlink,
// rmdir, kill, waitpid, nanosleep, sigaction, sigprocmask, raise.
void OnSignal(int sig) {
  if (gProgressShown) (void)!write(2, kClearLine, sizeof kClearLine - 1);
  StopChildren(sig);
  SweepAll(long(getpid()));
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

int WatchFolder(const std::string& path) {
  for (int i = 0; i < kFolders; ++i) {
    if (gFolderUsed[i]) continue;
    if (!KeepFolder(i, path)) return -1;
    gFolderUsed[i] = true;
    return i;
  }
  return -1;
}

void UnwatchFolder(int slot) {
  if (slot >= 0 && slot < kFolders) gFolderUsed[slot] = false;
}

int WatchChild(long pid) {
  for (int i = 0; i < kChildren; ++i) {
    long free = 0;
    if (gChildren[i].compare_exchange_strong(free, pid)) return i;
  }
  return -1;
}

void ForgetChild(int slot) {
  if (slot >= 0 && slot < kChildren) gChildren[slot] = 0;
}

void SweepTemporaries(long pid) { SweepAll(pid); }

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
