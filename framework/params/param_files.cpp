#include "framework/params/param_files.h"

#include <cstring>
#include <vector>

#include "framework/core/globals.h"
#include "framework/core/lifecycle.h"
#include "framework/core/plugin.h"
#include "framework/core/utils.h"
#include "framework/params/param_block.h"

namespace vl {

namespace {

constexpr char kOpenFilter[] = "Parameters (*.prm)\0*.prm\0Any (*.*)\0*.*\0";
constexpr char kSaveFilter[] = "Parameters (*.prm)\0*.prm\0";

// Largest block of any plug-in.
constexpr int32 kMaxBlock = kHeaderSize + kMaxParamBody;

uint32 Word(const uint8* block, int32 index) {
  uint32 v;
  std::memcpy(&v, block + 4 * index, 4);
  return v;
}

// Bytes of paramName beyond its length are written as zero.
void ZeroNameTail(uint8* body) {
  uint8* name = body + kParamNameOffset;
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
  const PluginIdentity& id = Identity();
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  r = os::ReadFile(f, buffer, id.blockSize, &got);
  if (r == noErr && got == id.blockSize) {
    SwapHeader(buffer, buffer);
    if (Word(buffer, 0) == id.signature && Word(buffer, 1) == kParamType &&
        Word(buffer, 2) == uint32(id.version)) {
      auto* b = static_cast<uint8*>(block);
      std::memcpy(b + 20, buffer + 20, 4);
      SwapParams(buffer + kHeaderSize, b + kHeaderSize);
    }
  }
  os::CloseFile(f);
  return r;
}

int32 WriteSettingsFile(const void* block) {
  os::File f;
  int32 r = OpenSettingsFile(&f);
  if (r != noErr) return r;
  const PluginIdentity& id = Identity();
  uint8 buffer[kMaxBlock] = {};
  SwapHeader(block, buffer);
  SwapParams(static_cast<const uint8*>(block) + kHeaderSize, buffer + kHeaderSize);
  ZeroNameTail(buffer + kHeaderSize);
  r = os::WriteFile(f, buffer, id.blockSize);
  os::CloseFile(f);
  return r;
}

int32 LoadParamFile() {
  char path[256];
  const os::FileDialogSpec spec{false, kOpenFilter, "prm", os::kFileMustExist | os::kHideReadOnly};
  if (!os::GetFileName(spec, path, sizeof path)) return noErr;
  os::File f = os::OpenFile(path, os::FileOpen::ReadSharedExisting);
  if (!f) return os::LastError();
  const PluginIdentity& id = Identity();
  uint8 buffer[kMaxBlock] = {};
  int32 got = 0;
  const int32 r = os::ReadFile(f, buffer, id.blockSize, &got);
  os::CloseFile(f);
  if (r != noErr) return r;
  SwapHeader(buffer, buffer);
  if (Word(buffer, 0) != id.signature) {
    ShowMessage(2011);
  } else if (Word(buffer, 1) != kParamType || got < id.blockSize) {
    // A file cut short is not a parameter file we can trust.
    ShowMessage(2012);
  } else if (Word(buffer, 2) != uint32(id.version)) {
    ShowMessage(2013);
  } else {
    SwapParams(buffer + kHeaderSize, LiveParams());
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
  const PluginIdentity& id = Identity();
  uint8 buffer[kMaxBlock] = {};
  WriteBE32(buffer + 0, id.signature);
  WriteBE32(buffer + 4, kParamType);
  WriteBE32(buffer + 8, uint32(id.version));
  WriteBE32(buffer + 12, id.variantTag);
  WriteBE32(buffer + 16, uint32(id.variantNumber));
  WriteBE32(buffer + 20, uint32(kReservedInFile));
  uint8* body = buffer + kHeaderSize;
  SwapParams(LiveParams(), body);
  std::memset(body + kParamNameOffset, 0, 256);
  PStrFromC(leaf, body + kParamNameOffset);
  const int32 r = os::WriteFile(f, buffer, id.blockSize);
  os::CloseFile(f);
  return r;
}

}  // namespace vl
