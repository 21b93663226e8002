#pragma once
// The main window's file commands around the song and its arrangement: leaving changed MIDI
// data, saving the MIDI file, reloading, a new empty song, reloading a file changed on disk,
// the arrangement's save variants, opening an arrangement from the menus and deleting one.
// Dialogs and windows are reached through FileCommandsHost.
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

// What the file commands ask of the windows. Abstract: the main window's menus answer every
// question (mainwindow::ui::TArrangementMenus); BatchFileCommandsHost answers as a run without
// windows (no boxes, default answers, nothing saved under a new name).
class FileCommandsHost
{
  public:
    virtual ~FileCommandsHost() = default;
    virtual int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) = 0;
    virtual void Message(song::DlgKind kind, std::string_view text) = 0;
    // The "Save file" box: "The MIDI data has changed. Save now?"
    virtual MidiSaveChoice AskSaveChangedMidi() = 0;
    // The window "Saved MIDI with new name".
    virtual RenamedMidiChoice AskRenamedMidi(const std::string& newName) = 0;
    // The input box of "New MIDI file"; none when cancelled.
    virtual std::optional<std::string> AskTrackCount() = 0;
    // The song open (OpenFile of the song state) and the page shown afterwards.
    virtual int OpenFile(bool noMessages) = 0;
    virtual void ShowPage(int page) = 0;
    virtual void StatusText(std::string_view text) = 0;
    virtual std::string SettingsFile() = 0;
    // The unique ID of an effect plug-in in the installed catalogue; none for unknown files
    // (a plug-in named in a file is never loaded to find out).
    virtual std::optional<std::string> EffectUID(const std::string& pluginFile) = 0;
    // A file was deleted: the playlist entry goes, the menus and the browser's lookup are rebuilt.
    virtual void ArrangementDeleted(const std::string& file) = 0;
    // "Save MIDI file" and the save button.
    virtual void MidiSaveEnabled(bool enabled) = 0;
    // The marker lists of a new song: the synth panel and the piano roll show them again.
    virtual void MarkerListsReset() = 0;
};

class BatchFileCommandsHost : public FileCommandsHost
{
  public:
    int Ask(song::DlgKind, std::string_view, unsigned, int defaultAnswer) override { return defaultAnswer; }
    void Message(song::DlgKind, std::string_view) override {}
    MidiSaveChoice AskSaveChangedMidi() override { return MidiSaveChoice::No; }
    RenamedMidiChoice AskRenamedMidi(const std::string&) override { return RenamedMidiChoice::KeepOldLink; }
    std::optional<std::string> AskTrackCount() override { return std::nullopt; }
    int OpenFile(bool noMessages) override;
    void ShowPage(int) override {}
    void StatusText(std::string_view) override {}
    std::string SettingsFile() override { return {}; }
    std::optional<std::string> EffectUID(const std::string&) override { return std::nullopt; }
    void ArrangementDeleted(const std::string&) override {}
    void MidiSaveEnabled(bool) override {}
    void MarkerListsReset() override {}
};

FileCommandsHost& FileHost();
void SetFileCommandsHost(FileCommandsHost* host); // nullptr: a BatchFileCommandsHost

inline bool ReloadChangedToAll = false;

// Offers to save changed MIDI data before the song is left. False when the user cancelled the
// save or it failed: the song must not be left then.
bool SaveMidiFileIfChanged();
// Both save questions before the song is replaced or the program ends (MIDI data, then the
// arrangement); false when either was cancelled or failed.
bool LeaveSong();
// "Save MIDI file" (saveAs: "Save MIDI file as...", fromButton: the toolbar button). True when
// the file was written.
bool SaveMIDIfile(bool saveAs, bool fromButton);
// "Re-load MIDI file".
void ReOpenMIDIfile();
// "New MIDI file": the question for the number of tracks, then the new song.
void NewMidiFile();
// The program became active: reloads a MIDI file that changed on disk (after asking). No leaves
// the song as it is until the file changes again.
void ReloadIfChangedOnDisk(bool loading);
// Banks of the song changed on disk are reloaded after asking (Yes, No, Yes to all; No asks again
// only when the file changes again); the entries that play from them find their presets again.
void ReloadChangedBanks();
// The activation checks: changed banks, then the changed MIDI file (nothing while a file opens
// or the default SoundFont is being chosen).
void CheckChangedFiles(bool loading);
// "Rewrite (with backup)": the old file becomes the backup, then the arrangement is saved.
bool RewriteWithBackup();
// "Save with MIDI data".
bool SaveWithMidiData();
// The arrangement as it is now, saved under another name (the MIDI writer's stamped backup): the
// arrangement in use keeps its name and both change marks stay as they were.
bool SaveArrangementCopy(const std::string& file);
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
