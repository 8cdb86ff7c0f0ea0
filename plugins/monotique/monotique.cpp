// Monotique's own: the tone tables, its dialog pieces and its descriptor.
#include "plugins/monotique/monotique.h"

#include <cstring>

#include "interface/fixed_text.h"
#include "framework/core/pmath.h"
#include "framework/core/plugin.h"
#include "framework/ui/colour_swatch.h"
#include "framework/ui/hue_bar.h"
#include "framework/ui/param_dialog.h"
#include "toolkits/colour/colour.h"

namespace vl::monotique {

// BuildHueResponse reads this table forward as 32768 - w[x] and backward as w[1024 - x]. The
// weight is 0 at x = 0 and would reach 32768 at x = 1024 either way, so every segment starts on
// its own anchor and the next segment's x = 0 lands exactly on the next anchor.
const uint16 kRiseWeights[1025] = {
    32768, 32764, 32758, 32751, 32744, 32736, 32727, 32718, 32708, 32698, 32688, 32678,
    32667, 32656, 32644, 32633, 32621, 32609, 32597, 32584, 32571, 32559, 32546, 32532,
    32519, 32505, 32492, 32478, 32464, 32449, 32435, 32421, 32406, 32391, 32376, 32361,
    32346, 32331, 32315, 32300, 32284, 32268, 32252, 32236, 32220, 32204, 32188, 32171,
    32155, 32138, 32121, 32104, 32087, 32070, 32053, 32036, 32019, 32001, 31984, 31966,
    31948, 31930, 31913, 31895, 31877, 31858, 31840, 31822, 31803, 31785, 31766, 31748,
    31729, 31710, 31691, 31672, 31653, 31634, 31615, 31596, 31577, 31557, 31538, 31518,
    31499, 31479, 31459, 31439, 31419, 31399, 31379, 31359, 31339, 31319, 31299, 31278,
    31258, 31237, 31217, 31196, 31176, 31155, 31134, 31113, 31092, 31071, 31050, 31029,
    31008, 30987, 30966, 30944, 30923, 30901, 30880, 30858, 30837, 30815, 30793, 30771,
    30750, 30728, 30706, 30684, 30662, 30640, 30617, 30595, 30573, 30551, 30528, 30506,
    30483, 30461, 30438, 30416, 30393, 30370, 30348, 30325, 30302, 30279, 30256, 30233,
    30210, 30187, 30164, 30140, 30117, 30094, 30070, 30047, 30024, 30000, 29977, 29953,
    29929, 29906, 29882, 29858, 29834, 29810, 29787, 29763, 29739, 29715, 29690, 29666,
    29642, 29618, 29594, 29569, 29545, 29521, 29496, 29472, 29447, 29423, 29398, 29374,
    29349, 29324, 29299, 29275, 29250, 29225, 29200, 29175, 29150, 29125, 29100, 29075,
    29050, 29024, 28999, 28974, 28949, 28923, 28898, 28872, 28847, 28821, 28796, 28770,
    28745, 28719, 28693, 28668, 28642, 28616, 28590, 28564, 28538, 28512, 28486, 28460,
    28434, 28408, 28382, 28356, 28330, 28304, 28277, 28251, 28225, 28198, 28172, 28145,
    28119, 28092, 28066, 28039, 28013, 27986, 27959, 27932, 27906, 27879, 27852, 27825,
    27798, 27771, 27744, 27717, 27690, 27663, 27636, 27609, 27582, 27555, 27527, 27500,
    27473, 27445, 27418, 27391, 27363, 27336, 27308, 27281, 27253, 27226, 27198, 27170,
    27143, 27115, 27087, 27059, 27032, 27004, 26976, 26948, 26920, 26892, 26864, 26836,
    26808, 26780, 26752, 26724, 26696, 26667, 26639, 26611, 26583, 26554, 26526, 26497,
    26469, 26441, 26412, 26384, 26355, 26326, 26298, 26269, 26241, 26212, 26183, 26154,
    26126, 26097, 26068, 26039, 26010, 25981, 25952, 25924, 25895, 25866, 25836, 25807,
    25778, 25749, 25720, 25691, 25662, 25632, 25603, 25574, 25544, 25515, 25486, 25456,
    25427, 25397, 25368, 25338, 25309, 25279, 25250, 25220, 25190, 25161, 25131, 25101,
    25071, 25042, 25012, 24982, 24952, 24922, 24892, 24862, 24832, 24802, 24772, 24742,
    24712, 24682, 24652, 24622, 24592, 24561, 24531, 24501, 24471, 24440, 24410, 24380,
    24349, 24319, 24288, 24258, 24227, 24197, 24166, 24136, 24105, 24075, 24044, 24013,
    23983, 23952, 23921, 23890, 23860, 23829, 23798, 23767, 23736, 23705, 23674, 23643,
    23612, 23581, 23550, 23519, 23488, 23457, 23426, 23395, 23364, 23332, 23301, 23270,
    23239, 23207, 23176, 23145, 23113, 23082, 23051, 23019, 22988, 22956, 22925, 22893,
    22862, 22830, 22798, 22767, 22735, 22703, 22672, 22640, 22608, 22577, 22545, 22513,
    22481, 22449, 22417, 22385, 22354, 22322, 22290, 22258, 22226, 22194, 22162, 22129,
    22097, 22065, 22033, 22001, 21969, 21937, 21904, 21872, 21840, 21808, 21775, 21743,
    21710, 21678, 21646, 21613, 21581, 21548, 21516, 21483, 21451, 21418, 21386, 21353,
    21320, 21288, 21255, 21222, 21190, 21157, 21124, 21091, 21059, 21026, 20993, 20960,
    20927, 20894, 20861, 20828, 20796, 20763, 20730, 20696, 20663, 20630, 20597, 20564,
    20531, 20498, 20465, 20432, 20398, 20365, 20332, 20299, 20265, 20232, 20199, 20165,
    20132, 20098, 20065, 20032, 19998, 19965, 19931, 19898, 19864, 19831, 19797, 19763,
    19730, 19696, 19662, 19629, 19595, 19561, 19528, 19494, 19460, 19426, 19392, 19359,
    19325, 19291, 19257, 19223, 19189, 19155, 19121, 19087, 19053, 19019, 18985, 18951,
    18917, 18883, 18849, 18815, 18780, 18746, 18712, 18678, 18643, 18609, 18575, 18541,
    18506, 18472, 18438, 18403, 18369, 18334, 18300, 18265, 18231, 18197, 18162, 18127,
    18093, 18058, 18024, 17989, 17955, 17920, 17885, 17851, 17816, 17781, 17746, 17712,
    17677, 17642, 17607, 17572, 17538, 17503, 17468, 17433, 17398, 17363, 17328, 17293,
    17258, 17223, 17188, 17153, 17118, 17083, 17048, 17013, 16977, 16942, 16907, 16872,
    16837, 16801, 16766, 16731, 16696, 16660, 16625, 16590, 16554, 16519, 16484, 16448,
    16413, 16377, 16342, 16306, 16271, 16235, 16200, 16164, 16129, 16093, 16058, 16022,
    15986, 15951, 15915, 15879, 15844, 15808, 15772, 15736, 15701, 15665, 15629, 15593,
    15557, 15521, 15485, 15450, 15414, 15378, 15342, 15306, 15270, 15234, 15198, 15162,
    15126, 15090, 15054, 15017, 14981, 14945, 14909, 14873, 14837, 14801, 14764, 14728,
    14692, 14656, 14619, 14583, 14547, 14510, 14474, 14438, 14401, 14365, 14328, 14292,
    14255, 14219, 14182, 14146, 14109, 14073, 14036, 14000, 13963, 13927, 13890, 13853,
    13817, 13780, 13743, 13707, 13670, 13633, 13596, 13560, 13523, 13486, 13449, 13412,
    13376, 13339, 13302, 13265, 13228, 13191, 13154, 13117, 13080, 13043, 13006, 12969,
    12932, 12895, 12858, 12821, 12784, 12747, 12710, 12672, 12635, 12598, 12561, 12524,
    12486, 12449, 12412, 12375, 12337, 12300, 12263, 12225, 12188, 12151, 12113, 12076,
    12038, 12001, 11963, 11926, 11888, 11851, 11813, 11776, 11738, 11701, 11663, 11626,
    11588, 11550, 11513, 11475, 11437, 11400, 11362, 11324, 11287, 11249, 11211, 11173,
    11136, 11098, 11060, 11022, 10984, 10946, 10909, 10871, 10833, 10795, 10757, 10719,
    10681, 10643, 10605, 10567, 10529, 10491, 10453, 10415, 10377, 10338, 10300, 10262,
    10224, 10186, 10148, 10110, 10071, 10033, 9995, 9957, 9918, 9880, 9842, 9803,
    9765, 9727, 9688, 9650, 9612, 9573, 9535, 9496, 9458, 9419, 9381, 9342,
    9304, 9265, 9227, 9188, 9150, 9111, 9073, 9034, 8995, 8957, 8918, 8879,
    8841, 8802, 8763, 8725, 8686, 8647, 8608, 8570, 8531, 8492, 8453, 8414,
    8375, 8337, 8298, 8259, 8220, 8181, 8142, 8103, 8064, 8025, 7986, 7947,
    7908, 7869, 7830, 7791, 7752, 7713, 7674, 7635, 7595, 7556, 7517, 7478,
    7439, 7400, 7360, 7321, 7282, 7243, 7203, 7164, 7125, 7085, 7046, 7007,
    6967, 6928, 6889, 6849, 6810, 6770, 6731, 6691, 6652, 6612, 6573, 6533,
    6494, 6454, 6415, 6375, 6336, 6296, 6256, 6217, 6177, 6138, 6098, 6058,
    6019, 5979, 5939, 5899, 5860, 5820, 5780, 5740, 5701, 5661, 5621, 5581,
    5541, 5501, 5461, 5422, 5382, 5342, 5302, 5262, 5222, 5182, 5142, 5102,
    5062, 5022, 4982, 4942, 4902, 4862, 4822, 4781, 4741, 4701, 4661, 4621,
    4581, 4541, 4500, 4460, 4420, 4380, 4339, 4299, 4259, 4219, 4178, 4138,
    4098, 4057, 4017, 3977, 3936, 3896, 3855, 3815, 3774, 3734, 3694, 3653,
    3613, 3572, 3532, 3491, 3451, 3410, 3369, 3329, 3288, 3248, 3207, 3166,
    3126, 3085, 3044, 3004, 2963, 2922, 2882, 2841, 2800, 2759, 2719, 2678,
    2637, 2596, 2555, 2515, 2474, 2433, 2392, 2351, 2310, 2269, 2228, 2187,
    2147, 2106, 2065, 2024, 1983, 1942, 1901, 1860, 1818, 1777, 1736, 1695,
    1654, 1613, 1572, 1531, 1490, 1448, 1407, 1366, 1325, 1284, 1242, 1201,
    1160, 1119, 1077, 1036, 995, 954, 912, 871, 830, 788, 747, 705,
    664, 623, 581, 540, 498, 457, 415, 374, 332, 291, 249, 208,
    166, 125, 83, 42, 0,};

namespace {

// Step 1: the filter's gains, and the input tables.
void BuildInput(const Body& p, int32 depth, ToneTables* t) {
  // Gains of 32768 (1.0) with the filter off leave the levels unscaled: a 16-bit entry is then
  // (16384 + i * 32768) >> 15 = i.
  uint16 gains[3] = {32768, 32768, 32768};
  if (p.filterOn) {
    // Tenths of a degree and of a percent, rounded into Q15. For example, hue 30 gives (300 *
    // 32768 + 1800) / 3600 = 2731, and strength 95 gives 31130.
    const uint32 hueT = uint32(p.filterHue) * 10, strengthT = uint32(p.filterStrength) * 10;
    const colour::Hsv15Color c{uint16((hueT * 32768 + 1800) / 3600), uint16((strengthT * 32768 + 500) / 1000), 32768};
    // The filter colour at full value becomes the three channel gains.
    colour::Hsv15ToRgb15(c, gains);
  }
  for (int32 ch = 0; ch < 3; ++ch) {
    const uint32 g = gains[ch];
    t->gains[ch] = int32(g);
    if (depth == 16) {
      // 32769 entries, each the level scaled by the gain. i * g peaks at 2^30, so it fits in
      // uint32.
      for (uint32 i = 0; i < kLevels; ++i) t->input[ch][i] = uint16((16384 + i * g) >> 15);
    } else {
      // Only 256 entries: the division by 255 both applies the gain and lifts 8-bit samples onto
      // the 0..32768 scale. For example, i = 255 with g = 32768 gives (127 + 8355840) / 255 =
      // 32768.
      for (uint32 i = 0; i < 256; ++i) t->input[ch][i] = uint16((127 + i * g) / 255);
    }
  }
}

// Step 2: the response by hue, between the six anchors.
void BuildHueResponse(const Body& p, ToneTables* t) {
  // With the response off, every anchor stays 0. Brightness then computes keep = (2^30 + 16384) >>
  // 15 = 32768 and returns the pixel's maximum level.
  int32 anchors[6] = {};
  if (p.responseOn)
    for (int32 k = 0; k < 6; ++k) anchors[k] = int32((int64(1000 - p.response[k] * 10) << 15) / 1000);
  for (int32 k = 0; k < 6; ++k) {
    // The (k + 1) % 6 index wraps the magenta segment back to red.
    const int32 a = anchors[k], c = anchors[(k + 1) % 6];
    const bool slowStart = k % 2 == 0;  // starting at red, green or blue
    for (int32 x = 0; x < 1024; ++x) {
      const int32 w = slowStart ? 32768 - kRiseWeights[x] : kRiseWeights[1024 - x];
      // w * (c - a) stays within ±2^30. A negative difference is shifted arithmetically, so a
      // falling segment rounds toward the lower value.
      t->hueResponse[k * 1024 + x] = uint16(a + ((w * (c - a)) >> 15));
    }
  }
  // Brightness can produce hue 6144. For example, r = 3000, g = 0, b = 1 gives 6144 - 1024 / 3000
  // = 6144. This entry repeats red so that the wrap closes.
  t->hueResponse[6144] = t->hueResponse[0];
}

// Step 3: the weight by relative saturation.
void BuildSaturationCurve(const Body& p, ToneTables* t) {
  // With the response off, h is 0 and the curve is the identity.
  const int32 gammaT = p.responseOn ? p.gamma * 10 : 0;
  // The gamma is taken in tenths and made Q15. For example, 20 gives 200 * 32768 / 1000 = 6553.
  const int64 h = (int64(gammaT) << 15) / 1000;
  t->saturationBend = int32(h);
  t->saturationCurve[0] = 0;
  for (int64 i = 1; i < 32768; ++i) {
    // c is the parabola (i - 16384)^2 / 8192, rounded. It is 32768 at both ends and 0 at the
    // middle.
    const int64 c = ((i - 16384) * (i - 16384) + 4096) >> 13;
    int64 f = i;
    if (h > 0) {
      // A positive bend pulls the weight toward a target of 32768 - c below the middle and full
      // weight above it. For example, i = 8192 with h = 16384: c = 8192, the target is 24576, and
      // f = 8192 + 8192 = 16384.
      const int64 target = i >= 16384 ? 32768 : 32768 - c;
      f = i + (((target - i) * h) >> 15);
    } else if (h < 0) {
      // Since h is negative, subtracting moves f toward the target by |h|: toward 0 below the
      // middle and toward c above it. For example, i = 24576 with h = -16384: c = 8192, and f =
      // 24576 - 8192 = 16384.
      const int64 target = i > 16384 ? c : 0;
      f = i - (((target - i) * h) >> 15);
    }
    // f is a blend of i and a target both within 0..32768 by a weight of at most 1.0, so it fits
    // uint16.
    t->saturationCurve[i] = uint16(f);
  }
  // Both ends are pinned: grey keeps weight 0 and full saturation keeps weight 32768, whatever the
  // bend.
  t->saturationCurve[32768] = 32768;
}

// Step 4: negative exposure, print exposure and paper grade, by darkness.
void BuildToneCurve(const Body& p, ToneTables* t) {
  // The curve is indexed by darkness (ConvertPixel looks up 32768 - brightness) and built in
  // channel 0 only. BuildOutput copies it to the other two channels.
  uint16* out = t->output[0];
  if (!p.tonalOn) {
    // Undoing the darkness index makes the output equal the brightness itself.
    for (int32 i = 0; i < kLevels; ++i) out[i] = uint16(32768 - i);
    return;
  }
  // The response at the filter's hue, scaled by its strength, becomes a darkness threshold. For
  // example, hue 30 at strength 95 with all responses at 50 reads entry (300 * 6144 + 1800) / 3600
  // = 512, which is 16384. The threshold is then (16384 * 950 + 500) / 1000 = 15565.
  uint32 count = 0;
  if (p.filterOn) {
    const uint32 hueT = uint32(p.filterHue) * 10, strengthT = uint32(p.filterStrength) * 10;
    count = (uint32(t->hueResponse[(hueT * 6144 + 1800) / 3600]) * strengthT + 500) / 1000;
  }
  // A and B run from -1 to 1. C maps grades -1..5 onto 0..1. g runs from 0.5 at C = 0 to 4.5 at C
  // = 1. The default grade 20 gives C = 0.5 and g ≈ 1.0.
  const double A = p.negativeExposure * 10 * 0.001, B = p.exposure * 10 * 0.001;
  const double C = (p.multigrade + 10) / 60.0;
  const double g = 0.5 * pm::Pow(9, pm::Pow(C, 1.666));
  for (uint32 i = 0; i < kLevels; ++i) {
    // Darkness at or below the threshold maps to 0. The rest is stretched to cover 0..1.
    const double f = i > count ? double(i - count) / double(32768 - count) : 0;
    double n = f;
    // A positive negative exposure pulls n toward a curve that is 0 below half and 4(f - 0.5)^2
    // above it. A negative one pushes n toward 1 by |A|. Either way n stays within 0..1.
    if (A > 0) {
      const double target = f < 0.5 ? 0 : 4 * (f - 0.5) * (f - 0.5);
      n = f + A * (target - f);
    } else if (A < 0) {
      n = f - A * (1 - f);
    }
    // With B at 0 or below this is only a scale down. A positive B replaces it with a pull toward
    // 1 - 4(n - 0.5)^2 below half and toward 1 above.
    double e = n * (1 + B);
    if (B > 0) {
      const double target = n < 0.5 ? 1 - 4 * (n - 0.5) * (n - 0.5) : 1;
      e = n + B * (target - n);
    }
    double m;
    // The two branches meet at e = 0.618 (1/phi), where m = 0.618 for every g. With g = 1 each
    // branch reduces to m = e, so the grade bends contrast around that pivot.
    if (e <= 0.618033988749895) {
      m = pm::Pow(e * 1.6180339887498945, g) * 0.618033988749895;
    } else {
      m = 1 - pm::Pow((1 - e) * 2.618033988749896, g) * 0.381966011250105;
    }
    // m is taken back to a Q15 level, rounded. With every stage neutral this repeats the 32768 - i
    // of the untoned case.
    out[i] = uint16(int32((1 - m) * 32768.0 + 0.5));
  }
}

// Step 5: toning, and the 8-bit scale.
void BuildOutput(const Body& p, int32 depth, ToneTables* t) {
  // The copies give all three channels the same grey before any toning.
  for (int32 ch = 1; ch < 3; ++ch)
    for (int32 i = 0; i < kLevels; ++i) t->output[ch][i] = t->output[0][i];
  // With toning off or at 0 percent the loop is skipped and the output stays neutral.
  const uint32 intensityT = p.toningOn ? uint32(p.intensity) * 10 : 0;
  if (intensityT != 0) {
    for (int32 ch = 0; ch < 3; ++ch) {
      // The 16-bit component is rounded up into Q15: 65535 gives 32768 and 0 gives 0.
      const uint32 k = (uint32(p.toning[ch]) * 32768 + 32767) / 65535;
      // keep moves from 1.0 toward the component as intensity rises. For example, a component of 0
      // at 25 percent gives 32768 - 8192 = 24576, which scales that channel to 75 percent.
      const uint32 keep = 32768 - ((32768 - k) * intensityT + 500) / 1000;
      for (int32 i = 0; i < kLevels; ++i) {
        const int32 e = t->output[ch][i];
        int32 v = int32((uint32(e) * keep + 16384) >> 15);
        // In mode 1, levels above half get back part of what the scaling took. At e = 32768 the
        // correction is exactly 32768 - v, so paper white stays white, while levels at or below
        // half keep the full tint.
        if (p.toningMode == 1 && e > 16384) v = v + int32((int64(e - 16384) * (e - v) + 8192) >> 14);
        t->output[ch][i] = uint16(v);
      }
    }
  }
  // The 8-bit output is rounded to 0..255. For example, 32768 gives 255 and 16384 gives 128.
  if (depth != 16)
    for (int32 ch = 0; ch < 3; ++ch)
      for (int32 i = 0; i < kLevels; ++i) t->output[ch][i] = uint16((uint32(t->output[ch][i]) * 255 + 16384) >> 15);
}

}  // namespace

// The order matters: BuildToneCurve reads hueResponse for its threshold, and BuildOutput starts
// from the tone curve. Any depth other than 16 builds 8-bit tables.
void BuildTables(const Body& p, int32 depth, ToneTables* t) {
  t->depth = depth == 16 ? 16 : 8;
  BuildInput(p, t->depth, t);
  BuildHueResponse(p, t);
  BuildSaturationCurve(p, t);
  BuildToneCurve(p, t);
  BuildOutput(p, t->depth, t);
}

// At 8 bits each output is at most 255, so the masks keep the whole value. The three channels
// share one word, with red in the low byte.
void BuildTables8(const ToneTables& t, Tables8* out) {
  for (int32 k = 0; k < kLevels; ++k)
    out->output[k] = uint32(t.output[0][k] & 255) | uint32(t.output[1][k] & 255) << 8 |
                     uint32(t.output[2][k] & 255) << 16;
  // An 8-bit input entry can reach 32768, which does not fit one byte. Each entry is therefore
  // split into a low plane and a high plane.
  for (int32 c = 0; c < 3; ++c)
    for (int32 i = 0; i < 256; ++i)
      out->inputLow[c][i] = uint8(t.input[c][i]), out->inputHigh[c][i] = uint8(t.input[c][i] >> 8);
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  // The tables depend on the settings after the common block and the depth
  // alone.
  const int32 depth = image.depth == 16 ? 16 : 8;
  // The common block is left out of the comparison, so a change there alone reuses the tables.
  constexpr size_t kAfterCommon = sizeof(CommonParams);
  // builtDepth starts at 0 and never equals 8 or 16, so the first call always builds.
  const bool same = s.builtDepth == depth && std::memcmp(reinterpret_cast<const char*>(&p) + kAfterCommon,
                                                         reinterpret_cast<const char*>(&s.builtFrom) + kAfterCommon,
                                                         sizeof(Body) - kAfterCommon) == 0;
  if (!same) {
    BuildTables(p, depth, &s.tables);
    // Clearing tables8Built forces the packed copy to be rebuilt from the new tables.
    s.builtFrom = p, s.builtDepth = depth, s.tables8Built = false;
  }
  // Process compares this with each tile's planes and falls back to the plain walk when they
  // differ.
  s.planes = image.planes;
  s.row8 = depth == 8 ? VectorRow8(image.planes) : nullptr;
  s.row16 = depth == 16 ? VectorRow16(image.planes) : nullptr;
  // The packed 8-bit tables are built only when a vector row will read them, and at most once per
  // set of tables.
  if (s.row8 && !s.tables8Built) {
    BuildTables8(s.tables, &s.tables8);
    s.tables8Built = true;
  }
  return noErr;
}

namespace {

// ---- Presets -----------------------------------------------------------------

struct FilterPreset {
  const char* name;
  int32 hue, strength;
};
// Hue is in degrees and strength in percent, the same units as the Body fields they are written
// to.
constexpr FilterPreset kFilterPresets[] = {{"Red", 0, 90},    {"Orange", 30, 95}, {"Yellow", 60, 100},
                                           {"Green", 120, 90}, {"Cyan", 180, 90},  {"Blue", 240, 80},
                                           {"Magenta", 300, 85}};

// Red, yellow, green, cyan, blue, magenta, then gamma.
struct ResponsePreset {
  const char* name;
  int32 values[7];
};
// Matches and Apply read the seventh value as the gamma.
constexpr ResponsePreset kResponsePresets[] = {
    {"Linear", {50, 50, 50, 50, 50, 50, 0}},       {"Photoshop", {44, 95, 81, 87, 26, 53, 20}},
    {"Agfa PAN APX", {40, 90, 62, 51, 35, 83, 0}}, {"Ilford DELTA", {52, 65, 68, 70, 45, 65, 0}},
    {"Ilford FP4", {45, 90, 65, 56, 40, 50, 0}},   {"Kodak T-MAX", {40, 71, 87, 76, 82, 92, 0}},
    {"Kodak TRI-X", {38, 82, 63, 72, 68, 90, 0}}};

struct TonalPreset {
  const char* name;
  int32 negativeExposure, exposure, multigrade;
};
// The one tonal preset holds the defaults in kFields, so a fresh Body matches it.
constexpr TonalPreset kTonalPresets[] = {{"Linear", 0, 0, 20}};

// Matched by the colour alone.
struct ToningPreset {
  const char* name;
  uint16 colour[3];
  uint16 mode;
  int32 intensity;
};
// The first colour equals kToningDefaults, so a fresh Body matches entry 0.
constexpr ToningPreset kToningPresets[] = {{"Tobacco", {65535, 49344, 0}, 1, 25}, {"Blue", {0, 0, 65535}, 1, 10}};

enum Group { kFilter, kResponse, kTonal, kToning, kGroups };
// Indexed by Group, these give the id of each group's list control.
constexpr int32 kCombo[kGroups] = {301, 401, 501, 601};
// The names a driving host sets the lists by.
constexpr const char* kPresetNames[kGroups] = {"filterPreset", "responsePreset", "tonalPreset", "toningPreset"};

template <class T, size_t N>
constexpr int32 Count(const T (&)[N]) {
  return int32(N);
}
// Count takes each array's length at compile time, so the counts stay in step with the tables.
constexpr int32 kPresetCount[kGroups] = {Count(kFilterPresets), Count(kResponsePresets), Count(kTonalPresets),
                                         Count(kToningPresets)};

// i must lie within that group's count. Any group past kTonal reads the toning presets.
const char* PresetName(int32 group, int32 i) {
  switch (group) {
    case kFilter: return kFilterPresets[i].name;
    case kResponse: return kResponsePresets[i].name;
    case kTonal: return kTonalPresets[i].name;
    default: return kToningPresets[i].name;
  }
}

bool Matches(const Body& p, int32 group, int32 i) {
  switch (group) {
    case kFilter:
      return p.filterHue == kFilterPresets[i].hue && p.filterStrength == kFilterPresets[i].strength;
    case kResponse: {
      const int32* v = kResponsePresets[i].values;
      for (int32 k = 0; k < 6; ++k)
        if (p.response[k] != v[k]) return false;
      // Gamma is compared too, so moving gamma alone breaks a response match.
      return p.gamma == v[6];
    }
    case kTonal:
      return p.negativeExposure == kTonalPresets[i].negativeExposure && p.exposure == kTonalPresets[i].exposure &&
             p.multigrade == kTonalPresets[i].multigrade;
    default:
      for (int32 k = 0; k < 3; ++k)
        if (p.toning[k] != kToningPresets[i].colour[k]) return false;
      return true;
  }
}

// The first preset equal to the current values, or -1.
int32 Matching(const Body& p, int32 group) {
  // Given duplicate presets, the earliest one wins.
  for (int32 i = 0; i < kPresetCount[group]; ++i)
    if (Matches(p, group, i)) return i;
  return -1;
}

// Only preset fields are written; the on/off switches are left as they are.
void Apply(Body* p, int32 group, int32 i) {
  switch (group) {
    case kFilter:
      p->filterHue = kFilterPresets[i].hue, p->filterStrength = kFilterPresets[i].strength;
      break;
    case kResponse:
      for (int32 k = 0; k < 6; ++k) p->response[k] = kResponsePresets[i].values[k];
      p->gamma = kResponsePresets[i].values[6];
      break;
    case kTonal:
      p->negativeExposure = kTonalPresets[i].negativeExposure, p->exposure = kTonalPresets[i].exposure;
      p->multigrade = kTonalPresets[i].multigrade;
      break;
    default:
      for (int32 k = 0; k < 3; ++k) p->toning[k] = kToningPresets[i].colour[k];
      // Mode and intensity are applied as well, even though matching ignores them.
      p->toningMode = kToningPresets[i].mode, p->intensity = kToningPresets[i].intensity;
      break;
  }
}

void Rematch(const DialogContext& c, int32 group) {
  // -1 travels through intptr_t so the list receives it intact, which leaves no item selected.
  os::SendMessage(os::GetDlgItem(c.dialog, kCombo[group]), os::CB_SETCURSEL,
                  uintptr_t(intptr_t(Matching(c.Live<Body>(), group))), 0);
}

// ---- Swatches and readout ------------------------------------------------------

constexpr int32 kFilterSwatch = 302, kToningSwatch = 602, kHueBar = 403;
// Red, green and blue take ids 11 to 13.
constexpr int32 kReadRed = 11, kReadInk = 21, kReadDensity = 22;

// The row and column arguments are ignored, so the swatch is one flat colour. Negative settings
// are held at 0. The Q15 result is widened to 16 bits with rounding, so 32768 gives 65535.
void FilterRows(const void* params, int32, int32, int32, uint16 rgb[3]) {
  const Body& p = *static_cast<const Body*>(params);
  const uint32 hue = uint32(p.filterHue < 0 ? 0 : p.filterHue), strength = uint32(p.filterStrength < 0 ? 0 : p.filterStrength);
  const colour::Hsv15Color hsv{uint16((hue * 32768 + 180) / 360), uint16((strength * 32768 + 50) / 100), 32768};
  uint16 c[3];
  colour::Hsv15ToRgb15(hsv, c);
  for (int32 k = 0; k < 3; ++k) rgb[k] = uint16((uint32(c[k]) * 65535 + 16384) / 32768);
}

void ToningRows(const void* params, int32, int32, int32, uint16 rgb[3]) {
  // The stored 16-bit colour is shown as it is.
  for (int32 c = 0; c < 3; ++c) rgb[c] = static_cast<const Body*>(params)->toning[c];
}

void SetIfChanged(os::Window dialog, int32 id, const char* text) {
  char now[32];
  // The text is rewritten only when it differs from what is shown or cannot be read.
  if (os::GetDlgItemText(dialog, id, now, sizeof now) >= 0 && std::strcmp(now, text) == 0) return;
  os::SetDlgItemText(dialog, id, text);
}

// The source colour as reflectance, and the rendered grey as ink percent and
// as density on a paper whose black reflects 10^-2.15.
int32 Probe(const DialogContext& c, const PixelProbe* probe, bool) {
  if (!probe) {
    // Without a probe, all five readouts are blanked.
    for (int32 id : {kReadRed, kReadRed + 1, kReadRed + 2, kReadInk, kReadDensity}) os::SetDlgItemText(c.dialog, id, "");
    return 0;
  }
  auto level = [](int32 v) { return v < 0 ? 0 : v > 32768 ? 32768 : v; };
  char text[32];
  for (int32 k = 0; k < 3; ++k) {
    // Each source level is clamped, then shown in thousandths with three decimals. For example,
    // 16384 gives 500.
    FormatFixed((level(probe->before[k]) * 1000 + 16384) >> 15, 3, text, sizeof text);
    os::SetDlgItemText(c.dialog, kReadRed + k, text);
  }
  // The ink is read from the first output channel only.
  const int32 ink = 32768 - level(probe->after[0]);
  // Tenths of a percent: an ink of 16384 gives 500, shown to one decimal place.
  FormatFixed((ink * 1000 + 16384) >> 15, 1, text, sizeof text);
  std::strcat(text, "%");
  SetIfChanged(c.dialog, kReadInk, text);
  const double black = pm::Pow(10, -2.15);
  // No ink gives reflectance 1 and density 0. Full ink gives the paper black, which is density
  // 2.15.
  const double reflectance = 1 - (1 - black) * ink / 32768;
  const float density = float(-pm::Log10(reflectance));
  const int32 thousandths = int32(density * 1000 + 0.5f);
  // Density is rounded to thousandths, then to hundredths. For example, 2.15 gives 2150, then
  // (2150 + 5) / 10 = 215.
  FormatFixed((thousandths + 5) / 10, 2, text, sizeof text);
  SetIfChanged(c.dialog, kReadDensity, text);
  return 0;
}

// ---- Dialog hooks --------------------------------------------------------------

void RefreshDialog(const DialogContext& c) {
  // All four lists are rematched, since one preset or one edit can change what matches.
  for (int32 g = 0; g < kGroups; ++g) Rematch(c, g);
  ui::InvalidateSwatch(c.dialog, kFilterSwatch);
  ui::InvalidateSwatch(c.dialog, kToningSwatch);
}

void InitDialog(const DialogContext& c) {
  for (int32 g = 0; g < kGroups; ++g) {
    const os::Window box = os::GetDlgItem(c.dialog, kCombo[g]);
    // Each list is emptied first, so repeated inits do not add the presets twice.
    os::SendMessage(box, os::CB_RESETCONTENT, 0, 0);
    for (int32 i = 0; i < kPresetCount[g]; ++i)
      os::SendMessage(box, os::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(PresetName(g, i)));
    // Each list is registered under its name in kPresetNames, so a driving host can set it.
    ui::DescribeValue(c, kCombo[g], kPresetNames[g]);
  }
  ui::AttachSwatch(c.dialog, kFilterSwatch, FilterRows);
  ui::AttachSwatch(c.dialog, kToningSwatch, ToningRows);
  ui::AttachHueBar(c.dialog, kHueBar, colour::PureHueRgb15);
  // The lists start on whichever presets the loaded values match.
  RefreshDialog(c);
}

int32 HandleCommand(const DialogContext& c, uintptr_t wParam, intptr_t) {
  const int32 id = int32(os::LoWord(wParam));
  const uint32 code = os::HiWord(wParam);
  Body& p = c.Live<Body>();
  if (id == kToningSwatch) {
    // The host's colour picker; a cancel keeps the colour and still refreshes.
    ui::PickColour(c.record, p.toning);
    // The refresh runs even after a cancel.
    RefreshDialog(c);
    return 1;
  }
  if (id == kFilterSwatch) {
    // Clicking the filter's swatch only beeps; its colour follows the hue and strength sliders
    // instead.
    os::Beep(880, 100);
    return 0;
  }
  for (int32 g = 0; g < kGroups; ++g) {
    if (id != kCombo[g]) continue;
    const os::Window box = os::GetDlgItem(c.dialog, id);
    // Only a selection change made while that list has focus is acted on.
    if (code != os::CBN_SELCHANGE || os::GetFocus() != box) return 0;
    const int32 item = int32(os::SendMessage(box, os::CB_GETCURSEL, 0, 0));
    // A -1, an out-of-range index or the preset that already matches leaves the values alone and
    // returns 0. Only a real change returns 1.
    if (item < 0 || item >= kPresetCount[g] || item == Matching(p, g)) return 0;
    // The refresh after applying rematches every list and repaints both swatches.
    Apply(&p, g, item);
    RefreshDialog(c);
    return 1;
  }
  return 0;
}

// The list of the dragged row's group follows it; the filter's swatch at once.
void Dragged(const DialogContext& c, const ParamField& field) {
  const char* name = field.name;
  // The filter's swatch is redrawn at once, not just invalidated, so it follows the drag.
  if (!std::strcmp(name, "filterHue") || !std::strcmp(name, "filterStrength")) {
    ui::RedrawSwatch(c.dialog, kFilterSwatch);
    Rematch(c, kFilter);
  } else if (!std::strcmp(name, "response") || !std::strcmp(name, "gamma")) {
    Rematch(c, kResponse);
  } else if (!std::strcmp(name, "intensity")) {
    Rematch(c, kToning);
  } else {
    // Any field not named above falls through to the tonal rematch.
    Rematch(c, kTonal);
  }
}

// The render path is built from Kernel. Dialog events go to the five hooks above. The preview
// supports panning and the probe readout.
constexpr PluginDescriptor kMonotique{
    .signature = FourCC("Mntq"),
    .version = 2,
    .variantTag = FourCC("pro "),
    .variantNumber = 200,
    .blockSize = 364,
    .resources = PluginResources,
    .checks = kCheckRGBOnly,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog,
               .refresh = RefreshDialog,
               .command = HandleCommand,
               .probe = Probe,
               .dragged = Dragged},
    .preview = PreviewVariant::PanAndProbe,
};

}  // namespace

}  // namespace vl::monotique

VL_PLUGIN(vl::monotique::kMonotique)
