#pragma once
// The song open as the main window answers it: boxes through the message-box service, the open
// dialog for a lost MIDI file, the settings and the synth panel's options, the program's VST rack
// and channel effects, the grid's and the mixer's rows. The windows take the values read from the
// document's songOpened.
#include "mainwindow/OpenFile.h"

#include <QPointer>

namespace mainwindow::ui {

class TMainForm;
class TTracksGrid;

class GridOpenHost final : public OpenHost
{
  public:
    explicit GridOpenHost(TMainForm& form);

    void ErrorBox(std::string_view text) override;
    int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) override;
    std::optional<std::string> LookForMidiFile(const std::string& name, const std::string& folder) override;
    std::string SettingsFile() override;
    std::string FindArrFile(const std::string& midiFile) override;
    char DecimalSeparator() override;
    void ResetWindows() override;
    void ReleaseTrackWidgets(int row) override;
    void ClearVSTUsage() override;
    void ReadVSTEffects(const platform::MemIniFile* arr, bool noMessages) override;
    void RemoveVSTNotUsed() override;
    void ReportMissingPlugIns(bool noMessages) override;
    void LoadEqualizersAndReverb(const platform::MemIniFile* arr) override;
    bool LoadAudioTrackFile(int row, const std::string& file, bool noMessages) override;
    void NewMidiTrack() override;
    void SetDefSf2FileClick() override;
    bool CreateTrackMarkersOption() override;
    bool FreezeVolumesOption() override;
    void ApplyArrangementValues(const ArrangementValues& values) override;
    void SaveArrOnDemand() override;
    void SortTracks() override;
    void OpenFinished(int selectedTrack) override;
    void ShowFirstPage() override;

  private:
    QPointer<TMainForm> form_;
};

// Routes the main window's opens (its start file, dropped files and files other programs send)
// through the song open, with the host above.
void InstallOpenFile(TMainForm& form, GridOpenHost& host);

} // namespace mainwindow::ui
