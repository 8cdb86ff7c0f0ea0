// The plug-in's message boxes.
#pragma once

#include "interface/host_api.h"

namespace vl {

// Shows string id of the string table in a task-modal error box titled with
// the display name.
void ShowMessage(int32 id);

}  // namespace vl
