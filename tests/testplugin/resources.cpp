// Resources of the test plug-in: a small PARAM_DLG with one slider.
#include "framework/core/resources.h"

namespace vl {

namespace {

const ParamLayout kLayout{};

const ControlDesc kControls[] = {
    {-1, CtlKind::Label, "Gain", 30, 180, 30, 8, 0, false},
    {101, CtlKind::Trackbar, "", 60, 178, 100, 16, 0, false},
    {201, CtlKind::Edit, "", 165, 180, 23, 11, 0, false},
    {-1, CtlKind::Label, "Offset", 30, 200, 30, 8, 0, false},
    {102, CtlKind::Trackbar, "", 60, 198, 100, 16, 0, false},
    {202, CtlKind::Edit, "", 165, 200, 23, 11, 0, false},
};

const DialogDesc kDialogs[] = {
    {-1, nullptr, 300, 230, kDialogModal, &kLayout, kControls, int32(sizeof kControls / sizeof kControls[0])},
};

const ResourceDesc kResources = {
    "Testbed",
    nullptr,
    {kModeRGB, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)", true},
    nullptr,
    0,
    kDialogs,
    1,
};

}  // namespace

const ResourceDesc& PluginResources() { return kResources; }

}  // namespace vl
