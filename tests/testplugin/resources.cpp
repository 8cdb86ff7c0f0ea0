// Resources of the test plug-ins: a small PARAM_DLG with two sliders. The
// same sources build "Testbed" (whole numbers, pan-only preview) and, with
// VL_TESTBED_SCALED, "Testprobe" (one decimal, pan-and-probe preview).
#include "framework/platform/resources.h"

#ifdef VL_TESTBED_SCALED
#define VL_TESTBED_NAME "Testprobe"
#else
#define VL_TESTBED_NAME "Testbed"
#endif

namespace vl {

namespace {

const ParamLayout kLayout{};

const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Gain", 30, 180, 30, 8},
    {101, CtlKind::Trackbar, "", 60, 178, 100, 16},
    {201, CtlKind::Edit, "", 165, 180, 23, 11, 0, false, "gain", "%"},
    {-1, CtlKind::Label, "%", 190, 181, 8, 8},
    {-1, CtlKind::Label, "Offset", 30, 200, 30, 8},
    {102, CtlKind::Trackbar, "", 60, 198, 100, 16},
    {202, CtlKind::Edit, "", 165, 200, 23, 11, 0, false, "offset", "levels"},
    {300, CtlKind::Label, "", 30, 215, 260, 8},  // the last probe, as text
};

const DialogDesc kDialogs[] = {
    {-1, nullptr, 300, 230, kDialogModal, &kLayout, kControls, int32(sizeof kControls / sizeof kControls[0])},
};

const ResourceDesc kResources = {
    VL_TESTBED_NAME,
    nullptr,
#ifdef VL_TESTBED_SCALED
    {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
     "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, RGB48Mode, "
     "Lab48Mode, CMYK64Mode)",
     false},
#else
    {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)", true},
#endif
    nullptr,
    0,
    kDialogs,
    1,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
