#include "host/cli/files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/cli/interrupt.h"
#include "host/imageio/imageio.h"
#include "interface/dialog_driver.h"

namespace fs = std::filesystem;

namespace vl::cli {

namespace {

std::string ProcessId() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(getpid());
#endif
}

// The system's reason for errno e, worded alike on every build.
std::string Reason(int e) { return std::generic_category().message(e); }

#ifdef _WIN32
// The errno that stands for a Windows error, where there is one.
int ErrnoOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}
#endif

// Creates the file, which must not exist yet, for this process's user (as
// any new file: subject to the umask). 0 or the errno.
int CreateNew(const fs::path& p) {
#ifdef _WIN32
  const int fd = _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno ? errno : EIO;
  _close(fd);
#else
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno ? errno : EIO;
  ::close(fd);
#endif
  return 0;
}

// Renames from over to, replacing it. 0 or the errno.
int RenameOver(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // ReplaceFile keeps the replaced file's security and attributes.
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return 0;
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return ErrnoOf(GetLastError());
#else
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#endif
}

// A new, hidden file in folder whose name ends in ext (the format goes by
// it): short, so that it fits wherever the output's name does. Tracked for
// removal on an interruption from before it exists; *slot receives the
// tracking slot. 0 or the errno.
int NewTemporary(const fs::path& folder, const std::string& ext, fs::path* temp, int* slot) {
  int e = EEXIST;
  for (int n = 0; n < 1000 && e == EEXIST; ++n) {
    *temp = folder / FsPath(".velantra-" + ProcessId() + "-" + std::to_string(n) + ext);
    *slot = Track(Utf8(*temp));
    e = CreateNew(*temp);
    if (e) Untrack(*slot);
  }
  return e;
}

// The extension of the user's name, which says the format.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// The file a path names, symbolic links followed (relative ones from the
// link's folder); false when they go round.
bool FollowLinks(fs::path p, fs::path* out) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) {
      *out = p;
      return true;
    }
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) {
      *out = p;
      return true;
    }
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return false;
}

// A replaced file's permissions and, where this user may give them, its
// owner and group, onto the file that replaces it.
void KeepPermissions(const fs::path& old, const fs::path& replacement) {
#ifdef _WIN32
  (void)old, (void)replacement;  // ReplaceFile keeps them
#else
  struct stat st;
  if (::stat(old.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::chown(replacement.c_str(), st.st_uid, st.st_gid) != 0)
    (void)!::chown(replacement.c_str(), uid_t(-1), st.st_gid);
  ::chmod(replacement.c_str(), st.st_mode & 07777);
#endif
}

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write '" + ClipPath(path) + "': " + why;
}

#ifdef _WIN32
// Writes the image into the new file temp through a handle that has the
// system delete the file when the handle closes, until the image is whole:
// a run ended outright (a kill under Wine runs no code of ours) leaves no
// temporary behind. name: temp as messages name it.
std::string WriteDeletedUnlessKept(const fs::path& temp, const std::string& name, const host::Image& image) {
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return host::WriteImageFile(name, image);
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose)) {
    CloseHandle(h);
    return host::WriteImageFile(name, image);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return CannotWrite(name, Reason(EIO));
  }
  std::string error;
  {
    __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::out | std::ios::binary);
    std::iostream stream(&buffer);
    error = host::WriteImageStream(name, stream, image);
    // Whole: kept when the handle closes.
    dispose.DeleteFile = FALSE;
    if (error.empty() && !SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose))
      error = CannotWrite(name, Reason(ErrnoOf(GetLastError())));
  }  // closes the file
  return error;
}
#endif

}  // namespace

fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::string ClipPath(const std::string& path) {
  if (path.size() <= kPathShown) return path;
  auto continuation = [&](size_t i) { return (static_cast<unsigned char>(path[i]) & 0xC0) == 0x80; };
  size_t head = kPathShown * 2 / 5, tail = path.size() - (kPathShown - head - 3);
  while (head > 0 && continuation(head)) --head;
  while (tail < path.size() && continuation(tail)) ++tail;
  return path.substr(0, head) + "..." + path.substr(tail);
}

fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return path.lexically_normal();
  fs::path followed;
  if (FollowLinks(p, &followed)) p = followed;
  const fs::path real = fs::weakly_canonical(p, ec);
  return (ec ? p : real).lexically_normal();
}

std::string FileKey(const fs::path& path) {
#ifdef _WIN32
  // Names differing only in letter case are one file there.
  std::wstring w = Resolved(path).wstring();
  CharLowerBuffW(w.data(), DWORD(w.size()));
  return Utf8(fs::path(w));
#else
  return Utf8(Resolved(path));
#endif
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) || FileKey(a) == FileKey(b);
}

std::string PrepareOutput(const std::string& path, const host::Image& image, fs::path* file) {
  if (std::string e = host::CheckWritable(path, image); !e.empty()) return e;
  std::error_code ec;
  const fs::path named = fs::absolute(FsPath(path), ec);
  if (ec) return CannotWrite(path, Reason(ec.value()));
  if (!FollowLinks(named, file)) return CannotWrite(path, Reason(ELOOP));
  if (fs::is_directory(*file, ec)) return CannotWrite(path, "it is a directory");
  // The folder takes a new file now, not only after the run.
  fs::path probe;
  int slot = -1;
  if (const int e = NewTemporary(file->parent_path(), Extension(path), &probe, &slot)) return CannotWrite(path, Reason(e));
  fs::remove(probe, ec);
  Untrack(slot);
  return {};
}

std::string WriteOutput(const std::string& path, const fs::path& file, const host::Image& image) {
#ifdef _WIN32
  Uninterrupted writing;  // Ctrl-C lets this thread close its file first
#endif
  fs::path temp;
  int slot = -1;
  if (const int e = NewTemporary(file.parent_path(), Extension(path), &temp, &slot)) return CannotWrite(path, Reason(e));
  const std::string t = Utf8(temp);
#ifdef _WIN32
  std::string error = WriteDeletedUnlessKept(temp, t, image);
#else
  std::string error = host::WriteImageFile(t, image);
#endif
  std::error_code ec;
  if (!error.empty()) {
    fs::remove(temp, ec);
    Untrack(slot);
    // Name the user's file, not the temporary one.
    const std::string shown = ClipPath(path);
    for (size_t at; (at = error.find(t)) != std::string::npos;) error.replace(at, t.size(), shown);
    return error;
  }
  EndIfInterrupted();
  KeepPermissions(file, temp);
  int e;
  {
#ifndef _WIN32
    Uninterrupted renaming;  // renamed and forgotten together
#endif
    e = RenameOver(temp, file);
    if (e) fs::remove(temp, ec);
    Untrack(slot);
  }
  return e ? CannotWrite(path, Reason(e)) : std::string();
}

// ---- Files a plug-in may replace ------------------------------------------------

NotedFile::Identity NotedFile::IdentityOf(const fs::path& p) {
  Identity id;
#ifdef _WIN32
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(h, &info)) {
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    id.written = uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
    id.size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  }
  CloseHandle(h);
#else
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return id;
  id.exists = true;
  id.volume = uint64_t(st.st_dev);
  id.file = uint64_t(st.st_ino);
  id.written = uint64_t(st.st_mtim.tv_sec) * 1000000000u + uint64_t(st.st_mtim.tv_nsec);
  id.size = uint64_t(st.st_size);
#endif
  return id;
}

NotedFile::NotedFile(fs::path path) : path_(std::move(path)), before_(IdentityOf(path_)) {
  std::error_code ec;
  // Parameter and settings files are a few hundred bytes.
  if (!before_.exists || !fs::is_regular_file(path_, ec) || before_.size > (1u << 20)) return;
  std::ifstream f(path_, std::ios::binary);
  bytes_.resize(size_t(before_.size));
  f.read(reinterpret_cast<char*>(bytes_.data()), std::streamsize(bytes_.size()));
  haveBytes_ = f && f.gcount() == std::streamsize(bytes_.size());
}

bool NotedFile::Replaced() const {
  const Identity now = IdentityOf(path_);
  return now.exists && !(now == before_);
}

void NotedFile::Restore() const {
  if (!Replaced()) return;
  std::error_code ec;
  if (!before_.exists) {
    fs::remove(path_, ec);
    return;
  }
  if (!haveBytes_) return;
  fs::path temp;
  int slot = -1;
  if (NewTemporary(path_.parent_path(), "", &temp, &slot)) return;
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    f.close();
    if (!f || RenameOver(temp, path_)) fs::remove(temp, ec);
  }
  Untrack(slot);
}

std::string WhyNotWritten(const fs::path& folder, size_t bytes) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  fs::path probe;
  int slot = -1;
  int e = NewTemporary(folder, ".tmp", &probe, &slot);
  if (e == EEXIST) return {};
  if (e == 0) {
    {
      std::ofstream f(probe, std::ios::binary);
      const std::vector<char> zeros(bytes, 0);
      errno = 0;
      f.write(zeros.data(), std::streamsize(zeros.size()));
      f.flush();
      f.close();
      if (!f) e = errno ? errno : EIO;
    }
    fs::remove(probe, ec);
    Untrack(slot);
  }
  return e ? ": " + Reason(e) : std::string();
}

bool Unreadable(const fs::path& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_ACCESS_DENIED;
  }
  CloseHandle(h);
  return false;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM;
  struct stat st;
  bool locked = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
#endif
}

fs::path SettingsFile(const std::string& folder, const std::string& displayName) {
  fs::path base;
  std::error_code ec;
  if (!folder.empty()) {
    base = fs::absolute(FsPath(folder), ec);
  } else {
#ifdef _WIN32
    wchar_t w[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, w) == S_OK) {
      base = fs::path(w);
    } else {
      const UINT n = GetWindowsDirectoryW(w, MAX_PATH);
      if (n > 0 && n < MAX_PATH) base = fs::path(w);
    }
#else
    char c[4096];
    if (VlUserConfigFolder(c, sizeof c) > 0) base = FsPath(c);
#endif
  }
  if (base.empty()) return {};
  return base / "velantra" / "PS Filters" / FsPath(displayName);
}

std::string PrivateFolder(std::string* error) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) {
    *error = "no temporary folder: " + Reason(ec.value());
    return {};
  }
#ifdef _WIN32
  // Made here, so it is no one else's: an existing one is never taken.
  for (int n = 0; n < 1000; ++n) {
    const fs::path p = tmp / FsPath("velantra-params-" + ProcessId() + "-" + std::to_string(n));
    if (CreateDirectoryW(p.c_str(), nullptr)) return Utf8(p);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "cannot make a folder in '" + Utf8(tmp) + "': " + Reason(ErrnoOf(GetLastError()));
      return {};
    }
  }
  *error = "cannot make a folder in '" + Utf8(tmp) + "': " + Reason(EEXIST);
  return {};
#else
  std::string pattern = Utf8(tmp / "velantra-params-XXXXXX");
  if (!::mkdtemp(pattern.data())) {
    *error = "cannot make a folder in '" + Utf8(tmp) + "': " + Reason(errno);
    return {};
  }
  return pattern;
#endif
}

}  // namespace vl::cli
