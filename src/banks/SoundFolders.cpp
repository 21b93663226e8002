// Sound-file folders in the settings file and the listing of their files.
#include "banks/SoundFolders.h"

#include "banks/Notices.h"
#include "banks/ReaderSupport.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace banks {

namespace fs = std::filesystem;

bool SupportedSoundSourceType(std::string_view fileName)
{
    const std::string ext = LowerExtension(fileName);
    return ext == ".gig" || ext == ".dls" || ext == ".sf2" || ext == ".pat" || ext == ".sfz";
}

std::vector<TSoundFolder> ReadSoundFolders(const platform::MemIniFile& ini, bool existingOnly)
{
    std::vector<TSoundFolder> folders;
    for (const auto& [key, value] : ini.ReadSectionPairs(kSoundFileFolders)) {
        // Both sides are lowered, so a key written as "sort type" is skipped as well; otherwise
        // the sort setting would be listed as a folder.
        if (LowerAscii(key) == LowerAscii(kSortTypeKey)) continue;
        if (existingOnly && !platform::DirectoryExists(key)) continue;
        // The value is read again as a number, 0 by default: 0 sets neither flag, 3 sets both.
        folders.push_back({key, ini.ReadInteger(kSoundFileFolders, key, 0)});
    }
    return folders;
}

bool WriteSoundFolder(const std::string& iniFile, const std::string& folder, int value)
{
    platform::IniFile ini(iniFile);
    if (!ini.WriteString(kSoundFileFolders, folder, std::to_string(value))) {
        LogLine("Sound-file folder not stored (the settings file cannot hold its name): " + folder);
        return false;
    }
    // The key was accepted; what remains to report is whether the file itself was written.
    return ini.LastWriteOk();
}

void DropSoundFolder(const std::string& iniFile, const std::string& folder)
{
    platform::IniFile ini(iniFile);
    ini.DeleteKey(kSoundFileFolders, folder);
}

std::string FolderDisplayText(const std::string& folder, bool subfolders)
{
    return subfolders ? folder + std::string(kSubfolderSuffix) : folder;
}

std::string StripFolderSuffix(std::string_view text)
{
    if (text.ends_with(kSubfolderSuffix)) text.remove_suffix(kSubfolderSuffix.size());
    return std::string(text);
}

namespace {

bool IsSoundFile(const fs::directory_entry& entry)
{
    // With an error code, an entry that cannot be examined counts as no sound file instead of
    // throwing.
    std::error_code ec;
    return entry.is_regular_file(ec) && SupportedSoundSourceType(entry.path().filename().string());
}

} // namespace

void ListSoundFiles(const std::string& folder, bool subfolders, std::stop_token stop,
                    const std::function<bool(const std::string&)>& visit)
{
    std::vector<std::string> files;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    if (subfolders) {
        fs::recursive_directory_iterator it(folder, options, ec), end;
        // An error, such as a missing folder, ends the walk without throwing; files collected
        // before it are still visited.
        for (; !ec && it != end; it.increment(ec)) {
            if (stop.stop_requested()) return;
            if (IsSoundFile(*it)) files.push_back(it->path().string());
        }
    } else {
        fs::directory_iterator it(folder, options, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (stop.stop_requested()) return;
            if (IsSoundFile(*it)) files.push_back(it->path().string());
        }
    }
    if (ec) LogLine("Listing " + folder + " stopped: " + ec.message());
    // Directory order is unspecified, so visiting waits for the whole sorted list, and a stop
    // during the walk visits nothing. Paths compare by character code: "B.sf2" comes before
    // "a.sf2".
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (stop.stop_requested() || !visit(file)) return;
}

} // namespace banks
