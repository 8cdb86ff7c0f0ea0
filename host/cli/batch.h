// Many files with one setting: `velantra apply PLUGIN INPUT... --out-dir DIR`
// runs one process of the tool per file, a few at a time, each exactly as
// a run on that file alone, so the outputs are the bytes of one-by-one runs.
#pragma once

#include <string>
#include <vector>

namespace vl::cli {

struct BatchFile {
  std::string input;
  std::string output;
  std::string refused;  // why it is not run (a folder, say); empty: it is
};

// Runs `self command... INPUT OUTPUT options...` for each file, at most jobs
// at a time; the first file's run also gets firstOnly (options that save
// one thing, such as --save-params). Each failure is reported by the file's
// name with what its run said, or how it ended when it was killed; a
// terminal sees one progress line. The runs' temporaries in `folders` (the
// outputs', the settings' and the parameter file's) are removed when a run
// cannot remove them itself. An interruption stops every run. Returns the
// number of files that failed.
int RunBatch(const std::string& self, const std::vector<std::string>& command, const std::vector<BatchFile>& files,
             const std::vector<std::string>& options, const std::vector<std::string>& firstOnly, int jobs,
             const std::vector<std::string>& folders);

// This program's own file, to start again for each file.
std::string SelfPath();

// The processors the machine has, at least 1.
int Cores();

}  // namespace vl::cli
