/*
 * Answers which arrangement belongs to a MIDI file. FindArrFiles fills the two tables from disk,
 * and FindArrEntry, behind both public queries, asks them first and looks beside the MIDI file
 * only when both miss, so a query can add an entry. Within a table the three vectors share one
 * index, and the two hash maps point into them by position, so code that moves entries has to call
 * Reindex afterwards.
 */
#include "shell/ArrLookup.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "song/Common.h"

#include <filesystem>

namespace shell {

namespace {

constexpr const char* kArr2 = ".c2arr";
constexpr const char* kArr1 = ".cvarr";

// The MIDI file an arrangement names, as it exists here (a Windows path found under another
// root included); empty when it names none or the file is missing.
std::string ExistingMidiFile(const std::string& named)
{
    if (named.empty()) return {};
    const std::string path = platform::NormalizeSeparators(named);
    if (platform::FileExists(path)) return path;
    return platform::RelocatePath(path);
}

std::string WithExtension(const std::string& path, const char* ext)
{
    // A dot counts as an extension only after the last slash: "/a.b/song" has its dot at 2 and its
    // slash at 4, so the whole path is kept and gives "/a.b/song.c2arr".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? path.substr(0, dot) : path) + ext;
}

bool ReadHasMidiData(const std::string& arrFile)
{
    if (arrFile.empty()) return false;
    return platform::MemIniFile(arrFile).ReadBool("File", "Has midi data", false);
}

} // namespace

void ArrLookupPair::Clear()
{
    ArrFiles.clear();
    MidiFiles.clear();
    HasMidiData.clear();
    exact_.clear();
    folded_.clear();
}

int ArrLookupPair::Find(const std::string& midiFile) const
{
    // Trying the exact map first keeps two files apart whose names differ only in case.
    if (auto it = exact_.find(midiFile); it != exact_.end()) return it->second;
    if (auto it = folded_.find(platform::FoldCase(midiFile)); it != folded_.end()) return it->second;
    return -1;
}

void ArrLookupPair::Append(const std::string& midiFile, const std::string& arrFile, bool hasMidiData)
{
    const int index = static_cast<int>(ArrFiles.size());
    ArrFiles.push_back(arrFile);
    MidiFiles.push_back(midiFile);
    HasMidiData.push_back(hasMidiData);
    exact_.emplace(midiFile, index); // the first entry of a name wins
    folded_.emplace(platform::FoldCase(midiFile), index);
}

void ArrLookupPair::Reindex()
{
    exact_.clear();
    folded_.clear();
    // Going upwards with emplace, which leaves an existing key alone, gives a repeated name its
    // lowest index.
    for (std::size_t i = 0; i < MidiFiles.size(); ++i) {
        exact_.emplace(MidiFiles[i], static_cast<int>(i));
        folded_.emplace(platform::FoldCase(MidiFiles[i]), static_cast<int>(i));
    }
}

void FindArrFiles_1and2(const std::string& arrPath, const std::string& ext, ArrLookupPair& pair)
{
    namespace fs = std::filesystem;
    pair.Clear();
    std::error_code ec;
    // The error_code forms end the scan at an error instead of throwing, and the files found so
    // far are kept.
    for (fs::recursive_directory_iterator it(arrPath, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || song::LowCaseFileExt(it->path().string()) != ext) continue;
        pair.ArrFiles.push_back(it->path().string());
    }
    pair.MidiFiles.resize(pair.ArrFiles.size());
    pair.HasMidiData.resize(pair.ArrFiles.size());
    for (std::size_t i = 0; i < pair.ArrFiles.size(); ++i) {
        const platform::MemIniFile arr(pair.ArrFiles[i]);
        pair.MidiFiles[i] = ExistingMidiFile(arr.ReadString("Arrangement", "Midi file", ""));
        pair.HasMidiData[i] = arr.ReadBool("File", "Has midi data", false);
    }
    // Entries without a MIDI file take the place of the last entry, so the order is not kept.
    std::size_t last = pair.ArrFiles.size();
    // The entry moved into slot i is tested in turn, so i stays put. With MIDI files "", "x", ""
    // slot 0 first receives entry 2, still empty, then entry 1; "x" is kept, i and last are both 1
    // and the loop ends.
    for (std::size_t i = 0; i < last;) {
        if (!pair.MidiFiles[i].empty()) {
            ++i;
            continue;
        }
        --last;
        pair.ArrFiles[i] = pair.ArrFiles[last];
        pair.MidiFiles[i] = pair.MidiFiles[last];
        pair.HasMidiData[i] = pair.HasMidiData[last];
    }
    pair.ArrFiles.resize(last);
    pair.MidiFiles.resize(last);
    pair.HasMidiData.resize(last);
    pair.Reindex();
}

void FindArrFiles()
{
    if (song::ArrPath.empty() || !platform::DirectoryExists(song::ArrPath)) return;
    FindArrFiles_1and2(song::ArrPath, kArr1, ArrLookup1);
    FindArrFiles_1and2(song::ArrPath, kArr2, ArrLookup2);
}

namespace {

struct ArrEntry
{
    // A null pair means nothing was found. The index holds until the table is rebuilt, while a
    // reference into the vectors could dangle after an Append.
    const ArrLookupPair* pair = nullptr;
    int index = -1;
};

ArrEntry FindArrEntry(const std::string& midiFile)
{
    if (midiFile.empty()) return {};
    // A hit is returned without checking that the arrangement still exists on disk.
    for (ArrLookupPair* pair : {&ArrLookup2, &ArrLookup1})
        if (const int i = pair->Find(midiFile); i >= 0) return {pair, i};
    for (auto [ext, pair] : {std::pair{kArr2, &ArrLookup2}, std::pair{kArr1, &ArrLookup1}}) {
        const std::string beside = WithExtension(midiFile, ext);
        if (platform::FileExists(beside)) {
            // Kept under the name that was asked for, so the next query is a table hit. A miss is
            // not remembered and costs two file checks each time.
            pair->Append(midiFile, beside, ReadHasMidiData(beside));
            return {pair, static_cast<int>(pair->ArrFiles.size()) - 1};
        }
    }
    return {};
}

} // namespace

std::string FindArrFile(const std::string& midiFile)
{
    const ArrEntry e = FindArrEntry(midiFile);
    return e.pair ? e.pair->ArrFiles[static_cast<size_t>(e.index)] : std::string();
}

std::string ArrangementColumnText(const std::string& path, bool isFolder)
{
    if (isFolder || !song::IsGoodFileExt(path)) return "-";
    const std::string ext = song::LowCaseFileExt(path);
    if (ext == kArr1 || ext == kArr2) return "-";
    const ArrEntry e = FindArrEntry(path);
    if (!e.pair) return {};
    const std::string& arr = e.pair->ArrFiles[static_cast<size_t>(e.index)];
    // "/m/song.c2arr" with MIDI data is shown as "song.c2arr@".
    const std::size_t slash = arr.find_last_of('/');
    std::string text = slash == std::string::npos ? arr : arr.substr(slash + 1);
    if (e.pair->HasMidiData[static_cast<size_t>(e.index)]) text += "@";
    return text;
}

} // namespace shell
