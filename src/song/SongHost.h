#pragma once
// What the song model asks of the windows above it: status texts, message boxes and questions,
// preset resolution, mixer controls, options and the arrangement. The program installs its
// implementation with SetSongHost; the default answers as a batch read does: messages go to the
// log and questions take their default answers.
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

class SongHost
{
  public:
    virtual ~SongHost() = default;

    // Status bar panel 0, and a chance for pending window messages to run.
    virtual void StatusText(std::string_view text);
    virtual void PumpEvents() {}

    // A message box with an OK button. Batch mode: an Info line.
    virtual void Message(DlgKind kind, std::string_view text);
    // A question; returns the button pressed. Batch mode: defaultAnswer.
    virtual int Ask(DlgKind kind, std::string_view title, std::string_view text, unsigned buttons,
                    int defaultAnswer);

    // Settings file values ([Bad end] and the like). Batch mode: no settings file.
    virtual bool ReadSettingBool(std::string_view section, std::string_view key, bool def);
    virtual void WriteSettingBool(std::string_view section, std::string_view key, bool value);

    // Marker lists changed (piano roll marker bar, synth panel start/stop lists).
    virtual void MarkersChanged() {}

    // Preset resolution of the main window. Batch mode: nothing found.
    virtual void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                             bool checkOverrides, bool ignoreDefBanks, RPresetDataPtr& preset,
                             bool getWaveData);
    virtual std::shared_ptr<banks::TSf2Riff> DefaultSf2() { return nullptr; }
    // The file name of an open bank (the analysis keeps it with each program entry).
    virtual std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>& /*bank*/) { return {}; }
    virtual void Show_Preset(int /*track*/, int /*num*/) {}
    virtual void Create_btnMidiProgs(int /*track*/) {}
    virtual void BeginMixerUpdate() {}
    virtual void CreateTrackBar(int /*track*/) {}
    virtual void EndMixerUpdate() {}
    // The analysis finished: the song length may have changed.
    virtual void SongAnalyzed() {}

    // Options read by the song model.
    virtual bool CheckEmptyBarsOption() { return false; }
    virtual int NumEmptyBarsOption() { return 2; }
    virtual void UncheckEmptyBarsOption() {}
    virtual bool MidiHistoryOption() { return false; }
    virtual double InitialSilenceBeats() { return 0; }
    virtual bool PreviewAsPercussion() { return false; }
    virtual int SampleRate() { return 44100; }
    // The engine runs and plays a song (the writer then shifts out the initial silence).
    virtual bool EnginePlaying() { return false; }

    // Writer dialogs and the arrangement.
    virtual std::optional<SaveMidiChoice> AskSaveMidiName(std::string_view initialName, int format);
    virtual bool ArrLoaded() { return false; }
    virtual std::string ArrFilename() { return {}; }
    // Saves the arrangement; with a backup name, a copy under that name (the current name kept).
    virtual bool SaveArr(std::string_view /*backupName*/) { return true; }
    virtual void ArrHasChanged(bool /*yes*/) {}
    virtual void MidiHasChanged(bool /*yes*/) {}
    virtual void ResetUndoUi() {}
    virtual std::string TempFolder();
    virtual int MainFormPageIndex() { return 0; }
};

// The installed host (the default batch host when none is installed).
SongHost& Host();
void SetSongHost(SongHost* host);

} // namespace song
