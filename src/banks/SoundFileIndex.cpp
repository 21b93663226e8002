// The sound-file index: cache lines, the folder scan, the history and the searches.
#include "banks/SoundFileIndex.h"

#include "banks/Notices.h"
#include "banks/ReaderSupport.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "platform/IniFile.h"
#include "platform/MessageBus.h"
#include "platform/Paths.h"
#include "song/Common.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>

namespace banks {

namespace {

// Packs a pair into one integer that orders by bank first and preset second: 128:5 becomes 128 *
// 256 + 5 = 32773. The largest pair, 255:255, gives 65535, so the result fits 16 bits.
uint16_t PairKey(uint8_t bank, uint8_t preset)
{
    return static_cast<uint16_t>(bank << 8 | preset);
}

std::optional<int> Number(std::string_view s)
{
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field has to be a number: "12x", an empty field and a value too large for int all
    // give none. A minus sign is accepted, so callers check the range themselves.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Taken from the steady clock, so changing the system time cannot disturb the spacing of progress
// messages.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Gives null for a file that throws, is unreadable or has no preset headers, so callers test one
// result. Catching everything matters on the worker, where an exception leaving the thread
// function would end the program.
std::shared_ptr<TSf2Riff> OpenJustHeaders(const std::string& file)
{
    try {
        auto bank = TSf2Riff::Create(file, false, true, &SilentNotices());
        if (bank && bank->FileType != ftUnreadable && RawHeaderCount(*bank) > 0) return bank;
    } catch (const std::exception& e) {
        LogLine("Opening " + file + " failed: " + e.what());
    } catch (...) {
        LogLine("Opening " + file + " failed");
    }
    return nullptr;
}

std::shared_ptr<TSf2Riff> OpenFromPool(const std::string& file)
{
    return Sf2Pool ? Sf2Pool->GetSF(file, false) : nullptr;
}

} // namespace

// ---- cache lines ------------------------------------------------------------------------------

std::optional<std::string> FormatCacheLine(const TFilePresets& entry)
{
    if (entry.FileName.find_first_of("|\r\n") != std::string::npos) return std::nullopt;
    std::string line = entry.FileName + "|" + std::to_string(entry.Presets.size()) + "|";
    for (size_t i = 0; i < entry.Presets.size(); ++i) {
        const TBankPreset& p = entry.Presets[i];
        // The bank is written only where it changes. Pairs 0:1, 0:5 and 128:0 of a.sf2 give
        // "a.sf2|3|0:1|5|128:0|".
        if (i == 0 || p.Bank != entry.Presets[i - 1].Bank) line += std::to_string(p.Bank) + ":";
        line += std::to_string(p.Preset) + "|";
    }
    return line;
}

TFilePresets ParseCacheLine(std::string_view line)
{
    TFilePresets entry;
    size_t pos = line.find('|');
    entry.FileName = std::string(line.substr(0, pos));
    // A line without usable pairs still returns its file name, so the file counts as indexed and a
    // scan does not open it again.
    if (pos == std::string_view::npos) return entry;
    line.remove_prefix(pos + 1);
    pos = line.find('|');
    const auto count = Number(line.substr(0, pos));
    if (!count || *count <= 0 || pos == std::string_view::npos) return entry;
    line.remove_prefix(pos + 1);
    // Never more pairs than the line has fields.
    entry.Presets.reserve(std::min<size_t>(static_cast<size_t>(*count), line.size() / 2 + 1));
    // Carried from field to field until one names a bank. A first field without a colon therefore
    // gets bank 255: "x|1|5|" reads as 255:5.
    int bank = 255;
    while (static_cast<int>(entry.Presets.size()) < *count && !line.empty()) {
        pos = line.find('|');
        const std::string_view field = line.substr(0, pos);
        if (field.empty()) break;
        std::optional<int> preset;
        if (const size_t colon = field.find(':'); colon != std::string_view::npos) {
            const auto b = Number(field.substr(0, colon));
            preset = Number(field.substr(colon + 1));
            // Checked before the narrowing casts below; a value such as 256 would otherwise wrap
            // to 0. The pairs read so far are kept.
            if (!b || !preset || *b < 0 || *b > 255) break;
            bank = *b;
        } else {
            preset = Number(field);
        }
        if (!preset || *preset < 0 || *preset > 255) break;
        entry.Presets.push_back({static_cast<uint8_t>(bank), static_cast<uint8_t>(*preset)});
        if (pos == std::string_view::npos) break;
        line.remove_prefix(pos + 1);
    }
    return entry;
}

std::vector<TBankPreset> HeaderPairs(const TSf2Riff& bank, bool sorted)
{
    std::vector<TBankPreset> pairs;
    const size_t n = RawHeaderCount(bank);
    pairs.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const sfPresetHeader& h = bank.PHDR[i];
        // Tested on the full header value, before the cast to 8 bits could turn 256 into preset 0.
        if (h.wPreset > 127) continue;
        pairs.push_back({static_cast<uint8_t>(HeaderBankNumber(h.wBank)), static_cast<uint8_t>(h.wPreset)});
    }
    if (sorted)
        std::stable_sort(pairs.begin(), pairs.end(), [](const TBankPreset& a, const TBankPreset& b) {
            return PairKey(a.Bank, a.Preset) < PairKey(b.Bank, b.Preset);
        });
    return pairs;
}

// ---- file lists -------------------------------------------------------------------------------

void TFileIndexList::Add(TFilePresets entry)
{
    // The position the entry will have once it is pushed at the end. Positions stay valid when the
    // vector grows, where pointers to entries would not.
    const auto at = static_cast<uint32_t>(entries_.size());
    std::vector<uint16_t> keys;
    for (const TBankPreset& p : entry.Presets)
        keys.push_back(PairKey(p.Bank, p.Preset));
    std::sort(keys.begin(), keys.end());
    // A bank may repeat a bank:preset in its headers; without this the file would appear twice in
    // the search result for that pair.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (uint16_t key : keys)
        byPair_[key].push_back(at);
    exact_.insert(entry.FileName);
    lower_.insert(LowerAscii(entry.FileName));
    // Moved last, because the lines above still read the name and the pairs.
    entries_.push_back(std::move(entry));
}

bool TFileIndexList::ContainsNoCase(const std::string& file) const
{
    return lower_.contains(LowerAscii(file));
}

std::vector<std::string> TFileIndexList::FilesWith(uint8_t bank, uint8_t preset) const
{
    // The names are copied out, so a caller can release its lock before it opens the files.
    std::vector<std::string> files;
    if (auto it = byPair_.find(PairKey(bank, preset)); it != byPair_.end())
        for (uint32_t at : it->second)
            files.push_back(entries_[at].FileName);
    return files;
}

void TFileIndexList::Clear()
{
    entries_.clear();
    exact_.clear();
    lower_.clear();
    byPair_.clear();
}

// ---- the index --------------------------------------------------------------------------------

TSoundFileIndex& SoundFileIndex()
{
    platform::Bus(); // the scan posts to the bus, so it must outlive the index
    static TSoundFileIndex index;
    return index;
}

TSoundFileIndex::~TSoundFileIndex()
{
    StopWorker();
}

void TSoundFileIndex::SetSettingsFile(std::string file)
{
    std::lock_guard lock(mutex_);
    settingsFile_ = std::move(file);
}

std::string TSoundFileIndex::SettingsFile() const
{
    // Takes the lock itself and returns a copy. The mutex is not recursive, so no caller may hold
    // it already.
    std::lock_guard lock(mutex_);
    return settingsFile_;
}

void TSoundFileIndex::SetBankOpener(BankOpener opener)
{
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
}

void TSoundFileIndex::SetWaiter(Waiter waiter)
{
    std::lock_guard lock(mutex_);
    waiter_ = std::move(waiter);
}

void TSoundFileIndex::LoadCache()
{
    // The old scan has to end first, or it could add files to the cleared index.
    StopWorker();
    const platform::MemIniFile ini(SettingsFile());
    std::lock_guard lock(mutex_);
    haveList_ = false;
    working_ = false;
    index_.Clear();
    history_.Clear();
    if (ini.SectionExists(kKnownSf2Files)) {
        for (const auto& [key, value] : ini.ReadSectionPairs(kKnownSf2Files)) {
            TFilePresets entry = ParseCacheLine(value);
            // When a path occurs twice in the cache, the first line wins.
            if (!entry.FileName.empty() && !index_.ContainsExact(entry.FileName))
                index_.Add(std::move(entry));
        }
        // The section alone decides: an empty one still counts as a list, and searches then do not
        // wait for a scan.
        haveList_ = true;
    }
    for (const std::string& file : ini.ReadSection(kBadSfFiles))
        badFiles_.insert(file);
}

TSoundFileIndex::ScanConfig TSoundFileIndex::ReadScanConfig()
{
    ScanConfig config;
    const platform::MemIniFile ini(SettingsFile());
    config.Folders = ReadSoundFolders(ini, false);
    // With no folder configured, the folder of the default SoundFont is scanned instead.
    if (config.Folders.empty() && !DefaultSf2File.empty())
        config.Folders.push_back({std::filesystem::path(DefaultSf2File).parent_path().string(), 0});
    for (const auto& [key, value] : ini.ReadSectionPairs(kLastSf2Files))
        config.LastFiles.push_back(value);
    std::lock_guard lock(mutex_);
    for (const std::string& file : ini.ReadSection(kBadSfFiles))
        badFiles_.insert(file);
    return config;
}

void TSoundFileIndex::StartScan()
{
    StopWorker();
    ScanConfig config = ReadScanConfig();
    // Set before the thread starts; set afterwards, it could overwrite the false that a short scan
    // has already stored. haveList_ is left alone, so searches keep using the present index during
    // a rescan.
    working_ = true;
    filesSeen_ = 0;
    filesOpened_ = 0;
    worker_ = std::jthread(
        [this, config = std::move(config)](std::stop_token stop) mutable { Scan(stop, std::move(config)); });
}

// Must be called without holding mutex_: the worker takes that lock while it finishes, and the
// join would never return.
void TSoundFileIndex::StopWorker()
{
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
    worker_ = {};
}

void TSoundFileIndex::CancelScan()
{
    StopWorker();
    std::lock_guard lock(mutex_);
    working_ = false;
    // A stopped scan returns without waking anyone, so threads in WaitForList are released here;
    // they find working_ false and may still have no list.
    listCv_.notify_all();
}

void TSoundFileIndex::WaitScanDone()
{
    // Joins without asking for a stop, so the scan runs to its end, including the history files.
    if (worker_.joinable()) worker_.join();
    worker_ = {};
}

void TSoundFileIndex::Scan(std::stop_token stop, ScanConfig config)
{
    song::ods("CreateFileList>>");
    try {
        for (const TSoundFolder& folder : config.Folders) {
            if (stop.stop_requested()) break;
            if (folder.Hidden() || !platform::DirectoryExists(folder.Path)) continue;
            ScanFolder(stop, folder);
        }
    } catch (const std::exception& e) {
        LogLine(std::string("The sound-file scan ended early: ") + e.what());
    }
    // A cancelled scan publishes nothing and leaves both flags to the thread that stopped it.
    if (stop.stop_requested()) return;
    {
        // The flags change under the lock so that the wake-up cannot fall between a waiter's check
        // and its sleep. This must also come before the history loop: AddHistory calls
        // WaitForList, and the worker would otherwise wait for itself.
        std::lock_guard lock(mutex_);
        haveList_ = true;
        working_ = false;
        listCv_.notify_all();
    }
    PostProgress(true);
    for (const std::string& file : config.LastFiles) {
        if (stop.stop_requested()) return;
        AddHistory(file, stop);
    }
    platform::Bus().Post(
        {platform::WindowId::SoundFileManager, WM_SCANDONE, filesSeen_.load(), filesOpened_.load()});
    song::ods("<<CreateFileList");
}

void TSoundFileIndex::ScanFolder(std::stop_token stop, const TSoundFolder& folder)
{
    {
        std::lock_guard lock(mutex_);
        scanFolder_ = folder.Path;
    }
    PostProgress(true);
    ListSoundFiles(folder.Path, folder.Subfolders(), stop, [this](const std::string& file) {
        ScanFile(file);
        return true;
    });
}

void TSoundFileIndex::ScanFile(const std::string& file)
{
    // Known and bad files count as seen but not as opened: 500 files with 498 known end as 500
    // seen and 2 opened.
    ++filesSeen_;
    {
        std::lock_guard lock(mutex_);
        if (badFiles_.contains(file) || index_.ContainsExact(file)) return;
    }
    // The file is opened without the lock, so searches go on during slow reads. Nothing else adds
    // to the index while the worker runs, so the check above still holds when the entry is added.
    ++filesOpened_;
    if (auto bank = OpenJustHeaders(file)) {
        TFilePresets entry{file, HeaderPairs(*bank, true)};
        // Releases the bank before the lock is taken, keeping the locked part short.
        bank.reset();
        std::lock_guard lock(mutex_);
        index_.Add(std::move(entry));
    } else {
        AddBadFile(file);
    }
    PostProgress(false);
}

void TSoundFileIndex::PostProgress(bool force)
{
    const int64_t now = NowMs();
    int64_t last = lastPostMs_.load();
    // Unforced messages are at least 100 ms apart: after a post at 1000, one at 1099 is dropped
    // and one at 1100 goes out.
    if (!force && now - last < 100) return;
    lastPostMs_ = now;
    platform::Bus().Post(
        {platform::WindowId::SoundFileManager, WM_SCANPROGRESS, filesSeen_.load(), filesOpened_.load()});
}

TScanProgress TSoundFileIndex::Progress() const
{
    std::lock_guard lock(mutex_);
    return {scanFolder_, filesSeen_.load(), filesOpened_.load()};
}

std::vector<TFilePresets> TSoundFileIndex::Index() const
{
    std::lock_guard lock(mutex_);
    return index_.Entries();
}

std::vector<TFilePresets> TSoundFileIndex::History() const
{
    std::lock_guard lock(mutex_);
    return history_.Entries();
}

size_t TSoundFileIndex::IndexSize() const
{
    std::lock_guard lock(mutex_);
    return index_.Entries().size();
}

void TSoundFileIndex::WaitForList()
{
    if (haveList_) return;
    // Reads only atomics, so a waiter may call it without the lock. It is also true when no scan
    // runs, so a return does not prove that there is a list.
    auto done = [this] { return haveList_.load() || !working_.load(); };
    Waiter waiter;
    {
        std::lock_guard lock(mutex_);
        // Copied and called outside the lock, because the scan needs that lock to finish while the
        // waiter waits.
        waiter = waiter_;
    }
    if (waiter) {
        waiter(done);
        return;
    }
    std::unique_lock lock(mutex_);
    listCv_.wait(lock, done);
}

// ---- history ----------------------------------------------------------------------------------

void TSoundFileIndex::AddToHistoryList(const std::string& sf2File)
{
    // An empty stop token never reports a stop, so this call cannot be cut short by cancelling a
    // scan.
    AddHistory(sf2File, {});
}

void TSoundFileIndex::AddHistory(const std::string& sf2File, std::stop_token stop)
{
    if (sf2File.empty()) return;
    WaitForList();
    {
        std::lock_guard lock(mutex_);
        if (history_.ContainsNoCase(sf2File) || index_.ContainsNoCase(sf2File)) return;
    }
    if (stop.stop_requested()) return;
    auto bank = OpenJustHeaders(sf2File);
    if (!bank) return;
    TFilePresets entry{sf2File, HeaderPairs(*bank, false)};
    bank.reset();
    std::lock_guard lock(mutex_);
    // Checked again because the lock was free while the file was opened, and another thread may
    // have added the same file meanwhile.
    if (!history_.ContainsNoCase(sf2File)) history_.Add(std::move(entry));
}

// ---- searches ---------------------------------------------------------------------------------

RPresetDataPtr TSoundFileIndex::FindDefBankPreset(int bnk, int prst, bool getSampleData)
{
    // Keeps the later casts to 8 bits exact.
    if (bnk < 0 || bnk > 255 || prst < 0 || prst > 127) return nullptr;
    if (auto def = DefaultSf2) {
        RPresetDataPtr pd = nullptr;
        if (def->GetRPresetData(static_cast<uint16_t>(bnk), static_cast<uint16_t>(prst), getSampleData, false,
                                pd, false))
            return pd;
    }
    const auto b = static_cast<uint8_t>(bnk), p = static_cast<uint8_t>(prst);
    std::vector<std::string> files;
    {
        std::lock_guard lock(mutex_);
        files = history_.FilesWith(b, p);
    }
    if (RPresetDataPtr found = FindIn(files, bnk, prst, getSampleData, "FindDefBankPreset 1 ?")) return found;
    if (!haveList_) {
        WaitForList();
        // The wait also ends when no scan runs or the scan was cancelled, so the list is tested
        // once more.
        if (!haveList_) return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        files = index_.FilesWith(b, p);
    }
    return FindIn(files, bnk, prst, getSampleData, "FindDefBankPreset 2 ?");
}

RPresetDataPtr TSoundFileIndex::FindIn(const std::vector<std::string>& files, int bnk, int prst,
                                       bool getSampleData, const char* failureText)
{
    BankOpener opener;
    {
        std::lock_guard lock(mutex_);
        opener = opener_ ? opener_ : OpenFromPool;
    }
    for (const std::string& file : files) {
        // A file that moved or was deleted since it was indexed does not end the search.
        if (!platform::FileExists(file)) {
            song::ods("FindDefBankPreset: " + file + " is gone");
            continue;
        }
        try {
            std::shared_ptr<TSf2Riff> bank = opener(file);
            // Only a missing file or an exception moves on to the next name. The first opener call
            // that returns normally decides the result, even when that is null.
            if (!bank) return nullptr;
            RPresetDataPtr pd = nullptr;
            bank->GetRPresetData(static_cast<uint16_t>(bnk), static_cast<uint16_t>(prst), getSampleData,
                                 false, pd, true);
            return pd;
        } catch (...) {
            song::ods(failureText);
        }
    }
    return nullptr;
}

// ---- bad files and the cache ------------------------------------------------------------------

void TSoundFileIndex::AddBadFile(const std::string& file)
{
    std::lock_guard lock(mutex_);
    // Queued only when the name is new, so each bad file is written once however often it is
    // reported.
    if (badFiles_.insert(file).second) pendingBad_.push_back(file);
}

bool TSoundFileIndex::IsBadFile(const std::string& file) const
{
    std::lock_guard lock(mutex_);
    return badFiles_.contains(file);
}

void TSoundFileIndex::FlushBadFiles()
{
    std::vector<std::string> pending;
    std::string file;
    {
        std::lock_guard lock(mutex_);
        // Takes the queue in one step and writes it without the lock, so the worker can go on
        // reporting files.
        pending.swap(pendingBad_);
        file = settingsFile_;
    }
    if (pending.empty() || file.empty()) return;
    platform::MemIniFile ini(file);
    for (const std::string& bad : pending)
        ini.WriteString(kBadSfFiles, bad, "1");
    if (!ini.UpdateFile()) LogLine("Could not write the bad sound files to " + file);
}

bool TSoundFileIndex::SaveKnowSf2FolderFiles()
{
    // The worker must be gone before the flush and the copy of the index, so that both include its
    // last finds. The flush comes before the settings file is opened below, so that this copy
    // already holds the new bad files.
    CancelScan();
    FlushBadFiles();
    const std::string file = SettingsFile();
    if (file.empty()) return false;
    std::vector<TFilePresets> entries = Index();
    // Without a loaded cache or any indexed file there is nothing to store, and the sections in
    // the settings file stay as they are.
    if (!haveList_ && entries.empty()) return true;
    platform::MemIniFile ini(file);
    ini.EraseSection(kKnownSf2Folders);
    ini.EraseSection(kKnownSf2Files);
    int key = 0;
    for (const TFilePresets& entry : entries) {
        auto line = FormatCacheLine(entry);
        if (!line) {
            LogLine("Not kept in the sound-file cache (the path cannot be stored): " + entry.FileName);
            continue;
        }
        // The key advances only for stored lines, so skipped paths leave no gaps: 0, 1, 2 and so
        // on.
        ini.WriteString(kKnownSf2Files, std::to_string(key++), *line);
    }
    return ini.UpdateFile();
}

} // namespace banks
