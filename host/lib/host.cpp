/*
 * Runs a filter plug-in over an image. Host builds the FilterRecord, then calls the selectors in
 * order: parameters unless repeating, prepare, start, continue while any rectangle stays set, then
 * finish. It answers the callbacks made in between. The static callbacks find their Host through a
 * thread-local pointer that Call, AdvanceState and About set and then restore; driver callbacks
 * get the Host as context. Handles are records in a process-wide live set. Each advance writes the
 * previous output buffer back before delivering the next. CMYK images are ink-inverted on the way
 * in and out.
 */
#include "host/lib/host.h"

#include "host/lib/colour_services.h"

#ifdef _WIN32
#include "host/lib/win32_user.h"
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace vl::host {

// ---- The default user --------------------------------------------------------

void User::MessageBox(const std::string&, const std::string&) {}
void User::Beep(int32_t, int32_t) {}
bool User::ChooseFile(bool, std::string*) { return false; }
// With no user, every dialog ends at once and every choice is declined: files and colours return
// false, menus return -1.
VlEvent User::NextEvent(const VlDialogView&) { return VlEvent{VL_EV_DONE, 0, 0, 0, 0, nullptr}; }
void User::DialogShown(const VlDialogView&, bool) {}
bool User::PickColour(const std::string&, int16_t[3]) { return false; }
int32_t User::ChooseMenuItem(const std::vector<std::string>&) { return -1; }

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Cancelled:
      return "cancelled";
    case Outcome::Message:
      return "message";
    case Outcome::Error:
      return "error";
    case Outcome::BadSelector:
      return "bad selector";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

namespace {

// The host whose plug-in call is under way: the interface's callbacks carry
// no context of their own.
thread_local Host* gCurrent = nullptr;
// Used wherever a Host has no user of its own.
User gDefaultUser;

// A Handle is this record's address cast. locks counts Lock calls not yet undone.
struct HandleRecord {
  std::vector<uint8_t> bytes;
  int32_t locks = 0;
};

// Handles are checked against the live set, so that a plug-in passing a
// stale or foreign handle gets an error instead of a crash. Plug-ins run on
// one thread of the process (a batch uses processes), so the set needs no
// lock.
std::set<HandleRecord*>& LiveHandles() {
  static std::set<HandleRecord*> live;
  return live;
}

// The cast pointer is used only after membership is confirmed; anything not in the set, null
// included, gives nullptr.
HandleRecord* Lookup(Handle h) {
  auto* r = reinterpret_cast<HandleRecord*>(h);
  return LiveHandles().count(r) ? r : nullptr;
}

// True for a rectangle with no area, inverted ones included.
bool Empty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }

// Inverts the colour planes of a CMYK image: files count ink from 0, the
// interface counts 255 (32768) as no ink.
void InvertInk(Image* image) {
  // Only the first four planes are inverted; further planes are left as they are. planes is the
  // stride of the interleaved pixels. Applying the inversion twice restores the data, which is why
  // Bind and Apply both call it. For 16 bits, 0 becomes 32768 and 32768 becomes 0.
  if (image->model != ColourModel::CMYK) return;
  const int32_t colour = 4, planes = image->planes;
  const size_t pixels = size_t(image->width) * size_t(image->height);
  if (image->depth == 16) {
    auto* p = reinterpret_cast<uint16_t*>(image->data.data());
    for (size_t i = 0; i < pixels; ++i, p += planes)
      for (int32_t c = 0; c < colour; ++c) p[c] = uint16_t(32768 - p[c]);
  } else {
    uint8_t* p = image->data.data();
    for (size_t i = 0; i < pixels; ++i, p += planes)
      for (int32_t c = 0; c < colour; ++c) p[c] = uint8_t(255 - p[c]);
  }
}

}  // namespace

// ---- Callbacks of the interface ---------------------------------------------

struct Callbacks {
  // Without a current host or an abort hook this never aborts; only a true answer is traced.
  static Boolean Abort() {
    Host* h = gCurrent;
    if (!h || !h->abort) return 0;
    const bool a = h->abort();
    if (a && h->trace) h->events.push_back({TraceEvent::Abort});
    return a ? 1 : 0;
  }

  static void Progress(int32 done, int32 total) {
    Host* h = gCurrent;
    if (!h) return;
    if (h->trace) h->events.push_back({TraceEvent::Progress, done, total});
    if (h->progress) h->progress(done, total);
  }

  // Called outside a plug-in call, it answers paramErr.
  static int16 AdvanceState() { return gCurrent ? gCurrent->Advance() : int16(paramErr); }

  static int16 DisplayPixels(const PSPixelMap* map, const VRect* src, int32 dstRow, int32 dstCol, void* context);

  // A negative size gives a null handle. Blocks start zero-filled and stay in the live set until
  // DisposeHandle.
  static Handle NewHandle(int32 size) {
    if (size < 0) return nullptr;
    auto* r = new HandleRecord;
    r->bytes.assign(size_t(size), 0);
    LiveHandles().insert(r);
    if (Host* h = gCurrent; h && h->trace) h->events.push_back({TraceEvent::NewHandle, size});
    return reinterpret_cast<Handle>(r);
  }

  // Unknown handles are ignored, so disposing twice does nothing the second time.
  static void DisposeHandle(Handle handle) {
    HandleRecord* r = Lookup(handle);
    if (!r) return;
    if (Host* h = gCurrent; h && h->trace)
      h->events.push_back({TraceEvent::DisposeHandle, int32_t(r->bytes.size())});
    LiveHandles().erase(r);
    delete r;
  }

  // An unknown handle reports 0, the same as an empty block.
  static int32 GetSize(Handle handle) {
    HandleRecord* r = Lookup(handle);
    return r ? int32(r->bytes.size()) : 0;
  }

  // Resizing keeps bytes up to the new size and zero-fills growth. A locked block refuses, because
  // a resize could move the data Lock returned.
  static int16 SetSize(Handle handle, int32 size) {
    HandleRecord* r = Lookup(handle);
    if (!r || size < 0) return nilHandleErr;
    if (r->locks > 0) return memWZErr;  // a locked block does not move
    r->bytes.resize(size_t(size), 0);
    return noErr;
  }

  // Locks nest, and each needs its own Unlock; the Boolean argument is ignored.
  static void* Lock(Handle handle, Boolean) {
    HandleRecord* r = Lookup(handle);
    if (!r) return nullptr;
    ++r->locks;
    // A zero-sized block still gets an address of its own.
    if (r->bytes.empty()) r->bytes.reserve(1);
    return r->bytes.data();
  }

  static void Unlock(Handle handle) {
    // Extra unlocks stop at zero.
    if (HandleRecord* r = Lookup(handle); r && r->locks > 0) --r->locks;
  }

  static void RecoverSpace(int32) {}

  // Only the host's own watch-suspension property is known. The complex result, when asked for, is
  // always set to null first.
  static int16 GetProperty(uint32 signature, uint32 key, int32, intptr_t* simple, Handle* complex) {
    Host* h = gCurrent;
    if (complex) *complex = nullptr;
    if (h && signature == h->env.hostSig && key == propWatchSuspension) {
      if (simple) *simple = h->watchSuspension_;
      return noErr;
    }
    return errPlugInHostInsufficient;
  }

  // The value is kept truncated to int32 and answered by later GetProperty calls.
  static int16 SetProperty(uint32 signature, uint32 key, int32, intptr_t simple, Handle) {
    Host* h = gCurrent;
    if (h && signature == h->env.hostSig && key == propWatchSuspension) {
      h->watchSuspension_ = int32_t(simple);
      if (h->trace) h->events.push_back({TraceEvent::Property, int32_t(simple)});
      return noErr;
    }
    return errPlugInHostInsufficient;
  }

  static int16 ColorServices(ColorServicesInfo* info);

  // The driver.
  static void DrvMessageBox(void* c, const char* title, const char* text) {
    // The text is kept in messages before the user sees it; null strings become empty.
    auto* h = static_cast<Host*>(c);
    h->messages.emplace_back(text ? text : "");
    (h->user ? h->user : &gDefaultUser)->MessageBox(title ? title : "", text ? text : "");
  }
  static void DrvBeep(void* c, int32_t f, int32_t ms) {
    auto* h = static_cast<Host*>(c);
    (h->user ? h->user : &gDefaultUser)->Beep(f, ms);
  }
  static void DrvSystemVersion(void* c, int32_t* nt, int32_t* major, int32_t* minor) {
    auto* h = static_cast<Host*>(c);
    *nt = h->env.ntFamily ? 1 : 0;
    *major = h->env.systemMajor;
    *minor = h->env.systemMinor;
  }
  // A path with its zero: its length, 0 for none, or minus the bytes it
  // needs when it does not fit.
  static int32_t CopyPath(const std::string& p, char* path, int32_t capacity) {
    // Example: a 4-byte path with capacity 4 fails 4 >= 4 and returns -5; with capacity 5 it is
    // copied and 4 is returned.
    if (p.empty()) return 0;
    // A length too large to report as minus length plus one gives -1, meaning it can never fit.
    if (p.size() >= size_t(INT32_MAX)) return -1;
    if (!path || capacity < 0 || p.size() >= size_t(capacity)) return -int32_t(p.size() + 1);
    std::memcpy(path, p.c_str(), p.size() + 1);
    return int32_t(p.size());
  }
  static int32_t DrvAppData(void* c, char* path, int32_t capacity) {
    return CopyPath(static_cast<Host*>(c)->appData_, path, capacity);
  }
  static int32_t DrvWindows(void* c, char* path, int32_t capacity) {
    return CopyPath(static_cast<Host*>(c)->env.windowsFolder, path, capacity);
  }
  // A choice that did not fit waits for the plug-in to ask again with room
  // for it: the user is asked once.
  static int32_t DrvFileDialog(void* c, int32_t save, char* path, int32_t capacity) {
    auto* h = static_cast<Host*>(c);
    std::string p;
    // A kept choice is reused only for a dialog of the same kind, save or open. Otherwise the user
    // is asked, and a decline returns 0. Success returns 1.
    if (h->pendingFile_.has_value() && h->pendingFileSave_ == (save != 0)) {
      p = std::move(*h->pendingFile_);
    } else if (!(h->user ? h->user : &gDefaultUser)->ChooseFile(save != 0, &p)) {
      h->pendingFile_.reset();
      return 0;
    }
    h->pendingFile_.reset();
    if (p.empty()) return -1;  // a name that is no name: the dialog failed
    const int32_t n = CopyPath(p, path, capacity);
    if (n > 0) return 1;
    // Only a real size request keeps the choice for the retry; -1 means no room will ever fit it.
    if (n < -1) {
      h->pendingFile_ = std::move(p);
      h->pendingFileSave_ = save != 0;
    }
    return n;
  }
  // A choice kept for an ask that never came is dropped at the next action.
  static void DrvNextEvent(void* c, const VlDialogView* view, VlEvent* e) {
    auto* h = static_cast<Host*>(c);
    h->pendingFile_.reset();
    *e = (h->user ? h->user : &gDefaultUser)->NextEvent(*view);
  }
  static void DrvDialogShown(void* c, const VlDialogView* view, int32_t open) {
    auto* h = static_cast<Host*>(c);
    h->pendingFile_.reset();
    (h->user ? h->user : &gDefaultUser)->DialogShown(*view, open != 0);
  }
  static int32_t DrvChooseMenuItem(void* c, const char* const* items, int32_t count) {
    auto* h = static_cast<Host*>(c);
    std::vector<std::string> texts;
    // Null entries become empty strings, so the indexes still match the plug-in's items.
    for (int32_t i = 0; i < count; ++i) texts.emplace_back(items[i] ? items[i] : "");
    return (h->user ? h->user : &gDefaultUser)->ChooseMenuItem(texts);
  }
};

// Draws an 8-bit pixel map into the headless canvas of the context; on
// Windows the context is a device context, and the pixels go through a
// canvas of their own on the way to it.
int16 Callbacks::DisplayPixels(const PSPixelMap* map, const VRect* src, int32 dstRow, int32 dstCol,
                               void* context) {
  auto* canvas = static_cast<VlCanvas*>(context);
#ifdef _WIN32
  VlCanvas own{};
  std::vector<uint8_t> ownPixels;
  // A non-empty source gets its own w x h RGB canvas. Its origin is offset by minus the
  // destination, so the first source pixel lands at 0,0. PaintCanvas then draws the canvas at
  // dstCol, dstRow.
  if (context && src && src->right > src->left && src->bottom > src->top) {
    const int32 w = src->right - src->left, h = src->bottom - src->top;
    ownPixels.assign(size_t(w) * size_t(h) * 3, 0);
    own = VlCanvas{w, h, w * 3, ownPixels.data(), -dstCol, -dstRow, 0, 0, w, h};
    canvas = &own;
  }
#endif
  if (!map || !src || !canvas || !canvas->rgb || !map->baseAddr) return paramErr;
  // A map of version 4 or later declares its depth, and only 0 or 8 is drawn.
  if (map->version >= 4 && map->depth != 0 && map->depth != 8) return errPlugInHostInsufficient;
  if (Host* h = gCurrent; h && h->trace) {
    TraceEvent e{TraceEvent::Display, dstRow, dstCol};
    e.outRect = Rect{int16(src->top), int16(src->left), int16(src->bottom), int16(src->right)};
    h->events.push_back(e);
  }
  const auto* base = static_cast<const uint8_t*>(map->baseAddr);
  // Each source pixel goes to the canvas at origin plus destination plus its offset in the source;
  // pixels outside the canvas clip are skipped.
  for (int32 y = src->top; y < src->bottom; ++y) {
    const int32 cy = canvas->originY + dstRow + (y - src->top);
    if (cy < canvas->clipTop || cy >= canvas->clipBottom) continue;
    for (int32 x = src->left; x < src->right; ++x) {
      const int32 cx = canvas->originX + dstCol + (x - src->left);
      if (cx < canvas->clipLeft || cx >= canvas->clipRight) continue;
      // Rows are rowBytes apart and columns colBytes, both measured from the map's bounds; planes
      // lie planeBytes apart.
      const uint8_t* p = base + int64_t(y - map->bounds.top) * map->rowBytes +
                         int64_t(x - map->bounds.left) * map->colBytes;
      auto s = [&](int k) { return int32(p[int64_t(k) * map->planeBytes]); };
      int32 r, g, b;
      switch (map->imageMode) {
        case plugInModeRGBColor:
          r = s(0), g = s(1), b = s(2);
          break;
        case plugInModeCMYKColor: {
          // 255 is no ink: each colour is what its ink and black let through.
          const int32 k = s(3);
          // Example: a component of 255 (no ink) with black 128 gives 255 * 128 / 255 = 128.
          r = s(0) * k / 255, g = s(1) * k / 255, b = s(2) * k / 255;
          break;
        }
        case plugInModeLabColor: {
          // Lightness only is enough for a preview of a Lab image.
          r = g = b = s(0);
          break;
        }
        default:
          // Every other mode draws its first plane as grey.
          r = g = b = s(0);
          break;
      }
      uint8_t* q = canvas->rgb + int64_t(cy) * canvas->rowBytes + int64_t(cx) * 3;
      q[0] = uint8_t(r), q[1] = uint8_t(g), q[2] = uint8_t(b);
    }
  }
#ifdef _WIN32
  if (canvas == &own) PaintCanvas(context, own, dstCol, dstRow);
#endif
  return noErr;
}

int16 Callbacks::ColorServices(ColorServicesInfo* info) {
  Host* h = gCurrent;
  // Needs a current host and an info block at least as large as the one this host knows.
  if (!h || !info) return paramErr;
  if (info->infoSize < int32(sizeof(ColorServicesInfo))) return paramErr;
  if (info->selector == plugIncolorServicesChooseColor) {
    if (info->sourceSpace != plugIncolorServicesRGBSpace) return errPlugInHostInsufficient;
    std::string prompt;
    // The prompt is a Pascal string: a length byte, then that many bytes.
    if (const uint8_t* p = info->selectorParameter.pickerPrompt) prompt.assign(reinterpret_cast<const char*>(p + 1), p[0]);
    int16_t rgb[3] = {info->colorComponents[0], info->colorComponents[1], info->colorComponents[2]};
    // A declined pick answers userCanceledErr and leaves the components as they were.
    if (!(h->user ? h->user : &gDefaultUser)->PickColour(prompt, rgb)) return userCanceledErr;
    for (int i = 0; i < 3; ++i) info->colorComponents[i] = int16_t(std::clamp<int>(rgb[i], 0, 255));
    info->colorComponents[3] = 0;
    return noErr;
  }
  if (info->selector == plugIncolorServicesConvertColor) {
    const ColourResult r = ConvertColour(info->sourceSpace, info->resultSpace, info->colorComponents);
    if (r.code != noErr) return r.code;
    // Gamut information is marked valid only after a successful conversion.
    info->resultGamutInfoValid = 1;
    info->resultInGamut = r.inGamut ? 1 : 0;
    return noErr;
  }
  return errPlugInHostInsufficient;
}

// ---- The host ------------------------------------------------------------------

Host::Host(const PluginLibrary& library) : library_(library) {
  // DisposeHandle fills two slots of the suite.
  handleProcs_ = HandleProcs{1,
                             8,
                             Callbacks::NewHandle,
                             Callbacks::DisposeHandle,
                             Callbacks::GetSize,
                             Callbacks::SetSize,
                             Callbacks::Lock,
                             Callbacks::Unlock,
                             Callbacks::RecoverSpace,
                             Callbacks::DisposeHandle};
  propertyProcs_ = PropertyProcs{1, 2, Callbacks::GetProperty, Callbacks::SetProperty};
  // The driver carries this Host as its context, so its callbacks do not depend on gCurrent.
  driver_ = VlDriver{sizeof(VlDriver),
                     this,
                     Callbacks::DrvMessageBox,
                     Callbacks::DrvBeep,
                     Callbacks::DrvSystemVersion,
                     Callbacks::DrvAppData,
                     Callbacks::DrvWindows,
                     Callbacks::DrvFileDialog,
                     Callbacks::DrvNextEvent,
                     Callbacks::DrvDialogShown,
                     Callbacks::DrvChooseMenuItem};
}

// Frees the parameters handle kept from the last run.
Host::~Host() { FreeHandle(parameters_); }

Handle Host::NewHandleWith(const std::vector<uint8_t>& bytes) {
  // The new record is found again through Lookup to copy the bytes in.
  Handle h = Callbacks::NewHandle(int32(bytes.size()));
  if (!bytes.empty()) std::memcpy(Lookup(h)->bytes.data(), bytes.data(), bytes.size());
  return h;
}

// Returns a copy of the block, or an empty vector for an unknown handle.
std::vector<uint8_t> Host::HandleBytes(Handle h) {
  HandleRecord* r = Lookup(h);
  return r ? r->bytes : std::vector<uint8_t>{};
}

void Host::FreeHandle(Handle h) {
  // Clearing gCurrent keeps this disposal out of the trace of whatever plug-in call is under way.
  Host* saved = gCurrent;
  gCurrent = nullptr;
  Callbacks::DisposeHandle(h);
  gCurrent = saved;
}

int32_t Host::LiveHandleCount() { return int32_t(LiveHandles().size()); }

// Lets the host advance from outside a callback, with itself current for the duration.
int16_t Host::AdvanceState() {
  Host* saved = gCurrent;
  gCurrent = this;
  const int16_t r = Advance();
  gCurrent = saved;
  return r;
}

void Host::Bind(Image&& source, Image* reuse) {
  src_ = std::move(source);
  InvertInk(&src_);
  // The destination starts as the source, in the caller's result buffer
  // when it has one: a repeated run allocates nothing.
  dest_.Start(src_, reuse ? std::move(*reuse) : Image{});
  // A pending output of the previous run is dropped instead of written into the new destination.
  outPending_ = false;
}

// The record is rebuilt from defaults each time, so fields a plug-in changed in an earlier run do
// not carry over; only parameters_ does. The app-data folder falls back to the user's
// configuration folder.
void Host::BuildRecord(const Rect& filterRect) {
  appData_ = env.appDataFolder;
  if (appData_.empty()) {
    char folder[4096];
    if (VlUserConfigFolder(folder, sizeof folder) > 0) appData_ = folder;
  }
  platform_ = VlHeadlessPlatform{env.mainWindow, &driver_, 0, 0, env.mainWidth, env.mainHeight};

  FilterRecord& r = record_;
  r = FilterRecord{};
  r.abortProc = Callbacks::Abort;
  r.progressProc = Callbacks::Progress;
  r.parameters = parameters_;
  r.imageSize = Point{int16(src_.height), int16(src_.width)};
  r.planes = int16(src_.planes);
  r.filterRect = filterRect;
  // The background is white at 0xFFFF and the foreground black.
  for (int i = 0; i < 3; ++i) r.background[i] = 0xFFFF, r.foreground[i] = 0;
  r.maxSpace = 256 << 20;
  r.isFloating = 0;
  r.haveMask = 0;
  for (int i = 0; i < 3; ++i) r.backColor[i] = 255, r.foreColor[i] = 0;
  r.hostSig = env.hostSig;
  r.imageMode = src_.Mode();
  // Resolution and rates are 16.16 fixed point: 72 << 16 is 72 dpi, and 0x10000 is a rate of 1.0.
  r.imageHRes = r.imageVRes = 72 << 16;
  r.wholeSize = r.imageSize;
  r.platformData = &platform_;
  // Each optional suite is null when env withholds it, so the plug-in sees it as absent.
  r.displayPixels = env.offerDisplayPixels ? Callbacks::DisplayPixels : nullptr;
  r.handleProcs = env.offerHandleSuite ? &handleProcs_ : nullptr;
  r.advanceState = env.offerAdvanceState ? Callbacks::AdvanceState : nullptr;
  r.supportsPadding = env.supportsPadding ? 1 : 0;
  r.inputPadding = r.outputPadding = r.maskPadding = plugInWantsEdgeReplication;
  r.samplingSupport = 1;
  r.inputRate = r.maskRate = 0x10000;
  r.colorServices = env.offerColorServices ? Callbacks::ColorServices : nullptr;
  r.inNonLayerPlanes = r.outNonLayerPlanes = int16(src_.planes);
  r.propertyProcs = &propertyProcs_;
  r.inTileHeight = r.inTileWidth = r.outTileHeight = r.outTileWidth = 256;
  r.depth = src_.depth;
  r.bufferSpace64 = 0;
  r.maxSpace64 = r.maxSpace;
}

// Writes the previous output buffer back into the destination, within the
// image and the filter rectangle.
void Host::WriteBack() {
  // The flag is cleared first, so each buffer is written back at most once.
  if (!outPending_) return;
  outPending_ = false;
  dest_.WriteBack(pending_, record_.filterRect, outBuffer_.data(), pendingRowBytes_);
}

int16_t Host::Advance() {
  FilterRecord& r = record_;
  // The previous output goes back first, because its buffer may be reused below.
  WriteBack();
  if (trace) {
    TraceEvent e{TraceEvent::Advance};
    e.inRect = r.inRect;
    e.outRect = r.outRect;
    e.inputRate = r.inputRate;
    events.push_back(e);
  }
  // The pointers are cleared so that an empty or failed request leaves nothing stale.
  r.inData = r.outData = nullptr;
  r.inRowBytes = r.outRowBytes = 0;

  // The input at the requested rate, padded as the plug-in asked.
  const DeliveryRequest in{r.inRect, r.inLoPlane, r.inHiPlane, r.inputRate, r.inputPadding};
  if (!Empty(in.rect)) {
    DeliveryLayout layout;
    // A planning error returns to the plug-in before any delivery. The output step is then skipped
    // too.
    if (const int16_t e = PlanInput(src_, in, &layout); e != noErr) return e;
    DeliverInput(src_, in, inBuffer_.Fit(layout.ByteSize()), layout.rowBytes);
    r.inData = inBuffer_.data();
    r.inRowBytes = layout.rowBytes;
  }

  // The output starts as the source: in place in the destination where it
  // can, otherwise in a buffer that goes back to the image on the next
  // request or when the selector returns.
  const DeliveryRequest out{r.outRect, r.outLoPlane, r.outHiPlane};
  if (!Empty(out.rect)) {
    DeliveryLayout layout;
    if (const int16_t e = PlanOutput(src_, out, &layout); e != noErr) return e;
    uint8_t* at = nullptr;
    int32_t rowBytes = 0;
    // An input just delivered over the same rectangle and planes at full
    // size holds the source's pixels: the place is filled from it (Direct
    // takes only requests of every plane).
    const bool same = r.inData && in.rect.top == out.rect.top && in.rect.left == out.rect.left &&
                      in.rect.bottom == out.rect.bottom && in.rect.right == out.rect.right &&
                      in.loPlane == out.loPlane && in.hiPlane == out.hiPlane && (in.rate <= 0 || in.rate == 0x10000);
    // When the destination can be written in place, the plug-in writes it directly and nothing is
    // left pending.
    if (dest_.Direct(out, r.filterRect, &at, &rowBytes, same ? static_cast<const uint8_t*>(r.inData) : nullptr,
                     r.inRowBytes)) {
      r.outData = at;
      r.outRowBytes = rowBytes;
      return noErr;
    }
    // Otherwise the output goes to a buffer filled from the source. That request and its stride
    // are remembered for WriteBack.
    DeliverOutput(src_, out, outBuffer_.Fit(layout.ByteSize()), layout.rowBytes);
    r.outData = outBuffer_.data();
    r.outRowBytes = layout.rowBytes;
    outPending_ = true;
    pending_ = out;
    pendingRowBytes_ = layout.rowBytes;
  }
  return noErr;
}

RunResult Host::Classify(int16_t selector, int16_t code) const {
  RunResult res;
  res.selector = selector;
  res.code = code;
  // The order matters: 1 is positive but counts as a cancel. Other positive codes mean the plug-in
  // reported its own message, and negative codes are errors.
  if (code == 0) {
    res.outcome = Outcome::Ok;
  } else if (code == 1 || code == userCanceledErr) {
    res.outcome = Outcome::Cancelled;
  } else if (code == filterBadParameters) {
    res.outcome = Outcome::BadSelector;
  } else if (code > 0) {
    res.outcome = Outcome::Message;
  } else {
    res.outcome = Outcome::Error;
  }
  return res;
}

int16_t Host::Call(int16_t selector) {
  Host* saved = gCurrent;
  // The previous host is saved and restored, so calls on different hosts can nest.
  gCurrent = this;
  if (trace) events.push_back({TraceEvent::Selector, selector});
  int16 result = 0;
  library_.Call(selector, &record_, &data_, &result);
  WriteBack();  // the output of the last request reaches the image when the selector returns
  gCurrent = saved;
  return result;
}

int16_t Host::CallSelector(int16_t selector) { return Call(selector); }

RunResult Host::Apply(Image source, Image* result, bool repeat, const Rect* filterRect) {
  Bind(std::move(source), result);
  const Rect whole{0, 0, int16(src_.height), int16(src_.width)};
  BuildRecord(filterRect ? *filterRect : whole);
  // Whatever the outcome, the parameters handle the plug-in left is kept for the next run and for
  // the destructor.
  auto finish = [&](int16_t selector, int16_t code) {
    parameters_ = record_.parameters;
    return Classify(selector, code);
  };
  int16_t r;
  // A repeat skips the parameters selector and reuses the parameters of the previous run.
  if (!repeat) {
    r = Call(filterSelectorParameters);
    if (r != 0) return finish(filterSelectorParameters, r);
  }
  parameters_ = record_.parameters;
  r = Call(filterSelectorPrepare);
  if (r != 0) return finish(filterSelectorPrepare, r);
  r = Call(filterSelectorStart);
  if (r != 0) return finish(filterSelectorStart, r);
  // A plug-in that leaves a rectangle set wants more data.
  for (int guard = 0; guard < (1 << 20); ++guard) {
    if (Empty(record_.inRect) && Empty(record_.outRect) && Empty(record_.maskRect)) break;
    r = Call(filterSelectorContinue);
    if (r != 0) return finish(filterSelectorContinue, r);
  }
  r = Call(filterSelectorFinish);
  if (r != 0) return finish(filterSelectorFinish, r);
  // The result is handed over in the file's ink convention; without a result buffer the output
  // stays in the destination.
  if (result) {
    *result = dest_.Take();
    InvertInk(result);
  }
  return finish(filterSelectorFinish, 0);
}

void Host::ReleaseImages() {
  src_ = Image{};
  dest_.Clear();
}

RunResult Host::About() {
  // A record with an empty rectangle is built only to set up platform_ and appData_. The about
  // call carries just the platform data and writes nothing back.
  BuildRecord(Rect{0, 0, 0, 0});
  AboutRecord about{};
  about.platformData = &platform_;
  Host* saved = gCurrent;
  gCurrent = this;
  if (trace) events.push_back({TraceEvent::Selector, filterSelectorAbout});
  int16 result = 0;
  library_.Call(filterSelectorAbout, &about, &data_, &result);
  gCurrent = saved;
  return Classify(filterSelectorAbout, result);
}

}  // namespace vl::host
