// The pictures every plug-in carries as Windows files: the about bitmap, the
// dialog strip and the icon (drawn by framework/platform/art), and the pan
// and probe cursors.
//
//   artgen OUTPUT_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/platform/art.h"

namespace {

// Channel bytes in red, green, blue order; Dib writes each palette entry reversed as blue, green,
// red, followed by a zero byte.
struct Rgb {
  uint8_t r, g, b;
};

// Writes the low 16 bits little-endian, low byte first, and drops any higher bits: 0x1234 becomes
// 0x34, 0x12.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Writes the low half first through Put16, so 0x00010203 becomes 03 02 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Returns true only if the file opens, every byte is written and the close succeeds; fclose runs
// even when the write falls short.
bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A 24-bit bottom-up BMP file.
std::vector<uint8_t> Bmp(const vl::art::Picture& p) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
  // 16.
  const uint32_t row = uint32_t((p.width * 3 + 3) & ~3);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  // The file size is the 14-byte file header plus the 40-byte info header (54 in all), plus the
  // padded rows times the height.
  Put32(b, 54 + row * uint32_t(p.height));
  Put32(b, 0);
  // Pixel data starts right after the two headers, because a 24-bit BMP has no palette.
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(p.width));
  Put32(b, uint32_t(p.height));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, row * uint32_t(p.height));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  // A positive height means bottom-up, so the last picture row is written first, and each RGB
  // triple from p.rgb becomes B, G, R.
  for (int y = p.height - 1; y >= 0; --y) {
    size_t n = 0;
    for (int x = 0; x < p.width; ++x, n += 3) {
      const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
      b.push_back(c[2]);
      b.push_back(c[1]);
      b.push_back(c[0]);
    }
    // n counts the bytes already written in this row, so zeros fill it out to the padded length.
    for (; n < row; ++n) b.push_back(0);
  }
  return b;
}

// One image of an icon or cursor file: a bottom-up DIB of double height,
// colour rows then the 1-bit AND mask (1 = transparent).
struct Entry {
  // Width and height in pixels; pixels and opaque each hold size*size values, row by row from the
  // top.
  int size;
  int bits;  // 1, 4 or 32
  std::vector<int> pixels;  // palette index (1 and 4 bits) or 0xAARRGGBB (32 bits)
  std::vector<bool> opaque;
  std::vector<Rgb> palette;
};

std::vector<uint8_t> Dib(const Entry& e) {
  std::vector<uint8_t> b;
  const int n = e.size;
  Put32(b, 40);
  Put32(b, uint32_t(n));
  // The height is doubled because the AND mask follows the colour rows in the same image.
  Put32(b, uint32_t(2 * n));
  Put16(b, 1);
  Put16(b, uint32_t(e.bits));
  Put32(b, 0);
  // Both row kinds round up to 32-bit words: a 16-pixel 4-bit row is (64+31)/32*4 = 8 bytes, and a
  // 16- or 32-pixel mask row is 4 bytes.
  const uint32_t colourRow = uint32_t(((n * e.bits + 31) / 32) * 4), maskRow = uint32_t(((n + 31) / 32) * 4);
  Put32(b, (colourRow + maskRow) * uint32_t(n));
  Put32(b, 0);
  Put32(b, 0);
  // Only 1- and 4-bit images have a palette, so 32-bit entries count zero colours.
  Put32(b, e.bits <= 8 ? uint32_t(e.palette.size()) : 0);
  Put32(b, 0);
  if (e.bits <= 8)
    for (const Rgb& c : e.palette) {
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
      b.push_back(0);
    }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourRow, 0);
    for (int x = 0; x < n; ++x) {
      const int v = e.pixels[size_t(y * n + x)];
      if (e.bits == 32) {
        // The 0xAARRGGBB value lands as B, G, R, A; alpha is shifted as uint32_t, so the sign of a
        // negative int isn't carried down.
        row[size_t(4 * x)] = uint8_t(v), row[size_t(4 * x + 1)] = uint8_t(v >> 8);
        row[size_t(4 * x + 2)] = uint8_t(v >> 16), row[size_t(4 * x + 3)] = uint8_t(uint32_t(v) >> 24);
      } else if (e.bits == 4) {
        // Two pixels per byte, with even x in the high nibble: index 15 at x=0 gives 0xF0.
        row[size_t(x / 2)] |= uint8_t((v & 15) << (x % 2 ? 0 : 4));
      } else {
        // Any non-zero index sets the bit and so selects palette entry 1; the leftmost pixel takes
        // the most significant bit.
        if (v) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask is also bottom-up and uses the same bit order as the 1-bit colour rows.
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < n; ++x)
      if (!e.opaque[size_t(y * n + x)]) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// An icon (type 1) or cursor (type 2) file; for cursors the hot spot.
std::vector<uint8_t> IconFile(const std::vector<Entry>& entries, int type, int hx, int hy) {
  std::vector<uint8_t> b;
  Put16(b, 0);
  Put16(b, uint32_t(type));
  Put16(b, uint32_t(entries.size()));
  std::vector<std::vector<uint8_t>> dibs;
  for (const Entry& e : entries) dibs.push_back(Dib(e));
  // All directory entries come before any image data, so with three entries the first image starts
  // at 6 + 48 = 54.
  uint32_t offset = 6 + 16 * uint32_t(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    b.push_back(uint8_t(e.size));
    b.push_back(uint8_t(e.size));
    // The colour count is 16 for 4 bits, 2 for 1 bit and 0 for 32 bits.
    b.push_back(uint8_t(e.bits == 4 ? 16 : (e.bits == 1 ? 2 : 0)));
    b.push_back(0);
    // In a cursor, the planes and bit-count slots hold the hot spot's x and y.
    if (type == 2) {
      Put16(b, uint32_t(hx));
      Put16(b, uint32_t(hy));
    } else {
      Put16(b, 1);
      Put16(b, uint32_t(e.bits));
    }
    Put32(b, uint32_t(dibs[i].size()));
    Put32(b, offset);
    // Each image starts where the previous one ended, in the same order as the directory entries.
    offset += uint32_t(dibs[i].size());
  }
  for (const auto& d : dibs) b.insert(b.end(), d.begin(), d.end());
  return b;
}

// Shapes on a 16 x 16 grid: '#' black, '.' white, ' ' transparent.
const char* kHand[16] = {
    "       ##       ", "   ## #..###    ", "  #..##..#..#   ", "  #..##..#..# # ",
    "   #..#..#..##.#", "   #..#..#..#..#", " ## #.......#..#", "#..##..........#",
    "#...#.........# ", " #............# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   ",
};
const char* kProbe[16] = {
    "       #        ", "       #        ", "       #        ", "     #####      ",
    "    #  #  #     ", "   #   #   #    ", "   #   #   #    ", "#######.####### ",
    "   #   #   #    ", "   #   #   #    ", "    #  #  #     ", "     #####      ",
    "       #        ", "       #        ", "       #        ", "                ",
};

// The shape is drawn at its own size in the top-left corner of larger
// images, so that one hot spot serves every image of the cursor.
Entry Shape(const char* const* rows, int size, int bits) {
  Entry e{size, bits, {}, {}, {}};
  // The 1-bit palette is black then white; the 4-bit one is all black except index 15, which is
  // white.
  e.palette = bits == 4 ? std::vector<Rgb>(16, Rgb{0, 0, 0}) : std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}};
  if (bits == 4) e.palette[15] = {255, 255, 255};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Cells outside the 16 x 16 grid count as transparent, so each grid string must hold 16
      // characters.
      const char c = (x < 16 && y < 16) ? rows[y][x] : ' ';
      e.opaque.push_back(c != ' ');
      // '.' maps to the white index (1 or 15); '#' and ' ' both map to 0, and the mask is what
      // hides the spaces.
      e.pixels.push_back(c == '.' ? (bits == 4 ? 15 : 1) : 0);
    }
  return e;
}

Entry IconImage(int size) {
  Entry e{size, 32, {}, {}, {}};
  // The picture's rgb and opaque arrays are read as size*size pixels.
  const vl::art::Picture icon = vl::art::Icon(size);
  for (size_t i = 0; i < size_t(size) * size_t(size); ++i) {
    const bool inside = icon.opaque[i] != 0;
    const uint8_t* c = &icon.rgb[i * 3];
    e.opaque.push_back(inside);
    // Opaque pixels get full alpha with R, G and B packed below it; transparent ones are 0 and
    // hidden by the mask.
    e.pixels.push_back(inside ? int(0xFF000000u | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2]) : 0);
  }
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is accepted; anything else prints usage and exits with 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: artgen OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];

  // The && chain skips every later write after the first failure, and any failure exits with 1.
  bool ok = Save(dir + "/about.bmp", Bmp(vl::art::About())) && Save(dir + "/strip.bmp", Bmp(vl::art::Strip()));
  // The 16 x 16 image first: PARAM_DLG's icon shows the first at its size.
  ok = ok && Save(dir + "/icon.ico", IconFile({IconImage(16), IconImage(32)}, 1, 0, 0));
  // The three images place the shape at the top-left, so the single hot spot (8, 8) serves each of
  // them.
  ok = ok && Save(dir + "/pan.cur", IconFile({Shape(kHand, 32, 1), Shape(kHand, 16, 4), Shape(kHand, 16, 1)}, 2, 8, 8));
  ok = ok && Save(dir + "/probe.cur", IconFile({Shape(kProbe, 32, 1), Shape(kProbe, 16, 1)}, 2, 7, 7));
  if (!ok) {
    std::fprintf(stderr, "artgen: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
