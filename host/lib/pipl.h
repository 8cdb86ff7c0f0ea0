// Reading a plug-in's property list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vl::host {

struct PiplInfo {
  uint32_t kind = 0;
  uint32_t version = 0;  // major << 16 | minor
  int32_t priority = 0;
  std::string category;
  std::string name;      // the menu entry
  std::string entryX86;  // "wx86"
  std::string entryX64;  // "8664"
  uint16_t modes = 0;    // high byte first in the list
  std::string enable;
  std::vector<uint8_t> fici;  // 4 bytes per case
  int32_t propertyCount = 0;
};

// Parses property-list bytes. A malformed list gives false and a reason;
// nothing is read outside the bytes.
bool ParsePipl(const uint8_t* data, size_t size, PiplInfo* out, std::string* error);

// The supported modes as words: "Grayscale, RGB, ...".
std::string ModesText(uint16_t modes);

}  // namespace vl::host
