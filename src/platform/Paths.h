#pragma once
// The program's folders. Every one can be overridden by an environment variable, which tests use
// to run in a private tree. Folders returned end with '/'.
//
//   ExePath   folder of the executable                       CV_EXE_PATH
//   AppPath   $XDG_CONFIG_HOME/Corvalune/ (created)          CV_APP_PATH
//   DataPath  $XDG_DATA_HOME/Corvalune/ (created)            CV_DATA_PATH
//   Documents the XDG documents folder                       CV_DOCUMENTS_PATH
//   ShareDir  <prefix>/share/corvalune2/                     CV_SHARE_PATH
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string ExePath();
std::string AppPath();
std::string DataPath();
std::string DocumentsPath();
std::string ShareDir();
std::string HomePath();

// Program data such as "Tuning scales.txt": looked up in AppPath, then ExePath, then ShareDir;
// returns the first that exists, or the AppPath candidate when none does (where a write goes).
std::string FindProgramFile(std::string_view name);

// The system's General MIDI SoundFonts, best first, that exist on this machine.
std::vector<std::string> SystemGmBanks();

// Converts a path written on Windows ("C:\Songs\a.mid") to '/' separators; other paths unchanged.
std::string NormalizeSeparators(std::string_view path);

// Finds a file that was written under another root: tries the path as it is, then with its root
// (a drive "X:\" or a mount point) stripped under each mounted filesystem root, and where a name
// differs only in case, the one case-insensitive match of each component. Empty when not found.
std::string RelocatePath(std::string_view path);

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
bool IsWritableDirectory(std::string_view path);

} // namespace platform
