// The built-in controls: the procedure that gives them their behaviour, and
// building a dialog's controls from its resource description.
#include <cstring>

#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

namespace headless {
// Sends WM_COMMAND to the parent, with the control's id and the code packed by MakeWParam and the
// control itself as lParam; a control without a parent notifies no one.
void Notify(WindowOpaque* w, uint32 code) {
  if (w->parent)
    SendMessage(w->parent, WM_COMMAND, MakeWParam(uint32(w->id), code), reinterpret_cast<intptr_t>(w));
}
}  // namespace headless

// ---- Built-in control behaviour --------------------------------------------

namespace {
// Serves every control AddControl builds. A message a control has no use for returns 0 and changes
// nothing. Changes to what a control shows call InvalidateRect so that the next paint redraws it.
intptr_t OS_CALLBACK ControlProc(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    // A null string sets empty text. For an edit, the selection returns to 0 and EN_CHANGE goes to
    // the parent, so text set from code also notifies the dialog.
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (w->kind == VL_CTL_EDIT) {
        w->selStart = w->selEnd = 0;
        Notify(w, EN_CHANGE);
      }
      InvalidateRect(w, nullptr, true);
      return 1;
    case WM_GETTEXT: {
      // cap counts the terminating zero: text "12345" with cap 4 yields "123" and returns 3. A cap
      // of zero or less writes nothing.
      const int32 cap = int32(wParam);
      if (cap <= 0) return 0;
      const int32 n = int32(w->text.size()) < cap - 1 ? int32(w->text.size()) : cap - 1;
      std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), size_t(n));
      reinterpret_cast<char*>(lParam)[n] = 0;
      return n;
    }
    case BM_GETCHECK:
      return w->checked;
    case BM_SETCHECK:
      w->checked = int32(wParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    // A negative start collapses the selection to the end of the text. Otherwise, an end below
    // zero or past the text means the end, the start is cut to the length, and the two are put in
    // order: (5, 2) on "abc" gives 2..3.
    case EM_SETSEL: {
      const int32 len = int32(w->text.size());
      int32 a = int32(intptr_t(wParam)), b = int32(lParam);
      if (a < 0) {
        w->selStart = w->selEnd = len;
      } else {
        if (b < 0 || b > len) b = len;
        if (a > len) a = len;
        w->selStart = a < b ? a : b;
        w->selEnd = a < b ? b : a;
      }
      return 0;
    }
    case TBM_GETPOS:
      return w->position;
    case TBM_GETRANGEMIN:
      return w->rangeMin;
    case TBM_GETRANGEMAX:
      return w->rangeMax;
    // The low word of lParam is the minimum and the high word the maximum, each read as signed
    // 16-bit. The position is pulled into the new range, and a nonzero wParam asks for a redraw.
    case TBM_SETRANGE:
      w->rangeMin = int16(LoWord(uintptr_t(lParam)));
      w->rangeMax = int16(HiWord(uintptr_t(lParam)));
      w->position = Clamp(w->position, w->rangeMin, w->rangeMax);
      if (wParam) InvalidateRect(w, nullptr, true);
      return 0;
    case TBM_SETPOS:
      w->position = Clamp(int32(lParam), w->rangeMin, w->rangeMax);
      if (wParam) InvalidateRect(w, nullptr, true);
      return 0;
    case LB_ADDSTRING:
    case CB_ADDSTRING:
      w->items.emplace_back(reinterpret_cast<const char*>(lParam));
      return intptr_t(w->items.size()) - 1;
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
      w->items.clear();
      w->selection = -1;
      return 0;
    // An index outside the items clears the selection to -1 and returns it. A drop list's text
    // follows the selection, so WM_GETTEXT reads the chosen item.
    case LB_SETCURSEL:
    case CB_SETCURSEL: {
      const int32 i = int32(intptr_t(wParam));
      w->selection = (i >= 0 && i < int32(w->items.size())) ? i : -1;
      if (w->kind == VL_CTL_DROPLIST) w->text = w->selection >= 0 ? w->items[size_t(i)] : "";
      InvalidateRect(w, nullptr, true);
      return w->selection;
    }
    case LB_GETCURSEL:
    case CB_GETCURSEL:
      return w->selection;
    case LB_GETCOUNT:
    case CB_GETCOUNT:
      return intptr_t(w->items.size());
    // A disabled control ignores clicks. A check box toggles, and a push button only notifies.
    // Statics and swatches notify only when their notify flag is set.
    case WM_LBUTTONUP:
      if (!w->enabled) return 0;
      if (w->kind == VL_CTL_CHECKBOX) {
        w->checked = !w->checked;
        InvalidateRect(w, nullptr, true);
        Notify(w, BN_CLICKED);
      } else if (w->kind == VL_CTL_RADIO) {
        // An automatic radio button checks itself and clears the others of
        // its group: the radios next to it up to the next group start.
        if (WindowOpaque* p = w->parent) {
          auto& c = p->children;
          size_t i = 0;
          while (i < c.size() && c[i] != w) ++i;
          // The group extends back and forward over adjacent radios, stopping at a groupStart.
          // With siblings A (groupStart), B, C, D (groupStart), a click on C checks C, clears A
          // and B, and leaves D alone.
          size_t a = i, b = i;
          while (a > 0 && c[a - 1]->kind == VL_CTL_RADIO && !c[a]->groupStart) --a;
          while (b + 1 < c.size() && c[b + 1]->kind == VL_CTL_RADIO && !c[b + 1]->groupStart) ++b;
          for (size_t k = a; k <= b; ++k) c[k]->checked = (c[k] == w);
        }
        InvalidateRect(w, nullptr, true);
        Notify(w, BN_CLICKED);
      } else if (w->kind == VL_CTL_BUTTON) {
        Notify(w, BN_CLICKED);
      } else if (w->notify) {
        Notify(w, STN_CLICKED);
      }
      return 0;
    case WM_PAINT: {
      PaintInfo info;
      Dc dc = BeginPaint(w, &info);
      const WinRect r = GetClientRect(w);
      switch (w->kind) {
        case VL_CTL_BUTTON:
          FillRect(dc, r, Rgb(225, 225, 225));
          FrameRect(dc, r, Rgb(112, 112, 112));
          break;
        case VL_CTL_EDIT:
        case VL_CTL_LISTBOX:
        case VL_CTL_DROPLIST:
          FillRect(dc, r, Rgb(255, 255, 255));
          FrameRect(dc, r, Rgb(122, 122, 122));
          break;
        case VL_CTL_STATIC:
        case VL_CTL_SWATCH:
        case VL_CTL_PICTURE:
          // Static, swatch and picture controls fill with the brush the parent returns for
          // WM_CTLCOLORSTATIC; a zero answer leaves the background unpainted. Check boxes, radios,
          // group boxes and trackbars draw nothing here.
          if (w->parent) {
            const intptr_t b = SendMessage(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(dc),
                                           reinterpret_cast<intptr_t>(w));
            if (b) FillRect(dc, r, reinterpret_cast<BrushOpaque*>(b)->colour);
          }
          // A picture shows its bitmap or icon at its own size, as the
          // Windows control does.
          if (w->kind == VL_CTL_PICTURE) headless::DrawPicture(dc, 0, 0, w->picture);
          break;
        default:
          break;
      }
      EndPaint(w, &info);
      return 0;
    }
    default:
      return 0;
  }
}
}  // namespace

// ---- Dialog construction -----------------------------------------------------

namespace headless {
// The about dialog is matched by id before any resources, so it is found even when no resource
// description is set; other ids need one.
const DialogDesc* DialogOf(int32 id) {
  if (id == kAboutDialogId) return &kAboutDialog;
  const ResourceDesc* r = S().resources;
  return r ? FindDialog(*r, id) : nullptr;
}
}  // namespace headless

namespace {
// The sizes match the about bitmap, the strip and the 16 x 16 icon drawn in art; any other
// resource is taken as 32 x 32.
void PictureSize(int32 resource, int32* w, int32* h) {
  switch (resource) {
    case kAboutBitmapId:
      *w = 425, *h = 250;
      break;
    case kStripBitmapId:
      *w = 20, *h = 800;
      break;
    case kIconId:  // its first image, as the Windows control shows it
      *w = 16, *h = 16;
      break;
    default:
      *w = 32, *h = 32;
      break;
  }
}
}  // namespace

namespace headless {
// Appends one child built from its description, so children keep the description's order, which
// ControlProc's radio grouping walks. previousWasRadio tells whether the control appended just
// before was an automatic radio.
void AddControl(WindowOpaque* dialog, const ControlDesc& c, bool previousWasRadio) {
  auto* w = new WindowOpaque;
  w->parent = dialog;
  w->proc = ControlProc;
  w->id = c.id;
  w->ctl = c.kind;
  w->text = c.text ? c.text : "";
  w->notify = c.notify;
  w->field = c.field;
  // Position and size are in dialog units, converted by DuX and DuY; right is the converted x plus
  // the converted width.
  w->rect = {DuX(c.x), DuY(c.y), DuX(c.x) + DuX(c.w), DuY(c.y) + DuY(c.h)};
  switch (c.kind) {
    case CtlKind::DefPushButton:
    case CtlKind::PushButton:
      w->className = "Button", w->kind = VL_CTL_BUTTON;
      break;
    case CtlKind::AutoCheckBox:
      w->className = "Button", w->kind = VL_CTL_CHECKBOX;
      break;
    case CtlKind::AutoRadio:
      w->className = "Button", w->kind = VL_CTL_RADIO;
      // A radio starts a group only when the control before it was not a radio, so a run of
      // adjacent radios forms one group.
      w->groupStart = !previousWasRadio;
      break;
    case CtlKind::GroupBox:
      w->className = "Button", w->kind = VL_CTL_GROUP;
      break;
    case CtlKind::Edit:
      w->className = "Edit", w->kind = VL_CTL_EDIT;
      break;
    case CtlKind::Trackbar:
    case CtlKind::TrackbarVertical:
      w->className = "msctls_trackbar32", w->kind = VL_CTL_TRACKBAR;
      w->vertical = c.kind == CtlKind::TrackbarVertical;
      break;
    case CtlKind::ListBox:
      w->className = "ListBox", w->kind = VL_CTL_LISTBOX;
      break;
    case CtlKind::DropList:
      w->className = "ComboBox", w->kind = VL_CTL_DROPLIST;
      break;
    case CtlKind::Bitmap:
    case CtlKind::Icon: {
      w->className = "Static", w->kind = VL_CTL_PICTURE;
      w->picture = c.resource;
      int32 pw, ph;
      PictureSize(c.resource, &pw, &ph);
      // Pictures take their picture's size, not the described width and height.
      w->rect.right = w->rect.left + pw;
      w->rect.bottom = w->rect.top + ph;
      break;
    }
    case CtlKind::Placeholder:
      w->className = "Static", w->kind = VL_CTL_STATIC;
      w->visible = false;
      break;
    case CtlKind::Swatch:
      w->className = "Static", w->kind = VL_CTL_SWATCH;
      // Swatches always notify, so a click sends STN_CLICKED whatever the description says.
      w->notify = true;
      break;
    default:
      w->className = "Static", w->kind = VL_CTL_STATIC;
      break;
  }
  dialog->children.push_back(w);
}
}  // namespace headless

}  // namespace vl::os
