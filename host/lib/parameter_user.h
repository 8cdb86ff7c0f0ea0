// A user who sets a plug-in's parameters through its own dialog: loads a
// parameter file with Load..., types, chooses and clicks named parameters,
// saves with Save..., and presses OK. It also lists what can be set.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/lib/host.h"

namespace vl::host {

// One settable parameter as the dialog shows it.
struct ParameterInfo {
  std::string name;
  std::string unit;
  std::string range;   // "0..100", "-18.0..18.0", "0..255 each", or the choices
  std::string value;   // as shown when the dialog opened
};

class ParameterUser : public User {
 public:
  std::string loadFile;  // --params
  std::vector<std::pair<std::string, std::string>> sets;  // --set, in order
  std::string saveFile;  // --save-params
  bool listOnly = false;  // read the parameters, then cancel

  // The first thing that went wrong, for the user; empty when all went well.
  std::string error;
  std::vector<ParameterInfo> listed;
  std::vector<std::string> messages;  // message boxes shown, one line each

  void MessageBox(const std::string& title, const std::string& text) override;
  bool ChooseFile(bool save, std::string* path) override;
  VlEvent NextEvent(const VlDialogView& view) override;
  bool PickColour(const std::string& prompt, int16_t rgb[3]) override;

 private:
  VlEvent SetNext(const VlDialogView& view);
  VlEvent List(const VlDialogView& view);
  std::string Describe(const VlDialogView& view, int32_t id);  // "maximum (0..100 %)"
  VlEvent Fail(std::string message);

  enum class Stage { Load, AfterLoad, Sets, Save, Ok, Refused, Listing, Done } stage_ = Stage::Load;
  size_t next_ = 0;
  size_t messagesSeen_ = 0;
  std::deque<std::string> files_;
  std::string text_;  // the text being typed: events keep a pointer to it
  bool haveColour_ = false;
  int16_t colour_[3] = {0, 0, 0};
  std::vector<int32_t> swatches_;  // listing: swatches whose colour is still unknown
  int32_t asking_ = 0;             // listing: the swatch being asked
};

// A message box's text on one line: its line breaks become spaces.
std::string OneLine(const std::string& text);

}  // namespace vl::host
