// Folders and files: the application-data and Windows folders, new folders,
// files opened under advisory locks, read, written and closed; the file dialog.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

namespace {
void SetErrno() { S().lastError = errno ? -errno : -1; }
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
  SetErrno();
  return LastError();
}

// Windows' sharing modes are kept with advisory locks: an exclusive open
// conflicts with every other open, shared opens with exclusive ones.
File OpenFile(const char* path, FileOpen mode) {
  int flags = O_RDONLY;
  int lock = LOCK_SH;
  switch (mode) {
    case FileOpen::ReadSharedExisting:
      break;
    case FileOpen::ReadWriteSharedNew:
      flags = O_RDWR | O_CREAT;
      break;
    case FileOpen::ReadWriteExclusive:
      flags = O_RDWR | O_CREAT;
      lock = LOCK_EX;
      break;
  }
  const int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetErrno();
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : errno;
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  if (::flock(fd, lock | LOCK_NB) != 0) {
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  // Replacing happens only once the lock is held, so that a file another
  // process holds exclusively is never emptied.
  if (mode == FileOpen::ReadWriteSharedNew && ::ftruncate(fd, 0) != 0) {
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  return new FileOpaque{fd};
}

int32 ReadFile(File f, void* buffer, int32 size, int32* got) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::read(f->fd, static_cast<uint8*>(buffer) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      if (got) *got = total;
      return LastError();
    }
    if (n == 0) break;
    total += int32(n);
  }
  if (got) *got = total;
  return 0;
}

int32 WriteFile(File f, const void* buffer, int32 size) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::write(f->fd, static_cast<const uint8*>(buffer) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      return LastError();
    }
    total += int32(n);
  }
  return 0;
}

void CloseFile(File f) {
  if (!f) return;
  ::close(f->fd);
  delete f;
}

bool GetFileName(const FileDialogSpec& spec, char* path, int32 capacity) {
  VlDriver* d = Driver();
  if (!d || capacity <= 0) return false;
  path[0] = 0;
  if (!d->fileDialog(d->context, spec.save ? 1 : 0, path, capacity) || !path[0]) return false;
  std::string p = path;
  // The dialogs propose the default extension for a name without one.
  const size_t slash = p.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (spec.defaultExtension && leaf.find('.') == std::string::npos)
    p += std::string(".") + spec.defaultExtension;
  if (spec.flags & kFileMustExist) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
  }
  if (int32(p.size()) >= capacity) return false;
  CopyOut(p, path, capacity);
  return true;
}

}  // namespace vl::os
