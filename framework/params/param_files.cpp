#include "framework/params/param_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/messages.h"
#include "framework/core/plugin.h"
#include "framework/core/utils.h"
#include "framework/params/param_block.h"

namespace vl {

namespace {

constexpr char kOpenFilter[] = "Parameters (*.prm)\0*.prm\0Any (*.*)\0*.*\0";
constexpr char kSaveFilter[] = "Parameters (*.prm)\0*.prm\0";

// Largest block of any plug-in.
constexpr int32 kMaxBlock = kHeaderSize + kMaxParamBody;

// What a file's block is to this plug-in, judged by its header (turned to
// machine order in place) and its length.
enum class FileBlock { Ours, Foreign, NotParameters, OtherVersion };

FileBlock Judge(uint8* buffer, int32 got) {
  SwapHeader(buffer, buffer);
  BlockHeader h;
  std::memcpy(&h, buffer, sizeof h);
  const PluginDescriptor& p = ThisPlugin();
  if (h.signature != p.signature) return FileBlock::Foreign;
  // A file cut short is not a parameter file we can trust.
  if (h.type != kParamType || got < p.blockSize) return FileBlock::NotParameters;
  if (h.version != p.version) return FileBlock::OtherVersion;
  return FileBlock::Ours;
}

// A block as files hold it, into a zero-filled buffer: the header
// big-endian, the body through SwapParams, and the bytes of paramName beyond
// its length zero.
void FileImage(const BlockHeader& header, const void* body, uint8* buffer) {
  SwapHeader(&header, buffer);
  uint8* b = buffer + kHeaderSize;
  SwapParams(body, b);
  uint8* name = reinterpret_cast<CommonParams*>(b)->paramName;
  std::memset(name + 1 + name[0], 0, size_t(255 - name[0]));
}

// A folder the system names, whole, however long: the buffer grows as the
// answer asks. It starts with room for a folder of MAX_PATH UTF-16 units in
// UTF-8. 1 with the folder; 0 when the system names none; negative when it
// could not be had whole.
int32 Folder(int32 (*query)(char*, int32), std::string* out) {
  std::vector<char> buffer(1024);
  for (int asks = 0; asks < 2; ++asks) {
    const int32 n = query(buffer.data(), int32(buffer.size()));
    if (n == 0) return 0;
    if (n > 0 && size_t(n) < buffer.size()) {
      out->assign(buffer.data(), size_t(n));
      return 1;
    }
    if (n >= -1 || size_t(-int64(n)) <= buffer.size()) break;
    buffer.resize(size_t(-int64(n)));
  }
  return -1;
}

// A file's body (big-endian) into body, when the plug-in's adopt hook takes
// it; refused, body keeps what it held.
bool TakeBody(const FilterRecord* record, ParamSource from, const uint8* fileBody, void* body) {
  alignas(8) uint8 taken[kMaxParamBody];
  const size_t n = size_t(BodySize() < kMaxParamBody ? BodySize() : kMaxParamBody);
  std::memcpy(taken, body, n);  // what the file leaves out stays
  SwapParams(fileBody, taken);
  if (ThisPlugin().adopt && !ThisPlugin().adopt(record, from, taken)) return false;
  std::memcpy(body, taken, n);
  return true;
}

// The code of a settings file that exists but could not be read; 0 when it
// could. A session never replaces settings it could not read: they would be
// lost for the defaults it started from.
int32 gUnreadSettings = 0;

}  // namespace

int32 ParamsFromFile(const uint8* bytes, int32 size, void* body, const FilterRecord* record) {
  const int32 got = size < ThisPlugin().blockSize ? (size < 0 ? 0 : size) : ThisPlugin().blockSize;
  uint8 buffer[kMaxBlock] = {};
  if (got > 0) std::memcpy(buffer, bytes, size_t(got));
  switch (Judge(buffer, got)) {
    case FileBlock::Foreign:
      return 2011;
    case FileBlock::NotParameters:
      return 2012;
    case FileBlock::OtherVersion:
      return 2013;
    case FileBlock::Ours:
      TakeBody(record, ParamSource::File, buffer + kHeaderSize, body);
      break;
  }
  return 0;
}

bool SettingsFromFile(const uint8* bytes, int32 size, void* block, const FilterRecord* record) {
  const int32 got = size < ThisPlugin().blockSize ? (size < 0 ? 0 : size) : ThisPlugin().blockSize;
  uint8 buffer[kMaxBlock] = {};
  if (got > 0) std::memcpy(buffer, bytes, size_t(got));
  if (got != ThisPlugin().blockSize || Judge(buffer, got) != FileBlock::Ours) return false;
  auto* b = static_cast<uint8*>(block);
  if (!TakeBody(record, ParamSource::Settings, buffer + kHeaderSize, b + kHeaderSize)) return false;
  std::memcpy(b + offsetof(BlockHeader, reserved), buffer + offsetof(BlockHeader, reserved), 4);
  return true;
}

void SettingsFileBytes(const void* block, uint8* file) {
  BlockHeader header;
  std::memcpy(&header, block, sizeof header);
  uint8 buffer[kMaxBlock] = {};
  FileImage(header, static_cast<const uint8*>(block) + kHeaderSize, buffer);
  std::memcpy(file, buffer, size_t(ThisPlugin().blockSize));
}

int32 SettingsFilePath(std::string* out, bool createFolders) {
  std::string path;
  int32 found = 0;
  if (os::GetSystemVersion().ntFamily) found = Folder(os::AppDataFolder, &path);
  // The Windows folder serves only a system whose shell names no
  // application-data folder at all, never one whose folder is long.
  if (found == 0) found = Folder(os::WindowsFolder, &path);
  if (found <= 0 || path.empty()) return fnfErr;
  const char sep = os::PathSeparator();
  if (path.back() != sep) path += sep;
  path += "velantra";
  if (createFolders) os::CreateFolder(path.c_str());
  path += sep;
  path += "PS Filters";
  if (createFolders) os::CreateFolder(path.c_str());
  char name[31];
  if (os::LoadString(16000, name, sizeof name) == 0) return resNotFound;
  path += sep;
  path += name;
  *out = std::move(path);
  return noErr;
}

int32 ReadSettingsFile(void* block, const FilterRecord* record) {
  std::string path;
  int32 r = SettingsFilePath(&path, false);
  if (r != noErr) return r;
  os::File f = os::OpenFileToRead(path.c_str());
  if (!f) {
    r = os::LastError();
    gUnreadSettings = os::FileMissing(r) ? 0 : r;
    return r;
  }
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  r = os::ReadFile(f, buffer, ThisPlugin().blockSize, &got);
  os::CloseFile(f);
  gUnreadSettings = r;
  if (r == noErr) SettingsFromFile(buffer, got, block, record);
  return r;
}

int32 WriteSettingsFile(const void* block) {
  if (gUnreadSettings != 0) return gUnreadSettings;
  std::string path;
  const int32 r = SettingsFilePath(&path, true);
  if (r != noErr) return r;
  uint8 buffer[kMaxBlock] = {};
  SettingsFileBytes(block, buffer);
  return os::WriteWholeFile(path.c_str(), buffer, ThisPlugin().blockSize);
}

int32 LoadParamFile(const FilterRecord* record) {
  std::string path;
  const os::FileDialogSpec spec{false, kOpenFilter, "prm", os::kFileMustExist | os::kHideReadOnly};
  const int32 chosen = os::GetFileName(spec, &path);
  if (chosen <= 0) return chosen;
  os::File f = os::OpenFileToRead(path.c_str());
  if (!f) return os::LastError();
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  const int32 r = os::ReadFile(f, buffer, ThisPlugin().blockSize, &got);
  os::CloseFile(f);
  if (r != noErr) return r;
  if (const int32 refused = ParamsFromFile(buffer, got, LiveParams(), record)) ShowMessage(refused);
  return noErr;
}

int32 SaveParamFile() {
  std::string path;
  const os::FileDialogSpec spec{true, kSaveFilter, "prm",
                                os::kPathMustExist | os::kOverwritePrompt | os::kHideReadOnly};
  const int32 chosen = os::GetFileName(spec, &path);
  if (chosen <= 0) return chosen;
  const size_t slash = path.find_last_of("/\\");
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const PluginDescriptor& p = ThisPlugin();
  uint8 buffer[kMaxBlock] = {};
  FileImage(BlockHeader{p.signature, kParamType, p.version, p.variantTag, p.variantNumber, kReservedInFile},
            LiveParams(), buffer);
  // The file's paramName is its own name (its first 255 bytes); LiveParams
  // keeps its old one.
  uint8* name = reinterpret_cast<CommonParams*>(buffer + kHeaderSize)->paramName;
  std::memset(name, 0, 256);
  PStrFromC(leaf.c_str(), name);
  return os::WriteWholeFile(path.c_str(), buffer, p.blockSize);
}

}  // namespace vl
