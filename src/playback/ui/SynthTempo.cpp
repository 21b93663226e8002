// The synth panel's tempo factor and automation lanes: factor edits and steps, the tempo texts,
// the freeze setting, recording and hand-made lanes, and the points a running song replays.
#include "engine/Render.h"
#include "platform/IniFile.h"
#include "playback/ui/SynthForm.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

namespace playback::ui {

namespace {
// Menu text of CreateNewAutomation while hand-made volume lanes are open; the text it replaces
// waits in createCaption_.
const char* const kDoneCaption = "Done with the new automation";
} // namespace

// The flag given to the handlers changes its sense: for the use and record entries true means the
// tempo lane, for SaveNewAutoClick true means the volume lanes.
void TSynthForm::ConnectTempo()
{
    connect(edBPM, &QDoubleSpinBox::valueChanged, this, [this] { edBPMChange(); });
    connect(udBPMFineUp, &QToolButton::clicked, this, [this] { udBPMFineClick(true); });
    connect(udBPMFineDown, &QToolButton::clicked, this, [this] { udBPMFineClick(false); });
    connect(cbFreeze, &QCheckBox::toggled, this, [this] { btnFreezeClick(); });
    connect(btnMetronome, &QToolButton::clicked, this, [this] { btnMetronomeClick(); });
    connect(UseExistingAuto, &QAction::triggered, this, [this] { UseExistingAutoClick(false); });
    connect(UseExistingAutoB, &QAction::triggered, this, [this] { UseExistingAutoClick(true); });
    connect(RecordNewAuto, &QAction::triggered, this, [this] { RecordNewAutoClick(false); });
    connect(RecordNewAutoB, &QAction::triggered, this, [this] { RecordNewAutoClick(true); });
    connect(CreateNewAutomation, &QAction::triggered, this, [this] { CreateNewAutomationClick(); });
    connect(AddVolumeLevel, &QAction::triggered, this, [this] { AddVolumeLevelClick(); });
    connect(EraseExistingAuto, &QAction::triggered, this, [this] { EraseExistingAutoClick(); });
    connect(EraseExistingAutoB, &QAction::triggered, this, [this] { EraseExistingAutoBClick(); });
    connect(SaveNewAuto, &QAction::triggered, this, [this] { SaveNewAutoClick(true); });
    connect(SaveNewAutoB, &QAction::triggered, this, [this] { SaveNewAutoClick(false); });
}

// The spin box itself is the store of the factor, so whoever sets the box sets the factor.
double TSynthForm::SpeedFactor() const
{
    return edBPM->value();
}

// Shows the song's first tempo, plain and with the factor applied. Without a positive first tempo
// both labels keep what they show.
void TSynthForm::ShowTempoTexts()
{
    const int32_t first = song::FirstTempo.load();
    if (first <= 0) return;
    stBPM->setText(QString::fromStdString(BpmText(first)));
    stFBPM->setText(QString::fromStdString(BpmText(first, SpeedFactor())));
}

// Runs on each change of the spin box, whether typed, stepped or replayed by SetBPMFactor. A
// replayed factor refreshes the displays but is neither sent to the engine, nor reported as an
// edit, nor recorded.
void TSynthForm::edBPMChange()
{
    const double factor = SpeedFactor();
    // A factor a running song did not choose itself goes to the engine and its follower.
    if (!replaying_) {
        if (engine::TRender* r = engine::RenderThread.load(); r && SongPlaying()) r->SetSpeedFactor(factor);
    }
    // Without a first tempo there is nothing to display or measure; a running engine has already
    // been given the factor above.
    if (song::FirstTempo.load() == 0) return;
    ShowTempoTexts();
    // Called for its settings write: with the freeze box ticked, the stored factor has to follow
    // the new one.
    btnFreezeClick();
    GetSongLengthSec();
    edBarRangeChange(nullptr);
    PlaceMarks();
    if (replaying_) return;
    // While the tempo lane is set to record, the edit counts as automation, so the Tempo group is
    // not reported.
    if (!RecordNewAutoB->isChecked()) Changed(PanelGroup::Tempo);
    engine::TRender* r = engine::RenderThread.load();
    // SongPlaying() stands before the use of r because r is null when nothing runs. A point is
    // taken only while the run has a sound line, and reported only if RecordFactorPoint accepted
    // it.
    if (RecordNewAutoB->isChecked() && SongPlaying() && r->waveOutLine.load() &&
        RecordFactorPoint(lanes_.BPMAuto, CurrentPlayPosition(), float(factor)))
        Changed(PanelGroup::Automation);
}

// Works through the spin box, whose valueChanged signal brings in edBPMChange; a step that leaves
// the value as it was triggers nothing.
void TSynthForm::Change_edBPM(double step)
{
    if (step == 0) return;
    edBPM->setValue(StepFactor(SpeedFactor(), step));
}

void TSynthForm::udBPMFineClick(bool up)
{
    edBPM->setValue(FineStepFactor(SpeedFactor(), up));
}

// With the signals blocked edBPMChange does not run, so going back to 1.0 reports no edit, sends
// nothing to the engine and leaves a frozen factor in the settings alone. The timeline and the
// texts must therefore be renewed here by hand.
void TSynthForm::Reset_edBPM()
{
    const QSignalBlocker block(edBPM);
    edBPM->setValue(1.0);
    timelineValid_ = false;
    ShowTempoTexts();
}

// Takes a factor from a replay. The negated range test also turns away NaN, for which both
// comparisons are false.
void TSynthForm::SetBPMFactor(float factor)
{
    if (!(factor >= kMinFactor && factor <= kMaxFactor)) return;
    // The signal is delivered inside setValue, so the flag is up for the whole of edBPMChange and
    // down again for the next edit by hand.
    replaying_ = true;
    edBPM->setValue(factor);
    replaying_ = false;
}

// Shows a tempo met during play: 500000 microseconds per quarter give 60000000 / 500000 = 120 BPM.
// The host is told this plain tempo, without the factor.
void TSynthForm::MsgTempoChange(int32_t microsPerQuarter)
{
    if (ChangingStatus || microsPerQuarter <= 0) return;
    const double bpm = 60000000.0 / microsPerQuarter;
    if (VstHost) VstHost->SetTempo(float(bpm));
    stBPM->setText(QString::fromStdString(BpmText(microsPerQuarter)));
    stFBPM->setText(QString::fromStdString(BpmText(microsPerQuarter, SpeedFactor())));
}

// Called on a toggle of the box and again by edBPMChange, so that a frozen factor stays current on
// disk.
void TSynthForm::btnFreezeClick()
{
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    // The key texts must stay exactly as spelled, or values already saved are no longer found.
    ini.WriteBool("Options", "Frozen BMP Down", cbFreeze->isChecked());
    // Unticking leaves the last stored factor in place; only the flag changes.
    if (cbFreeze->isChecked())
        ini.WriteInteger("Options", "Frozen BMP Factor", song::BitsFromFactor(float(SpeedFactor())));
}

void TSynthForm::btnMetronomeClick()
{
    if (ports.metronomeOptions) ports.metronomeOptions();
}

// ---- automation menus ---------------------------------------------------------------------------

void TSynthForm::UseExistingAutoClick(bool tempoLane)
{
    QAction* use = tempoLane ? UseExistingAutoB : UseExistingAuto;
    QAction* record = tempoLane ? RecordNewAutoB : RecordNewAuto;
    // Using and recording a lane exclude each other. setChecked does not emit triggered, so this
    // handler and RecordNewAutoClick cannot set each other off.
    if (use->isChecked()) record->setChecked(false);
}

void TSynthForm::RecordNewAutoClick(bool tempoLane)
{
    QAction* use = tempoLane ? UseExistingAutoB : UseExistingAuto;
    QAction* record = tempoLane ? RecordNewAutoB : RecordNewAuto;
    if (record->isChecked()) use->setChecked(false);
}

// One menu entry opens and closes the hand-made lanes. createCaption_ is the state: empty means
// closed, otherwise the lanes are open and it holds the caption to restore.
void TSynthForm::CreateNewAutomationClick()
{
    if (createCaption_.empty()) {
        // A volume lane that exists has to be erased before a new one is made by hand.
        if (!lanes_.VolAutoL.empty()) return;
        UseExistingAuto->setEnabled(false);
        AddVolumeLevel->setEnabled(true);
        RecordNewAuto->setEnabled(false);
        createCaption_ = CreateNewAutomation->text().toStdString();
        CreateNewAutomation->setText(kDoneCaption);
        CreateVolumeLanes(lanes_, sbVolumeL->value(), sbVolumeR->value(), VolScaleTag());
    } else {
        // The lanes are looked at only after finishing, so the entries follow what
        // FinishVolumeLanes left.
        FinishVolumeLanes(lanes_);
        const bool exists = !lanes_.VolAutoL.empty();
        UseExistingAuto->setEnabled(exists);
        EraseExistingAuto->setEnabled(exists);
        SaveNewAuto->setEnabled(exists);
        AddVolumeLevel->setEnabled(false);
        CreateNewAutomation->setText(QString::fromStdString(createCaption_));
        createCaption_.clear();
        RecordNewAuto->setEnabled(true);
    }
    Changed(PanelGroup::Automation);
}

// Puts both slider positions at the chosen play start, not at the running position, and only while
// hand-made lanes are open.
void TSynthForm::AddVolumeLevelClick()
{
    if (createCaption_.empty()) return;
    // The qualifier is needed: inside the class the plain name finds the menu action
    // AddVolumeLevel and hides the function.
    if (playback::AddVolumeLevel(lanes_, song::PlayStartTick.load(), sbVolumeL->value(), sbVolumeR->value()))
        Changed(PanelGroup::Automation);
}

// Both sides and their scale go together, since the points are slider positions and mean nothing
// without the scale.
void TSynthForm::EraseExistingAutoClick()
{
    EraseExistingAuto->setEnabled(false);
    UseExistingAuto->setChecked(false);
    UseExistingAuto->setEnabled(false);
    SaveNewAuto->setEnabled(false);
    lanes_.VolAutoL.clear();
    lanes_.VolAutoR.clear();
    lanes_.volScale.reset();
    if (ports.eraseAutomation) ports.eraseAutomation(true);
    Changed(PanelGroup::Automation);
}

void TSynthForm::EraseExistingAutoBClick()
{
    EraseExistingAutoB->setEnabled(false);
    lanes_.BPMAuto.clear();
    UseExistingAutoB->setChecked(false);
    UseExistingAutoB->setEnabled(false);
    SaveNewAutoB->setEnabled(false);
    if (ports.eraseAutomation) ports.eraseAutomation(false);
    Changed(PanelGroup::Automation);
}

// Only passes the request on; the panel's recording state stays until AutomationSaved is called.
void TSynthForm::SaveNewAutoClick(bool volumeLanes)
{
    if (ports.saveAutomation) ports.saveAutomation(volumeLanes);
}

// Unticking the record entry keeps the next PlayStarting from beginning another recording. The
// entry for using the lane is left to ResetVolumes.
void TSynthForm::AutomationSaved(bool volumeLanes)
{
    (volumeLanes ? RecordNewAuto : RecordNewAutoB)->setChecked(false);
    (volumeLanes ? SaveNewAuto : SaveNewAutoB)->setEnabled(false);
    (volumeLanes ? btnVolAuto : btnBPMAuto)->setText("Automation");
    (volumeLanes ? btnVolAuto : btnBPMAuto)->setStyleSheet({});
    (volumeLanes ? EraseExistingAuto : EraseExistingAutoB)->setEnabled(true);
    Changed(PanelGroup::Automation);
}

// The entry must be enabled as well as ticked: while hand-made lanes are open it is disabled, and
// a tick left on it must not record over them.
bool TSynthForm::RecordingVolumes() const
{
    return RecordNewAuto->isChecked() && RecordNewAuto->isEnabled();
}

bool TSynthForm::RecordingTempo() const
{
    return RecordNewAutoB->isChecked();
}

// Begins each armed lane with the present values, so it has a start before the first move. The
// save entries open at once and stay open when the play ends.
void TSynthForm::PlayStarting()
{
    bool changed = false;
    if (RecordingVolumes()) {
        StartVolumeRecording(lanes_, sbVolumeL->value(), sbVolumeR->value(), VolScaleTag());
        btnVolAuto->setText("REC");
        btnVolAuto->setStyleSheet("color: red;");
        SaveNewAuto->setEnabled(true);
        changed = true;
    }
    if (RecordingTempo()) {
        StartFactorRecording(lanes_, float(SpeedFactor()));
        btnBPMAuto->setText("REC");
        btnBPMAuto->setStyleSheet("color: red;");
        SaveNewAutoB->setEnabled(true);
        changed = true;
    }
    if (changed) Changed(PanelGroup::Automation);
}

// Chooses what a run replays. Recording beats replay for the same lane, and the volume scale
// travels with its points.
TSynthForm::RunLanes TSynthForm::LanesToReplay() const
{
    RunLanes run;
    if (UseExistingAuto->isChecked() && !RecordingVolumes() && !lanes_.VolAutoL.empty()) {
        run.volL = lanes_.VolAutoL;
        run.volR = lanes_.VolAutoR;
        run.volScale = lanes_.volScale;
    }
    if (UseExistingAutoB->isChecked() && !RecordingTempo()) run.bpm = lanes_.BPMAuto;
    return run;
}

// ApplyVolume asks this to leave the other side and the "Fix!" button alone while the lanes set
// each side.
bool TSynthForm::EngineReplaysVolumes() const
{
    return engine::RenderThread.load() && UseExistingAuto->isChecked() && !lanes_.VolAutoL.empty();
}

// Side 0 is left, any other value right. The blocked bar keeps its signal from reaching
// sbVolumeScroll without the flag; the direct call then updates the displays under replaying_.
void TSynthForm::SetAutoVolumes(int side, int32_t position)
{
    QScrollBar* bar = side == 0 ? sbVolumeL : sbVolumeR;
    {
        const QSignalBlocker block(bar);
        bar->setValue(position);
    }
    replaying_ = true;
    sbVolumeScroll(side == 0);
    replaying_ = false;
}

// The lane stores the slider position, not the gain. SongPlaying() must come first, as r may be
// null.
void TSynthForm::SetMainautoVol(bool left, int32_t position)
{
    engine::TRender* r = engine::RenderThread.load();
    if (!SongPlaying() || !r->waveOutLine.load()) return;
    if (RecordVolumePoint(left ? lanes_.VolAutoL : lanes_.VolAutoR, CurrentPlayPosition(), position))
        Changed(PanelGroup::Automation);
}

} // namespace playback::ui
