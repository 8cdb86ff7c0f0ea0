// The selector handlers and the about box: the top of the framework, which
// runs a filter through its parameters, dialog and render.
#pragma once

#include "interface/host_api.h"

namespace vl {

int32 DoAbout(AboutRecord* about);
int32 DoParameters(FilterRecord* record);
int32 DoPrepare(FilterRecord* record);
int32 DoStart(FilterRecord* record);
int32 DoContinue(FilterRecord* record);
int32 DoFinish(FilterRecord* record);

// The entry point's dispatch, for the exported function of each build.
void Dispatch(int16 selector, void* record, int16* result);

// Where the about box goes on its owner: (W - 427) / 2, (H - 252) / 3.
struct AboutPlacement {
  int32 x, y, width, height;
};
AboutPlacement PlaceAboutBox(int32 ownerWidth, int32 ownerHeight);

}  // namespace vl
