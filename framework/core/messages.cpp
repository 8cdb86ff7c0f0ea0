/*
 * Shows an error box whose title is string 16000 and whose text is string id, falling back to
 * built-in text for two codes and to a generic line naming the code for any other.
 */
#include <cstdio>

#include "framework/core/messages.h"
#include "framework/platform/os.h"

namespace vl {

namespace {

// Texts for codes the string table has none for.
const char* FallbackText(int32 id) {
  switch (id) {
    case 1301:
      return "This plug-in needs the red, green and blue channels. \rPlease select all three in "
             "the channel palette.";
    case 1203:
      return "This application is incompatible with this plugin. \rThe host application does not "
             "support displayPixels.";
    default:
      return nullptr;
  }
}

}  // namespace

void ShowMessage(int32 id) {
  char title[64];
  char text[256];
  // A missing title string leaves an empty title rather than uninitialised bytes.
  if (os::LoadString(16000, title, sizeof title) == 0) title[0] = 0;
  if (os::LoadString(id, text, sizeof text) == 0) {
    if (const char* f = FallbackText(id)) {
      std::snprintf(text, sizeof text, "%s", f);
    } else {
      std::snprintf(text, sizeof text, "An error occurred (code %d).", int(id));
    }
  }
  os::MessageBoxError(title, text);
}

}  // namespace vl
