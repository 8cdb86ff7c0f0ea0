// The Windows side of the seam: each call is the matching Windows API call.
// A Window is an HWND, a Dc an HDC, a Brush an HBRUSH and a File a file
// HANDLE; window and dialog procedures are real window procedures.
//
// os.h names the Windows message numbers itself, so it is read before
// <windows.h>; the system's ANSI/wide macros that share a name with one of
// our calls are undefined right after, and every system call below is
// written with its explicit "A" name or with "::".
#include "framework/platform/os.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#undef AppendMenuItem
#undef CallWindowProc
#undef CreatePopupMenu
#undef DefWindowProc
#undef DestroyMenu
#undef EnableWindow
#undef IsWindowEnabled
#undef ShowWindow
#undef TrackPopupMenu
#undef DeleteBrush
#undef DialogBoxParam
#undef GetDlgItemText
#undef GetWindowText
#undef LoadString
#undef SendMessage
#undef SetDlgItemText
#undef SetWindowText
#undef SubclassWindow

namespace vl::os {

namespace {

HWND H(Window w) { return reinterpret_cast<HWND>(w); }
Window W(HWND h) { return reinterpret_cast<Window>(h); }
HDC D(Dc dc) { return reinterpret_cast<HDC>(dc); }

// Our procedure type and the system's differ only in how the integer types
// are spelled (int against long on 32-bit targets); the detour through
// void (*)() says the conversion is meant.
template <typename To, typename From>
To ProcCast(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// IDC_ARROW, spelt for the ANSI call whatever UNICODE says.
LPCSTR ArrowCursor() { return MAKEINTRESOURCEA(32512); }

RECT ToRect(const WinRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
WinRect FromRect(const RECT& r) {
  return WinRect{int32(r.left), int32(r.top), int32(r.right), int32(r.bottom)};
}

struct State {
  HINSTANCE module = nullptr;
  void* platform = nullptr;
  bool controlsReady = false;
  bool ended = false;  // EndDialog was called for the innermost dialog
};

State& S() {
  static State s;
  return s;
}


}  // namespace

// ---- The library and its host ---------------------------------------------

void SetModule(void* instance) { S().module = static_cast<HINSTANCE>(instance); }
void* Module() { return S().module; }

void SetHostPlatform(void* platformData) { S().platform = platformData; }

// The host's platform data starts with its main window. A host that passes
// no window, or something that is not one, gets dialogs owned by the desktop:
// an invalid owner would make every dialog fail to open.
Window HostMainWindow() {
  const void* p = S().platform;
  const HWND h = p ? *static_cast<const HWND*>(p) : nullptr;
  return h && ::IsWindow(h) ? W(h) : nullptr;
}

void SetResourceDescription(const ResourceDesc*) {}

// ---- Messages, sounds, keys -----------------------------------------------

void MessageBoxError(const char* title, const char* text) {
  ::MessageBoxA(::GetForegroundWindow(), text, title, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void MessageBeepWarning() { ::MessageBeep(MB_ICONEXCLAMATION); }

void Beep(uint32 frequencyHz, uint32 milliseconds) { ::Beep(frequencyHz, milliseconds); }

bool KeyHeld(int32 virtualKey) { return (::GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// ---- System ----------------------------------------------------------------

// GetVersionEx reports an old version to a process without a compatibility
// manifest, and the host's manifest is not ours; ntdll tells the truth. The
// 9x family has no RtlGetVersion.
SystemVersion GetSystemVersion() {
  using RtlGetVersionProc = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  if (HMODULE ntdll = ::GetModuleHandleA("ntdll.dll")) {
    if (auto get = ProcCast<RtlGetVersionProc>(::GetProcAddress(ntdll, "RtlGetVersion"))) {
      RTL_OSVERSIONINFOW v{};
      v.dwOSVersionInfoSize = sizeof v;
      if (get(&v) == 0)
        return {v.dwPlatformId == VER_PLATFORM_WIN32_NT, int32(v.dwMajorVersion), int32(v.dwMinorVersion)};
    }
  }
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExA(&v)) return {true, 0, 0};
  return {v.dwPlatformId == VER_PLATFORM_WIN32_NT, int32(v.dwMajorVersion), int32(v.dwMinorVersion)};
}

int32 LastError() {
  const int32 e = int32(::GetLastError());
  if (e == 0) return -1;
  return e > 0 ? -e : e;  // a code with the high bit set is negative already
}

// ---- Folders and files ----------------------------------------------------

char PathSeparator() { return '\\'; }


// The framework's paths are UTF-8; the system's wide calls take UTF-16,
// which holds every name the file system does (a user's folder with a name
// outside the ANSI code page, say).
namespace {

// False, with the system's error set, for text that is not UTF-8.
bool ToWide(const char* text, std::wstring* out) {
  out->clear();
  if (!text || !*text) return true;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(size_t(n));
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &(*out)[0], n) != n) return false;
  out->resize(size_t(n - 1));
  return true;
}

// False, with the system's error set, for UTF-16 that does not convert
// (a lone surrogate), where the system can tell.
bool ToUtf8(const wchar_t* text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  DWORD flags = WC_ERR_INVALID_CHARS;
  int n = ::WideCharToMultiByte(CP_UTF8, flags, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {  // systems before Vista
    flags = 0;
    n = ::WideCharToMultiByte(CP_UTF8, flags, text, -1, nullptr, 0, nullptr, nullptr);
  }
  if (n <= 0) return false;
  out->resize(size_t(n));
  if (::WideCharToMultiByte(CP_UTF8, flags, text, -1, &(*out)[0], n, nullptr, nullptr) != n) return false;
  out->resize(size_t(n - 1));
  return true;
}

// The wide form of a path, in the form the system takes at any length: from
// MAX_PATH less the 12 characters CreateDirectory keeps for a file name, a
// full path with the \\?\ prefix. Paths are UTF-8; anything else is no name.
bool SystemPath(const char* path, std::wstring* out) {
  if (!path || !*path) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (!ToWide(path, out)) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (out->size() < MAX_PATH - 12 || out->compare(0, 4, L"\\\\?\\") == 0 ||
      out->compare(0, 4, L"\\\\.\\") == 0)
    return true;
  DWORD n = ::GetFullPathNameW(out->c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring full(size_t(n), L'\0');
  n = ::GetFullPathNameW(out->c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) {
    if (n != 0) ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  full.resize(size_t(n));
  *out = full.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return true;
}

// A path answered as the seam answers folders: its length; -n when it does
// not fit with its zero, n being the bytes it needs.
int32 Answer(const std::string& text, char* path, int32 capacity) {
  if (text.empty()) return 0;
  if (!path || capacity < 0 || text.size() >= size_t(capacity)) return -int32(text.size() + 1);
  std::memcpy(path, text.c_str(), text.size() + 1);
  return int32(text.size());
}

// A reader, or the rename that replaces a file, waits this long for a file
// another process holds without sharing it: 20 tries 20 ms apart.
constexpr int kShareTries = 20;
constexpr DWORD kShareStepMs = 20;

bool SharingConflict(DWORD e) { return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION; }

}  // namespace

// The shell's answer, and nothing else: the plug-ins take no options.
//
// SHGetFolderPathW is looked up at run time: it is missing from the shell of
// the 9x family and of early NT, where a static import would keep the
// library from loading at all. shfolder.dll brings it to those systems.
int32 AppDataFolder(char* path, int32 capacity) {
  using GetFolderPathProc = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  GetFolderPathProc get = nullptr;
  for (const char* library : {"shell32.dll", "shfolder.dll"}) {
    HMODULE m = ::GetModuleHandleA(library);
    if (!m) m = ::LoadLibraryA(library);
    if (m) get = ProcCast<GetFolderPathProc>(::GetProcAddress(m, "SHGetFolderPathW"));
    if (get) break;
  }
  wchar_t folder[MAX_PATH];
  if (!get || get(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) return 0;
  std::string text;
  if (!ToUtf8(folder, &text)) return 0;
  return Answer(text, path, capacity);
}

int32 WindowsFolder(char* path, int32 capacity) {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  std::string text;
  if (!ToUtf8(folder, &text)) return 0;
  return Answer(text, path, capacity);
}

int32 CreateFolder(const char* path) {
  std::wstring w;
  if (!SystemPath(path, &w)) return LastError();
  if (::CreateDirectoryW(w.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  return LastError();
}

bool FileMissing(int32 error) { return error == -ERROR_FILE_NOT_FOUND || error == -ERROR_PATH_NOT_FOUND; }

// Others may read the file meanwhile, and replace it: renaming a file over
// one that is open needs the delete share.
File OpenFileToRead(const char* path) {
  std::wstring w;
  if (!SystemPath(path, &w)) return nullptr;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 1;; ++tries) {
    h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    if (!SharingConflict(::GetLastError()) || tries == kShareTries) return nullptr;
    ::Sleep(kShareStepMs);
  }
  // Only a file on disk: a device or a pipe could keep a read waiting.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_BAD_FILE_TYPE);
    return nullptr;
  }
  return reinterpret_cast<File>(h);
}

int32 ReadFile(File f, void* buffer, int32 size, int32* got) {
  int32 total = 0;
  int32 result = 0;
  while (total < size) {
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(f), static_cast<uint8*>(buffer) + total, DWORD(size - total), &n,
                    nullptr)) {
      result = LastError();
      break;
    }
    if (n == 0) break;  // end of file
    total += int32(n);
  }
  if (got) *got = total;
  return result;
}

void CloseFile(File f) {
  if (f) ::CloseHandle(reinterpret_cast<HANDLE>(f));
}

int32 WriteWholeFile(const char* path, const void* data, int32 size) {
  std::wstring target;
  if (!SystemPath(path, &target)) return LastError();
  if (size < 0) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return LastError();
  }
  const DWORD old = ::GetFileAttributesW(target.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
  } else if (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return LastError();
  }

  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  // The temporary name is short, so that it fits wherever the target does.
  static uint32 serial = 0;
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < 100; ++tries) {
    temp = folder + L"~vl" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++) + L".tmp";
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return LastError();
  DWORD e = 0;
  for (int32 total = 0; total < size && e == 0;) {
    DWORD n = 0;
    if (!::WriteFile(h, static_cast<const uint8*>(data) + total, DWORD(size - total), &n, nullptr)) {
      e = ::GetLastError();
    } else if (n == 0) {  // no progress and no error: stop rather than spin
      e = ERROR_WRITE_FAULT;
    }
    total += int32(n);
  }
  // On disk before it takes the old file's place, so that a crash leaves one
  // or the other whole.
  if (e == 0 && !::FlushFileBuffers(h)) e = ::GetLastError();
  ::CloseHandle(h);
  // A read-only file refuses to be replaced: its mark is lifted for the
  // rename and given to the new file, with the hidden and system marks.
  const bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
  if (e == 0 && readOnly && !::SetFileAttributesW(target.c_str(), old & ~DWORD(FILE_ATTRIBUTE_READONLY)))
    e = ::GetLastError();
  if (e == 0) {
    for (int tries = 1;; ++tries) {
      if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
      e = ::GetLastError();
      if ((!SharingConflict(e) && e != ERROR_ACCESS_DENIED) || tries == kShareTries) break;
      e = 0;
      ::Sleep(kShareStepMs);
    }
    if (e != 0 && readOnly) ::SetFileAttributesW(target.c_str(), old);
  }
  if (e != 0) {
    ::DeleteFileW(temp.c_str());
    ::SetLastError(e);
    return LastError();
  }
  const DWORD kept = old == INVALID_FILE_ATTRIBUTES
                         ? 0
                         : old & DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept) ::SetFileAttributesW(target.c_str(), kept);
  return 0;
}

int32 GetFileName(const FileDialogSpec& spec, std::string* path) {
  path->clear();
  // The filter's pairs each end in a zero, and the list in another one.
  std::wstring filter;
  if (spec.filter) {
    size_t n = 0;
    while (spec.filter[n] || spec.filter[n + 1]) ++n;
    n += 2;
    const int w = ::MultiByteToWideChar(CP_UTF8, 0, spec.filter, int(n), nullptr, 0);
    if (w <= 0) return LastError();
    filter.resize(size_t(w));
    ::MultiByteToWideChar(CP_UTF8, 0, spec.filter, int(n), &filter[0], w);
  }
  std::wstring extension;
  if (!ToWide(spec.defaultExtension, &extension)) return LastError();
  // Room for the longest path the system takes.
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  // Systems before Windows 2000 refuse the structure's newer, longer form.
  ofn.lStructSize = GetSystemVersion().major >= 5
                        ? DWORD(sizeof ofn)
                        : DWORD(offsetof(OPENFILENAMEW, lpTemplateName) + sizeof ofn.lpTemplateName);
  ofn.hwndOwner = nullptr;  // the dialogs have no owner window
  ofn.lpstrFilter = spec.filter ? filter.c_str() : nullptr;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrDefExt = spec.defaultExtension ? extension.c_str() : nullptr;
  // The dialogs would otherwise make the chosen folder the host's current
  // directory, under the feet of a host that names files relative to it.
  DWORD flags = OFN_NOCHANGEDIR;
  if (spec.flags & kFileMustExist) flags |= OFN_FILEMUSTEXIST;
  if (spec.flags & kPathMustExist) flags |= OFN_PATHMUSTEXIST;
  if (spec.flags & kOverwritePrompt) flags |= OFN_OVERWRITEPROMPT;
  if (spec.flags & kHideReadOnly) flags |= OFN_HIDEREADONLY;
  ofn.Flags = flags;
  if (!(spec.save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn))) {
    // No extended error: the user cancelled. Otherwise the dialog failed.
    const DWORD e = ::CommDlgExtendedError();
    return e == 0 ? 0 : -int32(e & 0x7FFFFFFF);
  }
  file.back() = L'\0';
  if (!ToUtf8(file.data(), path) || path->empty()) {
    path->clear();
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INVALID_NAME);
    return LastError();
  }
  return 1;
}

// ---- Resources --------------------------------------------------------------

int32 LoadString(int32 id, char* text, int32 capacity) {
  if (!text || capacity <= 0) return 0;
  text[0] = 0;
  return int32(::LoadStringA(S().module, UINT(id), text, capacity));
}

// ---- Windows and dialogs ----------------------------------------------------

intptr_t DialogBoxParam(int32 dialogId, Window owner, WndProc procedure, intptr_t param) {
  State& s = S();
  // Dialog templates name the trackbar class, which exists only once the
  // common controls have registered it.
  if (!s.controlsReady) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    s.controlsReady = ::InitCommonControlsEx(&icc) != 0;
  }
  const LPCSTR name = dialogId == kParamDialogId ? "PARAM_DLG" : MAKEINTRESOURCEA(dialogId);
  if (owner && !::IsWindow(H(owner))) owner = nullptr;
  // The system answers 0 both for a dialog ended with 0 and for one that
  // never opened (no window system, say); 0 must not pass for a confirmed
  // dialog, so a 0 counts only when our EndDialog gave it.
  const bool outer = s.ended;
  s.ended = false;
  const INT_PTR r = ::DialogBoxParamA(s.module, name, H(owner), ProcCast<DLGPROC>(procedure), param);
  const bool ended = s.ended;
  s.ended = outer;
  if (r == -1 || (r == 0 && !ended)) {
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  return intptr_t(r);
}

void EndDialog(Window dialog, intptr_t result) {
  S().ended = true;
  ::EndDialog(H(dialog), result);
}

Window GetDlgItem(Window dialog, int32 id) { return W(::GetDlgItem(H(dialog), id)); }
int32 GetDlgCtrlID(Window w) { return ::GetDlgCtrlID(H(w)); }
Window GetParent(Window w) { return W(::GetParent(H(w))); }

intptr_t SendMessage(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  return intptr_t(::SendMessageA(H(w), message, wParam, lParam));
}

void SetDlgItemText(Window dialog, int32 id, const char* text) { ::SetDlgItemTextA(H(dialog), id, text); }

int32 GetDlgItemText(Window dialog, int32 id, char* text, int32 capacity) {
  if (!text || capacity <= 0) return 0;
  text[0] = 0;
  return int32(::GetDlgItemTextA(H(dialog), id, text, capacity));
}

int32 GetDlgItemInt(Window dialog, int32 id, bool* translated) {
  BOOL ok = FALSE;
  const int32 v = int32(::GetDlgItemInt(H(dialog), id, &ok, TRUE));
  if (translated) *translated = ok != 0;
  return v;
}

void SetWindowText(Window w, const char* text) { ::SetWindowTextA(H(w), text); }

int32 GetWindowText(Window w, char* text, int32 capacity) {
  if (!text || capacity <= 0) return 0;
  text[0] = 0;
  return ::GetWindowTextA(H(w), text, capacity);
}

bool IsButtonChecked(Window dialog, int32 id) { return ::IsDlgButtonChecked(H(dialog), id) != BST_UNCHECKED; }

void CheckButton(Window dialog, int32 id, bool checked) {
  ::CheckDlgButton(H(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

Window SetFocus(Window w) { return W(::SetFocus(H(w))); }
Window GetFocus() { return W(::GetFocus()); }
Window GetForegroundWindow() { return W(::GetForegroundWindow()); }

// The host that drives a dialog runs in the same process (our tool's
// driver thread): it reads what a control shows through this property.
void DescribeControl(Window w, const ControlInfo* info) {
  if (!w) return;
  if (info) {
    ::SetPropA(H(w), "VlControl", const_cast<ControlInfo*>(info));
  } else {
    ::RemovePropA(H(w), "VlControl");
  }
}

// The dialog's resource id as the property's value; PARAM_DLG's (-1) is
// all bits set, never the null of a missing property.
void DescribeDialog(Window dialog, int32 id) {
  ::SetPropA(H(dialog), "VlDialog", reinterpret_cast<HANDLE>(intptr_t(id)));
}

void EnableWindow(Window w, bool enabled) { ::EnableWindow(H(w), enabled ? TRUE : FALSE); }
bool IsWindowEnabled(Window w) { return ::IsWindowEnabled(H(w)) != 0; }
void ShowWindow(Window w, bool shown) { ::ShowWindow(H(w), shown ? SW_SHOW : SW_HIDE); }
bool IsWindowShown(Window w) { return (::GetWindowLongA(H(w), GWL_STYLE) & WS_VISIBLE) != 0; }

void SetWindowData(Window w, void* data) {
  if (!w) return;
  if (data) {
    ::SetPropA(H(w), "VlData", data);
  } else {
    ::RemovePropA(H(w), "VlData");
  }
}
void* GetWindowData(Window w) { return w ? ::GetPropA(H(w), "VlData") : nullptr; }
void SetControlId(Window w, int32 id) { ::SetWindowLongPtrA(H(w), GWLP_ID, LONG_PTR(id)); }

// The previous procedure may be a system thunk rather than a function; it is
// only ever called back through CallWindowProc.
WndProc SubclassWindow(Window w, WndProc procedure) {
  const LONG_PTR old = ::SetWindowLongPtrA(H(w), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return reinterpret_cast<WndProc>(old);
}

intptr_t CallWindowProc(WndProc previous, Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  return intptr_t(::CallWindowProcA(ProcCast<WNDPROC>(previous), H(w), message, wParam, lParam));
}

intptr_t DefWindowProc(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  return intptr_t(::DefWindowProcA(H(w), message, wParam, lParam));
}

// Our window procedures take the creation parameter itself as WM_CREATE's
// lParam, where the system passes a CREATESTRUCT holding it; a procedure of
// the system's kind sits in between, finding ours by the class atom.
namespace {

struct ClassProc {
  ATOM atom;
  WndProc procedure;
  char name[64];
};
ClassProc gClassProcs[8];

LRESULT CALLBACK ClassTrampoline(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  const ATOM atom = ATOM(::GetClassWord(w, GCW_ATOM));
  for (const ClassProc& c : gClassProcs) {
    if (c.atom != atom || !c.procedure) continue;
    if (message == WM_CREATE)
      lParam = reinterpret_cast<LPARAM>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams);
    return LRESULT(c.procedure(W(w), message, wParam, lParam));
  }
  return ::DefWindowProcA(w, message, wParam, lParam);
}

}  // namespace

// The class owns its background brush until it is unregistered.
bool RegisterWindowClass(const char* name, WndProc procedure, uint32 background) {
  ClassProc* slot = nullptr;
  for (ClassProc& c : gClassProcs)
    if (!c.atom) {
      slot = &c;
      break;
    }
  if (!slot) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (std::strlen(name) >= sizeof slot->name) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = ClassTrampoline;
  wc.hInstance = S().module;
  wc.hbrBackground = ::CreateSolidBrush(background);
  wc.lpszClassName = name;
  if (const ATOM atom = ::RegisterClassA(&wc)) {
    *slot = ClassProc{atom, procedure, {}};
    std::memcpy(slot->name, name, std::strlen(name) + 1);
    return true;
  }
  const DWORD error = ::GetLastError();
  if (wc.hbrBackground) ::DeleteObject(wc.hbrBackground);
  ::SetLastError(error);
  return false;
}

bool UnregisterWindowClass(const char* name) {
  WNDCLASSA wc{};
  const bool known = ::GetClassInfoA(S().module, name, &wc) != 0;
  if (!::UnregisterClassA(name, S().module)) return false;
  if (known && wc.hbrBackground) ::DeleteObject(wc.hbrBackground);
  for (ClassProc& c : gClassProcs)
    if (c.atom && std::strcmp(c.name, name) == 0) c = ClassProc{0, nullptr, {}};
  return true;
}

Window CreateChildWindow(const char* className, Window parent, const WinRect& rect, void* createParam) {
  return W(::CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE | WS_BORDER, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, H(parent), nullptr, S().module,
                             createParam));
}

void DestroyWindow(Window w) { ::DestroyWindow(H(w)); }

WinRect GetWindowRect(Window w) {
  RECT r{};
  if (!::GetWindowRect(H(w), &r)) return {0, 0, 0, 0};
  return FromRect(r);
}

WinRect GetClientRect(Window w) {
  RECT r{};
  if (!::GetClientRect(H(w), &r)) return {0, 0, 0, 0};
  return FromRect(r);
}

WinPoint ScreenToClient(Window w, WinPoint p) {
  POINT q{p.x, p.y};
  ::ScreenToClient(H(w), &q);
  return {int32(q.x), int32(q.y)};
}

WinPoint ClientToScreen(Window w, WinPoint p) {
  POINT q{p.x, p.y};
  ::ClientToScreen(H(w), &q);
  return {int32(q.x), int32(q.y)};
}

// MonitorFromRect and GetMonitorInfoA are looked up at run time: Windows 95
// and NT 4 have neither, and a static import would keep the library from
// loading there; they have one screen.
bool WorkArea(const WinRect& rect, WinRect* area) {
  const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT work = screen;
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  *area = FromRect(work);
  const RECT r = ToRect(rect);
  if (r.left >= r.right || r.top >= r.bottom) return false;
  using MonitorFromRectProc = HMONITOR(WINAPI*)(LPCRECT, DWORD);
  using GetMonitorInfoProc = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
  const HMODULE user = ::GetModuleHandleA("user32.dll");
  const auto monitorFromRect =
      user ? ProcCast<MonitorFromRectProc>(::GetProcAddress(user, "MonitorFromRect")) : nullptr;
  const auto monitorInfo = user ? ProcCast<GetMonitorInfoProc>(::GetProcAddress(user, "GetMonitorInfoA")) : nullptr;
  if (!monitorFromRect || !monitorInfo) {
    RECT common;
    return ::IntersectRect(&common, &r, &screen) != 0;
  }
  const HMONITOR m = monitorFromRect(&r, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!m || !monitorInfo(m, &info)) return false;
  *area = FromRect(info.rcWork);
  return true;
}

void MoveWindow(Window w, int32 x, int32 y, int32 width, int32 height) {
  ::MoveWindow(H(w), x, y, width, height, TRUE);
}

void SetRestoredSize(Window w, int32 width, int32 height) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!::GetWindowPlacement(H(w), &wp)) return;
  wp.rcNormalPosition.right = wp.rcNormalPosition.left + width;
  wp.rcNormalPosition.bottom = wp.rcNormalPosition.top + height;
  // The placement's show command would otherwise show a window that is
  // hidden itself. The window's own style says so: IsWindowVisible also
  // counts its parents, and a control of a dialog in WM_INITDIALOG, whose
  // dialog is not shown yet, would be hidden for good.
  if (!(::GetWindowLongA(H(w), GWL_STYLE) & WS_VISIBLE)) wp.showCmd = SW_HIDE;
  ::SetWindowPlacement(H(w), &wp);
}

void ShowNoActivate(Window w) { ::ShowWindow(H(w), SW_SHOWNOACTIVATE); }

// ---- Popup menus ----------------------------------------------------------

Menu CreatePopupMenu() { return reinterpret_cast<Menu>(::CreatePopupMenu()); }

bool AppendMenuItem(Menu menu, int32 id, const char* text) {
  if (!text || !*text) return ::AppendMenuA(reinterpret_cast<HMENU>(menu), MF_SEPARATOR, 0, nullptr) != 0;
  return ::AppendMenuA(reinterpret_cast<HMENU>(menu), MF_STRING, UINT_PTR(id), text) != 0;
}

void DestroyMenu(Menu menu) {
  if (menu) ::DestroyMenu(reinterpret_cast<HMENU>(menu));
}

int32 TrackPopupMenu(Menu menu, Window owner, WinPoint screen) {
  return int32(::TrackPopupMenu(reinterpret_cast<HMENU>(menu),
                                TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                screen.x, screen.y, 0, H(owner), nullptr));
}

// ---- Painting ---------------------------------------------------------------

void InvalidateRect(Window w, const WinRect* rect, bool erase) {
  if (rect) {
    const RECT r = ToRect(*rect);
    ::InvalidateRect(H(w), &r, erase);
  } else {
    ::InvalidateRect(H(w), nullptr, erase);
  }
}

void UpdateNow(Window w) { ::RedrawWindow(H(w), nullptr, nullptr, RDW_UPDATENOW); }

bool GetUpdateRect(Window w, WinRect* rect) {
  RECT r{};
  if (!::GetUpdateRect(H(w), &r, FALSE)) return false;
  if (rect) *rect = FromRect(r);
  return true;
}

// PaintInfo has room for two pointers, so the PAINTSTRUCT lives on the heap
// until EndPaint.
Dc BeginPaint(Window w, PaintInfo* info) {
  if (!info) {
    ::ValidateRect(H(w), nullptr);  // nothing could end the paint
    return nullptr;
  }
  auto* ps = new PAINTSTRUCT{};
  info->opaque[0] = ps;
  info->opaque[1] = nullptr;
  return reinterpret_cast<Dc>(::BeginPaint(H(w), ps));
}

void EndPaint(Window w, PaintInfo* info) {
  if (!info || !info->opaque[0]) return;
  auto* ps = static_cast<PAINTSTRUCT*>(info->opaque[0]);
  ::EndPaint(H(w), ps);
  delete ps;
  info->opaque[0] = nullptr;
}

Dc GetDC(Window w) { return reinterpret_cast<Dc>(::GetDCEx(H(w), nullptr, DCX_CACHE | DCX_CLIPSIBLINGS)); }
void ReleaseDC(Window w, Dc dc) { ::ReleaseDC(H(w), D(dc)); }

void FillRect(Dc dc, const WinRect& rect, uint32 colour) {
  HBRUSH b = ::CreateSolidBrush(colour);
  if (!b) return;
  const RECT r = ToRect(rect);
  ::FillRect(D(dc), &r, b);
  ::DeleteObject(b);
}

void FrameRect(Dc dc, const WinRect& rect, uint32 colour) {
  HBRUSH b = ::CreateSolidBrush(colour);
  if (!b) return;
  const RECT r = ToRect(rect);
  ::FrameRect(D(dc), &r, b);
  ::DeleteObject(b);
}

uint32 ButtonFaceColour() { return uint32(::GetSysColor(COLOR_BTNFACE)); }

Brush CreateSolidBrush(uint32 colour) { return reinterpret_cast<Brush>(::CreateSolidBrush(colour)); }
void DeleteBrush(Brush b) {
  if (b) ::DeleteObject(reinterpret_cast<HBRUSH>(b));
}

void SetTransparentTextBackground(Dc dc) { ::SetBkMode(D(dc), TRANSPARENT); }

// ---- Cursor and mouse -------------------------------------------------------

void SetArrowCursor() { ::SetCursor(::LoadCursorA(nullptr, ArrowCursor())); }

void SetCursorResource(int32 id) {
  HCURSOR c = ::LoadCursorA(S().module, MAKEINTRESOURCEA(id));
  if (!c) c = ::LoadCursorA(nullptr, ArrowCursor());
  ::SetCursor(c);
}

void SetCapture(Window w) { ::SetCapture(H(w)); }
void ReleaseCapture() { ::ReleaseCapture(); }
Window GetCapture() { return W(::GetCapture()); }

WinPoint GetCursorPos() {
  POINT p{};
  if (!::GetCursorPos(&p)) return {0, 0};
  return {int32(p.x), int32(p.y)};
}

bool PeekButtonUp(Window w, bool remove, WinPoint* screenPoint) {
  MSG msg{};
  if (!::PeekMessageA(&msg, H(w), WM_LBUTTONUP, WM_LBUTTONUP, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
  if (screenPoint) *screenPoint = {int32(msg.pt.x), int32(msg.pt.y)};
  return true;
}

}  // namespace vl::os
