/*
 * Checks the table-driven parameter operations on a body built by hand: defaults, copying, the
 * byte-order swap for files, clamping and lookup by name. The initializers and the expectations
 * show each ParamField's layout: a name, offset and size, flags, a default, a minimum and a
 * maximum, and optionally an element count. showDialog and paramName have no entries, yet
 * defaults, copy and swap handle them. padding is in no entry, so it shows which bytes the table
 * leaves alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/utils.h"
#include "framework/params/param_table.h"

using namespace vl;

namespace {

// A body with one field of every kind of treatment.
struct Body {
  // Set to 1 by TableDefaults even though the table does not list it.
  int32 showDialog;
  // A length-prefixed name: byte 0 holds the length and the characters follow it.
  uint8 paramName[256];
  int32 level;       // standard: copied, swapped, clamped, stored
  uint16 colour[3];  // an array of 16-bit fields
  uint16 padding;    // not in the table: never copied or stored
  int32 machine;     // stored in machine order (copied, not swapped)
  int8 small;        // one byte, signed
};

// machine has kFieldCopy | kFieldFile but not kFieldStd, so it is copied and stored without a swap
// or a clamp; its range 0..0 never applies.
const ParamField kFields[] = {
    {"level", offsetof(Body, level), 4, kFieldStd | kFieldSigned, 60, -180, 180},
    {"colour", offsetof(Body, colour), 2, kFieldStd, 65535, 0, 65535, 3},
    {"machine", offsetof(Body, machine), 4, kFieldCopy | kFieldFile, 7, 0, 0},
    {"small", offsetof(Body, small), 1, kFieldStd | kFieldSigned, -3, -5, 5},
};

// Filling every byte first makes any byte an operation skips show up as the fill value, for
// example 0xEE in padding.
Body Filled(uint8 byte) {
  Body b;
  std::memset(&b, byte, sizeof b);
  return b;
}

}  // namespace

TEST(ParamTable, DefaultsSetCommonFieldsAndEveryElement) {
  const ParamTable t{kFields};
  Body b = Filled(0xEE);
  TableDefaults(t, &b);
  EXPECT_EQ(b.showDialog, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.paramName + 1), b.paramName[0]), "Untitled parameters");
  EXPECT_EQ(b.level, 60);
  for (uint16 c : b.colour) EXPECT_EQ(c, 65535);
  EXPECT_EQ(b.machine, 7);
  EXPECT_EQ(b.small, -3);
  EXPECT_EQ(b.padding, 0xEEEE);  // untouched

  // An array may give each element a default of its own.
  static constexpr int32 kColour[] = {65535, 43690, 0};
  // A copy is needed because kFields is const; only the colour entry gets its own defaults.
  ParamField withOwn[4] = {kFields[0], kFields[1], kFields[2], kFields[3]};
  withOwn[1].defaults = kColour;
  TableDefaults(ParamTable{withOwn}, &b);
  EXPECT_EQ(b.colour[0], 65535);
  EXPECT_EQ(b.colour[1], 43690);
  EXPECT_EQ(b.colour[2], 0);
}

TEST(ParamTable, CopyLeavesUnlistedBytesAlone) {
  const ParamTable t{kFields};
  Body from = Filled(0x11), to = Filled(0x99);
  TableCopy(t, &from, &to);
  // The compared span covers showDialog, paramName, level and colour, every member before padding.
  EXPECT_EQ(std::memcmp(&to, &from, offsetof(Body, padding)), 0);
  EXPECT_EQ(to.padding, 0x9999);
  EXPECT_EQ(to.machine, from.machine);
  EXPECT_EQ(to.small, from.small);
}

TEST(ParamTable, SwapConvertsFlaggedFieldsBothWays) {
  const struct {
    bool showDialogInMachineOrder;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    // The second argument keeps showDialog in machine order, so the stored value reads as
    // 0x01000000 big-endian instead of 1.
    const ParamTable t{kFields, c.showDialogInMachineOrder};
    Body m = Filled(0);
    TableDefaults(t, &m);
    m.level = -2;
    m.colour[1] = 0x1234;
    m.machine = 0x01020304;
    m.padding = 0xABCD;
    Body f = Filled(0);
    TableSwap(t, &m, &f);
    const auto* fb = reinterpret_cast<const uint8*>(&f);
    // -2 is stored big-endian as FFFFFFFE, and colour[1] is stored with its high byte 0x12 first.
    EXPECT_EQ(ReadBE32(fb + offsetof(Body, level)), 0xFFFFFFFEu);
    EXPECT_EQ(fb[offsetof(Body, colour) + 2], 0x12);
    EXPECT_EQ(fb[offsetof(Body, colour) + 3], 0x34);
    EXPECT_EQ(f.machine, 0x01020304);  // copied as the machine holds it
    EXPECT_EQ(f.padding, 0);           // never stored
    // A one-byte field has no byte order, so the default -3 passes through the swap unchanged.
    EXPECT_EQ(f.small, -3);
    EXPECT_EQ(ReadBE32(fb), c.showDialogInMachineOrder ? 0x01000000u : 1u);
    EXPECT_EQ(std::memcmp(f.paramName, m.paramName, 256), 0);
    Body back = Filled(0);
    // The same call converts file order back to machine order.
    TableSwap(t, &f, &back);
    EXPECT_EQ(back.showDialog, 1);
    EXPECT_EQ(back.level, -2);
    EXPECT_EQ(back.colour[1], 0x1234);
    EXPECT_EQ(back.machine, 0x01020304);
  }
}

TEST(ParamTable, ClampForcesEachFieldIntoItsRange) {
  const ParamTable t{kFields};
  Body b = Filled(0);
  TableDefaults(t, &b);
  b.level = 500;
  b.small = -100;
  b.machine = 99;  // not flagged for clamping
  TableClamp(t, &b);
  EXPECT_EQ(b.level, 180);
  EXPECT_EQ(b.small, -5);
  EXPECT_EQ(b.machine, 99);
  // The lower bound applies too: -181 becomes -180.
  b.level = -181;
  TableClamp(t, &b);
  EXPECT_EQ(b.level, -180);
}

TEST(ParamTable, FindsFieldsIgnoringLetterCase) {
  const ParamTable t{kFields};
  // Matching ignores letter case but needs the whole name: neither the prefix "lev" nor the longer
  // "levels" is found.
  ASSERT_NE(FindField(t, "LEVEL"), nullptr);
  EXPECT_EQ(FindField(t, "Colour")->count, 3);
  EXPECT_EQ(FindField(t, "lev"), nullptr);
  EXPECT_EQ(FindField(t, "levels"), nullptr);
}
