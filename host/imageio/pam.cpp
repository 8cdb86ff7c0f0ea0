// Netpbm PAM: a text header of keyword lines up to ENDHDR, then the samples,
// interleaved, 16-bit ones big-endian.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "host/imageio/codecs.h"

namespace vl::host::imageio {
namespace {

// Counts every header byte, the P7 line and the newlines included; a longer header is refused
// rather than read without end.
constexpr size_t kMaxHeaderBytes = 65536;

// Maps a TUPLTYPE name to its model, colour planes and alpha. The reader uses it to choose a model
// and the writer to choose a name.
struct TupleType {
  const char* name;
  ColourModel model;
  int colourPlanes;
  bool alpha;
};

constexpr TupleType kTupleTypes[] = {
    {"GRAYSCALE", ColourModel::Gray, 1, false}, {"GRAYSCALE_ALPHA", ColourModel::Gray, 1, true},
    {"RGB", ColourModel::RGB, 3, false},        {"RGB_ALPHA", ColourModel::RGB, 3, true},
    {"CMYK", ColourModel::CMYK, 4, false},      {"CMYK_ALPHA", ColourModel::CMYK, 4, true},
    {"LAB", ColourModel::Lab, 3, false},        {"LAB_ALPHA", ColourModel::Lab, 3, true},
};

// '\n' is left out because lines have already been split on it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

// Reads one header line without its newline; false at the end of the stream
// or past the header limit.
bool ReadLine(std::istream& in, size_t* headerBytes, std::string* line) {
  line->clear();
  char c;
  while (in.get(c)) {
    // The newline counts toward the limit. A stream that ends before a newline returns false, so
    // the ENDHDR line must end with one.
    if (++*headerBytes > kMaxHeaderBytes) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

// A decimal number; values past any sensible size are held at a cap so that
// the geometry check reports them.
constexpr uint64_t kNumberCap = 1000000000000ull;

// Only digits are accepted: no sign, spaces or hex. Capping at every step keeps v * 10 + 9 under
// 1e13, far from overflow; "99999999999999" becomes 1e12.
bool ParseNumber(const std::string& s, uint64_t* value) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > kNumberCap) v = kNumberCap;
  }
  *value = v;
  return true;
}

}  // namespace

std::string ReadPam(std::istream& in, Image* out, ReadLimits* limits) {
  size_t headerBytes = 0;
  std::string line;
  // Trim drops surrounding whitespace, including a CR before the newline.
  if (!ReadLine(in, &headerBytes, &line) || Trim(line) != "P7") return "not a PAM file";

  uint64_t width = 0, height = 0, depth = 0, maxval = 0;
  // Kept so that a capped number can be reported as the header wrote it.
  std::string said[3];  // WIDTH, HEIGHT and DEPTH as the header writes them
  bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
  std::string tupleType;
  bool ended = false;
  while (!ended) {
    if (!ReadLine(in, &headerBytes, &line)) {
      return headerBytes > kMaxHeaderBytes ? "the PAM header is too long"
                                           : "the PAM header has no ENDHDR";
    }
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t split = 0;
    while (split < t.size() && !IsSpace(t[split])) ++split;
    const std::string key = t.substr(0, split);
    const std::string value = Trim(t.substr(split));
    uint64_t* number = nullptr;
    bool* seen = nullptr;
    // A repeated WIDTH, HEIGHT, DEPTH or MAXVAL line replaces the earlier value.
    if (key == "ENDHDR") {
      ended = true;
    } else if (key == "TUPLTYPE") {
      // Several TUPLTYPE lines make one value, joined by spaces.
      if (!tupleType.empty() && !value.empty()) tupleType += ' ';
      tupleType += value;
    } else if (key == "WIDTH") {
      number = &width, seen = &haveWidth;
    } else if (key == "HEIGHT") {
      number = &height, seen = &haveHeight;
    } else if (key == "DEPTH") {
      number = &depth, seen = &haveDepth;
    } else if (key == "MAXVAL") {
      number = &maxval, seen = &haveMaxval;
    } else {
      // Only the first 40 characters are quoted, so the message stays short.
      return "the PAM header has an unknown line '" + t.substr(0, 40) + "'";
    }
    if (number != nullptr) {
      if (!ParseNumber(value, number)) return "the PAM header has a bad " + key + " value";
      *seen = true;
      if (number != &maxval) said[number == &width ? 0 : number == &height ? 1 : 2] = value;
    }
  }
  if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
    return std::string("the PAM header lacks ") + (!haveWidth    ? "WIDTH"
                                                   : !haveHeight ? "HEIGHT"
                                                   : !haveDepth  ? "DEPTH"
                                                                 : "MAXVAL");
  }
  // MAXVAL decides the sample size, 8 bits for 255 and 16 bits for 65535; any other value is
  // refused.
  if (maxval != 255 && maxval != 65535) {
    return "MAXVAL " + std::to_string(maxval) + " is not supported (only 255 or 65535)";
  }
  const int bits = maxval == 255 ? 8 : 16;
  if (std::string msg = CheckGeometry(width, height, depth, bits); !msg.empty()) {
    // A number held at the cap is reported as the file gives it.
    const std::string cap = std::to_string(kNumberCap);
    const uint64_t values[3] = {width, height, depth};
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t at = values[i] == kNumberCap ? msg.find(cap, from) : std::string::npos;
      if (at == std::string::npos) continue;
      const size_t first = std::min(said[i].find_first_not_of('0'), said[i].size() - 1);
      msg.replace(at, cap.size(), said[i].substr(first));
      from = at + said[i].size() - first;
    }
    return msg;
  }

  ColourModel model;
  const std::string type = Upper(tupleType);
  const TupleType* known = nullptr;
  // The type is matched without regard to case; the names are distinct, so at most one entry
  // matches.
  for (const TupleType& k : kTupleTypes) {
    if (type == k.name) known = &k;
  }
  if (known != nullptr) {
    const uint64_t needed = uint64_t(known->colourPlanes + (known->alpha ? 1 : 0));
    // The depth must hold the colour planes plus the alpha plane, so RGB_ALPHA needs at least 4.
    if (depth < needed) {
      return "TUPLTYPE " + tupleType + " needs DEPTH " + std::to_string(needed) + " or more";
    }
    model = known->model;
  } else if (type == "MULTICHANNEL") {
    model = ColourModel::Multichannel;
  } else {
    // Missing or foreign tuple types: the depth says what it most likely is.
    model = depth <= 2   ? ColourModel::Gray
            : depth <= 4 ? ColourModel::RGB
                         : ColourModel::Multichannel;
  }

  // This cannot overflow, because CheckGeometry has passed.
  const uint64_t sampleBytes = width * height * depth * uint64_t(bits / 8);
  // Refuse short files before allocating for what the header claims.
  const std::streampos here = in.tellg();
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  if (here < 0 || end < here || !in) return "cannot read the file";
  const uint64_t available = uint64_t(end - here);
  // Trailing bytes are allowed and only a shortfall is refused. A 10 x 10 RGB 8-bit image needs
  // 300 bytes.
  if (available < sampleBytes) {
    return "the PAM file is truncated (" + std::to_string(available) + " of " +
           std::to_string(sampleBytes) + " bytes of samples)";
  }
  // The truncation test runs first, so a file that is both short and over the limit is reported as
  // truncated.
  if (std::string msg = CheckPixels(width, height, limits); !msg.empty()) return msg;

  out->Allocate(int32_t(width), int32_t(height), int32_t(depth), bits, model);
  in.read(reinterpret_cast<char*>(out->data.data()), std::streamsize(out->data.size()));
  if (uint64_t(in.gcount()) != sampleBytes) return "the PAM file is truncated";
  // Each big-endian pair is assembled into a value and passed through FileToHost16. The result is
  // stored back in place with memcpy, which avoids an unaligned uint16_t store.
  if (bits == 16) {
    uint8_t* p = out->data.data();
    for (size_t i = 0; i < out->data.size(); i += 2) {
      const uint16_t v = FileToHost16(uint32_t(p[i]) << 8 | p[i + 1]);
      std::memcpy(p + i, &v, 2);
    }
  }
  return {};
}

// Any image that passed CheckImage can be written as PAM.
std::string CheckPamWritable(const Image&) { return {}; }

std::string WritePam(std::ostream& out, const Image& im) {
  const int32_t extra = im.planes - im.ColourPlanes();
  // The model's own type, so that the file reads back in the same mode: one
  // extra plane is its alpha; more are planes past the type's, which DEPTH
  // carries.
  const char* type = "MULTICHANNEL";
  // Example: RGB with 4 planes is written as RGB_ALPHA; RGB with 5 planes is written as RGB with
  // DEPTH 5. A model missing from the table stays MULTICHANNEL.
  if (im.model != ColourModel::Multichannel) {
    for (const TupleType& k : kTupleTypes) {
      if (k.model == im.model && k.alpha == (extra == 1)) type = k.name;
    }
  }
  out << "P7\nWIDTH " << im.width << "\nHEIGHT " << im.height << "\nDEPTH " << im.planes
      << "\nMAXVAL " << (im.depth == 16 ? 65535 : 255) << "\nTUPLTYPE " << type << "\nENDHDR\n";
  if (im.depth == 8) {
    for (int32_t y = 0; y < im.height && out; ++y) {
      out.write(reinterpret_cast<const char*>(im.Row(y)), im.RowBytes());
    }
  } else {
    // Each sample is clamped by HostSampleToFile16 and written high byte first. The loop stops at
    // the first failed write.
    std::vector<uint8_t> row(size_t(im.RowBytes()));
    const size_t n = size_t(im.width) * size_t(im.planes);
    for (int32_t y = 0; y < im.height && out; ++y) {
      const uint16_t* src = im.Row16(y);
      for (size_t i = 0; i < n; ++i) {
        const uint16_t v = HostSampleToFile16(src[i]);
        row[2 * i] = uint8_t(v >> 8);
        row[2 * i + 1] = uint8_t(v);
      }
      out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
  }
  if (!out) return "writing failed (disk full?)";
  return {};
}

}  // namespace vl::host::imageio
