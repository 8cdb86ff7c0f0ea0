// What the targets that run a plug-in share: the plug-in's code, linked into
// the target, behind a library our host calls, and a private folder for the
// files of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "host/image.h"
#include "host/lib/library.h"

namespace vl::fuzz {

// The plug-in linked into this target.
const host::PluginLibrary& Plugin();

// A folder of this process's own, removed when it exits.
const std::filesystem::path& Folder();

// Replaces the file with the bytes; aborts when it cannot.
void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size);

// Samples with both extremes of the depth in every plane, then a pattern.
host::Image TestImage(int32_t width, int32_t height, int32_t planes, int32_t depth,
                      host::ColourModel model = host::ColourModel::RGB);

}  // namespace vl::fuzz
