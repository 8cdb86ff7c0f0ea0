/*
 * Reads and writes image files, choosing a reader by the file's first bytes and a writer by the
 * name's extension. ReadImageFile turns the megapixel limit into ReadLimits, and ReadAny opens the
 * file and identifies it. PAM is streamed straight from the open file; the other formats are
 * loaded whole and handed to their codec as bytes. Writing runs WriteImageFile, then WriteAny,
 * then EncodeChecked, which checks the image with CheckImage and the format's own check before
 * encoding. errno is cleared before each encode so that WriteFailure can report the system's
 * reason for a failed write, and every public entry catches exceptions and puts the path in its
 * message.
 */
#include "host/imageio/imageio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "host/imageio/codecs.h"

namespace vl::host {
namespace imageio {

// The checks run in this order so that the product below cannot overflow. Each side is at most
// 30000, planes at most 24 and bytes per sample at most 2, so the product is at most 4.32e10.
// Example: 20000 x 20000 x 4 planes at 16 bits is 3.2e9 bytes, which is over 2^31, so the message
// reports 3051 MiB.
std::string CheckGeometry(uint64_t width, uint64_t height, uint64_t planes, int depth) {
  if (width == 0 || height == 0) return "the image has no pixels";
  if (width > kMaxDimension || height > kMaxDimension) {
    return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; at most " + std::to_string(kMaxDimension) + " pixels each way are supported";
  }
  if (planes == 0 || planes > 24) {
    return "the image has " + std::to_string(planes) + " channels; 1 to 24 are supported";
  }
  if (depth != 8 && depth != 16) return std::to_string(depth) + "-bit samples are not supported";
  const uint64_t bytes = width * height * planes * uint64_t(depth / 8);
  if (bytes > kMaxSampleBytes) {
    return "the image is too large (" + std::to_string(bytes >> 20) + " MiB of samples; at most " +
           std::to_string(kMaxSampleBytes >> 20) + " MiB)";
  }
  return {};
}

namespace {

// Pixels as megapixels with one decimal, rounded: "400.0".
std::string Megapixels(uint64_t pixels) {
  // Adding 50000 rounds to the nearest tenth. 1,250,000 pixels gives 13 tenths, "1.3"; 1,249,999
  // gives 12 tenths, "1.2".
  const uint64_t tenths = (pixels + 50000) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

// A null limits or a maxPixels of 0 means no limit. A refusal records the declared size, which
// ReadImageFile uses to tell an over-limit file from a damaged one.
std::string CheckPixels(uint64_t width, uint64_t height, ReadLimits* limits) {
  if (limits == nullptr || limits->maxPixels == 0) return {};
  // Each side is at most kMaxDimension here, so the product cannot overflow.
  if (width * height < limits->maxPixels) return {};
  limits->refusedWidth = width;
  limits->refusedHeight = height;
  const uint64_t max = limits->maxPixels;
  // Exactly one million reads "1 megapixel". Whole millions print as integers (400,000,000 reads
  // "400 megapixels"), and any other value gets one decimal (2,500,000 reads "2.5 megapixels").
  const std::string limit = max == 1000000        ? "1 megapixel"
                            : max % 1000000 == 0 ? std::to_string(max / 1000000) + " megapixels"
                                                 : Megapixels(max) + " megapixels";
  // Equality is refused. With a 400-megapixel limit, a 20000 x 20000 file gives "20000 x 20000
  // pixels (400.0 megapixels); the limit is 400 megapixels".
  return std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
         Megapixels(width * height) + " megapixels); the limit is " + limit;
}

std::string TooShort(uint64_t width, uint64_t height) {
  return "the file is too short for the " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels it declares";
}

// Newlines, CRs and tabs become spaces, runs of spaces collapse and leading spaces are dropped.
// Trailing spaces and full stops are stripped, so "Bad header.\n" becomes "Bad header". A null
// text gives an empty string.
std::string OneLine(const char* text) {
  std::string s;
  if (text == nullptr) return s;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = (*p == '\n' || *p == '\r' || *p == '\t') ? ' ' : *p;
    if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
    s += c;
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace imageio

namespace {

using namespace imageio;

// Paths are UTF-8 on every platform; on Windows the wide API needs to know.
std::filesystem::path FsPath(const std::string& utf8) {
  // Building from a u8string makes the bytes be taken as UTF-8 rather than in the native narrow
  // encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// ASCII-only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

const char* FormatName(FileFormat f) {
  switch (f) {
    case FileFormat::PNG: return "PNG";
    case FileFormat::TIFF: return "TIFF";
    case FileFormat::JPEG: return "JPEG";
    case FileFormat::PAM: return "PAM";
    case FileFormat::Unknown: break;
  }
  return "unknown";
}

// n is the number of bytes actually read, from 0 to 8, and each test checks its own length first
// so a short file is never read past its end.
FileFormat FormatFromMagic(const uint8_t* b, size_t n) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(b, kPng, 8) == 0) return FileFormat::PNG;
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (n >= 4 && b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) {
    return FileFormat::TIFF;
  }
  if (n >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)) {
    return FileFormat::TIFF;
  }
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return FileFormat::JPEG;
  if (n >= 3 && b[0] == 'P' && b[1] == '7' && (b[2] == '\n' || b[2] == '\r' || b[2] == ' ')) {
    return FileFormat::PAM;
  }
  return FileFormat::Unknown;
}

// If status itself fails, the type is neither not_found nor directory, so the generic message is
// given.
std::string OpenFailure(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::status(p, ec);
  if (st.type() == std::filesystem::file_type::not_found) return "no such file";
  if (st.type() == std::filesystem::file_type::directory) return "it is a directory";
  return "cannot open the file";
}

// Directories are refused before the open so that they get their own message.
std::string ReadAny(const std::string& path, Image* out, ReadLimits* limits) {
  const std::filesystem::path fsPath = FsPath(path);
  std::error_code ec;
  if (std::filesystem::is_directory(fsPath, ec)) return "it is a directory";
  std::ifstream in(fsPath, std::ios::binary);
  if (!in) return OpenFailure(fsPath);
  uint8_t magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  const size_t got = size_t(in.gcount());
  // A zero count means there is nothing to identify.
  if (got == 0) return "the file is empty";
  const FileFormat format = FormatFromMagic(magic, got);
  if (format == FileFormat::Unknown) return "not a PNG, TIFF, JPEG or PAM file";
  if (!FormatAvailable(format)) {
    return std::string("this build cannot read ") + FormatName(format) + " files";
  }
  // A file shorter than 8 bytes leaves eof and fail set after the read, which would make the seeks
  // below fail.
  in.clear();
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  // Rewound because every reader, PAM included, parses from the first byte.
  in.seekg(0, std::ios::beg);
  if (end < 0 || !in) return "cannot read the file";
  // PAM reads from the open stream and checks the sizes itself, so the whole-file bound below does
  // not apply to it.
  if (format == FileFormat::PAM) return ReadPam(in, out, limits);

  // Compressed or not, the file cannot sensibly exceed the sample limit twice.
  if (uint64_t(end) > 2 * kMaxSampleBytes || uint64_t(end) > SIZE_MAX / 2) {
    return "the file is too large";
  }
  // The whole file is read into memory because the library readers decode from memory.
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  if (size_t(in.gcount()) != bytes.size()) return "cannot read the file";
  in.close();

  // A format whose case is compiled out falls through to the final message.
  switch (format) {
#if VELANTRA_HAVE_PNG
    case FileFormat::PNG: return ReadPng(bytes.data(), bytes.size(), out, limits);
#endif
#if VELANTRA_HAVE_TIFF
    case FileFormat::TIFF: return ReadTiff(bytes.data(), bytes.size(), out, limits);
#endif
#if VELANTRA_HAVE_JPEG
    case FileFormat::JPEG: return ReadJpeg(bytes.data(), bytes.size(), out, limits);
#endif
    default: break;
  }
  return std::string("this build cannot read ") + FormatName(format) + " files";
}

// The image must be what image.h describes before any format looks at it.
std::string CheckImage(const Image& im) {
  if (im.depth != 8 && im.depth != 16) return "the image has an invalid depth";
  if (im.planes < 1 || im.planes > 24) return "the image has an invalid number of channels";
  if (im.width < 1 || im.height < 1) return "the image has no pixels";
  // ColourPlanes is the model's minimum; planes beyond it are extra channels and are allowed.
  if (im.planes < im.ColourPlanes()) {
    return std::string("a ") + ModelName(im.model) + " image needs at least " +
           std::to_string(im.ColourPlanes()) + " channels";
  }
  // The row size must fit in 31 bits and rows times height must equal the buffer exactly. Example:
  // 100 x 50 RGB at 16 bits gives 600 bytes a row and needs exactly 30000 bytes.
  const uint64_t rowBytes = uint64_t(im.width) * uint64_t(im.planes) * uint64_t(im.depth / 8);
  if (rowBytes > uint64_t(INT32_MAX) || rowBytes * uint64_t(im.height) != im.data.size()) {
    return "the image's samples do not match its size";
  }
  return {};
}

// PAM is always compiled in; a library format built without its library reaches the message below.
std::string CheckWritable(FileFormat f, const Image& im) {
  switch (f) {
    case FileFormat::PAM: return CheckPamWritable(im);
#if VELANTRA_HAVE_PNG
    case FileFormat::PNG: return CheckPngWritable(im);
#endif
#if VELANTRA_HAVE_TIFF
    case FileFormat::TIFF: return CheckTiffWritable(im);
#endif
#if VELANTRA_HAVE_JPEG
    case FileFormat::JPEG: return CheckJpegWritable(im);
#endif
    default: break;
  }
  return std::string("this build cannot write ") + FormatName(f) + " files";
}

// Writes the image into file as it is encoded.
std::string Encode(FileFormat f, const Image& im, std::iostream& file) {
  // PAM, PNG and JPEG only write to the stream; TIFF needs it readable as well.
  switch (f) {
    case FileFormat::PAM: return WritePam(file, im);
#if VELANTRA_HAVE_PNG
    case FileFormat::PNG: return EncodePng(im, file);
#endif
#if VELANTRA_HAVE_TIFF
    case FileFormat::TIFF: return EncodeTiff(im, file);
#endif
#if VELANTRA_HAVE_JPEG
    case FileFormat::JPEG: return EncodeJpeg(im, file);
#endif
    default: break;
  }
  (void)im;
  (void)file;
  return std::string("this build cannot write ") + FormatName(f) + " files";
}

// WriteAny clears errno before the open, so 0 here means the open gave no system reason.
std::string CreateFailure() {
  const int e = errno;
  if (e == 0) return "cannot create the file";
  return "cannot create the file: " + std::generic_category().message(e);
}

// The image checked and encoded into the stream, flushed; errno tells what
// the system said of a failed write.
std::string EncodeChecked(const std::string& path, const Image& im, std::iostream& out) {
  // The checks are repeated here because WriteImageStream reaches this function without going
  // through WriteAny.
  const FileFormat format = FormatFromName(path);
  if (format == FileFormat::Unknown) {
    return "unknown file type; use .png, .tif, .tiff, .jpg, .jpeg or .pam";
  }
  if (!FormatAvailable(format)) {
    return std::string("this build cannot write ") + FormatName(format) + " files";
  }
  std::string msg = CheckImage(im);
  if (msg.empty()) msg = CheckWritable(format, im);
  if (!msg.empty()) return msg;
  // Cleared so that a nonzero errno after the encode comes from this encode's writes.
  errno = 0;
  try {
    msg = Encode(format, im, out);
  } catch (...) {
    msg = "not enough memory";
  }
  // A failed flush shows only in the stream state, which both callers test afterwards.
  if (msg.empty()) out.flush();
  return msg;
}

// What a failed write says: the system's words for a write it refused.
std::string WriteFailure(std::string msg, int e) {
  // Only disk full, file too large, read-only, I/O error and quota replace the encoder's message;
  // any other errno keeps the encoder's own words.
  bool refused = e == ENOSPC || e == EFBIG || e == EROFS || e == EIO;
#ifdef EDQUOT
  refused = refused || e == EDQUOT;
#endif
  return refused ? std::generic_category().message(e) : msg;
}

// Everything is checked before the file is created, because the trunc open below would empty an
// existing file even for an image that is then refused.
std::string WriteAny(const std::string& path, const Image& im) {
  const FileFormat format = FormatFromName(path);
  if (format == FileFormat::Unknown) {
    return "unknown file type; use .png, .tif, .tiff, .jpg, .jpeg or .pam";
  }
  if (!FormatAvailable(format)) {
    return std::string("this build cannot write ") + FormatName(format) + " files";
  }
  std::string msg = CheckImage(im);
  if (msg.empty()) msg = CheckWritable(format, im);
  if (!msg.empty()) return msg;

  // The image is encoded into the file as it goes; a failure of the encoder
  // or of the disk removes what was written.
  const std::filesystem::path fsPath = FsPath(path);
  errno = 0;
  // Opened for input as well, since TIFF reads back what it wrote; trunc empties any existing
  // file.
  std::fstream out(fsPath, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!out) return CreateFailure();
  msg = EncodeChecked(path, im, out);
  // errno is taken before the close, which may set it again; only when the encode left none is the
  // close's errno used.
  int e = errno;
  out.close();
  if (e == 0) e = errno;
  // A stream that failed without a message from the encoder, such as a flush failing at the close,
  // is still an error.
  if (msg.empty() && !out) msg = "writing failed";
  if (!msg.empty()) {
    msg = WriteFailure(msg, e);
    std::error_code ec;
    // The partial file is removed; ec keeps a failed removal from throwing, and the original
    // message stands.
    std::filesystem::remove(fsPath, ec);
  }
  return msg;
}

}  // namespace

// A dot before the last slash or backslash belongs to a directory, so "dir.png/file" is Unknown.
// "a.b.JPG" takes the last dot and lower-cases it, giving JPEG.
FileFormat FormatFromName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return FileFormat::Unknown;
  }
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "png") return FileFormat::PNG;
  if (ext == "tif" || ext == "tiff") return FileFormat::TIFF;
  if (ext == "jpg" || ext == "jpeg") return FileFormat::JPEG;
  if (ext == "pam") return FileFormat::PAM;
  return FileFormat::Unknown;
}

// PAM needs no library, so it is the only format always available.
bool FormatAvailable(FileFormat f) {
  switch (f) {
    case FileFormat::PAM: return true;
    case FileFormat::PNG: return VELANTRA_HAVE_PNG != 0;
    case FileFormat::TIFF: return VELANTRA_HAVE_TIFF != 0;
    case FileFormat::JPEG: return VELANTRA_HAVE_JPEG != 0;
    case FileFormat::Unknown: break;
  }
  return false;
}

std::string ReadImageFile(const std::string& path, Image* out, uint64_t maxMegapixels,
                          bool* overLimit) {
  if (overLimit != nullptr) *overLimit = false;
  if (out == nullptr) return "cannot read '" + path + "': no image to read into";
  // kMaxDimension squared is 900,000,000 pixels, so any limit above 900 megapixels becomes 0 (no
  // limit), and the multiplication cannot overflow. At exactly 900, a 30000 x 30000 file is still
  // refused, because CheckPixels refuses equality.
  ReadLimits limits;
  // No image has kMaxDimension squared pixels or more: a larger limit is none.
  limits.maxPixels = maxMegapixels > kMaxDimension * kMaxDimension / 1000000
                         ? 0
                         : maxMegapixels * 1000000;
  std::string msg;
  // out is reset before the read and again after any failure, so it holds an image only when the
  // read succeeded.
  try {
    *out = Image{};
    msg = ReadAny(path, out, &limits);
    // Makes sure the reader filled exactly the bytes the image's geometry calls for.
    if (msg.empty() && out->data.size() != out->ByteSize()) msg = "internal error: sample count";
  } catch (const std::bad_alloc&) {
    msg = "not enough memory";
  } catch (const std::exception& e) {
    msg = OneLine(e.what());
  } catch (...) {
    msg = "unexpected failure";
  }
  if (msg.empty()) return msg;
  *out = Image{};
  // Not a damaged file but one larger than the caller takes: named as such.
  if (limits.refusedWidth != 0) {
    // The message names the file as the subject, giving "'x.png' is 20000 x 20000 pixels (...)".
    if (overLimit != nullptr) *overLimit = true;
    return "'" + path + "' is " + msg;
  }
  return "cannot read '" + path + "': " + msg;
}

// Runs the same checks in the same order as WriteAny, so it gives the same messages with the same
// prefix.
std::string CheckWritable(const std::string& path, const Image& image) {
  const FileFormat format = FormatFromName(path);
  std::string msg;
  if (format == FileFormat::Unknown) {
    msg = "unknown file type; use .png, .tif, .tiff, .jpg, .jpeg or .pam";
  } else if (!FormatAvailable(format)) {
    msg = std::string("this build cannot write ") + FormatName(format) + " files";
  } else {
    msg = CheckImage(image);
    if (msg.empty()) msg = CheckWritable(format, image);
  }
  return msg.empty() ? msg : "cannot write '" + path + "': " + msg;
}

// errno is read straight after the encode, before anything else can change it. The caller owns the
// file, so nothing is removed on a failure.
std::string WriteImageStream(const std::string& name, std::iostream& file, const Image& image) {
  std::string msg;
  try {
    msg = EncodeChecked(name, image, file);
    const int e = errno;
    if (msg.empty() && !file) msg = "writing failed";
    if (!msg.empty()) msg = WriteFailure(msg, e);
  } catch (const std::bad_alloc&) {
    msg = "not enough memory";
  } catch (const std::exception& e) {
    msg = OneLine(e.what());
  } catch (...) {
    msg = "unexpected failure";
  }
  if (msg.empty()) return msg;
  return "cannot write '" + name + "': " + msg;
}

// Every exception from WriteAny or the codecs becomes a one-line message here.
std::string WriteImageFile(const std::string& path, const Image& image) {
  std::string msg;
  try {
    msg = WriteAny(path, image);
  } catch (const std::bad_alloc&) {
    msg = "not enough memory";
  } catch (const std::exception& e) {
    msg = OneLine(e.what());
  } catch (...) {
    msg = "unexpected failure";
  }
  if (msg.empty()) return msg;
  return "cannot write '" + path + "': " + msg;
}

}  // namespace vl::host
