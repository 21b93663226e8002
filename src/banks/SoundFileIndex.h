#pragma once
// The index of the user's sound files: for every file found in the sound-file folders, the
// bank:preset pairs of its raw preset headers, so that a bank:preset missing from the default
// SoundFont can be found without opening every file. A background scan (one at a time) opens
// new files in just-open mode; the index is cached in the settings file between runs ("Known
// Sf2 files"); files that fail to open are kept in "Bad SF files" and never opened again. The
// history holds the files the user assigned recently ("Last Sf2 files") and is searched first.
//
// Threads: the scan runs on a worker thread; the index and the history are guarded by one lock
// and read from the GUI thread, the engine thread and the MIDI input callback. The worker never
// touches the settings file: the folders are read when a scan starts, and the bad files it finds
// wait in memory until the GUI thread writes them (FlushBadFiles, called when the scan's
// messages arrive and at close).
#include "banks/Sf2Types.h"
#include "banks/SoundFolders.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace banks {

class TSf2Riff;

struct TBankPreset
{
    uint8_t Bank = 0;
    uint8_t Preset = 0;
    bool operator==(const TBankPreset&) const = default;
};

struct TFilePresets
{
    std::string FileName; // full path
    std::vector<TBankPreset> Presets;
    bool operator==(const TFilePresets&) const = default;
};

// A cache line: "%s|%d|" with the path and the number of pairs, then "%d:%d|" for a pair whose
// bank differs from the previous pair's (always for the first), else "%d|" (the preset only).
// None when the path holds a character the line cannot carry ('|', CR, LF).
std::optional<std::string> FormatCacheLine(const TFilePresets& entry);
// Reads a cache line back; pairs stop at an empty field or a malformed one.
TFilePresets ParseCacheLine(std::string_view line);

// The bank:preset pairs of a bank's raw preset headers: the bank folded back from its MSB form
// (16384 is 128), presets above 127 left out (no MIDI program asks for them); sorted by bank and
// preset, or in header order.
std::vector<TBankPreset> HeaderPairs(const TSf2Riff& bank, bool sorted);

// Messages the scan posts to the sound-file manager window.
inline constexpr uint32_t WM_SCANPROGRESS = 1038; // wParam files seen, lParam files opened
inline constexpr uint32_t WM_SCANDONE = 1039;

struct TScanProgress
{
    std::string Folder;
    int FilesSeen = 0;
    int FilesOpened = 0;
};

// File entries with a lookup by bank:preset that keeps the order in which entries were added.
class TFileIndexList
{
  public:
    void Add(TFilePresets entry);
    bool ContainsExact(const std::string& file) const { return exact_.contains(file); }
    bool ContainsNoCase(const std::string& file) const;
    // Files holding bank:preset, first added first.
    std::vector<std::string> FilesWith(uint8_t bank, uint8_t preset) const;
    const std::vector<TFilePresets>& Entries() const { return entries_; }
    void Clear();

  private:
    std::vector<TFilePresets> entries_;
    std::unordered_set<std::string> exact_;
    std::unordered_set<std::string> lower_;
    std::unordered_map<uint16_t, std::vector<uint32_t>> byPair_;
};

class TSoundFileIndex
{
  public:
    TSoundFileIndex() = default;
    ~TSoundFileIndex();
    TSoundFileIndex(const TSoundFileIndex&) = delete;
    TSoundFileIndex& operator=(const TSoundFileIndex&) = delete;

    void SetSettingsFile(std::string file);
    std::string SettingsFile() const;

    // ---- lifecycle (GUI thread) ----
    // Loads the cache (HaveList is true at once when there is one) and clears the history.
    void LoadCache();
    // Starts a scan of the folders as the settings file lists them now. A running scan is
    // cancelled first; what it indexed stays.
    void StartScan();
    // Cancels a running scan and waits for its thread. Working is false afterwards.
    void CancelScan();
    // Waits until no scan runs (tests, benchmarks).
    void WaitScanDone();
    // Program close: cancels the scan and writes the cache with what was indexed, and the bad
    // files found since the last flush. False when the settings file could not be written.
    bool SaveKnowSf2FolderFiles();

    // ---- state ----
    bool HaveList() const { return haveList_.load(); }
    bool Working() const { return working_.load(); }
    TScanProgress Progress() const;
    std::vector<TFilePresets> Index() const;
    std::vector<TFilePresets> History() const;
    size_t IndexSize() const;

    // Any thread: returns once the index can be searched or no scan runs any more.
    void WaitForList();

    // ---- searches (any thread) ----
    // A preset for bank:preset: the default SoundFont's, else from the first history file
    // holding the pair, else from the first indexed file holding it (waiting for a first scan
    // without a cache). Files are opened through the bank opener (the pool); a file that no
    // longer exists is passed over. Nil when none.
    RPresetDataPtr FindDefBankPreset(int bnk, int prst, bool getSampleData = true);
    // Adds a file to the history unless it is there or in the index already.
    void AddToHistoryList(const std::string& sf2File);

    // ---- bad files ----
    // A file that failed to open: kept from now on, written by the next flush.
    void AddBadFile(const std::string& file);
    bool IsBadFile(const std::string& file) const;
    // GUI thread: writes the bad files found since the last flush into "Bad SF files".
    void FlushBadFiles();

    // ---- what the index needs from the program ----
    using BankOpener = std::function<std::shared_ptr<TSf2Riff>(const std::string& file)>;
    // Opens a file found by a search; the program's pool by default.
    void SetBankOpener(BankOpener opener);
    // Waits until done() is true; a plain wait by default. The program's GUI thread keeps
    // painting while it waits.
    using Waiter = std::function<void(const std::function<bool()>& done)>;
    void SetWaiter(Waiter waiter);

  private:
    struct ScanConfig
    {
        std::vector<TSoundFolder> Folders;
        std::vector<std::string> LastFiles;
    };
    ScanConfig ReadScanConfig();
    void Scan(std::stop_token stop, ScanConfig config);
    void ScanFolder(std::stop_token stop, const TSoundFolder& folder);
    void ScanFile(const std::string& file);
    void AddHistory(const std::string& sf2File, std::stop_token stop);
    void StopWorker();
    void PostProgress(bool force);
    RPresetDataPtr FindIn(const std::vector<std::string>& files, int bnk, int prst, bool getSampleData,
                          const char* failureText);

    mutable std::mutex mutex_; // index_, history_, bad files, progress folder, hooks
    std::condition_variable listCv_;
    TFileIndexList index_;
    TFileIndexList history_;
    std::set<std::string> badFiles_;
    std::vector<std::string> pendingBad_;
    std::string settingsFile_;
    std::string scanFolder_;
    BankOpener opener_;
    Waiter waiter_;

    std::atomic<bool> haveList_{false};
    std::atomic<bool> working_{false};
    std::atomic<int> filesSeen_{0};
    std::atomic<int> filesOpened_{0};
    std::atomic<int64_t> lastPostMs_{0};
    std::jthread worker_; // GUI thread only
};

// The program's index.
TSoundFileIndex& SoundFileIndex();

} // namespace banks
