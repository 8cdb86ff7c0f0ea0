// The files a run of the tool touches besides its input: the output, which
// is replaced only once complete, and files a plug-in may replace (its
// settings, a saved parameter file), which a failed run puts back. Paths
// are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image.h"

namespace vl::cli {

std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

// A path as messages show it: whole up to kPathShown bytes, else its
// beginning and its end (where the file's name is) around "...", cut
// between characters.
constexpr size_t kPathShown = 160;
std::string ClipPath(const std::string& path);

// The file a name stands for: absolute, symbolic links followed (those of
// its folders too), so that two names of one file, existing or not yet,
// compare equal.
std::filesystem::path Resolved(const std::filesystem::path& path);

// Resolved as text to compare: equal for the names of one place (letter
// case aside where the system ignores it).
std::string FileKey(const std::filesystem::path& path);

// Whether two names stand for one file: the same existing file, or the
// same place for a file still to be made.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Where an output named `path` goes: symbolic links followed to the file
// they name. Empty with a message when it cannot be written: a folder, a
// folder that does not exist or takes no new file, a format that cannot
// hold the image. Checked before anything runs.
std::string PrepareOutput(const std::string& path, const host::Image& image, std::filesystem::path* file);

// Writes the image to a temporary file beside `file` and renames it over,
// so that an existing output is never left half-written; a replaced file
// keeps its permissions. `path` is the user's name for it, for messages.
std::string WriteOutput(const std::string& path, const std::filesystem::path& file, const host::Image& image);

// A file as found when noted: whether it existed, which file it was, and
// (when small) its bytes.
class NotedFile {
 public:
  explicit NotedFile(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }
  // Written since it was noted: it exists and is another file than the one
  // noted, or the same one rewritten.
  bool Replaced() const;
  // Puts back what was noted: its old bytes, or no file where there was
  // none. Nothing when it was not replaced.
  void Restore() const;

 private:
  struct Identity {
    bool exists = false;
    uint64_t volume = 0, file = 0, written = 0, size = 0;
    bool operator==(const Identity& o) const {
      return exists == o.exists && volume == o.volume && file == o.file && written == o.written && size == o.size;
    }
  };
  static Identity IdentityOf(const std::filesystem::path& p);

  std::filesystem::path path_;
  Identity before_;
  bool haveBytes_ = false;
  std::vector<uint8_t> bytes_;
};

// Whether a file exists but cannot be read now: another process holds it
// locked (or, on Windows, open without sharing), or this user may not read
// it. A folder or a missing file is not "unreadable".
bool Unreadable(const std::filesystem::path& path);

// Why a file of `bytes` bytes cannot be written into folder now, as ": "
// and the system's reason (a full disk, a read-only one), found by writing
// one; empty when it can.
std::string WhyNotWritten(const std::filesystem::path& folder, size_t bytes);

// The file in which a plug-in keeps its last-used settings: under
// `folder` when given, else the user's application-data folder.
std::filesystem::path SettingsFile(const std::string& folder, const std::string& displayName);

// A new folder only this process uses, in the system's temporary folder;
// empty with a message in *error when none can be made.
std::string PrivateFolder(std::string* error);

}  // namespace vl::cli
