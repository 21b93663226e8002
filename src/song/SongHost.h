#pragma once
// What the song model asks of the windows above it: status texts, message boxes and questions,
// preset resolution, mixer controls, options and the arrangement. The interface is abstract, so a
// host that forgets an answer does not build; the program installs its windows' host with
// SetSongHost, tools and tests that want the answers of a run without windows use BatchSongHost.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace banks {
class TSf2Riff;
struct RPresetData;
} // namespace banks

namespace song {

using RPresetDataPtr = banks::RPresetData*;

// Modal results, numbered as the stored answers expect (6 yes, 7 no, 10 yes to all).
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Buttons of a question, as a bit set.
enum DlgButtons : unsigned {
    mbOK = 1u << 0,
    mbCancel = 1u << 1,
    mbYes = 1u << 2,
    mbNo = 1u << 3,
    mbYesToAll = 1u << 4,
    mbNoToAll = 1u << 5,
    mbIgnore = 1u << 6,
};

enum class DlgKind { Warning, Information, Error, Confirmation };

struct SaveMidiChoice
{
    std::string FileName;
    int Format = 1; // 0 or 1
};

// What the song model asks of the program. Every method must be answered: the program's windows
// answer with their boxes, dialogs and controls (mainwindow::ui::GuiSongHost), the command-line
// tools and the tests that want no windows choose BatchSongHost by name.
class SongHost
{
  public:
    virtual ~SongHost() = default;

    // Status bar panel 0, and a chance for pending window messages to run.
    virtual void StatusText(std::string_view text) = 0;
    virtual void PumpEvents() = 0;

    // A message box with an OK button.
    virtual void Message(DlgKind kind, std::string_view text) = 0;
    // A question (a task dialog when it has a title); returns the button pressed.
    virtual int Ask(DlgKind kind, std::string_view title, std::string_view text, unsigned buttons,
                    int defaultAnswer) = 0;

    // Settings file values ([Bad end] and the like).
    virtual bool ReadSettingBool(std::string_view section, std::string_view key, bool def) = 0;
    virtual void WriteSettingBool(std::string_view section, std::string_view key, bool value) = 0;

    // Marker lists changed (piano roll marker bar, synth panel start/stop lists).
    virtual void MarkersChanged() = 0;

    // Preset resolution of the main window.
    virtual void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                             bool checkOverrides, bool ignoreDefBanks, RPresetDataPtr& preset,
                             bool getWaveData) = 0;
    virtual std::shared_ptr<banks::TSf2Riff> DefaultSf2() = 0;
    // The file name of an open bank (the analysis keeps it with each program entry).
    virtual std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>& bank) = 0;
    virtual void Show_Preset(int track, int num) = 0;
    // The track's program button and mixer controls are made again (between the mixer updates).
    virtual void Create_btnMidiProgs(int track) = 0;
    virtual void BeginMixerUpdate() = 0;
    virtual void CreateTrackBar(int track) = 0;
    virtual void EndMixerUpdate() = 0;
    // The analysis finished: the song length may have changed.
    virtual void SongAnalyzed() = 0;

    // Options read by the song model.
    virtual bool CheckEmptyBarsOption() = 0;
    virtual int NumEmptyBarsOption() = 0;
    virtual void UncheckEmptyBarsOption() = 0;
    virtual bool MidiHistoryOption() = 0;
    virtual double InitialSilenceBeats() = 0;
    virtual bool PreviewAsPercussion() = 0;
    // The engine runs and plays a song (the writer then shifts out the initial silence).
    virtual bool EnginePlaying() = 0;

    // The "Save MIDI file" dialog with its format choice: the name and format, none on Cancel.
    virtual std::optional<SaveMidiChoice> AskSaveMidiName(std::string_view initialName, int format) = 0;
    // The arrangement in use.
    virtual bool ArrLoaded() = 0;
    virtual std::string ArrFilename() = 0;
    // Saves the arrangement; with a backup name, a copy under that name (the current name kept).
    virtual bool SaveArr(std::string_view backupName) = 0;
    virtual void ArrHasChanged(bool yes) = 0;
    virtual void MidiHasChanged(bool yes) = 0;
    // A save ended the undo history: the piano roll's undo button and counter start again.
    virtual void ResetUndoUi() = 0;
    virtual std::string TempFolder() = 0;
    virtual int MainFormPageIndex() = 0;
};

// The answers of a run without windows (tools, tests): messages go to the log, questions take
// their default answers, no name is chosen in the save dialog, options are off, no bank is found.
class BatchSongHost : public SongHost
{
  public:
    void StatusText(std::string_view) override {}
    void PumpEvents() override {}
    void Message(DlgKind kind, std::string_view text) override;
    int Ask(DlgKind kind, std::string_view title, std::string_view text, unsigned buttons,
            int defaultAnswer) override;
    bool ReadSettingBool(std::string_view, std::string_view, bool def) override { return def; }
    void WriteSettingBool(std::string_view, std::string_view, bool) override {}
    void MarkersChanged() override {}
    void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                     bool checkOverrides, bool ignoreDefBanks, RPresetDataPtr& preset,
                     bool getWaveData) override;
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override { return nullptr; }
    std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>&) override { return {}; }
    void Show_Preset(int, int) override {}
    void Create_btnMidiProgs(int) override {}
    void BeginMixerUpdate() override {}
    void CreateTrackBar(int) override {}
    void EndMixerUpdate() override {}
    void SongAnalyzed() override {}
    bool CheckEmptyBarsOption() override { return false; }
    int NumEmptyBarsOption() override { return 2; }
    void UncheckEmptyBarsOption() override {}
    bool MidiHistoryOption() override { return false; }
    double InitialSilenceBeats() override { return 0; }
    bool PreviewAsPercussion() override { return false; }
    bool EnginePlaying() override { return false; }
    std::optional<SaveMidiChoice> AskSaveMidiName(std::string_view, int) override { return std::nullopt; }
    bool ArrLoaded() override { return false; }
    std::string ArrFilename() override { return {}; }
    bool SaveArr(std::string_view) override { return true; }
    void ArrHasChanged(bool) override {}
    void MidiHasChanged(bool) override {}
    void ResetUndoUi() override {}
    std::string TempFolder() override;
    int MainFormPageIndex() override { return 0; }
};

// The installed host; a BatchSongHost while none is installed (tools and tests without windows).
SongHost& Host();
void SetSongHost(SongHost* host);

} // namespace song
