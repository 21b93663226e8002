#pragma once
// Giving the programs of the tracks their sound sources: the search for a bank and preset with
// all its fall-backs (Assign_Preset), the resolution of a bank:preset to the preset the engine
// plays (Find_Preset), the per-channel assignment of a bank file (AssignSf2FileAll) and the
// logic of the "Assign SoundFont file" and "Assign Preset" commands.
//
// Everything here runs on the GUI thread. Windows (message boxes, the presets dialog, the open
// dialog, the VST catalogue, the grid) are reached through AssignHost.
#include "song/SongHost.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace banks {
class TSf2Riff;
struct RPresetData;
} // namespace banks

namespace mainwindow {

// Where Assign_Preset starts looking (members 0, 1, 2, 4, 5).
class TUSEWHAT
{
  public:
    TUSEWHAT() = default;
    TUSEWHAT(std::initializer_list<int> members)
    {
        for (int m : members)
            bits_ |= static_cast<uint8_t>(1u << m);
    }
    bool Has(int member) const { return (bits_ >> member) & 1u; }

  private:
    uint8_t bits_ = 0;
};

inline constexpr std::string_view kPresetNotFoundText =
    "Preset not found in the selected sound source. The default SoundFont will be used instead.";
inline constexpr std::string_view kCouldNotAssignText = "Could not assign SoundFont/Preset";
inline constexpr std::string_view kFileTypeNotSupportedText = "File type not supported";
inline constexpr std::string_view kNoDialogText =
    "Could not display File Open or Save dialog. Please try again later.";

// Result of handing a ".dll" (or ".so") name to the VST catalogue.
enum class VstAssign { NotInCatalogue, Assigned, NoInstrument };

// What the assignment asks of the windows and of other parts of the program. Abstract: the main
// window answers (mainwindow::ui's AssignWindowsHost); BatchAssignHost answers as a run without
// windows (boxes go to the log, dialogs keep what they were given).
class AssignHost
{
  public:
    virtual ~AssignHost() = default;

    // A message box with OK.
    virtual void Message(song::DlgKind kind, std::string_view text) = 0;
    // A question returning the button pressed (song::ModalResult).
    virtual int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) = 0;

    // The presets dialog shown modally for a track: in the bank and pair proposed, out the
    // user's choice.
    virtual void ChoosePreset(int track, std::shared_ptr<banks::TSf2Riff>& bank, int& bankNr,
                              int& presetNr) = 0;
    // Opens the presets dialog modeless for a track ("Assign Preset").
    virtual void ShowPresetsDialog(int track, bool drumsOnly) = 0;

    // The VST catalogue: assigns the instrument file to the track (and, when the catalogue says
    // so, to the other tracks of its channel) and sets its program (RackAssignVstInstrument: on
    // the program's VST rack).
    virtual VstAssign AssignVstInstrument(int track, const std::string& file, int program) = 0;
    // The track's instrument is still known to the synth panel; its editor window is shown.
    virtual bool VstInstrumentOk(int track) = 0;
    virtual void ShowVstEditor(int track) = 0;
    // Closes the instrument's editor window and takes the instrument from the track (it stays loaded).
    virtual void CloseVstEditor(int track) = 0;

    // The open dialog of "Assign SoundFont file": the chosen file, or none when cancelled. The
    // preset pane's choice comes back in paneBank/panePreset.
    virtual std::optional<std::string> ChooseSoundFile(std::string_view title, const std::string& initialFile,
                                                       int& paneBank, int& panePreset) = 0;
    // The "Assign file" dialog for a track with several programs: 0 the whole track, 1 the
    // current program only, 2 from the current program to the end.
    virtual int AssignFileScope(int track) = 0;

    // The preset the user chose lives in a GIGA bank: its dimension choice is offered.
    virtual void RefreshGigaDims() = 0;
    // The engine: running, and told of a track's new preset.
    virtual bool EngineRunning() = 0;
    virtual void NewPreset(int track) = 0;
    // The grid, the meters and the preset views show the track's current program again.
    virtual void Show_Preset(int track, int num) = 0;
    virtual void RepaintGrid() = 0;
    // The tracks grid's focus and selection.
    virtual int FocusedTrack() = 0;
    virtual bool TrackSelected(int track) = 0;
    // The sound-file manager's history and its lookup among known files.
    virtual void AddToHistoryList(const std::string& file) = 0;
    virtual banks::RPresetData* FindDefBankPreset(int bank, int preset) = 0;
    // The settings file ("Last Sf2 files"); empty: none.
    virtual std::string SettingsFile() = 0;
    // ---- sound sources of an arrangement ----
    // The folder history's search for a file that moved; the file itself when not found.
    virtual std::string SearchForFile(const std::string& file) = 0;
    // The open dialog for a missing bank file; none when cancelled.
    virtual std::optional<std::string> LookForMissingBank(std::string_view title, const std::string& folder,
                                                          const std::string& fileName) = 0;
    // Index of a MIDI-out port in the settings window's list; -1 when not listed.
    virtual int MidiOutPortIndex(const std::string& name) = 0;
    // The track plays through a MIDI-out port: its mixer volume bar is disabled.
    virtual void DisableVolumeBar(int track) = 0;
    // Assigns the catalogue's instrument file to the track and sets its program; false when it is
    // not in the catalogue or cannot be loaded.
    virtual bool AssignVstFromArrangement(int track, const std::string& file, int program) = 0;
    // Moves the instrument's editor window (kept on the screen).
    virtual void PlaceVstEditor(int track, int left, int top) = 0;

    // ---- the default SoundFont ----
    // The open dialog "Select default SoundFont"; none when cancelled.
    virtual std::optional<std::string> ChooseDefaultSoundFont(const std::string& initialFile) = 0;
    // The MIDI-input button is down (live input).
    virtual bool MidiInputOn() = 0;
    // The settings window shows the new default.
    virtual void DefaultSoundFontChanged(const std::string& file) = 0;
    // The main window closes (no default SoundFont at all).
    virtual void CloseMainWindow() = 0;
};

// What every host does the same way, on the program's VST rack (playback::vst::VstRack); without
// a rack no instrument is assigned.
VstAssign RackAssignVstInstrument(int track, const std::string& file, int program,
                                  const std::string& settingsFile);
bool RackVstInstrumentOk(int track);
void RackShowVstEditor(int track);
void RackCloseVstEditor(int track);
bool RackAssignVstFromArrangement(int track, const std::string& file, int program);
void RackPlaceVstEditor(int track, int left, int top);

class BatchAssignHost : public AssignHost
{
  public:
    void Message(song::DlgKind kind, std::string_view text) override;
    int Ask(song::DlgKind, std::string_view, unsigned, int defaultAnswer) override { return defaultAnswer; }
    void ChoosePreset(int, std::shared_ptr<banks::TSf2Riff>&, int&, int&) override {}
    void ShowPresetsDialog(int, bool) override {}
    VstAssign AssignVstInstrument(int track, const std::string& file, int program) override
    {
        return RackAssignVstInstrument(track, file, program, SettingsFile());
    }
    bool VstInstrumentOk(int track) override { return RackVstInstrumentOk(track); }
    void ShowVstEditor(int track) override { RackShowVstEditor(track); }
    void CloseVstEditor(int track) override { RackCloseVstEditor(track); }
    std::optional<std::string> ChooseSoundFile(std::string_view, const std::string&, int&, int&) override
    {
        return std::nullopt;
    }
    int AssignFileScope(int) override { return 1; }
    void RefreshGigaDims() override {}
    bool EngineRunning() override { return false; }
    void NewPreset(int) override {}
    void Show_Preset(int, int) override {}
    void RepaintGrid() override {}
    int FocusedTrack() override { return 0; }
    bool TrackSelected(int) override { return false; }
    void AddToHistoryList(const std::string&) override {}
    banks::RPresetData* FindDefBankPreset(int, int) override { return nullptr; }
    std::string SettingsFile() override { return {}; }
    std::string SearchForFile(const std::string& file) override { return file; }
    std::optional<std::string> LookForMissingBank(std::string_view, const std::string&,
                                                  const std::string&) override
    {
        return std::nullopt;
    }
    int MidiOutPortIndex(const std::string&) override { return -1; }
    void DisableVolumeBar(int) override {}
    bool AssignVstFromArrangement(int track, const std::string& file, int program) override
    {
        return RackAssignVstFromArrangement(track, file, program);
    }
    void PlaceVstEditor(int track, int left, int top) override { RackPlaceVstEditor(track, left, top); }
    std::optional<std::string> ChooseDefaultSoundFont(const std::string&) override { return std::nullopt; }
    bool MidiInputOn() override { return false; }
    void DefaultSoundFontChanged(const std::string&) override {}
    void CloseMainWindow() override {}
};

AssignHost& AssignHostInstance();
void SetAssignHost(AssignHost* host); // nullptr: a BatchAssignHost

// State of the main window that the assignment keeps.
struct AssignState
{
    std::vector<std::string> NoGoodSf2; // bank files that failed to open in this run
    bool Reassigning = false;
    bool AssignToAll = false;
    banks::RPresetData* CurrPresetData = nullptr;
    const void* CurrInstData = nullptr;
};
inline AssignState Assigning;

// The drum bank of a channel: 128 on channels 9 and 25, else 0.
int DrumBank(int midiChnl);
bool IsDrumChannel(int midiChnl);

bool Assign_Preset(int Track, int ProgNum, std::string Sf2Filename, bool romWarning, TUSEWHAT TryThese,
                   int ePreset, int eBank);

void Find_Preset(int Track, std::shared_ptr<banks::TSf2Riff>& Sf2File, int ePreset, int eBank,
                 bool CheckOverrides, bool IgnoreDefBanks, banks::RPresetData*& Preset, bool GetWaveData);

bool AssignSf2FileAll(const std::string& sf2file, int MidiCh, TUSEWHAT TryThese, bool allSelected);

// "Assign SoundFont file" for the focused track. chosenFile set: the file already chosen (no
// dialog), as the program menu and the sound-file manager call it.
void AssignSf2FileClick(std::optional<std::string> chosenFile = std::nullopt);
// "Assign Preset" for the focused track.
void AssignPresetClick();

// The name of the preset the track's current program plays (empty without one).
std::string TrackPresetName(int track);

// The track's current program becomes Num (with its file values); the windows show it.
void Show_Preset(int Track, int Num);

// The focused track can have a bank: not an audio track, no MIDI-out port, a channel.
bool TrackHasSoundFont();
// CurrPresetData := the focused MIDI track's current resolved preset.
void CheckSelPresetData();

// "Last Sf2 files": the file goes first unless it is the default or already listed; at most 41.
void AddToLastSf2Files(const std::string& file);

// A run without windows that resolves presets as the program does (cv2-render, tests): the
// batch answers of the song model with the program's preset lookup and change marks.
class SoundSongHost : public song::BatchSongHost
{
  public:
    void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                     bool checkOverrides, bool ignoreDefBanks, song::RPresetDataPtr& preset,
                     bool getWaveData) override;
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override;
    std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>& bank) override;
    void Show_Preset(int track, int num) override;
    // The song model's change marks are the document's.
    void ArrHasChanged(bool yes) override;
    void MidiHasChanged(bool yes) override;
};

} // namespace mainwindow
