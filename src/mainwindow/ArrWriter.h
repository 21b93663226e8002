#pragma once
// Saving the arrangement: the one writer of the arrangement file, the question that offers to
// save changes before a song is replaced, the change marks of the arrangement and the MIDI data,
// and the window caption that shows them. What the windows must show or answer goes through
// SaveHost.
#include "mainwindow/OpenFile.h"
#include "song/SongHost.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class MemIniFile;
}

namespace mainwindow {

// Who asked for the save; it decides what is asked and written.
enum class SaveSender {
    OnDemand,  // save a changed arrangement when allowed, after asking
    SaveAs,    // under a name chosen in the save dialog
    LiveInput, // a live-input arrangement from the current song, under a chosen name
    VolAuto,   // the volume automation lanes only
    BPMAuto,   // the tempo-factor lane only
    Button,    // the save button and menu items: current or default name, no question
};

struct MainReverbValues
{
    int amount = 0, width = 0, roomSize = 0;
    bool enabled = false;
};

// The values of the synth panel, mixer, piano roll and main window that the arrangement keeps.
// `values` has the form the reader hands back to the windows.
struct ArrWindowValues
{
    ArrangementValues values;
    MainReverbValues mainReverb;
    bool recVolAuto = false, recBPMAuto = false; // lanes recorded and not yet saved
    int focusedTrack = 0;
};

// A track's VST instrument as the arrangement names it.
struct VstiEntry
{
    std::string file;
    int program = 0;
    std::optional<std::pair<int, int>> editorPos; // the editor window's left and top, when it exists
};

// What saving the arrangement asks of the windows. Abstract: the main window's menus answer
// (mainwindow::ui::TArrangementMenus); BatchSaveHost saves as a run without windows does.
class SaveHost
{
  public:
    virtual ~SaveHost() = default;

    virtual int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) = 0;
    virtual void ErrorBox(std::string_view text) = 0;
    // The save dialog: initial folder and file name; the chosen file or none (cancel).
    virtual std::optional<std::string> AskSaveArrName(const std::string& folder, const std::string& name) = 0;

    // Options of the settings window and the state of other windows.
    virtual bool SaveWhenExitOption() = 0;
    virtual bool SaveMidiInArrOption() = 0;
    virtual bool VSTHasChanged() = 0;
    virtual bool PracticeWindowVisible() = 0;
    virtual bool PreviewPlaying() = 0;
    virtual std::string PreviewFile() = 0;
    virtual std::string SettingsFile() = 0;
    // What the windows hold (DocumentWindowValues: the document's values).
    virtual ArrWindowValues WindowValues() = 0;
    // The track's instrument file, program and editor place (TrackVstInstrument asks the instrument).
    virtual std::optional<VstiEntry> VstInstrument(int track) = 0;
    // The name of MIDI-out device `index` (0-based), as the arrangement stores it.
    virtual std::string MidiOutPortName(int index) = 0;

    // Other parts of the program that store their own keys in the arrangement.
    virtual void SaveOtherOptions(platform::MemIniFile* arr) = 0;
    // The effect chains (SaveRackVSTConfig: the program's rack, or the file's chains kept).
    virtual void SaveVSTConfig(platform::MemIniFile& arr, const ArrWindowValues& values) = 0;
    // The bank pool recounts and re-links its banks before they are named in the file.
    virtual void UpdateBankPool() = 0;

    // What the windows show (the caption comes through the document's announcements).
    virtual void MidiSaveEnabled(bool enabled) = 0;
    virtual void SaveMidiInArrItemEnabled(bool enabled) = 0;
    virtual void AutomationSaved(bool volumeLanes) = 0;
    // A new arrangement file exists: the open menu and the browser's lookup are rebuilt.
    virtual void ArrangementFilesChanged() = 0;
    virtual void AddFileToMostRecent(const std::string& file) = 0;
};

// The document's values, as the windows reported them.
ArrWindowValues DocumentWindowValues();
// The track's VST instrument as the program's rack holds it.
std::optional<VstiEntry> TrackVstInstrument(int track);
// The chains of the program's VST rack and the instruments' changed programs; without a rack the
// file's chains stay and only the use mode is written.
void SaveRackVSTConfig(platform::MemIniFile& arr);

// A save without windows: no boxes, default answers, no name chosen, the document's values.
class BatchSaveHost : public SaveHost
{
  public:
    int Ask(song::DlgKind, std::string_view, unsigned, int defaultAnswer) override { return defaultAnswer; }
    void ErrorBox(std::string_view) override {}
    std::optional<std::string> AskSaveArrName(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    bool SaveWhenExitOption() override { return true; }
    bool SaveMidiInArrOption() override { return false; }
    bool VSTHasChanged() override { return false; }
    bool PracticeWindowVisible() override { return false; }
    bool PreviewPlaying() override { return false; }
    std::string PreviewFile() override { return {}; }
    std::string SettingsFile() override { return {}; }
    ArrWindowValues WindowValues() override { return DocumentWindowValues(); }
    std::optional<VstiEntry> VstInstrument(int track) override { return TrackVstInstrument(track); }
    std::string MidiOutPortName(int) override { return {}; }
    void SaveOtherOptions(platform::MemIniFile*) override {}
    void SaveVSTConfig(platform::MemIniFile& arr, const ArrWindowValues&) override { SaveRackVSTConfig(arr); }
    void UpdateBankPool() override {}
    void MidiSaveEnabled(bool) override {}
    void SaveMidiInArrItemEnabled(bool) override {}
    void AutomationSaved(bool) override {}
    void ArrangementFilesChanged() override {}
    void AddFileToMostRecent(const std::string&) override {}
};

SaveHost& SaveHostNow();
void SetSaveHost(SaveHost* host); // nullptr: a BatchSaveHost

// "Save with MIDI data" is ticked.
inline bool SaveMidiInArrChecked = false;

inline constexpr std::string_view kNoArrangementText =
    "The Arrangement for this Midi file has changed.\r\nCurrently there is no Arrangement file.\r\n"
    "Do you want to create one now?";
inline constexpr std::string_view kCannotOpenArrText = "Cannot open Arrangement file for writing!";
inline constexpr std::string_view kCannotWriteArrText = "Could not write to file. Please try again later!";
inline constexpr std::string_view kCvarrToC2arrText =
    "The Arrangement file will be saved in Corvalune2 format with the extension .c2arr";

// Saves the arrangement. False when the user cancelled or the file could not be written: the
// caller must not go on with what would lose the changes.
bool SaveArr(SaveSender sender);

// Writes the arrangement's keys for a full save into arr (without the equaliser and reverb
// records of the channels, which every save writes: WriteChannelEffects).
void WriteArrangement(platform::MemIniFile& arr, SaveSender sender, const ArrWindowValues& v);
void WriteChannelEffects(platform::MemIniFile& arr);
void SaveVolAuto(platform::MemIniFile& arr, const ArrWindowValues& v);
void SaveBPMAuto(platform::MemIniFile& arr, const ArrWindowValues& v);
// Removes every key of a section but keeps its place in the file.
void ClearSection(platform::MemIniFile& arr, std::string_view section);

// Change marks.
void ArrHasChanged(bool yes);
void MidiHasChanged(bool yes);

// The main window's caption from the file names and change marks.
std::string ProgramCaption();
void SetProgramCaption();

// The default arrangement of the open MIDI file: ArrPath + its name + ".c2arr".
std::string DefaultArrName(const std::string& midiFile);

} // namespace mainwindow
