/*
 * Draws the suite's fixed pictures into plain RGB buffers. They are built from colour blends,
 * half-open rectangle fills and text scaled up from a 5 x 7 face. Every pixel is written through
 * one setter that drops coordinates outside the picture. About and Strip paint a row at a time
 * with vertical gradients, Icon also fills the opaque mask, and OfResource maps resource ids to
 * these pictures.
 */
#include "framework/platform/art.h"

#include <algorithm>
#include <cmath>

namespace vl::art {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// t runs from 0 (colour a) to 1 (colour b). The uint8 difference is promoted to int, so it may be
// negative. Example: p 250, q 35, t 0.5 gives 142.5, which lround takes to 143.
Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](uint8_t p, uint8_t q) { return uint8_t(std::lround(p + (q - p) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

Picture Blank(int32_t w, int32_t h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgb.assign(size_t(w) * size_t(h) * 3, 0);
  return p;
}

// Out-of-range pixels are dropped, so fills and text may run past an edge without writing outside
// rgb.
void Set(Picture& p, int32_t x, int32_t y, Rgb c) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  uint8_t* q = &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
  q[0] = c.r, q[1] = c.g, q[2] = c.b;
}

void Fill(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rgb c) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) Set(p, x, y, c);
}

// A 5 x 7 face for the letters the about box writes.
const char* Glyph(char c) {
  // Each string is seven rows of five cells, top row first; '1' cells are lit. A character with no
  // face, such as the space, gets null, and Write leaves a gap for it.
  switch (c) {
    case 'v': return "00000" "00000" "10001" "10001" "10001" "01010" "00100";
    case 'e': return "00000" "00000" "01110" "10001" "11111" "10000" "01110";
    case 'l': return "01100" "00100" "00100" "00100" "00100" "00100" "01110";
    case 'a': return "00000" "00000" "01110" "00001" "01111" "10001" "01111";
    case 'n': return "00000" "00000" "10110" "11001" "10001" "10001" "10001";
    case 't': return "01000" "01000" "11100" "01000" "01000" "01001" "00110";
    case 'r': return "00000" "00000" "10110" "11001" "10000" "10000" "10000";
    case 'p': return "00000" "00000" "11110" "10001" "11110" "10000" "10000";
    case 'h': return "10000" "10000" "10110" "11001" "10001" "10001" "10001";
    case 'o': return "00000" "00000" "01110" "10001" "10001" "10001" "01110";
    case 'g': return "00000" "00000" "01111" "10001" "01111" "00001" "01110";
    case 'i': return "00100" "00000" "01100" "00100" "00100" "00100" "01110";
    case 'c': return "00000" "00000" "01110" "10000" "10000" "10001" "01110";
    case 'f': return "00110" "01001" "01000" "11100" "01000" "01000" "01000";
    case 's': return "00000" "00000" "01110" "10000" "01110" "00001" "11110";
    default: return nullptr;
  }
}

// Each lit cell becomes a scale by scale square, and every character advances six cells, drawn or
// not. At scale 6, "velantra" from x 40 ends at x 322.
void Write(Picture& p, int32_t x, int32_t y, int32_t scale, const char* text, Rgb c) {
  for (; *text; ++text) {
    if (const char* g = Glyph(*text)) {
      for (int32_t gy = 0; gy < 7; ++gy)
        for (int32_t gx = 0; gx < 5; ++gx)
          if (g[gy * 5 + gx] == '1')
            Fill(p, x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c);
    }
    x += 6 * scale;
  }
}

}  // namespace

Picture About() {
  // A dusk sky behind a graduated band, the suite's name.
  Picture about = Blank(425, 250);
  for (int32_t y = 0; y < 250; ++y) {
    // An exponent below 1 reaches the bottom colour sooner than a straight blend would; row 0 is
    // the top colour and row 249 the bottom one.
    const Rgb c = Mix({250, 170, 90}, {35, 55, 105}, std::pow(y / 249.0, 0.8));
    Fill(about, 0, y, 425, y + 1, c);
  }
  // Paints over the lower rows of the sky gradient drawn above.
  Fill(about, 0, 185, 425, 250, {28, 32, 40});  // the land
  Write(about, 40, 70, 6, "velantra", {255, 255, 255});
  Write(about, 42, 130, 2, "photographic filters", {235, 235, 240});
  return about;
}

Picture Strip() {
  Picture strip = Blank(20, 800);
  for (int32_t y = 0; y < 800; ++y) Fill(strip, 0, y, 20, y + 1, Mix({240, 150, 40}, {40, 80, 150}, y / 799.0));
  return strip;
}

Picture Icon(int32_t size) {
  Picture icon = Blank(size, size);
  icon.opaque.assign(size_t(size) * size_t(size), 0);
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      // A lens: a disc with a graduated tint from the top.
      const double cx = (size - 1) / 2.0, r = size / 2.0 - 0.5;
      const double d = std::hypot(x - cx, y - cx);
      const bool inside = d <= r;
      const Rgb top{240, 150, 40}, bottom{40, 80, 150};
      Rgb c = Mix(top, bottom, double(y) / (size - 1));
      // For size 16, cx and r are both 7.5 and the ring is one pixel wide. Pixels with d from 6.5
      // to 7.5 turn dark, and those beyond r stay unset and transparent.
      if (d > r - std::max(1.0, size / 16.0)) c = {30, 30, 40};
      if (!inside) continue;
      Set(icon, x, y, c);
      icon.opaque[size_t(y) * size_t(size) + size_t(x)] = 1;
    }
  return icon;
}

Picture OfResource(int32_t id) {
  switch (id) {
    case 16000:
      return About();
    case 16001:
      return Strip();
    case 16002:
      return Icon(16);
    default:
      return {};
  }
}

}  // namespace vl::art
