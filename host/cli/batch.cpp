/*
 * Runs one child process of this same program per file, at most jobs at a time, with each child's
 * output and error going to its own log in a private folder. Start and WaitAny hide each
 * platform's process calls behind a Child record that keeps the file's index. RunBatch starts
 * children up to the limit and waits for any one to end. It reports a failure by file name with
 * what the log said, deletes the log, and starts the next file. Children and files are registered
 * with the interrupt functions, so an interruption can stop the runs and sweep up after them.
 */
#include "host/cli/batch.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "host/cli/files.h"
#include "host/cli/interrupt.h"

namespace vl::cli {

namespace fs = std::filesystem;

namespace {

// What a finished run said on its standard error, without the tool's name,
// on one line; empty when it said nothing.
std::string Said(const fs::path& log) {
  // Joins the log's lines with "; ". Carriage returns, the 10-character "velantra: " prefix and
  // empty lines are dropped, so "velantra: a\r\n\nb\n" gives "a; b".
  std::ifstream f(log, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string text, line;
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("velantra: ", 0) == 0) line = line.substr(10);
    if (line.empty()) continue;
    text += (text.empty() ? "" : "; ") + line;
  }
  return text;
}

#ifdef _WIN32

std::wstring Wide(const std::string& s) { return FsPath(s).wstring(); }

// One argument as the C runtime of the child splits its command line.
std::wstring Quote(const std::wstring& a) {
  // An argument that is not empty and holds no space, tab or quote passes unchanged. Otherwise it
  // is quoted: a run of n backslashes before a quote becomes 2n+1, and a run at the end is doubled
  // before the closing quote. For example, a\"b becomes "a\\\"b".
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else {
      if (c == L'"') q.append(slashes + 1, L'\\');
      slashes = 0;
    }
    q += c;
  }
  q.append(slashes, L'\\');
  return q + L"\"";
}

struct Child {
  HANDLE process = nullptr;
  long pid = 0;
  size_t file = 0;
};

bool Start(const std::string& self, const std::vector<std::string>& args, const fs::path& log, Child* child) {
  std::wstring line = Quote(Wide(self));
  for (const std::string& a : args) line += L" " + Quote(Wide(a));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The log handle is inheritable and becomes the child's output and error. The parent closes its
  // own copy right after the start, so only the child keeps the file open.
  HANDLE err = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (err == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = err;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(err);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  child->process = pi.hProcess;
  child->pid = long(pi.dwProcessId);
  return true;
}

// Waits for one of the children; its index in children and, when it
// failed, how it ended if its messages may not say (empty when it exited 0).
size_t WaitAny(std::vector<Child>& children, std::string* ended) {
  std::vector<HANDLE> handles;
  for (const Child& c : children) handles.push_back(c.process);
  const DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
  const size_t i = r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size() ? size_t(r - WAIT_OBJECT_0) : 0;
  DWORD code = 1;
  GetExitCodeProcess(children[i].process, &code);
  CloseHandle(children[i].process);
  // The tool's own statuses are small; others are the system's.
  ended->clear();
  // Statuses above 255 are shown as eight hex digits, and smaller nonzero ones as a decimal exit
  // status.
  if (code > 255) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "ended with status 0x%08lX", static_cast<unsigned long>(code));
    *ended = hex;
  } else if (code != 0) {
    *ended = "exit status " + std::to_string(code);
  }
  return i;
}

#else

struct Child {
  pid_t pid = 0;
  size_t file = 0;
};

bool Start(const std::string& self, const std::vector<std::string>& args, const fs::path& log, Child* child) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(self.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is opened on the log, created or truncated with access for this user only, then
  // copied onto 1, so both streams land in one file.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // The child starts with no signal held, whatever span of this process
  // started it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int r = posix_spawn(&child->pid, self.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0;
}

size_t WaitAny(std::vector<Child>& children, std::string* ended) {
  for (;;) {
    int status = 0;
    // Waits for any child of this process and retries when the wait is interrupted. A pid that is
    // not in children is reaped and the wait goes on. Any other failure is reported as "lost"
    // against index 0.
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      *ended = "lost";
      return 0;
    }
    for (size_t i = 0; i < children.size(); ++i)
      if (children[i].pid == pid) {
        ended->clear();
        if (WIFSIGNALED(status)) {
          *ended = "killed by signal " + std::to_string(WTERMSIG(status));
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          *ended = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return i;
      }
  }
}

#endif

// "7/20 files, 1 failed" on a terminal's one line.
class BatchProgress {
 public:
  // Progress is drawn only when standard error is a terminal; otherwise Show and Clear do nothing.
  explicit BatchProgress(size_t total) : total_(total), tty_(isatty(2) != 0) {}
  void Show(size_t done, size_t failed) {
    if (!tty_) return;
    std::fprintf(stderr, "\rvelantra: %zu/%zu files%s", done, total_,
                 failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    std::fflush(stderr);
    ProgressShown(true);
  }
  // Makes room for a message on its own line.
  void Clear() {
    if (!tty_) return;
    // Fifty spaces blank the line, then the cursor returns to its start.
    std::fprintf(stderr, "\r%*s\r", 50, "");
    ProgressShown(false);
  }

 private:
  size_t total_;
  bool tty_;
};

}  // namespace

int Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? int(n) : 1;
}

std::string SelfPath() {
#ifdef _WIN32
  // 32768 wide characters covers the longest Windows path; the buffer is cut to the length
  // returned.
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  buffer.resize(n);
  return Utf8(fs::path(buffer));
#else
  std::error_code ec;
  // On failure the error code is set and the path returned is empty.
  return fs::read_symlink("/proc/self/exe", ec).string();
#endif
}

int RunBatch(const std::string& self, const std::vector<std::string>& command, const std::vector<BatchFile>& files,
             const std::vector<std::string>& options, const std::vector<std::string>& firstOnly, int jobs,
             const std::vector<std::string>& folders) {
  std::string error;
  const std::string folder = PrivateFolder(&error);
  if (folder.empty()) {
    std::fprintf(stderr, "velantra: %s\n", error.c_str());
    // Without a folder for the logs, no file runs and every file counts as failed.
    return int(files.size());
  }
  // The runs' messages go to files named as this process's temporaries, so
  // that an interruption sweeps them however many there are; the folder
  // goes after them.
  const int folderSlot = Track(folder);
  std::vector<int> watched = {WatchFolder(folder)};
  for (const std::string& f : folders) watched.push_back(WatchFolder(f));
  if (jobs < 1) jobs = 1;
  BatchProgress progress(files.size());
  std::vector<Child> running;
  std::vector<int> childSlots;
  size_t next = 0, done = 0, failed = 0;
  // The first file that runs gets what is saved once.
  size_t first = 0;
  while (first < files.size() && !files[first].refused.empty()) ++first;
#ifdef _WIN32
  const std::string self_id = std::to_string(GetCurrentProcessId());
#else
  const std::string self_id = std::to_string(getpid());
#endif
  // For example, file 3 of process 4211 logs to .velantra-4211-run3.txt, a name the interrupt
  // sweep treats as this process's temporary.
  auto log = [&](size_t i) { return FsPath(folder) / (".velantra-" + self_id + "-run" + std::to_string(i) + ".txt"); };
  // Each line names its file once: a run's message may name it already.
  auto report = [&](size_t i, const std::string& what) {
    progress.Clear();
    const std::string& in = files[i].input;
    auto names = [&what](const std::string& name) {
      std::string quoted(1, '\'');
      quoted.append(name).push_back('\'');
      return what.find(quoted) != std::string::npos;
    };
    // The file's clipped name is put in front only when the message quotes neither the full name
    // nor the clipped one.
    if (names(in) || names(ClipPath(in)))
      std::fprintf(stderr, "velantra: %s\n", what.c_str());
    else
      std::fprintf(stderr, "velantra: %s: %s\n", ClipPath(in).c_str(), what.c_str());
    ++failed;
  };
  progress.Show(0, 0);
  while (done < files.size()) {
    // A refused file, or one that cannot start, is reported and counted as done without taking a
    // slot.
    while (next < files.size() && running.size() < size_t(jobs)) {
      if (!files[next].refused.empty()) {
        report(next, files[next].refused);
        ++done;
        ++next;
        continue;
      }
      std::vector<std::string> args = command;
      args.push_back(files[next].input);
      args.push_back(files[next].output);
      args.insert(args.end(), options.begin(), options.end());
      if (next == first) args.insert(args.end(), firstOnly.begin(), firstOnly.end());
      Child child;
      child.file = next;
      bool started;
      {
        // Started and watched together: an interruption between the two
        // would leave it running.
        Uninterrupted starting;
        started = Start(self, args, log(next), &child);
        if (started) {
          running.push_back(child);
          childSlots.push_back(WatchChild(long(child.pid)));
        }
      }
      if (!started) {
        report(next, "cannot start the tool");
        ++done;
      }
      ++next;
    }
    // Nothing is running only when every remaining file was refused or failed to start; those
    // already count as done, so the loop then ends.
    if (running.empty()) continue;
    std::string ended;
    const size_t i = WaitAny(running, &ended);
    // Copied before the erase. running and childSlots stay parallel, so the same index releases
    // the child's watch.
    const Child child = running[i];
    ForgetChild(childSlots[i]);
    running.erase(running.begin() + std::ptrdiff_t(i));
    childSlots.erase(childSlots.begin() + std::ptrdiff_t(i));
    if (!ended.empty()) {
      // A run that was killed could not remove its temporaries.
      SweepTemporaries(long(child.pid));
      const std::string said = Said(log(child.file));
      // A failed run is reported by what it said. A killed run adds how it ended in brackets, and
      // a silent run is reported by how it ended.
      report(child.file, said.empty() ? ended : ended.rfind("killed", 0) == 0 ? said + " (" + ended + ")" : said);
    }
    std::error_code ec;
    fs::remove(log(child.file), ec);
    ++done;
    progress.Show(done, failed);
  }
  progress.Clear();
  std::error_code ec;
  // The folder is removed before its watches and its tracking slot are dropped.
  fs::remove_all(FsPath(folder), ec);
  for (int w : watched) UnwatchFolder(w);
  Untrack(folderSlot);
  if (failed) std::fprintf(stderr, "velantra: %zu of %zu files failed\n", failed, files.size());
  // Refused and unstartable files count among the failures returned.
  return int(failed);
}

}  // namespace vl::cli
