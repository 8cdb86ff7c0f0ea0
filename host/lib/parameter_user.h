// A user who sets a plug-in's parameters through its own dialog: loads a
// parameter file with Load..., types, chooses and clicks named parameters,
// makes sure each value it set is the one in force, saves with Save..., and
// presses OK. It also lists what can be set.
//
// A parameter is named as its controls name it: `name`, or `name[i]` for
// element i of an array field. Where no control shows it now, the user does
// what a person would: clicks the controls that change what the rows show
// (the swatches of a pair) until one does, then opens the dialogs that
// controls open (a popup list's "Custom..." item) to look there.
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
  std::string name;    // "level", "source[1]"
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
  void DialogShown(const VlDialogView& view, bool open) override;
  bool PickColour(const std::string& prompt, int16_t rgb[3]) override;
  int32_t ChooseMenuItem(const std::vector<std::string>& items) override;

 private:
  // What one --set asked of the dialog, to be found in force before OK.
  struct Wanted {
    std::string name;   // as the controls name it: field, or field[i]
    std::string value;  // as the user gave it
    int32_t kind;       // the control acted on (VlControlKind), or a popup list's item or a value typed into
                        // a second dialog (kinds of the tool's own)
    int32_t control;    // its id (a second dialog's value: the control that opens the dialog)
    int32_t want;       // edit: the parameter's value; list: the item; check box: 0 or 1
    std::string text;   // edit: the text typed; popup list: the item chosen
    int16_t colour[3];  // swatch: the colour to answer the picker with
    bool answered;      // swatch: the picker was asked and answered; second dialog: its OK closed it
    int32_t selector;   // the control clicked to show it, 0 for none
  };

  // Looking for the control of one --set: the selectors clicked and the
  // dialogs opened so far.
  struct Search {
    bool active = false;
    std::vector<int32_t> selectorsTried;
    std::vector<int32_t> openersTried;
    int32_t selector = 0;  // the last selector clicked
    int32_t opener = 0;    // the control whose dialog is being looked into
    std::string openerName;  // what that control shows
  };

  // A second dialog the user acts in: what to type where, then OK.
  struct InSecond {
    size_t wanted = SIZE_MAX;  // the value being typed, or SIZE_MAX when only looking
    std::string name;          // what to look for
    bool typed = false;
    bool okPressed = false;
  };

  // What the next popup menu is for.
  enum class MenuFor { Nothing, Choose, Open, List };

  VlEvent SetNext(const VlDialogView& view);
  VlEvent InSecondDialog(const VlDialogView& view);
  VlEvent Confirm(const VlDialogView& view);
  bool Act(size_t index, const VlDialogView& view, VlEvent* e);
  int InForce(const Wanted& w, const VlDialogView& view) const;  // 1 yes, 0 no, -1 not shown now
  VlEvent List(const VlDialogView& view);
  VlEvent ListSecond(const VlDialogView& view);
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
  std::vector<int> seen_;          // confirming: per value, in force (1) or not (0), or not seen yet (-1)
  std::vector<int32_t> revealed_;  // confirming: selectors clicked to see values
  size_t picking_ = SIZE_MAX;   // the swatch whose picker is expected
  Search search_;
  InSecond second_;
  bool inSecond_ = false;       // a second dialog is open
  MenuFor menuFor_ = MenuFor::Nothing;
  size_t menuWanted_ = SIZE_MAX;  // choosing: the popup list's value
  std::string menuOpens_;         // opening: the item that opens the dialog
  std::string menuError_;         // a choice the menu does not offer
  // Listing.
  std::vector<int32_t> swatches_;  // swatches whose colour is still unknown
  int32_t asking_ = 0;             // the swatch being asked
  std::vector<int32_t> selectors_, popups_, openers_;  // still to look behind
  bool listedMain_ = false;
  size_t listingPopup_ = SIZE_MAX;  // the entry whose choices the menu shows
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

// The item a value names among choices: the one equal to it in any letter
// case, else the only one it begins, else the one it numbers (0-based);
// -1 for none (or a beginning shared by several). Separators (empty texts)
// and a choice's keyboard marks (&) never count.
int32_t ChoiceNamed(const std::vector<std::string>& choices, const std::string& value);

}  // namespace vl::host
