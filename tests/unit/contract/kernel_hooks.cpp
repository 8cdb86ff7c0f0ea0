// Kernels whose hooks are misdeclared, one per VL_CASE: each must stop the
// build with the contract's message. Case 0 is well formed and compiles.
#include "framework/core/plugin.h"

namespace {

struct Body {
  int32 gain;
};

struct Kernel {
  using Params = Body;
  struct State {};
  static int16 Prepare(const Body&, const vl::ImageInfo&, State&) { return 0; }
  template <typename Sample>
  static void Process(const State&, const vl::Tile<Sample>&) {}
#if VL_CASE == 0
  static Rect InputRect(const State&, const Rect& out, const vl::ImageInfo&) { return out; }
  static int32 ScratchSize(const vl::ImageInfo&) { return 0; }
#elif VL_CASE == 1
  // The image left out.
  static Rect InputRect(const State&, const Rect& out) { return out; }
#elif VL_CASE == 2
  // Another return type.
  static vl::WinRect InputRect(const State&, const Rect&, const vl::ImageInfo&) { return {}; }
#elif VL_CASE == 3
  // A hook of another contract.
  static void AdjustInputRect(FilterRecord*) {}
#elif VL_CASE == 4
  static int64 ScratchSize(const vl::ImageInfo&) { return 0; }
#elif VL_CASE == 5
  static int16 InitScratch(void*) { return 0; }
#endif
};

constexpr vl::RenderHooks kHooks = vl::RenderOf<Kernel>();

}  // namespace

const vl::RenderHooks* Hooks() { return &kHooks; }
