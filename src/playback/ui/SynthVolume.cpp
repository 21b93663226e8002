// The synth panel's playback volume (scales, coupling, captions, peak readouts, "Fix!"), its two
// level bars, and the play-position displays of a run (texts, progress, polyphony and CPU).
#include "engine/DisplayThreads.h"
#include "engine/Render.h"
#include "playback/ui/LevelBar.h"
#include "playback/ui/SynthForm.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

#include <cmath>

namespace playback::ui {

namespace {
// Turns the timeline's samples into seconds: 441000 samples are 10 s.
constexpr int kSampleRate = 44100;
} // namespace

// Slider and spin box are two views of one gain. Each handler sets the other control with its
// signals blocked and ends in ApplyVolume, so one move is applied once.
void TSynthForm::ConnectVolumes()
{
    connect(sbVolumeL, &QScrollBar::valueChanged, this, [this] { sbVolumeScroll(true); });
    connect(sbVolumeR, &QScrollBar::valueChanged, this, [this] { sbVolumeScroll(false); });
    connect(spedVolL, &QDoubleSpinBox::valueChanged, this, [this] { spedVolChange(true); });
    connect(spedVolR, &QDoubleSpinBox::valueChanged, this, [this] { spedVolChange(false); });
    // Each scale entry carries its tag as data, the same number that indexes mnuScales.
    for (QAction* a : mnuScales)
        connect(a, &QAction::triggered, this, [this, a] { mnuVolScale(a->data().toInt()); });
    connect(mnuSetToSameNow, &QAction::triggered, this, [this] { mnuSetToSameNowClick(); });
    connect(btnSyncVolLR, &QToolButton::toggled, this, [this] { btnSyncVolLRClick(); });
    for (QAction* a : {mnuSyncAtSameLevel, mnuSyncKeepProportional})
        connect(a, &QAction::triggered, this, [this] { Changed(PanelGroup::Volume); });
    connect(btnFixVolumes, &QToolButton::clicked, this, [this] { btnFixVolumesClick(); });
    // Both bars are drawn with the left bar's width, so its change alone rebuilds the pixel
    // tables.
    connect(pbLeftVol, &TLevelBar::widthChanged, this, [this] {
        BuildLevelScales();
        ShowVolLevels();
    });
}

// The scale is kept as a property of the button. ValidScale is applied on reading too, so an unset
// property still yields a usable tag.
int TSynthForm::VolScaleTag() const
{
    return ValidScale(btnLogVols->property("Tag").toInt());
}

// ---- gains -------------------------------------------------------------------------------------

void TSynthForm::ShowGainOn(bool left, double gain)
{
    // Moves the two controls of one side and nothing else: with both blocked, neither the engine
    // nor the captions follow. Callers do that themselves.
    const int scale = VolScaleTag();
    QScrollBar* bar = left ? sbVolumeL : sbVolumeR;
    QDoubleSpinBox* spin = left ? spedVolL : spedVolR;
    const QSignalBlocker a(bar), b(spin);
    bar->setValue(SliderFromGain(gain, scale));
    spin->setValue(SpinFromGain(gain, scale));
}

// A new gain for one side (SetVolumeL / SetVolumeR): captions, the engine, the other side when
// "Sync" is down, and the automation or the arrangement.
void TSynthForm::ApplyVolume(bool left, double gain)
{
    // Controls that change while the form is being built must not reach the engine or count as
    // edits.
    if (creating_) return;
    // References to the members, so assignments below change the panel's gains. They must keep the
    // old values until the peaks are rescaled and the synced gain is worked out, as both need the
    // old gain.
    double& current = left ? CurrentVolL : CurrentVolR;
    double& other = left ? CurrentVolR : CurrentVolL;
    engine::TRender* r = engine::RenderThread.load();
    auto toEngine = [this, r](bool side, double g) {
        // A replayed gain is display only and is not written back to the run.
        if (r && !replaying_) (side ? r->MasterVolL : r->MasterVolR).store(float(g), std::memory_order_relaxed);
    };
    (left ? this->ShowVolCaptionL(gain) : this->ShowVolCaptionR(gain));
    toEngine(left, gain);
    (left ? this->ShowMaxLevelL(gain) : this->ShowMaxLevelR(gain));
    bool otherMoved = false;
    // While the lanes drive the volumes each side has its own points, so "Sync" must not drag the
    // other side along.
    if (!EngineReplaysVolumes()) {
        btnFixVolumes->setEnabled(false);
        if (btnSyncVolLR->isChecked()) {
            const SyncMode mode = mnuSyncKeepProportional->isChecked() ? SyncMode::Proportional
                                                                        : SyncMode::ConstantDifference;
            // Uses the gains of both sides from before the move, which is why current has not been
            // assigned yet.
            const double g = SyncedGain(mode, gain, current, other, VolScaleTag());
            (left ? this->ShowMaxLevelR(g) : this->ShowMaxLevelL(g));
            // Stored only after the peak readout above was rescaled from the old gain of that
            // side.
            other = g;
            ShowGainOn(!left, g);
            (left ? this->ShowVolCaptionR(g) : this->ShowVolCaptionL(g));
            toEngine(!left, g);
            otherMoved = true;
        }
    }
    // Moves made by hand go to one of two places: into the lanes while volumes are being recorded,
    // otherwise into the Volume group as a changed setting.
    if (!replaying_) {
        if (RecordingVolumes()) {
            SetMainautoVol(left, (left ? sbVolumeL : sbVolumeR)->value());
            // The side that followed is recorded too, or a replay would leave it behind.
            if (otherMoved) SetMainautoVol(!left, (left ? sbVolumeR : sbVolumeL)->value());
        } else {
            // Set before the report, so whoever is called by Changed() reads the new gain.
            current = gain;
            Changed(PanelGroup::Volume);
        }
    }
    // Covers the recording and replay paths, which have not stored the gain yet.
    current = gain;
}

// Does not move the left slider. A recording takes the slider's value and not this gain, so the
// slider must already stand at its new place.
void TSynthForm::SetVolumeL(double gain)
{
    ApplyVolume(true, gain);
}

void TSynthForm::SetVolumeR(double gain)
{
    ApplyVolume(false, gain);
}

// The slider counts in tenths of the spin box's unit: position -125 shows as -12.5. At the very
// bottom the box shows its own minimum instead.
void TSynthForm::sbVolumeScroll(bool left)
{
    QScrollBar* bar = left ? sbVolumeL : sbVolumeR;
    QDoubleSpinBox* spin = left ? spedVolL : spedVolR;
    const int scale = VolScaleTag();
    const int p = bar->value();
    {
        const QSignalBlocker block(spin);
        spin->setValue(p <= bar->minimum() ? spin->minimum() : p / 10.0);
    }
    ApplyVolume(left, GainFromSlider(p, scale));
}

void TSynthForm::spedVolChange(bool left)
{
    QScrollBar* bar = left ? sbVolumeL : sbVolumeR;
    QDoubleSpinBox* spin = left ? spedVolL : spedVolR;
    // Rounded rather than cut off, so -6.3 gives position -63 even if the product falls just
    // beside it.
    const int position = int(std::nearbyint(spin->value() * 10));
    {
        const QSignalBlocker block(bar);
        bar->setValue(position);
    }
    // The gain is worked out from the slider position, so the box and the slider give the same
    // gain for the same place.
    ApplyVolume(left, GainFromSlider(position, VolScaleTag()));
}

// Sets the ranges, controls, captions and engine gains for a scale. Without an argument it shows
// the current gains again on the present scale, which is how other methods bring the controls up
// to date after changing the gains directly.
void TSynthForm::mnuVolScale(std::optional<int> scale)
{
    if (scale) btnLogVols->setProperty("Tag", ValidScale(*scale));
    const int s = VolScaleTag();
    mnuScales[size_t(s)]->setChecked(true);
    const ScaleRange& r = RangeOf(s);
    stVolumeTicks->setText(r.ticks);
    btnLogVols->setToolTip(r.caption);
    for (bool left : {true, false}) {
        QScrollBar* bar = left ? sbVolumeL : sbVolumeR;
        QDoubleSpinBox* spin = left ? spedVolL : spedVolR;
        {
            // A new range can push the old value inside its limits and emit a change; unblocked,
            // that would be applied as a volume move.
            const QSignalBlocker a(bar), b(spin);
            bar->setRange(r.sliderMin, r.sliderMax);
            bar->setPageStep(r.largeStep);
            spin->setRange(r.spinMin, r.spinMax);
        }
        double& current = left ? CurrentVolL : CurrentVolR;
        // Comes after the range, since a value set earlier would be held to the limits of the
        // former scale.
        ShowGainOn(left, current);
        // The gain as the new scale can give it. The peak is rescaled before current takes it,
        // because the rescaling starts from the old gain.
        const double gain = GainOnScale(current, s);
        (left ? this->ShowMaxLevelL(gain) : this->ShowMaxLevelR(gain));
        current = gain;
    }
    ShowVolCaptionL(CurrentVolL);
    ShowVolCaptionR(CurrentVolR);
    if (engine::TRender* run = engine::RenderThread.load()) {
        run->MasterVolL = float(CurrentVolL);
        run->MasterVolR = float(CurrentVolR);
    }
    ShowVolLevels();
    // Only a chosen scale is an edit; callers that just refresh report their own change.
    if (scale) Changed(PanelGroup::Volume);
}

// Both sides get the mean: 0.8 and 0.4 become 0.6 each.
void TSynthForm::mnuSetToSameNowClick()
{
    CurrentVolL = CurrentVolR = (CurrentVolL + CurrentVolR) / 2;
    const bool sync = btnSyncVolLR->isChecked();
    {
        // "Sync" is lifted for the refresh and then restored; the blocker keeps both toggles from
        // being reported through btnSyncVolLRClick.
        const QSignalBlocker block(btnSyncVolLR);
        btnSyncVolLR->setChecked(false);
        mnuVolScale(std::nullopt);
        btnSyncVolLR->setChecked(sync);
    }
    Changed(PanelGroup::Volume);
}

void TSynthForm::btnSyncVolLRClick()
{
    Changed(PanelGroup::Volume);
}

void TSynthForm::ShowVolCaptionL(double gain)
{
    laLeftVol->setText(QString::fromStdString(VolCaption(true, gain)));
}

void TSynthForm::ShowVolCaptionR(double gain)
{
    laRightVol->setText(QString::fromStdString(VolCaption(false, gain)));
}

// Converts the stored peak from the present gain to the new one, so it must be called before
// CurrentVolL is changed. From a gain of zero no conversion is possible, and the peak stays as it
// is.
void TSynthForm::ShowMaxLevelL(double gain)
{
    if (CurrentVolL > 0) engine::MaxLevelL = RescaledPeak(engine::MaxLevelL.load(), gain, CurrentVolL);
    LmaxLevel->setText(QString::fromStdString(PeakText(engine::MaxLevelL.load())));
}

void TSynthForm::ShowMaxLevelR(double gain)
{
    if (CurrentVolR > 0) engine::MaxLevelR = RescaledPeak(engine::MaxLevelR.load(), gain, CurrentVolR);
    RmaxLevel->setText(QString::fromStdString(PeakText(engine::MaxLevelR.load())));
}

// Derives new gains from the peaks heard so far. A side without a peak keeps its gain, and with no
// peak on either side nothing happens.
void TSynthForm::btnFixVolumesClick()
{
    const int peakL = engine::MaxLevelL.load(), peakR = engine::MaxLevelR.load();
    if (peakL + peakR == 0) return;
    const FixedGains g = FixVolumes(CurrentVolL, CurrentVolR, peakL, peakR, btnSyncVolLR->isChecked());
    if (peakL > 0) {
        // First the readout, then the gain, as the readout needs the old one.
        ShowMaxLevelL(g.left);
        CurrentVolL = g.left;
    }
    if (peakR > 0) {
        ShowMaxLevelR(g.right);
        CurrentVolR = g.right;
    }
    mnuVolScale(std::nullopt);
    // The peaks have been used up for this correction; the button stays off until EnableFixVolumes
    // turns it on.
    btnFixVolumes->setEnabled(false);
    Changed(PanelGroup::Volume);
}

void TSynthForm::EnableFixVolumes(bool on)
{
    btnFixVolumes->setEnabled(on);
}

void TSynthForm::StepVolumes(int step)
{
    auto move = [step, this](QScrollBar* bar, bool left) {
        if (step > 0 ? bar->value() < bar->maximum() - step : bar->value() > bar->minimum()) {
            {
                // The bar is moved silently and sbVolumeScroll called once by hand. Downward steps
                // end at the minimum: from 3 above it, a step of -5 moves only 3.
                const QSignalBlocker block(bar);
                bar->setValue(std::clamp(bar->value() + step, bar->minimum(), bar->maximum()));
            }
            sbVolumeScroll(left);
        }
    };
    move(sbVolumeL, true);
    // With "Sync" down the right side has followed the left one already.
    if (!btnSyncVolLR->isChecked()) move(sbVolumeR, false);
}

// ---- level bars ------------------------------------------------------------------------------------

void TSynthForm::BuildLevelScales()
{
    const int w = std::max(2, pbLeftVol->width());
    scale1_ = BuildLevelScale(w, Logarithmic_96dB);
    scale2_ = BuildLevelScale(w, Logarithmic_120dB);
}

void TSynthForm::ShowVolLevels()
{
    const int w = pbLeftVol->width();
    const int scale = VolScaleTag();
    // A reference to the member, so after the rebuild in the next line it already shows the new
    // table.
    const LevelScale& array = scale == Logarithmic_120dB ? scale2_ : scale1_;
    if (scale != Linear0_400 && int(array.entries.size()) != w) BuildLevelScales();
    auto pixel = [&](int32_t v) {
        // Zero and negative levels pass through unchanged, so the scale functions see only
        // positive values.
        if (v <= 0) return int(v);
        return scale == Linear0_400 ? LinearPixel(v, w) : LogPixel(v, array);
    };
    const BarMapping m =
        scale == Linear0_400 ? LinearMapping(w) : BarMapping{array.yellowFrom, array.redFrom};
    const engine::ui::TLevelFeed::Pair heard = LevelFeed.Oldest();
    // The holds move on even if the panel is hidden; returning earlier would leave them at old
    // levels when it is shown again.
    const int32_t left = holdL_.Show(heard.left), right = holdR_.Show(heard.right);
    if (!isVisible()) return;
    LmaxLevel->setText(QString::fromStdString(PeakText(engine::MaxLevelL.load())));
    pbLeftVol->SetState({pixel(left), pixel(engine::MaxLevelL.load()), m.yellowFrom, m.redFrom});
    pbRightVol->SetState({pixel(right), pixel(engine::MaxLevelR.load()), m.yellowFrom, m.redFrom});
    RmaxLevel->setText(QString::fromStdString(PeakText(engine::MaxLevelR.load())));
}

// The right level comes first here, while the history takes left first.
void TSynthForm::MsgOutputLevels(int32_t right, int32_t left)
{
    if (!engine::RenderThread.load()) return;
    engine::PanelFeed& feed = engine::ThePanelFeed();
    // Each block's pair joins the history the bars and the channel meters show.
    auto add = [this](int32_t l, int32_t r) { LevelFeed.OutputLevels(l, r); };
    // With the feed attached, the queued pairs are taken and the pair in the arguments is not
    // used; otherwise that pair is the one to add.
    if (feed.Attached()) {
        feed.LevelsTaken();
        feed.TakeLevels(add);
    } else {
        add(left, right);
    }
}

void TSynthForm::MsgShowLevels()
{
    if (ChangingStatus) return;
    // Acknowledged before the checks below, so the request counts as taken even when a stopping
    // run draws nothing.
    engine::ThePanelFeed().RedrawTaken();
    inMsgShowVolLevel = true;
    if (!engine::StopRequested.load() && engine::RenderThread.load()) {
        ShowVolLevels();
        LevelFeed.ShowLevels();
    }
    inMsgShowVolLevel = false;
}

// Sums up the CPU readings of a play: 10, 20 and 30 give a mean of 20.00%. Without readings the
// text is empty, which also avoids dividing by zero. ResetVolumes clears the voice maximum, so ask
// before it.
QString TSynthForm::PlayStatistics() const
{
    if (cpuStats_.Count() == 0) return {};
    return QString::asprintf("Mean CPU = %.2f%% (max %d%% in Bar %d, Max voices = %d, Max notes = %d)",
                             double(cpuStats_.Sum()) / cpuStats_.Count(), cpuStats_.Max(), cpuStats_.MaxBar(),
                             engine::MaxVoicesUsed.load(), maxNotesHeld_);
}

// Brings lane menus, controls, bars and meters to their resting state. It does not touch the lanes
// or the stored peaks.
void TSynthForm::ResetVolumes()
{
    // The lanes' menus: an existing lane replays unless a recording is chosen.
    const bool volLane = !lanes_.VolAutoL.empty();
    UseExistingAuto->setEnabled(volLane);
    UseExistingAuto->setChecked(volLane && !RecordNewAuto->isChecked());
    EraseExistingAuto->setEnabled(volLane);
    const bool bpmLane = !lanes_.BPMAuto.empty();
    UseExistingAutoB->setEnabled(bpmLane);
    UseExistingAutoB->setChecked(bpmLane && !RecordNewAutoB->isChecked());
    EraseExistingAutoB->setEnabled(bpmLane);
    mnuVolScale(std::nullopt);
    // The bars come down to nothing; the peak marks of the play stay.
    LevelFeed.Reset();
    // The holds are emptied before the bars are drawn, or they would still show the last levels.
    holdL_ = {};
    holdR_ = {};
    ShowVolLevels();
    polyphony_ = {};
    engine::MaxVoicesUsed = 0;
    if (ports.polyphonyMeter) ports.polyphonyMeter(0, 50, 0);
}

// ---- play position ---------------------------------------------------------------------------------

void TSynthForm::MsgPlayPosition(uint32_t beat, uint32_t tick)
{
    positionBeat_ = beat;
    position_ = tick;
    inMsgShowPlayPosition = true;
    ShowPlayPosition();
    inMsgShowPlayPosition = false;
}

void TSynthForm::ShowPlayPosition()
{
    engine::TRender* r = engine::RenderThread.load();
    // Late messages of a stopping run are dropped, so they do not overwrite the displays after the
    // reset.
    if (ChangingStatus || !r || engine::StopRequested.load()) return;
    if (positionShown) positionShown(position_);
    if (ports.positionShown) ports.positionShown(position_);
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (ports.statusTextShownAt && ports.statusText) {
        const int64_t shown = ports.statusTextShownAt();
        // Another status text is left standing for two seconds: one shown at 1000 ms is replaced
        // from 3001 ms on. Zero means there is none to replace.
        if (shown > 0 && now - shown > 2000) ports.statusText(0, "Playing...");
    }
    PlayPositionText pos;
    int32_t bar = 1, beat = 1, tick = 0;
    // Live runs and songs without a length have no place in a song, so pos keeps its initial
    // values for the displays below.
    if (!r->LiveMode && SongLengthSec > 0 && song::MidiIO) {
        // The time of the beat in the song, measured as the song's length is.
        const double seconds = Timeline().SamplesAt(position_) / kSampleRate;
        song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
        pos = PositionText(bar, beat, seconds, SongLengthSec);
    }
    const QString text = QString::fromStdString(pos.text);
    const int percent = int(std::nearbyint(pos.percent));
    PlayProgressBar->setValue(percent);
    stRenderInfo->setText(text);
    // A test run shows its position on the panel but stays out of the position text and play
    // information elsewhere.
    if (!r->testMode) {
        if (ports.positionText) ports.positionText(text);
        if (ports.playInfo) ports.playInfo(text + " [Length = " + stSongLength->text() + "]");
    }
    // Scrolling by beat is asked for here only when a song is written to a file with no sound line
    // open.
    if (!r->testMode && !r->LiveMode && r->waveOutFile.load() && !r->waveOutLine.load() && ports.scrollToBeat)
        ports.scrollToBeat(int(positionBeat_));
    int notes = 0;
    // Tracks are counted from 1 up to and including NumTracks.
    for (int t = 1; t <= song::NumTracks; ++t)
        notes += song::Tracks[t].NotesPlaying.load();
    // The highest count seen is kept for PlayStatistics.
    maxNotesHeld_ = std::max(maxNotesHeld_, notes);
    // Without a port to ask, the tracks page counts as shown.
    if (!ports.tracksPageShown || ports.tracksPageShown()) {
        if (ports.mainProgress) ports.mainProgress(percent, text);
        if (!r->testMode && ports.polyphonyMeter) {
            const int voices = polyphony_.Show(r->polyphony.load());
            // The meter's upper end is at least 1, so it has a usable range before the first voice
            // sounds; the mark itself may still be 0.
            ports.polyphonyMeter(voices, std::max(engine::MaxVoicesUsed.load(), 1), engine::MaxVoicesUsed.load());
        }
    }
}

} // namespace playback::ui
