/*
 * Gives each fuzz target three things that live for the whole process: a library bound to the
 * plug-in linked into it, a scratch folder, and deterministic test images. Plugin and Folder build
 * their object on the first call and never free it, so every input of a run shares one library and
 * one folder.
 */
#include "fuzz/plugin_host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "framework/lifecycle/lifecycle.h"

namespace vl::fuzz {

namespace fs = std::filesystem;

namespace {

// Each selector goes straight to the framework's dispatcher; the data argument is not used.
void Entry(int16 selector, void* record, intptr_t* data, int16* result) {
  (void)data;
  Dispatch(selector, record, result);
}

void RemoveFolder() {
  std::error_code ec;
  fs::remove_all(Folder(), ec);
}

}  // namespace

const host::PluginLibrary& Plugin() {
  static host::PluginLibrary* library = [] {
    auto* l = new host::PluginLibrary;
    l->Bind(Entry);
    return l;
  }();
  return *library;
}

const fs::path& Folder() {
  // Never destroyed: the exit handler still needs it.
  static const fs::path* folder = [] {
    std::string name = (fs::temp_directory_path() / "velantra-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("velantra fuzz: cannot make a scratch folder");
      std::abort();
    }
    auto* path = new fs::path(name);
    return path;
  }();
  // Registered once, only after the folder exists, so that RemoveFolder always has a folder to
  // remove at exit.
  static const bool removedAtExit = std::atexit(RemoveFolder) == 0;
  (void)removedAtExit;
  return *folder;
}

void WriteFile(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "velantra fuzz: cannot write %s\n", path.string().c_str());
    std::abort();
  }
}

host::Image TestImage(int32_t width, int32_t height, int32_t planes, int32_t depth, host::ColourModel model) {
  host::Image im;
  im.Allocate(width, height, planes, depth, model);
  const uint32_t full = depth == 16 ? 32768u : 255u;
  uint32_t state = 0x9E3779B9u;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t i = 0; i < width * planes; ++i) {
      state = state * 1664525u + 1013904223u;
      const int32_t pixel = y * width + i / planes;
      // The generator is reseeded on every call, so one size always gives one image. Pixel 0 is 0
      // and pixel 1 is full in every plane (255, or 32768 at 16 bits). The rest take values from 0
      // to full.
      const uint32_t v = pixel == 0 ? 0 : pixel == 1 ? full : (state >> 8) % (full + 1);
      if (depth == 16) {
        im.Row16(y)[i] = uint16_t(v);
      } else {
        im.Row(y)[i] = uint8_t(v);
      }
    }
  }
  return im;
}

}  // namespace vl::fuzz
