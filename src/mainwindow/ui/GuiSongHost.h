#pragma once
// The song model's questions answered by the program's windows: the status bar, the program's
// message boxes, the "Save MIDI file" dialog with its format form, the settings file, the grid's
// program buttons and the mixer's track controls, the preset lookup of the main window, the
// document's change marks and announcements, and the arrangement writer.
#include "song/SongHost.h"

#include <QPointer>

namespace mainwindow::ui {

class TMainForm;

class GuiSongHost final : public song::SongHost
{
  public:
    explicit GuiSongHost(TMainForm& form);

    void StatusText(std::string_view text) override;
    void PumpEvents() override;
    void Message(song::DlgKind kind, std::string_view text) override;
    int Ask(song::DlgKind kind, std::string_view title, std::string_view text, unsigned buttons,
            int defaultAnswer) override;
    bool ReadSettingBool(std::string_view section, std::string_view key, bool def) override;
    void WriteSettingBool(std::string_view section, std::string_view key, bool value) override;
    void MarkersChanged() override;
    void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2File, int ePreset, int eBank,
                     bool checkOverrides, bool ignoreDefBanks, song::RPresetDataPtr& preset,
                     bool getWaveData) override;
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override;
    std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>& bank) override;
    void Show_Preset(int track, int num) override;
    void Create_btnMidiProgs(int track) override;
    void BeginMixerUpdate() override;
    void CreateTrackBar(int track) override;
    void EndMixerUpdate() override;
    void SongAnalyzed() override;
    bool CheckEmptyBarsOption() override;
    int NumEmptyBarsOption() override;
    void UncheckEmptyBarsOption() override;
    bool MidiHistoryOption() override;
    double InitialSilenceBeats() override;
    bool PreviewAsPercussion() override;
    bool EnginePlaying() override;
    std::optional<song::SaveMidiChoice> AskSaveMidiName(std::string_view initialName, int format) override;
    bool ArrLoaded() override;
    std::string ArrFilename() override;
    bool SaveArr(std::string_view backupName) override;
    void ArrHasChanged(bool yes) override;
    void MidiHasChanged(bool yes) override;
    void ResetUndoUi() override;
    std::string TempFolder() override;
    int MainFormPageIndex() override;

  private:
    std::string SettingsFile() const;

    QPointer<TMainForm> form_;
};

} // namespace mainwindow::ui
