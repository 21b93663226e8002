/*
 * Finds arrangements whose MIDI file is missing and repairs or sets them aside. The search makes
 * two folder walks, one collecting MIDI files by folded name and one collecting arrangements, and
 * then checks each arrangement against the name map. Arrangements that stay lost are gathered in
 * BadArrs, the kind of list HideLostArrangements takes for renaming. The only state passed between
 * the two steps is that list.
 */
#include "shell/LostFiles.h"

#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "song/Common.h"

#include <filesystem>
#include <unordered_map>

namespace shell {

namespace {

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every file under a folder, subfolders included, in the order found.
template <typename Take> void WalkFiles(const std::string& folder, Take take)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error while opening the folder or moving on ends the walk without a message, and files
    // already passed to take stay counted. An entry whose type cannot be read is merely skipped,
    // because it has its own error code.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) take(it->path().string());
    }
}

bool IsArrangement(const std::string& path)
{
    const std::string ext = song::LowCaseFileExt(path);
    return ext == ".cvarr" || ext == ".c2arr";
}

} // namespace

std::string LostFileCaption(const std::string& arrFile)
{
    std::string caption;
    for (char c : BaseName(arrFile)) {
        if (c == '=')
            caption += "\xC2\xBB";
        else
            caption += c;
    }
    return caption;
}

LostFileSearch SearchLostMidiFiles(const std::string& arrPath, const std::string& midiFolder)
{
    LostFileSearch result;
    // One map from a folded file name to the first MIDI file of that name found.
    std::unordered_map<std::string, std::string> midiByName;
    WalkFiles(midiFolder, [&](const std::string& path) {
        // emplace keeps the first path when two files fold to the same name, so the result depends
        // on the order of the walk.
        if (song::IsMidiFile(path)) midiByName.emplace(platform::FoldCase(BaseName(path)), path);
    });
    std::vector<std::string> arrangements;
    // The list is complete before the loop below rewrites any arrangement, so no folder is being
    // walked while its files change.
    WalkFiles(arrPath, [&](const std::string& path) {
        if (IsArrangement(path)) arrangements.push_back(path);
    });
    result.anyArrangement = !arrangements.empty();

    for (const std::string& arrFile : arrangements) {
        LostFileRow row{arrFile, LostFileCaption(arrFile), " - OK -", {}};
        platform::MemIniFile arr(arrFile);
        const std::string named = arr.ReadString("Arrangement", "Midi file", "");
        if (arr.ReadBool("File", "Has midi data", false)) {
            // The row keeps " - OK -" when no MIDI file is named, when the named one exists, or
            // when RelocatePath gives a path for it.
            row.status = "@ARR";
        } else if (!named.empty() && !platform::FileExists(platform::NormalizeSeparators(named)) &&
                   platform::RelocatePath(named).empty()) {
            auto found = midiByName.find(platform::FoldCase(BaseName(named)));
            // FOUND needs the match, the changed key and the saved file, in that order. If saving
            // fails, the row counts as LOST although a match was there.
            if (found != midiByName.end() && arr.WriteString("Arrangement", "Midi file", found->second) &&
                arr.UpdateFile()) {
                row.status = "FOUND";
                row.midiFile = found->second;
            } else {
                if (found != midiByName.end()) song::Info("Could not write %s", arrFile.c_str());
                row.status = "LOST";
                result.BadArrs.push_back(arrFile);
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::vector<std::string> HideLostArrangements(const std::vector<std::string>& badArrs)
{
    std::vector<std::string> kept;
    for (const std::string& arrFile : badArrs)
        if (!platform::RenameNoReplace(arrFile, arrFile + ".bad")) {
            song::Info("Not renamed (a file of that name exists or it cannot be moved): %s", arrFile.c_str());
            kept.push_back(arrFile);
        }
    return kept;
}

} // namespace shell
