/*
 * Reads a plug-in property list from raw bytes into a PiplInfo, and turns its mode bits into
 * words. The list is a 10-byte header (two version bytes that must be 1 and 0, and a little-endian
 * record count at offset 6) followed by that many records. Each record is a 16-byte head holding
 * vendor, key and length, then length bytes of data padded to a multiple of four. ParsePipl keeps
 * only the known keys of one vendor and steps over every other record.
 */
#include "host/lib/pipl.h"

namespace vl::host {

namespace {

// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Builds a four-character code with its first character in the top byte. Only s[0..3] are read;
// the literal's terminator is ignored.
uint32_t Code(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Text up to the first zero byte or n bytes, whichever comes first, so an unterminated field still
// stops inside its own data.
std::string CText(const uint8_t* p, size_t n) {
  size_t k = 0;
  while (k < n && p[k]) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

// Length-prefixed text whose length is cut to the n-1 bytes that follow. A prefix of 10 in a
// 6-byte field gives 5 characters.
std::string PText(const uint8_t* p, size_t n) {
  if (n == 0) return {};
  const size_t len = p[0] < n - 1 ? p[0] : n - 1;
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}

}  // namespace

bool ParsePipl(const uint8_t* data, size_t size, PiplInfo* out, std::string* error) {
  *out = PiplInfo{};
  // The header alone is 10 bytes, and the count is read from bytes 6..9.
  if (size < 10) {
    *error = "property list too short";
    return false;
  }
  if (data[0] != 1 || data[1] != 0) {
    *error = "unknown property-list version";
    return false;
  }
  const uint32_t count = LE32(data + 6);
  size_t at = 10;
  for (uint32_t i = 0; i < count; ++i) {
    // The clamp below keeps at at or under size, so size - at never wraps.
    if (size - at < 16) {
      *error = "property list cut short";
      return false;
    }
    const uint32_t vendor = LE32(data + at), key = LE32(data + at + 4), length = LE32(data + at + 12);
    const uint8_t* d = data + at + 16;
    // The length is compared against the bytes that remain rather than added to at, so a huge
    // length cannot overflow the sum.
    if (length > size - at - 16) {
      *error = "property runs past the end";
      return false;
    }
    if (vendor == Code("8BIM")) {
      // Numeric keys need four bytes of data. A shorter value is skipped and leaves the default of
      // 0.
      if (key == Code("kind") && length >= 4) {
        out->kind = LE32(d);
      } else if (key == Code("vers") && length >= 4) {
        out->version = LE32(d);
      } else if (key == Code("prty") && length >= 4) {
        out->priority = int32_t(LE32(d));
      } else if (key == Code("catg")) {
        out->category = PText(d, length);
      } else if (key == Code("name")) {
        out->name = PText(d, length);
      } else if (key == Code("wx86")) {
        out->entryX86 = CText(d, length);
      } else if (key == Code("8664")) {
        out->entryX64 = CText(d, length);
      } else if (key == Code("mode") && length >= 2) {
        out->modes = uint16_t((d[0] << 8) | d[1]);
      } else if (key == Code("enbl")) {
        out->enable = CText(d, length);
      } else if (key == Code("fici")) {
        out->fici.assign(d, d + length);
      }
    }
    // Lengths are stored padded; step over any padding a writer left out.
    at += 16 + ((size_t(length) + 3) & ~size_t(3));
    // When the final padding is missing, at lands exactly at size. A further record then fails the
    // cut-short check instead of reading past the end.
    if (at > size) at = size;
    // Every record is counted, whatever its vendor or key.
    ++out->propertyCount;
  }
  return true;
}

// Bits are listed high first. 0x5000 gives "Grayscale, RGB", and bits with no name are ignored.
std::string ModesText(uint16_t modes) {
  static const struct {
    uint16_t bit;
    const char* name;
  } kNames[] = {{0x8000, "Bitmap"},  {0x4000, "Grayscale"},    {0x2000, "Indexed"},
                {0x1000, "RGB"},     {0x0800, "CMYK"},         {0x0400, "HSL"},
                {0x0200, "HSB"},     {0x0100, "Multichannel"}, {0x0080, "Duotone"},
                {0x0040, "Lab"}};
  std::string s;
  for (const auto& n : kNames) {
    if (!(modes & n.bit)) continue;
    if (!s.empty()) s += ", ";
    s += n.name;
  }
  return s;
}

}  // namespace vl::host
