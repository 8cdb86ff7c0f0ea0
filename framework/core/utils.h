// Small routines every part of the framework uses: length-prefixed strings,
// byte order, the rectangle forms, clamping.
#pragma once

#include "framework/platform/basics.h"

namespace vl {

// Length-prefixed string: one length byte n, then n characters. Buffers are
// 256 bytes.
using PStr = uint8[256];

int16 PStrCopy(const uint8* source, uint8* destination);
int16 PStrAppend(const uint8* source, uint8* destination);
bool PStrEqual(const uint8* a, const uint8* b);
// Copies the n characters and a terminating zero into text (at least n + 1 bytes).
int16 PStrToC(const uint8* source, char* text);
// Takes at most 255 characters of text.
int16 PStrFromC(const char* text, uint8* destination);
void PStrFromInt(int32 value, uint8* destination);

// Byte order.
inline uint16 Swap16(uint16 v) { return uint16((v >> 8) | (v << 8)); }
inline uint32 Swap32(uint32 v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
int16 Swap32To(const void* source, void* destination);
// Swaps the six 32-bit header words of a parameter block, in place when
// source and destination are the same.
void SwapHeader(const void* source, void* destination);

// Big-endian access to unaligned bytes.
inline uint32 ReadBE32(const uint8* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}
inline void WriteBE32(uint8* p, uint32 v) {
  p[0] = uint8(v >> 24);
  p[1] = uint8(v >> 16);
  p[2] = uint8(v >> 8);
  p[3] = uint8(v);
}

// The preview's rectangle (32-bit top, left, right, bottom).
struct PreviewRect {
  int32 top;
  int32 left;
  int32 right;
  int32 bottom;
  int32 Width() const { return right - left; }
  int32 Height() const { return bottom - top; }
};

int16 WinToHostRect(const WinRect* w, Rect* h);
void HostToWinRect(const Rect& h, WinRect* w);
void HostToPreviewRect(const Rect& h, PreviewRect* p);
void PreviewToHostRect(const PreviewRect& p, Rect* h);
Point WinToHostPoint(const WinPoint& p);
void SetHostRect(Rect* r, int32 top, int32 left, int32 bottom, int32 right);
void OffsetHostRect(Rect* r, int32 dv, int32 dh);
void InsetWinRect(WinRect* r, int32 dx, int32 dy);
inline bool HostRectEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }
bool PreviewRectNonEmpty(const PreviewRect& r);
bool PreviewRectContains(const PreviewRect& r, int32 x, int32 y);
bool IntersectPreviewRects(const PreviewRect* a, const PreviewRect* b, PreviewRect* result);
// Places a rectangle of inner's size in the middle of outer.
void CentrePreviewRect(PreviewRect* inner, const PreviewRect& outer);
inline bool EqualPoints(const Point& a, const Point& b) { return a.v == b.v && a.h == b.h; }

// Halving that rounds toward minus infinity (an arithmetic shift).
constexpr int32 HalfFloor(int32 v) { return v >> 1; }

}  // namespace vl
