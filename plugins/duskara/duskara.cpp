// Duskara's hooks: parameters from the gradient body's field table, the
// common RGB check, the setup of the band and the tables, the blends, and the
// gradient dialog pieces on PARAM_DLG.
#include "plugins/duskara/duskara.h"

#include <cmath>

#include "framework/core/globals.h"
#include "framework/core/pmath.h"
#include "framework/core/plugin.h"
#include "framework/ui/param_dialog.h"

namespace vl {

namespace {

using duskara::GradientParams;

constexpr gradient::GradientFields kFields = gradient::MakeFields(duskara::kDefaults);
// showDialog stays in machine order in files: files already written rely on it.
const ParamTable kTable{kFields.fields, 9, /*swapShowDialog=*/false};
const PluginIdentity kIdentity{FourCC("Dska"), 6, FourCC("std "), 201, gradient::kBlockSize, &kTable,
                               PreviewVariant::PanOnly};

// Rebuilt by every PrepareRender, read by the tile walk that follows.
struct State {
  gradient::GradientGeometry geometry;
  duskara::Tables tables;
};
State gState;

GradientParams& Params() { return Live<GradientParams>(); }

}  // namespace

void duskara::BuildTables(const GradientParams& p, Tables* t) {
  // The powers are the portable ones so that every build has the same
  // tables; the power 0.5 is the square root, exact everywhere.
  const int32 h = p.highlight * 32768 / 100;
  for (int32 i = 0; i <= 2048; ++i)
    t->highlightCurve[2048 - i] = int32(std::sqrt(i / 2048.0) * (32768 - h) + h + 0.5);

  const int32 maxQ = (p.maximum * 20972 + 16) / 128;
  const int32 minQ = (p.minimum * 20972 + 16) / 128;
  for (int32 r = 0; r <= 2048; ++r) {
    const double C = r / 2048.0;
    const double D = pm::Pow(C, 1.1);
    const double G = 1 - pm::Pow(1 - C, 1.3);
    const double W = (G - D) * C + D;
    const auto K = uint32(int32(W * (maxQ - minQ) + minQ));
    for (int32 c = 0; c < 3; ++c) t->absorption[c][r] = int32((K * (65535u - p.colour[c]) + 16384) >> 15);
  }
}

const PluginIdentity& Identity() { return kIdentity; }

int16 CheckImage(FilterRecord* record) { return CommonCheckImage(record, kCheckRGBOnly); }

void SetDefaultParams(FilterRecord* record, void* body) { DefaultSetDefaultParams(record, body); }
void CopyParams(const void* from, void* to) { DefaultCopyParams(from, to); }
void SwapParams(const void* from, void* to) { DefaultSwapParams(from, to); }
void ClampParams(void* body) { DefaultClampParams(body); }

int16 PrepareRender(FilterRecord* record) {
  gState.geometry = gradient::ComputeGeometry(record, Params());
  duskara::BuildTables(Params(), &gState.tables);
  return noErr;
}

void AdjustInputRect(FilterRecord* record) { DefaultAdjustInputRect(record); }

void ProcessTile8(FilterRecord* record) {
  const duskara::Tables& t = gState.tables;
  gradient::WalkTile<uint8>(record, gState.geometry,
                            [&t](const uint8* s, uint8* d, int32 w) { duskara::Blend8(t, s, d, w); });
}

void ProcessTile16(FilterRecord* record) {
  const duskara::Tables& t = gState.tables;
  gradient::WalkTile<uint16>(record, gState.geometry,
                             [&t](const uint16* s, uint16* d, int32 w) { duskara::Blend16(t, s, d, w); });
}

int32 ScratchSize(FilterRecord* record) { return DefaultScratchSize(record); }
int16 InitScratch(FilterRecord* record, void* scratch) { return DefaultInitScratch(record, scratch); }
void ReleaseScratch() { DefaultReleaseScratch(); }

// Four sliders from trackbar 101 and edit 201, whole numbers.
int16 RunDialog(FilterRecord* record) { return int16(RunParamDialog(record, 4, 101, 201, 0)); }

int32 GetSliderValue(int32 row) { return gradient::GetSliderValue(Params(), row); }
void SetSliderValue(int32 row, int32 value) { gradient::SetSliderValue(Params(), row, value); }
void SetupSlider(os::Window trackbar) { gradient::SetupSlider(trackbar); }
void InitDialog(FilterRecord*, os::Window dialog) { gradient::InitDialog(dialog); }
void RefreshDialog(os::Window dialog) { gradient::RefreshDialog(dialog); }
int32 HandleCommand(FilterRecord* record, os::Window dialog, uintptr_t wParam, intptr_t) {
  return gradient::HandleCommand(record, dialog, wParam);
}
void SliderDragged(FilterRecord*, os::Window dialog, int32 trackbarId) { gradient::SliderDragged(dialog, trackbarId); }
int32 ValidateDialog(os::Window dialog) { return DefaultValidateDialog(dialog); }

}  // namespace vl
