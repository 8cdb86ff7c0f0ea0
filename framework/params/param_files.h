// Parameter files (*.prm) and the last-used settings file: one parameter
// block, big-endian.
#pragma once

#include <string>

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl {

// The dialog's Load... and Save... flows. 0 also after a cancel or a rejected
// file (which shows its message); otherwise the system's code. A file's
// body passes the plug-in's adopt hook (with the run's record) before it
// replaces the live parameters.
int32 LoadParamFile(const FilterRecord* record = nullptr);
int32 SaveParamFile();

// Overlays block (machine order) with the settings file when it holds this
// plug-in's block; a missing or foreign file leaves block alone. Reading
// needs only read access. A file that exists but cannot be read (or is not
// a regular file) is never replaced by this session's WriteSettingsFile,
// which returns the reading's code instead. The file's body passes the
// plug-in's adopt hook (with the run's record) before it overlays block.
int32 ReadSettingsFile(void* block, const FilterRecord* record = nullptr);
// Replaces the settings file whole (see os::WriteWholeFile), creating its
// two folders.
int32 WriteSettingsFile(const void* block);

// The readers themselves, on a file's bytes in memory (at most a block's
// worth is read, as from the file). ParamsFromFile swaps a parameter file
// holding this plug-in's block into body (machine order) and returns 0, or
// the id of the message that refuses it (2011 another plug-in's, 2012 not
// parameters or cut short, 2013 another version). SettingsFromFile overlays
// block (machine order) with a settings file of this plug-in's whole block
// and says whether it did. SettingsFileBytes is block as both files hold
// it: blockSize bytes into file. Both pass the body through the plug-in's
// adopt hook (with record, null outside a host call); a body it refuses
// leaves what was there.
int32 ParamsFromFile(const uint8* bytes, int32 size, void* body, const FilterRecord* record = nullptr);
bool SettingsFromFile(const uint8* bytes, int32 size, void* block, const FilterRecord* record = nullptr);
void SettingsFileBytes(const void* block, uint8* file);

// The settings file's path, creating its folders when asked; for tools and
// tests.
int32 SettingsFilePath(std::string* path, bool createFolders);

}  // namespace vl
