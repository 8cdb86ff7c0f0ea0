// A user who sets a plug-in's parameters through its own dialog: loads a
// parameter file with Load..., types, chooses and clicks named parameters,
// makes sure each value it set is the one in force, saves with Save..., and
// presses OK. It also lists what can be set.
#pragma once

#include <cstdint>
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
  // What one --set asked of the dialog, to be found in force before OK.
  struct Wanted {
    std::string field;
    std::string value;  // as the user gave it
    int32_t kind;       // the control acted on: edit, list, check box, radio or swatch
    int32_t control;
    int32_t want;       // edit: the parameter's value; list: the item; check box: 0 or 1
    std::string text;   // edit: the text typed
    int16_t colour[3];  // swatch: the colour to answer the picker with
    bool answered;      // swatch: the picker was asked and answered
  };

  VlEvent SetNext(const VlDialogView& view);
  VlEvent Confirm(const VlDialogView& view);
  bool Act(size_t index, const VlDialogView& view, VlEvent* e);
  bool InForce(const Wanted& w, const VlDialogView& view) const;
  VlEvent List(const VlDialogView& view);
  std::string Describe(const VlDialogView& view, int32_t id);  // "maximum (range 0..100 %)"
  VlEvent Fail(std::string message);
  size_t Want(const Wanted& w);

  enum class Stage { Load, AfterLoad, Sets, Confirm, Save, Ok, Refused, Listing, Done } stage_ = Stage::Load;
  size_t next_ = 0;
  size_t messagesSeen_ = 0;
  std::deque<std::string> files_;
  std::string text_;  // the text being typed: events keep a pointer to it
  std::vector<Wanted> wanted_;  // one per parameter: a later --set of it replaces an earlier
  std::vector<size_t> again_;   // confirming: the parameters to set once more
  bool retried_ = false;
  size_t picking_ = SIZE_MAX;   // the swatch whose picker is expected
  std::vector<int32_t> swatches_;  // listing: swatches whose colour is still unknown
  int32_t asking_ = 0;             // listing: the swatch being asked
};

// A message box's text on one line: its line breaks become spaces.
std::string OneLine(const std::string& text);

// A value the user gave, short enough to quote in a message: at most max
// bytes of it (whole UTF-8 characters), then "...".
std::string Clip(const std::string& text, size_t max = 40);

// How the tool reads a number for a box that shows `decimals` decimals: an
// optional sign, digits, and an optional "." with digits, of which those
// past the box's decimals are zeros. True with the parameter's value (the
// number times 10^decimals) when the text is one and fits 32 bits; a
// number too large for that sets *tooLarge.
bool ParseBoxNumber(const std::string& text, int32_t decimals, int32_t* value, bool* tooLarge = nullptr);

// A colour as R,G,B: three whole numbers 0..255 and nothing else.
bool ParseColour(const std::string& text, int16_t rgb[3]);

}  // namespace vl::host
