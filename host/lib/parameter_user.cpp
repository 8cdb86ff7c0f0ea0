#include "host/lib/parameter_user.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/fixed_text.h"

namespace vl::host {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Item and button texts without their keyboard-accelerator marks.
std::string Plain(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '&') r += c;
  return r;
}

struct Control {
  int32_t id;
  VlControlState state;
};

std::vector<Control> Controls(const VlDialogView& v) {
  std::vector<int32_t> ids(size_t(v.controlIds(v.dialog, nullptr, 0)));
  v.controlIds(v.dialog, ids.data(), int32_t(ids.size()));
  std::vector<Control> out;
  for (int32_t id : ids) {
    Control c{id, {}};
    if (v.controlState(v.dialog, id, &c.state)) out.push_back(c);
  }
  return out;
}

std::string TextOf(const VlDialogView& v, int32_t id) {
  char b[512] = "";
  v.controlText(v.dialog, id, b, sizeof b);
  return b;
}

std::string ItemOf(const VlDialogView& v, int32_t id, int32_t item) {
  char b[512] = "";
  v.itemText(v.dialog, id, item, b, sizeof b);
  return b;
}

// The name a control shows: its field, with [i] for an element of an array.
std::string NameOf(const VlControlState& s) {
  if (!s.field) return {};
  std::string n = s.field;
  if (s.element >= 0) n += "[" + std::to_string(s.element) + "]";
  return n;
}

bool Names(const VlControlState& s, const std::string& name) { return s.field && Lower(NameOf(s)) == Lower(name); }

// A slider shows one field on a trackbar and an edit box: the box is typed
// into, the trackbar gives the range.
const Control* OfKind(const std::vector<Control>& all, const std::string& name, int32_t kind) {
  for (const Control& c : all)
    if (c.state.kind == kind && Names(c.state, name)) return &c;
  return nullptr;
}

// The controls a person would try to see more: selectors (the swatches of
// a pair) and controls that open a dialog.
std::vector<int32_t> Selectors(const std::vector<Control>& all) {
  std::vector<int32_t> ids;
  for (const Control& c : all)
    if ((c.state.flags & VL_SHOWS_SELECTOR) && c.state.visible && c.state.enabled) ids.push_back(c.id);
  return ids;
}
std::vector<int32_t> Openers(const std::vector<Control>& all) {
  std::vector<int32_t> ids;
  for (const Control& c : all)
    if (c.state.opens != 0 && c.state.visible && c.state.enabled) ids.push_back(c.id);
  return ids;
}

bool Popup(const VlControlState& s) { return (s.flags & VL_SHOWS_POPUP) != 0; }

// What kind of control this is, for a message.
const char* KindWord(const VlControlState& s) {
  switch (s.kind) {
    case VL_CTL_EDIT:
    case VL_CTL_TRACKBAR:
      return "slider";
    case VL_CTL_LISTBOX:
    case VL_CTL_DROPLIST:
      return Popup(s) ? "popup list" : "list";
    case VL_CTL_CHECKBOX:
      return "check box";
    case VL_CTL_RADIO:
      return "radio button";
    case VL_CTL_SWATCH:
      return "colour swatch";
    default:
      return "control";
  }
}

std::string Fixed(int32_t value, int32_t decimals) {
  char b[48];
  vl::FormatFixed(value, decimals, b, sizeof b);
  return b;
}

// The text typed for a value: as the box itself shows it, unless that text
// would read back as another value (magnitudes past single precision); then
// the exact digits.
std::string BoxText(int32_t value, int32_t decimals) {
  const std::string shown = Fixed(value, decimals);
  const vl::FixedValue back = vl::ParseFixed(shown.c_str(), decimals);
  if (decimals <= 0 || (back.valid && !back.inexact && back.scaled == value)) return shown;
  const int64_t m = value < 0 ? -int64_t(value) : int64_t(value);
  int64_t unit = 1;
  for (int32_t i = 0; i < decimals; ++i) unit *= 10;
  std::string fraction = std::to_string(m % unit);
  while (fraction.size() < size_t(decimals)) fraction.insert(fraction.begin(), '0');
  std::string text = value < 0 ? "-" : "";
  text += std::to_string(m / unit);
  text += '.';
  text += fraction;
  return text;
}

// "0..100" in the units the box shows: its trackbar's range, or what the
// box itself says it accepts.
std::string RangeOf(const std::vector<Control>& all, const std::string& name) {
  const Control* e = OfKind(all, name, VL_CTL_EDIT);
  const Control* t = OfKind(all, name, VL_CTL_TRACKBAR);
  const Control* r = t ? t : e;
  if (!r || (!t && r->state.rangeMin >= r->state.rangeMax)) return {};
  const int32_t decimals = e ? e->state.decimals : r->state.decimals;
  return Fixed(r->state.rangeMin, decimals) + ".." + Fixed(r->state.rangeMax, decimals);
}

// Digits only, at most 9 of them: an item number, a colour part.
bool ParseWhole(const std::string& s, long hi, long* out) {
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > hi) return false;
  *out = v;
  return true;
}

int32_t Truth(const std::string& value) {
  const std::string v = Lower(value);
  if (v == "1" || v == "on" || v == "true" || v == "yes" || v == "checked") return 1;
  if (v == "0" || v == "off" || v == "false" || v == "no" || v == "unchecked") return 0;
  return -1;
}

VlEvent Ev(int32_t kind, int32_t control = 0, int32_t value = 0, const char* text = nullptr) {
  return VlEvent{kind, control, value, 0, 0, text};
}

// A value for a box with decimals, or why not.
bool BoxValue(const std::string& value, int32_t decimals, int32_t* want, std::string* why) {
  bool tooLarge = false;
  if (ParseBoxNumber(value, decimals, want, &tooLarge)) return true;
  if (tooLarge) {
    *why = "'" + Clip(value) + "' is not valid";
  } else {
    const std::string form =
        decimals <= 0 ? "a whole number"
                      : "a number with at most " + std::to_string(decimals) + (decimals == 1 ? " decimal" : " decimals");
    *why = "'" + Clip(value) + "' is not valid: give " + form;
  }
  return false;
}

std::vector<std::string> Items(const VlDialogView& v, const Control& c) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < c.state.itemCount; ++i) items.push_back(ItemOf(v, c.id, i));
  return items;
}

std::string Join(const std::vector<std::string>& items, const char* between) {
  std::string s;
  for (const std::string& i : items) {
    const std::string p = Plain(i);
    if (p.empty()) continue;
    s += (s.empty() ? "" : between) + p;
  }
  return s;
}

bool SecondView(const VlDialogView& v) { return v.dialogId != -1; }

// Wanted kinds beside the controls' own: a popup list's item, and a value
// typed into a dialog a control opened.
constexpr int32_t kPopupList = -2;
constexpr int32_t kInDialog = -1;

}  // namespace

std::string OneLine(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!s.empty() && s.back() != ' ') s += ' ';
    } else {
      s += c;
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Clip(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  // Not inside a character: continuation bytes are 10xxxxxx.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n) + "...";
}

bool ParseBoxNumber(const std::string& text, int32_t decimals, int32_t* value, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  if (decimals < 0 || decimals > 6) return false;
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  const size_t digitsAt = at;
  int64_t v = 0;
  // 2^31 has 10 digits: past 11 (leading zeros aside) a number is too
  // large, and v stays below 10^12 x 10^6.
  int32_t significant = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (significant > 11) continue;  // too large already: the shape is still read
    v = v * 10 + (text[at] - '0');
    if (v != 0) ++significant;
  }
  if (at == digitsAt) return false;
  int32_t places = 0;
  if (at < text.size() && text[at] == '.') {
    const size_t fractionAt = ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (places < decimals) {
        v = v * 10 + (text[at] - '0');
        ++places;
      } else if (text[at] != '0') {
        return false;  // finer than the box
      }
    }
    if (at == fractionAt) return false;
  }
  if (at != text.size()) return false;
  for (; places < decimals; ++places) v *= 10;
  if (negative) v = -v;
  if (significant > 11 || v < INT32_MIN || v > INT32_MAX) {
    if (tooLarge) *tooLarge = true;
    return false;
  }
  *value = int32_t(v);
  return true;
}

bool ParseColour(const std::string& s, int16_t rgb[3]) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t comma = s.find(',', at);
    parts.push_back(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (parts.size() != 3) return false;
  int16_t got[3];
  for (size_t i = 0; i < 3; ++i) {
    long v;
    if (!ParseWhole(parts[i], 255, &v)) return false;
    got[i] = int16_t(v);
  }
  std::copy(got, got + 3, rgb);
  return true;
}

int32_t ChoiceNamed(const std::vector<std::string>& choices, const std::string& value) {
  const std::string v = Lower(value);
  if (v.empty()) return -1;
  for (size_t i = 0; i < choices.size(); ++i)
    if (!Plain(choices[i]).empty() && Lower(Plain(choices[i])) == v) return int32_t(i);
  int32_t found = -1;
  for (size_t i = 0; i < choices.size(); ++i) {
    const std::string c = Lower(Plain(choices[i]));
    if (c.empty() || c.compare(0, v.size(), v) != 0) continue;
    if (found >= 0) return -1;  // begins several
    found = int32_t(i);
  }
  if (found >= 0) return found;
  long index;
  if (ParseWhole(value, long(choices.size()) - 1, &index) && !Plain(choices[size_t(index)]).empty())
    return int32_t(index);
  return -1;
}

void ParameterUser::MessageBox(const std::string& title, const std::string& text) {
  messages.push_back(title.empty() ? OneLine(text) : title + ": " + OneLine(text));
}

bool ParameterUser::ChooseFile(bool, std::string* path) {
  if (files_.empty()) return false;
  *path = files_.front();
  files_.pop_front();
  return true;
}

bool ParameterUser::PickColour(const std::string&, int16_t rgb[3]) {
  if (stage_ == Stage::Listing) {
    // Listing: note the colour the picker opens with, then cancel it.
    char marker[16], shown[32];
    std::snprintf(marker, sizeof marker, "#%d", int(asking_));
    std::snprintf(shown, sizeof shown, "%d,%d,%d", int(rgb[0]), int(rgb[1]), int(rgb[2]));
    for (ParameterInfo& p : listed)
      if (p.value == marker) p.value = shown;
    return false;
  }
  if (picking_ >= wanted_.size()) return false;
  Wanted& w = wanted_[picking_];
  for (int i = 0; i < 3; ++i) rgb[i] = w.colour[i];
  w.answered = true;
  picking_ = SIZE_MAX;
  return true;
}

int32_t ParameterUser::ChooseMenuItem(const std::vector<std::string>& items) {
  const MenuFor what = menuFor_;
  menuFor_ = MenuFor::Nothing;
  switch (what) {
    case MenuFor::List:
      if (listingPopup_ < listed.size()) listed[listingPopup_].range = Join(items, " | ");
      return -1;
    case MenuFor::Open:
      for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == menuOpens_) return int32_t(i);
      return -1;
    case MenuFor::Choose: {
      if (menuWanted_ >= wanted_.size()) return -1;
      Wanted& w = wanted_[menuWanted_];
      const int32_t i = ChoiceNamed(items, w.value);
      if (i >= 0) {
        w.text = Plain(items[size_t(i)]);
        return i;
      }
      // A number is typed into the dialog of the item that opens one.
      int32_t number;
      std::string ignored;
      if (!menuOpens_.empty() && BoxValue(w.value, 6, &number, &ignored))
        for (size_t k = 0; k < items.size(); ++k)
          if (items[k] == menuOpens_) {
            second_ = InSecond{menuWanted_, w.name, false, false};
            return int32_t(k);
          }
      menuError_ = w.name + ": '" + Clip(w.value) + "' is not one of " + Join(items, ", ") +
                   (menuOpens_.empty() ? "" : ", nor a number for '" + Plain(menuOpens_) + "'");
      return -1;
    }
    default:
      return -1;
  }
}

VlEvent ParameterUser::Fail(std::string message) {
  if (error.empty()) error = std::move(message);
  stage_ = Stage::Done;
  return Ev(VL_EV_ESCAPE);  // Cancel: nothing is rendered
}

std::string ParameterUser::Describe(const VlDialogView& v, int32_t id) {
  const std::vector<Control> all = Controls(v);
  VlControlState s{};
  if (!v.controlState(v.dialog, id, &s) || !s.field) return {};
  std::string d = NameOf(s);
  const std::string range = RangeOf(all, d);
  if (!range.empty()) d += " (range " + range + (s.unit ? std::string(" ") + s.unit : "") + ")";
  return d;
}

void ParameterUser::DialogShown(const VlDialogView& view, bool open) {
  if (!SecondView(view) || view.dialogId == 16000) return;
  inSecond_ = open;
  if (open) return;
  // A second dialog closed: after OK, the value typed there is in force.
  if (second_.okPressed && second_.wanted < wanted_.size()) wanted_[second_.wanted].answered = true;
  second_ = InSecond{};
}

VlEvent ParameterUser::NextEvent(const VlDialogView& v) {
  if (listOnly && stage_ == Stage::Load) stage_ = Stage::Listing;
  if (!menuError_.empty()) {
    std::string e = std::move(menuError_);
    menuError_.clear();
    return Fail(e);
  }
  if (SecondView(v) && stage_ != Stage::Listing) {
    // Only a value being typed there, or looked for, keeps a second dialog open.
    if (stage_ == Stage::Done || (second_.wanted == SIZE_MAX && second_.name.empty())) return Ev(VL_EV_ESCAPE);
    return InSecondDialog(v);
  }
  switch (stage_) {
    case Stage::Load:
      stage_ = Stage::AfterLoad;
      messagesSeen_ = messages.size();
      if (!loadFile.empty()) {
        files_.push_back(loadFile);
        return Ev(VL_EV_CLICK, 3);
      }
      [[fallthrough]];
    case Stage::AfterLoad:
      if (messages.size() > messagesSeen_) return Fail(messages.back());
      stage_ = Stage::Sets;
      [[fallthrough]];
    case Stage::Sets:
      if (next_ < sets.size()) return SetNext(v);
      stage_ = Stage::Confirm;
      [[fallthrough]];
    case Stage::Confirm:
      return Confirm(v);
    case Stage::Save:
      stage_ = Stage::Ok;
      if (!saveFile.empty()) {
        files_.push_back(saveFile);
        return Ev(VL_EV_CLICK, 4);
      }
      [[fallthrough]];
    case Stage::Ok:
      stage_ = Stage::Refused;
      return Ev(VL_EV_DONE);  // OK
    case Stage::Refused: {
      // OK was refused: the dialog focused the value it could not take.
      std::string what = "the dialog refused the parameters";
      for (const Control& c : Controls(v))
        if (c.state.focused && c.state.field) {
          what = Describe(v, c.id);
          std::string given;
          for (const auto& [name, value] : sets)
            if (Lower(name) == Lower(NameOf(c.state))) given = value;
          what += given.empty() ? ": the value is not valid" : ": '" + Clip(given) + "' is not valid";
        }
      return Fail(what);
    }
    case Stage::Listing:
      return List(v);
    case Stage::Done:
      return Ev(VL_EV_DONE);
  }
  return Ev(VL_EV_DONE);
}

size_t ParameterUser::Want(const Wanted& w) {
  for (size_t i = 0; i < wanted_.size(); ++i)
    if (Lower(wanted_[i].name) == Lower(w.name)) {
      wanted_[i] = w;
      return i;
    }
  wanted_.push_back(w);
  return wanted_.size() - 1;
}

VlEvent ParameterUser::SetNext(const VlDialogView& v) {
  const std::vector<Control> all = Controls(v);
  while (next_ < sets.size()) {
    const auto& [name, value] = sets[next_];
    if (!search_.active) search_ = Search{true, {}, {}, 0, 0, {}};
    // An array named without its element says so.
    if (name.find('[') == std::string::npos)
      for (const Control& k : all)
        if (k.state.field && k.state.element >= 0 && Lower(k.state.field) == Lower(name))
          return Fail("'" + Clip(name) + "' has several values: name one, as " + std::string(k.state.field) + "[" +
                      std::to_string(k.state.element) + "]");
    std::vector<const Control*> matches;
    for (const Control& c : all)
      if (Names(c.state, name)) matches.push_back(&c);
    if (matches.empty()) {
      // Not shown now: a selector may show it, or a dialog a control opens.
      for (int32_t id : Selectors(all)) {
        if (std::find(search_.selectorsTried.begin(), search_.selectorsTried.end(), id) != search_.selectorsTried.end())
          continue;
        search_.selectorsTried.push_back(id);
        search_.selector = id;
        return Ev(VL_EV_CLICK, id);
      }
      for (int32_t id : Openers(all)) {
        if (std::find(search_.openersTried.begin(), search_.openersTried.end(), id) != search_.openersTried.end())
          continue;
        search_.openersTried.push_back(id);
        search_.opener = id;
        VlControlState s{};
        v.controlState(v.dialog, id, &s);
        search_.openerName = NameOf(s);
        second_ = InSecond{SIZE_MAX, name, false, false};
        if (Popup(s)) {
          menuFor_ = MenuFor::Open;
          menuOpens_ = s.opensItem ? s.opensItem : "";
        }
        return Ev(VL_EV_CLICK, id);
      }
      // Nowhere: the names the dialog shows, for the message.
      std::vector<std::string> known;
      for (const Control& k : all) {
        std::string n = NameOf(k.state);
        if (k.state.element >= 0) n = std::string(k.state.field) + "[i]";
        if (!n.empty() && k.state.visible && std::find(known.begin(), known.end(), n) == known.end())
          known.push_back(n);
      }
      std::string list;
      for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
      return Fail("unknown parameter '" + Clip(name) + "'" + (list.empty() ? "" : " (known: " + list + ")"));
    }
    const int32_t selector = search_.selector;
    search_ = Search{};
    ++next_;
    const Control* edit = OfKind(all, name, VL_CTL_EDIT);
    const Control& c = edit ? *edit : *matches.front();
    const std::string shown = NameOf(c.state);
    // A person cannot act on a control that is hidden or greyed out.
    for (const Control* m : matches) {
      if (!m->state.visible) return Fail(shown + ": its " + KindWord(m->state) + " is hidden in the dialog");
      if (!m->state.enabled) {
        std::string why = shown + ": the " + KindWord(m->state);
        const std::string label = Plain(TextOf(v, m->id));
        if (m->state.kind != VL_CTL_EDIT && m->state.kind != VL_CTL_TRACKBAR && !label.empty())
          why += " '" + label + "'";
        why += " is disabled";
        if (m->state.note) why += ": " + std::string(m->state.note);
        return Fail(why);
      }
    }
    Wanted w{shown, value, c.state.kind, c.id, 0, {}, {0, 0, 0}, false, selector};
    if (Popup(c.state)) {
      w.kind = kPopupList;  // chosen in its menu
    } else {
      switch (c.state.kind) {
        case VL_CTL_EDIT: {
          std::string why;
          if (!BoxValue(value, c.state.decimals, &w.want, &why)) return Fail(Describe(v, c.id) + ": " + why);
          w.text = BoxText(w.want, c.state.decimals);
          break;
        }
        case VL_CTL_LISTBOX:
        case VL_CTL_DROPLIST: {
          const std::vector<std::string> items = Items(v, c);
          w.want = ChoiceNamed(items, value);
          if (w.want < 0) return Fail(shown + ": '" + Clip(value) + "' is not one of " + Join(items, ", "));
          break;
        }
        case VL_CTL_CHECKBOX:
          w.want = Truth(value);
          if (w.want < 0) return Fail(shown + ": '" + Clip(value) + "' is not on or off");
          break;
        case VL_CTL_RADIO: {
          std::vector<std::string> labels;
          for (const Control* m : matches) labels.push_back(TextOf(v, m->id));
          const int32_t i = ChoiceNamed(labels, value);
          if (i < 0) return Fail(shown + ": '" + Clip(value) + "' is not one of " + Join(labels, ", "));
          w.control = matches[size_t(i)]->id;
          w.want = 1;
          break;
        }
        case VL_CTL_SWATCH:
          // Clicking the swatch opens the host's colour picker.
          if (!ParseColour(value, w.colour))
            return Fail(shown + ": '" + Clip(value) + "' is not R,G,B with each 0..255");
          break;
        default:
          return Fail(shown + ": shown by a control this tool cannot set (kind " + std::to_string(c.state.kind) + ")");
      }
    }
    VlEvent e;
    if (Act(Want(w), v, &e)) return e;
  }
  stage_ = Stage::Confirm;
  return NextEvent(v);
}

// In a second dialog: the value is typed into the control that names it,
// then OK. A dialog that does not name it (looked into) is cancelled; one
// that stays open after OK refused the value.
VlEvent ParameterUser::InSecondDialog(const VlDialogView& v) {
  InSecond& s = second_;
  if (s.okPressed) {
    const std::string what = s.wanted < wanted_.size() ? wanted_[s.wanted].name : s.name;
    const std::string given = s.wanted < wanted_.size() ? wanted_[s.wanted].value : "";
    return Fail(what + ": the dialog did not take '" + Clip(given) + "'");
  }
  if (s.typed) {
    s.okPressed = true;
    return Ev(VL_EV_DONE);
  }
  const std::vector<Control> all = Controls(v);
  const Control* c = OfKind(all, s.name, VL_CTL_EDIT);
  if (!c) {
    // Looked into and not found here: closed as it was.
    s = InSecond{};
    return Ev(VL_EV_ESCAPE);
  }
  if (s.wanted < wanted_.size() && wanted_[s.wanted].kind == kPopupList) {
    // A popup list's number, typed as this box shows it.
    Wanted& w = wanted_[s.wanted];
    std::string why;
    int32_t want;
    if (!BoxValue(w.value, c->state.decimals, &want, &why)) return Fail(Describe(v, c->id) + ": " + why);
    w.text = BoxText(want, c->state.decimals);
  } else if (s.wanted >= wanted_.size()) {
    // Found by looking: the --set being searched for is set here.
    const auto& [name, value] = sets[next_];
    Wanted w{NameOf(c->state), value, kInDialog, search_.opener, 0, {}, {0, 0, 0}, false, 0};
    // What the dialog gives now replaces an earlier --set of the control
    // that opened it (a preset chosen before a value typed here).
    const std::string opened = Lower(search_.openerName);
    wanted_.erase(std::remove_if(wanted_.begin(), wanted_.end(),
                                 [&](const Wanted& x) { return !opened.empty() && Lower(x.name) == opened; }),
                  wanted_.end());
    search_ = Search{};
    ++next_;
    std::string why;
    if (!BoxValue(value, c->state.decimals, &w.want, &why)) return Fail(Describe(v, c->id) + ": " + why);
    w.text = BoxText(w.want, c->state.decimals);
    s.wanted = Want(w);
  }
  s.typed = true;
  text_ = wanted_[s.wanted].text;
  return Ev(VL_EV_TYPE, c->id, 0, text_.c_str());
}

// The action that puts a wanted value in force; false when it already is
// and nothing needs doing (a check box as wanted).
bool ParameterUser::Act(size_t index, const VlDialogView& v, VlEvent* e) {
  Wanted& w = wanted_[index];
  switch (w.kind) {
    case VL_CTL_EDIT:
      text_ = w.text;
      *e = Ev(VL_EV_TYPE, w.control, 0, text_.c_str());
      return true;
    case VL_CTL_LISTBOX:
    case VL_CTL_DROPLIST:
      *e = Ev(VL_EV_SELECT, w.control, w.want);
      return true;
    case VL_CTL_CHECKBOX: {
      VlControlState s{};
      if (v.controlState(v.dialog, w.control, &s) && (s.checked ? 1 : 0) == w.want) return false;
      *e = Ev(VL_EV_CLICK, w.control);
      return true;
    }
    case kPopupList: {
      // The menu chooses the item the value names; a number goes into the
      // dialog of the item that opens one.
      VlControlState s{};
      v.controlState(v.dialog, w.control, &s);
      menuFor_ = MenuFor::Choose;
      menuWanted_ = index;
      menuOpens_ = s.opensItem ? s.opensItem : "";
      w.answered = false;
      w.text.clear();
      *e = Ev(VL_EV_CLICK, w.control);
      return true;
    }
    case VL_CTL_SWATCH:
      w.answered = false;
      picking_ = index;
      [[fallthrough]];
    default:
      *e = Ev(VL_EV_CLICK, w.control);
      return true;
  }
}

// Whether the dialog holds what was asked of it: a slider's trackbar at
// the typed value held to its range, a box without one showing the typed
// text, a list's selection, a button's state, a colour the picker answered,
// a popup list showing the item chosen, a second dialog's value taken.
// -1: no control shows the value now (another swatch is selected).
int ParameterUser::InForce(const Wanted& w, const VlDialogView& v) const {
  if (w.kind == kInDialog) return w.answered ? 1 : 0;
  VlControlState s{};
  if (!v.controlState(v.dialog, w.control, &s)) return 0;
  switch (w.kind) {
    case VL_CTL_EDIT: {
      if (!Names(s, w.name)) return -1;
      const std::vector<Control> all = Controls(v);
      const Control* t = OfKind(all, w.name, VL_CTL_TRACKBAR);
      if (!t) return TextOf(v, w.control) == w.text;
      const VlControlState& ts = t->state;
      int32_t expected = std::clamp(w.want, std::min(ts.rangeMin, ts.rangeMax), std::max(ts.rangeMin, ts.rangeMax));
      // An upright trackbar's positions run down from the top, its values up.
      if (ts.flags & VL_SHOWS_VERTICAL) expected = ts.rangeMin + ts.rangeMax - expected;
      return ts.position == expected;
    }
    case VL_CTL_LISTBOX:
    case VL_CTL_DROPLIST:
      return s.selection == w.want;
    case VL_CTL_CHECKBOX:
      return (s.checked ? 1 : 0) == w.want;
    case VL_CTL_RADIO:
      return s.checked != 0;
    case VL_CTL_SWATCH:
      return w.answered;
    case kPopupList:
      // Chosen from the menu: the list shows the item; typed into the
      // dialog its "Custom..." item opened: taken when that closed with OK.
      return w.answered || (!w.text.empty() && Plain(TextOf(v, w.control)) == w.text);
    default:
      return 0;
  }
}

// Before Save... and OK: every value set is the one in force. What is not
// is set once more; what still is not then fails the run. A value that no
// control shows now (the other swatch is selected) is looked at, and set
// again, after clicking the selectors in turn.
VlEvent ParameterUser::Confirm(const VlDialogView& v) {
  const std::vector<int32_t> selectors = Selectors(Controls(v));
  auto nextSelector = [&]() -> int32_t {
    for (int32_t id : selectors)
      if (std::find(revealed_.begin(), revealed_.end(), id) == revealed_.end()) {
        revealed_.push_back(id);
        return id;
      }
    return 0;
  };
  while (!again_.empty()) {
    const size_t i = again_.back();
    if (InForce(wanted_[i], v) == -1) {
      if (const int32_t id = nextSelector()) return Ev(VL_EV_CLICK, id);
    }
    again_.pop_back();
    revealed_.clear();
    VlEvent e;
    if (Act(i, v, &e)) return e;
  }
  seen_.resize(wanted_.size(), -1);
  bool unseen = false;
  for (size_t i = 0; i < wanted_.size(); ++i) {
    if (seen_[i] == -1) seen_[i] = InForce(wanted_[i], v);
    unseen = unseen || seen_[i] == -1;
  }
  if (unseen)
    if (const int32_t id = nextSelector()) return Ev(VL_EV_CLICK, id);
  std::vector<size_t> off;
  for (size_t i = 0; i < wanted_.size(); ++i)
    if (seen_[i] != 1) off.push_back(i);
  seen_.clear();
  revealed_.clear();
  if (off.empty()) {
    stage_ = Stage::Save;
    return NextEvent(v);
  }
  if (retried_) {
    const Wanted& w = wanted_[off.front()];
    std::string what = w.kind != kInDialog ? Describe(v, w.control) : std::string();
    if (what.empty()) what = w.name;
    return Fail(what + ": the dialog did not take '" + Clip(w.value) + "'");
  }
  retried_ = true;
  again_.assign(off.rbegin(), off.rend());
  return Confirm(v);
}

// Lists every name the dialog shows: first what shows at once, then what
// each selector shows, the choices behind each popup list, the values of
// the dialogs controls open, and the colours of swatches.
VlEvent ParameterUser::List(const VlDialogView& v) {
  if (SecondView(v)) return ListSecond(v);
  const std::vector<Control> all = Controls(v);
  auto known = [&](const std::string& name) {
    return std::find_if(listed.begin(), listed.end(), [&](const ParameterInfo& q) { return q.name == name; }) !=
           listed.end();
  };
  for (const Control& c : all) {
    if (!c.state.field || !c.state.visible) continue;
    const std::string name = NameOf(c.state);
    const std::string unit = c.state.unit ? c.state.unit : "";
    std::string disabled;
    if (!c.state.enabled) disabled = c.state.note ? " (disabled: " + std::string(c.state.note) + ")" : " (disabled)";
    switch (c.state.kind) {
      case VL_CTL_EDIT:
      case VL_CTL_TRACKBAR: {
        // A slider: one entry for its trackbar and its box.
        if (known(name)) break;
        ParameterInfo p{name, unit, RangeOf(all, name) + disabled, ""};
        if (const Control* e = OfKind(all, name, VL_CTL_EDIT)) p.value = TextOf(v, e->id);
        listed.push_back(p);
        break;
      }
      case VL_CTL_LISTBOX:
      case VL_CTL_DROPLIST: {
        if (known(name)) break;
        ParameterInfo p{name, unit, Join(Items(v, c), " | ") + disabled, ""};
        p.value = c.state.selection >= 0 ? Plain(ItemOf(v, c.id, c.state.selection)) : "";
        listed.push_back(p);
        // A popup list's choices show when its menu opens.
        if (Popup(c.state) && c.state.enabled) popups_.push_back(c.id);
        break;
      }
      case VL_CTL_CHECKBOX:
        if (!known(name)) listed.push_back({name, unit, "on | off" + disabled, c.state.checked ? "on" : "off"});
        break;
      case VL_CTL_RADIO: {
        // The buttons of a group share the name: one entry for all.
        const std::string label = Plain(TextOf(v, c.id));
        auto it = std::find_if(listed.begin(), listed.end(), [&](const ParameterInfo& q) { return q.name == name; });
        if (it == listed.end()) {
          listed.push_back({name, unit, label, c.state.checked ? label : ""});
        } else if (it->range.find(label) == std::string::npos) {
          it->range += " | " + label;
          if (c.state.checked) it->value = label;
        }
        break;
      }
      case VL_CTL_SWATCH:
        if (known(name)) break;
        // The colour shows when the picker opens with it.
        listed.push_back({name, unit, "R,G,B 0..255" + disabled, "#" + std::to_string(c.id)});
        if (c.state.enabled) swatches_.push_back(c.id);
        break;
      default:
        return Fail(name + ": shown by a control this tool cannot read (kind " + std::to_string(c.state.kind) + ")");
    }
  }
  if (!listedMain_) {
    listedMain_ = true;
    selectors_ = Selectors(all);
    openers_ = Openers(all);
    std::reverse(selectors_.begin(), selectors_.end());
    std::reverse(openers_.begin(), openers_.end());
  }
  if (!selectors_.empty()) {
    const int32_t id = selectors_.back();
    selectors_.pop_back();
    return Ev(VL_EV_CLICK, id);
  }
  if (!popups_.empty()) {
    const int32_t id = popups_.back();
    popups_.pop_back();
    VlControlState s{};
    v.controlState(v.dialog, id, &s);
    const std::string name = NameOf(s);
    listingPopup_ = size_t(std::find_if(listed.begin(), listed.end(),
                                        [&](const ParameterInfo& q) { return q.name == name; }) -
                           listed.begin());
    menuFor_ = MenuFor::List;
    return Ev(VL_EV_CLICK, id);
  }
  if (!openers_.empty()) {
    const int32_t id = openers_.back();
    openers_.pop_back();
    VlControlState s{};
    v.controlState(v.dialog, id, &s);
    if (Popup(s)) {
      menuFor_ = MenuFor::Open;
      menuOpens_ = s.opensItem ? s.opensItem : "";
    }
    return Ev(VL_EV_CLICK, id);
  }
  if (!swatches_.empty()) {
    asking_ = swatches_.back();
    swatches_.pop_back();
    return Ev(VL_EV_CLICK, asking_);
  }
  for (ParameterInfo& p : listed)
    if (!p.value.empty() && p.value[0] == '#') p.value = "?";
  stage_ = Stage::Done;
  return Ev(VL_EV_ESCAPE);
}

// A dialog a control opened: its named values join the list, then it is
// cancelled.
VlEvent ParameterUser::ListSecond(const VlDialogView& v) {
  const std::vector<Control> all = Controls(v);
  for (const Control& c : all) {
    if (!c.state.field || !c.state.visible || c.state.kind != VL_CTL_EDIT) continue;
    const std::string name = NameOf(c.state);
    if (std::find_if(listed.begin(), listed.end(), [&](const ParameterInfo& q) { return q.name == name; }) !=
        listed.end())
      continue;
    listed.push_back({name, c.state.unit ? c.state.unit : "", RangeOf(all, name), TextOf(v, c.id)});
  }
  return Ev(VL_EV_ESCAPE);
}

}  // namespace vl::host
