// Tintara: moves the colours near a source colour towards a destination
// colour, in the image's own colour space, channel by channel. A pixel
// inside the sphere of radius "Range" around the source moves by the
// difference of the two colours, weighted by a falloff of its distance:
// fully at the source, nothing at the sphere's edge.
//
// Levels are the host's 16-bit scale 0..32768; in the ink modes (grey,
// CMYK, multichannel) a channel's working level is 32768 minus the level
// its value names. Channel values are tenths: percent for RGB, CMYK, L and
// the ink modes, Lab units for a and b.
//
// Fixed point: the squared distance is summed in units where 131072 is the
// sphere's radius (bit 17 set: outside); the weight is Q15 (32768 = 1.0)
// and the shift step Q10 (w = weight >> 5, 0..1024).
#pragma once

#include <cstddef>

#include "framework/core/render.h"
#include "framework/params/param_table.h"

namespace vl::tintara {

constexpr int32 kChannels = 32;  // stored per colour; 0..3 are used
struct Body {
  CommonParams common;
  int32 colourMode;  // the image mode the colours are in
  int32 marker;      // always 1
  int32 range;       // tenths of a percent, 0..1000
  struct {
    int32 source;
    int32 destination;
  } channel[kChannels];
};
static_assert(sizeof(Body) == 528);

inline constexpr ParamField kFields[] = {
    // Written by the plug-in, never clamped.
    {.name = "colourMode", .offset = offsetof(Body, colourMode), .flags = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned,
     .def = plugInModeRGBColor, .lo = 0, .hi = 15},
    {.name = "marker", .offset = offsetof(Body, marker), .def = 1, .lo = 1, .hi = 1},
    {.name = "range", .offset = offsetof(Body, range), .def = 500, .lo = 0, .hi = 1000,
     .control = ParamControl::Slider, .unit = "%", .decimals = 1},
    // The colours are bounded by the image mode's units when they are used,
    // not by the table: a colour of another mode is converted, not clamped.
    {.name = "source", .offset = offsetof(Body, channel[0].source),
     .flags = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned, .def = 0, .lo = -1280, .hi = 1271,
     .count = kChannels, .stride = 8, .control = ParamControl::Slider, .decimals = 1, .track = {0, 1271}},
    {.name = "destination", .offset = offsetof(Body, channel[0].destination),
     .flags = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned, .def = 0, .lo = -1280, .hi = 1271,
     .count = kChannels, .stride = 8, .control = ParamControl::Slider, .decimals = 1, .track = {0, 1271}},
};
inline constexpr ParamTable kParams{.fields = kFields};

// What the image mode makes of the channels.
enum class Space : uint8 { Rgb, Lab, Ink };
Space SpaceOf(int32 mode);
// The range of channel c's values in the units of an image mode: Lab's a
// and b -1280..1270, everything else 0..1000. Grey and multichannel are
// held to 0..1000 like the others, so that every difference of levels
// stays inside the distance table.
ParamRange ChannelRange(int32 mode, int32 c);

constexpr int32 kFalloffEntries = 65537;
constexpr int32 kDistanceEntries = 8193;  // index 4096 + k, k = -4096..4096
constexpr int32 kWeightSteps = 1025;
constexpr int32 kOutside = 131072;

// The weight by squared distance (index: sum >> 1 of the distance units),
// Q15: (1 - r) cos(r pi / 2) with r = sqrt(i / 65536).
struct Falloff {
  uint16 weight[kFalloffEntries];
};
void BuildFalloff(Falloff* f);

// One correction: source and destination levels per channel (channels 4
// and above share one level, never moved), the distance table and the
// shift per weight step of each moving channel.
struct Correction {
  int32 radius = 0;   // Rr
  int32 steps = 0;    // Rk, capped at 4097
  double scale = 0;   // of the distance table: 131072 / Rk^2
  uint16 source[4] = {};
  uint16 destination[4] = {};
  uint16 extra = 0;   // the level of channels 4 and above
  int32 distance[kDistanceEntries];
  int32 shift[4][kWeightSteps];
  uint16 SourceLevel(int32 c) const { return c < 4 ? source[c] : extra; }
};
// Builds it from the parameters for an image of that mode and planes (the
// colours first held to the mode's units).
void BuildCorrection(const Body& p, int32 mode, Correction* k);

// A level as the distance measures it: a 16-bit sample beyond the host's
// scale counts as 32768, so that its step stays inside the distance table.
inline int32 Measured(uint32 level) { return level > 32768 ? 32768 : int32(level); }

// Corrects one pixel of levels in place.
inline void CorrectPixel(const Falloff& f, const Correction& k, uint16* p, int32 planes) {
  int32 sum = 1;
  for (int32 c = 0; c < planes; ++c) {
    sum += k.distance[4096 + ((Measured(p[c]) - int32(k.SourceLevel(c))) >> 3)];
    if (sum & kOutside) return;
  }
  const int32 weight = f.weight[sum >> 1];
  if (weight < 32) return;
  const int32 w = weight >> 5;
  const int32 moving = planes < 4 ? planes : 4;
  for (int32 c = 0; c < moving; ++c) {
    const int32 v = int32(p[c]) + k.shift[c][w];
    p[c] = uint16(v < 0 ? 0 : v > 32768 ? 32768 : v);
  }
}

// What the render gave for the 8-bit colours met lately: a small
// direct-mapped table for one tile (on the stack), so that a colour met
// again (smooth areas, repeated greys) is looked up instead of corrected
// again. Exact: with three planes the result depends on the colour alone.
class RecentColours {
 public:
  // The entry of colour rgb: found (true) with its result, or (false) the
  // slot to Store the result in.
  bool Find(uint32 rgb, uint32* result) {
    slot_ = (rgb * 2654435761u) >> (32 - kBits);
    if (keys_[slot_] != (rgb | kUsed)) return false;
    *result = values_[slot_];
    return true;
  }
  void Store(uint32 rgb, uint32 result) {
    keys_[slot_] = rgb | kUsed;
    values_[slot_] = result;
  }

 private:
  static constexpr int32 kBits = 10;
  static constexpr uint32 kUsed = 1u << 24;
  uint32 keys_[1 << kBits] = {};
  uint32 values_[1 << kBits];
  uint32 slot_ = 0;
};

inline uint16 Level8(uint32 v) { return uint16((v * 257 + 1) >> 1); }
inline uint8 Byte8(uint32 level) { return uint8((level * 255 + 16384) >> 15); }

// What the 8-bit vector rows need beside the falloff: each channel's
// distance entry by byte in 16-bit halves, and each channel's move
// (destination level - source level).
struct LaneTables {
  int32 nearLow[3][256];
  int32 nearHigh[3][256];
  int32 delta[3];
};

// An 8-bit row of pixels of three samples with the processor's vector
// instructions, no wider than `widest` bits (the tests run each width);
// null where it lacks them or for other planes. Same bytes as the plain
// walk.
using FastRow8 = void (*)(const Falloff& f, const LaneTables& lanes, const uint8* src, uint8* dst, int32 width);
FastRow8 VectorRow8(int32 planes, int32 widest = 512);
// 16 bits, three samples: the distances worked out from the correction
// (no table).
using FastRow16 = void (*)(const Falloff& f, const Correction& k, const LaneTables& lanes, const uint16* src,
                           uint16* dst, int32 width);
FastRow16 VectorRow16(int32 planes, int32 widest = 512);

struct Kernel {
  using Params = Body;
  struct State {
    Falloff falloff;  // followed by more, as the rows' word gathers need
    bool falloffBuilt = false;
    Correction correction;
    // 8-bit: each channel's distance entry by byte, for the first four
    // channels and the rest.
    int32 near8[5][256];
    LaneTables lanes;
    int32 planes = 0;         // the image's, which row8 is for
    FastRow8 row8 = nullptr;  // 8 bits, three planes
    FastRow16 row16 = nullptr;  // 16 bits, three planes
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // The plain walk, pixel by pixel: the reference every faster path matches.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    constexpr int32 kMaxPlanes = 64;
    uint16 p[kMaxPlanes];
    const int32 planes = t.planes < kMaxPlanes ? t.planes : kMaxPlanes;
    for (int32 y = t.out.top; y < t.out.bottom; ++y)
      for (int32 x = t.out.left; x < t.out.right; ++x) {
        const Sample* src = t.In(x, y);
        Sample* dst = t.Out(x, y);
        for (int32 c = 0; c < t.planes; ++c) dst[c] = src[c];
        for (int32 c = 0; c < planes; ++c) p[c] = sizeof(Sample) == 1 ? Level8(src[c]) : uint16(src[c]);
        CorrectPixel(s.falloff, s.correction, p, planes);
        for (int32 c = 0; c < planes; ++c) dst[c] = sizeof(Sample) == 1 ? Sample(Byte8(p[c])) : Sample(p[c]);
      }
  }

  // 8 bits, three planes: the result depends on the colour alone, so a
  // colour met lately in the tile is looked up.
  static void ProcessRecent(const State& s, const Tile<uint8>& t) {
    RecentColours recent;
    const Correction& k = s.correction;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const uint8* src = t.In(t.out.left, y);
      uint8* dst = t.Out(t.out.left, y);
      for (int32 x = t.out.left; x < t.out.right; ++x, src += 3, dst += 3) {
        const uint32 key = src[0] | (uint32(src[1]) << 8) | (uint32(src[2]) << 16);
        uint32 out = key;
        if (!recent.Find(key, &out)) {
          out = key;
          int32 sum = 1 + s.near8[0][src[0]];
          if (!(sum & kOutside)) sum += s.near8[1][src[1]];
          if (!(sum & kOutside)) sum += s.near8[2][src[2]];
          if (!(sum & kOutside)) {
            const int32 weight = s.falloff.weight[sum >> 1];
            if (weight >= 32) {
              const int32 w = weight >> 5;
              out = 0;
              for (int32 j = 0; j < 3; ++j) {
                int32 v = int32(Level8(src[j])) + k.shift[j][w];
                v = v < 0 ? 0 : v > 32768 ? 32768 : v;
                out |= uint32(Byte8(uint32(v))) << (8 * j);
              }
            }
          }
          recent.Store(key, out);
        }
        dst[0] = uint8(out), dst[1] = uint8(out >> 8), dst[2] = uint8(out >> 16);
      }
    }
  }

  // The render: rows of the tile, the 8-bit distances from tables by byte;
  // a pixel outside the sphere is copied as it is.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    if constexpr (sizeof(Sample) == 1) {
      if (s.row8 && t.planes == s.planes) {
        for (int32 y = t.out.top; y < t.out.bottom; ++y)
          s.row8(s.falloff, s.lanes, t.In(t.out.left, y), t.Out(t.out.left, y), t.Width());
        return;
      }
      if (t.planes == 3) return ProcessRecent(s, t);
    } else if (s.row16 && t.planes == s.planes) {
      for (int32 y = t.out.top; y < t.out.bottom; ++y)
        s.row16(s.falloff, s.correction, s.lanes, t.In(t.out.left, y), t.Out(t.out.left, y), t.Width());
      return;
    }
    if (t.planes > 64) return ProcessPlain(s, t);
    const Correction& k = s.correction;
    const int32 planes = t.planes, moving = planes < 4 ? planes : 4;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      const int32 n = t.out.right - t.out.left;
      for (int32 i = 0; i < n; ++i, src += planes, dst += planes) {
        int32 sum = 1;
        int32 c = 0;
        for (; c < planes; ++c) {
          if constexpr (sizeof(Sample) == 1) {
            sum += s.near8[c < 4 ? c : 4][src[c]];
          } else {
            sum += k.distance[4096 + ((Measured(src[c]) - int32(k.SourceLevel(c))) >> 3)];
          }
          if (sum & kOutside) break;
        }
        for (int32 j = 0; j < planes; ++j) dst[j] = src[j];
        if (c < planes) continue;
        const int32 weight = s.falloff.weight[sum >> 1];
        if (weight < 32) continue;
        const int32 w = weight >> 5;
        for (int32 j = 0; j < moving; ++j) {
          const int32 level = sizeof(Sample) == 1 ? int32(Level8(src[j])) : int32(src[j]);
          int32 v = level + k.shift[j][w];
          v = v < 0 ? 0 : v > 32768 ? 32768 : v;
          dst[j] = sizeof(Sample) == 1 ? Sample(Byte8(uint32(v))) : Sample(v);
        }
      }
    }
  }
};

}  // namespace vl::tintara
