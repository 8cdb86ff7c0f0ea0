// Folders and files: the application-data and Windows folders, new folders,
// files opened to read under advisory locks, files replaced whole through a
// temporary file; the file dialog.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

namespace {

int32 Fail(int e) {
  S().lastError = e ? -e : -1;
  return S().lastError;
}

// A reader waits this long for a file another process holds exclusively:
// 20 tries 20 ms apart.
constexpr int kLockTries = 20;
constexpr long kLockStepNs = 20 * 1000 * 1000;

void Pause(long ns) {
  timespec t{0, ns};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The error for a path that names something other than a regular file.
int NotRegular(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

int32 WriteAll(int fd, const void* data, int32 size) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::write(fd, static_cast<const uint8*>(data) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    total += int32(n);
  }
  return 0;
}

}  // namespace

// ---- Folders and files ----------------------------------------------------

char PathSeparator() { return '/'; }

int32 AppDataFolder(char* path, int32 capacity) {
  if (VlDriver* d = Driver()) return d->appDataFolder(d->context, path, capacity);
  return VlUserConfigFolder(path, capacity);
}

int32 WindowsFolder(char* path, int32 capacity) {
  if (VlDriver* d = Driver()) return d->windowsFolder(d->context, path, capacity);
  return 0;
}

int32 CreateFolder(const char* path) {
  if (::mkdir(path, 0777) == 0 || errno == EEXIST) return 0;
  return Fail(errno);
}

bool FileMissing(int32 error) { return error == -ENOENT || error == -ENOTDIR; }

// Windows' sharing is kept with advisory locks: a reader takes a shared lock,
// which only an exclusive one held by another process conflicts with.
// Writers never lock: they replace the file by renaming a new one over it.
File OpenFileToRead(const char* path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return nullptr;
  }
  auto refuse = [fd](int e) {
    ::close(fd);
    Fail(e);
    return nullptr;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISREG(st.st_mode)) return refuse(NotRegular(st.st_mode));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
  for (int tries = 1;; ++tries) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    // A file system without locks is read as it is.
    if (errno == ENOLCK || errno == EOPNOTSUPP) break;
    if (errno != EWOULDBLOCK || tries == kLockTries) return refuse(errno);
    Pause(kLockStepNs);
  }
  return new FileOpaque{fd};
}

int32 ReadFile(File f, void* buffer, int32 size, int32* got) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::read(f->fd, static_cast<uint8*>(buffer) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) *got = total;
      return Fail(errno);
    }
    if (n == 0) break;
    total += int32(n);
  }
  if (got) *got = total;
  return 0;
}

void CloseFile(File f) {
  if (!f) return;
  ::close(f->fd);
  delete f;
}

int32 WriteWholeFile(const char* path, const void* data, int32 size) {
  if (!path || !*path || size < 0) return Fail(EINVAL);
  std::string target = path;
  struct stat old;
  bool exists = ::lstat(path, &old) == 0;
  if (!exists && errno != ENOENT) return Fail(errno);
  if (exists && S_ISLNK(old.st_mode)) {
    // The link stays; the file it names is replaced.
    char* real = ::realpath(path, nullptr);
    if (!real) return Fail(errno);
    target = real;
    std::free(real);
    if (::stat(target.c_str(), &old) != 0) return Fail(errno);
  }
  if (exists && !S_ISREG(old.st_mode)) return Fail(NotRegular(old.st_mode));

  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  // The temporary name is short, so that it fits wherever the target does.
  static uint32 serial = 0;
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = folder + (folder == "/" ? "" : "/") + ".vl" + std::to_string(::getpid()) + "-" +
           std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Fail(errno);
  int e = WriteAll(fd, data, size);
  if (e == 0 && exists) {
    // Ownership as before where the system lets us; the permissions always.
    const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    (void)owned;
    if (::fchmod(fd, old.st_mode & 07777) != 0) e = errno;
  }
  // On disk before it takes the old file's place, so that a crash leaves one
  // or the other whole.
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temp.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temp.c_str());
    return Fail(e);
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

// The driver answers into a buffer that grows when the answer says it needs
// more room; it keeps the choice for the second ask.
int32 GetFileName(const FileDialogSpec& spec, std::string* path) {
  path->clear();
  VlDriver* d = Driver();
  if (!d) return Fail(ENOSYS);
  std::vector<char> buffer(260);
  for (int asks = 0;; ++asks) {
    buffer[0] = 0;
    const int32 r = d->fileDialog(d->context, spec.save ? 1 : 0, buffer.data(), int32(buffer.size()));
    if (r == 0) return 0;
    if (r == 1) break;
    if (r < -1 && size_t(-int64(r)) > buffer.size() && asks == 0) {
      buffer.resize(size_t(-int64(r)));
      continue;
    }
    return Fail(EIO);
  }
  buffer.back() = 0;
  std::string p = buffer.data();
  if (p.empty()) return Fail(EIO);
  // The dialogs propose the default extension for a name without one.
  const size_t slash = p.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (spec.defaultExtension && leaf.find('.') == std::string::npos)
    p += std::string(".") + spec.defaultExtension;
  if (spec.flags & kFileMustExist) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return Fail(errno);
  }
  *path = std::move(p);
  return 1;
}

}  // namespace vl::os
