#pragma once
// Saving the arrangement: the one writer of the arrangement file, the question that offers to
// save changes before a song is replaced, the change marks of the arrangement and the MIDI data,
// and the window caption that shows them. What the windows must show or answer goes through
// SaveHost; the defaults act as a save without windows.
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

class SaveHost
{
  public:
    virtual ~SaveHost() = default;

    virtual int Ask(song::DlgKind /*kind*/, std::string_view /*text*/, unsigned /*buttons*/,
                    int defaultAnswer)
    {
        return defaultAnswer;
    }
    virtual void ErrorBox(std::string_view /*text*/) {}
    // The save dialog: initial folder and file name; the chosen file or none (cancel).
    virtual std::optional<std::string> AskSaveArrName(const std::string& /*folder*/,
                                                      const std::string& /*name*/)
    {
        return std::nullopt;
    }

    // Options of the settings window and the state of other windows.
    virtual bool SaveWhenExitOption() { return true; }
    virtual bool SaveMidiInArrOption() { return false; }
    virtual bool VSTHasChanged() { return false; }
    virtual bool PracticeWindowVisible() { return false; }
    virtual bool PreviewPlaying() { return false; }
    virtual std::string PreviewFile() { return {}; }
    virtual std::string SettingsFile() { return {}; }
    // What the windows hold; the default is the document's values (Document().Values()).
    virtual ArrWindowValues WindowValues();
    // The track's instrument file, program and editor place (the default asks the instrument).
    virtual std::optional<VstiEntry> VstInstrument(int track);
    virtual std::string MidiOutPortName(int /*index*/) { return {}; }

    // Other parts of the program that store their own keys in the arrangement.
    virtual void SaveOtherOptions(platform::MemIniFile* /*arr*/) {}
    // The effect chains; the default keeps the file's chains and writes the use mode.
    virtual void SaveVSTConfig(platform::MemIniFile& arr, const ArrWindowValues& values);
    virtual void UpdateBankPool() {}

    // What the windows show (the caption comes through the document's announcements).
    virtual void MidiSaveEnabled(bool /*enabled*/) {}
    virtual void SaveMidiInArrItemEnabled(bool /*enabled*/) {}
    virtual void AutomationSaved(bool /*volumeLanes*/) {}
    // A new arrangement file exists: the open menu and the browser's lookup are rebuilt.
    virtual void ArrangementFilesChanged() {}
    virtual void AddFileToMostRecent(const std::string& /*file*/) {}
};

SaveHost& SaveHostNow();
void SetSaveHost(SaveHost* host); // nullptr restores the windowless host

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
