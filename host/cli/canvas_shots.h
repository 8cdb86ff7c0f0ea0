// Screenshots of headless dialogs: a User that passes everything on to
// another and, when a dialog is about to be confirmed (the first OK asked
// of it), saves the canvas it painted as <folder>/<name>-<dialog>.png:
// "dialog" for the parameters, "about" for the about box, "dialog<id>"
// for another of its dialogs (by resource id).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/lib/host.h"

namespace vl::cli {

class CanvasShots : public host::User {
 public:
  CanvasShots(host::User* inner, std::string folder, std::string name);

  struct Shot {
    std::string file;
    int32_t width, height;
  };
  const std::vector<Shot>& shots() const { return shots_; }
  const std::vector<std::string>& failures() const { return failures_; }

  void MessageBox(const std::string& title, const std::string& text) override;
  void Beep(int32_t frequencyHz, int32_t milliseconds) override;
  bool ChooseFile(bool save, std::string* path) override;
  VlEvent NextEvent(const VlDialogView& view) override;
  void DialogShown(const VlDialogView& view, bool open) override;
  bool PickColour(const std::string& prompt, int16_t rgb[3]) override;
  int32_t ChooseMenuItem(const std::vector<std::string>& items) override;

 private:
  host::User* inner_;
  std::string folder_, name_;
  int32_t dialogs_ = 0;
  std::vector<const void*> shot_;  // open dialogs already saved
  std::vector<Shot> shots_;
  std::vector<std::string> failures_;
};

}  // namespace vl::cli
