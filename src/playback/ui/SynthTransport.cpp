// The synth panel's transport: play and test mode (started by the main window), pause and
// continue, the blocking stop, and the seeks of a running song.
#include "engine/Render.h"
#include "platform/qt/Waits.h"
#include "playback/ui/SynthForm.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace playback::ui {

namespace {
const char* const kPauseHint = "Press to pause";
const char* const kContinueHint = "Press to continue";

// Asks for the keys' present state, so pressing or releasing Ctrl while a button auto-repeats
// takes effect at the next repeat.
bool CtrlHeld()
{
    return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}
} // namespace

void TSynthForm::btnPlayClick()
{
    if (onPlay) onPlay();
}

void TSynthForm::btnPlayTestmodeClick()
{
    if (onPlayTestmode) onPlayTestmode();
}

void TSynthForm::btnPlayNextSongClick()
{
    if (onPlayNextSong) onPlayNextSong();
}

// Switches the panel between running and idle. Ending a play also clears the pause look, the
// progress and the recording captions; the signal goes out last, when the panel is already in its
// new state.
void TSynthForm::SetPlaying(bool playing)
{
    for (QToolButton* b : {btnPause, btnBackward, btnForward, btnBackwardBars, btnForwardBars, btnAddMarkerNow})
        b->setEnabled(playing);
    btnPlay->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    if (!playing) {
        ShowPauseLook(false);
        PlayProgressBar->setValue(0);
        // The last position of the ended run must not linger: CurrentPlayPosition() falls back on
        // this value.
        position_ = runStartTick_;
        // A recording ends with the play; what it took waits for "Save new automation".
        for (QToolButton* b : {btnVolAuto, btnBPMAuto}) {
            b->setText("Automation");
            b->setStyleSheet({});
        }
    }
    EnableLoopOptions();
    emit playingChanged(playing);
}

// The button stays its owner's. It leaves the list when destroyed, so ShowPauseLook does not reach
// a dead pointer, and the handler only compares the address.
void TSynthForm::AddPauseMirror(QAbstractButton* button)
{
    pauseMirrors_.push_back(button);
    connect(button, &QObject::destroyed, this, [this, button] { std::erase(pauseMirrors_, button); });
}

// The icon shows what the next click does: the play sign while paused, the pause sign while
// running.
void TSynthForm::ShowPauseLook(bool paused)
{
    const QIcon icon = style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause);
    const QString hint = paused ? kContinueHint : kPauseHint;
    std::vector<QAbstractButton*> buttons = pauseMirrors_;
    buttons.push_back(btnPause);
    for (QAbstractButton* b : buttons) {
        b->setIcon(icon);
        b->setToolTip(hint);
        // Must precede setChecked, which has no effect on a button that is not checkable.
        b->setCheckable(true);
        b->setChecked(paused);
    }
}

// The engine holds at its next block while PlaybackPaused is set and its follower waits with it;
// on continuing, the follower measures its clock again from the moment play goes on.
void TSynthForm::btnPauseClick()
{
    // pauseBusy_ stops a second entry, as when a mirror button's toggled signal leads back here
    // during ShowPauseLook; without it one click could flip the state twice.
    if (!engine::RenderThread.load() || engine::StopRequested.load() || pauseBusy_) return;
    pauseBusy_ = true;
    const bool pause = !engine::PlaybackPaused.load();
    ShowPauseLook(pause);
    engine::PlaybackPaused = pause;
    pauseBusy_ = false;
}

// Returns only after the run has gone, or at once if there is none. Events are handled during the
// wait, so other handlers of the panel can run before it returns.
void TSynthForm::Stop()
{
    engine::TRender* render = engine::RenderThread.load();
    if (!render) return;
    // A paused engine holds at its next block, so it is released before being stopped. This has to
    // come first, because btnPauseClick does nothing once StopRequested is set.
    if (engine::PlaybackPaused.load()) btnPauseClick();
    render->Stop();
    platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 5, -1);
}

// True only for a song that is sounding: a live run, another play mode or a run that has not
// reached Playing gives false. A true result also means there was a render thread, which callers
// rely on before using theirs.
bool TSynthForm::SongPlaying() const
{
    engine::TRender* r = engine::RenderThread.load();
    return r && r->Playing.load() && !r->LiveMode && r->PlayMode.load() == engine::PlayModes::PlayMidiFile;
}

// Serves seeks in both directions, despite the flag's name. The tick is written before the flag,
// and the release store makes it visible to an engine that reads the flag with acquire; the other
// order could seek to an old tick.
void TSynthForm::SeekTo(uint32_t tick)
{
    engine::TRender* render = engine::RenderThread.load();
    if (!render) return;
    render->GoToPos = tick;
    render->GoForward.store(true, std::memory_order_release);
}

void TSynthForm::SeekToStart()
{
    if (SongPlaying()) SeekTo(song::PlayStartTick.load());
}

// Goes back to where this run began, while SeekToStart goes to the currently chosen play start.
void TSynthForm::btnBackwardClick()
{
    if (engine::RenderThread.load()) SeekTo(runStartTick_);
}

// Prefers the position the port reports; if there is no port or it has no answer, the last tick
// from MsgPlayPosition serves.
uint32_t TSynthForm::CurrentPlayPosition() const
{
    if (ports.scrollToPos)
        if (const std::optional<uint32_t> at = ports.scrollToPos()) return *at;
    return position_;
}

// Finds the nearest marker after the current position. A marker exactly at the position does not
// count, or repeated clicks would stay there.
void TSynthForm::btnForwardClick()
{
    if (!engine::RenderThread.load()) return;
    int best = -1;
    uint32_t bestTick = 0;
    // Entry 0 is passed over, and the whole list is searched because nothing here relies on tick
    // order. At position 5000 with markers 9000, 1000 and 7000, the loop takes 9000, skips 1000
    // and settles on 7000.
    for (int i = 1; i < cbStartFromMarker->count(); ++i) {
        const uint32_t tick = cbStartFromMarker->itemData(i).toUInt();
        if (tick > position_ && (best < 0 || tick < bestTick)) {
            best = i;
            bestTick = tick;
        }
    }
    if (best < 0) return;
    cbStartFromMarker->setCurrentIndex(best);
    SeekTo(bestTick);
}

void TSynthForm::btnForwardBarsClick(bool tenBars)
{
    if (!engine::RenderThread.load() || !song::MidiIO) return;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    // From bar 12 this gives 13, or 22 with ten bars. The upper bound keeps the later cast to
    // uint16_t exact.
    const int target = std::min(32767, bar + (tenBars ? 10 : 1));
    if (statusText) statusText(QString("Forward to bar %1").arg(target));
    // The jump lands on the first beat of the target bar, wherever in its bar the song was.
    SeekTo(song::MidiIO->GetWhenFromBarBeat(uint16_t(target), uint16_t(1)));
}

void TSynthForm::btnBackwardBarsClick(bool tenBars)
{
    if (!engine::RenderThread.load() || !song::MidiIO) return;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    // In the first bar there is no bar to go back to, so no seek is made.
    if (bar <= 1) return;
    // A long step stops at the first bar: from bar 4 ten bars back would be -6, which becomes 1.
    const int target = std::max(1, bar - (tenBars ? 10 : 1));
    if (statusText) statusText(QString("Backward to bar %1").arg(target));
    SeekTo(song::MidiIO->GetWhenFromBarBeat(uint16_t(target), uint16_t(1)));
}

// Needs a run and a song with a bar size, since the name contains the bar number.
void TSynthForm::btnAddMarkerNowClick()
{
    if (!engine::RenderThread.load() || !song::MidiIO || song::MidiIO->BarSize == 0) return;
    const uint32_t at = CurrentPlayPosition();
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(at, bar, beat, tick);
    // The number is the count before adding: with three markers present, one in bar 17 is named
    // "Mark 3 [Bar 17]".
    const std::string name = "Mark " + std::to_string(song::lbMarkers.Count()) + " [Bar " + std::to_string(bar) + "]";
    const int index = song::lbMarkers.Add(name, int32_t(at));
    // Keeps the index of the first marker added; a negative value means none so far, and later
    // additions leave it alone.
    if (song::FirstNewMarker < 0) song::FirstNewMarker = index;
    // The start and stop lists get the same name and tick, and FillMarkers then renews the display
    // from the changed lists.
    song::StartMarkers.Add(name, int32_t(at));
    song::StopMarkers.Add(name, int32_t(at));
    if (statusText) statusText(QString::asprintf("Added marker \"%s\" at %u", name.c_str(), unsigned(at)));
    FillMarkers();
    Changed(PanelGroup::Markers);
}

void TSynthForm::ConnectTransportButtons()
{
    connect(btnPlay, &QToolButton::clicked, this, [this] { btnPlayClick(); });
    connect(btnPlayTestmode, &QToolButton::clicked, this, [this] { btnPlayTestmodeClick(); });
    connect(btnPlayNextSong, &QToolButton::clicked, this, [this] { btnPlayNextSongClick(); });
    connect(btnPause, &QToolButton::clicked, this, [this] {
        // The look follows the pause state, not the click.
        btnPause->setChecked(engine::PlaybackPaused.load());
        btnPauseClick();
    });
    connect(btnBackward, &QToolButton::clicked, this, [this] { btnBackwardClick(); });
    connect(btnForward, &QToolButton::clicked, this, [this] { btnForwardClick(); });
    connect(btnForwardBars, &QToolButton::clicked, this, [this] { btnForwardBarsClick(CtrlHeld()); });
    connect(btnBackwardBars, &QToolButton::clicked, this, [this] { btnBackwardBarsClick(CtrlHeld()); });
    for (QToolButton* b : {btnForwardBars, btnBackwardBars}) {
        b->setAutoRepeat(true); // repeats while held
        // In milliseconds, so a held button makes about four jumps a second.
        b->setAutoRepeatInterval(250);
    }
    connect(btnAddMarkerNow, &QToolButton::clicked, this, [this] { btnAddMarkerNowClick(); });
}

} // namespace playback::ui
