/*
 * Walks the song's event list on its own thread in step with a clock and turns the entries into
 * window messages, key changes on the now-playing keyboard and short messages to external MIDI
 * ports. Execute prepares the run and Walk is the loop; SeekTo, UnPauseNow and Terminate only
 * leave values and flags and wake the clock, and Walk acts on them between entries. A seek or a
 * new pass starts again at the first entry and runs ahead without waiting up to the start
 * position, so that tempo, controllers and programs are brought up to date on the way.
 * PlayPositionBoard hands the position reached to readers without a lock.
 */
#include "engine/Follower.h"

#include "engine/DisplayThreads.h"
#include "engine/Render.h"
#include "platform/Log.h"
#include "platform/PeriodicTimer.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace engine {

// Port numbers count from 1, so port 3 opens device 2, and 0 or less means no port. A port that
// fails to open is logged and its entry erased, which makes a later Send to it do nothing.
bool TMidiOutPorts::Open(int port)
{
    if (port <= 0) return false;
    std::lock_guard lock(mutex_);
    auto& p = ports_[port];
    if (p && p->IsOpen()) return true;
    p = std::make_unique<platform::MidiOutPort>();
    if (p->Open(unsigned(port - 1))) return true;
    platform::DebugLine("MIDI out port " + std::to_string(port) + ": " + p->Error());
    ports_.erase(port);
    return false;
}

bool TMidiOutPorts::IsOpen(int port) const
{
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    return it != ports_.end() && it->second->IsOpen();
}

void TMidiOutPorts::Send(int port, uint8_t status, uint8_t d1, uint8_t d2)
{
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    if (it != ports_.end())
        it->second->SendShort(status, d1, d2); // the port sends as many data bytes as the status has
}

void TMidiOutPorts::CloseAll()
{
    std::lock_guard lock(mutex_);
    ports_.clear();
}

// Tracks count from 1, so slot 0 stays at its defaults, and a negative track count still gives
// that one slot.
std::vector<FollowerTrack> FollowerTracksFromSong()
{
    std::vector<FollowerTrack> tracks(std::size_t(std::max(song::NumTracks, 0)) + 1);
    for (int t = 1; t <= song::NumTracks; ++t) {
        const auto& tr = song::Tracks[t];
        auto& f = tracks[std::size_t(t)];
        f.Play = tr.Play;
        f.Active = tr.Active;
        f.UsesVsti = tr.VSTInstrument != nullptr;
        f.MidiOutPort = tr.MidiOutPort;
        f.MidiChnl = tr.MidiChnl;
        f.Transpose = tr.Transpose;
        for (const auto& p : tr.Progs)
            f.ProgPresets.push_back(p.DefPreset);
    }
    return tracks;
}

double SteadyFollowerClock::NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void FollowerClock::WaitUntilMs(double deadlineMs)
{
    const double w = std::nearbyint(deadlineMs - NowMs());
    if (w > 0) WaitMs(int(w));
}

// A Wake that came before the wait still counts, since the flag is tested first. Clearing it
// afterwards lets one Wake end one wait and not the next.
void SteadyFollowerClock::WaitMs(int ms)
{
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return woken_; });
    woken_ = false;
}

// The deadline must be on the scale of NowMs: both count from the steady clock's epoch.
void SteadyFollowerClock::WaitUntilMs(double deadlineMs)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::time_point(
        duration_cast<steady_clock::duration>(duration<double, std::milli>(deadlineMs)));
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, deadline, [this] { return woken_; });
    woken_ = false;
}

void SteadyFollowerClock::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    cv_.notify_all();
}

namespace {
bool IsNote(uint8_t kind)
{
    return kind == 0x80 || kind == 0x90;
}
} // namespace

TPlayRealtime::TPlayRealtime(FollowerSetup setup, FollowerHost& host, FollowerClock& clock)
    : s_(std::move(setup)), host_(host), clock_(clock), bus_(s_.bus ? *s_.bus : platform::Bus()),
      keys_(s_.keys ? *s_.keys : NowPlayingKeys())
{
    releasedAt_.fill(-1);
    PlayStartTick = s_.PlayStartTick;
    FirstTempo_ = s_.firstTempo;
    speedFactor_ = s_.speedFactor;
}

// The thread uses this object's members, so it must have ended before they go. Terminate wakes it,
// so Join need not sit out a long wait.
TPlayRealtime::~TPlayRealtime()
{
    Terminate();
    Join();
}

void TPlayRealtime::Start()
{
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TPlayRealtime::Terminate()
{
    terminated_ = true;
    clock_.Wake();
}

void TPlayRealtime::Join()
{
    if (thread_.joinable()) thread_.join();
}

// The target is stored before Reset is raised, so the walk finds it when it takes the flag. Going
// backwards also moves the index off the end of the list, because Walk tests for the end before it
// looks at Reset.
void TPlayRealtime::SeekTo(uint32_t tick, bool backwards)
{
    fScrollToPos = double(tick);
    PlayStartTick = tick;
    if (backwards) RTNextEvent = 0;
    RTGoForward = true;
    Reset = true;
    clock_.Wake();
}

void TPlayRealtime::UnPauseNow()
{
    UnPause = true;
    clock_.Wake();
}

// A sequence lock for one writer: the number is odd while the fields change and even when they
// belong together. It is loaded and stored in separate steps, so two threads must not publish at
// once.
void PlayPositionBoard::Publish(const Position& p)
{
    const uint64_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    tick_.store(p.tick, std::memory_order_relaxed);
    atMs_.store(p.atMs, std::memory_order_relaxed);
    msPerTick_.store(p.msPerTick, std::memory_order_relaxed);
    loopStart_.store(p.loopStart, std::memory_order_relaxed);
    loopStop_.store(p.loopStop, std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

// Returns false until something has been published. A copy counts only if the number was even
// before it and unchanged after it; otherwise the fields are read again. A number of 6 gives
// sequence 3, the third publication.
bool PlayPositionBoard::Read(Position& out) const
{
    for (;;) {
        const uint64_t before = seq_.load(std::memory_order_acquire);
        if (before == 0) return false;
        if (before & 1) continue;
        out.tick = tick_.load(std::memory_order_relaxed);
        out.atMs = atMs_.load(std::memory_order_relaxed);
        out.msPerTick = msPerTick_.load(std::memory_order_relaxed);
        out.loopStart = loopStart_.load(std::memory_order_relaxed);
        out.loopStop = loopStop_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq_.load(std::memory_order_relaxed) == before) {
            out.sequence = before / 2;
            return true;
        }
    }
}

void TPlayRealtime::PublishPosition(double tick, double msPerTick)
{
    if (!s_.position) return;
    // The range end counts only while another pass follows.
    const bool again = looping_ && (loopForever_ || loopsLeft_ > 0);
    s_.position->Publish({tick, clock_.NowMs(), msPerTick, s_.RunStartTick, again ? stopTick_ : 0, 0});
}

void TPlayRealtime::Post(platform::WindowId w, uint32_t msg, intptr_t wp, intptr_t lp)
{
    if (w == platform::WindowId::SynthForm && msg == WM_PLAYPOSITION) {
        PanelFeed& feed = ThePanelFeed();
        if (feed.Attached() && !feed.ArmPosition(uint32_t(wp), uint32_t(lp))) return;
    }
    bus_.Post({w, msg, wp, lp});
}

// The tempo is in microseconds per quarter note: 500000 at 480 ticks per quarter and speed 1 gives
// 500 / 480, about 1.04 ms, and speed 2 halves that. 0 tells the caller that no pace can be worked
// out; the negated test also catches a NaN speed.
double TPlayRealtime::MsPerTick() const
{
    const double speed = speedFactor_.load();
    if (s_.ppqn <= 0 || !(speed > 0)) return 0;
    return double(FirstTempo_.load()) * 0.001 / s_.ppqn / speed;
}

int32_t TPlayRealtime::LoopStartIndex() const
{
    // The same entry the engine loops back to.
    return LoopStartEntry(*s_.events, s_.LastEvent, s_.RunStartTick);
}

void TPlayRealtime::Execute()
{
    platform::UseFineTimerSlack();
    platform::RaiseThreadPriority();
    Reset = true;
    looping_ = s_.loop;
    loopsLeft_ = s_.loopCount;
    loopForever_ = s_.loopCount == 0;
    stopTick_ = s_.PlayStopTick;
    stopAtEx_ = s_.StopAtEx;
    lastEventEx_ = s_.LastEventEx;
    firstBeat_ = true;
    if (!host_.Stopping() && host_.ScrollEventList())
        Post(platform::WindowId::EventList, WM_PLAYPOSITION, 0, 0);
    const double ms = MsPerTick();
    // Without a usable pace at the start, Walk keeps to 1 ms per tick for the whole run, whatever
    // tempo entries follow.
    fixedMsPerTick_ = !(ms > 0) || !std::isfinite(ms);
    Stopped_ = false;
    if (s_.events && s_.LastEvent >= 0 && std::size_t(s_.LastEvent) < s_.events->size()) Walk();
    Stopped_ = true;
    Post(platform::WindowId::Keyboard, WM_KEYBOARDUPDATE, 1, 0);
}

void TPlayRealtime::Walk()
{
    const auto& L = *s_.events;
    const int32_t loopStart = LoopStartIndex();
    // origin + schedule is the ideal time of the current entry; elapsed is the song time in ms
    // since the last reset. Waiting for absolute times rather than for gaps keeps late wake-ups
    // from adding up.
    double origin = clock_.NowMs(), schedule = 0, elapsed = 0;
    double msPerTick = fixedMsPerTick_ ? 1.0 : MsPerTick();
    double heardTick = PlayStartTick.load();

    while (!terminated_) {
        if (!fixedMsPerTick_) {
            const double m = MsPerTick();
            if (m > 0 && std::isfinite(m)) msPerTick = m;
        }
        if (RTNextEvent.load() >= s_.LastEvent) {
            if (EndOfWalk()) continue;
            return;
        }
        // Raising UnPause on each poll makes the first turn after the pause restart the clock, so
        // the paused time does not count as lateness.
        if (PlaybackPaused.load()) {
            clock_.WaitMs(5);
            UnPause = true;
            continue;
        }
        if (UnPause.exchange(false)) {
            origin = clock_.NowMs();
            schedule = 0;
            PublishPosition(heardTick, msPerTick); // the walk goes on from the last entry heard
        }
        if (Reset.exchange(false)) {
            origin = clock_.NowMs();
            schedule = 0;
            elapsed = 0;
            RTNextEvent = -1;
            RTGoForward = PlayStartTick.load() > 0;
            heardTick = PlayStartTick.load();
            PublishPosition(heardTick, msPerTick);
        }

        // The loop switch is taken first, so a stop tick sent along with loop off is applied in
        // the same turn.
        if (const int loop = newLoop_.exchange(-1); loop >= 0) looping_ = loop != 0;
        if (const int64_t moved = newStopTick_.exchange(-1); moved >= 0 && !looping_) {
            stopTick_ = uint32_t(moved);
            // Notes begun before the new stop end at their own note-offs: the end is by tick.
            stopAtEx_ = stopTick_;
            lastEventEx_ = 0;
        }

        const int32_t ix = RTNextEvent.load() + 1;
        RTNextEvent = ix;
        const EventRec& e = L[std::size_t(ix)];
        if (!looping_ && lastEventEx_ > 0 && ix > lastEventEx_) {
            if (EndOfWalk()) continue;
            return;
        }
        // The fade belongs to the last pass: either no loop, or a counted loop with no repeats
        // left.
        if ((!looping_ || (!loopForever_ && loopsLeft_ == 0)) && s_.fadeStartIndex == ix) host_.FadeStarts();

        double dt =
            double(ix > 0 ? int64_t(e.Start) - int64_t(L[std::size_t(ix - 1)].Start) : e.Start) * msPerTick;
        const uint32_t startTick = PlayStartTick.load();
        // End of the fast run. The skipped entries have added their gaps to schedule, so it is set
        // anew to minus the time the run took: after a run of 3 ms, an entry 40 ms past the start
        // tick is due 37 ms from now.
        if (RTGoForward && ((looping_ && ix == loopStart) || (!looping_ && e.Start >= startTick))) {
            RTGoForward = false;
            if (e.Ctrl == evBeat && e.Start == startTick) ThisBeat(e, elapsed);
            const double now = clock_.NowMs();
            schedule = -(now - origin);
            origin = now;
            dt = (double(e.Start) - double(startTick)) * msPerTick;
        }
        const bool seeking = RTGoForward.load();

        elapsed += dt;
        // How far the walk is ahead of the previous ideal time, negative when late: 4 ms late with
        // a gap of 10 ms leaves a wait of 6 ms.
        const double slack = schedule - (clock_.NowMs() - origin);
        schedule += dt;

        if (e.Ctrl == evEnd) {
            AtTime = float(std::nearbyint(elapsed));
            BeatEx = uint32_t(e.Pointr);
            EventStart = e.Start;
            if (!host_.ChangingStatus())
                Post(platform::WindowId::SynthForm, WM_PLAYPOSITION, e.Pointr, e.Start);
            if (EndOfWalk()) continue;
            return;
        }

        const double w = std::nearbyint(dt + slack);
        // A wait of 1 ms or less is skipped; schedule has already moved on, so the remainder goes
        // into the next entry's wait.
        if (!seeking && w > 1) {
            clock_.WaitUntilMs(origin + schedule); // this entry's ideal time
            // A seek or restart during the wait: this entry belongs to the old position.
            if (Reset.load()) continue;
        }
        if (terminated_) return;

        static const FollowerTrack kNoTrack;
        const FollowerTrack& tr = e.Track < s_.tracks.size() ? s_.tracks[e.Track] : kNoTrack;
        const bool stopping = host_.Stopping();
        if (!seeking && !stopping && host_.ScrollEventList())
            Post(platform::WindowId::EventList, WM_PLAYPOSITION, e.Track, intptr_t(e.ENr));
        SendExternal(e, tr, seeking);
        HandleKind(e, tr, seeking, elapsed);
        if (!seeking) {
            heardTick = e.Start;
            const double m = MsPerTick(); // a tempo entry has just changed it
            PublishPosition(heardTick, fixedMsPerTick_ || !(m > 0) || !std::isfinite(m) ? msPerTick : m);
        }
        if (firstBeat_ && e.Ctrl == evBeat) {
            ThisBeat(e, elapsed);
            firstBeat_ = false;
        }
        if (!seeking && e.Track >= 1 && e.Track < s_.tracks.size() && tr.Play &&
            keys_.Visible.load(std::memory_order_relaxed))
            ShowKey(e, tr);
        if (terminated_) return;
        // Tested after the entry is handled: one at the stop tick still passes through, and
        // SendExternal and ShowKey hold back its note-on themselves.
        if (stopTick_ > 0 && e.Start >= stopTick_) {
            if (EndOfWalk()) continue;
            return;
        }
        if (!seeking && !stopping) host_.TrackActivity();
    }
}

// Returns true when another pass follows. loopCount is the number of repeats: with 2, the first
// pass leaves 1, the second 0, and the third ends the run. contAfterLoop lifts the stop limits for
// that last pass, so it runs on to the end of the list. The index goes to 0 so that Walk's end
// test lets the Reset through.
bool TPlayRealtime::EndOfWalk()
{
    passes_.fetch_add(1);
    if (terminated_ || host_.Stopping() || !looping_) return false;
    if (!loopForever_) {
        if (loopsLeft_ > 0) {
            --loopsLeft_;
            if (loopsLeft_ == 0 && s_.contAfterLoop) {
                stopTick_ = 0;
                stopAtEx_ = 0;
                lastEventEx_ = 0;
            }
        } else {
            looping_ = false;
        }
    }
    if (!looping_) return false;
    PlayStartTick = s_.RunStartTick;
    RTNextEvent = 0;
    Reset = true;
    firstBeat_ = true;
    return true;
}

// The values are recorded during a fast run too, but the window is told only once RTGoForward is
// off.
void TPlayRealtime::ThisBeat(const EventRec& e, double elapsed)
{
    BeatEx = uint32_t(e.Pointr);
    EventStart = e.Start;
    AtTime = float(elapsed);
    if (!RTGoForward && !host_.ChangingStatus())
        Post(platform::WindowId::SynthForm, WM_PLAYPOSITION, e.Pointr, e.Start);
}

// The now-playing keyboard: the key of a shown track goes down with its note-on and up with its
// note-off; the window is told once per batch of changes (it redraws the keys that differ).
void TPlayRealtime::ShowKey(const EventRec& e, const FollowerTrack&)
{
    const int track = e.Track;
    if (!keys_.Shows(track) || e.Note > 127) return;
    const bool noteOn = e.Ctrl == 0x90 && e.Vel > 0;
    const bool noteOff = IsNoteOff(e);
    bool changed = false;
    // A limit of 0 means none. Note-offs count up to and including stopAtEx_, note-ons only before
    // the stop tick, so a held key can still go up.
    if (noteOff && (stopAtEx_ == 0 || e.Start <= stopAtEx_)) {
        changed = keys_.NoteOff(track, e.Note);
        if (changed) releasedAt_[e.Note] = e.Start;
    } else if (noteOn && (stopTick_ == 0 || e.Start < stopTick_)) {
        if (keys_.LiveNotes1[e.Note].load(std::memory_order_relaxed) == track) return;
        // A key struck again at the tick it went up stays up a moment, so the window shows it.
        if (releasedAt_[e.Note] == int64_t(e.Start)) clock_.WaitMs(10);
        changed = keys_.NoteOn(track, e.Note);
    }
    if (changed && keys_.ArmUpdate()) Post(platform::WindowId::Keyboard, WM_KEYBOARDUPDATE, 0, 0);
}

void TPlayRealtime::SendExternal(const EventRec& e, const FollowerTrack& tr, bool seeking)
{
    if (!s_.midiOut || tr.MidiOutPort <= 0 || !tr.Play || host_.Stopping()) return;
    const uint8_t kind = e.Ctrl;
    // Program changes are left to HandleKind, which looks up the preset first; values below 0x80
    // or from 0xF0 up are not channel messages.
    if (kind < 0x80 || kind == 0xC0 || kind == evBeat || kind == evEnd || kind >= 0xF0) return;
    // While seeking, notes are dropped but controllers, pressure and bend still go out, so the
    // port has their state at the target.
    if (IsNote(kind) && seeking) return;
    // The engine plays no note that starts at or after the stop tick; neither does the port.
    if (kind == 0x90 && e.Vel > 0 && stopTick_ > 0 && e.Start >= stopTick_) return;
    const int8_t chnl = e.aChnl >= 0 ? e.aChnl : tr.MidiChnl;
    if (chnl < 0) return;
    const uint8_t status = uint8_t(kind + (chnl & 15));
    int d1 = e.Note;
    if (IsNote(kind)) {
        d1 += tr.Transpose;
        if (d1 < 0 || d1 > 127) // a transposed note outside the MIDI range is not sent, on or off
            return;
    }
    if (kind == 0xD0) {
        // Channel pressure has one data byte: the pressure.
        s_.midiOut->Send(tr.MidiOutPort, status, uint8_t(e.Vel & 127), 0);
        return;
    }
    if (kind == 0xE0) {
        // The list holds the bend signed; the port wants the 14-bit value, low 7 bits first.
        const int bend = std::clamp(e.Pointr + 8192, 0, 16383);
        // A centred bend is 0 in the list and 8192 here, sent as 0 and 64.
        s_.midiOut->Send(tr.MidiOutPort, status, uint8_t(bend & 127), uint8_t(bend >> 7));
        return;
    }
    s_.midiOut->Send(tr.MidiOutPort, status, uint8_t(d1 & 127), uint8_t(e.Vel & 127));
}

void TPlayRealtime::HandleKind(const EventRec& e, const FollowerTrack& tr, bool seeking, double elapsed)
{
    const bool beforeStop = stopTick_ == 0 || e.Start < stopTick_;
    const bool stopping = host_.Stopping();
    switch (e.Ctrl) {
    case 0xB0:
        // Only bank select (0 and 32), volume, balance and pan are reported. The controller number
        // sits in the low 16 bits with the value above it: volume 100 is 7 + 100 x 65536.
        if (tr.Play && beforeStop &&
            (e.Note == 0 || e.Note == 7 || e.Note == 8 || e.Note == 10 || e.Note == 32))
            Post(platform::WindowId::MainForm, WM_CONTROLLERCHANGE, e.Track,
                 intptr_t(e.Note) + intptr_t(e.Vel) * 65536);
        break;
    case 0xC0:
        if (!tr.Play || !beforeStop || tr.UsesVsti) break;
        if (!seeking && !stopping)
            Post(platform::WindowId::MainForm, WM_PROGRAMCHANGE, e.Track, e.Pointr);
        else
            host_.ProgramWhileSeeking(e.Track, e.Pointr);
        if (s_.midiOut && tr.MidiOutPort > 0) {
            const int8_t chnl = e.aChnl >= 0 ? e.aChnl : tr.MidiChnl;
            // Pointr is an index into the track's programs; when it lies outside them, the entry's
            // Note byte is the preset.
            const uint8_t preset = e.Pointr >= 0 && std::size_t(e.Pointr) < tr.ProgPresets.size()
                                       ? tr.ProgPresets[std::size_t(e.Pointr)]
                                       : uint8_t(e.Note);
            if (chnl >= 0)
                s_.midiOut->Send(tr.MidiOutPort, uint8_t(0xC0 + (chnl & 15)), uint8_t(preset & 127), 0);
        }
        break;
    case evBeat:
        if (e.Start >= PlayStartTick.load()) {
            ThisBeat(e, elapsed);
            firstBeat_ = false;
        }
        break;
    case 0xFF:
        // Taken while seeking too: MsPerTick reads this tempo, so the gaps after this entry are
        // counted at the new pace unless the run has a fixed one.
        if (tr.Active && beforeStop && e.Note == song::metaTempo && e.Tempo() > 0) {
            FirstTempo_ = e.Tempo();
            if (!host_.ChangingStatus()) Post(platform::WindowId::SynthForm, WM_TEMPOCHANGE, e.Tempo(), 0);
        }
        // The lyrics window marks the text itself (lyrics passed by a seek too, so the marks stay in order).
        if (tr.Active && beforeStop && !stopping && (e.Note == song::metaText || e.Note == song::metaLyric))
            Post(platform::WindowId::Lyrics, WM_SHOWLYRIC, e.Pointr, 0);
        break;
    default:
        break;
    }
}

} // namespace engine
