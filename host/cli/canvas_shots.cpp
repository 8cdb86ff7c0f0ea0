/*
 * Passes every call on to another User, and on the first done event of an open dialog saves that
 * dialog's canvas as a PNG. Saved dialogs are remembered by pointer until DialogShown reports them
 * closed, so a dialog opened again is saved again.
 */
#include "host/cli/canvas_shots.h"

#include <algorithm>
#include <cstring>

#include "host/imageio/imageio.h"

namespace vl::cli {

CanvasShots::CanvasShots(host::User* inner, std::string folder, std::string name)
    : inner_(inner), folder_(std::move(folder)), name_(std::move(name)) {}

void CanvasShots::MessageBox(const std::string& title, const std::string& text) { inner_->MessageBox(title, text); }
void CanvasShots::Beep(int32_t f, int32_t ms) { inner_->Beep(f, ms); }
bool CanvasShots::ChooseFile(bool save, std::string* path) { return inner_->ChooseFile(save, path); }
bool CanvasShots::PickColour(const std::string& prompt, int16_t rgb[3]) { return inner_->PickColour(prompt, rgb); }
int32_t CanvasShots::ChooseMenuItem(const std::vector<std::string>& items) { return inner_->ChooseMenuItem(items); }

void CanvasShots::DialogShown(const VlDialogView& view, bool open) {
  if (open) {
    ++dialogs_;
  } else {
    shot_.erase(std::remove(shot_.begin(), shot_.end(), view.dialog), shot_.end());
  }
  inner_->DialogShown(view, open);
}

VlEvent CanvasShots::NextEvent(const VlDialogView& view) {
  const VlEvent e = inner_->NextEvent(view);
  // The dialog is marked saved before its canvas is checked, so a dialog without a usable canvas
  // is not retried while it stays open.
  if (e.kind != VL_EV_DONE || std::find(shot_.begin(), shot_.end(), view.dialog) != shot_.end()) return e;
  shot_.push_back(view.dialog);
  const VlCanvas* c = view.canvas ? view.canvas(view.dialog) : nullptr;
  if (!c || !c->rgb || c->width <= 0 || c->height <= 0) return e;
  const std::string which =
      view.dialogId == -1 ? "dialog" : view.dialogId == 16000 ? "about" : "dialog" + std::to_string(view.dialogId);
  const std::string file = folder_ + "/" + name_ + "-" + which + ".png";
  host::Image image;
  image.Allocate(c->width, c->height, 3, 8, host::ColourModel::RGB);
  for (int32_t y = 0; y < c->height; ++y)
    std::memcpy(image.Row(y), c->rgb + size_t(y) * size_t(c->rowBytes), size_t(c->width) * 3);
  const std::string error = host::WriteImageFile(file, image);
  if (error.empty()) {
    shots_.push_back({file, c->width, c->height});
  } else {
    failures_.push_back(error);
  }
  return e;
}

}  // namespace vl::cli
