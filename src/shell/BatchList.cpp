/*
 * Turns a choice of songs into a list and plays it one song at a time. Build calls Start, fills
 * the list, checks it with GoodList, shuffles it if asked and hands over to NextSong, which opens
 * and starts one song through the host; a later step needs another call. PlayList1 doubles as the
 * state: it has a value while a batch exists, and Reset and Abandon clear it. NextPlayListItem is
 * the position in it, and MPlayDest is read when a song starts and when the batch ends.
 */
#include "shell/BatchList.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "song/Common.h"

#include <algorithm>
#include <filesystem>

namespace shell {

namespace {

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithSlash(std::string folder)
{
    // An empty folder stays empty; a slash added to it would mean the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string ReplaceExtension(const std::string& name, const char* ext)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? name.substr(0, dot) : name) + ext;
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return platform::FoldCase(a) < platform::FoldCase(b);
}

} // namespace

const char* AudioExtension(int audioFileType)
{
    static const char* const kExtensions[] = {".wav", ".mp3", ".ogg", ".flac", ".ape", ".wma", ".m4a"};
    return audioFileType >= 0 && audioFileType < 7 ? kExtensions[audioFileType] : ".wav";
}

std::string RenderedFileOf(const std::string& song, const SkipRule& rule)
{
    std::string folder = FolderOf(song);
    if (rule.destFolder == 1)
        folder = WithSlash(rule.arrPath);
    else if (rule.destFolder == 2)
        folder = WithSlash(rule.audioFolder.empty() ? rule.appPath : rule.audioFolder);
    // For "/m/a.mid" with destFolder 2, audioFolder "/out" and type 1 this gives "/out/a.mp3".
    return ReplaceExtension(folder + FileNameOf(song), AudioExtension(rule.audioFileType));
}

std::vector<std::string> FavouritesForBatch(const std::vector<std::string>& entries,
                                            const std::vector<bool>& selected, int focused, int order)
{
    std::vector<std::string> songs;
    const int count = static_cast<int>(entries.size());
    if (order == poSelectedFiles) {
        // Entries past the end of a shorter selection list count as not selected.
        for (int i = 0; i < count; ++i)
            if (i < static_cast<int>(selected.size()) && selected[static_cast<size_t>(i)])
                songs.push_back(entries[static_cast<size_t>(i)]);
        return songs;
    }
    // A focus outside the list means the start. With five entries and focus 3, entries 3 and 4 are
    // taken.
    const int first = order == poFirstToLast || focused < 0 || focused >= count ? 0 : focused;
    songs.assign(entries.begin() + first, entries.end());
    return songs;
}

std::vector<std::string> FolderSongs(const std::string& folder, bool subFolders)
{
    namespace fs = std::filesystem;
    std::vector<std::string> songs;
    std::error_code ec;
    auto take = [&](const fs::directory_entry& e) {
        std::error_code fileEc;
        if (e.is_regular_file(fileEc) && song::IsGoodFileExt(e.path().string())) songs.push_back(e.path().string());
    };
    if (!subFolders) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            take(*it);
        std::sort(songs.begin(), songs.end(), LessIgnoringCase);
        return songs;
    }
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        take(*it);
    // Runs of one folder keep their place; the names inside a run are sorted.
    for (auto run = songs.begin(); run != songs.end();) {
        // A folder can have several runs: "/a/2", "/a/1", "/a/s/x", "/a/3" becomes "/a/1", "/a/2",
        // "/a/s/x", "/a/3", as the subfolder splits the files of "/a/".
        const std::string dir = FolderOf(*run);
        auto next = std::find_if(run, songs.end(), [&](const std::string& s) { return FolderOf(s) != dir; });
        std::sort(run, next, LessIgnoringCase);
        run = next;
    }
    return songs;
}

void TBatchList::Start(int playTo, const SkipRule& skipRule)
{
    PlayList1.emplace();
    // One before the first song, because NextSong steps forward before it opens anything.
    NextPlayListItem = -1;
    rule = skipRule;
    rule.toFiles = playTo >= 2;
}

bool TBatchList::Build(const std::vector<std::string>& songs, int order, int playTo, const SkipRule& skipRule,
                       int playlistMode, bool applySkipRule, bool announce)
{
    Start(playTo, skipRule);
    for (const std::string& song : songs) {
        if (applySkipRule)
            AddSong(song);
        else
            PlayList1->push_back(song);
    }
    if (!GoodList()) {
        host_.EnableListButtons(true);
        return false;
    }
    if (announce) host_.InfoBox(song::Fmt("Found %d files to play", Count()));
    RandomizePlayList(order);
    // Set before NextSong, which passes it to PlayStart and may end the batch through Reset, where
    // it is read too.
    MPlayDest = playTo;
    if (playlistMode == 2) host_.EnableBrowserTools(false);
    host_.EnableListButtons(false);
    NextSong(false, playlistMode);
    return true;
}

void TBatchList::AddSong(const std::string& song)
{
    if (!PlayList1) return;
    if (rule.toFiles && rule.skipConverted && platform::FileExists(RenderedFileOf(song, rule))) return;
    PlayList1->push_back(song);
}

bool TBatchList::GoodList()
{
    if (PlayList1 && !PlayList1->empty()) return true;
    const bool skipping = rule.toFiles && rule.skipConverted;
    host_.InfoBox(std::string(skipping ? "All files are already converted." : "No valid files or nothing selected.") +
                  " Nothing to do! Nada.");
    PlayList1.reset();
    return false;
}

void TBatchList::RandomizePlayList(int order)
{
    if (order != poRandom || !PlayList1 || PlayList1->size() < 2) return;
    std::vector<std::string> left = std::move(*PlayList1);
    std::vector<std::string> drawn;
    drawn.reserve(left.size());
    while (!left.empty()) {
        // Both bounds are included, hence size - 1, which the loop condition keeps from wrapping
        // at zero. A drawn song leaves the pool, so no list entry comes up twice.
        std::uniform_int_distribution<std::size_t> pick(0, left.size() - 1);
        const std::size_t i = pick(random_);
        drawn.push_back(std::move(left[i]));
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
    }
    PlayList1 = std::move(drawn);
}

void TBatchList::NextSong(bool previous, int playlistMode)
{
    host_.ProcessMessages();
    // Checked after the messages have run, since their handlers may have ended the batch.
    if (!PlayList1 || PlayList1->empty() || playlistMode == 0) {
        Reset();
        return;
    }
    if (previous)
        NextPlayListItem = NextPlayListItem > 0 ? NextPlayListItem - 1 : 0;
    else
        ++NextPlayListItem;
    while (!host_.IsPlaying() && !host_.Terminating()) {
        if (NextPlayListItem >= Count()) {
            Reset();
            return;
        }
        // A copy, so the name stays valid if a host call changes the list.
        const std::string song = (*PlayList1)[static_cast<size_t>(NextPlayListItem)];
        host_.ShowSong(song, playlistMode);
        // No track rows counts as a failure, and the position then stays: in A, B, C at 1,
        // dropping B puts C at 1. This holds when stepping back too, so a song that fails there
        // leads forward again. If the dropped song was the last, the Count check ends the batch.
        if (host_.OpenSong(song) > 0) {
            host_.PlayStart(MPlayDest);
            host_.EnableRepeat(MPlayDest == 1);
            host_.Wait(500);
            return;
        }
        // A song that cannot be opened leaves the batch; the next one takes its place.
        PlayList1->erase(PlayList1->begin() + NextPlayListItem);
    }
}

void TBatchList::Reset()
{
    // Cleared before RepeatBatch, which may build a new list that must not be wiped here.
    PlayList1.reset();
    host_.EnableListButtons(true);
    host_.EnableRepeat(true);
    if (host_.RepeatChecked() && MPlayDest == 1) {
        host_.RepeatBatch();
        return;
    }
    host_.ReopenLastSong();
}

void TBatchList::Abandon()
{
    // Without a batch nothing happens, so the file now open is not replaced by the last one.
    if (!PlayList1) return;
    PlayList1.reset();
    host_.EnableListButtons(true);
    host_.EnableRepeat(true);
    host_.ReopenLastSong();
}

} // namespace shell
