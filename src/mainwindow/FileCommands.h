#pragma once
// The main window's file commands around the song and its arrangement: leaving changed MIDI
// data, saving the MIDI file, reloading, a new empty song, reloading a file changed on disk,
// the arrangement's save variants, opening an arrangement from the menus and deleting one.
// Dialogs and windows are reached through FileCommandsHost; the defaults answer as a batch run.
#include "song/SongHost.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

// The answers of the "Save file" box for changed MIDI data.
enum class MidiSaveChoice { Save, SaveAs, SaveInArrangement, No };
// The answers of "Saved MIDI with new name".
enum class RenamedMidiChoice { LinkArrangement = 0, KeepOldLink = 1, NewArrangement = 2 };

class FileCommandsHost
{
  public:
    virtual ~FileCommandsHost() = default;
    virtual int Ask(song::DlgKind /*kind*/, std::string_view /*text*/, unsigned /*buttons*/,
                    int defaultAnswer)
    {
        return defaultAnswer;
    }
    virtual void Message(song::DlgKind /*kind*/, std::string_view /*text*/) {}
    virtual MidiSaveChoice AskSaveChangedMidi() { return MidiSaveChoice::No; }
    virtual RenamedMidiChoice AskRenamedMidi(const std::string& /*newName*/)
    {
        return RenamedMidiChoice::KeepOldLink;
    }
    // The input box of "New MIDI file"; none when cancelled.
    virtual std::optional<std::string> AskTrackCount() { return std::nullopt; }
    // The song open (OpenFile of the song state) and the page shown afterwards.
    virtual int OpenFile(bool noMessages);
    virtual void ShowPage(int /*page*/) {}
    virtual void StatusText(std::string_view /*text*/) {}
    virtual std::string SettingsFile() { return {}; }
    // The mounted drive roots, for an editor path kept relative to its drive.
    virtual std::vector<std::string> MountedDrives() { return {"/"}; }
    // The unique ID of an effect plug-in in the installed catalogue; none for unknown files
    // (a plug-in named in a file is never loaded to find out).
    virtual std::optional<std::string> EffectUID(const std::string& /*pluginFile*/) { return std::nullopt; }
    // A file was deleted: the playlist entry goes, the menus and the browser's lookup are rebuilt.
    virtual void ArrangementDeleted(const std::string& /*file*/) {}
    virtual void MidiSaveEnabled(bool /*enabled*/) {}
    virtual void MarkerListsReset() {}
};

FileCommandsHost& FileHost();
void SetFileCommandsHost(FileCommandsHost* host); // nullptr restores the batch host

inline bool ReloadChangedToAll = false;

// Offers to save changed MIDI data before the song is left.
void SaveMidiFileIfChanged();
// "Save MIDI file" (saveAs: "Save MIDI file as...", fromButton: the toolbar button).
void SaveMIDIfile(bool saveAs, bool fromButton);
// "Re-load MIDI file".
void ReOpenMIDIfile();
// "New MIDI file": the question for the number of tracks, then the new song.
void NewMidiFile();
// The program became active: reloads a MIDI file that changed on disk (after asking).
void ReloadIfChangedOnDisk(bool loading);
// "Rewrite (with backup)": the old file becomes the backup, then the arrangement is saved.
bool RewriteWithBackup();
// "Save with MIDI data".
bool SaveWithMidiData();
// "Save Arrangement for MIDI Input mode...".
bool SaveForMidiInputMode();
// A file chosen in the open dialog (startFile: the one the dialog started with). False when the
// user cancelled a save question or the open failed.
inline bool LastOpenWasArr = false;
bool OpenChosenFile(const std::string& chosen, const std::string& startFile);
// The file the open dialog starts with: the arrangement after an arrangement was opened last,
// else the MIDI file; empty when it does not exist.
std::string OpenDialogStartFile();
// An arrangement chosen from the open menu or the recent lists.
bool OpenArrangementFromMenu(const std::string& file);
// "Delete arrangement" for a chosen file; the open arrangement only after confirmation.
bool DeleteArrangement(const std::string& file);
// Deletes an arrangement file and the plug-in program files it refers to inside the
// arrangement folder or the program-data folder given.
void EraseArrVSTPresets(const std::string& file, const std::string& programDataFolder = {});

// The external MIDI editor: the program and its arguments (never a shell command line), or
// none with the message shown.
struct ExternalCommand
{
    std::string program;
    std::vector<std::string> arguments;
};
std::optional<ExternalCommand> ExternalEditorCommand();

inline constexpr std::string_view kBackupSuffix = "_BUP";

} // namespace mainwindow
