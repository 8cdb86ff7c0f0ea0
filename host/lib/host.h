// Our host: runs a filter plug-in on an image the way an image editor does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/host_api.h"
#include "interface/dialog_driver.h"
#include "host/image.h"
#include "host/lib/library.h"
#include "host/lib/pixel_delivery.h"

namespace vl::host {

// What the user does and sees while a plug-in runs. The defaults are a user
// who confirms every dialog at once and cancels every file dialog.
class User {
 public:
  virtual ~User() = default;
  virtual void MessageBox(const std::string& title, const std::string& text);
  virtual void Beep(int32_t frequencyHz, int32_t milliseconds);
  // A file dialog: true with the chosen path.
  virtual bool ChooseFile(bool save, std::string* path);
  // The next action while a dialog waits for input.
  virtual VlEvent NextEvent(const VlDialogView& view);
  virtual void DialogShown(const VlDialogView& view, bool open);
  // The host's colour picker: true with the chosen colour (8-bit RGB) in rgb.
  virtual bool PickColour(const std::string& prompt, int16_t rgb[3]);
  // A popup menu: the index of the item chosen among its texts (an empty
  // one is a separator), or -1 to dismiss it.
  virtual int32_t ChooseMenuItem(const std::vector<std::string>& items);
};

// What the host and its system tell the plug-in.
struct Environment {
  bool ntFamily = true;
  int32_t systemMajor = 10;
  int32_t systemMinor = 0;
  std::string appDataFolder;  // empty: $XDG_CONFIG_HOME, else ~/.config
  std::string windowsFolder;
  uint32_t hostSig = FourCC("8BIM");
  bool supportsPadding = true;
  bool offerAdvanceState = true;
  bool offerDisplayPixels = true;
  bool offerColorServices = true;
  bool offerHandleSuite = true;
  int32_t mainWidth = 1280;  // the host's main window
  int32_t mainHeight = 800;
  // Its handle as platformData carries it: a token headlessly, a real window
  // (or 0 for none) on Windows.
  intptr_t mainWindow = 0x1000;
};

enum class Outcome { Ok, Cancelled, Message, Error, BadSelector };
const char* OutcomeName(Outcome o);

struct RunResult {
  Outcome outcome = Outcome::Ok;
  int16_t selector = 0;  // the selector that ended the run
  int16_t code = 0;
  bool ok() const { return outcome == Outcome::Ok; }
};

// What the host saw, for tests.
struct TraceEvent {
  enum Kind { Selector, Advance, Progress, NewHandle, DisposeHandle, Property, Display, Abort } kind;
  int32_t a = 0, b = 0;  // selector; progress done, total; handle size; property level
  Rect inRect{}, outRect{};
  int32_t inputRate = 0;
};

class Host {
 public:
  explicit Host(const PluginLibrary& library);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Environment env;
  User* user = nullptr;                         // null: the default user
  std::function<bool()> abort;                  // true cancels
  std::function<void(int32_t, int32_t)> progress;
  bool trace = false;
  std::vector<TraceEvent> events;
  std::vector<std::string> messages;  // every message box's text, in order

  // Runs the filter on source: parameters (unless repeat), prepare, start,
  // continue, finish. The host takes the image over (move it in to spare a
  // copy); on success result receives the filtered image, moved out, made in
  // result's own buffer when that is large enough.
  // filterRect defaults to the whole image.
  RunResult Apply(Image source, Image* result, bool repeat = false, const Rect* filterRect = nullptr);
  // Frees the images of the last run.
  void ReleaseImages();
  RunResult About();

  // One selector with the record of the last Apply (for tests of odd calls).
  int16_t CallSelector(int16_t selector);
  // One advanceState with the record as it stands, as a plug-in calls it.
  int16_t AdvanceState();
  FilterRecord& Record() { return record_; }
  // The destination of the last run, in the interface's conventions.
  const Image& Destination() { return dest_.Complete(); }

  // The parameters handle kept between runs, and direct access for tests.
  Handle Parameters() const { return parameters_; }
  void SetParameters(Handle h) { parameters_ = h; }
  static Handle NewHandleWith(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> HandleBytes(Handle h);
  static void FreeHandle(Handle h);
  static int32_t LiveHandleCount();

  int32_t watchSuspension() const { return watchSuspension_; }

 private:
  friend struct Callbacks;
  void BuildRecord(const Rect& filterRect);
  void Bind(Image&& source, Image* reuse);
  int16_t Advance();
  void WriteBack();
  RunResult Classify(int16_t selector, int16_t code) const;
  int16_t Call(int16_t selector);

  const PluginLibrary& library_;
  FilterRecord record_{};
  HandleProcs handleProcs_{};
  PropertyProcs propertyProcs_{};
  VlDriver driver_{};
  VlHeadlessPlatform platform_{};
  Handle parameters_ = nullptr;
  intptr_t data_ = 0;
  int32_t watchSuspension_ = 0;
  std::string appData_;
  // A file dialog's choice that did not fit the plug-in's buffer, kept for
  // its next ask.
  std::optional<std::string> pendingFile_;
  bool pendingFileSave_ = false;

  // Images of the run in the interface's conventions (CMYK counts 255 as no
  // ink): the untouched source every request reads, and the destination
  // every result goes to.
  Image src_;
  class Destination dest_;  // the class, not the accessor of that name
  // The tile buffers: grown as requests need, never cleared, since every
  // byte a plug-in is given is delivered before it is.
  class TileBuffer {
   public:
    uint8_t* Fit(size_t bytes) {
      if (bytes > capacity_ || !data_) {
        data_.reset(new uint8_t[bytes > 0 ? bytes : 1]);
        capacity_ = bytes;
      }
      return data_.get();
    }
    uint8_t* data() const { return data_.get(); }

   private:
    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
  };
  TileBuffer inBuffer_, outBuffer_;
  bool outPending_ = false;
  DeliveryRequest pending_{};  // the output buffer's request
  int32_t pendingRowBytes_ = 0;
};

}  // namespace vl::host
