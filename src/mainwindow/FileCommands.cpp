/*
 * Carries out the file commands by setting the names in the shared SongFiles and then having the
 * host's OpenFile load what they point to, so the names must be in place before that call. Opening
 * another song or starting a new one first runs the save questions, and a false answer stops the
 * command before the new names are set. Questions and window updates go through FileHost(), which
 * falls back to a host without windows. Deleting an arrangement first follows its effect chains to
 * the plug-in program files it names.
 */
#include "mainwindow/FileCommands.h"

#include "mainwindow/SongDocument.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/ArrFormat.h"
#include "mainwindow/ArrWriter.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SoundSources.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <filesystem>

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

// The fallback lives as long as the program, so FileHost() can return a reference at any time. The
// pointer below is not owned: a host must be unset before it is destroyed.
BatchFileCommandsHost batchFileHost;
FileCommandsHost* currentFileHost = nullptr;

bool SongFromArrangement()
{
    return song::MidiIO && song::MidiIO->FromArrangement;
}

// Only the last extension is exchanged: "a/song.one.old" with ".new" gives "a/song.one.new". A
// name without an extension gets one.
std::string WithExt(const std::string& path, std::string_view ext)
{
    fs::path p(path);
    p.replace_extension(std::string(ext));
    return p.string();
}

// True when path lies inside folder (both taken without following a final link).
bool Inside(const fs::path& path, const std::string& folder)
{
    // An empty base has no components to compare, so the loop below would accept any path.
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    // Links among the parent folders are resolved, while the last name is added unresolved: a link
    // counts by where it stands, not by its target.
    fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return false;
    fs::path full = (parent / path.filename()).lexically_normal();
    auto b = base.begin(), f = full.begin();
    // Compares whole components, so "/a/arr" does not contain "/a/arrange/x.fxp", which a plain
    // prefix test would accept. A trailing slash in the folder gives an empty last component,
    // which ends the comparison.
    for (; b != base.end() && !b->empty(); ++b, ++f)
        if (f == full.end() || *b != *f) return false;
    // Something must be left over after the folder's components; the folder itself is not inside
    // itself.
    return f != full.end();
}

// Plug-in program files named in the arrangement's program sections.
void DeleteProgramFiles(const platform::MemIniFile& arr, const std::string& uid,
                        const std::string& dataFolder)
{
    for (int n = 1; n <= 16; ++n) {
        const std::string section = song::Fmt("VST-%s-%d", uid.c_str(), n);
        if (!arr.SectionExists(section)) continue;
        for (const auto& [key, value] : arr.ReadSectionPairs(section)) {
            // Only entries with a non-negative number as key and the separator in the value name a
            // file. "Lead>,<p/lead.fxp" has the separator at 4, so the path starts at 7:
            // "p/lead.fxp".
            std::optional<int32_t> index = ParseInt(key);
            size_t mark = value.find(">,<");
            if (!index || *index < 0 || mark == std::string::npos) continue;
            const fs::path file = fs::path(value.substr(mark + 3)).lexically_normal();
            const std::string ext = song::LowCaseFileExt(file.string());
            // Both conditions must hold, since the path comes from the arrangement's text and
            // could name any file: a program file extension, and a place in one of the two
            // folders. An empty dataFolder matches nothing.
            const bool allowed =
                (ext == ".fxp" || ext == ".fxb") && (Inside(file, song::ArrPath) || Inside(file, dataFolder));
            std::error_code ec;
            if (!allowed) {
                song::Info("Not deleted (outside the arrangement folder): " + file.string());
                continue;
            }
            // symlink_status looks at the link itself, so a link whose target is gone still counts
            // as existing and is removed.
            if (!fs::exists(fs::symlink_status(file, ec))) continue;
            fs::remove(file, ec); // a link goes, never what it points to
            const fs::path folder = file.parent_path();
            // The file's folder goes too once it is empty, but never the arrangement folder. If
            // is_empty fails it returns false and the folder stays.
            if (fs::weakly_canonical(folder, ec) != fs::weakly_canonical(song::ArrPath, ec) &&
                fs::is_empty(folder, ec))
                fs::remove(folder, ec);
        }
    }
}

} // namespace

FileCommandsHost& FileHost()
{
    return currentFileHost ? *currentFileHost : batchFileHost;
}

void SetFileCommandsHost(FileCommandsHost* host)
{
    currentFileHost = host;
}

int BatchFileCommandsHost::OpenFile(bool noMessages)
{
    // With only an arrangement named, its name stands in for the MIDI file. The qualified call
    // below reaches the free function; unqualified, this method would call itself.
    if (SongFiles.MidiFileName.empty()) SongFiles.MidiFileName = SongFiles.ArrFilename;
    return mainwindow::OpenFile(noMessages);
}

bool SaveMidiFileIfChanged()
{
    const SongFileState& S = SongFiles;
    // No question when nothing changed or when the MIDI data belongs to the arrangement, whose own
    // save deals with it. True means the song may be left, not that something was written.
    if (!S.MidiChanged || SongFromArrangement() || SaveMidiInArrChecked ||
        SaveHostNow().SaveMidiInArrOption() || S.LiveInputArrangement)
        return true;
    switch (FileHost().AskSaveChangedMidi()) {
    case MidiSaveChoice::Save:
        return SaveMIDIfile(false, false);
    case MidiSaveChoice::SaveAs:
        return SaveMIDIfile(true, false);
    case MidiSaveChoice::SaveInArrangement:
        // Set before the save so that it is in force during it. While it stays set, the test above
        // also ends later calls without a question.
        SaveMidiInArrChecked = true;
        return SaveArr(SaveSender::Button);
    case MidiSaveChoice::No:
        break;
    }
    return true;
}

bool LeaveSong()
{
    // The MIDI data goes first because saving it can change the song's names, which the
    // arrangement save then uses. If it returns false, the arrangement is not saved at all.
    return SaveMidiFileIfChanged() && SaveArr(SaveSender::OnDemand);
}

bool SaveMIDIfile(bool saveAs, bool fromButton)
{
    SongFileState& S = SongFiles;
    FileCommandsHost& host = FileHost();
    // A song without a name cannot be written, so the command turns into "New MIDI file" and
    // reports false.
    if (S.MidiFileName.empty()) {
        NewMidiFile();
        return false;
    }
    song::TMidiIO& io = *song::MidiIO;
    // Once true, the flag is kept. Otherwise it is set by the toolbar button when the arrangement
    // holds MIDI data, or by "Save as"; it also selects which name the save starts from.
    if (!io.NewUnsavedFile) io.NewUnsavedFile = fromButton && S.ArrHasMidiData;
    if (!io.NewUnsavedFile) io.NewUnsavedFile = saveAs;
    std::string name = io.NewUnsavedFile ? S.MidiFileName : io.Filename;
    // Not written (declined, cancelled or failed): the changes stay marked and the next save
    // asks for a name again.
    if (!io.SaveFile(name, io.NewUnsavedFile, false)) return false;
    if (name != S.MidiFileName) {
        // Without a loaded arrangement no link to the old name exists, so the new name is taken
        // without a question.
        if (!S.ArrLoaded || S.ArrFilename.empty()) {
            S.MidiFileName = name;
        } else {
            switch (host.AskRenamedMidi(name)) {
            case RenamedMidiChoice::LinkArrangement: {
                S.MidiFileName = name;
                // Changes just the link in the file on disk; other unsaved changes of the
                // arrangement are not written here. A failed update is only reported, as the MIDI
                // file itself is already saved.
                platform::MemIniFile arr(S.ArrFilename);
                arr.WriteString("Arrangement", "Midi file", name);
                if (!arr.UpdateFile()) song::Info("Could not link " + S.ArrFilename + " to " + name);
                break;
            }
            // MidiFileName is left alone, so the open below loads the original pair again. That
            // path returns early and skips the marks and caption set at the end; any other answer
            // goes on to them.
            case RenamedMidiChoice::KeepOldLink:
                if (host.Ask(song::DlgKind::Confirmation,
                             "Do you want to restore the original MIDI file and Arrangement now?",
                             song::mbYes | song::mbNo, song::mrNo) == song::mrYes) {
                    host.OpenFile(true);
                    return true;
                }
                break;
            case RenamedMidiChoice::NewArrangement:
                MidiHasChanged(false);
                // The order matters: this save still runs under the old names. Only then do the
                // names change, and the new arrangement is marked as changed before the second
                // save.
                SaveArr(SaveSender::Button);
                S.MidiFileName = name;
                S.ArrFilename = DefaultArrName(name);
                ArrHasChanged(true);
                SetProgramCaption();
                SaveArr(SaveSender::Button);
                break;
            }
        }
    }
    MidiHasChanged(false);
    SetProgramCaption();
    host.MidiSaveEnabled(false);
    return true;
}

namespace {

// The table holds the tracks read again (the rows the arrangement added are not among them): the
// windows show them anew.
void AnnounceReadAgain()
{
    // The rows are announced before the single tracks, since their number may have changed. Track
    // numbers start at 1.
    Document().RowsChanged();
    for (int t = 1; t <= song::NumMidiTracks; ++t)
        Document().TrackEdited(t);
}

} // namespace

void ReOpenMIDIfile()
{
    SongFileState& S = SongFiles;
    FileCommandsHost& host = FileHost();
    song::TMidiIO& io = *song::MidiIO;
    // MIDI data held in the arrangement is read from there. Only if that fails and the user agrees
    // does the MIDI file take its place; the default answer is No.
    if (SongFromArrangement()) {
        platform::MemIniFile arr(S.ArrFilename);
        if (io.ReadMidiFromArr(arr)) {
            AnnounceReadAgain();
            host.Message(song::DlgKind::Information, "Done!");
            return;
        }
        if (host.Ask(song::DlgKind::Error,
                     "Could not read data from file " + S.ArrFilename + ". Try the original MIDI file?",
                     song::mbYes | song::mbNo, song::mrNo) != song::mrYes)
            return;
    }
    const bool read = io.ReadFile(S.MidiFileName, true);
    AnnounceReadAgain(); // also after a failed read, which may have left fewer tracks
    // A read that succeeds but yields no track is reported as a failure too.
    if (read && song::NumMidiTracks >= 1)
        host.Message(song::DlgKind::Information, "Done!");
    else
        host.Message(song::DlgKind::Error, "Could not read file " + S.MidiFileName);
}

void NewMidiFile()
{
    FileCommandsHost& host = FileHost();
    std::optional<std::string> count = host.AskTrackCount();
    if (!count) return;
    // The song that is replaced may hold unsaved work.
    if (!LeaveSong()) return;
    // The name carries the track count instead of a path: '?' and the count plus one. An answer of
    // 4 gives "?5"; text that is no number counts as 0 and gives "?1".
    std::string newName = std::to_string(ParseInt(*count).value_or(0) + 1);
    newName.insert(newName.begin(), '?');
    SongFiles.MidiFileName = newName;
    SongFiles.ArrFilename.clear();
    host.OpenFile(true);
    song::StartMarkers.Clear();
    // The lists are filled after the open, so they belong to the new song. Add's result becomes
    // ItemIndex, which selects the new entry at position 0.
    song::StartMarkers.ItemIndex = song::StartMarkers.Add("Start", 0);
    song::StopMarkers.Clear();
    song::StopMarkers.ItemIndex = song::StopMarkers.Add("End", 0);
    song::lbMarkers.ItemIndex = song::lbMarkers.Add("Start", 0);
    host.MarkerListsReset();
    Document().AnnounceValue(SongValue::Markers);
    host.ShowPage(1);
}

void ReloadIfChangedOnDisk(bool loading)
{
    SongFileState& S = SongFiles;
    FileCommandsHost& host = FileHost();
    if (loading || !song::MidiIO || S.MidiFileName.empty()) return;
    song::TMidiIO& io = *song::MidiIO;
    // Nothing to do when the song was not read from this file, when no age was recorded, or when
    // the file is no newer than the recorded age.
    if (S.MidiFileName != io.Filename || io.File_Age <= 0 || song::MyFileAge(S.MidiFileName) <= io.File_Age)
        return;
    if (!ReloadChangedToAll) {
        int answer = host.Ask(song::DlgKind::Confirmation,
                              "The MIDI file \"" + S.MidiFileName + "\" has changed. Do you want to reload?",
                              song::mbYes | song::mbNo | song::mbYesToAll, song::mrNo);
        if (answer == song::mrNo || answer == song::mrCancel) {
            // The song stays as it is: asked again only when the file changes again.
            io.File_Age = song::MyFileAge(S.MidiFileName);
            return;
        }
        // Kept beyond this call: later changes on disk then reload without the question.
        if (answer == song::mrYesToAll) ReloadChangedToAll = true;
    }
    // Only the arrangement is saved, because the MIDI data is about to be replaced from disk. If
    // the save returns false the recorded age is unchanged, so the next check asks again.
    if (!SaveArr(SaveSender::OnDemand)) return;
    if (!S.ArrFilename.empty()) {
        // The MIDI file's name is taken from the arrangement.
        S.MidiFileName.clear();
        io.Filename.clear();
    }
    host.OpenFile(true);
    host.StatusText("Re-loaded MIDI file (and arrangement)!");
}

void ReloadChangedBanks()
{
    if (!banks::Sf2Pool || !banks::Sf2Pool->CheckChanged(false)) return;
    // A reloaded bank has new presets: every program entry that plays from it looks its preset
    // up again (the old ones went with the old content).
    for (int t = 1; t <= song::NumTracks && t <= song::MaxTracks; ++t) {
        for (song::TProgsRec& p : song::Tracks[t].Progs) {
            if (!p.Sf2 || !p.Sf2->Updated) continue;
            // A copy, so that a different bank coming back from Find_Preset can be told from the
            // entry's own; only then are Sf2 and Sf2Orig changed.
            std::shared_ptr<banks::TSf2Riff> bank = p.Sf2;
            banks::RPresetData* preset = nullptr;
            Find_Preset(0, bank, p.ArrPreset, p.ArrBank, true, false, preset, false);
            // Null when no preset was found, so the entry does not keep a pointer into the bank's
            // old content.
            p.PPreset = preset;
            if (bank != p.Sf2) {
                p.Sf2 = bank;
                p.Sf2Orig = bank ? bank->FileName : std::string();
            }
        }
    }
    // The marks are cleared only after the loop: several entries can share a bank, and clearing it
    // at the first would skip the others. The default bank is handled apart from the pool's list.
    if (banks::DefaultSf2) banks::DefaultSf2->Updated = false;
    for (const auto& bank : banks::Sf2Pool->Sf2List())
        if (bank) bank->Updated = false;
    CheckSelPresetData();
    Document().TrackChanged(kAllTracks, TrackValue::SoundSource, false);
}

void CheckChangedFiles(bool loading)
{
    if (loading || DefaultSoundFont.SelectingDefaultSf2) return;
    ReloadChangedBanks();
    ReloadIfChangedOnDisk(false);
}

bool RewriteWithBackup()
{
    SongFileState& S = SongFiles;
    // Without a loaded arrangement file there is nothing to back up.
    if (!S.ArrLoaded || S.ArrFilename.empty()) return SaveArr(SaveSender::Button);
    const std::string backup = S.ArrFilename + std::string(kBackupSuffix);
    std::error_code ec;
    // copy_file refuses an existing target, so the previous backup has to go first. A missing one
    // is no error; a failed removal skips the copy and leads to the question below.
    fs::remove(backup, ec); // a link goes as a link; a folder only when empty
    // A copy, not a move: the save rewrites the file in place and keeps what other parts of
    // the program stored in it (MIDI data, plug-in programs).
    if (!ec) fs::copy_file(S.ArrFilename, backup, ec);
    if (ec &&
        FileHost().Ask(song::DlgKind::Confirmation, "Could not create backup file. Still want to proceed?",
                       song::mbYes | song::mbNo, song::mrNo) != song::mrYes)
        return false;
    return SaveArr(SaveSender::Button);
}

bool SaveWithMidiData()
{
    // Must precede the save. It stays set afterwards, so SaveMidiFileIfChanged no longer asks
    // about changed MIDI data.
    SaveMidiInArrChecked = true;
    return SaveArr(SaveSender::Button);
}

bool SaveArrangementCopy(const std::string& file)
{
    SongFileState& S = SongFiles;
    const std::string name = S.ArrFilename;
    // Both marks are remembered because the save may change them. They and the name are put back
    // whether or not it succeeded, so the song in use still counts as unsaved if it did before.
    const bool midiChanged = S.MidiChanged, arrChanged = song::ArrChanged;
    S.ArrFilename = file;
    const bool saved = SaveArr(SaveSender::Button);
    S.ArrFilename = name;
    Document().SetChangeMarks(midiChanged, arrChanged);
    SetProgramCaption();
    return saved;
}

bool SaveForMidiInputMode()
{
    // The default answer is Yes, so a run without windows goes on to save.
    if (FileHost().Ask(song::DlgKind::Confirmation,
                       "Save as an Arrangement to be used with Live Midi Input playback?",
                       song::mbYes | song::mbNo, song::mrYes) == song::mrNo)
        return false;
    return SaveArr(SaveSender::LiveInput);
}

std::string OpenDialogStartFile()
{
    const SongFileState& S = SongFiles;
    // The arrangement is used only if it was opened last and has a name; in every other case the
    // MIDI file is.
    std::string start = LastOpenWasArr && !S.ArrFilename.empty() ? S.ArrFilename : S.MidiFileName;
    return platform::FileExists(start) ? start : std::string();
}

bool OpenChosenFile(const std::string& chosen, const std::string& startFile)
{
    SongFileState& S = SongFiles;
    LastOpenWasArr = !song::IsMidiFile(chosen);
    if (!LeaveSong()) return false;
    // Choosing the file the dialog started with leaves the names alone, so the current MIDI file
    // and arrangement are opened again together. Otherwise one name is set and the other cleared,
    // so no old partner stays attached.
    if (chosen != startFile) {
        if (song::IsMidiFile(chosen)) {
            S.MidiFileName = chosen;
            S.ArrLoaded = false;
            S.ArrFilename.clear();
        } else {
            S.ArrFilename = chosen;
            S.MidiFileName.clear();
        }
    }
    // The path ends in a slash: "/music/a.mid" gives "/music/". For a newly chosen arrangement the
    // MIDI name is still empty and the old path stays.
    if (!S.MidiFileName.empty()) S.MidiPath = fs::path(S.MidiFileName).parent_path().string() + "/";
    // Any result but 0 is a failure, and the page is then not changed.
    if (FileHost().OpenFile(false) != 0) return false;
    FileHost().ShowPage(3);
    return true;
}

bool OpenArrangementFromMenu(const std::string& file)
{
    SongFileState& S = SongFiles;
    if (!SaveMidiFileIfChanged()) return false;
    // True when the open arrangement has the old extension and the chosen file is the same name
    // with the current one. The arrangement save is then skipped, while the MIDI question above is
    // still asked.
    const bool twinOfOpen =
        song::LowCaseFileExt(S.ArrFilename) == kOldArrExt && WithExt(S.ArrFilename, kArrExt) == file;
    if (!twinOfOpen && !SaveArr(SaveSender::OnDemand)) return false;
    S.MidiFileName.clear();
    S.ArrFilename = file;
    S.ReadArrData = true;
    if (FileHost().OpenFile(false) != 0) return false;
    FileHost().ShowPage(3);
    return true;
}

bool DeleteArrangement(const std::string& file)
{
    SongFileState& S = SongFiles;
    if (file.empty()) return false;
    // An arrangement that is not open goes without a question, and the song in use is not touched.
    if (file != S.ArrFilename) {
        EraseArrVSTPresets(file);
        return true;
    }
    if (FileHost().Ask(song::DlgKind::Confirmation,
                       "You have selected to erase the arrangement you have open.\r\n"
                       "Please confirm thas this was your intention.",
                       song::mbYes | song::mbNo, song::mrNo) == song::mrNo)
        return false;
    EraseArrVSTPresets(file);
    S.ArrFilename.clear();
    S.ArrLoaded = false;
    // Turned off only for the reopen, so that the song comes back from its MIDI file without
    // arrangement data, then turned on again for later opens.
    S.ReadArrData = false;
    FileHost().OpenFile(true);
    S.ReadArrData = true;
    return true;
}

void EraseArrVSTPresets(const std::string& file, const std::string& programDataFolder)
{
    FileCommandsHost& host = FileHost();
    {
        // The program files have to be found while the arrangement can still be read. The block
        // ends the reader's life before the file is removed.
        const platform::MemIniFile arr(file);
        std::vector<std::string> chains = {"VST Main Bus Effects"};
        for (int n = 1; n <= 16; ++n)
            chains.push_back(song::Fmt("VST Bus%d Effects", n));
        for (const std::string& chain : chains)
            for (const auto& [key, value] : arr.ReadSectionPairs(chain)) {
                if (!key.empty() && key[0] == '?') continue;
                // The plug-in's file is the part before the first '?': "echo.dll?1" gives
                // "echo.dll", and a value without '?' is used whole. Without an ID the sections
                // cannot be named, so that plug-in's program files stay.
                if (std::optional<std::string> uid = host.EffectUID(value.substr(0, value.find('?'))))
                    DeleteProgramFiles(arr, *uid, programDataFolder);
            }
    }
    std::error_code ec;
    fs::remove(file, ec);
    host.StatusText("File " + file + " has been deleted.");
    host.ArrangementDeleted(file);
}

std::optional<ExternalCommand> ExternalEditorCommand()
{
    FileCommandsHost& host = FileHost();
    if (SongFromArrangement()) {
        host.Message(
            song::DlgKind::Information,
            "The MIDI data is now stored in the Arrangement file and connot be edited externally. You need "
            "the export the MIDI data at first, and create a new Arrangement for it.");
        return std::nullopt;
    }
    std::string editor;
    bool relative = false;
    // Without a settings file the editor stays empty and ends in the message below.
    if (std::string settings = host.SettingsFile(); !settings.empty()) {
        const platform::MemIniFile ini(settings);
        editor = ini.ReadString("Options", "External MIDI Editor", "");
        relative = ini.ReadBool("Files", "Use relative Midi Editor", false);
    }
    // A stored path that exists is used as it is; relocation is tried only for one that is not
    // found, and the result is checked again.
    if (relative && !editor.empty() && !platform::FileExists(editor)) editor = platform::RelocatePath(editor);
    if (editor.empty() || !platform::FileExists(editor)) {
        host.Message(song::DlgKind::Error, "No Midi Editor defined. Go to Setup to define it.");
        return std::nullopt;
    }
    // The MIDI file is an argument of its own, so spaces in its name need no quoting.
    return ExternalCommand{editor, {SongFiles.MidiFileName}};
}

} // namespace mainwindow
