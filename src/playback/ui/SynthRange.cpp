// The synth panel's play range and loops: markers or bar/beat/tick edits with their wrap rules,
// the handles on the progress bar and on the main window's overview strip, the marker marks, the
// range text, and the loop settings that a running song follows.
#include "engine/Render.h"
#include "playback/ui/RangeHandle.h"
#include "playback/ui/SynthForm.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace playback::ui {

namespace {

// Bar/beat/tick rows, marker lists and handle drags all end up as two shared ticks,
// song::PlayStartTick and song::PlayStopTick, where a stop of 0 counts as the song's end. Edits
// pass through edBarRangeChange, which tightens the bar limits, publishes the ticks in bar/beat
// mode, measures the range on a cached timeline and then moves the handles and writes the text.
// GetSongLengthSec supplies the bar maxima and last beat that this relies on, so it has to follow
// a change of song. Signal blockers and noUpdate_ keep values set by the program from re-entering
// those handlers.
constexpr int kSampleRate = 44100;


// A value set by the program: the edit's change handler stays out of it.
void SetQuietly(QSpinBox* spin, int value)
{
    const QSignalBlocker block(spin);
    spin->setValue(value);
}

} // namespace

// ---- rows of edits ---------------------------------------------------------------------------

BarBeatTick TSynthForm::StartRow() const
{
    return {spedBarStart->value(), spedBeatStart->value(), spedTicksStart->value()};
}

BarBeatTick TSynthForm::StopRow() const
{
    return {spedBarStop->value(), spedBeatStop->value(), spedTicksStop->value()};
}

// The last bar is stored as the stop bar edit's maximum and the last beat in the dynamic property
// "lastBeat". The beat edit's own maximum can't serve, because UpdateBeatLimits sets it to the
// beat count of whichever bar is chosen.
SongEnd TSynthForm::End() const
{
    return {spedBarStop->maximum(), spedBeatStop->property("lastBeat").toInt()};
}

void TSynthForm::UpdateBeatLimits()
{
    // Lowering a spin box's maximum clamps its value and emits valueChanged. With the signals
    // blocked, beat 4 moved into a three-beat bar becomes 3 without starting a range change.
    const QSignalBlocker a(spedBeatStart), b(spedBeatStop);
    spedBeatStart->setMaximum(song::OpenSongBeatsOf(spedBarStart->value()));
    spedBeatStop->setMaximum(song::OpenSongBeatsOf(spedBarStop->value()));
}

// A wrap moved the row's bar or beat as well: refused when the bar leaves its edit's range.
void TSynthForm::SetRow(bool stop, const BarBeatTick& row)
{
    QSpinBox* bar = stop ? spedBarStop : spedBarStart;
    QSpinBox* beat = stop ? spedBeatStop : spedBeatStart;
    // The order matters: the new bar decides the beat maximum, and a beat written before the limit
    // is raised would be clamped to the old bar's count. The tick edit is left to the caller.
    SetQuietly(bar, row.bar);
    UpdateBeatLimits();
    SetQuietly(beat, row.beat);
}

void TSynthForm::ConnectRange()
{
    // Builds the rule an edit asks before it takes a proposed value: the result is the value to
    // take, nullopt a refusal. The stop row's step also gets the start bar.
    auto beatRule = [this](bool stop) {
        return [this, stop](int proposed) -> std::optional<int> {
            BarBeatTick row = stop ? StopRow() : StartRow();
            const StepResult r = stop ? StepStopBeat(proposed, row, spedBarStart->value(), song::OpenSongBeatsOf)
                                      : StepStartBeat(proposed, row, song::OpenSongBeatsOf);
            if (!r) return std::nullopt;
            QSpinBox* bar = stop ? spedBarStop : spedBarStart;
            // Tested before anything is written, since the spin box would clamp a bar outside its
            // range and leave the row at a position nobody asked for.
            if (row.bar < bar->minimum() || row.bar > bar->maximum()) return std::nullopt;
            row.beat = *r;
            SetRow(stop, row);
            return *r;
        };
    };
    auto tickRule = [this](bool stop) {
        return [this, stop](int proposed) -> std::optional<int> {
            BarBeatTick row = stop ? StopRow() : StartRow();
            const StepResult r = StepTicks(proposed, row, song::OpenSongBeatsOf);
            QSpinBox* bar = stop ? spedBarStop : spedBarStart;
            if (!r || row.bar < bar->minimum() || row.bar > bar->maximum()) return std::nullopt;
            // Writes the bar and beat carried over from the ticks; the tick itself goes back as
            // the return value.
            SetRow(stop, row);
            return *r;
        };
    };
    spedBeatStart->valueChanging = beatRule(false);
    spedBeatStop->valueChanging = beatRule(true);
    spedTicksStart->valueChanging = tickRule(false);
    spedTicksStop->valueChanging = tickRule(true);
    for (TWrapSpinEdit* s :
         {spedBarStart, spedBeatStart, spedTicksStart, spedBarStop, spedBeatStop, spedTicksStop})
        connect(s, &QSpinBox::valueChanged, this, [this, s] {
            // The beat limits must fit the new bar before edBarRangeChange reads the rows.
            if (s == spedBarStart || s == spedBarStop) UpdateBeatLimits();
            // Once the stop is edited by hand it no longer follows the song's end when the length
            // is measured again. Values set through SetQuietly don't get here, so code that moves
            // the stop quietly has to set this flag itself.
            if (s == spedBarStop || s == spedBeatStop || s == spedTicksStop) stopAtEnd_ = false;
            edBarRangeChange(s);
        });
    // toggled fires when the button goes off as well as on, so this one connection serves both
    // directions of the mode switch.
    connect(rbMarkers, &QRadioButton::toggled, this, [this] { rbMarkersClick(true); });
    connect(cbStartFromMarker, &QComboBox::currentIndexChanged, this,
            [this] { cbStartFromMarkerChange(true); });
    connect(cbStopAtMarker, &QComboBox::currentIndexChanged, this, [this] { cbStopAtMarkerChange(true); });
    connect(cbLoop, &QCheckBox::toggled, this, [this] { cbLoopChange(true); });
    connect(cbContAfterLoop, &QCheckBox::toggled, this, [this] { Continueafterloop1Click(true); });
    connect(cbStartLoopFrom, &QCheckBox::toggled, this, [this] { cbStartLoopFromClick(true); });
    connect(udNumLoopsUp, &QToolButton::clicked, this, [this] { udNumLoopsTopClick(); });
    connect(udNumLoopsDown, &QToolButton::clicked, this, [this] { udNumLoopsBottomClick(); });
    for (TRangeHandle* h : {imStartAt, imStopAt}) {
        h->mouseDown = [this](TRangeHandle& handle, int x) { imStartStopMouseDown(handle, x); };
        h->mouseMove = [this](TRangeHandle& handle, int x) { imStartStopMouseMove(handle, x); };
        h->mouseUp = [this](TRangeHandle& handle) { imStartStopMouseUp(handle); };
    }
}

// ---- song measure --------------------------------------------------------------------------------

const SongTimeline& TSynthForm::Timeline()
{
    // The timeline is rebuilt only when the speed factor differs or timelineValid_ was cleared. A
    // changed song doesn't show in the factor, so whoever changes events must clear the flag. The
    // reference returned is to the member, which the next rebuild overwrites.
    const double factor = SpeedFactor();
    if (!timelineValid_ || timelineFactor_ != factor) {
        const int last = GetEventArray(list_);
        timeline_ = SongTimeline(list_, last, {factor, kSampleRate});
        timelineFactor_ = factor;
        timelineValid_ = true;
    }
    return timeline_;
}

void TSynthForm::SongChanged()
{
    timelineValid_ = false;
    if (!SongPlaying()) ShowTempoTexts(); // a playing song's tempo comes from the engine
    // Measured before the range is refreshed, because it sets the last bar and beat that the range
    // is checked against.
    GetSongLengthSec();
    edBarRangeChange(nullptr);
    PlaceMarks();
}

// Measures the song at the current speed, adjusts the bar limits and length label, and returns
// seconds. It returns 0, with edits and label untouched, when there is no song, no track, no
// positive speed or no samples.
float TSynthForm::GetSongLengthSec()
{
    const double factor = SpeedFactor();
    if (!song::MidiIO || song::NumTracks == 0 || !(factor > 0)) return 0;
    // Read before the maxima change, since afterwards the old stop would be compared with the new
    // end. A stop at bar 32 of 32 counts as the end and moves to 40 when the song grows to 40
    // bars.
    const bool atEnd = song::PlayStopTick.load() == 0 ||
                       (rbMarkers->isChecked() ? cbStopAtMarker->currentIndex() <= 0
                                               : spedBarStop->value() >= spedBarStop->maximum() &&
                                                     spedBeatStop->value() >= End().lastBeat);
    const SongLength length = GetSongLength(nullptr, 0, {factor, kSampleRate});
    timelineValid_ = false;
    if (length.samples == 0) return 0;
    {
        // The earlier value is put back rather than false, because SetDefaultBarBeatRanges calls
        // this while holding noUpdate_ itself.
        const bool old = noUpdate_;
        noUpdate_ = true;
        const QSignalBlocker a(spedBarStart), b(spedBarStop), c(spedBeatStop);
        // The floors leave a one-bar song with a start maximum of 1 and a stop maximum of 2, so
        // the stop edit can still lie one bar after the start.
        spedBarStart->setMaximum(std::max(1, length.bar));
        spedBarStop->setMaximum(std::max(2, length.bar));
        spedBeatStop->setProperty("lastBeat", std::max(1, length.beat));
        if (atEnd || stopAtEnd_) {
            spedBarStop->setValue(length.bar);
            UpdateBeatLimits();
            spedBeatStop->setValue(std::max(1, length.beat));
        }
        noUpdate_ = old;
    }
    // Rounded to whole seconds before the split, so 119.6 s becomes 120 and shows as 2:00 instead
    // of 1:60.
    const int s = int(std::nearbyint(length.seconds));
    stSongLength->setText(QString::asprintf("%d:%.2d m:s", s / 60, s % 60));
    SongLengthSec = length.seconds;
    return length.seconds;
}

uint32_t TSynthForm::GetLastBeatTime() const
{
    return song::OpenSongTickOf(spedBarStop->maximum(), End().lastBeat);
}

// ---- the range in ticks ----------------------------------------------------------------------

void TSynthForm::SetStartStopFromMarkers()
{
    // Index 0 is the "Start" or "End" entry and -1 an empty list; both give tick 0.
    song::PlayStartTick =
        cbStartFromMarker->currentIndex() > 0 ? cbStartFromMarker->currentData().toUInt() : 0u;
    song::PlayStopTick = cbStopAtMarker->currentIndex() > 0 ? cbStopAtMarker->currentData().toUInt() : 0u;
}

void TSynthForm::SetStartStopFromBarsBeatsTicks()
{
    // The end passed here lies beyond what the edits can hold, so a stop row on the song's last
    // beat doesn't match it. GetStartStopFromBarsBeatsTicks passes the real end instead, so the
    // two may give different stop ticks for the same row.
    const auto [start, stop] = RangeTicks(StartRow(), StopRow(), SongEnd{INT_MAX, INT_MAX}, song::OpenSongTickOf);
    song::PlayStartTick = start;
    song::PlayStopTick = stop;
    const BarLimits limits = LimitsFor(spedBarStart->value(), spedBarStop->value());
    const QSignalBlocker a(spedBarStart), b(spedBarStop);
    spedBarStart->setMaximum(std::min(limits.startBarMax, spedBarStop->maximum()));
    spedBarStop->setMinimum(limits.stopBarMin);
}

void TSynthForm::GetStartStopFromBarsBeatsTicks(uint32_t& start, uint32_t& stop)
{
    {
        // The limits go in before the rows are read, so a bar clamped by them is already in the
        // ticks handed back. The start maximum is also capped by the song's last bar.
        const BarLimits limits = LimitsFor(spedBarStart->value(), spedBarStop->value());
        const QSignalBlocker a(spedBarStart), b(spedBarStop);
        spedBarStart->setMaximum(std::min(limits.startBarMax, spedBarStop->maximum()));
        spedBarStop->setMinimum(limits.stopBarMin);
    }
    std::tie(start, stop) = RangeTicks(StartRow(), StopRow(), End(), song::OpenSongTickOf);
}

// Besides returning the range, this writes both shared ticks from whichever mode is chosen.
std::pair<uint32_t, uint32_t> TSynthForm::PlayRange()
{
    if (rbMarkers->isChecked())
        SetStartStopFromMarkers();
    else
        SetStartStopFromBarsBeatsTicks();
    return {song::PlayStartTick.load(), song::PlayStopTick.load()};
}

void TSynthForm::SetDefaultBarBeatRanges()
{
    noUpdate_ = true;
    {
        const QSignalBlocker a(spedBarStart), b(spedBeatStart), c(spedTicksStart), d(spedBarStop),
            e(spedBeatStop), f(spedTicksStop);
        // Limits are opened wide first, so those left by the previous song can't clamp the
        // defaults. The stop then sits at the maximum until GetSongLengthSec pulls it to the real
        // end; without a song it stays at 32767.
        spedBarStart->setMaximum(32767);
        spedBarStart->setValue(1);
        spedBeatStart->setValue(1);
        spedTicksStart->setValue(0);
        spedBarStop->setMinimum(2);
        spedBarStop->setMaximum(32767);
        const int barSize = song::MidiIO ? std::max<int>(1, song::MidiIO->BarSize) : 4;
        spedBeatStop->setProperty("lastBeat", barSize);
        spedBarStop->setValue(32767);
        UpdateBeatLimits();
        spedBeatStop->setValue(barSize);
        spedTicksStop->setValue(0);
    }
    stopAtEnd_ = true;
    GetSongLengthSec();
    // Must be cleared before the refresh below, which returns at once while noUpdate_ is set.
    noUpdate_ = false;
    SetQuietly(spedBeatStop, End().lastBeat);
    edBarRangeChange(nullptr);
}

// ---- range changes ---------------------------------------------------------------------------

void TSynthForm::edBarRangeChange(QObject* sender)
{
    if (!(SpeedFactor() > 0) || noUpdate_) return;
    if (sender) Changed(PanelGroup::Range);
    uint32_t start = 0, stop = 0;
    GetStartStopFromBarsBeatsTicks(start, stop);
    if (rbBarBeat->isChecked()) {
        song::PlayStartTick = start;
        song::PlayStopTick = stop;
        if (sender && SongPlaying()) engine::RenderThread.load()->SetStopTick(stop);
    }
    if (ports.rangeChanged) ports.rangeChanged();
    if (start == 0 && stop == 0) return;
    const bool stopIsEnd = rbMarkers->isChecked() && cbStopAtMarker->currentIndex() <= 0;
    if (SongLengthSamples.load() == 0 && GetSongLengthSec() == 0) return;
    const std::optional<RangeFigures> f =
        MeasureRange(Timeline(), start, stop, stopIsEnd, SongLengthSamples.load(), PlayProgressBar->width());
    if (!f) return;
    // During a drag the mouse handler has already placed the handles, and placing them from the
    // figures would pull them away from the pointer.
    if (!dragging_) PlaceHandles(*f);
    RangeText(*f);
}

void TSynthForm::RangeText(const RangeFigures& f)
{
    // The namespace is needed because the member of the same name hides the free function. An
    // empty text leaves the display as it was.
    const std::string text = playback::RangeText(f, SongLengthSamples.load());
    if (text.empty()) return;
    if (ports.statusText)
        ports.statusText(0, QString::fromStdString(text));
    else if (statusText)
        statusText(QString::fromStdString(text));
}

void TSynthForm::PlaceHandles(const RangeFigures& f)
{
    const int barLeft = PlayProgressBar->x(), w = PlayProgressBar->width();
    // A handle's left edge sits 5 pixels before the spot it marks. With the bar at x 10 and 502
    // wide, pixel 0 puts the start handle at 5, and a range to the end puts the stop handle at
    // 505.
    imStartAt->move(f.startPixel + barLeft - 5, 0);
    imStopAt->move(f.toEnd ? barLeft + w - 2 - 5 : f.stopPixel + barLeft - 5, 0);
    // The overview's handles sit at the same fractions of its width.
    const uint32_t total = SongLengthSamples.load();
    if (ports.overviewStart && ports.overviewStop && total > 0) {
        const int ow = ports.overviewStart->parentWidget()->width() - 2;
        // With 800 usable pixels, a start at a tenth of the song gives 80 and a left edge of 75.
        // The test for total above 0 also guards this division.
        const int start = std::max(1, int(std::nearbyint(ow * f.startSamples / total)));
        const int stop = f.toEnd ? ow : int(std::nearbyint(ow * f.stopSamples / total));
        ports.overviewStart->move(start - 5, ports.overviewStart->y());
        ports.overviewStop->move(stop - 5, ports.overviewStop->y());
    }
}

void TSynthForm::PlaceMarks()
{
    const uint32_t total = SongLengthSamples.load();
    if (total == 0) return;
    const int w = PlayProgressBar->width();
    const uint32_t start =
        cbStartFromMarker->currentIndex() > 0 ? cbStartFromMarker->currentData().toUInt() : 0u;
    const uint32_t stop = cbStopAtMarker->currentIndex() > 0 ? cbStopAtMarker->currentData().toUInt() : 0u;
    stStartAt->move(StartMarkX(start, Timeline(), total, w), 0);
    stStopAt->move(StopMarkX(stop, Timeline(), total, w), 0);
}

void TSynthForm::ShowCursorMark(double fraction)
{
    const int w = PlayProgressBar->width() - 2;
    // The fraction is clamped so the mark stays on the bar. At x 10 and width 502, half way gives
    // 10 + 250 - 1 = 259.
    imCursorPos->move(PlayProgressBar->x() + int(std::nearbyint(w * std::clamp(fraction, 0.0, 1.0))) - 1,
                      PlayProgressBar->y() + PlayProgressBar->height() - 6);
    imCursorPos->show();
    imCursorPos->raise();
}

void TSynthForm::SetRangeByMarkers(bool on)
{
    if (rbMarkers->isChecked() != on) (on ? rbMarkers : rbBarBeat)->setChecked(true); // rbMarkersClick
}

void TSynthForm::SetRangeStart(int bar, int beat, int tick)
{
    SetRangeByMarkers(false);
    // The bar is clamped to limits that depend on the other row, so moving a whole range later may
    // need SetRangeStop first. The beat isn't clamped here; its spin box does that after SetRow
    // has updated the limit.
    SetRow(false, {std::clamp(bar, spedBarStart->minimum(), spedBarStart->maximum()), beat, 0});
    SetQuietly(spedTicksStart, std::clamp(tick, 0, kTickMax - 1));
    edBarRangeChange(spedBarStart);
}

void TSynthForm::SetRangeStop(int bar, int beat, int tick)
{
    SetRangeByMarkers(false);
    // Cleared by hand because the quiet writes below bypass the change handler that would do it.
    stopAtEnd_ = false;
    SetRow(true, {std::clamp(bar, spedBarStop->minimum(), spedBarStop->maximum()), beat, 0});
    SetQuietly(spedTicksStop, std::clamp(tick, 0, kTickMax - 1));
    edBarRangeChange(spedBarStop);
}

void TSynthForm::RangeDragEnded()
{
    SetStartStopFromBarsBeatsTicks();
    SeekToStart();
    if (SongPlaying()) engine::RenderThread.load()->SetStopTick(song::PlayStopTick.load());
    if (ports.fadeOutChanged) ports.fadeOutChanged();
}

void TSynthForm::ChooseStartMarker(const std::string& name)
{
    // An unknown name gives -1 and is ignored. A new index fires the combo's signal, so the choice
    // is handled like one made by the user.
    const int i = cbStartFromMarker->findText(QString::fromStdString(name));
    if (i >= 0 && i != cbStartFromMarker->currentIndex()) cbStartFromMarker->setCurrentIndex(i);
}

void TSynthForm::ChooseStopMarker(const std::string& name)
{
    const int i = cbStopAtMarker->findText(QString::fromStdString(name));
    if (i >= 0 && i != cbStopAtMarker->currentIndex()) cbStopAtMarker->setCurrentIndex(i);
}

void TSynthForm::rbMarkersClick(bool fromUser)
{
    const bool barBeat = rbBarBeat->isChecked();
    if (barBeat) {
        jpcMarkersBarsBeats->setCurrentIndex(1);
        edBarRangeChange(nullptr);
        // Runs after edBarRangeChange on purpose of order: both write the shared ticks, and this
        // later conversion is the one that stands when SeekToStart follows.
        SetStartStopFromBarsBeatsTicks();
    } else {
        jpcMarkersBarsBeats->setCurrentIndex(0);
        SetStartStopFromMarkers();
    }
    if (fromUser) {
        Changed(PanelGroup::Range);
        SeekToStart();
    }
    for (TRangeHandle* h : {imStartAt, imStopAt, ports.overviewStart, ports.overviewStop})
        if (h) h->SetGlyph(barBeat);
    // With false, these two move the marks without seeking, writing ticks or reporting a change,
    // though an unusable stop marker is still reset to "End".
    cbStopAtMarkerChange(false);
    cbStartFromMarkerChange(false);
}

void TSynthForm::cbStartFromMarkerChange(bool fromUser)
{
    if (SongLengthSamples.load() == 0 || cbStartFromMarker->currentIndex() < 0) return;
    engine::TRender* r = engine::RenderThread.load();
    // With a render thread present, this goes on only while a song plays with its waveOutLine set;
    // with no thread the choice is simply stored.
    if (r && !(SongPlaying() && r->waveOutLine.load())) return;
    const uint32_t tick =
        cbStartFromMarker->currentIndex() > 0 ? cbStartFromMarker->currentData().toUInt() : 0u;
    if (fromUser) {
        if (SongPlaying()) SeekTo(tick);
        song::PlayStartTick = tick;
        Changed(PanelGroup::Range);
    }
    stStartAt->move(StartMarkX(tick, Timeline(), SongLengthSamples.load(), PlayProgressBar->width()), 0);
}

void TSynthForm::cbStopAtMarkerChange(bool fromUser)
{
    if (SongLengthSamples.load() == 0) return;
    engine::TRender* r = engine::RenderThread.load();
    if (r && r->PlayMode.load() != engine::PlayModes::PlayMidiFile) return;
    const int index = std::max(0, cbStopAtMarker->currentIndex());
    uint32_t tick = index > 0 ? cbStopAtMarker->currentData().toUInt() : 0u;
    // A stop marker that doesn't suit the start tick falls back to "End". The signal is blocked so
    // the reset doesn't call this method again.
    if (ValidStopChoice(index, tick, song::PlayStartTick.load()) == 0 && index > 0) {
        const QSignalBlocker block(cbStopAtMarker);
        cbStopAtMarker->setCurrentIndex(0);
        tick = 0;
    }
    stStopAt->move(StopMarkX(tick, Timeline(), SongLengthSamples.load(), PlayProgressBar->width()), 0);
    if (fromUser) {
        Changed(PanelGroup::Range);
        song::PlayStopTick = tick;
        if (SongPlaying() && rbMarkers->isChecked()) r->SetStopTick(tick);
    }
}

// ---- handles ---------------------------------------------------------------------------------------

namespace {

// Lets the mouse-move handler treat the panel's bar and the overview alike. On the overview, left
// stays 0 because the handles' parent is itself the bar; partner and twin may be null when the
// overview has no handles.
struct BarGeometry
{
    HandleBar bar;
    int left, width;       // the bar's left edge and width in the handles' parent
    int startX, stopX;     // where the mouse may drag
    TRangeHandle* partner; // the other handle on the same bar
    TRangeHandle* twin;    // the same handle on the other bar
};

} // namespace

void TSynthForm::imStartStopMouseDown(TRangeHandle& handle, int grabX)
{
    if (song::NumTracks == 0 || !song::MidiIO || song::MidiIO->BarSize == 0 || song::MidiIO->PPQN == 0) {
        handle.Tag = -1;
        return;
    }
    // Tag holds the grab point inside the handle for the length of the drag, and -1 means no drag.
    // The tooltip is parked in a property and restored on mouse up.
    handle.Tag = grabX;
    handle.setProperty("hint", handle.toolTip());
    handle.setToolTip({});
    handle.raise();
    // Forces one rebuild at the start, so the moves that follow can share the cached timeline.
    timelineValid_ = false;
    Timeline();
    if (rbMarkers->isChecked()) {
        // Without the block the toggle would run rbMarkersClick(true), which seeks and reports a
        // change as soon as the handle is pressed.
        const QSignalBlocker block(rbMarkers);
        rbBarBeat->setChecked(true);
        rbMarkersClick(false);
    }
    dragBar_ = (&handle == imStartAt || &handle == imStopAt) ? HandleBar::Panel : HandleBar::Overview;
    dragging_ = true;
}

void TSynthForm::imStartStopMouseMove(TRangeHandle& handle, int x)
{
    const uint32_t total = SongLengthSamples.load();
    if (!(SpeedFactor() > 0) || total == 0 || handle.Tag < 0 || !dragging_) return;
    const bool stop = handle.IsStop();
    const bool onPanel = dragBar_ == HandleBar::Panel;
    TRangeHandle* overviewSame = stop ? ports.overviewStop : ports.overviewStart;
    BarGeometry g{dragBar_, 0, 0, 0, 0, nullptr, nullptr};
    if (onPanel) {
        g.left = PlayProgressBar->x();
        g.width = PlayProgressBar->width();
        g.startX = g.left;
        g.stopX = g.left + g.width - 2;
        g.partner = stop ? imStartAt : imStopAt;
        g.twin = overviewSame;
    } else {
        g.width = handle.parentWidget()->width();
        g.startX = 0;
        g.stopX = g.width - 2;
        g.partner = stop ? ports.overviewStart : ports.overviewStop;
        g.twin = stop ? imStopAt : imStartAt;
    }
    // A pointer beyond the bar is ignored, so the handle stays at its last accepted place.
    if (x < g.startX || x > g.stopX) return;
    const int newLeft = x - handle.Tag;
    if (g.partner && !HandleMoveAllowed(g.bar, stop, newLeft, g.partner->x())) return;
    // One fraction drives both the twin handle and the tick lookup, which keeps the two bars in
    // step.
    const double d = DragFraction(g.bar, x, g.left, g.width);
    if (g.twin) {
        if (onPanel) {
            const int ow = g.twin->parentWidget()->width();
            g.twin->move(TwinLeft(HandleBar::Overview, stop, d, 0, ow) - 5, g.twin->y());
        } else {
            g.twin->move(TwinLeft(HandleBar::Panel, stop, d, PlayProgressBar->x(), PlayProgressBar->width()),
                         g.twin->y());
        }
    }
    handle.move(newLeft, handle.y());

    // The shared ticks aren't written by this method, so the walk is given the range as it stood
    // before the drag; mouse up publishes the new one.
    drag_ = DragWalk(Timeline(), stop, d, song::PlayStartTick.load(), song::PlayStopTick.load(), total);
    int32_t bar = 1, beat = 1;
    song::MidiIO->GetBarBeat(drag_.tick, bar, beat);
    noUpdate_ = true;
    if (!stop) {
        // A bar outside the edit's limits leaves the row at its last accepted value. Ticks are set
        // to 0, so a drag lands on whole beats.
        if (bar <= spedBarStart->maximum()) {
            SetQuietly(spedBarStart, bar);
            UpdateBeatLimits();
            SetQuietly(spedBeatStart, beat);
            SetQuietly(spedTicksStart, 0);
        }
    } else if (bar >= spedBarStop->minimum()) {
        SetQuietly(spedBarStop, bar);
        UpdateBeatLimits();
        if (beat <= spedBeatStop->maximum()) SetQuietly(spedBeatStop, beat);
        SetQuietly(spedTicksStop, 0);
        stopAtEnd_ = false;
    }
    noUpdate_ = false;
    RangeText(drag_.figures);
}

void TSynthForm::imStartStopMouseUp(TRangeHandle& handle)
{
    if (handle.Tag < 0) return;
    handle.Tag = -1;
    handle.setToolTip(handle.property("hint").toString());
    // Cleared before edBarRangeChange, which may then move the handles to the beat that was
    // actually chosen.
    dragging_ = false;
    SetStartStopFromBarsBeatsTicks();
    // A stop of 0 is left out because it stands for the song's end and can't lie before the start.
    if (song::PlayStopTick.load() > 0 && song::PlayStartTick.load() >= song::PlayStopTick.load()) {
        // The stop goes to the song's end.
        SetQuietly(spedBarStop, spedBarStop->maximum());
        UpdateBeatLimits();
        SetQuietly(spedBeatStop, End().lastBeat);
        stopAtEnd_ = true;
    }
    edBarRangeChange(nullptr);
    // Converts once more because edBarRangeChange has just written the ticks using the real song
    // end. The engine and the callbacks below must see this final pair.
    SetStartStopFromBarsBeatsTicks();
    // Moving the stop handle leaves the play position where it is.
    if (!handle.IsStop()) SeekToStart();
    if (SongPlaying()) engine::RenderThread.load()->SetStopTick(song::PlayStopTick.load());
    Changed(PanelGroup::Range);
    if (ports.rangeChanged) ports.rangeChanged();
    if (ports.fadeOutChanged) ports.fadeOutChanged();
}

// ---- loops -----------------------------------------------------------------------------------------

bool TSynthForm::LoopOn() const
{
    return cbLoop->isChecked();
}

void TSynthForm::SetLoopCount(int count)
{
    LoopCount_ = std::clamp(count, 0, kMaxLoops);
    NumLoopsClick(std::nullopt);
}

void TSynthForm::EnableLoopOptions()
{
    const bool loop = cbLoop->isChecked();
    const bool idle = engine::RenderThread.load() == nullptr;
    cbContAfterLoop->setEnabled(loop && LoopCount_ != 0);
    cbStartLoopFrom->setEnabled(loop);
    // The count can be stepped only while no render thread exists, even with looping on.
    udNumLoopsUp->setEnabled(loop && idle);
    udNumLoopsDown->setEnabled(loop && idle);
    emit loopStateChanged();
}

void TSynthForm::cbLoopChange(bool byUser)
{
    if (SongLengthSamples.load() != 0 || !byUser) EnableLoopOptions();
    if (cbLoop->isChecked()) {
        std::vector<MarkerChoice> items;
        for (int i = 0; i < cbStartFromMarker->count(); ++i)
            items.push_back(
                {cbStartFromMarker->itemText(i).toStdString(), cbStartFromMarker->itemData(i).toUInt()});
        if (const std::optional<LoopMarkers> loop = FindLoopMarkers(items)) {
            // loop->end is an index into the start list, so the end marker is looked up by its
            // text in the stop list. If it isn't there, the stop choice stays as it was.
            const int stop = cbStopAtMarker->findText(cbStartFromMarker->itemText(loop->end));
            // Blocked so the new choices neither seek nor write ticks; the marks must then be
            // moved by PlaceMarks.
            const QSignalBlocker a(cbStartFromMarker), b(cbStopAtMarker);
            cbStartFromMarker->setCurrentIndex(loop->start);
            if (stop >= 0) cbStopAtMarker->setCurrentIndex(stop);
            PlaceMarks();
        }
    }
    if (engine::TRender* r = engine::RenderThread.load()) r->SetLoop(cbLoop->isChecked());
    if (byUser) Changed(PanelGroup::Loop);
}

void TSynthForm::ShowNumLoops(int count, bool asZero)
{
    laNumLoops->setText(QString::fromStdString(playback::ShowNumLoops(count, asZero)));
}

void TSynthForm::NumLoopsClick(std::optional<int> tag)
{
    // Without a tag the count stays as it is and only the label, hints and enabled states are
    // refreshed.
    if (tag) LoopCount_ = LoopCountFromTag(LoopCount_, *tag);
    ShowNumLoops(LoopCount_, false);
    const QString hint = QString::fromStdString(LoopHint(LoopCount_, cbContAfterLoop->isChecked()));
    udNumLoopsUp->setToolTip(hint);
    udNumLoopsDown->setToolTip(hint);
    EnableLoopOptions();
    Changed(PanelGroup::Loop);
}

void TSynthForm::udNumLoopsTopClick()
{
    if (LoopCount_ < kMaxLoops) ++LoopCount_;
    NumLoopsClick(std::nullopt);
}

void TSynthForm::udNumLoopsBottomClick()
{
    if (LoopCount_ > 0) --LoopCount_;
    NumLoopsClick(std::nullopt);
}

void TSynthForm::Continueafterloop1Click(bool byUser)
{
    // Edits the hint already shown instead of building a new one. Both buttons carry the same
    // text, so the upper one serves as the source.
    const QString hint = QString::fromStdString(
        LoopHintAfterContinue(udNumLoopsUp->toolTip().toStdString(), cbContAfterLoop->isChecked()));
    udNumLoopsUp->setToolTip(hint);
    udNumLoopsDown->setToolTip(hint);
    emit loopStateChanged();
    if (byUser) Changed(PanelGroup::Loop);
}

void TSynthForm::cbStartLoopFromClick(bool byUser)
{
    emit loopStateChanged();
    if (byUser) Changed(PanelGroup::Loop);
}

// ---- markers ---------------------------------------------------------------------------------------

void TSynthForm::FillMarkers()
{
    auto fill = [](QComboBox* combo, const song::MarkerList& list, const char* sentinel) {
        // The choice is kept by name, since its index may shift when the list changes; a name that
        // is gone falls back to the first entry. Signals are blocked because clearing and
        // refilling would otherwise run the marker handlers.
        const QString current = combo->currentText();
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(sentinel, 0u);
        // Item 0 of the song's lists is the sentinel itself.
        for (const song::MarkerItem& m : list.Items)
            if (m.Text != sentinel)
                combo->addItem(QString::fromStdString(m.Text), uint32_t(std::max(m.When, 0)));
        const int again = combo->findText(current);
        combo->setCurrentIndex(again >= 0 ? again : 0);
    };
    fill(cbStartFromMarker, song::StartMarkers, "Start");
    fill(cbStopAtMarker, song::StopMarkers, "End");
    PlaceMarks();
}

} // namespace playback::ui
