/*
 * Keeps the list of folders a dialog has used, and which of them is current, in step with a
 * section of the settings file. SetFolderHistory must come first: it chooses the section and fills
 * the list that the other methods search and change. SaveFolderHistory writes the current folder
 * first, and loading makes the first entry current, so the choice survives a restart. The current
 * index is either -1 or a valid position in the list. The favourites functions at the end share
 * the folder helpers but hold no state and work directly on the document passed in.
 */
#include "shell/FolderHistory.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <algorithm>

namespace shell {

namespace {

bool IsRoot(const std::string& folder)
{
    // The second form is a drive root such as "C:\" or "C:/": three characters with a colon in the
    // middle.
    return folder == "/" || (folder.size() == 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/'));
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return platform::FoldCase(a) == platform::FoldCase(b);
}

bool FolderExists(const std::string& folder)
{
    return platform::DirectoryExists(platform::NormalizeSeparators(folder));
}

bool Contains(const std::vector<std::string>& list, const std::string& folder)
{
    // An exact comparison, unlike SameIgnoringCase: "/Midi" and "/midi" are two entries in a
    // history.
    return std::find(list.begin(), list.end(), folder) != list.end();
}

} // namespace

std::string HistorySection(int owner)
{
    // Five owners share the MIDI section, so a folder saved by one of these dialogs shows up in
    // the others.
    switch (owner) {
    case hoOpenMidi:
    case hoSaveMidi:
    case hoEraseArrangement:
    case hoSaveArrangement:
    case hoOpenMidiOrArrangement:
        return "FolderHistory MIDI";
    case hoAssignSoundFont:
        return "FolderHistory SF2";
    case hoSaveAudio:
        return "FolderHistory WAV";
    default:
        return {};
    }
}

std::string HistoryFolderName(std::string folder)
{
    // "/home/midi//" becomes "/home/midi", while "/" and "C:\" stay whole because their separator
    // is part of the name.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && !IsRoot(folder))
        folder.pop_back();
    return folder;
}

bool FolderHistory::SetFolderHistory(int owner, const std::string& settingsFile, const std::string& arrPath)
{
    // With no owner the MIDI history is used. AOwner therefore never becomes hoNone here, and the
    // first call on a new object is not mistaken for a repeat.
    if (owner == hoNone) owner = hoOpenMidi;
    // Checked before anything is cleared, so a refused call leaves the loaded list as it was.
    if (owner == AOwner || !platform::FileExists(settingsFile)) return false;
    folders_.clear();
    current_ = -1;
    AOwner = owner;
    Section = HistorySection(owner);

    platform::IniFile ini(settingsFile);
    const auto lines = ini.ReadSectionPairs(Section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [key, value] = lines[i];
        // Values of at most one character are passed over, and their keys stay in the file.
        if (value.size() <= 1) continue;
        if (i == 0 && value.starts_with("Download ")) {
            ini.DeleteKey(Section, key);
            continue;
        }
        const std::string folder = HistoryFolderName(value);
        // A folder is kept once and only while it exists. Otherwise its key goes from the section,
        // so the next load does not meet it again.
        if (FolderExists(folder) && !Contains(folders_, folder))
            folders_.push_back(folder);
        else
            ini.DeleteKey(Section, key);
    }
    // This asks whether the section had lines, not whether any folder survived: a section whose
    // folders are all gone does not fall back to [Files].
    if (lines.empty()) {
        for (const char* key : {"MidiPath", "Explorer"}) {
            const std::string folder = HistoryFolderName(ini.ReadString("Files", key, ""));
            if (!folder.empty() && FolderExists(folder) && !Contains(folders_, folder)) folders_.push_back(folder);
        }
    } else if (owner != hoAssignSoundFont && owner != hoSaveAudio && !arrPath.empty()) {
        // Added to the list in memory only, without a check that it exists; SaveFolderHistory is
        // what would store it.
        const std::string arr = HistoryFolderName(arrPath);
        if (!Contains(folders_, arr)) folders_.push_back(arr);
    }
    if (!folders_.empty()) current_ = 0;
    return true;
}

void FolderHistory::SelectHistoryFolder(const std::string& folderName)
{
    if (folders_.empty() || folderName.size() <= 1) return;
    const std::string folder = HistoryFolderName(folderName);
    // Equality is tried over the whole list before the prefix test, so a parent listed earlier
    // does not win: with "/m" and "/m/a", selecting "/m/a" gives index 1.
    for (std::size_t i = 0; i < folders_.size(); ++i)
        if (SameIgnoringCase(folders_[i], folder)) {
            current_ = static_cast<int>(i);
            return;
        }
    for (std::size_t i = 0; i < folders_.size(); ++i)
        if (folder.starts_with(folders_[i])) {
            current_ = static_cast<int>(i);
            return;
        }
    current_ = -1;
}

std::string FolderHistory::SearchForFile(const std::string& fileName) const
{
    if (fileName.empty()) return {};
    const std::string normal = platform::NormalizeSeparators(fileName);
    const std::size_t slash = normal.find_last_of('/');
    // Only the last part is looked for: "old/place/a.mid" is searched as "a.mid" in each folder,
    // in list order.
    const std::string name = slash == std::string::npos ? normal : normal.substr(slash + 1);
    for (const std::string& folder : folders_) {
        std::string candidate = platform::NormalizeSeparators(folder);
        // A root already ends in a separator and must not get a second one.
        if (candidate.empty() || candidate.back() != '/') candidate += '/';
        candidate += name;
        if (platform::FileExists(candidate)) return candidate;
    }
    return fileName;
}

void FolderHistory::Add(const std::string& folderName, const std::string& settingsFile)
{
    const std::string folder = HistoryFolderName(folderName);
    if (folder.empty()) return;
    auto it = std::find(folders_.begin(), folders_.end(), folder);
    // A known folder only becomes current; neither the list order nor the file changes.
    if (it != folders_.end()) {
        current_ = static_cast<int>(it - folders_.begin());
        return;
    }
    folders_.push_back(folder);
    current_ = static_cast<int>(folders_.size()) - 1;
    if (!Section.empty() && platform::FileExists(settingsFile))
        platform::IniFile(settingsFile).WriteString(Section, std::to_string(current_), folder);
}

void FolderHistory::Remove()
{
    // Works on the list alone, so the folder's line stays in the file until SaveFolderHistory
    // rewrites the section.
    if (current_ < 0) return;
    folders_.erase(folders_.begin() + current_);
    current_ = folders_.empty() ? -1 : 0;
}

void FolderHistory::SaveFolderHistory(const std::string& settingsFile) const
{
    if (Section.empty() || !platform::FileExists(settingsFile)) return;
    platform::MemIniFile ini(settingsFile);
    // Emptying the section first gets rid of the lines of removed folders and of leftover higher
    // keys.
    ini.EraseSection(Section);
    int key = 0;
    // With folders a, b, c and current 1 the lines become 0=b, 1=a, 2=c. With no current folder
    // the list order is kept.
    if (current_ >= 0) ini.WriteString(Section, std::to_string(key++), folders_[static_cast<size_t>(current_)]);
    for (std::size_t i = 0; i < folders_.size(); ++i)
        if (static_cast<int>(i) != current_) ini.WriteString(Section, std::to_string(key++), folders_[i]);
    ini.UpdateFile();
}

std::vector<std::string> LoadFavouriteFolders(platform::MemIniFile& ini, const std::string& section)
{
    std::vector<std::string> folders;
    for (const auto& [key, value] : ini.ReadSectionPairs(section)) {
        // Values of one or two characters are compared and kept just as written.
        const std::string folder = value.size() > 2 ? HistoryFolderName(value) : value;
        const bool repeated = std::any_of(folders.begin(), folders.end(),
                                          [&](const std::string& f) { return SameIgnoringCase(f, folder); });
        if (!repeated && FolderExists(folder))
            folders.push_back(folder);
        else
            ini.DeleteKey(section, key);
    }
    return folders;
}

void AddFavouriteFolder(platform::MemIniFile& ini, const std::string& section, const std::string& folder)
{
    for (int n = 0; n <= 9999; ++n) {
        const std::string key = std::to_string(n);
        // A missing key reads as empty and so counts as free: with keys 0 and 2 in use, a new
        // folder goes to 1. If all 10000 keys are taken, nothing is stored.
        const std::string value = ini.ReadString(section, key, "");
        if (value == folder) return;
        if (value.empty()) {
            ini.WriteString(section, key, folder);
            return;
        }
    }
}

void RemoveFavouriteFolder(platform::MemIniFile& ini, const std::string& section, const std::string& folder)
{
    for (int n = 0; n <= 9999; ++n) {
        const std::string key = std::to_string(n);
        // Without the ValueExists test an empty folder would match the first missing key. The gap
        // left by a deletion is filled by a later AddFavouriteFolder.
        if (ini.ValueExists(section, key) && SameIgnoringCase(ini.ReadString(section, key, ""), folder)) {
            ini.DeleteKey(section, key);
            return;
        }
    }
}

} // namespace shell
