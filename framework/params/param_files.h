// Parameter files (*.prm) and the last-used settings file: one parameter
// block, big-endian.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl {

// The dialog's Load... and Save... flows. 0 also after a cancel or a rejected
// file (which shows its message); otherwise the system's code.
int32 LoadParamFile();
int32 SaveParamFile();

// Builds the settings path (creating its two folders) and opens the file
// exclusively, creating it empty if missing.
int32 OpenSettingsFile(os::File* file);
// Overlays block (machine order) with the settings file when it holds this
// plug-in's block; a missing or foreign file leaves block alone.
int32 ReadSettingsFile(void* block);
int32 WriteSettingsFile(const void* block);

// The settings file's path, without creating anything; for tools and tests.
int32 SettingsFilePath(char* path, int32 capacity, bool createFolders);

}  // namespace vl
