#pragma once
// Remembered folders of the program's file dialogs and of the file browser, kept in the settings
// file sections [FolderHistory MIDI], [FolderHistory SF2] and [FolderHistory WAV]: one line per
// folder, the key a decimal number, the first line the folder used last.
#include <string>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

// The dialogs that keep a history (owner numbers).
enum HistoryOwner : int {
    hoNone = 0,
    hoOpenMidi = 1,
    hoAssignSoundFont = 2,
    hoSaveAudio = 3,
    hoSaveMidi = 4,
    hoEraseArrangement = 5,
    hoSaveArrangement = 6,
    hoOpenMidiOrArrangement = 7,
};

// The settings section of an owner; empty for none.
std::string HistorySection(int owner);
// A folder as the history keeps it: without a trailing separator, unless it is a root ("/", "C:\").
std::string HistoryFolderName(std::string folder);

// The history of one dialog at a time (the folder-history pane's state).
class FolderHistory
{
  public:
    // Loads the owner's folders from the settings file, cleaning the section of missing and repeated
    // folders; nothing happens when the owner is the current one or the file does not exist. An
    // empty history starts with [Files] "MidiPath" and "Explorer"; the MIDI dialogs also get arrPath.
    bool SetFolderHistory(int owner, const std::string& settingsFile, const std::string& arrPath);
    // The first entry equal to the folder ignoring case, else the first the folder lies in; or none.
    void SelectHistoryFolder(const std::string& folder);
    // The file of that name in the first folder that holds one, else the name unchanged.
    std::string SearchForFile(const std::string& fileName) const;
    // Adds a folder at the end (when new), makes it current and writes its line at once.
    void Add(const std::string& folder, const std::string& settingsFile);
    // Removes the current entry; the first becomes current.
    void Remove();
    // Rewrites the section: the current folder first, keys 0, 1, 2, ...
    void SaveFolderHistory(const std::string& settingsFile) const;

    const std::vector<std::string>& Folders() const { return folders_; }
    int Current() const { return current_; }
    void SetCurrent(int index) { current_ = index >= 0 && index < static_cast<int>(folders_.size()) ? index : -1; }
    std::string CurrentFolder() const { return current_ >= 0 ? folders_[static_cast<size_t>(current_)] : std::string(); }
    int AOwner = hoNone;
    std::string Section;

  private:
    std::vector<std::string> folders_;
    int current_ = -1;
};

// The file browser's favourite folders of a section: the existing folders, each once (ignoring
// case); keys of missing and repeated folders are deleted from the document.
std::vector<std::string> LoadFavouriteFolders(platform::MemIniFile& ini, const std::string& section);
// Stores a folder in the first free key "0".."9999"; nothing when a key holds it already.
void AddFavouriteFolder(platform::MemIniFile& ini, const std::string& section, const std::string& folder);
// Deletes the first key whose value is the folder (ignoring case).
void RemoveFavouriteFolder(platform::MemIniFile& ini, const std::string& section, const std::string& folder);

} // namespace shell
