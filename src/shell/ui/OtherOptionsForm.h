#pragma once
// The "Other options" page, docked in the main window's synth tabs (it can float): output sample
// rate, main output volume, envelope scheme, metronome, overlapping notes, initial silence, MIDI
// fade-out and the velocity-to-filter curve. The same values go into the settings file (for songs
// without an arrangement) and into each arrangement; every run takes them from here.
//
//   auto* page = new TOtherOptionsForm(form.Settings().iniFile, form.Song());
//   form.SetSynthTabWindow(SynthPage::OtherOptions, page);
//   page->GetDefaultOptions(nullptr);     // at the first show
//   page->SaveDefaultOptions(nullptr);    // at close; with an arrangement from the writer
#include "shell/OtherOptions.h"

#include <QWidget>

#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace platform {
class MemIniFile;
}
namespace mainwindow::ui {
class SongSignals;
}

namespace shell::ui {

class TOtherOptionsForm : public QWidget
{
    Q_OBJECT
  public:
    TOtherOptionsForm(std::string settingsFile, mainwindow::ui::SongSignals& song, QWidget* parent = nullptr);
    ~TOtherOptionsForm() override;

    // The set from an arrangement, or from the settings file (nullptr).
    void GetDefaultOptions(const platform::MemIniFile* arr);
    // Into an arrangement (the caller saves it), or into the settings file (saved here).
    void SaveDefaultOptions(platform::MemIniFile* arr);
    // Where the fade-out starts; after an open, a change of its length and of the play range.
    void FadeOutSec2BBT();
    // "More options - " and the arrangement's (else the MIDI file's) name.
    void UpdateCaption();

    int samplesPerSec() const;
    void setSamplesPerSec(int rate);
    // What the page holds now (the controls' values).
    OtherOptionsValues Values() const;
    const FadeResult& Fade() const { return fade_; }
    // The click sound, loaded while the metronome is on (empty otherwise).
    const std::vector<float>& MetronomeWave() const { return click_; }

    // The scale-tuning window (modal); left empty, its button is disabled. Returns the scale name
    // and root key afterwards.
    std::function<std::pair<std::string, int>()> showScaleTuning;

    // Handlers.
    void edSampleRateSelect();
    void edSampleRateEditFinished();
    void tbOutputVolumeChange();
    void cbMetronomeClick();
    void cbMetronomeVolChange();
    void cbMetronomeFirstOnlyClick();
    void OverlapClick(int mode);
    void cbCutShortClick();
    void btnApplySilenceClick();
    void btnScaleTuningClick();
    void Stabilize();

    QComboBox* edSampleRate = nullptr;
    QSlider* tbOutputVolume = nullptr;
    QLabel* laVolFactor = nullptr;
    QToolButton* btnVolPresets = nullptr;
    QCheckBox* cbUseAudigyHolds = nullptr;
    QCheckBox* cbMetronome = nullptr;
    QComboBox* cbMetronomeVol = nullptr;
    QCheckBox* cbMetronomeInEmptyBars = nullptr;
    QCheckBox* cbMetronomeFirstOnly = nullptr;
    QCheckBox* cbMetronomeToFile = nullptr;
    QGroupBox* cpaOveralappingNotes = nullptr;
    QRadioButton* rbOverlapNothing = nullptr;
    QRadioButton* rbOverlapTurnOff = nullptr;
    QRadioButton* rbOverlapCombine = nullptr;
    QCheckBox* cbCutShort = nullptr;
    QSpinBox* udCutShortTime = nullptr;
    QSpinBox* spedInitialSilence = nullptr;
    QPushButton* btnApplySilence = nullptr;
    QCheckBox* cbMidiFadeOut = nullptr;
    QDoubleSpinBox* spedMidiFadeOut = nullptr;
    QLineEdit* edFadeBar = nullptr;
    QLineEdit* edFadeBeat = nullptr;
    QLineEdit* edfadeTick = nullptr;
    QGroupBox* rgVelToLPFc = nullptr;
    QRadioButton* rbVelLinear = nullptr;
    QRadioButton* rbVelConcave = nullptr;
    QPushButton* btnScaleTuning = nullptr;

  private:
    void Build();
    void Connect();
    void BuildSampleRates();
    void ShowValues(const OtherOptionsValues& v);
    void ShowFadePosition();
    void ArrHasChanged();
    void LoadClick(bool on);
    bool Loading() const { return loading_ > 0; }

    std::string settingsFile_;
    mainwindow::ui::SongSignals& song_;
    int fillerId_ = 0;
    int songRunFillerId_ = 0;
    int loading_ = 0;
    int rateTag_ = 44100;     // the rate in force
    int overlapTag_ = 0;      // the panel's mode
    std::string tuningScale_; // kept for the scale-tuning window
    int tuningRootKey_ = 0;
    bool firstScaleChosen_ = true;
    FadeResult fade_;
    std::vector<float> click_;
};

// The page while it exists.
inline TOtherOptionsForm* OtherOptionsForm = nullptr;

} // namespace shell::ui
