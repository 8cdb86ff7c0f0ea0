// The resource generator: turns a plug-in's resource description into what
// each build embeds. Natively, a source file whose sections carry the property list
// and the display name; for Windows, a resource script and the property-list
// bytes it includes.
//
//   rcgen --section OUT.cpp [--arch x86_64|i686]
//   rcgen --rc OUT.rc --pipl OUT.pipl --arch x86_64|i686 [--assets DIR]
//
// Either way it first checks that every control naming a parameter names one
// the plug-in has: the build stops on a misspelt name. (Which parameter a
// control shows reaches a host that drives the dialog at run time, from the
// framework, since a row of sliders may show another field while it runs.)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/params/param_table.h"
#include "framework/platform/resources.h"

namespace {

using vl::ControlDesc;
using vl::CtlKind;

std::vector<uint8_t> Pipl(bool x86_64) {
  const vl::ResourceDesc& res = vl::PluginResources();
  const int32_t n = vl::BuildPiplFor(res, x86_64, nullptr, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  vl::BuildPiplFor(res, x86_64, bytes.data(), n);
  return bytes;
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string Section(bool x86_64) {
  const vl::ResourceDesc& res = vl::PluginResources();
  std::string s = "/* Generated from the plug-in's resource description. */\n";
  s += "__attribute__((section(\".vlpipl\"), used, aligned(4))) static const unsigned char vl_pipl[] = {";
  const std::vector<uint8_t> p = Pipl(x86_64);
  for (size_t i = 0; i < p.size(); ++i) {
    if (i % 16 == 0) s += "\n ";
    char b[8];
    std::snprintf(b, sizeof b, " %u,", unsigned(p[i]));
    s += b;
  }
  s += "\n};\n";
  s += "__attribute__((section(\".vlname\"), used)) static const char vl_name[] = \"";
  s += res.displayName;
  s += "\";\n";
  return s;
}

// A string for a resource script: quotes doubled, the carriage return of
// message texts written as \r.
std::string Quoted(const char* text) {
  std::string s = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      s += "\"\"";
    } else if (*p == '\r') {
      s += "\\r";
    } else if (*p == '\\') {
      s += "\\\\";
    } else {
      s += *p;
    }
  }
  return s + "\"";
}

std::string Control(const ControlDesc& c) {
  char rect[64];
  std::snprintf(rect, sizeof rect, "%d, %d, %d, %d", c.x, c.y, c.w, c.h);
  const std::string id = std::to_string(c.id);
  const std::string text = Quoted(c.text ? c.text : "");
  switch (c.kind) {
    case CtlKind::DefPushButton:
      return "DEFPUSHBUTTON " + text + ", " + id + ", " + rect + ", WS_TABSTOP";
    case CtlKind::PushButton:
      return "PUSHBUTTON " + text + ", " + id + ", " + rect + ", WS_TABSTOP";
    case CtlKind::AutoCheckBox:
      return "AUTOCHECKBOX " + text + ", " + id + ", " + rect + ", BS_NOTIFY | WS_TABSTOP";
    case CtlKind::AutoRadio:
      return "AUTORADIOBUTTON " + text + ", " + id + ", " + rect;
    case CtlKind::GroupBox:
      return "GROUPBOX " + text + ", " + id + ", " + rect;
    case CtlKind::Label:
      return "LTEXT " + text + ", " + id + ", " + rect;
    case CtlKind::LabelRight:
      return "RTEXT " + text + ", " + id + ", " + rect;
    case CtlKind::LabelCentre:
      return "CTEXT " + text + ", " + id + ", " + rect;
    case CtlKind::Edit:
      return "EDITTEXT " + id + ", " + rect + ", ES_AUTOHSCROLL | WS_TABSTOP";
    case CtlKind::Trackbar:
      return "CONTROL \"\", " + id + ", \"msctls_trackbar32\", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, " + rect;
    case CtlKind::TrackbarVertical:
      return "CONTROL \"\", " + id + ", \"msctls_trackbar32\", TBS_VERT | TBS_NOTICKS | WS_TABSTOP, " + rect;
    case CtlKind::ListBox:
      return "LISTBOX " + id + ", " + rect + ", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP";
    case CtlKind::DropList:
      return "COMBOBOX " + id + ", " + rect + ", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP";
    case CtlKind::Swatch:
      // Its painter draws its own sunken border.
      return "CONTROL \"\", " + id + ", \"Static\", SS_NOTIFY, " + rect;
    case CtlKind::Placeholder:
      return "CONTROL \"\", " + id + ", \"Static\", SS_BLACKRECT | NOT WS_VISIBLE, " + rect;
    case CtlKind::Bitmap:
      return "CONTROL " + std::to_string(c.resource) + ", " + id + ", \"Static\", SS_BITMAP" +
             (c.notify ? " | SS_NOTIFY" : "") + ", " + rect;
    case CtlKind::Icon:
      // The icon's first image at its own size (16 x 16), where LoadIcon
      // would take the 32 x 32 one and overflow the ten units below it.
      return "CONTROL " + std::to_string(c.resource) + ", " + id + ", \"Static\", SS_ICON | SS_REALSIZEIMAGE, " + rect;
  }
  return "";
}

std::vector<const vl::DialogDesc*> Dialogs() {
  const vl::ResourceDesc& res = vl::PluginResources();
  std::vector<const vl::DialogDesc*> dialogs{&vl::kAboutDialog};
  for (const vl::DialogDesc& d : res.dialogs) dialogs.push_back(&d);
  return dialogs;
}

const vl::ParamField* FindField(const char* name) {
  const vl::ParamTable* t = vl::PluginResources().params;
  if (t)
    for (const vl::ParamField& f : t->fields)
      if (std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

const char* KindName(CtlKind k) {
  switch (k) {
    case CtlKind::Edit: return "edit";
    case CtlKind::Trackbar:
    case CtlKind::TrackbarVertical: return "trackbar";
    case CtlKind::Swatch: return "swatch";
    case CtlKind::AutoCheckBox: return "check";
    case CtlKind::AutoRadio: return "radio";
    case CtlKind::ListBox: return "list";
    case CtlKind::DropList: return "droplist";
    default: return "";
  }
}

// Every control that names a field (or a value of its own dialog) must name
// one that exists, an element the field has, and be a control that can show
// it: anything else is the description's mistake, and the build stops on it.
bool CheckFields() {
  bool ok = true;
  for (const vl::DialogDesc* d : Dialogs()) {
    static ControlDesc controls[vl::kMaxDialogControls];
    const int32_t n = vl::ExpandDialogControls(*d, controls, vl::kMaxDialogControls);
    if (n > vl::kMaxDialogControls) {
      std::fprintf(stderr, "rcgen: dialog %d has %d controls, more than %d\n", int(d->id), int(n),
                   int(vl::kMaxDialogControls));
      ok = false;
    }
    for (int32_t i = 0; i < n && i < vl::kMaxDialogControls; ++i) {
      const ControlDesc& c = controls[i];
      if (!c.field) continue;
      const vl::ParamField* f = FindField(c.field);
      bool value = false;
      for (const vl::DialogValue& v : d->values) value = value || std::strcmp(v.name, c.field) == 0;
      const char* problem = nullptr;
      if (!f && !value) {
        problem = "which neither the parameter table nor its dialog's values have";
      } else if (!*KindName(c.kind)) {
        problem = "but cannot show a parameter";
      } else if (f && (c.element < 0 || c.element >= f->count)) {
        problem = "beyond the field's elements";
      }
      if (problem) {
        std::fprintf(stderr, "rcgen: control %d shows '%s' (element %d), %s\n", int(c.id), c.field,
                     int(c.element), problem);
        ok = false;
      }
    }
  }
  return ok;
}

std::string Script(const std::string& piplFile, const std::string& assets) {
  const vl::ResourceDesc& res = vl::PluginResources();
  std::string s = "// Generated from the plug-in's resource description.\n";
  s += "#include <windows.h>\n#include <commctrl.h>\n\n";
  s += "16000 PIPL " + Quoted(piplFile.c_str()) + "\n\n";
  s += "STRINGTABLE\nBEGIN\n";
  for (int32_t i = 0; i < vl::kCommonStringCount; ++i)
    s += "  " + std::to_string(vl::kCommonStrings[i].id) + ", " + Quoted(vl::kCommonStrings[i].text) + "\n";
  for (const vl::StringDesc& str : res.strings)
    s += "  " + std::to_string(str.id) + ", " + Quoted(str.text) + "\n";
  s += "  16000, " + Quoted(res.displayName) + "\nEND\n\n";
  if (!assets.empty()) {
    s += "16000 BITMAP " + Quoted((assets + "/about.bmp").c_str()) + "\n";
    s += "16001 BITMAP " + Quoted((assets + "/strip.bmp").c_str()) + "\n";
    s += "16002 ICON " + Quoted((assets + "/icon.ico").c_str()) + "\n";
    s += "31 CURSOR " + Quoted((assets + "/pan.cur").c_str()) + "\n";
    s += "32 CURSOR " + Quoted((assets + "/probe.cur").c_str()) + "\n\n";
  }
  for (const vl::DialogDesc* d : Dialogs()) {
    const std::string name = d->id == -1 ? "PARAM_DLG" : std::to_string(d->id);
    s += name + " DIALOGEX 0, 0, " + std::to_string(d->w) + ", " + std::to_string(d->h) + "\n";
    if (d->style == vl::kDialogBorderOnly) {
      s += "STYLE DS_SETFONT | WS_POPUP | WS_BORDER\n";
    } else {
      s += "STYLE DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU\n";
      s += "CAPTION " + Quoted(d->caption ? d->caption : res.displayName) + "\n";
    }
    s += "FONT 8, \"MS Sans Serif\"\nBEGIN\n";
    static ControlDesc controls[vl::kMaxDialogControls];
    const int32_t n = vl::ExpandDialogControls(*d, controls, vl::kMaxDialogControls);
    for (int32_t i = 0; i < n && i < vl::kMaxDialogControls; ++i) s += "  " + Control(controls[i]) + "\n";
    s += "END\n\n";
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string section, rc, pipl, assets;
  bool x86_64 = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--section") {
      section = v;
    } else if (a == "--rc") {
      rc = v;
    } else if (a == "--pipl") {
      pipl = v;
    } else if (a == "--assets") {
      assets = v;
    } else if (a == "--arch") {
      x86_64 = v != "i686";
    } else {
      std::fprintf(stderr, "rcgen: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (!CheckFields()) return 1;
  if (!section.empty() && !WriteFile(section, Section(x86_64))) {
    std::fprintf(stderr, "rcgen: cannot write %s\n", section.c_str());
    return 1;
  }
  if (!rc.empty()) {
    const std::vector<uint8_t> p = Pipl(x86_64);
    if (pipl.empty() || !WriteFile(pipl, std::string(p.begin(), p.end())) || !WriteFile(rc, Script(pipl, assets))) {
      std::fprintf(stderr, "rcgen: cannot write %s\n", rc.c_str());
      return 1;
    }
  }
  return 0;
}
