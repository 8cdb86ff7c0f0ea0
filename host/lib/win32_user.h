// The host's side of a plug-in's real Windows dialogs. A Windows plug-in
// ignores the headless driver: it opens real dialogs, message boxes and file
// dialogs. A Win32Session stands in for the person at the screen: a thread of
// its own watches the windows of the thread that calls the plug-in, shows
// each of the plug-in's dialogs to the host's User through a view over the
// real controls, and does what the User asks (types with WM_SETTEXT, chooses
// list items, clicks with BM_CLICK, presses OK or Cancel). Message boxes go
// to the User and are confirmed; file dialogs get the User's path typed in,
// and a name they refuse is reported to the User, who may give another.
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <string>
#include <vector>

#include "interface/dialog_driver.h"

namespace vl::host {

class Host;

class Win32Session {
 public:
  // Gives the host a main window of its own (hidden) and starts watching the
  // calling thread, which must be the one that calls the plug-in. With a
  // folder, each dialog is saved there as <name>-<dialog>.bmp before it is
  // confirmed.
  Win32Session(Host* host, std::string name, std::string screenshotFolder);
  ~Win32Session();
  Win32Session(const Win32Session&) = delete;
  Win32Session& operator=(const Win32Session&) = delete;

  struct Shot {
    std::string file;
    int32_t width, height;  // the whole window, frame included
  };
  // Stops watching; afterwards shots() is complete.
  void Stop();
  const std::vector<Shot>& shots() const;

  struct Impl;

 private:
  Impl* impl_;
};

// The host keeps text in UTF-8; the system's wide calls take UTF-16.
std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

// Copies an RGB canvas onto a device context at (left, top).
void PaintCanvas(void* dc, const VlCanvas& canvas, int32_t left, int32_t top);

}  // namespace vl::host

#endif
