// TIFF through libtiff, decoding from and encoding to memory. libtiff's
// messages go to handlers of each handle, which keep the first error.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <istream>
#include <vector>

#include "host/imageio/codecs.h"

namespace vl::host::imageio {
namespace {

// A TIFF in memory (reading) or in a file written as the encoder goes.
struct MemFile {
  const uint8_t* data = nullptr;  // reading
  std::iostream* file = nullptr;  // writing
  uint64_t size = 0;
  uint64_t pos = 0;
  std::string error;  // libtiff's first error message
};

// Copies from the caller's buffer, or from the stream when one is set. At or past the end it
// returns 0 rather than -1, and a read that runs over the end is cut short: with size 100, pos 90
// and n 64, it gives 10 bytes.
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (n <= 0 || f->pos >= f->size) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(n), f->size - f->pos);
  if (f->file != nullptr) {
    // A read that hit the end earlier leaves eofbit or failbit set, and seekg would then fail;
    // clearing the flags first lets reads continue after that.
    f->file->clear();
    if (!f->file->seekg(std::streamoff(f->pos)) || !f->file->read(static_cast<char*>(buf), std::streamsize(count)))
      return -1;
  } else {
    std::memcpy(buf, f->data + f->pos, size_t(count));
  }
  f->pos += count;
  return tsize_t(count);
}

// Only writing has a stream, so a write while reading is refused with -1. Each write seeks to pos
// first, because libtiff may have moved pos with MemSeek since the last write.
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->file == nullptr || n < 0) return -1;
  if (!f->file->seekp(std::streamoff(f->pos)) || !f->file->write(static_cast<const char*>(buf), std::streamsize(n)))
    return -1;
  f->pos += uint64_t(n);
  // size keeps the furthest byte written, so going back to rewrite earlier bytes does not shrink
  // what MemSize and SEEK_END report.
  f->size = std::max(f->size, f->pos);
  return n;
}

// Any whence other than SEEK_CUR or SEEK_END counts from 0, as SEEK_SET does. The new position is
// returned.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->size;
  f->pos = base + off;
  return f->pos;
}

// Nothing to release: the buffer and the stream belong to the callers of ReadTiff and EncodeTiff.
int MemClose(thandle_t) { return 0; }

toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->size; }

// Only an in-memory read is mapped, and it hands libtiff the caller's buffer itself. Returning 0
// for the stream makes libtiff go through MemRead instead.
int MemMap(thandle_t h, tdata_t* base, toff_t* size) {
  auto* f = static_cast<MemFile*>(h);
  if (f->file != nullptr) return 0;
  *base = const_cast<uint8_t*>(f->data);
  *size = f->size;
  return 1;
}

void MemUnmap(thandle_t, tdata_t, toff_t) {}

// Registered per handle by Open, with user pointing at the handle's MemFile. Only the first
// message is kept, formatted into 512 bytes, and vsnprintf cuts anything longer.
int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* f = static_cast<MemFile*>(user);
  if (f->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // OneLine builds a std::string and can throw. Any exception is swallowed here so that none
    // leaves a callback that libtiff's C code calls.
    try {
      f->error = OneLine(text);
    } catch (...) {
    }
  }
  // Returning 1 marks the message as handled, so libtiff does not also pass it to the global
  // handler.
  return 1;
}

// Warnings are dropped, and returning 1 keeps them from the global handler as well.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages that bypass the handles' handlers must not reach stderr either.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  // call_once clears libtiff's process-wide handlers a single time, even when several threads open
  // TIFFs at once.
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// The handlers receive f, so f must outlive the returned handle; ReadTiff and EncodeTiff keep it
// on their stack until after TIFFClose. Returns nullptr on failure, usually with the reason in
// f->error.
TIFF* Open(MemFile* f, const char* mode) {
  SilenceGlobalHandlers();
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, f);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, f);
  // tmsize_t is signed and pointer-sized, so the limit is clamped to INTPTR_MAX before the cast.
  // The limit stops any single allocation libtiff makes from going past kMaxSampleBytes.
  const uint64_t cap = std::min<uint64_t>(kMaxSampleBytes, uint64_t(INTPTR_MAX));
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(cap));
  TIFF* tif = TIFFClientOpenExt("TIFF", mode, f, MemRead, MemWrite, MemSeek, MemClose, MemSize,
                                MemMap, MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Closes the handle on every return path. EncodeTiff clears tif so that it can close the handle
// itself and check the result.
struct Closer {
  TIFF* tif;
  ~Closer() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

// For example "damaged TIFF data (…)", with libtiff's first message in the parentheses. The bare
// text is returned when libtiff reported nothing.
std::string Failed(const MemFile& f, const char* what) {
  if (f.error.empty()) return what;
  return std::string(what) + " (" + f.error + ")";
}

// One sample of a row of packed samples of 1, 2, 4, 8 or 16 bits; 16-bit
// ones are in machine order, as libtiff hands them over.
inline uint32_t Sample(const uint8_t* row, uint64_t index, int bits) {
  // Packed samples are taken from the most significant bit first.
  if (bits == 8) return row[index];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  // Worked case: with 2-bit samples, index 5 starts at bit 10. That is byte 1 with shift 8-2-2 =
  // 4, and the mask 3 then keeps bits 5 and 4 of that byte.
  const uint64_t bit = index * uint64_t(bits);
  const int shift = 8 - bits - int(bit % 8);
  return (uint32_t(row[bit / 8]) >> shift) & ((1u << bits) - 1u);
}

// The raw samples as the file stores them: one block of rows per group of
// planes (all of them when contiguous, one each when separate).
struct Raw {
  uint8_t* data = nullptr;
  uint64_t rowBytes = 0;
  uint64_t groupBytes = 0;
  // Group g is one plane when the file's planes are separate, or all samples when they are
  // contiguous. Its rows start at g * groupBytes, and groupBytes is rowBytes * height.
  uint8_t* Row(uint64_t group, uint64_t y) const {
    return data + group * groupBytes + y * rowBytes;
  }
};

// Fills raw from tiles or strips. groups is 1 for contiguous data and spp for separate planes, and
// bitsPerPixel counts the bits of one pixel within one group.
std::string ReadRaw(TIFF* tif, const MemFile& f, uint32_t width, uint32_t height, int groups,
                    uint64_t bitsPerPixel, const Raw& raw) {
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const uint64_t tileRowBytes = uint64_t(TIFFTileRowSize64(tif));
    const uint64_t tileBytes = uint64_t(TIFFTileSize64(tif));
    // A tile must hold at least th of libtiff's tile rows, because rows are copied out at
    // tileRowBytes apart.
    if (tw == 0 || th == 0 || tileRowBytes == 0 || tileBytes < tileRowBytes * th ||
        tileBytes > kMaxSampleBytes) {
      return Failed(f, "the TIFF tiles are not supported");
    }
    // A single tile buffer is reused for every tile.
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    for (int g = 0; g < groups; ++g) {
      for (uint32_t ty = 0; ty < height; ty += th) {
        for (uint32_t tx = 0; tx < width; tx += tw) {
          // The plane argument selects group g; libtiff uses it only when planes are separate.
          const uint32_t index = TIFFComputeTile(tif, tx, ty, 0, uint16_t(g));
          const tmsize_t got = TIFFReadEncodedTile(tif, index, tile.data(), tmsize_t(tileBytes));
          if (got < 0) return Failed(f, "damaged TIFF data");
          // Tiles along the bottom edge can reach past the image. With height 100, th 64 and ty
          // 64, only 36 rows are kept.
          const uint32_t rows = std::min(th, height - ty);
          if (uint64_t(got) < uint64_t(rows) * tileRowBytes) {
            return Failed(f, "the TIFF data is incomplete");
          }
          // Tile widths are multiples of 16, so tiles start on whole bytes.
          const uint64_t xBits = uint64_t(tx) * bitsPerPixel;
          const uint64_t xByte = xBits / 8;
          if (xBits % 8 != 0 || xByte >= raw.rowBytes) return "the TIFF tiles are not supported";
          // Tiles at the right edge are clipped to the row. With rowBytes 300, xByte 256 and
          // tileRowBytes 64, only 44 bytes are copied.
          const uint64_t copy = std::min(tileRowBytes, raw.rowBytes - xByte);
          for (uint32_t r = 0; r < rows; ++r) {
            std::memcpy(raw.Row(uint64_t(g), ty + r) + xByte, tile.data() + r * tileRowBytes,
                        size_t(copy));
          }
        }
      }
    }
    return {};
  }

  // Strips are decoded straight into raw's rows, so libtiff's scanline size has to match rowBytes
  // exactly.
  if (uint64_t(TIFFScanlineSize64(tif)) != raw.rowBytes) {
    return Failed(f, "the TIFF strip layout is not supported");
  }
  uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // A value of 0, or one larger than the image, is treated as a single strip.
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
  // This is a ceiling division: 100 rows at 32 per strip gives 4 strips.
  const uint32_t stripsPerGroup = (height - 1) / rowsPerStrip + 1;
  for (int g = 0; g < groups; ++g) {
    for (uint32_t s = 0; s < stripsPerGroup; ++s) {
      const uint32_t y = s * rowsPerStrip;
      // The last strip can be short. In the example above it holds 100 - 96 = 4 rows.
      const uint64_t want = uint64_t(std::min(rowsPerStrip, height - y)) * raw.rowBytes;
      // Separate planes store every strip of plane 0, then every strip of plane 1, and so on.
      const uint32_t strip = uint32_t(g) * stripsPerGroup + s;
      const tmsize_t got =
          TIFFReadEncodedStrip(tif, strip, raw.Row(uint64_t(g), y), tmsize_t(want));
      if (got < 0) return Failed(f, "damaged TIFF data");
      if (uint64_t(got) < want) return Failed(f, "the TIFF data is incomplete");
    }
  }
  return {};
}

// How many bytes one stored byte decodes to at most, for the codecs where
// that is bounded; 0 for the others.
uint64_t MostInflation(uint16_t compression) {
  // CheckStriles divides by this value, so 0 means there is no bound and the size check is
  // skipped.
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    // Two bytes give a run of at most 128.
    case COMPRESSION_PACKBITS: return 64;
    // A bit gives at most 129 bytes: a 258-byte match in two one-bit codes.
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE: return 1032;
    // A code has 9 bits or more and stands for one string of the table,
    // which has fewer than 5120 entries each one byte longer than another.
    case COMPRESSION_LZW: return 5120 * 8 / 9 + 1;
    default: return 0;
  }
}

// The strips or tiles must start inside the file, and what of them the file
// holds must be enough for their codec to give the rows of the image they
// cover; checked before anything is allocated for the samples. A byte
// count past the end is not refused by itself: libtiff cuts absurd counts
// short and reads what is there. Strips or tiles of no bytes, and old-style
// JPEG (whose counts are often wrong and which finds its data itself), are
// left to libtiff.
std::string CheckStriles(TIFF* tif, const MemFile& f, uint32_t width, uint32_t height) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // With old-style JPEG no strip or tile is checked, not even its offset.
  if (compression == COMPRESSION_OJPEG) return {};
  // Subsampled YCbCr rows have sizes of their own: only the offsets there.
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // YCbCr, and codecs with no bound, get an inflation of 0. Their offsets are still checked below,
  // but their byte counts are not.
  const uint64_t inflation = photometric == PHOTOMETRIC_YCBCR ? 0 : MostInflation(compression);
  const bool tiled = TIFFIsTiled(tif) != 0;
  const char* kind = tiled ? "tile" : "strip";
  // The count covers every plane, which is why the index is reduced with perPlane below.
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // Rows of each strile, from the layout ReadRaw reads.
  uint32_t rowsEach = height, across = 1, perPlane = 1;
  uint64_t tileRowBytes = 0;
  if (tiled) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) return {};  // refused when read
    rowsEach = th;
    // across is a ceiling division, for example width 100 with tiles 16 wide gives 7 tiles.
    across = (width - 1) / tw + 1;
    perPlane = across * ((height - 1) / th + 1);
    tileRowBytes = uint64_t(TIFFTileRowSize64(tif));
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsEach);
    if (rowsEach == 0 || rowsEach > height) rowsEach = height;
    perPlane = (height - 1) / rowsEach + 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i);
    const uint64_t bytes = TIFFGetStrileByteCount(tif, i);
    // A strile with a byte count of 0 skips both checks.
    if (bytes == 0) continue;
    // For example "the TIFF file is truncated (tile 3 of 8 starts past its end)".
    if (offset >= f.size) {
      return "the TIFF file is truncated (" + std::string(kind) + " " + std::to_string(i + 1) +
             " of " + std::to_string(count) + " starts past its end)";
    }
    if (inflation == 0) continue;
    // Only the bytes that lie inside the file count, since libtiff reads what is there.
    const uint64_t held = std::min(bytes, f.size - offset);
    // Strips and tiles of later planes repeat the layout of plane 0, so i % perPlane gives the
    // position within one plane.
    const uint32_t index = i % perPlane;
    // For tiles, index / across is the row of tiles. With across 4, index 6 lies in tile row 1 and
    // starts at y = th.
    const uint32_t y = (tiled ? index / across : index) * rowsEach;
    if (y >= height) continue;
    const uint32_t rows = std::min(rowsEach, height - y);
    const uint64_t need = uint64_t(rows) * (tiled ? tileRowBytes : uint64_t(TIFFScanlineSize64(tif)));
    // Deflate with need 1,032,000 asks for at least 1000 held bytes, so a strile holding 999 is
    // refused.
    if (need / inflation > held) return TooShort(width, height);
  }
  return {};
}

// Colour space and depth libtiff's RGBA interface knows and we do not:
// subsampled YCbCr outside JPEG and the like, read as 8-bit RGB.
std::string ReadViaRgba(TIFF* tif, const MemFile& f, uint32_t width, uint32_t height, Image* out,
                        ReadLimits* limits) {
  char why[1024] = {};
  // why is filled by libtiff and must be at least 1024 bytes.
  if (!TIFFRGBAImageOK(tif, why))
    return "this kind of TIFF is not supported (" + OneLine(why) + ")";
  // The geometry is checked as 4 channels of 8 bits, which is the size of the uint32 raster
  // allocated below.
  if (std::string msg = CheckGeometry(width, height, 4, 8); !msg.empty()) return msg;
  if (std::string msg = CheckStriles(tif, f, width, height); !msg.empty()) return msg;
  if (std::string msg = CheckPixels(width, height, limits); !msg.empty()) return msg;
  std::vector<uint32_t> raster(size_t(width) * height);
  // ORIENTATION_TOPLEFT puts the top row first, and the final 1 stops at the first error.
  if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    return Failed(f, "damaged TIFF data");
  }
  out->Allocate(int32_t(width), int32_t(height), 3, 8, ColourModel::RGB);
  // Only R, G and B are kept; the alpha byte of the raster is dropped.
  for (size_t i = 0; i < raster.size(); ++i) {
    out->data[3 * i] = uint8_t(TIFFGetR(raster[i]));
    out->data[3 * i + 1] = uint8_t(TIFFGetG(raster[i]));
    out->data[3 * i + 2] = uint8_t(TIFFGetB(raster[i]));
  }
  return {};
}

// Associated (premultiplied) alpha becomes unassociated, which is what the
// host and its plug-ins work with.
void Unpremultiply(Image* im, int32_t colourPlanes) {
  // 16-bit host samples count 32768 as full, so alpha at or above that is left alone.
  const uint32_t full = im->depth == 16 ? 32768u : 255u;
  const size_t pixels = size_t(im->width) * size_t(im->height);
  for (size_t i = 0; i < pixels; ++i) {
    const size_t base = i * size_t(im->planes);
    if (im->depth == 8) {
      uint8_t* p = im->data.data() + base;
      const uint32_t a = p[colourPlanes];
      // Fully transparent pixels keep their colour, since there is nothing to divide by; fully
      // opaque pixels need no change.
      if (a == 0 || a == full) continue;
      for (int32_t c = 0; c < colourPlanes; ++c) {
        // This divides with rounding and clamps. With a 128 and a colour of 64: (16320 + 64) / 128
        // = 128.
        p[c] = uint8_t(std::min(full, (p[c] * full + a / 2) / a));
      }
    } else {
      uint16_t* p = reinterpret_cast<uint16_t*>(im->data.data()) + base;
      const uint32_t a = p[colourPlanes];
      if (a == 0 || a >= full) continue;
      for (int32_t c = 0; c < colourPlanes; ++c) {
        // Both the sample and full are at most 32768, so the product fits in 32 bits.
        p[c] = uint16_t(std::min(full, (p[c] * full + a / 2) / a));
      }
    }
  }
}

// Returns 0 for no unit, and for zero, negative or NaN values. Centimetres are scaled by 2.54, so
// 118.11 pixels per cm becomes about 300 ppi.
double ToPixelsPerInch(float v, uint16_t unit) {
  if (!(v > 0) || unit == RESUNIT_NONE) return 0;
  return unit == RESUNIT_CENTIMETER ? double(v) * 2.54 : double(v);
}

std::string ReadPalette(TIFF* tif, const MemFile& f, uint32_t width, uint32_t height, int bits,
                        Image* out, ReadLimits* limits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    return Failed(f, "the TIFF palette is missing");
  }
  // The geometry is checked as 8-bit RGB, which is what the image becomes.
  if (std::string msg = CheckGeometry(width, height, 3, 8); !msg.empty()) return msg;
  if (std::string msg = CheckStriles(tif, f, width, height); !msg.empty()) return msg;
  if (std::string msg = CheckPixels(width, height, limits); !msg.empty()) return msg;
  // The colour map has 2^bits entries per channel, and an index from Sample never exceeds entries
  // - 1.
  const uint32_t entries = 1u << bits;
  // Some writers put 8-bit values in the 16-bit colour map.
  bool eightBit = true;
  for (uint32_t i = 0; i < entries; ++i) {
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  }
  const auto scale = [eightBit](uint16_t v) {
    // 16-bit values are scaled with rounding: 65535 gives 255 and 32768 gives 128.
    return uint8_t(eightBit ? v : (uint32_t(v) * 255u + 32767u) / 65535u);
  };
  // Indexes are read as a single group of packed rows into a buffer of their own.
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(bits) + 7) / 8;
  std::vector<uint8_t> buffer(size_t(rowBytes * height));
  Raw raw{buffer.data(), rowBytes, rowBytes * height};
  if (std::string msg = ReadRaw(tif, f, width, height, 1, uint64_t(bits), raw); !msg.empty()) {
    return msg;
  }
  out->Allocate(int32_t(width), int32_t(height), 3, 8, ColourModel::RGB);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* dst = out->Row(int32_t(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t i = Sample(raw.Row(0, y), x, bits);
      dst[3 * x] = scale(red[i]);
      dst[3 * x + 1] = scale(green[i]);
      dst[3 * x + 2] = scale(blue[i]);
    }
  }
  return {};
}

// Checks the fields, hands YCbCr that is not 8-bit JPEG to ReadViaRgba and palettes to
// ReadPalette, and reads everything else into out.
std::string Decode(TIFF* tif, const MemFile& f, Image* out, ReadLimits* limits) {
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    return Failed(f, "the TIFF has no image size");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    // Without the tag, 3 or more samples are taken as RGB and fewer as grey.
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  // A missing array is treated as having no extra samples, so extraTypes is only indexed when it
  // is not null.
  if (extraTypes == nullptr) extraCount = 0;

  // CheckGeometry builds the size error here, so nothing is read for an image that is too large.
  if (width > kMaxDimension || height > kMaxDimension) return CheckGeometry(width, height, 1, 8);
  if (format == SAMPLEFORMAT_IEEEFP) return "floating-point TIFF samples are not supported";
  // Signed samples are accepted only for CIELAB; labFlip below makes its a and b unsigned.
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID &&
      !(format == SAMPLEFORMAT_INT && photometric == PHOTOMETRIC_CIELAB)) {
    return "signed or complex TIFF samples are not supported";
  }
  if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
    return "the TIFF planar configuration is not supported";
  }
  if (spp == 0) return "the TIFF has no samples";

  if (photometric == PHOTOMETRIC_YCBCR) {
    if (compression != COMPRESSION_JPEG || bits != 8) {
      return ReadViaRgba(tif, f, width, height, out, limits);
    }
    // libtiff's JPEG codec converts to RGB itself.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    if (spp != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
      return "this TIFF palette image is not supported";
    }
    return ReadPalette(tif, f, width, height, bits, out, limits);
  }

  ColourModel model;
  int32_t colourPlanes;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: {
      model = ColourModel::Gray;
      colourPlanes = 1;
      // Extra channels none of which is alpha: what we write for
      // multichannel images.
      bool typedExtra = false;
      for (uint16_t i = 0; i < extraCount; ++i) {
        if (extraTypes[i] != EXTRASAMPLE_UNSPECIFIED) typedExtra = true;
      }
      // This matches what EncodeTiff writes: one grey plane plus unspecified extras means a
      // multichannel image.
      if (photometric == PHOTOMETRIC_MINISBLACK && spp >= 2 && !typedExtra) {
        model = ColourModel::Multichannel;
        colourPlanes = spp;
      }
      break;
    }
    case PHOTOMETRIC_RGB:
      model = ColourModel::RGB;
      colourPlanes = 3;
      break;
    case PHOTOMETRIC_SEPARATED:
      // Any other ink set, or fewer than 4 samples, is read as plain channels.
      if (inkset == INKSET_CMYK && spp >= 4) {
        model = ColourModel::CMYK;
        colourPlanes = 4;
      } else {
        model = ColourModel::Multichannel;
        colourPlanes = spp;
      }
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
      model = ColourModel::Lab;
      colourPlanes = 3;
      break;
    default:
      return "this TIFF colour space (photometric " + std::to_string(photometric) +
             ") is not supported";
  }
  if (spp < colourPlanes) return "the TIFF has too few samples per pixel for its colour space";

  // Samples of 1, 2 and 4 bits are stretched to 8-bit grey; any other depth must be 8 or 16.
  const bool packed = bits == 1 || bits == 2 || bits == 4;
  if (packed && !(model == ColourModel::Gray && spp == 1)) {
    return std::to_string(bits) + "-bit TIFF samples are supported only for grey images";
  }
  if (!packed && bits != 8 && bits != 16) {
    return std::to_string(bits) + "-bit TIFF samples are not supported";
  }
  const int depth = packed ? 8 : bits;
  if (std::string msg = CheckGeometry(width, height, spp, depth); !msg.empty()) return msg;
  // CheckStriles runs before Allocate, so a short file is refused before memory is taken for the
  // samples.
  if (std::string msg = CheckStriles(tif, f, width, height); !msg.empty()) return msg;
  if (std::string msg = CheckPixels(width, height, limits); !msg.empty()) return msg;

  // A single sample per pixel is laid out the same way in either planar configuration.
  const bool contiguous = planar == PLANARCONFIG_CONTIG || spp == 1;
  const int groups = contiguous ? 1 : spp;
  const uint64_t groupSamples = contiguous ? spp : 1;
  Raw raw;
  raw.rowBytes = (uint64_t(width) * groupSamples * bits + 7) / 8;
  raw.groupBytes = raw.rowBytes * height;
  std::vector<uint8_t> separate;
  out->Allocate(int32_t(width), int32_t(height), spp, depth, model);
  // Here the file's rows already have the Image's layout, so samples are converted in place: each
  // one is read before being written back at the same spot and size.
  if (contiguous && !packed) {
    raw.data = out->data.data();  // same layout: convert in place
  } else {
    separate.resize(size_t(raw.groupBytes) * size_t(groups));
    raw.data = separate.data();
  }
  if (std::string msg = ReadRaw(tif, f, width, height, groups, groupSamples * bits, raw);
      !msg.empty()) {
    return msg;
  }

  // The largest sample value, for example 15 for 4 bits. It is used for inverting and stretching.
  const uint32_t maxFile = (1u << bits) - 1u;
  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  // XOR with the top bit moves a signed value up by half the range: -128 becomes 0, 0 becomes 128
  // and 127 becomes 255.
  const uint32_t labFlip = photometric == PHOTOMETRIC_CIELAB ? (bits == 16 ? 0x8000u : 0x80u) : 0;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* dst8 = out->Row(int32_t(y));
    uint16_t* dst16 = out->Row16(int32_t(y));
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t p = 0; p < spp; ++p) {
        uint32_t v = contiguous ? Sample(raw.Row(0, y), uint64_t(x) * spp + p, bits)
                                : Sample(raw.Row(p, y), x, bits);
        // Only the first sample is inverted, so extra channels such as alpha keep their meaning.
        if (p == 0 && invert) v = maxFile - v;
        // CIELAB's a and b are signed; ours are unsigned around the middle.
        if (p == 1 || p == 2) v ^= labFlip;
        const size_t i = size_t(x) * spp + p;
        if (depth == 16) {
          dst16[i] = FileToHost16(v);
        } else {
          // Packed values are stretched: with 2 bits, the value 2 gives 2 * 255 / 3 = 170.
          dst8[i] = uint8_t(packed ? v * 255u / maxFile : v);
        }
      }
    }
  }
  // Only the first extra sample is looked at. Lab and multichannel images are left as stored.
  if (extraCount > 0 && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA && spp > colourPlanes &&
      model != ColourModel::Lab && model != ColourModel::Multichannel) {
    Unpremultiply(out, colourPlanes);
  }
  return {};
}

}  // namespace

std::string ReadTiff(const uint8_t* data, size_t size, Image* out, ReadLimits* limits) {
  MemFile f;
  f.data = data;
  f.size = size;
  TIFF* tif = Open(&f, "r");
  // Closer is built before the null check and ignores a null handle.
  Closer closer{tif};
  if (tif == nullptr) return Failed(f, "not a valid TIFF file");
  if (std::string msg = Decode(tif, f, out, limits); !msg.empty()) return msg;

  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc != nullptr && iccLength > 0) {
    const auto* p = static_cast<const uint8_t*>(icc);
    out->iccProfile.assign(p, p + iccLength);
  }
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  // The unit defaults to inches when the tag is missing.
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
      TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
    out->xResolution = ToPixelsPerInch(xres, unit);
    out->yResolution = ToPixelsPerInch(yres, unit);
    // Both resolutions are kept, or neither, so one is never valid without the other.
    if (out->xResolution == 0 || out->yResolution == 0) out->xResolution = out->yResolution = 0;
  }
  return {};
}

// Every model and depth is accepted; EncodeTiff maps each one.
std::string CheckTiffWritable(const Image&) { return {}; }

std::string EncodeTiff(const Image& im, std::iostream& file) {
  MemFile f;
  f.file = &file;
  TIFF* tif = Open(&f, "w");
  Closer closer{tif};
  if (tif == nullptr) return Failed(f, "cannot start the TIFF");

  const int32_t colourPlanes = im.ColourPlanes();
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  switch (im.model) {
    case ColourModel::Gray:
    case ColourModel::Multichannel: photometric = PHOTOMETRIC_MINISBLACK; break;
    case ColourModel::RGB: photometric = PHOTOMETRIC_RGB; break;
    case ColourModel::CMYK: photometric = PHOTOMETRIC_SEPARATED; break;
    case ColourModel::Lab: photometric = PHOTOMETRIC_CIELAB; break;
  }
  // Multichannel: one grey plane and the rest unspecified, which is how the
  // reader knows it again; a single channel, which would read as grey, is
  // one ink of a separation. Otherwise the first extra plane is alpha.
  const bool oneInk = im.model == ColourModel::Multichannel && im.planes == 1;
  if (oneInk) photometric = PHOTOMETRIC_SEPARATED;
  const int32_t fileColour = im.model == ColourModel::Multichannel ? 1 : colourPlanes;
  std::vector<uint16_t> extras(size_t(im.planes - fileColour), EXTRASAMPLE_UNSPECIFIED);
  if (im.model != ColourModel::Multichannel && !extras.empty()) extras[0] = EXTRASAMPLE_UNASSALPHA;

  // Adobe Deflate is used when libtiff was built with it, and LZW otherwise.
  const uint16_t compression = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)
                                   ? uint16_t(COMPRESSION_ADOBE_DEFLATE)
                                   : uint16_t(COMPRESSION_LZW);
  const uint32_t rowBytes = uint32_t(im.RowBytes());
  // Each strip holds about 256 KiB of rows: rows of 3000 bytes give 87 rows per strip. Never fewer
  // than 1 row or more than the image.
  const uint32_t rowsPerStrip =
      std::clamp<uint32_t>((256u * 1024u) / std::max(rowBytes, 1u), 1u, uint32_t(im.height));
  // The chain stops at the first field that libtiff refuses.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(im.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(im.height)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.depth) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, im.planes) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
            TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "velantra");
  if (ok && im.model == ColourModel::CMYK) ok = TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  // A single multichannel plane is written as one ink of a separation, so the reader does not take
  // it for grey.
  if (ok && oneInk) ok = TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
  if (ok && !extras.empty()) {
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, int(extras.size()), extras.data());
  }
  if (ok && !im.iccProfile.empty()) {
    ok =
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(im.iccProfile.size()), im.iccProfile.data());
  }
  if (ok && im.xResolution > 0 && im.yResolution > 0) {
    ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, im.xResolution) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, im.yResolution) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (!ok) return Failed(f, "cannot set up the TIFF");

  std::vector<uint8_t> row(rowBytes);
  const size_t samples = size_t(im.width) * size_t(im.planes);
  const bool lab = im.model == ColourModel::Lab;
  for (int32_t y = 0; y < im.height; ++y) {
    if (im.depth == 8) {
      std::memcpy(row.data(), im.Row(y), rowBytes);
      // Lab's a and b go back to signed, the reverse of labFlip in Decode.
      for (size_t i = 0; lab && i < samples; i += size_t(im.planes)) {
        row[i + 1] ^= 0x80;
        row[i + 2] ^= 0x80;
      }
    } else {
      const uint16_t* src = im.Row16(y);
      for (size_t i = 0; i < samples; ++i) {
        uint16_t v = HostSampleToFile16(src[i]);
        const size_t p = i % size_t(im.planes);
        if (lab && (p == 1 || p == 2)) v ^= 0x8000;
        // 16-bit samples are stored in machine order, the same order ReadTiff gets them back in.
        std::memcpy(row.data() + 2 * i, &v, 2);
      }
    }
    // Scanlines are written in order, top row first.
    if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
      return Failed(f, "TIFF encoding failed");
    }
  }
  if (!TIFFFlush(tif)) return Failed(f, "TIFF encoding failed");
  // The handle is closed here and not by Closer, so that errors reported while closing still reach
  // f.error before it is checked.
  closer.tif = nullptr;
  TIFFClose(tif);
  if (!f.error.empty()) return Failed(f, "TIFF encoding failed");
  return {};
}

}  // namespace vl::host::imageio
