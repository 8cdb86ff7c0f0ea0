// The plug-in contract: one descriptor per plug-in, written with designated
// initialisers. It names the plug-in's identity, its resources (which carry
// its parameter table), its image check and only the hooks it really has;
// an entry left out means the framework's default. VL_PLUGIN(descriptor)
// in the plug-in's code registers it.
#pragma once

#include <concepts>
#include <type_traits>

#include "framework/core/render.h"
#include "framework/platform/os.h"
#include "framework/platform/resources.h"

namespace vl {

struct ParamField;

// Which mouse behaviour the preview window has.
enum class PreviewVariant : uint8 { PanOnly, PanAndProbe };

// The optional common image checks (the system check and the advanceState
// check are always made).
enum CheckFlags : uint32 {
  kCheckRGBOnly = 1,  // image mode RGB or 48-bit RGB, at least 3 planes
  kCheckPadding = 2,  // the host must support padding
};

// The render as the framework calls it; RenderOf<Kernel>() fills it in.
struct RenderHooks {
  int16 (*prepare)(const void* params, const ImageInfo& image) = nullptr;
  Rect (*inputRect)(const Rect& out, const ImageInfo& image) = nullptr;  // null: out itself
  void (*process8)(const Tile<uint8>& tile) = nullptr;
  void (*process16)(const Tile<uint16>& tile) = nullptr;
  int32 (*scratchSize)(const ImageInfo& image) = nullptr;  // null: none
  int16 (*initScratch)(void* scratch, const ImageInfo& image) = nullptr;
  void (*releaseScratch)() = nullptr;
  TileExtent (*tileSize)(const ImageInfo& image) = nullptr;  // null: 256 x 256
};

// A render kernel: the parameters it reads, the state Prepare builds from
// them and the image, and one Process for 8 and 16 bits:
//
//   struct Kernel {
//     using Params = ...;
//     struct State { ... };
//     static int16 Prepare(const Params&, const ImageInfo&, State&);
//     template <typename Sample> static void Process(const State&, const Tile<Sample>&);
//     // optional:
//     static Rect InputRect(const State&, const Rect& out, const ImageInfo&);
//     static int32 ScratchSize(const ImageInfo&);
//     static int16 InitScratch(void* scratch, const ImageInfo&);
//     static void ReleaseScratch();
//     static TileExtent TileSize(const State&, const ImageInfo&);  // the final render's tiles
//   };
//
// The framework keeps the one State of the library: Prepare fills it before
// every render, final or preview, and the tiles that follow read it.
template <class Kernel>
struct KernelHooks {
  using Params = typename Kernel::Params;
  using State = typename Kernel::State;
  static inline State state{};

  static int16 Prepare(const void* params, const ImageInfo& image) {
    return Kernel::Prepare(*static_cast<const Params*>(params), image, state);
  }
  static Rect InputRect(const Rect& out, const ImageInfo& image) { return Kernel::InputRect(state, out, image); }
  static TileExtent TileSize(const ImageInfo& image) { return Kernel::TileSize(state, image); }
  template <typename Sample>
  static void Process(const Tile<Sample>& tile) {
    Kernel::template Process<Sample>(state, tile);
  }
};

namespace detail {
// A kernel member is a hook by its name; one whose signature is not the
// hook's is a mistake the compiler reports, never a hook left out.
template <class K> concept NamesInputRect = requires { &K::InputRect; };
template <class K> concept NamesScratchSize = requires { &K::ScratchSize; };
template <class K> concept NamesInitScratch = requires { &K::InitScratch; };
template <class K> concept NamesReleaseScratch = requires { &K::ReleaseScratch; };
template <class K> concept NamesTileSize = requires { &K::TileSize; };
// Names of hooks this contract does not have: the input rectangle is
// InputRect, setup is Prepare, the tile is one Process template.
template <class K> concept NamesRetiredHook = requires { &K::AdjustInputRect; } ||
    requires { &K::PrepareRender; } || requires { &K::ProcessTile8; } || requires { &K::ProcessTile16; } ||
    requires { &K::ProcessTile; } || requires { &K::SetupRender; };
}  // namespace detail

template <class Kernel>
constexpr RenderHooks RenderOf() {
  using H = KernelHooks<Kernel>;
  using State = typename H::State;
  using Params = typename H::Params;
  static_assert(std::is_same_v<decltype(&Kernel::Prepare), int16 (*)(const Params&, const ImageInfo&, State&)>,
                "Kernel::Prepare must be static int16 Prepare(const Params&, const ImageInfo&, State&)");
  static_assert(!detail::NamesRetiredHook<Kernel>,
                "the kernel names a hook of another contract (AdjustInputRect, PrepareRender, ProcessTile...): "
                "use InputRect, Prepare and Process");
  RenderHooks r;
  r.prepare = H::Prepare;
  r.process8 = H::template Process<uint8>;
  r.process16 = H::template Process<uint16>;
  if constexpr (detail::NamesInputRect<Kernel>) {
    static_assert(std::is_same_v<decltype(&Kernel::InputRect), Rect (*)(const State&, const Rect&, const ImageInfo&)>,
                  "Kernel::InputRect must be static Rect InputRect(const State&, const Rect& out, const ImageInfo&)");
    r.inputRect = H::InputRect;
  }
  if constexpr (detail::NamesScratchSize<Kernel>) {
    static_assert(std::is_same_v<decltype(&Kernel::ScratchSize), int32 (*)(const ImageInfo&)>,
                  "Kernel::ScratchSize must be static int32 ScratchSize(const ImageInfo&)");
    r.scratchSize = Kernel::ScratchSize;
  }
  if constexpr (detail::NamesInitScratch<Kernel>) {
    static_assert(std::is_same_v<decltype(&Kernel::InitScratch), int16 (*)(void*, const ImageInfo&)>,
                  "Kernel::InitScratch must be static int16 InitScratch(void* scratch, const ImageInfo&)");
    r.initScratch = Kernel::InitScratch;
  }
  if constexpr (detail::NamesReleaseScratch<Kernel>) {
    static_assert(std::is_same_v<decltype(&Kernel::ReleaseScratch), void (*)()>,
                  "Kernel::ReleaseScratch must be static void ReleaseScratch()");
    r.releaseScratch = Kernel::ReleaseScratch;
  }
  if constexpr (detail::NamesTileSize<Kernel>) {
    static_assert(std::is_same_v<decltype(&Kernel::TileSize), TileExtent (*)(const State&, const ImageInfo&)>,
                  "Kernel::TileSize must be static TileExtent TileSize(const State&, const ImageInfo&)");
    r.tileSize = H::TileSize;
  }
  return r;
}

// What the pan-and-probe preview measured under the cursor: the average
// around it per plane (at most 24), before and after filtering, on the
// host's 16-bit scale (0..32768), in ink terms (32768 - level) for the ink
// modes and for planes beyond the third; -1 for a plane the image lacks.
struct PixelProbe {
  uint8 unused[8];
  int32 before[24];
  int32 after[24];
};
static_assert(sizeof(PixelProbe) == 200);

// The preview's notifications, as WM_COMMAND codes of control 5.
constexpr uint32 kProbeMoved = 0x8001;
constexpr uint32 kProbeClicked = 0x8002;

// What the dialog's widgets keep that is no parameter (the selected swatch
// of a pair, the item last chosen from a popup list), by control id: kept by
// the framework from the library's load to its unload, so a choice made in
// one run is there in the next; 0 until set.
struct DialogMemory {
  static constexpr int32 kSlots = 16;
  int32 ids[kSlots] = {};
  int32 values[kSlots] = {};
  int32& At(int32 id) {
    for (int32 i = 0; i < kSlots; ++i)
      if (ids[i] == id) return values[i];
    for (int32 i = 0; i < kSlots; ++i)
      if (ids[i] == 0) {
        ids[i] = id;
        return values[i];
      }
    return values[kSlots - 1];  // full: the last slot is shared
  }
};

// What the plug-in's dialog hooks are given: the run's record, the dialog,
// the live parameters the dialog edits and the widgets' memory.
struct DialogContext {
  FilterRecord* record;
  os::Window dialog;
  void* params;
  DialogMemory* memory;
  template <typename Params>
  Params& Live() const {
    return *static_cast<Params*>(params);
  }
  int32& Remember(int32 id) const { return memory->At(id); }
};

// The plug-in's own parts of PARAM_DLG, beside what the parameter table
// binds (sliders, their ranges and decimals).
struct DialogHooks {
  // After the sliders are bound and loaded.
  void (*init)(const DialogContext&) = nullptr;
  // Whenever the dialog brings its controls up to date with the parameters.
  void (*refresh)(const DialogContext&) = nullptr;
  // Commands of the plug-in's own controls that the table does not bind;
  // nonzero reloads the sliders and re-renders the preview.
  int32 (*command)(const DialogContext&, uintptr_t wParam, intptr_t lParam) = nullptr;
  // The pan-and-probe preview's report: what lies under the cursor, or null
  // off the image; clicked for a click, otherwise a move or a repaint.
  // Nonzero, as for command: the parameters changed.
  int32 (*probe)(const DialogContext&, const PixelProbe* probe, bool clicked) = nullptr;
  // A popup list's item for a value of the user's own (kPresetCustom): asks
  // for it (usually in a second dialog, `customDialog`, which a driving host
  // is told about) and returns true with the new value.
  bool (*custom)(const DialogContext&, const ParamField& field, int32* value) = nullptr;
  int32 customDialog = 0;
  // After a dragged slider stored its value and showed it.
  void (*dragged)(const DialogContext&, const ParamField& field) = nullptr;
  // At OK, once every slider is valid: the id of a control to focus, or 0.
  int32 (*validate)(const DialogContext&) = nullptr;
};

// Where a parameter body the framework takes in comes from.
enum class ParamSource : uint8 { Handle, File, Settings };

struct PluginDescriptor {
  // The parameter block's header values and size.
  uint32 signature = 0;
  int32 version = 0;
  uint32 variantTag = FourCC("std ");
  int32 variantNumber = 201;
  int32 blockSize = 0;
  // Names, property list, parameter table and dialogs: what the user sees,
  // in a description the resource generator reads too.
  const ResourceDesc& (*resources)() = nullptr;
  // The image check of the parameters selector: the common checks named by
  // flags, then the plug-in's own, if any.
  uint32 checks = 0;
  int16 (*checkImage)(const FilterRecord*) = nullptr;
  // Defaults the table cannot give (taken from the record), after its own.
  // The record is null outside a run (a test writing a block).
  void (*defaults)(const FilterRecord*, void* body) = nullptr;
  // A body taken in (machine order) from the parameters handle into the
  // live parameters, from a parameter file, or from the settings file into
  // a new handle, before it replaces what was there: the plug-in may bring
  // it to the image as it is now, in place (a colour stored for another
  // image mode, converted through the host's colour services), or refuse it
  // with false, which keeps what was there (for the handle: the defaults).
  // The record is null outside a run. Null: every body is taken as it is.
  bool (*adopt)(const FilterRecord* record, ParamSource from, void* body) = nullptr;
  RenderHooks render{};
  DialogHooks dialog{};
  PreviewVariant preview = PreviewVariant::PanOnly;
};

// The plug-in this library is, as VL_PLUGIN registered it.
const PluginDescriptor& ThisPlugin();

// Registers a plug-in's descriptor; written once, at namespace scope of the
// plug-in's own code.
#define VL_PLUGIN(descriptor) \
  const ::vl::PluginDescriptor& ::vl::ThisPlugin() { return descriptor; }

int16 CheckImage(const FilterRecord* record);

}  // namespace vl
