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

bool Names(const VlControlState& s, const std::string& field) { return s.field && field == s.field; }

// A slider shows one field on a trackbar and an edit box: the box is typed
// into, the trackbar gives the range.
const Control* OfKind(const std::vector<Control>& all, const std::string& field, int32_t kind) {
  for (const Control& c : all)
    if (c.state.kind == kind && Names(c.state, field)) return &c;
  return nullptr;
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

// "0..100" in the units the box shows.
std::string RangeOf(const std::vector<Control>& all, const std::string& field) {
  const Control* t = OfKind(all, field, VL_CTL_TRACKBAR);
  if (!t) return {};
  const Control* e = OfKind(all, field, VL_CTL_EDIT);
  const int32_t decimals = e ? e->state.decimals : t->state.decimals;
  return Fixed(t->state.rangeMin, decimals) + ".." + Fixed(t->state.rangeMax, decimals);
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

VlEvent ParameterUser::Fail(std::string message) {
  if (error.empty()) error = std::move(message);
  stage_ = Stage::Done;
  return Ev(VL_EV_ESCAPE);  // Cancel: nothing is rendered
}

std::string ParameterUser::Describe(const VlDialogView& v, int32_t id) {
  const std::vector<Control> all = Controls(v);
  VlControlState s{};
  if (!v.controlState(v.dialog, id, &s) || !s.field) return {};
  std::string d = s.field;
  const std::string range = RangeOf(all, s.field);
  if (!range.empty()) d += " (range " + range + (s.unit ? std::string(" ") + s.unit : "") + ")";
  return d;
}

VlEvent ParameterUser::NextEvent(const VlDialogView& v) {
  if (listOnly && stage_ == Stage::Load) stage_ = Stage::Listing;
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
            if (Lower(name) == Lower(c.state.field)) given = value;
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
    if (wanted_[i].field == w.field) {
      wanted_[i] = w;
      return i;
    }
  wanted_.push_back(w);
  return wanted_.size() - 1;
}

VlEvent ParameterUser::SetNext(const VlDialogView& v) {
  const std::vector<Control> all = Controls(v);
  while (next_ < sets.size()) {
    const auto& [name, value] = sets[next_++];
    std::vector<const Control*> matches;
    for (const Control& c : all)
      if (c.state.field && Lower(c.state.field) == Lower(name)) matches.push_back(&c);
    if (matches.empty()) {
      std::vector<std::string> known;
      for (const Control& k : all)
        if (k.state.field && std::find(known.begin(), known.end(), k.state.field) == known.end())
          known.emplace_back(k.state.field);
      std::string list;
      for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
      return Fail("unknown parameter '" + Clip(name) + "'" + (list.empty() ? "" : " (known: " + list + ")"));
    }
    const Control* edit = OfKind(all, matches.front()->state.field, VL_CTL_EDIT);
    const Control& c = edit ? *edit : *matches.front();
    const std::string field = c.state.field;
    Wanted w{field, value, c.state.kind, c.id, 0, {}, {0, 0, 0}, false};
    switch (c.state.kind) {
      case VL_CTL_EDIT: {
        const int32_t decimals = c.state.decimals;
        bool tooLarge = false;
        if (!ParseBoxNumber(value, decimals, &w.want, &tooLarge)) {
          if (tooLarge) return Fail(Describe(v, c.id) + ": '" + Clip(value) + "' is not valid");
          const std::string form =
              decimals <= 0 ? "a whole number"
                            : "a number with at most " + std::to_string(decimals) + (decimals == 1 ? " decimal" : " decimals");
          return Fail(Describe(v, c.id) + ": '" + Clip(value) + "' is not valid: give " + form);
        }
        w.text = BoxText(w.want, decimals);
        break;
      }
      case VL_CTL_LISTBOX:
      case VL_CTL_DROPLIST: {
        std::string choices;
        w.want = -1;
        for (int32_t i = 0; i < c.state.itemCount; ++i) {
          const std::string item = Plain(ItemOf(v, c.id, i));
          if (w.want < 0 && Lower(item) == Lower(value)) w.want = i;
          choices += (i ? ", " : "") + item;
        }
        long index;
        if (w.want < 0 && ParseWhole(value, long(c.state.itemCount) - 1, &index)) w.want = int32_t(index);
        if (w.want < 0) return Fail(field + ": '" + Clip(value) + "' is not one of " + choices);
        break;
      }
      case VL_CTL_CHECKBOX:
        w.want = Truth(value);
        if (w.want < 0) return Fail(field + ": '" + Clip(value) + "' is not on or off");
        break;
      case VL_CTL_RADIO: {
        std::string choices;
        for (size_t i = 0; i < matches.size(); ++i) {
          const std::string label = Plain(TextOf(v, matches[i]->id));
          if (!w.want && Lower(label) == Lower(value)) w.control = matches[i]->id, w.want = 1;
          choices += (i ? ", " : "") + label;
        }
        long index;
        if (!w.want && ParseWhole(value, long(matches.size()) - 1, &index)) w.control = matches[size_t(index)]->id, w.want = 1;
        if (!w.want) return Fail(field + ": '" + Clip(value) + "' is not one of " + choices);
        break;
      }
      case VL_CTL_SWATCH:
        // Clicking the swatch opens the host's colour picker.
        if (!ParseColour(value, w.colour))
          return Fail(field + ": '" + Clip(value) + "' is not R,G,B with each 0..255");
        break;
      default:
        return Fail(field + ": shown by a control this tool cannot set (kind " + std::to_string(c.state.kind) + ")");
    }
    VlEvent e;
    if (Act(Want(w), v, &e)) return e;
  }
  stage_ = Stage::Confirm;
  return NextEvent(v);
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
// text, a list's selection, a button's state, a colour the picker answered.
bool ParameterUser::InForce(const Wanted& w, const VlDialogView& v) const {
  VlControlState s{};
  if (!v.controlState(v.dialog, w.control, &s)) return false;
  switch (w.kind) {
    case VL_CTL_EDIT: {
      const std::vector<Control> all = Controls(v);
      const Control* t = OfKind(all, w.field, VL_CTL_TRACKBAR);
      if (!t) return TextOf(v, w.control) == w.text;
      const VlControlState& ts = t->state;
      int32_t expected = std::clamp(w.want, std::min(ts.rangeMin, ts.rangeMax), std::max(ts.rangeMin, ts.rangeMax));
      // An upright trackbar has its minimum at the top: positions run the other way.
      if (ts.bottom - ts.top > ts.right - ts.left) expected = ts.rangeMin + ts.rangeMax - expected;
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
    default:
      return false;
  }
}

// Before Save... and OK: every value set is the one in force. What is not
// is set once more; what still is not then fails the run.
VlEvent ParameterUser::Confirm(const VlDialogView& v) {
  while (!again_.empty()) {
    const size_t i = again_.back();
    again_.pop_back();
    VlEvent e;
    if (Act(i, v, &e)) return e;
  }
  std::vector<size_t> off;
  for (size_t i = 0; i < wanted_.size(); ++i)
    if (!InForce(wanted_[i], v)) off.push_back(i);
  if (off.empty()) {
    stage_ = Stage::Save;
    return NextEvent(v);
  }
  if (retried_) {
    const Wanted& w = wanted_[off.front()];
    std::string what = Describe(v, w.control);
    if (what.empty()) what = w.field;
    return Fail(what + ": the dialog did not take '" + Clip(w.value) + "'");
  }
  retried_ = true;
  again_.assign(off.rbegin(), off.rend());
  return Confirm(v);
}

VlEvent ParameterUser::List(const VlDialogView& v) {
  if (listed.empty() && swatches_.empty() && asking_ == 0) {
    const std::vector<Control> all = Controls(v);
    for (const Control& c : all) {
      if (!c.state.field) continue;
      const std::string name = c.state.field;
      auto known = std::find_if(listed.begin(), listed.end(), [&](const ParameterInfo& q) { return q.name == name; });
      switch (c.state.kind) {
        case VL_CTL_EDIT:
        case VL_CTL_TRACKBAR: {
          // A slider: one entry for its trackbar and its box.
          if (known != listed.end()) break;
          ParameterInfo p{name, c.state.unit ? c.state.unit : "", RangeOf(all, name), ""};
          if (const Control* e = OfKind(all, name, VL_CTL_EDIT)) p.value = TextOf(v, e->id);
          listed.push_back(p);
          break;
        }
        case VL_CTL_LISTBOX:
        case VL_CTL_DROPLIST: {
          ParameterInfo p{name, c.state.unit ? c.state.unit : "", "", ""};
          for (int32_t i = 0; i < c.state.itemCount; ++i) {
            if (i) p.range += " | ";
            p.range += Plain(ItemOf(v, c.id, i));
          }
          p.value = c.state.selection >= 0 ? Plain(ItemOf(v, c.id, c.state.selection)) : "";
          listed.push_back(p);
          break;
        }
        case VL_CTL_CHECKBOX:
          listed.push_back({name, c.state.unit ? c.state.unit : "", "on | off", c.state.checked ? "on" : "off"});
          break;
        case VL_CTL_RADIO: {
          // The buttons of a group share the name: one entry for all.
          const std::string label = Plain(TextOf(v, c.id));
          if (known == listed.end()) {
            listed.push_back({name, c.state.unit ? c.state.unit : "", label, c.state.checked ? label : ""});
          } else {
            known->range += " | ";
            known->range += label;
            if (c.state.checked) known->value = label;
          }
          break;
        }
        case VL_CTL_SWATCH:
          // The colour shows when the picker opens with it.
          listed.push_back({name, c.state.unit ? c.state.unit : "", "R,G,B 0..255", "#"});
          listed.back().value += std::to_string(c.id);
          swatches_.push_back(c.id);
          break;
        default:
          return Fail(name + ": shown by a control this tool cannot read (kind " + std::to_string(c.state.kind) + ")");
      }
    }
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

}  // namespace vl::host
