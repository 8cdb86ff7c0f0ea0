// Checks Windows plug-ins and the Windows tool from their files, without
// running them (the 32-bit build cannot run here): machine, exports, imports,
// the property list and the resources every plug-in carries.
//
//   pecheck --arch x86_64|i686 [--native DIR] PLUGIN.8bf...
//   pecheck --arch x86_64|i686 --exe TOOL.exe
//
// With --native, each property list must say what the native build's
// library of the same name says (its entry point aside). Prints one line per
// file; exits 1 when anything is wrong, naming it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/lib/library.h"
#include "host/lib/pipl.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Little-endian readers that give 0 when the field would run past the buffer, so a cut or damaged
// file reads as zeros rather than beyond its end.
uint32_t U16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint32_t(b[at] | (b[at + 1] << 8)) : 0; }
uint32_t U32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? U16(b, at) | (U16(b, at + 2) << 16) : 0; }

// Lower-cases byte by byte through unsigned char, as tolower requires for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A resource's type or name: a number, or a name in capitals as rc writes it.
struct ResKey {
  uint32_t id = 0;
  std::string name;
  // Orders by id, then by name; named keys carry id 0, so they sort before every numbered key
  // above 0.
  bool operator<(const ResKey& o) const { return id != o.id ? id < o.id : name < o.name; }
};
ResKey Id(uint32_t id) { return {id, {}}; }
ResKey Named(const char* n) { return {0, n}; }

// Reads a PE image into memory and collects its machine, export names, imported library names and
// resources, mapping each RVA to a file offset through the section table.
class Pe {
 public:
  // Holds only the first failure's message.
  std::string error;
  uint32_t machine = 0;
  bool pe32plus = false;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
  std::map<ResKey, std::map<ResKey, Bytes>> resources;  // type -> name -> data (first language)

  // The whole file is read at once and every later lookup indexes b_. Per the PE format, the
  // header offset is at 0x3C; the machine and section count follow the signature; and the optional
  // header starts 24 bytes in, where magic 0x10B or 0x20B selects PE32 or PE32+. Its data
  // directories start 96 or 112 bytes in, 8 bytes each: exports, imports, resources.
  bool Read(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    FILE* f = ec ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return Fail("cannot read the file");
    b_.resize(size_t(size));
    const bool got = std::fread(b_.data(), 1, b_.size(), f) == b_.size();
    std::fclose(f);
    if (!got) return Fail("cannot read the file");
    if (b_.size() < 64 || b_[0] != 'M' || b_[1] != 'Z') return Fail("not an MZ executable");
    const size_t pe = U32(b_, 0x3C);
    if (U32(b_, pe) != 0x00004550) return Fail("no PE signature");
    machine = U16(b_, pe + 4);
    const uint32_t sections = U16(b_, pe + 6), optSize = U16(b_, pe + 20);
    const size_t opt = pe + 24;
    const uint32_t magic = U16(b_, opt);
    if (magic != 0x10B && magic != 0x20B) return Fail("unknown optional header");
    pe32plus = magic == 0x20B;
    const size_t dirs = opt + (pe32plus ? 112 : 96);
    for (uint32_t i = 0; i < sections; ++i) {
      // Section headers are 40 bytes each, after the optional header: virtual size at 8, RVA at
      // 12, raw size at 16 and raw offset at 20. All of them are read before any directory, since
      // Off needs them.
      const size_t s = opt + optSize + 40 * size_t(i);
      sections_.push_back({U32(b_, s + 12), U32(b_, s + 8), U32(b_, s + 20), U32(b_, s + 16)});
    }
    const uint32_t exportRva = U32(b_, dirs), importRva = U32(b_, dirs + 8), resourceRva = U32(b_, dirs + 16);
    if (exportRva) ReadExports(exportRva);
    if (importRva) ReadImports(importRva);
    if (resourceRva) ReadResources(resourceRva);
    // The directory readers record no failure; they skip what they cannot map.
    return error.empty();
  }

 private:
  struct Section {
    uint32_t rva, virtualSize, raw, rawSize;
  };
  Bytes b_;
  std::vector<Section> sections_;

  bool Fail(const std::string& e) {
    if (error.empty()) error = e;
    return false;
  }

  // Uses the section that holds the RVA, sized by the larger of its virtual and raw sizes; an RVA
  // in no section maps to the end of the buffer, where U16, U32 and CStr read nothing.
  size_t Off(uint32_t rva) const {
    for (const Section& s : sections_) {
      const uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      if (rva >= s.rva && rva < s.rva + size) return size_t(s.raw) + (rva - s.rva);
    }
    return b_.size();
  }

  // Stops at a NUL or, failing one, at the end of the file.
  std::string CStr(uint32_t rva) const {
    std::string s;
    for (size_t at = Off(rva); at < b_.size() && b_[at]; ++at) s += char(b_[at]);
    return s;
  }

  // In the export directory the name count is at 24 and the RVA of the name-pointer table at 32;
  // each table entry is the RVA of one name, and at most 4096 names are read.
  void ReadExports(uint32_t rva) {
    const size_t d = Off(rva);
    const uint32_t names = U32(b_, d + 24), table = U32(b_, d + 32);
    for (uint32_t i = 0; i < names && i < 4096; ++i) exports.push_back(CStr(U32(b_, Off(table) + 4 * size_t(i))));
  }

  // Import descriptors are 20 bytes each with the library name's RVA at 12; a descriptor with no
  // name ends the list, as does the end of the file.
  void ReadImports(uint32_t rva) {
    for (size_t d = Off(rva); d + 20 <= b_.size(); d += 20) {
      const uint32_t name = U32(b_, d + 12);
      if (!name) break;
      imports.push_back(CStr(name));
    }
  }

  // A key with the top bit set is an offset from the resource section start to a length-prefixed
  // UTF-16 name; each UTF-16 unit is cut to its low byte.
  ResKey Key(size_t base, uint32_t v) const {
    if (!(v & 0x80000000u)) return Id(v);
    const size_t at = base + (v & 0x7FFFFFFFu);
    std::string n;
    const uint32_t len = U16(b_, at);
    for (uint32_t i = 0; i < len; ++i) n += char(U16(b_, at + 2 + 2 * size_t(i)));
    return {0, n};
  }

  // Entries of a resource directory: (key, offset word).
  std::vector<std::pair<ResKey, uint32_t>> Entries(size_t base, size_t dir) const {
    std::vector<std::pair<ResKey, uint32_t>> out;
    // Named entries are counted at 12 and numbered ones at 14; the 8-byte entries start at 16, and
    // the two counts together are capped at 4096.
    const uint32_t n = U16(b_, dir + 12) + U16(b_, dir + 14);
    for (uint32_t i = 0; i < n && i < 4096; ++i) {
      const size_t e = dir + 16 + 8 * size_t(i);
      out.emplace_back(Key(base, U32(b_, e)), U32(b_, e + 4));
    }
    return out;
  }

  // Resources form three directory levels: type, name and language. A top bit in an entry's offset
  // marks a subdirectory. Only the first language is kept, and only when it points to a data
  // entry, which holds the data's RVA and size.
  void ReadResources(uint32_t rva) {
    const size_t base = Off(rva);
    for (const auto& [type, t] : Entries(base, base)) {
      if (!(t & 0x80000000u)) continue;
      for (const auto& [name, nOff] : Entries(base, base + (t & 0x7FFFFFFFu))) {
        if (!(nOff & 0x80000000u)) continue;
        const auto langs = Entries(base, base + (nOff & 0x7FFFFFFFu));
        if (langs.empty() || (langs[0].second & 0x80000000u)) continue;
        const size_t entry = base + langs[0].second;
        const size_t at = Off(U32(b_, entry)), size = U32(b_, entry + 4);
        // Written so that at + size cannot overflow; data that would run past the file is skipped.
        if (at > b_.size() || size > b_.size() - at) continue;
        resources[type][name] = Bytes(b_.begin() + ptrdiff_t(at), b_.begin() + ptrdiff_t(at + size));
      }
    }
  }
};

// The system libraries a plug-in or the tool may import; nothing of the
// compiler's runtime may be needed beside them.
bool SystemLibrary(const std::string& name) {
  static const std::set<std::string> known = {"kernel32.dll", "user32.dll",   "gdi32.dll", "comctl32.dll",
                                              "comdlg32.dll", "shell32.dll",  "advapi32.dll", "msvcrt.dll",
                                              "ole32.dll",    "shfolder.dll", "ntdll.dll"};
  // Matched case-insensitively through Lower.
  return known.count(Lower(name)) > 0;
}

// String id of a string table: block id/16+1 holds 16 counted UTF-16 strings.
std::string TableString(const Pe& pe, uint32_t id) {
  auto t = pe.resources.find(Id(6));
  if (t == pe.resources.end()) return {};
  // Type 6 is the string table; id 16000 is in block 16000 / 16 + 1 = 1001 at index 0, and id 1011
  // is in block 64 at index 3.
  auto block = t->second.find(Id(id / 16 + 1));
  if (block == t->second.end()) return {};
  const Bytes& b = block->second;
  size_t at = 0;
  // Strings before the wanted one are skipped by their lengths; an empty one takes only its 2-byte
  // length.
  for (uint32_t i = 0; i < 16 && at + 2 <= b.size(); ++i) {
    const uint32_t len = U16(b, at);
    at += 2;
    if (i == id % 16) {
      std::string s;
      for (uint32_t k = 0; k < len; ++k) s += char(U16(b, at + 2 * size_t(k)));
      return s;
    }
    at += 2 * size_t(len);
  }
  return {};
}

// Collects every failed expectation rather than stopping at the first, so one run names all of a
// file's problems.
struct Checker {
  std::vector<std::string> problems;
  void Expect(bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  }
};

bool Has(const Pe& pe, ResKey type, ResKey name) {
  auto t = pe.resources.find(type);
  return t != pe.resources.end() && t->second.count(name);
}

// Type 2 holds bitmaps without a file header, so width and height are the info header's words at 4
// and 8; a negative height, meaning a top-down bitmap, is accepted.
void CheckBitmap(const Pe& pe, Checker& c, uint32_t id, int32_t w, int32_t h) {
  auto t = pe.resources.find(Id(2));
  if (t == pe.resources.end() || !t->second.count(Id(id))) {
    c.Expect(false, "bitmap " + std::to_string(id) + " missing");
    return;
  }
  const Bytes& b = t->second.at(Id(id));
  const int32_t bw = int32_t(U32(b, 4)), bh = int32_t(U32(b, 8));
  c.Expect(bw == w && (bh == h || bh == -h), "bitmap " + std::to_string(id) + " is " + std::to_string(bw) + " x " +
                                                  std::to_string(bh) + ", not " + std::to_string(w) + " x " +
                                                  std::to_string(h));
}

void CheckPlugin(const std::string& path, bool x86_64, const std::string& nativeDir, Checker& c) {
  Pe pe;
  // A file that cannot be parsed yields one problem and no further checks.
  if (!pe.Read(path)) {
    c.Expect(false, pe.error);
    return;
  }
  // 0x8664 is x86-64 and 0x14C is i386.
  c.Expect(pe.machine == (x86_64 ? 0x8664u : 0x14Cu), "wrong machine");
  c.Expect(pe.exports == std::vector<std::string>{"ENTRYPOINT"}, "exports other than ENTRYPOINT alone");
  for (const std::string& d : pe.imports) c.Expect(SystemLibrary(d), "imports " + d);

  // The file name without its extension must match string 16000 and, with .so added, name the
  // native library.
  const std::string display = fs::path(path).stem().string();
  c.Expect(TableString(pe, 16000) == display, "string 16000 is '" + TableString(pe, 16000) + "', not the file name");
  c.Expect(!TableString(pe, 1011).empty(), "common message 1011 missing");
  // Type 5 is dialogs, 14 icon groups and 12 cursor groups.
  c.Expect(Has(pe, Id(5), Named("PARAM_DLG")), "dialog PARAM_DLG missing");
  c.Expect(Has(pe, Id(5), Id(16000)), "about dialog 16000 missing");
  CheckBitmap(pe, c, 16000, 425, 250);
  CheckBitmap(pe, c, 16001, 20, 800);
  c.Expect(Has(pe, Id(14), Id(16002)), "icon 16002 missing");
  c.Expect(Has(pe, Id(12), Id(31)) && Has(pe, Id(12), Id(32)), "cursors 31 and 32 missing");

  // The property list is resource 16000 of the named type PIPL; if it is absent or does not parse,
  // the checks stop here.
  auto t = pe.resources.find(Named("PIPL"));
  if (t == pe.resources.end() || !t->second.count(Id(16000))) {
    c.Expect(false, "property list 16000 missing");
    return;
  }
  const Bytes& bytes = t->second.at(Id(16000));
  vl::host::PiplInfo p;
  std::string error;
  if (!vl::host::ParsePipl(bytes.data(), bytes.size(), &p, &error)) {
    c.Expect(false, "property list: " + error);
    return;
  }
  c.Expect(p.propertyCount == 9, "property list has " + std::to_string(p.propertyCount) + " properties, not 9");
  c.Expect(p.kind == 0x3842464Du, "kind is not 8BFM");
  c.Expect(p.version == 0x00040000u, "version is not 4.0");
  c.Expect(!p.category.empty() && !p.name.empty(), "no category or menu name");
  if (x86_64) {
    c.Expect(p.entryX64 == "ENTRYPOINT" && p.entryX86.empty(), "entry point not under 8664 alone");
  } else {
    c.Expect(p.entryX86 == "ENTRYPOINT" && p.entryX64.empty(), "entry point not under wx86 alone");
  }
  c.Expect(p.modes != 0 && !p.enable.empty(), "no supported modes or enable expression");
  c.Expect(p.fici.size() == 28, "flat-image cases are not 7 x 4 bytes");
  // With a native directory, the matching library's property list must equal this one in every
  // compared field; the entry points are left out.
  if (!nativeDir.empty()) {
    vl::host::PluginInfo native;
    const std::string so = (fs::path(nativeDir) / (display + ".so")).string();
    if (!vl::host::ReadPluginInfo(so, &native, &error)) {
      c.Expect(false, "native " + so + ": " + error);
      return;
    }
    const vl::host::PiplInfo& n = native.pipl;
    c.Expect(native.displayName == display, "native display name differs");
    c.Expect(n.kind == p.kind && n.version == p.version && n.priority == p.priority && n.category == p.category &&
                 n.name == p.name && n.modes == p.modes && n.enable == p.enable && n.fici == p.fici &&
                 n.propertyCount == p.propertyCount,
             "property list differs from the native build's");
  }
}

// The tool is checked only for its machine and its imports.
void CheckTool(const std::string& path, bool x86_64, Checker& c) {
  Pe pe;
  if (!pe.Read(path)) {
    c.Expect(false, pe.error);
    return;
  }
  c.Expect(pe.machine == (x86_64 ? 0x8664u : 0x14Cu), "wrong machine");
  for (const std::string& d : pe.imports) c.Expect(SystemLibrary(d), "imports " + d);
}

}  // namespace

// Options may come in any order, and any argument that is not one is taken as a file; --arch means
// x86_64 for every value but i686, and --exe makes every file a tool.
int main(int argc, char** argv) {
  bool x86_64 = true, tool = false;
  std::string nativeDir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--arch" && i + 1 < argc) {
      x86_64 = std::string(argv[++i]) != "i686";
    } else if (a == "--native" && i + 1 < argc) {
      nativeDir = argv[++i];
    } else if (a == "--exe") {
      tool = true;
    } else {
      files.push_back(a);
    }
  }
  // No files is a usage error, exit 2, kept apart from the 1 for failed checks.
  if (files.empty()) {
    std::fprintf(stderr, "usage: pecheck --arch x86_64|i686 [--native DIR] [--exe] FILE...\n");
    return 2;
  }
  int failed = 0;
  for (const std::string& f : files) {
    Checker c;
    if (tool) {
      CheckTool(f, x86_64, c);
    } else {
      CheckPlugin(f, x86_64, nativeDir, c);
    }
    if (c.problems.empty()) {
      std::printf("ok    %s\n", f.c_str());
    } else {
      ++failed;
      // A failing file prints one line per problem.
      for (const std::string& p : c.problems) std::printf("FAIL  %s: %s\n", f.c_str(), p.c_str());
    }
  }
  return failed ? 1 : 0;
}
