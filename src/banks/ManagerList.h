#pragma once
// The sound-file manager's list: every file of the checked folders that has a General MIDI
// program in one of the melodic banks 0..127 (or a drum kit in bank 128), one row per bank. The
// list is built off the GUI thread; the raw preset headers of every file it opened are kept for
// the run (by path and modification time), so picking another program reopens no unchanged
// file. Also the preview source that the manager and the open dialog's preset pane hand to the
// engine, and the information text of a bank.
#include "banks/Sf2Types.h"
#include "banks/SoundFolders.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace banks {

class TSf2Riff;
class TSoundFileIndex;

struct TManagerRow
{
    uint8_t Bank = 0;
    std::string PresetName; // at most 20 characters, as stored
    std::string FileName;   // without folder
    std::string Path;
};

// Raw preset headers of files, opened in just-open mode once per run and file version.
class TPresetHeaderCache
{
  public:
    using Headers = std::shared_ptr<const std::vector<sfPresetHeader>>;
    // The file's headers; nil when it cannot be opened or has none. Thread-safe.
    Headers Get(const std::string& file);
    // Files opened so far (not answered from the cache).
    int Opened() const;
    void Clear();

  private:
    struct Entry
    {
        std::filesystem::file_time_type Time;
        Headers Value;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    int opened_ = 0;
};

// The rows of one file for a program: for each bank of the range (0..127, or 128 for kits), in
// bank order, the first header with that bank and program.
std::vector<TManagerRow> ProgramRows(const std::vector<sfPresetHeader>& headers, const std::string& path,
                                     int preset, bool melodic);

struct TListRequest
{
    std::vector<TSoundFolder> Folders; // checked folders, in list order
    int Preset = 0;
    bool Melodic = true;
};

// Builds the list: waits for the index's first scan when there is no cache, skips bad files,
// records files that fail to open as bad, and hands over the rows of each file as they come.
// Stops when stop is requested.
void BuildManagerList(const TListRequest& request, TPresetHeaderCache& cache, TSoundFileIndex& index,
                      std::stop_token stop, const std::function<void(std::vector<TManagerRow>)>& onRows);

// "File = ", "Internal name = ", "SF spec version = %d.%d", the INFO texts that are present and
// "Number of presets = ", one per line.
std::string SoundFontInfoText(const TSf2Riff& bank);

// What a preview note plays: written on the GUI thread, read by the engine as one snapshot.
struct TPreviewSource
{
    std::shared_ptr<TSf2Riff> Sf2;
    uint8_t Bank = 0;
    uint8_t Preset = 0;
};
void SetPreviewSource(std::shared_ptr<const TPreviewSource> source); // nil: no preview
std::shared_ptr<const TPreviewSource> PreviewSource();

} // namespace banks
