#include "host/lib/parameter_user.h"

#include <algorithm>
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

// "0..100" in the units the box shows.
std::string RangeOf(const std::vector<Control>& all, const std::string& field) {
  const Control* t = OfKind(all, field, VL_CTL_TRACKBAR);
  if (!t) return {};
  const Control* e = OfKind(all, field, VL_CTL_EDIT);
  const int32_t decimals = e ? e->state.decimals : t->state.decimals;
  return Fixed(t->state.rangeMin, decimals) + ".." + Fixed(t->state.rangeMax, decimals);
}

bool ParseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseColour(const std::string& s, int16_t rgb[3]) {
  int32_t n = 0;
  size_t at = 0;
  while (n < 3) {
    const size_t comma = s.find(',', at);
    const std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    long v;
    if (!ParseInt(part, 0, 255, &v)) return false;
    rgb[n++] = int16_t(v);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return n == 3 && s.find(',', at) == std::string::npos;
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
  if (!haveColour_) return false;
  for (int i = 0; i < 3; ++i) rgb[i] = colour_[i];
  haveColour_ = false;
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
      stage_ = Stage::Save;
      [[fallthrough]];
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
          what += given.empty() ? ": the value is not valid" : ": '" + given + "' is not valid";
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
      return Fail("unknown parameter '" + name + "'" + (list.empty() ? "" : " (known: " + list + ")"));
    }
    const Control* edit = OfKind(all, matches.front()->state.field, VL_CTL_EDIT);
    const Control& c = edit ? *edit : *matches.front();
    switch (c.state.kind) {
      case VL_CTL_EDIT:
        text_ = value;
        return Ev(VL_EV_TYPE, c.id, 0, text_.c_str());
      case VL_CTL_LISTBOX:
      case VL_CTL_DROPLIST: {
        std::string choices;
        for (int32_t i = 0; i < c.state.itemCount; ++i) {
          const std::string item = Plain(ItemOf(v, c.id, i));
          if (Lower(item) == Lower(value)) return Ev(VL_EV_SELECT, c.id, i);
          choices += (i ? ", " : "") + item;
        }
        long index;
        if (ParseInt(value, 0, c.state.itemCount - 1, &index)) return Ev(VL_EV_SELECT, c.id, int32_t(index));
        return Fail(std::string(c.state.field) + ": '" + value + "' is not one of " + choices);
      }
      case VL_CTL_CHECKBOX: {
        const int32_t want = Truth(value);
        if (want < 0) return Fail(std::string(c.state.field) + ": '" + value + "' is not on or off");
        if (want != (c.state.checked ? 1 : 0)) return Ev(VL_EV_CLICK, c.id);
        continue;  // already as wanted
      }
      case VL_CTL_RADIO: {
        std::string choices;
        for (size_t i = 0; i < matches.size(); ++i) {
          const std::string label = Plain(TextOf(v, matches[i]->id));
          if (Lower(label) == Lower(value)) return Ev(VL_EV_CLICK, matches[i]->id);
          choices += (i ? ", " : "") + label;
        }
        long index;
        if (ParseInt(value, 0, long(matches.size()) - 1, &index))
          return Ev(VL_EV_CLICK, matches[size_t(index)]->id);
        return Fail(std::string(c.state.field) + ": '" + value + "' is not one of " + choices);
      }
      case VL_CTL_SWATCH:
        // Clicking the swatch opens the host's colour picker.
        if (!ParseColour(value, colour_))
          return Fail(std::string(c.state.field) + ": '" + value + "' is not R,G,B with each 0..255");
        haveColour_ = true;
        return Ev(VL_EV_CLICK, c.id);
      default:
        return Fail(std::string(c.state.field) + ": shown by a control this tool cannot set (kind " +
                    std::to_string(c.state.kind) + ")");
    }
  }
  stage_ = Stage::Save;
  return NextEvent(v);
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
