/*
 * Runs a gain and offset through a lookup table kept in the host's scratch block, and shows the
 * preview's pixel probes as text. ScratchSize asks for the block and InitScratch zeroes it.
 * Prepare then points State at the block and fills the table from Body, and Process reads that
 * table for every sample, so Prepare must run before Process. kTestbed ties the kernel, the
 * resources, ShowProbe and the preview variant together for VL_PLUGIN.
 */
#include "tests/testplugin/testbed.h"

#include <cstdio>
#include <cstring>

#include "framework/core/plugin.h"
#include "framework/ui/proxy_window.h"

namespace vl::testbed {

namespace {

#ifdef VL_TESTBED_SCALED
// The scaled build takes every mode and a probing preview, with no RGB-only check.
constexpr uint32 kSignature = FourCC("Tstp");
constexpr PreviewVariant kVariant = PreviewVariant::PanAndProbe;
constexpr uint32 kChecks = 0;
#else
constexpr uint32 kSignature = FourCC("Tstb");
constexpr PreviewVariant kVariant = PreviewVariant::PanOnly;
constexpr uint32 kChecks = kCheckRGBOnly;
#endif

// 131072 bytes, room for the (256 + 32769) two-byte entries (66050 bytes) that Prepare writes.
constexpr int32 kScratchBytes = 65536 * 2;

// The gain and offset as a table over every sample value, in the scratch
// block: 8-bit entries first, then 16-bit ones (on 0..32768).
struct Kernel {
  using Params = Body;
  struct State {
    uint16* table = nullptr;
  };

  static int32 ScratchSize(const ImageInfo&) { return kScratchBytes; }
  static int16 InitScratch(void* scratch, const ImageInfo&) {
    std::memset(scratch, 0, kScratchBytes);
    return noErr;
  }

  static int16 Prepare(const Body& p, const ImageInfo& image, State& s) {
    // The table lives only in the scratch block, so its contents follow that block's life.
    s.table = static_cast<uint16*>(image.scratch);
    uint16* t = s.table;
    if (!t) return memFullErr;
    // Integer division drops the scaled build's tenths: a gain of 755 (75.5%) becomes 75, and an
    // offset of -15 becomes -1.
    const int32 gain = p.gain / kUnit, offset = p.offset / kUnit;
    for (int32 v = 0; v < 256; ++v) {
      // For example, a gain of 50 and an offset of 10 map 200 to 200 * 50 / 100 + 10 = 110,
      // clamped to 0..255.
      const int32 o = v * gain / 100 + offset;
      t[v] = uint16(o < 0 ? 0 : (o > 255 ? 255 : o));
    }
    for (int32 v = 0; v <= 32768; ++v) {
      // An 8-bit level is 128 on the 0..32768 scale: with a gain of 100 and an offset of 180,
      // 32768 becomes 55808 and is clamped to 32768.
      const int32 o = v * gain / 100 + offset * 128;
      t[256 + v] = uint16(o < 0 ? 0 : (o > 32768 ? 32768 : o));
    }
    return noErr;
  }

  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    const bool deep = sizeof(Sample) == 2;
    const uint16* table = s.table + (deep ? 256 : 0);
    // Only the first three planes are written; any further plane of dst is left as it was.
    const int32 n = t.planes < 3 ? t.planes : 3;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      // 16-bit samples above 32768 are read at index 32768 so the lookup stays inside the table.
      for (int32 x = 0; x < t.Width(); ++x, src += t.planes, dst += t.planes)
        for (int32 c = 0; c < n; ++c) dst[c] = Sample(table[deep && src[c] > 32768 ? 32768 : src[c]]);
    }
  }
};

// The preview's probes are shown in label 300: the notification's code,
// then before/after per plane, or "none" off the image.
int32 ShowProbe(const DialogContext& c, const PixelProbe* probe, bool clicked) {
  char text[512];
  // The hex code of the notification starts the text; n counts the characters written so far.
  int n = std::snprintf(text, sizeof text, "%x", unsigned(clicked ? kProbeClicked : kProbeMoved));
  if (!probe) {
    std::snprintf(text + n, sizeof text - size_t(n), " none");
  } else {
    // Stopping at 24 planes or at 480 characters keeps at least 32 bytes free for the next pair,
    // and snprintf truncates anything longer.
    for (int32 p = 0; p < c.record->planes && p < 24 && n < 480; ++p)
      n += std::snprintf(text + n, sizeof text - size_t(n), " %d/%d", int(probe->before[p]), int(probe->after[p]));
  }
  os::SetDlgItemText(c.dialog, 300, text);
  return 0;
}

constexpr PluginDescriptor kTestbed{
    .signature = kSignature,
    .version = 3,
    .blockSize = kHeaderSize + int32(sizeof(Body)),
    .resources = PluginResources,
    .checks = kChecks,
    .render = RenderOf<Kernel>(),
    .dialog = {.probe = ShowProbe},
    .preview = kVariant,
};

}  // namespace

}  // namespace vl::testbed

VL_PLUGIN(vl::testbed::kTestbed)
