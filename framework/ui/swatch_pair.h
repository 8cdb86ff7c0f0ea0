// A swatch pair: two notifying statics, the source (swatch 0) and the
// destination (swatch 1), each painting the plug-in's colour for it; the
// selected one is framed in black, and the channel rows of the dialog show
// its channels. Which one is selected is kept by the framework's dialog
// memory from the library's load to its unload (the source at first), so a
// choice lasts from one dialog run to the next.
#pragma once

#include "interface/host_api.h"
#include "framework/core/plugin.h"

namespace vl::ui {

struct SwatchPair {
  int32 ids[2] = {300, 301};  // source, destination
  // The channel rows: trackbars first .. first + channels - 1. Dragging one
  // redraws both swatches at once.
  int32 firstTrackbar = 101;
  int32 channels = 4;
  // The colour swatch s shows for the live parameters, 16 bits per
  // component (the screen shows the high bytes).
  void (*colour)(const DialogContext& c, int32 swatch, uint16 rgb[3]) = nullptr;
  // Points the channel rows at swatch s's channels (ShowInSlider).
  void (*point)(const DialogContext& c, int32 swatch) = nullptr;
};

// 0 for the source, 1 for the destination.
int32 SelectedSwatch(const DialogContext& c, const SwatchPair& pair);
// Selects swatch s: the rows show its channels and both swatches repaint.
void SelectSwatch(const DialogContext& c, const SwatchPair& pair, int32 swatch);

// At the dialog's start: both controls become the pair's swatches (the
// pair, which must live in static storage, is kept with them), are
// described to a driving host as selectors, and the rows are pointed at
// the selected one.
void AttachSwatchPair(const DialogContext& c, const SwatchPair& pair);
// Both repaint in the next paint cycle.
void InvalidateSwatchPair(const DialogContext& c, const SwatchPair& pair);
// A command of control id: true, after selecting it, when it is one of the
// pair (any notification); the dialog then reloads the rows.
bool SwatchPairCommand(const DialogContext& c, const SwatchPair& pair, int32 id);
// After a row was dragged: when it is a channel row, both repaint at once.
void SwatchPairDragged(const DialogContext& c, const SwatchPair& pair, const ParamField& field);

}  // namespace vl::ui
