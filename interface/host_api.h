// The filter plug-in interface's records and codes, declared from the
// published facts of the interface. Shared by the plug-ins and our host;
// nothing else of either side belongs here.
//
// Layout: FilterRecord is packed to 4 bytes as on Windows; the other records
// keep natural alignment. With fixed-width members the x86_64 Linux layout is
// the x86_64 Windows layout, so one set of offset checks serves both.
#pragma once

#include <cstddef>
#include <cstdint>

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using Boolean = std::uint8_t;
using Fixed = std::int32_t;  // 16.16
using Handle = struct HandleOpaque*;

// Four-character code: the first character is the most significant byte.
constexpr uint32 FourCC(const char (&s)[5]) {
  // Each character goes through uint8 first, so a character above 0x7F cannot sign-extend into the
  // higher bytes; for example FourCC("8BIM") is 0x3842494D.
  return (uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) |
         (uint32(uint8(s[2])) << 8) | uint32(uint8(s[3]));
}

// The vertical coordinate comes first, so a Point reads as (row, column) in memory.
struct Point {
  int16 v;
  int16 h;
};

// Sides are stored top, left, bottom, right, each in 16 bits, so no coordinate here can pass
// 32767.
struct Rect {
  int16 top;
  int16 left;
  int16 bottom;
  int16 right;
};

// The same order as Rect, with 32-bit sides for coordinates that do not fit in 16 bits.
struct VRect {
  int32 top;
  int32 left;
  int32 bottom;
  int32 right;
};

// Selectors of the entry point.
enum : int16 {
  // The selector argument of PluginEntryProc takes one of these values.
  filterSelectorAbout = 0,
  filterSelectorParameters = 1,
  filterSelectorPrepare = 2,
  filterSelectorStart = 3,
  filterSelectorContinue = 4,
  filterSelectorFinish = 5,
};

// Result codes of the interface and the system.
enum : int16 {
  noErr = 0,
  // The code a plug-in returns when the user cancels its dialog; the other negative codes report
  // failures.
  userCanceledErr = -128,
  filterBadParameters = -30100,
  filterBadMode = -30101,
  errPlugInHostInsufficient = -30900,
  memFullErr = -108,
  nilHandleErr = -109,
  memWZErr = -111,
  lockErr = -114,  // what the framework reports for a failed lock
  paramErr = -50,
  fnfErr = -43,
  resNotFound = -192,
  stringTooLong = -149,
};

// Image modes.
enum : int16 {
  // The values of FilterRecord.imageMode.
  plugInModeBitmap = 0,
  plugInModeGrayScale = 1,
  plugInModeIndexedColor = 2,
  plugInModeRGBColor = 3,
  plugInModeCMYKColor = 4,
  plugInModeHSLColor = 5,
  plugInModeHSBColor = 6,
  plugInModeMultichannel = 7,
  plugInModeDuotone = 8,
  plugInModeLabColor = 9,
  plugInModeGray16 = 10,
  plugInModeRGB48 = 11,
  plugInModeLab48 = 12,
  plugInModeCMYK64 = 13,
  plugInModeDeepMultichannel = 14,
  plugInModeDuotone16 = 15,
};

// Padding requests.
enum : int16 {
  // Values for the inputPadding, outputPadding and maskPadding fields of FilterRecord.
  plugInWantsEdgeReplication = -1,
  plugInDoesNotWantPadding = -2,
  plugInWantsErrorOnBoundsException = -3,
};

// Colour services.
enum : int16 {
  plugIncolorServicesChooseColor = 0,
  plugIncolorServicesConvertColor = 1,
  plugIncolorServicesSamplePoint = 2,
  plugIncolorServicesGetSpecialColor = 3,
};
enum : int16 {
  // The colour spaces for ColorServicesInfo's sourceSpace and resultSpace.
  plugIncolorServicesChosenSpace = -1,
  plugIncolorServicesRGBSpace = 0,
  plugIncolorServicesHSBSpace = 1,
  plugIncolorServicesCMYKSpace = 2,
  plugIncolorServicesLabSpace = 3,
  plugIncolorServicesGraySpace = 4,
  plugIncolorServicesHSLSpace = 5,
  plugIncolorServicesXYZSpace = 6,
};

// Compared with FilterRecord.hostSig; ScaledSide's padded rule applies to a host with this
// signature.
constexpr uint32 kHostSig8BIM = FourCC("8BIM");

// Pixels along one side of an image of `size` delivered at a 16.16 input
// rate: ceil(size / rate). A host that pads ("8BIM") counts one more past
// the last whole step at a reduction above 1: ceil((size - 1) / rate) + 1.
// The plug-ins' image rectangle at a rate, the preview's zoomed size and our
// host's delivery all take the side from here.
constexpr int32 ScaledSide(int32 size, int64 rate, bool padded = false) {
  // A zero or negative rate is read as 1.0, which also keeps the divisions below away from zero.
  if (rate <= 0) rate = 0x10000;
  // For example, size 10 at rate 0x20000 (a reduction of 2) gives ceil(9 / 2) + 1 = 6 when padded
  // and ceil(10 / 2) = 5 otherwise. At a rate of exactly 1.0, or a size of 0, the padded case
  // falls through to the plain formula.
  if (padded && rate > 0x10000 && size > 0) return int32((((int64(size) - 1) << 16) + rate - 1) / rate) + 1;
  // The shift is done in 64 bits, so a 32-bit size shifted by 16 cannot overflow before the
  // division.
  return int32(((int64(size) << 16) + rate - 1) / rate);
}
// A property key built the same way as the host signature.
constexpr uint32 propWatchSuspension = FourCC("wtch");

// Callbacks use the C calling convention (cdecl on i686, the only one on x64).
extern "C" {
typedef Boolean (*TestAbortProc)();
typedef void (*ProgressProc)(int32 done, int32 total);
typedef int16 (*AdvanceStateProc)();
// Declared ahead so that DisplayPixelsProc can name it before its members are defined below.
struct PSPixelMap;
typedef int16 (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect, int32 dstRow,
                                   int32 dstCol, void* platformContext);
typedef void (*HostProc)(int16 selector, intptr_t* data);
typedef void (*ProcessEventProc)(void* event);
typedef int16 (*GetPropertyObsoleteProc)(uint32 signature, uint32 key, int32 index,
                                         intptr_t* simple, Handle* complex);
struct ColorServicesInfo;
typedef int16 (*ColorServicesProc)(ColorServicesInfo* info);

// The signatures of the HandleProcs record's members, in the order the record holds them.
typedef Handle (*NewPIHandleProc)(int32 size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32 (*GetPIHandleSizeProc)(Handle h);
typedef int16 (*SetPIHandleSizeProc)(Handle h, int32 newSize);
typedef void* (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);
typedef void (*RecoverSpaceProc)(int32 size);
typedef void (*DisposeRegularHandlePIHandleProc)(Handle h);

// The property callbacks that PropertyProcs holds.
typedef int16 (*GetPropertyProc)(uint32 signature, uint32 key, int32 index, intptr_t* simple,
                                 Handle* complex);
typedef int16 (*SetPropertyProc)(uint32 signature, uint32 key, int32 index, intptr_t simple,
                                 Handle complex);

// The one export of every plug-in library.
typedef void (*PluginEntryProc)(int16 selector, void* record, intptr_t* data, int16* result);
}

// numHandleProcs counts the function pointers after the two version and count fields; this record
// declares eight.
struct HandleProcs {
  int16 handleProcsVersion;
  int16 numHandleProcs;
  NewPIHandleProc newProc;
  DisposePIHandleProc disposeProc;
  GetPIHandleSizeProc getSizeProc;
  SetPIHandleSizeProc setSizeProc;
  LockPIHandleProc lockProc;
  UnlockPIHandleProc unlockProc;
  RecoverSpaceProc recoverSpaceProc;
  DisposeRegularHandlePIHandleProc disposeRegularHandleProc;
};

// The two version and count fields come before the two property callbacks.
struct PropertyProcs {
  int16 propertyProcsVersion;
  int16 numPropertyProcs;
  GetPropertyProc getPropertyProc;
  SetPropertyProc setPropertyProc;
};

// The selector field chooses the service. infoSize carries the record's size, which the layout
// checks below fix at 36 bytes on i686 and 56 on x86_64.
struct ColorServicesInfo {
  int32 infoSize;
  int16 selector;
  int16 sourceSpace;
  int16 resultSpace;
  Boolean resultGamutInfoValid;
  Boolean resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16 colorComponents[4];
  void* reserved;
  // Only one member is meaningful for a call; the selector decides which one.
  union {
    // The first byte holds the length and the characters follow it, with no terminating zero
    // implied.
    const uint8* pickerPrompt;  // length-prefixed
    Point* globalSamplePoint;
    int32 specialColorID;
  } selectorParameter;
};

// This record keeps natural alignment. On x86_64 the fields end at offset 36, and baseAddr is
// aligned to 40, as the layout checks confirm.
struct PSPixelMap {
  int32 version;
  VRect bounds;
  int32 imageMode;
  int32 rowBytes;
  int32 colBytes;
  int32 planeBytes;
  void* baseAddr;
  void* mat;
  void* masks;
  int32 maskPhaseRow;
  int32 maskPhaseCol;
  void* pixelOverlays;
  uint32 colorManagementOptions;
  int16 depth;
};

// Exactly one pointer-sized member, so it is 4 bytes on i686 and 8 on x86_64.
struct PlatformData {
  intptr_t hwnd;  // the host's main window
};

// The reserved bytes bring the record to 3 × 4 + 244 = 256 bytes on i686. On x86_64 it is 24 + 244
// = 268, padded to 272 to keep 8-byte alignment.
struct AboutRecord {
  void* platformData;
  void* sSPBasic;
  void* plugInRef;
  char reserved[244];
};

#pragma pack(push, 4)
// Under 4-byte packing, pointers may sit at offsets that are not multiples of 8. For example,
// progressProc lands at 12 on x86_64, right after abortProc at 4.
struct FilterRecord {
  int32 serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  Handle parameters;
  // 16-bit sides, like every Rect in this record.
  Point imageSize;
  int16 planes;
  Rect filterRect;
  uint16 background[3];
  uint16 foreground[3];
  int32 maxSpace;
  int32 bufferSpace;
  Rect inRect;
  int16 inLoPlane;
  int16 inHiPlane;
  Rect outRect;
  int16 outLoPlane;
  int16 outHiPlane;
  void* inData;
  int32 inRowBytes;
  void* outData;
  int32 outRowBytes;
  Boolean isFloating;
  Boolean haveMask;
  Boolean autoMask;
  Rect maskRect;
  void* maskData;
  int32 maskRowBytes;
  uint8 backColor[4];
  uint8 foreColor[4];
  uint32 hostSig;
  HostProc hostProc;
  int16 imageMode;
  Fixed imageHRes;
  Fixed imageVRes;
  Point floatCoord;
  Point wholeSize;
  int32 monitor[10];
  void* platformData;
  void* bufferProcs;
  void* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  HandleProcs* handleProcs;
  Boolean supportsDummyChannels;
  Boolean supportsAlternateLayouts;
  int16 wantLayout;
  int16 filterCase;
  int16 dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
  Boolean supportsAbsolute;
  Boolean wantsAbsolute;
  GetPropertyObsoleteProc getPropertyObsolete;
  Boolean cannotUndo;
  Boolean supportsPadding;
  int16 inputPadding;
  int16 outputPadding;
  int16 maskPadding;
  char samplingSupport;
  char reservedByte;
  // A 16.16 rate of the kind ScaledSide takes; 0x10000 means no reduction.
  Fixed inputRate;
  Fixed maskRate;
  ColorServicesProc colorServices;
  int16 inLayerPlanes;
  int16 inTransparencyMask;
  int16 inLayerMasks;
  int16 inInvertedLayerMasks;
  int16 inNonLayerPlanes;
  int16 outLayerPlanes;
  int16 outTransparencyMask;
  int16 outLayerMasks;
  int16 outInvertedLayerMasks;
  int16 outNonLayerPlanes;
  int16 absLayerPlanes;
  int16 absTransparencyMask;
  int16 absLayerMasks;
  int16 absInvertedLayerMasks;
  int16 absNonLayerPlanes;
  int16 inPreDummyPlanes;
  int16 inPostDummyPlanes;
  int16 outPreDummyPlanes;
  int16 outPostDummyPlanes;
  int32 inColumnBytes;
  int32 inPlaneBytes;
  int32 outColumnBytes;
  int32 outPlaneBytes;
  void* imageServicesProcs;
  PropertyProcs* propertyProcs;
  int16 inTileHeight;
  int16 inTileWidth;
  Point inTileOrigin;
  int16 absTileHeight;
  int16 absTileWidth;
  Point absTileOrigin;
  int16 outTileHeight;
  int16 outTileWidth;
  Point outTileOrigin;
  int16 maskTileHeight;
  int16 maskTileWidth;
  Point maskTileOrigin;
  void* descriptorParameters;
  void* errorString;
  void* channelPortProcs;
  void* documentInfo;
  void* sSPBasic;
  void* plugInRef;
  int32 depth;
  Handle iCCprofileData;
  int32 iCCprofileSize;
  int32 canUseICCProfiles;
  int32 hasImageScrap;
  void* bigDocumentData;
  void* input3DScene;
  void* output3DScene;
  Boolean createNewLayer;
  Handle iCCWorkingProfileData;
  int32 iCCWorkingProfileSize;
  // At offset 544 on x86_64 and 424 on i686, both multiples of 8, even though packing alone would
  // not require it.
  int64 bufferSpace64;
  int64 maxSpace64;
  Boolean allowOverrangeColors;
  // Fills the record to its checked size: 561 + 47 = 608 on x86_64 and 441 + 47 = 488 on i686.
  char reserved[47];
};
#pragma pack(pop)

// Layout checks. Pointer size selects the table: 4 bytes for i686 Windows,
// 8 for x86_64 (Windows and Linux share it).
#define VL_OFF(T, m, o32, o64) \
  static_assert(offsetof(T, m) == (sizeof(void*) == 4 ? (o32) : (o64)), #T "." #m)
// Both macros compile to nothing when a layout matches and stop the build when it does not. The
// message names the type and member.
#define VL_SIZE(T, s32, s64) static_assert(sizeof(T) == (sizeof(void*) == 4 ? (s32) : (s64)), #T)

VL_SIZE(FilterRecord, 488, 608);
// The offset is 4 on both targets: serialNumber takes four bytes, and 4-byte packing adds no gap
// before the pointer.
VL_OFF(FilterRecord, abortProc, 4, 4);
VL_OFF(FilterRecord, progressProc, 8, 12);
VL_OFF(FilterRecord, parameters, 12, 20);
VL_OFF(FilterRecord, imageSize, 16, 28);
VL_OFF(FilterRecord, planes, 20, 32);
VL_OFF(FilterRecord, filterRect, 22, 34);
VL_OFF(FilterRecord, maxSpace, 44, 56);
VL_OFF(FilterRecord, bufferSpace, 48, 60);
VL_OFF(FilterRecord, inRect, 52, 64);
VL_OFF(FilterRecord, outRect, 64, 76);
VL_OFF(FilterRecord, inData, 76, 88);
VL_OFF(FilterRecord, inRowBytes, 80, 96);
VL_OFF(FilterRecord, outData, 84, 100);
VL_OFF(FilterRecord, outRowBytes, 88, 108);
// isFloating sits at 92 (112 on x86_64), and the one-byte Booleans follow it without padding.
VL_OFF(FilterRecord, haveMask, 93, 113);
VL_OFF(FilterRecord, maskRect, 96, 116);
VL_OFF(FilterRecord, hostSig, 120, 144);
VL_OFF(FilterRecord, imageMode, 128, 156);
VL_OFF(FilterRecord, monitor, 148, 176);
VL_OFF(FilterRecord, platformData, 188, 216);
VL_OFF(FilterRecord, displayPixels, 204, 248);
VL_OFF(FilterRecord, handleProcs, 208, 256);
VL_OFF(FilterRecord, advanceState, 224, 280);
VL_OFF(FilterRecord, getPropertyObsolete, 232, 292);
VL_OFF(FilterRecord, supportsPadding, 237, 301);
VL_OFF(FilterRecord, inputPadding, 238, 302);
VL_OFF(FilterRecord, maskPadding, 242, 306);
VL_OFF(FilterRecord, inputRate, 248, 312);
VL_OFF(FilterRecord, maskRate, 252, 316);
VL_OFF(FilterRecord, colorServices, 256, 320);
VL_OFF(FilterRecord, inLayerPlanes, 260, 328);
VL_OFF(FilterRecord, inColumnBytes, 300, 368);
VL_OFF(FilterRecord, propertyProcs, 320, 392);
VL_OFF(FilterRecord, inTileHeight, 324, 400);
VL_OFF(FilterRecord, maskTileOrigin, 352, 428);
VL_OFF(FilterRecord, descriptorParameters, 356, 432);
VL_OFF(FilterRecord, plugInRef, 376, 472);
VL_OFF(FilterRecord, depth, 380, 480);
VL_OFF(FilterRecord, iCCprofileData, 384, 484);
VL_OFF(FilterRecord, bigDocumentData, 400, 504);
VL_OFF(FilterRecord, createNewLayer, 412, 528);
VL_OFF(FilterRecord, iCCWorkingProfileData, 416, 532);
VL_OFF(FilterRecord, bufferSpace64, 424, 544);
VL_OFF(FilterRecord, maxSpace64, 432, 552);
VL_OFF(FilterRecord, allowOverrangeColors, 440, 560);
// Together with the size check, this pins the reserved tail at the end of the record.
VL_OFF(FilterRecord, reserved, 441, 561);

VL_SIZE(HandleProcs, 36, 72);
VL_OFF(HandleProcs, newProc, 4, 8);
VL_OFF(HandleProcs, lockProc, 20, 40);
VL_OFF(HandleProcs, disposeRegularHandleProc, 32, 64);

VL_SIZE(PropertyProcs, 12, 24);
VL_OFF(PropertyProcs, getPropertyProc, 4, 8);
VL_OFF(PropertyProcs, setPropertyProc, 8, 16);

VL_SIZE(ColorServicesInfo, 36, 56);
// No pointer comes before this field, so its offset is the same for both pointer sizes.
VL_OFF(ColorServicesInfo, resultInGamut, 11, 11);
VL_OFF(ColorServicesInfo, reservedSourceSpaceInfo, 12, 16);
VL_OFF(ColorServicesInfo, colorComponents, 20, 32);
VL_OFF(ColorServicesInfo, reserved, 28, 40);
// The union is pointer-sized, so it is aligned like a pointer: 48 on x86_64, after reserved at 40.
VL_OFF(ColorServicesInfo, selectorParameter, 32, 48);

VL_SIZE(PSPixelMap, 68, 88);
VL_OFF(PSPixelMap, baseAddr, 36, 40);
VL_OFF(PSPixelMap, mat, 40, 48);
VL_OFF(PSPixelMap, maskPhaseRow, 48, 64);
VL_OFF(PSPixelMap, colorManagementOptions, 60, 80);
VL_OFF(PSPixelMap, depth, 64, 84);

// 256 and 272 are the sizes worked out above from the reserved bytes and alignment.
VL_SIZE(AboutRecord, 256, 272);
VL_OFF(AboutRecord, sSPBasic, 4, 8);
VL_OFF(AboutRecord, reserved, 12, 24);

// The size equals one pointer, so plug-in code that reads the window from the front of
// platformData finds it at offset 0 on both targets.
VL_SIZE(PlatformData, 4, 8);

#undef VL_OFF
#undef VL_SIZE
