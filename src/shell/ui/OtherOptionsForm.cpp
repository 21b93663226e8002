/*
 * Builds the page of output, metronome, overlap, silence and fade options and carries their values
 * between the controls, the settings file, the loaded arrangement and the engine. Values and
 * ShowValues translate between the controls and one OtherOptionsValues record, which loading,
 * saving and the two run fillers share. User changes go through handlers that update a running
 * engine where that is possible and mark the arrangement as changed. Code that sets controls holds
 * a LoadingScope, because some Qt signals also fire for changes made by the program. The fade
 * position is derived from the fade length, sample rate, tempo factor and play range, so it is
 * computed again when these change.
 */
#include "shell/ui/OtherOptionsForm.h"

#include "engine/EngineTables.h"
#include "engine/Render.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "mainwindow/ui/SongSignals.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/SongTimes.h"
#include "shell/RunOptions.h"
#include "shell/SongRun.h"
#include "shell/SettingsKeys.h"
#include "shell/ui/FormHelpers.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace shell::ui {

using mainwindow::SongFiles;
using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// Gives the click's samples from the program's embedded resource. The result is empty when the
// resource cannot be opened or ParseMetronomeWave rejects it, and callers take empty to mean that
// there is no click.
std::vector<float> LoadClickResource()
{
    QFile file(":/Metronome.wav");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    auto wave = ParseMetronomeWave(
        std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())));
    return wave ? *wave : std::vector<float>{};
}

} // namespace

// The order matters: the controls must exist before the rates and options are put into them, and
// the handlers are connected last so that this first filling cannot reach them. The fillers are
// registered only once there are values to hand out.
TOtherOptionsForm::TOtherOptionsForm(std::string settingsFile, mainwindow::ui::SongSignals& song,
                                     QWidget* parent)
    : QWidget(parent), settingsFile_(std::move(settingsFile)), song_(song)
{
    setObjectName("OtherOptionsForm");
    setWindowTitle("More options");
    Build();
    BuildSampleRates();
    click_ = LoadClickResource();
    GetDefaultOptions(nullptr);
    Connect();
    // Called for a run's options, this reads the controls at that moment, while the fade comes
    // from the last FadeOutSec2BBT. The metronome entry points into click_ without copying, so
    // click_ must not be replaced while a run uses it; LoadClick replaces it only when it is
    // empty, when nothing was handed out.
    fillerId_ = AddRunOptionsFiller([this](engine::RenderOptions& o, engine::RenderPlugins& p) {
        ApplyToRun(Values(), fade_, o);
        // The click stays installed so the metronome can be switched on while a song plays.
        if (!click_.empty()) p.metronome = {click_.data(), int32_t(click_.size())};
    });
    songRunFillerId_ = AddSongRunFiller([this](SongRunValues& v) {
        v.other = Values();
        v.fade = fade_;
    });
    OtherOptionsForm = this;
}

// Both fillers capture this object, so they must be removed before it goes. The global pointer is
// cleared only if it still refers to this form, which leaves a newer form's registration alone.
TOtherOptionsForm::~TOtherOptionsForm()
{
    RemoveRunOptionsFiller(fillerId_);
    RemoveSongRunFiller(songRunFillerId_);
    if (OtherOptionsForm == this) OtherOptionsForm = nullptr;
}

// Creates the controls with the states that the first Values call will read. Nothing is connected
// to the handlers yet, so the order of the setters in here has no side effects.
void TOtherOptionsForm::Build()
{
    auto* top = new QVBoxLayout(this);
    auto* note =
        new QLabel("These options are saved both in the Arrangement (if it exists) and in \"Corvalune.ini\" "
                   "for use when you open a MIDI file without an Arrangement.");
    note->setWordWrap(true);
    top->addWidget(note);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    auto* output = new QGroupBox("Output");
    auto* og = new QGridLayout(output);
    edSampleRate = new QComboBox;
    edSampleRate->setObjectName("edSampleRate");
    edSampleRate->setEditable(true);
    // Enter would otherwise put the typed text into the list unchecked. With NoInsert the list
    // grows only through edSampleRateEditFinished, which parses the text first.
    edSampleRate->setInsertPolicy(QComboBox::NoInsert);
    edSampleRate->setToolTip("Press enter to add a new value");
    og->addWidget(new QLabel("Sample rate (Hz)"), 0, 0);
    og->addWidget(edSampleRate, 0, 1, 1, 2);
    tbOutputVolume = new QSlider(Qt::Horizontal);
    tbOutputVolume->setObjectName("tbOutputVolume");
    tbOutputVolume->setRange(-12, 12);
    tbOutputVolume->setPageStep(1);
    tbOutputVolume->setTickInterval(3);
    tbOutputVolume->setTickPosition(QSlider::TicksBelow);
    laVolFactor = new QLabel(Q(VolumeFactorText(0)));
    laVolFactor->setObjectName("laVolFactor");
    btnVolPresets = new QToolButton;
    btnVolPresets->setObjectName("btnVolPresets");
    btnVolPresets->setText("Presets");
    btnVolPresets->setPopupMode(QToolButton::InstantPopup);
    auto* presets = new QMenu(btnVolPresets);
    // A preset only moves the slider; the label, the engine gain and the saving follow from
    // valueChanged. Choosing the preset that is already set therefore does nothing.
    presets->addAction("SoundBlaster", this, [this] { tbOutputVolume->setValue(0); });
    presets->addAction("Old Corvalune", this, [this] { tbOutputVolume->setValue(7); });
    btnVolPresets->setMenu(presets);
    og->addWidget(new QLabel("Set main volume"), 1, 0);
    og->addWidget(tbOutputVolume, 1, 1);
    og->addWidget(laVolFactor, 1, 2);
    og->addWidget(btnVolPresets, 1, 3);
    cbUseAudigyHolds =
        new QCheckBox("Use SoundBlaster Live!/Audigy scheme for envelope hold, decay and release");
    cbUseAudigyHolds->setObjectName("cbUseAudigyHolds");
    cbUseAudigyHolds->setChecked(true);
    og->addWidget(cbUseAudigyHolds, 2, 0, 1, 4);
    left->addWidget(output);

    auto* metronome = new QGroupBox("Metronome");
    auto* mg = new QGridLayout(metronome);
    cbMetronome = new QCheckBox("ON");
    cbMetronome->setObjectName("cbMetronome");
    cbMetronomeVol = new QComboBox;
    cbMetronomeVol->setObjectName("cbMetronomeVol");
    // The index is the stored volume in steps of ten percent: 0 is OFF, 5 is 50 % and 10 is 100 %.
    // The items must keep this order, because the handlers divide the index by 10 to get the
    // engine's volume.
    cbMetronomeVol->addItem("OFF");
    for (int i = 1; i <= 10; ++i)
        cbMetronomeVol->addItem(QString("%1 %").arg(i * 10));
    cbMetronomeVol->setCurrentIndex(5);
    cbMetronomeInEmptyBars = new QCheckBox("Play in empty bars only");
    cbMetronomeInEmptyBars->setObjectName("cbMetronomeInEmptyBars");
    cbMetronomeFirstOnly = new QCheckBox("... in first empty bars only");
    cbMetronomeFirstOnly->setObjectName("cbMetronomeFirstOnly");
    cbMetronomeToFile = new QCheckBox("Write to output file also");
    cbMetronomeToFile->setObjectName("cbMetronomeToFile");
    mg->addWidget(cbMetronome, 0, 0);
    mg->addWidget(new QLabel("Volume"), 0, 1);
    mg->addWidget(cbMetronomeVol, 0, 2);
    mg->addWidget(cbMetronomeInEmptyBars, 1, 0, 1, 3);
    mg->addWidget(cbMetronomeFirstOnly, 2, 0, 1, 3);
    mg->addWidget(cbMetronomeToFile, 3, 0, 1, 3);
    left->addWidget(metronome);

    rgVelToLPFc = new QGroupBox("Velocity to low pass filter");
    rgVelToLPFc->setObjectName("rgVelToLPFc");
    auto* vg = new QVBoxLayout(rgVelToLPFc);
    rbVelLinear = new QRadioButton("Linear transformation");
    rbVelLinear->setObjectName("rbVelLinear");
    rbVelConcave = new QRadioButton("Concave transformation");
    rbVelConcave->setObjectName("rbVelConcave");
    rbVelLinear->setChecked(true);
    vg->addWidget(rbVelLinear);
    vg->addWidget(rbVelConcave);
    left->addWidget(rgVelToLPFc);
    btnScaleTuning = new QPushButton("Scale-tuning");
    btnScaleTuning->setObjectName("btnScaleTuning");
    left->addWidget(btnScaleTuning, 0, Qt::AlignLeft);
    left->addStretch();

    cpaOveralappingNotes = new QGroupBox("Overlapping notes (same key and channel)");
    cpaOveralappingNotes->setObjectName("cpaOveralappingNotes");
    auto* ov = new QGridLayout(cpaOveralappingNotes);
    rbOverlapNothing = new QRadioButton("Do nothing - play both");
    rbOverlapNothing->setObjectName("rbOverlapNothing");
    rbOverlapTurnOff =
        new QRadioButton("The new note turns off previous note. Optionally using \"cut short\"");
    rbOverlapTurnOff->setObjectName("rbOverlapTurnOff");
    rbOverlapCombine = new QRadioButton(
        "If same velocity: replace by one single long note. If not same: use \"turn off\" as above)");
    rbOverlapCombine->setObjectName("rbOverlapCombine");
    rbOverlapNothing->setChecked(true);
    cbCutShort = new QCheckBox("Cut short time (fast release):");
    cbCutShort->setObjectName("cbCutShort");
    cbCutShort->setChecked(true);
    udCutShortTime = new QSpinBox;
    udCutShortTime->setObjectName("udCutShortTime");
    udCutShortTime->setRange(25, 975);
    udCutShortTime->setSingleStep(25);
    udCutShortTime->setSuffix(" ms");
    ov->addWidget(rbOverlapNothing, 0, 0, 1, 2);
    ov->addWidget(rbOverlapTurnOff, 1, 0, 1, 2);
    ov->addWidget(cbCutShort, 2, 0);
    ov->addWidget(udCutShortTime, 2, 1);
    ov->addWidget(rbOverlapCombine, 3, 0, 1, 2);
    right->addWidget(cpaOveralappingNotes);

    auto* song = new QGroupBox("Start and end of the song");
    auto* sg = new QGridLayout(song);
    spedInitialSilence = new QSpinBox;
    spedInitialSilence->setObjectName("spedInitialSilence");
    spedInitialSilence->setRange(0, 100);
    btnApplySilence = new QPushButton("Apply");
    btnApplySilence->setObjectName("btnApplySilence");
    btnApplySilence->setToolTip("Apply the intial sience to MIDI data by moving all events");
    sg->addWidget(new QLabel("Initial silence (beats)"), 0, 0);
    sg->addWidget(spedInitialSilence, 0, 1);
    sg->addWidget(btnApplySilence, 0, 2);
    cbMidiFadeOut = new QCheckBox("Fade out (length and start position) ");
    cbMidiFadeOut->setObjectName("cbMidiFadeOut");
    spedMidiFadeOut = new QDoubleSpinBox;
    spedMidiFadeOut->setObjectName("spedMidiFadeOut");
    spedMidiFadeOut->setRange(0, 600);
    spedMidiFadeOut->setDecimals(2);
    spedMidiFadeOut->setSingleStep(0.1);
    spedMidiFadeOut->setSuffix(" s");
    sg->addWidget(cbMidiFadeOut, 1, 0);
    sg->addWidget(spedMidiFadeOut, 1, 1);
    auto* position = new QHBoxLayout;
    // The loop fills the three members through their addresses. The fields are read-only because
    // the position is a result of the fade length and not an input.
    for (auto [edit, name] :
         {std::pair{&edFadeBar, "edFadeBar"}, {&edFadeBeat, "edFadeBeat"}, {&edfadeTick, "edfadeTick"}}) {
        *edit = new QLineEdit;
        (*edit)->setObjectName(name);
        (*edit)->setReadOnly(true);
        (*edit)->setMaximumWidth(60);
        position->addWidget(*edit);
    }
    sg->addWidget(new QLabel("Fade starts at bar, beat, tick"), 2, 0);
    sg->addLayout(position, 2, 1, 1, 2);
    right->addWidget(song);
    right->addStretch();
}

// Check boxes and radio buttons use clicked and the combo boxes activated, which Qt emits only for
// user actions, so setting them from code does not get here. The slider and the spin boxes use
// valueChanged, which fires for code as well, and that is why their handlers test Loading.
void TOtherOptionsForm::Connect()
{
    connect(edSampleRate, &QComboBox::activated, this, [this] { edSampleRateSelect(); });
    connect(edSampleRate->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { edSampleRateEditFinished(); });
    connect(tbOutputVolume, &QSlider::valueChanged, this, [this] { tbOutputVolumeChange(); });
    connect(cbUseAudigyHolds, &QCheckBox::clicked, this, [this] { ArrHasChanged(); });
    connect(cbMetronome, &QCheckBox::clicked, this, [this] { cbMetronomeClick(); });
    connect(cbMetronomeVol, &QComboBox::activated, this, [this] { cbMetronomeVolChange(); });
    connect(cbMetronomeFirstOnly, &QCheckBox::clicked, this, [this] { cbMetronomeFirstOnlyClick(); });
    for (QCheckBox* box : {cbMetronomeInEmptyBars, cbMetronomeToFile, cbMidiFadeOut})
        connect(box, &QCheckBox::clicked, this, [this] { ArrHasChanged(); });
    connect(rbOverlapNothing, &QRadioButton::clicked, this, [this] { OverlapClick(0); });
    connect(rbOverlapTurnOff, &QRadioButton::clicked, this, [this] { OverlapClick(1); });
    connect(rbOverlapCombine, &QRadioButton::clicked, this, [this] { OverlapClick(2); });
    connect(cbCutShort, &QCheckBox::clicked, this, [this] { cbCutShortClick(); });
    connect(udCutShortTime, &QSpinBox::valueChanged, this, [this] {
        if (!Loading()) ArrHasChanged();
    });
    connect(spedInitialSilence, &QSpinBox::valueChanged, this, [this] {
        if (!Loading()) ArrHasChanged();
    });
    connect(btnApplySilence, &QPushButton::clicked, this, [this] { btnApplySilenceClick(); });
    connect(spedMidiFadeOut, &QDoubleSpinBox::valueChanged, this, [this] {
        if (Loading()) return;
        FadeOutSec2BBT();
        ArrHasChanged();
    });
    for (QRadioButton* b : {rbVelLinear, rbVelConcave})
        connect(b, &QRadioButton::clicked, this, [this] { ArrHasChanged(); });
    connect(btnScaleTuning, &QPushButton::clicked, this, [this] { btnScaleTuningClick(); });

    using mainwindow::ui::SongSignals;
    // An arrangement's options are read before the fade is computed, since they can change the
    // fade length and the sample rate. A song without an arrangement keeps the options on show,
    // but its fade position and caption are still renewed.
    connect(&song_, &SongSignals::songOpened, this, [this] {
        if (SongFiles.ArrLoaded && !SongFiles.ArrFilename.empty()) {
            const platform::MemIniFile arr(SongFiles.ArrFilename);
            GetDefaultOptions(&arr);
        }
        FadeOutSec2BBT();
        UpdateCaption();
    });
    // The play range and the tempo factor are inputs of SongFadeOut, so the same number of seconds
    // starts at another tick after either changes.
    connect(&song_, &SongSignals::songValueChanged, this, [this](mainwindow::SongValue what) {
        if (what == mainwindow::SongValue::PlayRange || what == mainwindow::SongValue::TempoFactor)
            FadeOutSec2BBT();
    });
    connect(&song_, &SongSignals::playStateChanged, this, [this] { Stabilize(); });
}

// Fills the list from the saved rates and the saved choice. rateTag_ then holds the rate in force,
// which edSampleRateSelect compares with and goes back to when a change is refused.
void TOtherOptionsForm::BuildSampleRates()
{
    const platform::MemIniFile ini(settingsFile_);
    const SampleRateList list = BuildSampleRateList(ReadString(ini, keys::OutputSampleRates),
                                                    ReadString(ini, keys::OutputSampleRate));
    LoadingScope loading(loading_);
    edSampleRate->clear();
    for (const std::string& e : list.entries)
        edSampleRate->addItem(Q(e));
    edSampleRate->setCurrentIndex(list.selected);
    rateTag_ = SamplesPerSec(edSampleRate->currentText().toStdString());
}

OtherOptionsValues TOtherOptionsForm::Values() const
{
    OtherOptionsValues v;
    // Any rates that a new record starts with would otherwise be mixed with those of the combo
    // box.
    v.sampleRates.clear();
    for (int i = 0; i < edSampleRate->count(); ++i)
        v.sampleRates.push_back(edSampleRate->itemText(i).toStdString());
    v.sampleRate = edSampleRate->currentText().toStdString();
    v.outputVolume = tbOutputVolume->value();
    v.useAudigyHolds = cbUseAudigyHolds->isChecked();
    v.metronome = cbMetronome->isChecked();
    v.metronomeVolume = cbMetronomeVol->currentIndex();
    v.metronomeInEmptyBars = cbMetronomeInEmptyBars->isChecked();
    v.metronomeToFile = cbMetronomeToFile->isChecked();
    v.metronomeFirstOnly = cbMetronomeFirstOnly->isChecked();
    // The overlap mode comes from overlapTag_ and not from the radio buttons, so whatever checks a
    // button must set the tag too, as ShowValues and OverlapClick do.
    v.overlapMode = overlapTag_;
    v.cutShort = cbCutShort->isChecked();
    v.cutShortMs = udCutShortTime->value();
    v.initialSilence = spedInitialSilence->value();
    v.midiFadeOut = cbMidiFadeOut->isChecked();
    v.fadeSeconds = spedMidiFadeOut->value();
    v.velToLpFc = rbVelConcave->isChecked() ? 1 : 0;
    v.tuningScale = tuningScale_;
    v.tuningRootKey = tuningRootKey_;
    v.firstScaleChosen = firstScaleChosen_;
    return v;
}

// Puts a record into the controls without marking the arrangement as changed or writing settings.
// The fields that have no control here, such as the tuning, go straight into members so that a
// later Values returns them again.
void TOtherOptionsForm::ShowValues(const OtherOptionsValues& v)
{
    LoadingScope loading(loading_);
    const int rateIndex = edSampleRate->findText(Q(v.sampleRate));
    // A rate that is not in the list is not added; the choice falls back to 44100. With 44100 and
    // 48000 listed, a stored 32000 shows 44100, and rateTag_ follows what is shown.
    edSampleRate->setCurrentIndex(rateIndex >= 0 ? rateIndex : edSampleRate->findText("44100"));
    rateTag_ = SamplesPerSec(edSampleRate->currentText().toStdString());
    rbVelLinear->setChecked(v.velToLpFc == 0);
    rbVelConcave->setChecked(v.velToLpFc == 1);
    spedMidiFadeOut->setValue(v.fadeSeconds);
    cbMidiFadeOut->setChecked(v.midiFadeOut);
    spedInitialSilence->setValue(int(song::RoundToInt(v.initialSilence)));
    tbOutputVolume->setValue(v.outputVolume);
    laVolFactor->setText(Q(VolumeFactorText(v.outputVolume)));
    cbUseAudigyHolds->setChecked(v.useAudigyHolds);
    cbMetronome->setChecked(v.metronome);
    cbMetronomeVol->setCurrentIndex(v.metronomeVolume);
    cbMetronomeInEmptyBars->setChecked(v.metronomeInEmptyBars);
    cbMetronomeToFile->setChecked(v.metronomeToFile);
    cbMetronomeFirstOnly->setChecked(v.metronomeFirstOnly);
    tuningScale_ = v.tuningScale;
    tuningRootKey_ = v.tuningRootKey;
    firstScaleChosen_ = v.firstScaleChosen;
    // Tag and button are set together. A mode other than 1 or 2 checks the "do nothing" button,
    // while the tag keeps the number it was given.
    overlapTag_ = v.overlapMode;
    (v.overlapMode == 1   ? rbOverlapTurnOff
     : v.overlapMode == 2 ? rbOverlapCombine
                          : rbOverlapNothing)
        ->setChecked(true);
    cbCutShort->setChecked(v.cutShort);
    udCutShortTime->setValue(v.cutShortMs);
    Stabilize();
}

// Reads from the arrangement when one is given, with the settings file passed along, and otherwise
// from the settings alone. The record starts with the values on show, so a field that the reader
// leaves untouched stays as it is.
void TOtherOptionsForm::GetDefaultOptions(const platform::MemIniFile* arr)
{
    OtherOptionsValues v = Values();
    const platform::MemIniFile settings(settingsFile_);
    if (arr)
        ReadOtherOptions(*arr, OptionsFile::Arrangement, v, &settings);
    else
        ReadOtherOptions(settings, OptionsFile::Settings, v);
    ShowValues(v);
    // ShowValues does not run the volume handler, so a running engine is told here. Index 5
    // becomes 0.5.
    if (engine::TRender* r = engine::RenderThread.load()) r->MetroVol = float(v.metronomeVolume) / 10.0f;
}

// With an arrangement only the given object is filled, and writing it to disk is left to the
// caller. The settings file is opened, updated and written here, and a failed write is reported
// through BadIniFile.
void TOtherOptionsForm::SaveDefaultOptions(platform::MemIniFile* arr)
{
    OtherOptionsValues v = Values();
    if (arr) {
        WriteOtherOptions(*arr, OptionsFile::Arrangement, v);
    } else {
        platform::MemIniFile settings(settingsFile_);
        WriteOtherOptions(settings, OptionsFile::Settings, v);
        if (!settings.UpdateFile()) song::BadIniFile();
    }
    // The record took its rate from this combo box, so a difference means that WriteOtherOptions
    // replaced it. The box then shows the rate that was written.
    if (v.sampleRate != edSampleRate->currentText().toStdString()) {
        LoadingScope loading(loading_);
        edSampleRate->setCurrentText(Q(v.sampleRate));
    }
}

int TOtherOptionsForm::samplesPerSec() const
{
    return SamplesPerSec(edSampleRate->currentText().toStdString());
}

// On an editable combo box setCurrentText only changes the text, so the rate need not be in the
// list and is not added to it. The tag is renewed so that the same rate does not count as a change
// afterwards.
void TOtherOptionsForm::setSamplesPerSec(int rate)
{
    LoadingScope loading(loading_);
    edSampleRate->setCurrentText(QString::number(rate));
    rateTag_ = samplesPerSec();
}

void TOtherOptionsForm::ArrHasChanged()
{
    // Without a loaded arrangement there is nothing to mark, and while controls are being filled
    // the values come from a file and are no user edit.
    if (Loading() || !SongFiles.ArrLoaded) return;
    song_.Document().ArrHasChanged(true);
}

void TOtherOptionsForm::edSampleRateSelect()
{
    if (Loading()) return;
    // The rate changes only while nothing plays: a run keeps the rate it started with.
    if (engine::RenderThread.load()) {
        LoadingScope loading(loading_);
        edSampleRate->setCurrentText(QString::number(rateTag_));
        return;
    }
    const int rate = samplesPerSec();
    // Choosing the rate in force again stops here, so it neither recomputes the filters nor marks
    // the arrangement.
    if (rate == rateTag_) return;
    rateTag_ = rate;
    // The filter coefficients depend on the rate and must match it before the next run. The fade
    // is also computed from the rate, hence the call after it.
    engine::ComputeFilterCoeffs(uint32_t(rate));
    FadeOutSec2BBT();
    ArrHasChanged();
}

// Checks a typed rate, adds it to the list, saves list and choice, and then hands over to
// edSampleRateSelect as if the rate had been picked. Text that is no positive number is replaced
// by the rate in force, and nothing is saved.
void TOtherOptionsForm::edSampleRateEditFinished()
{
    const QString text = edSampleRate->currentText().trimmed();
    const std::optional<int> rate = ParseRate(text.toStdString());
    if (!rate || *rate <= 0) {
        // A rate of 0 or below would reach the engine as a division by zero.
        MessageBoxes::Error("\"" + text + "\" is not a sampling rate.");
        LoadingScope loading(loading_);
        edSampleRate->setCurrentText(QString::number(rateTag_));
        return;
    }
    if (*rate < kMinSampleRate)
        MessageBoxes::Confirm("Are you sure you want such a low sampling rate?", {Answer::Ok}, Answer::Ok);
    const std::string entry = std::to_string(*rate);
    {
        // Clearing and refilling the list changes the current item several times, so it runs as
        // loading. The scope has to end before edSampleRateSelect is called below, which returns
        // at once while loading.
        LoadingScope loading(loading_);
        std::vector<std::string> entries;
        for (int i = 0; i < edSampleRate->count(); ++i)
            entries.push_back(edSampleRate->itemText(i).toStdString());
        AddSampleRate(entries, entry);
        edSampleRate->clear();
        for (const std::string& e : entries)
            edSampleRate->addItem(Q(e));
        edSampleRate->setCurrentIndex(edSampleRate->findText(Q(entry)));
    }
    platform::IniFile ini(settingsFile_);
    std::vector<std::string> entries;
    for (int i = 0; i < edSampleRate->count(); ++i)
        entries.push_back(edSampleRate->itemText(i).toStdString());
    ini.WriteString("Options", keys::OutputSampleRates.key, JoinRates(entries));
    ini.WriteString("Options", keys::OutputSampleRate.key, entry);
    edSampleRateSelect();
}

// The label follows each move, including those made while loading. Beyond that, a running engine
// gets the new gain at once, and the position is kept either with the loaded arrangement, by
// marking it, or directly in the settings file.
void TOtherOptionsForm::tbOutputVolumeChange()
{
    const int position = tbOutputVolume->value();
    laVolFactor->setText(Q(VolumeFactorText(position)));
    if (Loading()) return;
    if (engine::TRender* r = engine::RenderThread.load()) r->SetOutputGain(float(VolumeFactor(position)));
    if (SongFiles.ArrLoaded)
        ArrHasChanged();
    else
        platform::IniFile(settingsFile_).WriteInteger("Options", keys::OutputVolumeAdjustment.key, position);
}

void TOtherOptionsForm::LoadClick(bool on)
{
    // A click that could not be loaded earlier is tried again when the metronome is switched on.
    if (on && click_.empty()) click_ = LoadClickResource();
    if (engine::TRender* r = engine::RenderThread.load()) r->SetMetronome(on);
}

void TOtherOptionsForm::cbMetronomeClick()
{
    LoadClick(cbMetronome->isChecked());
    ArrHasChanged();
}

void TOtherOptionsForm::cbMetronomeVolChange()
{
    const int index = cbMetronomeVol->currentIndex();
    // Volume and switch are kept in step: OFF unchecks the metronome and any other volume checks
    // it. setChecked does not emit clicked, so LoadClick has to be called here. Going from 30 % to
    // 50 % leaves the switch alone and only sends 0.5 to the engine.
    if (cbMetronome->isChecked() != (index != 0)) {
        cbMetronome->setChecked(index != 0);
        LoadClick(index != 0);
    }
    if (engine::TRender* r = engine::RenderThread.load()) r->MetroVol = float(index) / 10.0f;
    ArrHasChanged();
}

void TOtherOptionsForm::cbMetronomeFirstOnlyClick()
{
    // "First empty bars only" narrows "empty bars only", so checking it checks the other as well.
    // Unchecking it leaves the other as it is.
    if (cbMetronomeFirstOnly->isChecked()) cbMetronomeInEmptyBars->setChecked(true);
    ArrHasChanged();
}

void TOtherOptionsForm::OverlapClick(int mode)
{
    overlapTag_ = mode;
    Stabilize();
    ArrHasChanged();
}

void TOtherOptionsForm::cbCutShortClick()
{
    Stabilize();
    ArrHasChanged();
}

// Turns the initial silence into a real shift of the song's events and then resets the field, so
// that a second click finds zero and does not shift them again.
void TOtherOptionsForm::btnApplySilenceClick()
{
    if (spedInitialSilence->value() == 0) {
        MessageBoxes::Info("Nothing to do: Initial Silence is zero");
        return;
    }
    // Moving events reallocates what a running engine reads.
    if (engine::RenderThread.load() || !song::MidiIO) return;
    const int32_t ticks = song::MidiIO->GetInitialSilence();
    if (ticks > 0) {
        // Each MIDI row once: layer rows play their parent's events.
        for (int t = 1; t <= song::NumMidiTracks; ++t) {
            // A track that cannot be edited is skipped. The others get the same offset on each
            // event, so order and distances stay: with 480 ticks, events at 0 and 960 move to 480
            // and 1440. Commit finishes each track's edit.
            mainwindow::TrackEdit edit(song_.Document(), t);
            if (!edit) continue;
            for (song::TrackDataRec& e : edit.Data())
                e.When += ticks;
            edit.Commit();
        }
    }
    {
        LoadingScope loading(loading_);
        spedInitialSilence->setValue(0);
    }
    if (SongFiles.ArrLoaded && !SongFiles.ArrFilename.empty())
        platform::IniFile(SongFiles.ArrFilename).WriteInteger("Arrangement", keys::InitialSilence.key, 0);
    FadeOutSec2BBT();
}

void TOtherOptionsForm::btnScaleTuningClick()
{
    if (!showScaleTuning) return;
    // The dialog is reached through a callback that returns the chosen scale and root key. Both
    // are compared with the old pair before it is overwritten, so closing the dialog with the same
    // choice does not mark the arrangement.
    const auto [scale, root] = showScaleTuning();
    const bool changed = scale != tuningScale_ || root != tuningRootKey_;
    tuningScale_ = scale;
    tuningRootKey_ = root;
    firstScaleChosen_ = scale.empty();
    if (changed) ArrHasChanged();
}

// Renews fade_, which the run fillers hand out, and the position on show. It has to be called
// after a change to any of the arguments below, or the next run would fade from an old position.
void TOtherOptionsForm::FadeOutSec2BBT()
{
    fade_ = SongFadeOut(spedMidiFadeOut->value(), samplesPerSec(), song_.Document().Values().values.bpmFactor,
                        song::PlayStartTick.load(), song::PlayStopTick.load());
    ShowFadePosition();
}

void TOtherOptionsForm::ShowFadePosition()
{
    // Bar 1, beat 1, tick 0 is the start of the song and stays on show when the fade begins there
    // or no MIDI data is loaded. Otherwise the position is the fade's start tick or, when there is
    // no such start to show, the tick where the song stops.
    int32_t bar = 1, beat = 1, tick = 0;
    if (fade_.shown != FadeResult::Shown::SongStart && song::MidiIO) {
        const uint32_t when =
            fade_.shown == FadeResult::Shown::FadeStart ? fade_.startTick : song::MidiIO->FullStopWhen.load();
        song::MidiIO->GetBarBeatTick(when, bar, beat, tick);
    }
    edFadeBar->setText(QString::number(bar));
    edFadeBeat->setText(QString::number(beat));
    edfadeTick->setText(QString::number(tick));
}

void TOtherOptionsForm::UpdateCaption()
{
    const std::string& file = SongFiles.ArrLoaded && !SongFiles.ArrFilename.empty() ? SongFiles.ArrFilename
                                                                                    : SongFiles.MidiFileName;
    setWindowTitle("More options - " + QFileInfo(Q(file)).fileName());
}

// Enables the controls to suit the play state and the overlap mode. Options that a run cannot take
// over are locked while the song plays, and scale tuning also needs its callback. The cut-short
// time needs mode 1 and a checked box; in modes 0 and 2 both cut-short controls are disabled but
// keep their values.
void TOtherOptionsForm::Stabilize()
{
    const bool idle = !song_.Document().Playing();
    for (QWidget* w : std::initializer_list<QWidget*>{edSampleRate, cbMidiFadeOut, spedMidiFadeOut,
                                                      spedInitialSilence, btnApplySilence, cbUseAudigyHolds})
        w->setEnabled(idle);
    btnScaleTuning->setEnabled(idle && bool(showScaleTuning));
    cbCutShort->setEnabled(overlapTag_ == 1);
    udCutShortTime->setEnabled(overlapTag_ == 1 && cbCutShort->isChecked());
}

} // namespace shell::ui
