// Ctrl-C, a closed terminal or a kill while the tool works: what the run
// has put on the disk so far (the temporary file of an output, a private
// folder) is removed, "velantra: interrupted" is printed, and the tool ends
// with a status that says so (killed by the signal natively, 130 on
// Windows). An output being replaced stays as it was.
#pragma once

#include <string>

namespace vl::cli {

// Once, before anything is put on the disk.
void HandleInterruptions();

// A file, or a folder that is empty by then, to remove if the run is
// interrupted; later ones go first. Returns a slot for Untrack, or -1 when
// no slot is left or the path is too long to keep.
int Track(const std::string& path);
void Untrack(int slot);

// A folder in which this process, a plug-in it runs or a child it started
// makes temporary files named after the maker's process id
// (".velantra-<pid>-...", ".vl<pid>-..."): on an interruption those of this
// process and of its children are removed. Returns a slot for
// UnwatchFolder, or -1 when no slot is left or the path is too long.
int WatchFolder(const std::string& path);
void UnwatchFolder(int slot);

// A child the run started: on an interruption it gets the same signal and
// is waited for (killed after a few seconds) before the sweep, so that
// nothing it writes outlives the run. Returns a slot for ForgetChild, or -1.
int WatchChild(long pid);
void ForgetChild(int slot);

// Removes from the watched folders the temporary files of process pid: one
// that ended without removing its own.
void SweepTemporaries(long pid);

// Whether the progress bar holds the terminal's line: an interruption
// clears it before its message.
void ProgressShown(bool shown);

// A span in which an interruption waits: natively it is held until the
// span ends (a rename and forgetting its temporary file go together); on
// Windows, where an open file cannot be removed, the handler leaves the
// writer to finish its file and end the run at EndIfInterrupted or when the
// span ends.
class Uninterrupted {
 public:
  Uninterrupted();
  ~Uninterrupted();
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;
};

// Inside an Uninterrupted span on Windows: ends the run here, tidily, if an
// interruption came meanwhile. Natively the handler has done so already.
void EndIfInterrupted();

}  // namespace vl::cli
