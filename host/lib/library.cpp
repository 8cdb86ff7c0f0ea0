/*
 * Reads plug-in libraries' descriptions without running their code, and loads a library to call
 * its entry point. ReadPluginInfo takes the property list and display name from resource 16000 of
 * a data-only load on Windows, or from the .vlpipl and .vlname sections of the whole ELF file
 * elsewhere. It then parses the list and falls back on the menu name. ScanPlugins applies it to
 * each file with the build's suffix in a folder. PluginLibrary::Load keeps the opened handle and
 * the resolved ENTRYPOINT until Unload, which Load and the destructor both call first.
 */
#include "host/lib/library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <windows.h>

#include "host/lib/win32_user.h"
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace vl::host {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 here; on Windows the system's paths are UTF-16.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

#ifndef _WIN32
bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// The caller must have checked that at + sizeof(T) lies within b; memcpy avoids misaligned reads,
// and the bytes are taken in the machine's own order.
template <typename T>
T Get(const std::vector<uint8_t>& b, size_t at) {
  T v{};
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// The contents of the named sections of a 64-bit little-endian ELF file.
bool ElfSections(const std::vector<uint8_t>& b, std::vector<uint8_t>* pipl, std::string* name,
                 std::string* error) {
  // 64 bytes is the size of a 64-bit ELF header, so the fixed offsets read below lie inside the
  // buffer.
  if (b.size() < 64 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) {
    *error = "not a shared library";
    return false;
  }
  // Byte 4 is the ELF class (2 for 64-bit) and byte 5 the data encoding (1 for little-endian).
  if (b[4] != 2 || b[5] != 1) {
    *error = "not a 64-bit little-endian library";
    return false;
  }
  const uint64_t shoff = Get<uint64_t>(b, 0x28);
  const uint16_t shentsize = Get<uint16_t>(b, 0x3A), shnum = Get<uint16_t>(b, 0x3C),
                 shstrndx = Get<uint16_t>(b, 0x3E);
  // Every section header must lie in the file; the product is taken in 64 bits, so it cannot
  // overflow, and the subtraction follows the shoff check. For example, shoff 1000 with ten
  // 64-byte headers needs at least 1640 bytes.
  if (shentsize < 64 || shstrndx >= shnum || shoff > b.size() ||
      uint64_t(shnum) * shentsize > b.size() - shoff) {
    *error = "damaged section table";
    return false;
  }
  auto section = [&](uint16_t i, uint64_t* off, uint64_t* size, uint32_t* nameOff) {
    const size_t h = size_t(shoff + uint64_t(i) * shentsize);
    *nameOff = Get<uint32_t>(b, h);
    *off = Get<uint64_t>(b, h + 0x18);
    *size = Get<uint64_t>(b, h + 0x20);
    // Comparing against the remaining bytes rather than off + size keeps a huge size from wrapping
    // around.
    return *off <= b.size() && *size <= b.size() - *off;
  };
  uint64_t strOff, strSize;
  uint32_t unused;
  if (!section(shstrndx, &strOff, &strSize, &unused)) {
    *error = "damaged section names";
    return false;
  }
  bool found = false;
  for (uint16_t i = 0; i < shnum; ++i) {
    uint64_t off, size;
    uint32_t nameOff;
    // Sections whose contents or names fall outside the file are skipped rather than failing the
    // whole read.
    if (!section(i, &off, &size, &nameOff) || nameOff >= strSize) continue;
    const char* n = reinterpret_cast<const char*>(b.data() + strOff + nameOff);
    // strnlen keeps an unterminated name inside the string table.
    const size_t maxLen = size_t(strSize - nameOff);
    const std::string sectionName(n, strnlen(n, maxLen));
    // A later .vlpipl section replaces an earlier one.
    if (sectionName == ".vlpipl") {
      pipl->assign(b.begin() + ptrdiff_t(off), b.begin() + ptrdiff_t(off + size));
      found = true;
    } else if (sectionName == ".vlname") {
      const char* s = reinterpret_cast<const char*>(b.data() + off);
      name->assign(s, strnlen(s, size_t(size)));
    }
  }
  // Only a missing .vlpipl is an error; without .vlname the name stays empty for the caller's
  // fallback.
  if (!found) *error = "no property list";
  return found;
}
#endif

}  // namespace

bool ReadPluginInfo(const std::string& path, PluginInfo* info, std::string* error) {
  *info = PluginInfo{};
  info->path = path;
  std::vector<uint8_t> pipl;
#ifdef _WIN32
  // Mapping the file as data loads no dependencies and runs none of its code.
  HMODULE m = LoadLibraryExW(Utf16(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    *error = "cannot open the library";
    return false;
  }
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(16000), L"PIPL");
  HGLOBAL g = r ? LoadResource(m, r) : nullptr;
  const void* p = g ? LockResource(g) : nullptr;
  if (p) pipl.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + SizeofResource(m, r));
  wchar_t name[256] = L"";
  LoadStringW(m, 16000, name, 256);
  info->displayName = Utf8(name);
  // The list is already copied, so p is only tested for null after the module is freed.
  FreeLibrary(m);
  if (!p) {
    *error = "no property list";
    return false;
  }
#else
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, &bytes)) {
    *error = "cannot read the file";
    return false;
  }
  if (!ElfSections(bytes, &pipl, &info->displayName, error)) return false;
#endif
  if (!ParsePipl(pipl.data(), pipl.size(), &info->pipl, error)) return false;
  // For example, a menu name "Blur..." gives the display name "Blur".
  if (info->displayName.empty()) {
    // Fall back on the menu entry without its trailing dots.
    std::string n = info->pipl.name;
    while (!n.empty() && n.back() == '.') n.pop_back();
    info->displayName = n;
  }
  return true;
}

const char* PluginSuffix() {
#ifdef _WIN32
  return ".8bf";
#else
  return ".so";
#endif
}

std::vector<PluginInfo> ScanPlugins(const std::string& folder) {
  std::vector<PluginInfo> found;
  std::error_code ec;
  // With an error code, an unreadable folder yields an empty list instead of throwing.
  for (const auto& e : fs::directory_iterator(PathOf(folder), ec)) {
    if (!e.is_regular_file(ec) || e.path().extension() != PluginSuffix()) continue;
    PluginInfo info;
    std::string error;
    if (ReadPluginInfo(Utf8Of(e.path()), &info, &error)) found.push_back(std::move(info));
  }
  // std::sort is not stable, so plug-ins with equal display names come out in no fixed order.
  std::sort(found.begin(), found.end(),
            [](const PluginInfo& a, const PluginInfo& b) { return a.displayName < b.displayName; });
  return found;
}

std::string DefaultPluginFolder() {
#ifdef _WIN32
  // The whole name, however long: the call cuts it at the buffer's size.
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n;
  // A filled buffer means the name was cut, so the buffer doubles: 260, 520, and so on up to 33280
  // characters.
  while ((n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()))) >= buf.size() && buf.size() < 32768)
    buf.resize(buf.size() * 2);
  // A name still cut at the limit becomes empty, leaving the relative folder "plugins".
  buf.resize(n < buf.size() ? n : 0);
  const fs::path exe(buf);
#else
  std::error_code ec;
  // If the link cannot be read, exe is empty and the result is again the relative "plugins".
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
  return Utf8Of(exe.parent_path() / "plugins");
}

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path, std::string* error) {
  // Unloading first means a failed load leaves nothing loaded.
  Unload();
#ifdef _WIN32
  HMODULE m = LoadLibraryW(Utf16(path).c_str());
  if (!m) {
    *error = "cannot load the library (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  auto entry = reinterpret_cast<PluginEntryProc>(reinterpret_cast<void*>(GetProcAddress(m, "ENTRYPOINT")));
  handle_ = m;
#else
  // A path without a slash would be looked up on the library path instead.
  const std::string p = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves every symbol at load, so missing ones fail here rather than mid-run.
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    *error = std::string("cannot load the library: ") + dlerror();
    return false;
  }
  auto entry = reinterpret_cast<PluginEntryProc>(dlsym(h, "ENTRYPOINT"));
  handle_ = h;
#endif
  if (!entry) {
    Unload();
    *error = "the library has no entry point ENTRYPOINT";
    return false;
  }
  entry_ = entry;
  return true;
}

void PluginLibrary::Unload() {
  // The entry is cleared even when Bind set it without a handle.
  entry_ = nullptr;
  if (!handle_) return;
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

// entry_ is not checked, so Call needs a successful Load or Bind first.
void PluginLibrary::Call(int16 selector, void* record, intptr_t* data, int16* result) const {
  entry_(selector, record, data, result);
}

}  // namespace vl::host
