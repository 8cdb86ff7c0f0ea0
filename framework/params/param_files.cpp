#include "framework/params/param_files.h"

#include <cstring>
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

void AppendC(uint8* path, const char* text) {
  PStr s;
  PStrFromC(text, s);
  PStrAppend(s, path);  // an append beyond 255 characters is dropped
}

}  // namespace

int32 SettingsFilePath(char* out, int32 capacity, bool createFolders) {
  char base[256];
  int32 n = 0;
  if (os::GetSystemVersion().ntFamily) n = os::AppDataFolder(base, sizeof base);
  if (n <= 0) n = os::WindowsFolder(base, sizeof base);
  if (n <= 0) return fnfErr;
  const char sep[2] = {os::PathSeparator(), 0};
  PStr path;
  PStrFromC(base, path);
  if (path[path[0]] != uint8(sep[0])) AppendC(path, sep);
  AppendC(path, "velantra");
  char text[256];
  PStrToC(path, text);
  if (createFolders) os::CreateFolder(text);
  AppendC(path, sep);
  AppendC(path, "PS Filters");
  PStrToC(path, text);
  if (createFolders) os::CreateFolder(text);
  char name[31];
  if (os::LoadString(16000, name, sizeof name) == 0) return resNotFound;
  AppendC(path, sep);
  AppendC(path, name);
  if (capacity < path[0] + 1) return stringTooLong;
  PStrToC(path, out);
  return noErr;
}

int32 OpenSettingsFile(os::File* file) {
  *file = nullptr;
  char path[256];
  const int32 r = SettingsFilePath(path, sizeof path, true);
  if (r != noErr) return r;
  *file = os::OpenFile(path, os::FileOpen::ReadWriteExclusive);
  if (!*file) {
    const int32 e = os::LastError();
    return e ? e : fnfErr;
  }
  return noErr;
}

int32 ReadSettingsFile(void* block) {
  os::File f;
  int32 r = OpenSettingsFile(&f);
  if (r != noErr) return r;
  const int32 size = ThisPlugin().blockSize;
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  r = os::ReadFile(f, buffer, size, &got);
  if (r == noErr && got == size && Judge(buffer, got) == FileBlock::Ours) {
    auto* b = static_cast<uint8*>(block);
    std::memcpy(b + offsetof(BlockHeader, reserved), buffer + offsetof(BlockHeader, reserved), 4);
    SwapParams(buffer + kHeaderSize, b + kHeaderSize);
  }
  os::CloseFile(f);
  return r;
}

int32 WriteSettingsFile(const void* block) {
  os::File f;
  int32 r = OpenSettingsFile(&f);
  if (r != noErr) return r;
  uint8 buffer[kMaxBlock] = {};
  BlockHeader header;
  std::memcpy(&header, block, sizeof header);
  FileImage(header, static_cast<const uint8*>(block) + kHeaderSize, buffer);
  r = os::WriteFile(f, buffer, ThisPlugin().blockSize);
  os::CloseFile(f);
  return r;
}

int32 LoadParamFile() {
  char path[256];
  const os::FileDialogSpec spec{false, kOpenFilter, "prm", os::kFileMustExist | os::kHideReadOnly};
  if (!os::GetFileName(spec, path, sizeof path)) return noErr;
  os::File f = os::OpenFile(path, os::FileOpen::ReadSharedExisting);
  if (!f) return os::LastError();
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  const int32 r = os::ReadFile(f, buffer, ThisPlugin().blockSize, &got);
  os::CloseFile(f);
  if (r != noErr) return r;
  switch (Judge(buffer, got)) {
    case FileBlock::Foreign:
      ShowMessage(2011);
      break;
    case FileBlock::NotParameters:
      ShowMessage(2012);
      break;
    case FileBlock::OtherVersion:
      ShowMessage(2013);
      break;
    case FileBlock::Ours:
      // A file may hold anything: the dialog and preview see values in range.
      SwapParams(buffer + kHeaderSize, LiveParams());
      ClampParams(LiveParams());
      break;
  }
  return noErr;
}

int32 SaveParamFile() {
  char path[256];
  const os::FileDialogSpec spec{true, kSaveFilter, "prm",
                                os::kPathMustExist | os::kOverwritePrompt | os::kHideReadOnly};
  if (!os::GetFileName(spec, path, sizeof path)) return noErr;
  os::File f = os::OpenFile(path, os::FileOpen::ReadWriteSharedNew);
  if (!f) return os::LastError();
  const char* leaf = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') leaf = p + 1;
  const PluginDescriptor& p = ThisPlugin();
  uint8 buffer[kMaxBlock] = {};
  FileImage(BlockHeader{p.signature, kParamType, p.version, p.variantTag, p.variantNumber, kReservedInFile},
            LiveParams(), buffer);
  // The file's paramName is its own name; LiveParams keeps its old one.
  uint8* name = reinterpret_cast<CommonParams*>(buffer + kHeaderSize)->paramName;
  std::memset(name, 0, 256);
  PStrFromC(leaf, name);
  const int32 r = os::WriteFile(f, buffer, p.blockSize);
  os::CloseFile(f);
  return r;
}

}  // namespace vl
