// Resources of the test plug-ins: a small PARAM_DLG with two sliders.
#include "framework/platform/resources.h"
#include "tests/testplugin/testbed.h"

#ifdef VL_TESTBED_SCALED
// The display name follows the build, matching the scaled or plain descriptor in testbed.cpp.
#define VL_TESTBED_NAME "Testprobe"
#else
#define VL_TESTBED_NAME "Testbed"
#endif

namespace vl {

namespace {

// Each trackbar and the edit after it name the same field, so both show one parameter. Label 300
// is the one ShowProbe writes.
const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Gain", 30, 180, 30, 8},
    {101, CtlKind::Trackbar, "", 60, 178, 100, 16, 0, false, "gain"},
    {201, CtlKind::Edit, "", 165, 180, 23, 11, 0, false, "gain"},
    {-1, CtlKind::Label, "%", 190, 181, 8, 8},
    {-1, CtlKind::Label, "Offset", 30, 200, 30, 8},
    {102, CtlKind::Trackbar, "", 60, 198, 100, 16, 0, false, "offset"},
    {202, CtlKind::Edit, "", 165, 200, 23, 11, 0, false, "offset"},
    {300, CtlKind::Label, "", 30, 215, 260, 8},  // the last probe, as text
};

const DialogDesc kDialogs[] = {
    {.w = 300, .h = 230, .common = &kStandardLayout, .controls = kControls},
};

// The scaled build declares five image modes, with their 16-bit forms in the condition string. The
// plain build declares RGB alone.
const ResourceDesc kResources{
    .displayName = VL_TESTBED_NAME,
#ifdef VL_TESTBED_SCALED
    .pipl = {kModeGray | kModeRGB | kModeCMYK | kModeMultichannel | kModeLab,
             "in (PSHOP_ImageMode, GrayScaleMode, RGBMode, CMYKMode, MultichannelMode, LabMode, Gray16Mode, "
             "RGB48Mode, Lab48Mode, CMYK64Mode)",
             false},
#else
    .pipl = {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)", true},
#endif
    .dialogs = kDialogs,
    .params = &testbed::kParams,
};

}  // namespace

// Returns the static descriptor, which lives for the whole run.
const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
