// The plug-in contract: one descriptor per plug-in, written with designated
// initialisers. It names the plug-in's identity, its resources (which carry
// its parameter table), its image check and only the hooks it really has;
// an entry left out means the framework's default. VL_PLUGIN(descriptor)
// in the plug-in's code registers it.
#pragma once

#include <concepts>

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
  template <typename Sample>
  static void Process(const Tile<Sample>& tile) {
    Kernel::template Process<Sample>(state, tile);
  }
};

template <class Kernel>
constexpr RenderHooks RenderOf() {
  using H = KernelHooks<Kernel>;
  RenderHooks r;
  r.prepare = H::Prepare;
  r.process8 = H::template Process<uint8>;
  r.process16 = H::template Process<uint16>;
  if constexpr (requires(const typename H::State& s, const Rect& o, const ImageInfo& i) {
                  { Kernel::InputRect(s, o, i) } -> std::same_as<Rect>;
                })
    r.inputRect = H::InputRect;
  if constexpr (requires(const ImageInfo& i) { Kernel::ScratchSize(i); }) r.scratchSize = Kernel::ScratchSize;
  if constexpr (requires(void* p, const ImageInfo& i) { Kernel::InitScratch(p, i); })
    r.initScratch = Kernel::InitScratch;
  if constexpr (requires { Kernel::ReleaseScratch(); }) r.releaseScratch = Kernel::ReleaseScratch;
  return r;
}

// What the plug-in's dialog hooks are given: the run's record, the dialog,
// and the live parameters the dialog edits.
struct DialogContext {
  FilterRecord* record;
  os::Window dialog;
  void* params;
  template <typename Params>
  Params& Live() const {
    return *static_cast<Params*>(params);
  }
};

// The plug-in's own parts of PARAM_DLG, beside what the parameter table
// binds (sliders, their ranges and decimals).
struct DialogHooks {
  // After the sliders are bound and loaded.
  void (*init)(const DialogContext&) = nullptr;
  // Whenever the dialog brings its controls up to date with the parameters.
  void (*refresh)(const DialogContext&) = nullptr;
  // Commands of the plug-in's own controls (and the preview's probes, id 5);
  // nonzero reloads the sliders and re-renders the preview.
  int32 (*command)(const DialogContext&, uintptr_t wParam, intptr_t lParam) = nullptr;
  // After a dragged slider stored its value and showed it.
  void (*dragged)(const DialogContext&, const ParamField& field) = nullptr;
  // At OK, once every slider is valid: the id of a control to focus, or 0.
  int32 (*validate)(const DialogContext&) = nullptr;
};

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
  void (*defaults)(const FilterRecord*, void* body) = nullptr;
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
