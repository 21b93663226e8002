#pragma once
// The user's sound-file folders as the settings file keeps them ("Sound File Folders": one key
// per folder, bit 0 of the value = include subfolders, bit 1 = hidden), the narrow file filter
// of the folder scan and the manager's list, and the listing of a folder's sound files.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace banks {

inline constexpr std::string_view kSoundFileFolders = "Sound File Folders";
inline constexpr std::string_view kSortTypeKey = "Sort type";
inline constexpr std::string_view kBadSfFiles = "Bad SF files";
inline constexpr std::string_view kKnownSf2Files = "Known Sf2 files";
inline constexpr std::string_view kKnownSf2Folders = "Known Sf2 folders";
inline constexpr std::string_view kLastSf2Files = "Last Sf2 files";
inline constexpr std::string_view kDefSf2Alternatives = "Def Sf2 Alternatives";
inline constexpr std::string_view kFolderHistorySf2 = "FolderHistory SF2";
// Shown after a folder whose subfolders are included (with the system's separator, as the plug-in
// folder lists show it).
inline constexpr std::string_view kSubfolderSuffix = "/*/*/...";

enum TFolderFlags : int { ffSubfolders = 1, ffHidden = 2 };

struct TSoundFolder
{
    std::string Path;
    int Value = 0; // TFolderFlags

    bool Subfolders() const { return (Value & ffSubfolders) != 0; }
    bool Hidden() const { return (Value & ffHidden) != 0; }
};

// The scan's and the manager's file filter: ".gig", ".dls", ".sf2", ".pat" or ".sfz", any case.
bool SupportedSoundSourceType(std::string_view fileName);

// The folders of the settings in file order ("Sort type" is not a folder); existingOnly drops
// folders that are not there.
std::vector<TSoundFolder> ReadSoundFolders(const platform::MemIniFile& ini, bool existingOnly);
// Stores a folder's value. A path the settings file cannot hold as a key is refused with a log
// line (false), as is a file that cannot be written.
bool WriteSoundFolder(const std::string& iniFile, const std::string& folder, int value);
void DropSoundFolder(const std::string& iniFile, const std::string& folder);

// The folder list's text of a folder, and the folder of such a text.
std::string FolderDisplayText(const std::string& folder, bool subfolders);
std::string StripFolderSuffix(std::string_view text);

// Calls visit with the full path of every file of the folder that passes the filter, in name
// order, descending into subfolders when asked. Directory links are not followed (no loops);
// folders that cannot be read are skipped. Stops early when stop is requested or visit returns
// false.
void ListSoundFiles(const std::string& folder, bool subfolders, std::stop_token stop,
                    const std::function<bool(const std::string&)>& visit);

} // namespace banks
