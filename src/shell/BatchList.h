#pragma once
// Batch play: the list of songs a batch plays (from the favourites list or the browser's folder),
// the rule that skips songs already rendered, and the stepping from one song to the next. The
// windows reach it through BatchHost; everything runs on the GUI thread.
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace shell {

// "Sequence" of the playlist frame.
enum PlayingOrder : int { poFirstToLast = 0, poSelectedToLast = 1, poRandom = 2, poSelectedFiles = 3 };

// Where a batch to files writes, as the output-folder dialog says.
struct SkipRule
{
    bool toFiles = false;       // PlayTo is 2 or more
    bool skipConverted = false; // "Skip previously rendered files"
    int audioFileType = 0;      // 0 WAV .. 6 MP4
    int destFolder = 0;         // 0 the song's folder, 1 ArrPath, 2 audioFolder
    std::string arrPath;
    std::string audioFolder;
    std::string appPath; // in place of an empty audioFolder
};

// Extension of an output type (".m4a" for AAC in MP4).
const char* AudioExtension(int audioFileType);
// The audio file a render of the song would write.
std::string RenderedFileOf(const std::string& song, const SkipRule& rule);

// The favourites entries a batch takes, in list order: "Selected files" the selected ones, "First
// to last" all, "Selected to last" and "Random" from the focused entry (the first when none) on.
std::vector<std::string> FavouritesForBatch(const std::vector<std::string>& entries,
                                            const std::vector<bool>& selected, int focused, int order);
// The songs of a folder batch for "First to last" and "Random": without sub-folders every file
// sorted by name; with them the files in the order found, each run of one folder sorted.
std::vector<std::string> FolderSongs(const std::string& folder, bool subFolders);

// What the batch needs of the main window, the frame and the browser (abstract: the favourites
// frame answers every call).
class BatchHost
{
  public:
    virtual ~BatchHost() = default;
    virtual void ProcessMessages() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool Terminating() = 0;
    // Shows the song as the one playing: its favourites entry (mode 1) or the browser's item (2).
    virtual void ShowSong(const std::string& song, int playlistMode) = 0;
    // Opens the song without message boxes (its arrangement looked up); the number of track rows.
    virtual int OpenSong(const std::string& song) = 0;
    // Starts playing the open song to the target (1 speakers, 2 files).
    virtual void PlayStart(int playTo) = 0;
    virtual void Wait(int ms) = 0;
    // The list buttons of the frame: enabled when idle, disabled while a batch runs.
    virtual void EnableListButtons(bool enable) = 0;
    virtual void EnableRepeat(bool enable) = 0;
    virtual bool RepeatChecked() = 0;
    // Starts the batch again from the current list, source and order (repeat to the speakers).
    virtual void RepeatBatch() = 0;
    // The batch is over: no batch mode, the file open before it is opened again.
    virtual void ReopenLastSong() = 0;
    virtual void InfoBox(const std::string& text) = 0;
    // The browser's tool bar while a folder batch runs.
    virtual void EnableBrowserTools(bool enable) = 0;
};

class TBatchList
{
  public:
    explicit TBatchList(BatchHost& host) : host_(host) {}

    bool Exists() const { return PlayList1.has_value(); }
    // Builds the batch from the songs chosen for it and starts the first one. Folder batches of the
    // whole folder take every song (no skip rule) and announce how many were found. False, with
    // the list buttons back to their idle states, when nothing is left to play.
    bool Build(const std::vector<std::string>& songs, int order, int playTo, const SkipRule& skipRule,
               int playlistMode, bool applySkipRule = true, bool announce = false);
    // A new, empty batch list.
    void Start(int playTo, const SkipRule& rule);
    // Appends a song unless the skip rule says it was rendered already.
    void AddSong(const std::string& song);
    // True when the list has songs; otherwise tells the user why not and drops the list.
    bool GoodList();
    // "Random": the songs in an order drawn one by one.
    void RandomizePlayList(int order);
    // Steps forward (or back) and starts the song; ends the batch past the last song.
    void NextSong(bool previous, int playlistMode);
    // End of the batch: repeats it when asked to (speakers only), otherwise reopens the last file.
    void Reset();
    // The batch was stopped: it ends without repeating and the last file is opened again.
    void Abandon();

    void Seed(unsigned seed) { random_.seed(seed); }
    int Count() const { return PlayList1 ? static_cast<int>(PlayList1->size()) : 0; }

    std::optional<std::vector<std::string>> PlayList1;
    int NextPlayListItem = -1;
    int MPlayDest = 0;
    SkipRule rule;

  private:
    BatchHost& host_;
    std::mt19937 random_{std::random_device{}()};
};

} // namespace shell
