#pragma once
// The program's private temporary folder: created once per process with mode 0700 under
// $TMPDIR (or CV_TEMP_PATH), never shared with other users. Files of the run go here; what the
// user keeps goes to the data folder (Paths.h).
#include <string>

namespace platform {

// The folder, created on first use, ending with '/'.
std::string PrivateTempDir();
// A new unique file name in that folder with the given suffix (the file is created empty, 0600).
std::string MakeTempFile(const std::string& suffix);
// True when path lies inside the private temporary folder (deletes outside it are refused).
bool IsInsidePrivateTemp(const std::string& path);

} // namespace platform
