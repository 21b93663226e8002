#pragma once
// "Track Edit": the per-track settings of the focused track in the synth tab "Track Edit" (or
// floating): its sound-source buttons, volume, pan, transpose, velocity dynamics, low-pass
// filter, pitch-shift quality, effect bus and pan spread, mute and solo, and the track and
// audio-track commands. Most buttons run the main window's commands; the bars change the tracks
// through the song document and switch the mixer's view to the same value.
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QToolButton;

namespace mainwindow::ui {

class TMainForm;
class TabDockable;

class TTrackEditForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TTrackEditForm(TMainForm& form, QWidget* parent = nullptr);

    // Shows a track's values (a layer's parent when a layer row is focused).
    void SetData(int track);
    void UpdateCaption();
    // Floats the window (at x, y when both are at least 0).
    void Showontop(int x, int y);
    void btnPanSpread1Click();
    int ThisTrack() const { return thisTrack_; }

    // The bars.
    void sbVolumeChange(int position);
    void sbPanPosChange(int position);
    void sbTransposeChange(int position);
    void sbVelDynamicsChange(int position);
    void sbLPFamountChange(int position);
    void rgPitchQualityClick(int quality);
    void cbBusChainClick(int bus);
    void btnMuteClick(bool down);
    void btnSoloClick(bool down);
    void btnSelPresetDropDownClick();

    QToolButton* btnSelSF2File = nullptr;
    QToolButton* btnAssignVSTi = nullptr;
    QToolButton* btnMidiOut = nullptr;
    QToolButton* btnSelPreset = nullptr;
    QPushButton* btnSf2Overrides = nullptr;
    QPushButton* btnGroupFile = nullptr;
    QScrollBar* sbVolume = nullptr;
    QScrollBar* sbPanPos = nullptr;
    QScrollBar* sbTranspose = nullptr;
    QScrollBar* sbVelDynamics = nullptr;
    QScrollBar* sbLPFamount = nullptr;
    QLabel* laNewVol = nullptr;
    QLabel* laNewPan = nullptr;
    QLabel* laTranspose = nullptr;
    QLabel* laVelDyn = nullptr;
    QLabel* laLPFamount = nullptr;
    QCheckBox* cbVolAllTracks = nullptr;
    QCheckBox* cbPanAllTracks = nullptr;
    QCheckBox* cbTraAllTracks = nullptr;
    QCheckBox* cbVelAllTracks = nullptr;
    QCheckBox* cbPQAllTracks = nullptr;
    QCheckBox* cbAllLPFTracks = nullptr;
    QButtonGroup* rgPitchQuality = nullptr;
    QComboBox* cbLPFilterType = nullptr;
    QComboBox* cbBusChain = nullptr;
    QPushButton* btnPanSpread = nullptr;
    QPushButton* btnNewMidiTrack = nullptr;
    QPushButton* btnDeletetrack = nullptr;
    QPushButton* btnAddLayer = nullptr;
    QPushButton* btnQuillet = nullptr;
    QPushButton* btnMergeSplit = nullptr;
    QPushButton* btnMidiChnlSlot = nullptr;
    QPushButton* btnMute = nullptr;
    QPushButton* btnSolo = nullptr;
    QPushButton* btnPlayAll = nullptr;
    QPushButton* btnNewAudioTrack = nullptr;
    QPushButton* btnArmForRec = nullptr;
    QPushButton* btnChangeAudioTrack = nullptr;

  private:
    void Build();
    void ConnectCommands();
    QWidget* Groups();
    std::vector<int> Targets(bool all) const;
    void ApplyBar(int view, int position, bool all);
    void ShowLabels();
    QScrollBar* Bar(int min, int max, const char* name);
    QAction* MainAction(const char* name) const;

    TMainForm& form_;
    int thisTrack_ = 0;
    bool loading_ = false;
    QGroupBox* lowPass_ = nullptr;
    QGroupBox* pitch_ = nullptr;
    QGroupBox* other_ = nullptr;
};

} // namespace mainwindow::ui
