/*
 * Builds the plug-in's property list in memory for each architecture and checks it in two ways:
 * byte by byte, walking its little-endian header and properties, and through the host's parser,
 * which must also refuse cut or damaged copies. The plug-in's resource table is then checked for
 * its strings and for the common controls that ExpandDialogControls places before each dialog's
 * own. Pipl and LE are helpers for the property-list tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/platform/resources.h"
#include "host/lib/pipl.h"

using namespace vl;

namespace {

// The first call, with no buffer, gives the size needed; the second fills a buffer of exactly that
// size.
std::vector<uint8> Pipl(bool x86_64) {
  std::vector<uint8> b(size_t(BuildPiplFor(PluginResources(), x86_64, nullptr, 0)));
  BuildPiplFor(PluginResources(), x86_64, b.data(), int32(b.size()));
  return b;
}

// Reads the 4 bytes at p as a little-endian 32-bit value, whatever the machine's own byte order.
uint32 LE(const uint8* p) { return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24; }

}  // namespace

TEST(PropertyList, LayoutAndPaddedLengths) {
  const std::vector<uint8> b = Pipl(true);
  ASSERT_GE(b.size(), 10u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 0);
  // The ten-byte header is two bytes, a zero word, then the property count 9, which the walk below
  // relies on.
  EXPECT_EQ(LE(&b[2]), 0u);
  EXPECT_EQ(LE(&b[6]), 9u);
  // The first property, kind: vendor and key as little-endian codes, so the
  // file reads "MIB8", "dnik", and the value 8BFM reads "MFB8".
  EXPECT_EQ(std::memcmp(&b[10], "MIB8dnik", 8), 0);
  // Each property is a 16-byte head of vendor, key, a zero word and the value length, then the
  // value, here 4 bytes.
  EXPECT_EQ(LE(&b[18]), 0u);
  EXPECT_EQ(LE(&b[22]), 4u);
  EXPECT_EQ(std::memcmp(&b[26], "MFB8", 4), 0);
  // Walk every property: each stored length is a multiple of 4 and the
  // walk ends exactly at the end.
  size_t at = 10;
  std::vector<std::string> keys;
  // Nine properties, matching the count in the header; a key sits 4 bytes into its property and
  // the length 12 bytes in.
  for (int i = 0; i < 9; ++i) {
    const uint32 len = LE(&b[at + 12]);
    EXPECT_EQ(len % 4, 0u);
    keys.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
    // The stored length already includes the padding to 4, so the next property starts 16 + len
    // bytes on.
    at += 16 + len;
  }
  EXPECT_EQ(at, b.size());
  EXPECT_EQ(keys, (std::vector<std::string>{"dnik", "srev", "ytrp", "gtac", "eman", "4668", "edom", "lbne",
                                            "icif"}));
}

TEST(PropertyList, ValuesReadBack) {
  // Each check runs under both architectures; only the entry point property moves between them.
  for (bool x64 : {true, false}) {
    const std::vector<uint8> b = Pipl(x64);
    host::PiplInfo p;
    std::string error;
    ASSERT_TRUE(host::ParsePipl(b.data(), b.size(), &p, &error)) << error;
    EXPECT_EQ(p.kind, FourCC("8BFM"));
    EXPECT_EQ(p.version, 0x00040000u);
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(p.category, "velantra");
    EXPECT_EQ(p.name, "Testbed...");
    EXPECT_EQ(p.entryX64, x64 ? "ENTRYPOINT" : "");
    EXPECT_EQ(p.entryX86, x64 ? "" : "ENTRYPOINT");
    EXPECT_EQ(p.modes, 0x1000);
    EXPECT_EQ(p.enable, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)");
    // Seven cases of four bytes each; only the third byte differs, set for the first two cases
    // alone.
    ASSERT_EQ(p.fici.size(), 28u);
    for (int c = 0; c < 7; ++c) {
      EXPECT_EQ(p.fici[4 * c], 1);
      EXPECT_EQ(p.fici[4 * c + 1], 1);
      EXPECT_EQ(p.fici[4 * c + 2], c < 2 ? 1 : 0) << "case " << c + 1;
      EXPECT_EQ(p.fici[4 * c + 3], 0);
    }
  }
}

TEST(PropertyList, DamagedListsAreRejectedNotOverread) {
  std::vector<uint8> b = Pipl(true);
  host::PiplInfo p;
  std::string error;
  // Cuts at nothing, inside the header, inside the first property and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(9), size_t(20), b.size() - 1}) {
    std::vector<uint8> part(b.begin(), b.begin() + ptrdiff_t(cut));
    EXPECT_FALSE(host::ParsePipl(part.data(), part.size(), &p, &error)) << cut;
  }
  // Bytes 22 and 23 are the low half of the first property's length word, which becomes 0xFFFF.
  b[22] = 0xFF;  // a length far past the end
  b[23] = 0xFF;
  EXPECT_FALSE(host::ParsePipl(b.data(), b.size(), &p, &error));
}

TEST(Resources, StringsAndCommonControls) {
  const ResourceDesc& r = PluginResources();
  EXPECT_STREQ(FindString(r, 16000), "Testbed");
  EXPECT_STREQ(FindString(r, 2010), "This plug-in encountered unknown parameters.");
  // Ids absent from the table give null rather than an empty string.
  EXPECT_EQ(FindString(r, 1301), nullptr);
  EXPECT_EQ(FindString(r, 4242), nullptr);

  ControlDesc c[64];
  const int32 n = ExpandDialogControls(r.dialogs[0], c, 64);
  // The eleven common controls come first, so n counts them plus the dialog's own controls.
  ASSERT_EQ(n, 11 + r.dialogs[0].controls.count);
  const struct {
    int16 id;
    const char* text;
    int16 x, y, w, h;
  } expected[] = {{1, "OK", 255, 10, 38, 14},    {2, "Cancel", 255, 30, 38, 14}, {3, "Load...", 255, 60, 38, 14},
                  {4, "Save...", 255, 80, 38, 14}, {5, "", 25, 9, 220, 150},   {6, "Preview", 255, 145, 41, 11},
                  {8, "", 105, 161, 10, 10},     {9, "", 115, 161, 40, 10},    {10, "", 155, 161, 10, 10}};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c[i].id, expected[i].id);
    EXPECT_STREQ(c[i].text, expected[i].text);
    EXPECT_EQ(c[i].x, expected[i].x);
    EXPECT_EQ(c[i].y, expected[i].y);
    EXPECT_EQ(c[i].w, expected[i].w);
    EXPECT_EQ(c[i].h, expected[i].h);
  }
  EXPECT_EQ(c[1].kind, CtlKind::PushButton);
  EXPECT_EQ(c[0].kind, CtlKind::DefPushButton);
  EXPECT_EQ(c[4].kind, CtlKind::Placeholder);
  EXPECT_EQ(c[10].kind, CtlKind::Icon);
  // The icon sits 10 units above the dialog's bottom edge, whatever the dialog's height.
  EXPECT_EQ(c[10].x, 212);
  EXPECT_EQ(c[10].y, r.dialogs[0].h - 10);
}
