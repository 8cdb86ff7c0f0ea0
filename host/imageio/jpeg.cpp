// JPEG through libjpeg(-turbo). Its errors end in longjmp, so the functions
// that call setjmp hold only plain data; the C++ objects live in the caller.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <ostream>
#include <vector>

// After the standard headers: jpeglib.h needs FILE and size_t.
#include <jerror.h>
#include <jpeglib.h>

#include "host/imageio/codecs.h"

namespace vl::host::imageio {
namespace {

constexpr int kQuality = 95;

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* e = static_cast<JpegError*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings are not printed. A premature end of data is an error to us:
// libjpeg would fill the rest of the image with grey.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* e = static_cast<JpegError*>(cinfo->client_data);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
  cinfo->err->num_warnings++;
}

void OutputMessage(j_common_ptr) {}

void InitError(JpegError* e) {
  jpeg_std_error(&e->mgr);
  e->mgr.error_exit = ErrorExit;
  e->mgr.emit_message = EmitMessage;
  e->mgr.output_message = OutputMessage;
  e->message[0] = '\0';
  e->truncated = false;
}

struct JpegRead {
  jpeg_decompress_struct cinfo;
  JpegError error;
  bool created = false;
  const uint8_t* data = nullptr;
  size_t size = 0;
  JOCTET* icc = nullptr;  // malloc'd by libjpeg
  unsigned int iccLength = 0;
  Image* image = nullptr;
};

bool ReadHeader(JpegRead* r) {
  if (setjmp(r->error.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->created = true;
  jpeg_mem_src(&r->cinfo, r->data, static_cast<unsigned long>(r->size));
  jpeg_save_markers(&r->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r->cinfo, TRUE);
  switch (r->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: r->cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: r->cinfo.out_color_space = JCS_CMYK; break;
    default: r->cinfo.out_color_space = JCS_RGB; break;
  }
  if (!jpeg_read_icc_profile(&r->cinfo, &r->icc, &r->iccLength)) {
    r->icc = nullptr;
    r->iccLength = 0;
  }
  jpeg_calc_output_dimensions(&r->cinfo);
  return true;
}

bool ReadRows(JpegRead* r) {
  if (setjmp(r->error.jump)) return false;
  jpeg_start_decompress(&r->cinfo);
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    JSAMPROW row = r->image->Row(int32_t(r->cinfo.output_scanline));
    if (jpeg_read_scanlines(&r->cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

// Where the compressor's bytes go: a buffer emptied into the file as it fills.
struct StreamDestination {
  jpeg_destination_mgr mgr;
  std::ostream* out;
  JOCTET buffer[65536];
};

void StartDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean EmptyDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  if (!d->out->write(reinterpret_cast<const char*>(d->buffer), sizeof d->buffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<StreamDestination*>(cinfo->dest);
  const size_t n = sizeof d->buffer - d->mgr.free_in_buffer;
  if (n > 0 && !d->out->write(reinterpret_cast<const char*>(d->buffer), std::streamsize(n)))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct JpegWrite {
  jpeg_compress_struct cinfo;
  JpegError error;
  bool created = false;
  StreamDestination destination;
  const Image* image = nullptr;
  uint8_t* row = nullptr;  // one row, for inverting CMYK
};

bool Encode(JpegWrite* w) {
  if (setjmp(w->error.jump)) return false;
  const Image& im = *w->image;
  jpeg_create_compress(&w->cinfo);
  w->created = true;
  w->destination.mgr.init_destination = StartDestination;
  w->destination.mgr.empty_output_buffer = EmptyDestination;
  w->destination.mgr.term_destination = TermDestination;
  w->cinfo.dest = &w->destination.mgr;
  w->cinfo.image_width = JDIMENSION(im.width);
  w->cinfo.image_height = JDIMENSION(im.height);
  w->cinfo.input_components = im.planes;
  w->cinfo.in_color_space = im.model == ColourModel::Gray  ? JCS_GRAYSCALE
                            : im.model == ColourModel::RGB ? JCS_RGB
                                                           : JCS_CMYK;
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, kQuality, TRUE);
  // No chroma subsampling: at this quality the colour detail is worth keeping.
  for (int c = 0; c < w->cinfo.num_components; ++c) {
    w->cinfo.comp_info[c].h_samp_factor = 1;
    w->cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (im.xResolution > 0 && im.yResolution > 0) {
    w->cinfo.density_unit = 1;  // dots per inch
    w->cinfo.X_density = UINT16(std::lround(std::fmin(std::fmax(im.xResolution, 1), 65535)));
    w->cinfo.Y_density = UINT16(std::lround(std::fmin(std::fmax(im.yResolution, 1), 65535)));
  }
  jpeg_start_compress(&w->cinfo, TRUE);
  if (!im.iccProfile.empty()) {
    jpeg_write_icc_profile(&w->cinfo, im.iccProfile.data(), unsigned(im.iccProfile.size()));
  }
  const size_t rowBytes = size_t(im.RowBytes());
  while (w->cinfo.next_scanline < w->cinfo.image_height) {
    const uint8_t* src = im.Row(int32_t(w->cinfo.next_scanline));
    JSAMPROW row = const_cast<uint8_t*>(src);
    if (im.model == ColourModel::CMYK) {
      // Written the Adobe way, inverted, as every reader expects.
      for (size_t i = 0; i < rowBytes; ++i) w->row[i] = uint8_t(255 - src[i]);
      row = w->row;
    }
    jpeg_write_scanlines(&w->cinfo, &row, 1);
  }
  jpeg_finish_compress(&w->cinfo);
  return true;
}

// The fewest bytes of entropy-coded data that can hold the image's blocks,
// 0 where no useful bound exists. Sequential Huffman coding spends at least
// two bits on each block (a DC code and an end of block), and at least one
// component must be coded; progressive scans code runs of empty blocks in
// one symbol and arithmetic coding needs less than a bit per block.
uint64_t LeastScanBytes(const jpeg_decompress_struct& cinfo) {
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.num_components < 1) return 0;
  uint64_t blocks = UINT64_MAX;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    blocks = std::min(blocks, uint64_t(comp.width_in_blocks) * comp.height_in_blocks);
  }
  return blocks * 2 / 8;
}

}  // namespace

std::string ReadJpeg(const uint8_t* data, size_t size, Image* out, ReadLimits* limits) {
  JpegRead r;
  r.data = data;
  r.size = size;
  r.cinfo.err = &r.error.mgr;
  r.cinfo.client_data = &r.error;
  InitError(&r.error);
  struct Cleanup {
    JpegRead* r;
    ~Cleanup() {
      if (r->created) jpeg_destroy_decompress(&r->cinfo);
      std::free(r->icc);
    }
  } cleanup{&r};
  if (size > 0xFFFFFFFFu) return "the file is too large";

  if (!ReadHeader(&r)) return "not a valid JPEG file (" + OneLine(r.error.message) + ")";
  const int planes = r.cinfo.out_color_components;
  const uint64_t width = r.cinfo.output_width, height = r.cinfo.output_height;
  if (std::string msg = CheckGeometry(width, height, uint64_t(planes), 8); !msg.empty()) {
    return msg;
  }
  if (LeastScanBytes(r.cinfo) > r.cinfo.src->bytes_in_buffer) return TooShort(width, height);
  if (std::string msg = CheckPixels(width, height, limits); !msg.empty()) return msg;
  const ColourModel model = planes == 1   ? ColourModel::Gray
                            : planes == 3 ? ColourModel::RGB
                                          : ColourModel::CMYK;
  out->Allocate(int32_t(width), int32_t(height), planes, 8, model);
  if (r.icc != nullptr && r.iccLength > 0) out->iccProfile.assign(r.icc, r.icc + r.iccLength);
  if (r.cinfo.saw_JFIF_marker && r.cinfo.X_density > 0 && r.cinfo.Y_density > 0 &&
      (r.cinfo.density_unit == 1 || r.cinfo.density_unit == 2)) {
    const double perInch = r.cinfo.density_unit == 2 ? 2.54 : 1.0;
    out->xResolution = r.cinfo.X_density * perInch;
    out->yResolution = r.cinfo.Y_density * perInch;
  }
  r.image = out;
  if (!ReadRows(&r)) return "damaged JPEG data (" + OneLine(r.error.message) + ")";
  if (r.error.truncated) return "the JPEG file is truncated";

  // Adobe's CMYK JPEGs hold inverted values; ours are ink amounts.
  if (model == ColourModel::CMYK && r.cinfo.saw_Adobe_marker) {
    for (uint8_t& v : out->data) v = uint8_t(255 - v);
  }
  return {};
}

std::string CheckJpegWritable(const Image& im) {
  const bool fits = im.depth == 8 && ((im.model == ColourModel::Gray && im.planes == 1) ||
                                      (im.model == ColourModel::RGB && im.planes == 3) ||
                                      (im.model == ColourModel::CMYK && im.planes == 4));
  if (!fits) return "JPEG holds only 8-bit grey, RGB or CMYK without extra channels";
  return {};
}

std::string EncodeJpeg(const Image& im, std::ostream& out) {
  std::vector<uint8_t> row(size_t(im.RowBytes()));
  auto w_ = std::make_unique<JpegWrite>();  // with its 64 KiB buffer: not on the stack
  JpegWrite& w = *w_;
  w.destination.out = &out;
  w.image = &im;
  w.row = row.data();
  w.cinfo.err = &w.error.mgr;
  w.cinfo.client_data = &w.error;
  InitError(&w.error);
  struct Cleanup {
    JpegWrite* w;
    ~Cleanup() {
      if (w->created) jpeg_destroy_compress(&w->cinfo);
    }
  } cleanup{&w};
  if (!Encode(&w)) return "JPEG encoding failed (" + OneLine(w.error.message) + ")";
  return {};
}

}  // namespace vl::host::imageio
