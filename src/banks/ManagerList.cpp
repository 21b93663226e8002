// The sound-file manager's list build, its header cache and the preview source.
#include "banks/ManagerList.h"

#include "banks/Notices.h"
#include "banks/ReaderSupport.h"
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <system_error>
#include <thread>

namespace banks {

// The lock is not held while the file is opened, so a slow file does not hold up other threads.
// Two threads asking for the same new file may therefore both open it, and the later one's entry
// stays. The time is taken before opening: if the file changes meanwhile, the stored time is the
// old one and the next call reads it again.
TPresetHeaderCache::Headers TPresetHeaderCache::Get(const std::string& file)
{
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(file); it != entries_.end() && !ec && it->second.Time == time)
            return it->second.Value;
    }
    Headers value;
    // Any exception becomes a nil result with a log line, so one broken file cannot end a list
    // build.
    try {
        auto bank = TSf2Riff::Create(file, false, true, &SilentNotices());
        if (bank && bank->FileType != ftUnreadable && RawHeaderCount(*bank) > 0)
            value = std::make_shared<const std::vector<sfPresetHeader>>(
                bank->PHDR.begin(), bank->PHDR.begin() + static_cast<std::ptrdiff_t>(RawHeaderCount(*bank)));
    } catch (...) {
        LogLine("Opening " + file + " failed");
    }
    std::lock_guard lock(mutex_);
    // Counts attempts, failed ones included.
    ++opened_;
    // Nil results are stored too, so a file that failed is not tried again until its time changes.
    // Without a readable time nothing is stored.
    if (!ec) entries_[file] = {time, value};
    return value;
}

int TPresetHeaderCache::Opened() const
{
    std::lock_guard lock(mutex_);
    return opened_;
}

// Headers already handed out stay valid, since callers share ownership of them.
void TPresetHeaderCache::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    opened_ = 0;
}

// The map sorts by bank, and emplace keeps the first header of a bank. Headers of the wanted
// program in banks 8, 0 and 8 give two rows: bank 0, then the first of bank 8.
std::vector<TManagerRow> ProgramRows(const std::vector<sfPresetHeader>& headers, const std::string& path,
                                     int preset, bool melodic)
{
    std::map<int, const sfPresetHeader*> firstOfBank;
    for (const sfPresetHeader& h : headers) {
        const int bank = HeaderBankNumber(h.wBank);
        // Accepted banks are at most 128, so the cast to uint8_t below loses nothing.
        if (h.wPreset != preset || (melodic ? bank > 127 : bank != 128)) continue;
        firstOfBank.emplace(bank, &h);
    }
    std::vector<TManagerRow> rows;
    for (const auto& [bank, h] : firstOfBank)
        rows.push_back({static_cast<uint8_t>(bank), NameFromField(h->achPresetName, sizeof h->achPresetName),
                        FileNameOnly(path), path});
    return rows;
}

// Blocks the calling thread, first polling every 20 ms for the index's scan, then opening files
// one by one. The stop token is tested in the wait, before each folder and before rows are handed
// over.
void BuildManagerList(const TListRequest& request, TPresetHeaderCache& cache, TSoundFileIndex& index,
                      std::stop_token stop, const std::function<void(std::vector<TManagerRow>)>& onRows)
{
    // A first scan without a cache is waited for; a new request does not wait with it.
    while (!index.HaveList() && index.Working() && !stop.stop_requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const TSoundFolder& folder : request.Folders) {
        if (stop.stop_requested()) return;
        ListSoundFiles(folder.Path, folder.Subfolders(), stop, [&](const std::string& file) {
            if (index.IsBadFile(file)) return true;
            const auto headers = cache.Get(file);
            if (!headers) {
                // Nil covers files without headers as well as unreadable ones; later builds then
                // skip them at the IsBadFile test.
                index.AddBadFile(file);
                return true;
            }
            auto rows = ProgramRows(*headers, file, request.Preset, request.Melodic);
            // Stop is tested again because opening the file may have taken long; the rows of a
            // cancelled request would otherwise still reach the receiver.
            if (!rows.empty() && !stop.stop_requested()) onRows(std::move(rows));
            return true;
        });
    }
}

// The number of presets comes last without a line break, while every line before it ends with one.
std::string SoundFontInfoText(const TSf2Riff& bank)
{
    std::string text = "File = " + bank.FileName + "\nInternal name = " + platform::DecodeText(bank.INAM) +
                       "\nSF spec version = " + std::to_string(bank.ifil.wMajor) + "." +
                       std::to_string(bank.ifil.wMinor) + "\n";
    const std::pair<const char*, const std::string*> optional[] = {{"Creation Tool = ", &bank.ISFT},
                                                                   {"Copyright = ", &bank.ICOP},
                                                                   {"Creation Time = ", &bank.ICRD},
                                                                   {"Comments = ", &bank.ICMT},
                                                                   {"Engineers = ", &bank.IENG}};
    for (const auto& [label, value] : optional)
        if (!value->empty()) text += label + platform::DecodeText(*value) + "\n";
    return text + "Number of presets = " + std::to_string(bank.numPresets);
}

namespace {
// An atomic shared pointer lets the engine take source, bank and preset together without a lock,
// and its copy keeps the old bank alive after a new source is set.
std::atomic<std::shared_ptr<const TPreviewSource>> previewSource;
}

void SetPreviewSource(std::shared_ptr<const TPreviewSource> source)
{
    previewSource.store(std::move(source));
}

std::shared_ptr<const TPreviewSource> PreviewSource()
{
    return previewSource.load();
}

} // namespace banks
