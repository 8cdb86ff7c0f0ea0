// PNG through libpng. libpng reports errors by longjmp, so every function
// that calls setjmp holds only plain data; the C++ objects live in the caller.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <ostream>
#include <vector>

#include "host/imageio/codecs.h"

namespace vl::host::imageio {
namespace {

constexpr double kMetresPerInch = 0.0254;

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char message[256] = {};
  // What the header says, after the expansions asked for.
  png_uint_32 width = 0, height = 0;
  int channels = 0, bitDepth = 0, passes = 1;
  // The filtered rows as the file's deflate stream holds them, at least.
  uint64_t leastInflated = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccLength = 0;
  png_uint_32 xPpm = 0, yPpm = 0;
  int physUnit = -1;
  // Where the rows go.
  Image* image = nullptr;
};

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = {};
  const Image* image = nullptr;
  uint8_t* row = nullptr;  // one file row, for 16-bit samples
  std::ostream* out = nullptr;
};

void ErrorFn(png_structp png, png_const_charp msg) {
  char* target = static_cast<char*>(png_get_error_ptr(png));
  std::strncpy(target, msg != nullptr ? msg : "error", 255);
  png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp) {}

void ReadFn(png_structp png, png_bytep dest, png_size_t n) {
  auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "the file is truncated");
  std::memcpy(dest, r->data + r->pos, n);
  r->pos += n;
}

void WriteFn(png_structp png, png_bytep src, png_size_t n) {
  auto* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (!w->out->write(reinterpret_cast<const char*>(src), std::streamsize(n))) png_error(png, "writing failed");
}

void FlushFn(png_structp) {}

// Header and transformations: everything up to the rows.
bool ReadHeader(PngRead* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, r, ReadFn);
  png_read_info(r->png, r->info);
  r->width = png_get_image_width(r->png, r->info);
  r->height = png_get_image_height(r->png, r->info);
  // Too large for us: stop before libpng allocates for the rows.
  if (r->width > kMaxDimension || r->height > kMaxDimension) return true;
  const uint64_t fileBits = uint64_t(png_get_bit_depth(r->png, r->info)) *
                            uint64_t(png_get_channels(r->png, r->info));
  if (png_get_interlace_type(r->png, r->info) == PNG_INTERLACE_NONE) {
    // Each row: its filter byte and its packed samples.
    r->leastInflated = uint64_t(r->height) * (1 + (uint64_t(r->width) * fileBits + 7) / 8);
  } else {
    // The passes hold every pixel once, and more filter bytes and padding.
    r->leastInflated = uint64_t(r->width) * r->height * fileBits / 8;
  }
  const int colourType = png_get_color_type(r->png, r->info);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r->png, r->info) < 8) {
    png_set_expand_gray_1_2_4_to_8(r->png);
  }
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r->png);
  r->passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->channels = png_get_channels(r->png, r->info);
  r->bitDepth = png_get_bit_depth(r->png, r->info);

  png_charp name = nullptr;
  int compression = 0;
  if (png_get_iCCP(r->png, r->info, &name, &compression, &r->icc, &r->iccLength) == 0) {
    r->icc = nullptr;
    r->iccLength = 0;
  }
  int unit = 0;
  if (png_get_pHYs(r->png, r->info, &r->xPpm, &r->yPpm, &unit) != 0) r->physUnit = unit;
  return true;
}

bool ReadRows(PngRead* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  // Interlaced images come in passes that fill in the same rows.
  for (int pass = 0; pass < r->passes; ++pass) {
    for (png_uint_32 y = 0; y < r->height; ++y) {
      png_read_row(r->png, r->image->Row(int32_t(y)), nullptr);
    }
  }
  return true;
}

// The pixels per inch that the pixels per metre stand for: the whole number
// when one gives the same pixels per metre, as it does for the usual values.
double PpiFromPpm(png_uint_32 ppm) {
  const double ppi = double(ppm) * kMetresPerInch;
  const double whole = std::round(ppi);
  if (std::llround(whole / kMetresPerInch) == static_cast<long long>(ppm)) return whole;
  return ppi;
}

bool Encode(PngWrite* w) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  const Image& im = *w->image;
  png_set_write_fn(w->png, w, WriteFn, FlushFn);
  // A profile libpng finds unfit for the image is left out, not an error.
  png_set_benign_errors(w->png, 1);
  const int colourType = im.model == ColourModel::Gray
                             ? (im.planes == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                             : (im.planes == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(w->png, w->info, png_uint_32(im.width), png_uint_32(im.height), im.depth, colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!im.iccProfile.empty()) {
    png_set_iCCP(w->png, w->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, im.iccProfile.data(),
                 png_uint_32(im.iccProfile.size()));
  }
  if (im.xResolution > 0 && im.yResolution > 0) {
    png_set_pHYs(w->png, w->info, png_uint_32(std::lround(im.xResolution / kMetresPerInch)),
                 png_uint_32(std::lround(im.yResolution / kMetresPerInch)), PNG_RESOLUTION_METER);
  }
  png_write_info(w->png, w->info);
  const size_t samples = size_t(im.width) * size_t(im.planes);
  for (int32_t y = 0; y < im.height; ++y) {
    if (im.depth == 8) {
      png_write_row(w->png, im.Row(y));
      continue;
    }
    const uint16_t* src = im.Row16(y);
    for (size_t i = 0; i < samples; ++i) {
      const uint16_t v = HostSampleToFile16(src[i]);
      w->row[2 * i] = uint8_t(v >> 8);
      w->row[2 * i + 1] = uint8_t(v);
    }
    png_write_row(w->png, w->row);
  }
  png_write_end(w->png, w->info);
  return true;
}

}  // namespace

std::string ReadPng(const uint8_t* data, size_t size, Image* out, ReadLimits* limits) {
  PngRead r;
  r.data = data;
  r.size = size;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r.message, ErrorFn, WarningFn);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  struct Cleanup {
    PngRead* r;
    ~Cleanup() {
      if (r->png != nullptr)
        png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    }
  } cleanup{&r};
  if (r.info == nullptr) return "not enough memory";
  // libpng's own limit is a million pixels each way; ours is checked below.
  png_set_user_limits(r.png, 0x7fffffffu, 0x7fffffffu);

  if (!ReadHeader(&r)) return "not a valid PNG file (" + OneLine(r.message) + ")";
  if (std::string msg = CheckGeometry(r.width, r.height, uint64_t(r.channels), r.bitDepth);
      !msg.empty()) {
    return msg;
  }
  // Deflate turns one bit into at most 129 bytes (a 258-byte match in a
  // one-bit length code and a one-bit distance code), so the rest of the
  // file must hold at least 1/1032 of the rows.
  if (r.leastInflated > uint64_t(size - r.pos) * 1032) return TooShort(r.width, r.height);
  if (std::string msg = CheckPixels(r.width, r.height, limits); !msg.empty()) return msg;
  out->Allocate(int32_t(r.width), int32_t(r.height), r.channels, r.bitDepth,
                r.channels <= 2 ? ColourModel::Gray : ColourModel::RGB);
  if (r.icc != nullptr && r.iccLength > 0) out->iccProfile.assign(r.icc, r.icc + r.iccLength);
  if (r.physUnit == PNG_RESOLUTION_METER && r.xPpm > 0 && r.yPpm > 0) {
    out->xResolution = PpiFromPpm(r.xPpm);
    out->yResolution = PpiFromPpm(r.yPpm);
  }
  r.image = out;
  if (!ReadRows(&r)) return "damaged PNG data (" + OneLine(r.message) + ")";

  if (out->depth == 16) {
    uint8_t* p = out->data.data();
    for (size_t i = 0; i < out->data.size(); i += 2) {
      const uint16_t v = FileToHost16(uint32_t(p[i]) << 8 | p[i + 1]);
      std::memcpy(p + i, &v, 2);
    }
  }
  return {};
}

std::string CheckPngWritable(const Image& im) {
  const bool gray = im.model == ColourModel::Gray && im.planes <= 2;
  const bool rgb = im.model == ColourModel::RGB && im.planes <= 4;
  if (!gray && !rgb) return "PNG holds only grey or RGB, each with at most one alpha channel";
  return {};
}

std::string EncodePng(const Image& im, std::ostream& out) {
  std::vector<uint8_t> row(im.depth == 16 ? size_t(im.RowBytes()) : 0);
  PngWrite w;
  w.image = &im;
  w.row = row.data();
  w.out = &out;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w.message, ErrorFn, WarningFn);
  if (w.png != nullptr) w.info = png_create_info_struct(w.png);
  struct Cleanup {
    PngWrite* w;
    ~Cleanup() {
      if (w->png != nullptr) png_destroy_write_struct(&w->png, w->info ? &w->info : nullptr);
    }
  } cleanup{&w};
  if (w.info == nullptr) return "not enough memory";
  if (!Encode(&w)) return "PNG encoding failed (" + OneLine(w.message) + ")";
  return {};
}

}  // namespace vl::host::imageio
