/*
 * Helpers for length-prefixed strings (first byte is the count), 32-bit byte swapping, and
 * conversions between the host's 16-bit Rect, the Windows rectangle and the 32-bit PreviewRect,
 * whose fields come in different orders. Every int16 function returns paramErr on a null pointer
 * and noErr on success.
 */
#include "framework/core/utils.h"

#include <cstring>

namespace vl {

int16 PStrCopy(const uint8* source, uint8* destination) {
  if (!source || !destination) return paramErr;
  // Copies the length byte and n characters, n + 1 bytes, and tolerates overlapping buffers.
  std::memmove(destination, source, size_t(source[0]) + 1);
  return noErr;
}

int16 PStrAppend(const uint8* source, uint8* destination) {
  // Appending an empty source counts as paramErr, not as a no-op.
  if (!source || !destination || source[0] == 0) return paramErr;
  // For example 200 + 60 = 260 exceeds 255, so stringTooLong is returned and destination is left
  // unchanged.
  if (int32(source[0]) + int32(destination[0]) > 255) return stringTooLong;
  std::memmove(destination + 1 + destination[0], source + 1, source[0]);
  destination[0] = uint8(destination[0] + source[0]);
  return noErr;
}

bool PStrEqual(const uint8* a, const uint8* b) {
  // The same pointer, including two nulls, is equal.
  if (a == b) return true;
  if (!a || !b) return false;
  // The length byte is compared along with the characters, so strings of different lengths differ
  // at the first byte.
  return std::memcmp(a, b, size_t(a[0]) + 1) == 0;
}

int16 PStrToC(const uint8* source, char* text) {
  if (!source || !text) return paramErr;
  std::memmove(text, source + 1, source[0]);
  text[source[0]] = 0;
  return noErr;
}

int16 PStrFromC(const char* text, uint8* destination) {
  if (!text || !destination) return paramErr;
  size_t n = 0;
  while (n < 255 && text[n]) ++n;
  std::memmove(destination + 1, text, n);
  destination[0] = uint8(n);
  return noErr;
}

void PStrFromInt(int32 value, uint8* destination) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as unsigned so that INT32_MIN is handled.
  uint32 m = value < 0 ? 0u - uint32(value) : uint32(value);
  // The do-while emits at least one digit, so 0 gives "0"; digits come least significant first and
  // are reversed below. For example -305 yields "-305", length 4.
  do {
    digits[n++] = char('0' + m % 10);
    m /= 10;
  } while (m);
  int k = 0;
  if (value < 0) destination[1 + k++] = '-';
  while (n) destination[1 + k++] = uint8(digits[--n]);
  destination[0] = uint8(k);
}

int16 Swap32To(const void* source, void* destination) {
  if (!source || !destination) return paramErr;
  uint32 v;
  // memcpy allows unaligned pointers and a destination equal to the source.
  std::memcpy(&v, source, 4);
  v = Swap32(v);
  std::memcpy(destination, &v, 4);
  return noErr;
}

void SwapHeader(const void* source, void* destination) {
  const uint8* s = static_cast<const uint8*>(source);
  uint8* d = static_cast<uint8*>(destination);
  // Each 4-byte word is read before it is written, so 24 bytes can be swapped in place.
  for (int i = 0; i < 6; ++i) Swap32To(s + 4 * i, d + 4 * i);
}

int16 WinToHostRect(const WinRect* w, Rect* h) {
  if (!w || !h) return paramErr;
  const int32 v[4] = {w->top, w->left, w->bottom, w->right};
  // One coordinate outside the int16 range rejects the whole rectangle and leaves h untouched.
  for (int32 x : v)
    if (x < -32768 || x > 32767) return paramErr;
  h->top = int16(w->top);
  h->left = int16(w->left);
  h->bottom = int16(w->bottom);
  h->right = int16(w->right);
  return noErr;
}

void HostToWinRect(const Rect& h, WinRect* w) { *w = {h.left, h.top, h.right, h.bottom}; }

void HostToPreviewRect(const Rect& h, PreviewRect* p) { *p = {h.top, h.left, h.right, h.bottom}; }

void PreviewToHostRect(const PreviewRect& p, Rect* h) {
  // Unlike WinToHostRect, this applies no range check; SetHostRect truncates.
  SetHostRect(h, p.top, p.left, p.bottom, p.right);
}

Point WinToHostPoint(const WinPoint& p) { return Point{int16(p.y), int16(p.x)}; }

void SetHostRect(Rect* r, int32 top, int32 left, int32 bottom, int32 right) {
  // Values outside the int16 range wrap when cast.
  r->top = int16(top);
  r->left = int16(left);
  r->bottom = int16(bottom);
  r->right = int16(right);
}

void OffsetHostRect(Rect* r, int32 dv, int32 dh) {
  SetHostRect(r, r->top + dv, r->left + dh, r->bottom + dv, r->right + dh);
}

void InsetWinRect(WinRect* r, int32 dx, int32 dy) {
  // Positive dx and dy shrink the rectangle on each side; negative ones grow it.
  r->left += dx;
  r->top += dy;
  r->right -= dx;
  r->bottom -= dy;
}

bool PreviewRectNonEmpty(const PreviewRect& r) { return r.top < r.bottom && r.left < r.right; }

bool PreviewRectContains(const PreviewRect& r, int32 x, int32 y) {
  return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

bool IntersectPreviewRects(const PreviewRect* a, const PreviewRect* b, PreviewRect* result) {
  if (!a || !b || !result) return false;
  PreviewRect r;
  // The intersection takes the larger top and left and the smaller bottom and right; it is written
  // even when empty, and a disjoint pair gives an inverted rectangle and false.
  r.top = a->top > b->top ? a->top : b->top;
  r.left = a->left > b->left ? a->left : b->left;
  r.bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
  r.right = a->right < b->right ? a->right : b->right;
  *result = r;
  return PreviewRectNonEmpty(r);
}

void CentrePreviewRect(PreviewRect* inner, const PreviewRect& outer) {
  const int32 w = inner->Width(), h = inner->Height();
  // HalfFloor rounds toward minus infinity: outer width 100 and inner 40 give an offset of 30,
  // while an inner 5 wider than outer gives -3.
  inner->left = outer.left + HalfFloor(outer.Width() - w);
  inner->top = outer.top + HalfFloor(outer.Height() - h);
  inner->right = inner->left + w;
  inner->bottom = inner->top + h;
}

}  // namespace vl
