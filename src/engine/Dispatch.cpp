// The song loop: walks the play list, renders the frames between consecutive entries and hands
// each entry to the voices or a VST instrument; play range, loops, fade, seeks and the end of
// the song with its decaying tail.
#include "engine/Render.h"

#include "platform/MessageBus.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace engine {

namespace {

using song::Tracks;

} // namespace

// Converts a tick distance to output frames at the tempo and speed factor in force now. A distance
// that crosses a tempo change has to be split by the caller, as GoForwardToPos does entry by
// entry. With 22.5 samples per tick and factor 2, 10 ticks give 225 / 2 = 112.5, which the default
// rounding mode takes to the even 112.
int64_t TRender::FramesFor(double ticks) const
{
    double d = ticks * double(samplesPerTick);
    if (runFactor_ != 1.0) d /= runFactor_;
    return int64_t(std::nearbyint(d));
}

// Leaves the factor in a one-value mailbox that the song loop empties in TakeWindowRequests, so
// runFactor_ is not changed in the middle of an interval. A second call before that replaces the
// first. The range test also keeps out 0, which marks the mailbox as empty, and NaN, which fails
// both comparisons.
void TRender::SetSpeedFactor(double factor)
{
    if (factor >= 0.1 && factor <= 10.0) newFactor_.store(factor, std::memory_order_release);
}

// The slot is 64 bits wide and signed so that -1 can mean "no request" while each 32-bit tick, 0
// included, remains a valid one.
void TRender::SetStopTick(uint32_t tick)
{
    newStopTick_.store(int64_t(tick), std::memory_order_release);
}

void TRender::SetLoop(bool on)
{
    newLoop_.store(on ? 1 : 0, std::memory_order_release);
}

// Runs on the song loop between two entries. Each exchange reads a request and empties its slot in
// one step, so a request posted meanwhile is neither lost nor taken twice. The follower is given
// each accepted change as well, since it walks the same list with its own copy of these settings.
void TRender::TakeWindowRequests()
{
    if (const double f = newFactor_.exchange(0, std::memory_order_acq_rel); f > 0) {
        runFactor_ = f;
        if (follower_) follower_->SetSpeedFactor(f);
    }
    // The slot is emptied before ExecLoop is looked at, so a stop tick that arrives during a loop
    // is dropped and does not take effect later. A tick at or after the last note-off becomes 0,
    // which stands for "no stop" throughout the loop.
    if (const int64_t tick = newStopTick_.exchange(-1, std::memory_order_acq_rel); tick >= 0 && !ExecLoop) {
        PlayStopTick = uint32_t(tick) >= list_.LastNoteOffTime ? 0 : uint32_t(tick);
        FindRangeEnd();
        if (follower_) follower_->SetStopTick(PlayStopTick);
    }
    if (const int loop = newLoop_.exchange(-1, std::memory_order_acq_rel); loop >= 0) {
        // The start entry is looked up only when looping goes from off to on; a repeated "on"
        // leaves the running loop's start alone.
        if (loop && !ExecLoop) loopStart_ = LoopStartEntry(list_.events, LastEvent.load(), RunStartTick);
        ExecLoop = loop != 0;
        opt_.loop = loop != 0;
        if (follower_) follower_->SetLoop(loop != 0);
    }
}

// Extends the end of the range to cover notes that begin before the stop tick but end after it.
// With a stop at 960 and a note from 900 to 1100 whose note-off is entry 57, StopAtEx becomes 1100
// and LastEventEx 57. LastEventEx stays 0 when no such pair is found. Needs noteOffIndex_ filled
// for the whole list, which InitExec does first.
void TRender::FindRangeEnd()
{
    auto& L = list_.events;
    StopAtEx = PlayStopTick;
    LastEventEx = 0;
    if (PlayStopTick == 0) return;
    const int32_t last = LastEvent.load();
    for (int32_t i = 0; i <= last && L[std::size_t(i)].Start < PlayStopTick; ++i) {
        const auto& e = L[std::size_t(i)];
        const int32_t off = noteOffIndex_[std::size_t(i)];
        if (e.Ctrl != 0x90 || e.Vel == 0 || off < 0) continue;
        // A track that is not played yields tick 0, which cannot raise StopAtEx.
        const uint32_t offTick = Tracks[e.Track].Play ? L[std::size_t(off)].Start : 0;
        StopAtEx = std::max(StopAtEx, offTick);
        LastEventEx = std::max(LastEventEx, off);
    }
}

// Applies the points due by the tick in each lane and leaves the cursor behind the last one, so
// successive calls cost only the new points. The points must be sorted by When, and the cursors
// only move forward here: going back in the song needs SeekAutomation.
void TRender::ApplyAutomation(uint32_t tick)
{
    const std::vector<AutomationPoint>* lanes[3] = {&opt_.volAutoL, &opt_.volAutoR, &opt_.bpmAuto};
    for (std::size_t lane = 0; lane < 3; ++lane) {
        const auto& points = *lanes[lane];
        std::size_t& at = autoCursor_[lane];
        bool applied = false;
        while (at < points.size() && points[at].When <= tick) {
            const AutomationPoint& p = points[at++];
            if (lane == 0) MasterVolL.store(p.value, std::memory_order_relaxed);
            if (lane == 1) MasterVolR.store(p.value, std::memory_order_relaxed);
            // A factor of 0 or less is passed over because runFactor_ divides the frame counts.
            if (lane == 2 && p.value > 0) {
                runFactor_ = p.value;
                if (follower_) follower_->SetSpeedFactor(p.value);
            }
            applied = true;
        }
        if (!applied || StopRequested.load()) continue;
        // The panel shows the last value that took effect.
        const AutomationPoint& p = points[at - 1];
        intptr_t value = p.position;
        // The message argument is an integer, so the value's bits are copied instead of converted,
        // which would drop the fraction. The reader has to copy them back the same way.
        if (lane == 2) {
            uint32_t bits;
            std::memcpy(&bits, &p.value, sizeof bits);
            value = intptr_t(bits);
        }
        Post(platform::WindowId::SynthForm, WM_AUTOMATIONPOINT, intptr_t(lane), value);
    }
}

// Places each cursor on the last point at or before the tick and lets ApplyAutomation apply that
// single point. With points at 0, 480 and 960 and a seek to 700, the search stops at index 2, the
// cursor becomes 1 and the point at 480 is applied. When the first point lies after the tick, the
// lane keeps its present value.
void TRender::SeekAutomation(uint32_t tick)
{
    const std::vector<AutomationPoint>* lanes[3] = {&opt_.volAutoL, &opt_.volAutoR, &opt_.bpmAuto};
    for (std::size_t lane = 0; lane < 3; ++lane) {
        // From the value in force at the tick: the last point at or before it.
        const auto& points = *lanes[lane];
        std::size_t at = 0;
        while (at < points.size() && points[at].When <= tick)
            ++at;
        autoCursor_[lane] = at == 0 ? 0 : at - 1;
    }
    ApplyAutomation(tick);
}

// Updates the exact samples per tick and a whole-number copy of at least 1. The speed factor is
// left out on purpose: the callers divide by runFactor_ themselves, so including it here would
// count it twice.
void TRender::SetTempo(int32_t tempo)
{
    if (tempo <= 0) return;
    samplesPerTick = float(tempo) * samplesPerTickFactor;
    samplesPerTickW = uint32_t(std::max(1.0, std::nearbyint(double(samplesPerTick))));
    // After a change to a faster tempo the counter could exceed the new tick length, so it is
    // pulled down to it.
    if (samplesPerTickWCtr > samplesPerTickW) samplesPerTickWCtr = samplesPerTickW;
    if (!waveOutLine && !testMode) Post(platform::WindowId::SynthForm, WM_TEMPOCHANGE, tempo, 0);
}

// Beyond the stop tick only note-offs pass, and only up to StopAtEx, so that held notes can end
// while nothing new starts. With a stop at 960 and StopAtEx 1100, a note-off at 1100 passes and a
// note-on at 1000 does not. With rangeFlag_ off, as in the last pass before the song continues
// after its loop, everything passes.
bool TRender::InPlayRange(const EventRec& e) const
{
    return !rangeFlag_ || PlayStopTick == 0 || e.Start < PlayStopTick ||
           (IsNoteOff(e) && LastEventEx > 0 && e.Start <= StopAtEx);
}

// Brings tempo, programs, controllers and bends to the state they have after this entry without
// sounding a note: note entries reach the default case and do nothing. Both kinds of jump, a seek
// and a loop repeat, call it for the entries they pass over.
void TRender::ReplaySilently(const EventRec& e)
{
    if (e.Track < 1 || e.Track > song::NumTracks) return;
    auto& tr = Tracks[e.Track];
    if (!tr.Active) return;
    if (e.Ctrl == 0xFF) {
        if (e.Note == song::metaTempo) SetTempo(e.Tempo());
        return;
    }
    if (tr.MidiOutPort > 0 || !HasChannel(e.aChnl)) return;
    if (tr.VSTInstrument) {
        // Instruments get the controllers and programs at offset 0, as no frames are rendered
        // between replayed entries. Notes are held back, because a replayed note-on would sound at
        // the new position.
        if (tr.Play && plugins_.vst && !IsNoteOff(e) && e.Ctrl != 0x90 &&
            !(e.Ctrl == 0xC0 && tr.VSTILockedProg))
            plugins_.vst->QueueEvent(e, tr.Transpose, 0);
        return;
    }
    const int ch = e.aChnl;
    switch (e.Ctrl) {
    case 0xC0:
        // The program index comes from the list and is checked against the track's own program
        // table before it is used. A track with one program has nothing to switch.
        if (tr.numProgs > 1 && e.Pointr >= 0 && e.Pointr < int32_t(tr.numProgs)) {
            tr.DefPreset = tr.Progs[std::size_t(e.Pointr)].DefPreset;
            currMidiProg[std::size_t(ch)] = int16_t(e.Pointr);
            Presets[std::size_t(ch)] = tr.Progs[std::size_t(e.Pointr)].PPreset;
            voices_->SetChannelPreset(ch, Presets[std::size_t(ch)]);
        }
        break;
    case 0xA0:
        // Maps pressure 0 to 127 onto a factor from 0.7 to 1.0; 64 gives about 0.85. The mask
        // keeps the key inside the table.
        voices_->CAftertouch[std::size_t(ch)][e.Note & 127] = 0.7f + 0.3f * float(e.Vel) / 127.0f;
        break;
    case 0xB0: {
        ControllerEvent ce{int8_t(ch), e.Note, e.Vel, e.Start, e.Track, true};
        voices_->ApplyController(ce, false);
        break;
    }
    case 0xE0:
        voices_->PitchBend(ch, e.Pointr + 8192, true); // the list holds the bend signed
        break;
    default:
        break;
    }
}

// Seeks by replaying the list from its first entry, forwards as well as backwards, because the
// state at a tick depends on the tempo, program and controller entries before it. Old voices are
// cut first, then the block in progress is dropped, the entries are replayed, and the follower,
// the line and the automation are moved to the new place.
void TRender::GoForwardToPos(uint32_t tick, bool resetWaveOut)
{
    // Changes still waiting for the lanes belong to the old position and must reach their voices
    // before those are cut.
    SettleVoices();
    const int32_t oldNextEvent = NextEvent;
    if (NextEvent >= 1 || resetWaveOut) {
        for (int s = 0; s <= voices_->LastNote(); ++s)
            if (auto* v = voices_->Voice(s)) voices_->CutVoice(*v, false);
        if (plugins_.vst) plugins_.vst->AllNotesOff();
    }
    // The follower waits while the list is replayed; the keyboard shows no key of the old position.
    const bool followerRuns = follower_ && !follower_->Stopped();
    // The exchange remembers whether playback was already paused, so the end of the seek lifts
    // only the pause it made itself.
    const bool wasPaused = followerRuns && PlaybackPaused.exchange(true);
    if (waveOutLine) Post(platform::WindowId::Keyboard, WM_KEYBOARDUPDATE, 1, 0);
    const uint64_t before = NextEventPos;
    VSTi_FrameStart = 0;
    if (VSTIx > 0) // the block begun is not heard (the other lanes are zero between sub-blocks)
        for (std::size_t c = 0; c < 32; ++c) {
            std::fill_n(chnlBufL[c], VSTBufferSize, 0.0f);
            std::fill_n(chnlBufR[c], VSTBufferSize, 0.0f);
        }
    VSTIx = 0;
    NextEvent = 0;
    SetTempo(Tempo0);
    auto& L = list_.events;
    const int32_t last = LastEvent.load();
    double sum = 0;
    // Stops at the first entry at or after the tick, or at the last one, so NextEvent stays a
    // valid index. The entry is replayed before its interval is added, so a tempo entry rules the
    // time that follows it. With entries at 0, 480 and 960, 20 samples per tick, factor 1 and a
    // seek to 700, the loop ends on index 2 with a sum of 19200 frames.
    while (NextEvent < last && L[std::size_t(NextEvent)].Start < tick) {
        const auto& e = L[std::size_t(NextEvent)];
        if (e.Ctrl == evEnd) break;
        ReplaySilently(e);
        ++NextEvent;
        sum += double(L[std::size_t(NextEvent)].Start - e.Start) * samplesPerTick / runFactor_;
    }
    VSTi_FrameStart = NextEventPos = uint64_t(std::nearbyint(sum));
    NextEventStart = L[std::size_t(NextEvent)].Start;
    PlayStartTick = tick;
    EventDelay = FramesFor(double(NextEventStart) - double(tick));
    stretchFrames_ = 0;
    // Audio tracks skip what the seek passed.
    const int64_t moved = int64_t(NextEventPos) - int64_t(before);
    for (auto& a : audioTracks_) {
        if (!a.active) continue;
        // The skipped frames are turned into bytes of this track's own format. When they reach the
        // end of its data the track is switched off instead of being positioned past it.
        const int64_t bytes = moved * int64_t(a.FrameBytes());
        if (bytes >= a.end - a.pos)
            a.active = false;
        else if (bytes > 0)
            a.pos += bytes;
    }
    // The second argument tells the follower whether the seek went backwards. This happens while
    // it is still paused, so it does not walk on from the old place.
    if (follower_) follower_->SeekTo(tick, NextEvent < oldNextEvent);
    if (followerRuns && !wasPaused) PlaybackPaused = false;
    if (resetWaveOut && waveOutLine) ResetLineOutput();
    SeekAutomation(tick);
}

// Only output to the line has displays that follow the sound. The setup copies the range, loop and
// tempo values, so InitExec has to be finished before this runs.
void TRender::StartDisplayThreads()
{
    if (!waveOutLine) return;
    FollowerSetup fs;
    // The follower gets a pointer to the list and not a copy, so the list must stay in place until
    // StopDisplayThreads has joined the thread.
    fs.events = &list_.events;
    fs.LastEvent = LastEvent.load();
    fs.tracks = FollowerTracksFromSong();
    fs.ppqn = song::MidiIO->PPQN > 0 ? song::MidiIO->PPQN : 96;
    fs.firstTempo = Tempo0;
    fs.speedFactor = runFactor_;
    fs.PlayStartTick = PlayStartTick;
    fs.PlayStopTick = PlayStopTick;
    fs.RunStartTick = RunStartTick;
    fs.StopAtEx = StopAtEx;
    fs.LastEventEx = LastEventEx;
    fs.loop = ExecLoop;
    fs.loopCount = NumLoops.load();
    fs.contAfterLoop = opt_.contAfterLoop;
    fs.fadeStartIndex = MidiFadeOutNow.EventIx;
    fs.midiOut = plugins_.midiOut;
    fs.position = &position_;
    // Everything is allocated here, before the first block.
    const double blockMs = double(VSTBufferSize) * 1000.0 / double(opt_.sampleRate);
    showVol_ = std::make_unique<TShowVolThread>(blockMs, volClock_);
    showTracks_ = std::make_unique<TShowTracks>();
    followerHost_.tracks = showTracks_.get();
    follower_ = std::make_unique<TPlayRealtime>(std::move(fs), followerHost_, followerClock_);
    follower_->Start();
    // The follower walks before the first block is heard; a thread that never comes up is not
    // waited for longer than a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (follower_->Stopped() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The follower is joined first because it reaches showTracks_ through followerHost_; only then may
// that pointer be cleared and the object destroyed. With no threads started, the tests make this
// do nothing.
void TRender::StopDisplayThreads()
{
    if (follower_) {
        follower_->Terminate();
        follower_->Join();
        follower_.reset();
    }
    followerHost_.tracks = nullptr;
    if (showVol_) showVol_->Terminate();
    if (showTracks_) showTracks_->Terminate();
    showVol_.reset();
    showTracks_.reset();
}

// Sets up one run: loop settings, start position, note-off index and range end, in that order, as
// each step uses the one before. It returns in acc the rounding remainder of the first interval
// and in startPos the frame position that each repeat of the loop goes back to.
void TRender::InitExec(double& acc, uint64_t& startPos)
{
    auto& L = list_.events;
    const int32_t last = LastEvent.load();
    if (ExecLoop && PlayStopTick == 0 && last >= 1) PlayStopTick = L[std::size_t(last - 1)].Start;
    // A loop count of 0 means endless only here at the start. Later the counter itself runs down
    // to 0, so the choice has to be kept in its own flag.
    LoopForever = NumLoops.load() == 0;
    wo = 0;
    VSTi_FrameStart = 0;
    VSTIx = 0;

    std::string target = testMode ? "test" : "speakers";
    if (waveOutFile) {
        static const char* names[] = {"WAV file(s)", "MP3 file(s)", "OGG file(s)",    "FLAC file(s)",
                                      "APE file(s)", "WMA file(s)", "AAC/M4A file(s)"};
        target = names[std::clamp(AudioFileType, 0, 6)];
    }
    host_->StatusText(0, "Playing... to " + target);

    NextEventStart = 0;
    loopStart_ = 0;
    // Keeps the requested start before startLoopFrom can move PlayStartTick to 0. The first pass
    // then plays from the top of the song, while the repeats start at RunStartTick.
    RunStartTick = PlayStartTick;
    if (ExecLoop) {
        if (opt_.startLoopFrom) PlayStartTick = 0;
        loopStart_ = LoopStartEntry(L, last, RunStartTick);
    }
    NextEvent = 0;
    autoCursor_ = {};
    if (PlayStartTick > 0)
        GoForwardToPos(PlayStartTick, false);
    else
        SeekAutomation(0);

    // Where each note-on's note-off lies in the list, for the end of the range (also when the
    // stop tick moves during the play).
    noteOffIndex_.assign(std::size_t(last) + 1, -1);
    {
        // Pairs note-offs with note-ons by track and note number: the key holds the track in its
        // upper 32 bits and the number in the lower ones. A note-off carries in Pointr the ENr of
        // its note-on. emplace keeps the first note-off when a key occurs twice, and a note-on
        // without a partner keeps -1.
        std::unordered_map<uint64_t, int32_t> offIndex;
        for (int32_t i = 0; i <= last; ++i)
            if (IsNoteOff(L[std::size_t(i)]))
                offIndex.emplace(uint64_t(L[std::size_t(i)].Track) << 32 | uint32_t(L[std::size_t(i)].Pointr),
                                 i);
        for (int32_t i = 0; i <= last; ++i) {
            const auto& e = L[std::size_t(i)];
            if (e.Ctrl != 0x90 || e.Vel == 0) continue;
            const auto it = offIndex.find(uint64_t(e.Track) << 32 | e.ENr);
            if (it != offIndex.end()) noteOffIndex_[std::size_t(i)] = it->second;
        }
    }
    rangeFlag_ = true;
    FindRangeEnd();
    if (ExecLoop) {
        if (LastEventEx > 0) {
            LastBarWhen = int32_t(L[std::size_t(LastEventEx)].Start);
            // A range that ends inside a bar repeats from the start of the next bar.
            int32_t bar, beat, tick;
            song::MidiIO->GetBarBeatTick(uint32_t(LastBarWhen), bar, beat, tick);
            if (beat != 1 || tick != 0)
                LastBarWhen = int32_t(song::MidiIO->GetWhenFromBarBeat(uint16_t(bar + 1), uint16_t(1)));
            if (uint32_t(LastBarWhen) < PlayStopTick) PlayStopTick = StopAtEx = uint32_t(LastBarWhen);
        }
    } else if (PlayStopTick >= list_.LastNoteOffTime) {
        PlayStopTick = 0;
    }

    const double d = (double(L[std::size_t(NextEvent)].Start) - double(PlayStartTick)) * samplesPerTick / runFactor_;
    EventDelay = int64_t(std::nearbyint(d));
    // The fraction lost by rounding is handed on to AdvanceToNext: 1000.4 frames give a delay of
    // 1000 and leave 0.4 in acc.
    acc = d - double(EventDelay);
    NextEventPos = startPos = VSTi_FrameStart = uint64_t(std::max<int64_t>(0, EventDelay));
    GoForward = false;
    GoToPos = 0;
}

bool TRender::QuietSincePreviousEntry() const
{
    // Whether the output was silent from the previous entry on, as far as it has been mixed: a
    // stretch of the song, not a block, so the end comes at the same entry at every output rate.
    // Frames of the block still being filled are not known yet.
    const int64_t known = stretchFrames_ - int64_t(VSTIx);
    // With nothing mixed yet the answer is no, so an unheard stretch cannot end the song. For a
    // stretch of 5000 frames with 200 still in the open block, 4800 quiet frames are enough.
    return known > 0 && quietFrames_ >= uint64_t(known);
}

// Moves to the next entry and works out how many frames to render before it. The caller makes sure
// that NextEvent is below the last index.
bool TRender::AdvanceToNext(double& acc)
{
    auto& L = list_.events;
    const uint32_t prevStart = L[std::size_t(NextEvent)].Start;
    // Points due by the start of the interval rule it.
    ApplyAutomation(prevStart);
    ++NextEvent;
    const auto& e = L[std::size_t(NextEvent)];
    NextEventStart = e.Start;
    // An entry that starts earlier than the one before it is treated as simultaneous, so no
    // negative delay arises.
    double d = e.Start >= prevStart ? double(e.Start - prevStart) * double(samplesPerTick) : 0.0;
    if (d <= 0) {
        EventDelay = 0;
    } else {
        if (runFactor_ != 1.0) d /= runFactor_;
        EventDelay = int64_t(std::nearbyint(d));
        acc += d - double(EventDelay);
        // Keep the accumulated rounding within a few frames over the whole song.
        const int64_t c = int64_t(acc);
        // Up to three whole frames of drift are left standing. With acc at 4.2 the delay grows by
        // 4 and 0.2 remains; with -4.5 it shrinks by 4, but only when it is longer than 4 frames,
        // so it stays positive.
        if (c > 3 || (c < -3 && -c < EventDelay)) {
            EventDelay += c;
            acc -= double(c);
        }
    }
    if (EventDelay > 0) NextEventPos += uint64_t(EventDelay);
    stretchFrames_ = std::max<int64_t>(EventDelay, 0);
    if (e.Ctrl == evEnd) {
        PlaybackEnded = true;
        if (opt_.loop) EventDelay = 0;
    }
    return true;
}

// Rebuilds the state at the loop's first entry, as GoForwardToPos does for a seek, but leaves
// NextEvent, the frame position and the output line to the caller.
void TRender::GoForwardToLoopStart(double& acc)
{
    SettleVoices();
    for (int s = 0; s <= voices_->LastNote(); ++s)
        if (auto* v = voices_->Voice(s)) voices_->CutVoice(*v, false);
    SetTempo(Tempo0);
    auto& L = list_.events;
    for (int i = 1; i < loopStart_; ++i) {
        if (L[std::size_t(i)].Ctrl == evEnd) break;
        ReplaySilently(L[std::size_t(i)]);
    }
    // Each repeat starts from startPos with no remainder, so rounding does not build up from pass
    // to pass.
    acc = 0;
    stretchFrames_ = 0;
    NextEventStart = L[std::size_t(loopStart_)].Start;
    if (!StopRequested.load()) SeekAutomation(NextEventStart);
}

// Lets the song fade away naturally: voices are released, not cut, and blocks are rendered until
// the sound is gone. A song that ended by silence has no tail to render.
void TRender::EndHandling(bool endedBySilence)
{
    SettleVoices();
    // Has to be read before StopRequested is set below, since afterwards a song that ended by
    // itself looks like one stopped by the user.
    lineRunsOut_ = !StopRequested.load();
    for (int s = 0; s <= voices_->LastNote(); ++s)
        if (auto* v = voices_->Voice(s)) voices_->ReleaseVoice(*v, false);
    const bool hasVsti = plugins_.vst && plugins_.vst->HasInstruments();
    if (!endedBySilence && hasVsti) NotesOffVSTInstruments(true);
    if (!endedBySilence && !hasVsti && voices_->LastNote() >= 0) {
        // A stop at the range mark counts as faded out at a higher level, so its tail is shorter.
        // Sustained voices might never get below either level, hence the limit of 15 seconds,
        // which is 661500 frames at 44100 Hz.
        const int threshold = StoppedAtMark ? 500 : 5;
        const uint64_t limit = uint64_t(opt_.sampleRate) * 15;
        uint64_t rendered = 0;
        while (!StopRequested.load() && voices_->LastNote() >= 0 && rendered < limit) {
            EventDelay = VSTBufferSize;
            PlayNotes_Complete();
            rendered += VSTBufferSize;
            if (maxLevelL.load() + maxLevelR.load() < threshold) break;
        }
    }
    StopRequested = true;
}

// For each entry the loop renders the frames before it, takes requests, checks for an end,
// dispatches it and advances. An end either repeats the range with continue or goes through
// EndHandling and leaves the loop. The cleanup after the catch runs in both the normal and the
// exception case.
void TRender::RenderExec()
{
    if (AbortRender.load()) {
        StopWorkers();
        return;
    }
    if (list_.TotNumNotes == 0 || !Playing || StopRequested.load() || PlaybackEnded.load()) return;

    double acc = 0;
    uint64_t startPos = 0;
    InitExec(acc, startPos);
    if (waveOutLine && plugins_.midiOut)
        for (int t = 1; t <= song::NumTracks; ++t)
            if (Tracks[t].MidiOutPort > 0 && plugins_.midiOut->IsOpen(Tracks[t].MidiOutPort) &&
                HasChannel(Tracks[t].MidiChnl))
                for (uint8_t cc : {120, 121, 122, 123})
                    plugins_.midiOut->Send(Tracks[t].MidiOutPort, uint8_t(0xB0 + (Tracks[t].MidiChnl & 15)),
                                           cc, 0);
    if (waveOutLine) waveOut_.Restart();
    if (recording_) recording_->Start();
    StartDisplayThreads();
    StoppedAtMark = false;
    host_->StatusText(2, "OFF");

    auto& L = list_.events;
    const int32_t last = LastEvent.load();
    int silence = 0;
    bool endedBySilence = false;
    auto t0 = std::chrono::steady_clock::now();
    try {
        while (NextEvent <= last) {
            // Frames before a note-off, a pitch bend or a mod-wheel move may wait for the frames
            // after it: the lanes apply it to their voices between the two.
            const EventRec& next = L[std::size_t(NextEvent)];
            const bool spanMayGrow = IsNoteOff(next) || MayWaitForLanes(next);
            if (EventDelay > 0) PlayNotes_Complete(spanMayGrow);
            // Any other entry changes voices directly, so frames still waiting must be rendered
            // first or they would already hear the change.
            if (!spanMayGrow) FlushSpan();
            if (host_->Terminating() || StopRequested.load()) break;
            TakeWindowRequests();
            // A seek would leave the file or the recording out of step with the song.
            if (!waveOutFile && !recording_ && GoForward.load(std::memory_order_acquire)) {
                GoForwardToPos(GoToPos.load(), true);
                GoForward = false;
            }
            // Fetched only now because a seek just above may have changed NextEvent.
            EventRec& e = L[std::size_t(NextEvent)];
            // A fade belongs to the final pass only: it waits until looping is off or a counted
            // loop has run down to 0.
            const bool loopsOver = !ExecLoop || (NumLoops.load() < 1 && !LoopForever);
            if (loopsOver && !MidiFadeOutNow.Use && MidiFadeOutNow.EventIx >= 0 &&
                MidiFadeOutNow.EventIx == NextEvent) {
                MidiFadeOutNow.Use = true;
                MidiFadeOutNow.MainVol = OutputGain;
                MidiFadeOutNow.Ctr = MidiFadeOutNow.Ctr0;
            }
            // A range that stops inside long notes lets them end at their own note-offs.
            const bool endByIndex = !ExecLoop && LastEventEx > 0;
            bool atEnd = false;
            if (endByIndex && NextEvent > LastEventEx) {
                PlaybackEnded = true;
                atEnd = true;
            } else if (!endByIndex && rangeFlag_ && PlayStopTick > 0 && e.Start > PlayStopTick &&
                       NextEvent < last) {
                PlaybackEnded = true;
                StoppedAtMark = true;
                atEnd = true;
            } else if (e.Start > list_.LastNoteOffTime && QuietSincePreviousEntry()) {
                // It takes three quiet entries after the last note-off, so a single gap in a
                // decaying sound does not end the song.
                if (++silence >= 3) {
                    PlaybackEnded = true;
                    endedBySilence = true;
                    atEnd = true;
                }
            }
            if (!atEnd) {
                if (!testMode && e.Ctrl == evBeat && !waveOutLine) {
                    PanelFeed& feed = ThePanelFeed();
                    if (!feed.Attached() || feed.ArmPosition(uint32_t(e.Pointr), e.Start))
                        Post(platform::WindowId::SynthForm, WM_PLAYPOSITION, e.Pointr, e.Start);
                }
                Dispatch(e);
                // Looks one entry ahead so that the end is found before the interval crossing the
                // stop tick is rendered. NextEvent stays on the current entry, from which the loop
                // code measures the remaining frames up to the stop.
                if (NextEvent < last && !endByIndex && rangeFlag_ && PlayStopTick > 0 &&
                    L[std::size_t(NextEvent + 1)].Start >= PlayStopTick) {
                    StoppedAtMark = true;
                    atEnd = true;
                } else if (NextEvent >= last) {
                    atEnd = true;
                } else {
                    AdvanceToNext(acc);
                    continue;
                }
            }
            // End handling: repeat the range, or let the song decay.
            if (!StopRequested.load() && ExecLoop) {
                const auto now = std::chrono::steady_clock::now();
                song::Info("RenderExec time 1 = %d ms",
                           int(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count()));
                if (!LoopForever) {
                    if (NumLoops.load() < 1) {
                        ExecLoop = false;
                    } else {
                        // The counter holds repeats, not passes: 2 gives the first pass and two
                        // more, and the third end finds 0 and turns the loop off. With
                        // contAfterLoop the range is lifted as the last repeat begins, so that
                        // pass plays on beyond the stop tick.
                        const int n = NumLoops.fetch_sub(1) - 1;
                        if (n == 0 && opt_.contAfterLoop) {
                            StopAtEx = 0;
                            LastEventEx = 0;
                            rangeFlag_ = false;
                        }
                    }
                }
                if (ExecLoop) {
                    // Fills the range up to its stop so that each pass has its full length. With a
                    // stop at 960 and the last entry at 900, another 60 ticks are rendered.
                    if (L[std::size_t(NextEvent)].Start < PlayStopTick) {
                        EventDelay =
                            FramesFor(double(PlayStopTick) - double(L[std::size_t(NextEvent)].Start));
                        PlayNotes_Complete();
                    }
                    EventDelay = FramesFor(double(L[std::size_t(loopStart_)].Start) - double(RunStartTick));
                    GoForwardToLoopStart(acc);
                    NextEvent = loopStart_;
                    // These flags were set by the end just reached and would otherwise carry over
                    // into the new pass.
                    PlaybackEnded = false;
                    StoppedAtMark = false;
                    t0 = now;
                    NextEventPos = startPos;
                    continue;
                }
            }
            EndHandling(endedBySilence);
            break;
        }
    } catch (...) {
        song::ods("!! RenderExec exception !!");
    }
    SettleVoices();
    // Held keys of the instruments end with the last frames.
    if (plugins_.vst && plugins_.vst->HasInstruments()) NotesOffVSTInstruments(false);
    // Frames of a block that did not fill up still belong to the output.
    if (VSTIx > 0 && !workersFailed_) {
        const uint32_t frames = VSTIx;
        // The fill count is cleared before the partial block is handed over with its own length.
        VSTIx = 0;
        CompleteBlock(frames);
    }
    // The line plays out what it holds before the displays stop, so they can follow the sound to
    // its end.
    if (lineRunsOut_) LetLineRunOut();
    StopDisplayThreads();
    StopWorkers();
}

// Sends one entry to its receiver. Song-wide entries come first as they have no channel, then
// instrument tracks, then the voices. Range, silence and mute tests for the voices come after the
// instrument branch, which has its own mute test.
void TRender::Dispatch(EventRec& e)
{
    if (e.Ctrl == evEnd) {
        song::ods("stophere");
        return;
    }
    if (e.Ctrl == 0xFF) {
        if (e.Note == song::metaTempo) SetTempo(e.Tempo());
        return;
    }
    if (e.Ctrl == evRemoved) return;
    // A click still sounding is not restarted, as -1 marks the metronome as idle. VSTIx gives the
    // click its frame within the block being filled.
    if (e.Ctrl == evBeat) {
        // Beats belong to no channel: the metronome's click starts here.
        if (!e.Silent && InPlayRange(e) && PlayMode.load() != PlayModes::PlayKeyboard && MetronomePos == -1) {
            MetronomePos = 0;
            MetroSoundBufIx = VSTIx;
        }
        return;
    }
    if (e.Track < 1 || e.Track > song::NumTracks) return;
    auto& tr = Tracks[e.Track];
    if (tr.MidiOutPort > 0 || !HasChannel(e.aChnl)) return;
    const int ch = e.aChnl;
    if (e.UseVSTI) {
        // A track muted while a key is down still lets that key go.
        const bool isNoteOn = e.Ctrl == 0x90 && e.Vel > 0;
        if ((e.Ctrl == 0xB0 && e.Note > 127) || (e.Ctrl == 0xC0 && tr.VSTILockedProg) ||
            (isNoteOn && !tr.Play))
            return;
        if (plugins_.vst) {
            // The instrument receives the entry as an offset from the start of its block: position
            // 10240 in a block begun at 10000 gives 240. The clamp keeps the unsigned offset from
            // wrapping when the position lies before the block.
            const int64_t delta = int64_t(NextEventPos) - int64_t(VSTi_FrameStart);
            plugins_.vst->QueueEvent(e, tr.Transpose, uint32_t(std::max<int64_t>(0, delta)));
        }
        return;
    }
    if (e.Silent || !InPlayRange(e)) return;
    const bool isNote = e.Ctrl == 0x80 || e.Ctrl == 0x90;
    if (isNote && ((e.Combined && opt_.overlappingNotes == 2) || !tr.Play || e.Start < PlayStartTick)) return;
    // When the queue refuses a bend or wheel move, the entry goes on to the switch below and is
    // applied at once, after SettleVoices has put the waiting changes ahead of it.
    if (WaitsForLanes(e)) return;
    if (!IsNoteOff(e)) SettleVoices(); // every other event sees the voices as released
    switch (e.Ctrl) {
    case 0xD0:
        voices_->ChannelPressure(ch, e.Vel, e.Start);
        break;
    case 0xA0:
        voices_->PolyAftertouch(ch, e.Note, e.Vel);
        break;
    case 0x80:
        DispatchNoteOff(e);
        break;
    case 0x90:
        if (e.Vel == 0)
            DispatchNoteOff(e);
        else
            DispatchNoteOn(e);
        break;
    case 0xB0: {
        ControllerEvent ce{int8_t(ch), e.Note, e.Vel, e.Start, e.Track, true};
        voices_->ApplyController(ce, false);
        if (!waveOutLine && !testMode &&
            (e.Note == 0 || e.Note == 7 || e.Note == 8 || e.Note == 10 || e.Note == 32))
            Post(platform::WindowId::MainForm, WM_CONTROLLERCHANGE, e.Track, e.Note + e.Vel * 65536);
        break;
    }
    case 0xC0:
        if (tr.numProgs > 1 && e.Pointr >= 0 && e.Pointr < int32_t(tr.numProgs)) {
            tr.DefPreset = tr.Progs[std::size_t(e.Pointr)].DefPreset;
            currMidiProg[std::size_t(ch)] = int16_t(e.Pointr);
            Presets[std::size_t(ch)] = tr.Progs[std::size_t(e.Pointr)].PPreset;
            voices_->SetChannelPreset(ch, Presets[std::size_t(ch)]);
            if (!waveOutLine && !testMode)
                Post(platform::WindowId::MainForm, WM_PROGRAMCHANGE, e.Track, e.Pointr);
        }
        break;
    case 0xE0:
        voices_->PitchBend(ch, e.Pointr + 8192, false);
        break;
    default:
        break;
    }
}

// Must name the same entries that WaitsForLanes tries to queue. RenderExec asks this beforehand to
// decide whether the frames may stay open.
bool TRender::MayWaitForLanes(const EventRec& e)
{
    return e.Ctrl == 0xE0 || (e.Ctrl == 0xB0 && e.Note == 1);
}

// A busy song bends and moves the wheel on one channel after another, a few frames apart: these
// go to the lanes with the note-offs rather than ending the frames waiting each time.
bool TRender::WaitsForLanes(const EventRec& e)
{
    if (e.Ctrl == 0xE0) return voices_->QueuePitchBend(e.aChnl, e.Pointr + 8192); // the list holds it signed
    // The wheel move is queued together with the frame range still waiting, or with 0 to 0 when
    // none is.
    if (e.Ctrl == 0xB0 && e.Note == 1)
        return voices_->QueueModWheel({int8_t(e.aChnl), e.Note, e.Vel, e.Start, e.Track, true},
                                      spanCount_ > 0 ? int(SpanFrom()) : 0, spanCount_ > 0 ? int(SpanTo()) : 0);
    return false;
}

void TRender::DispatchNoteOff(EventRec& e)
{
    auto& tr = Tracks[e.Track];
    // The counter is unsigned, so the test for zero keeps an unmatched note-off from wrapping it
    // to 65535.
    if (!waveOutLine && tr.NotesPlaying > 0) tr.NotesPlaying = uint16_t(tr.NotesPlaying - 1);
    // The voices are released by the lanes before they render next: a search of every voice on
    // this thread for each note-off held up the workers of a dense song.
    const bool cut = e.Vel == 127;
    // A refused note-off is offered again once SettleVoices has handed on the waiting ones;
    // without the second try the note could hang.
    if (!voices_->QueueNoteOff(e.aChnl, e.Track, uint32_t(e.Pointr), cut)) {
        SettleVoices();
        voices_->QueueNoteOff(e.aChnl, e.Track, uint32_t(e.Pointr), cut);
    }
}

// Chooses the samples through StartNote and then starts them with ActivateNote. The playing count
// rises before the early returns, so the note-off of a note without a preset or sample still
// balances it.
void TRender::DispatchNoteOn(EventRec& e)
{
    auto& tr = Tracks[e.Track];
    const int ch = e.aChnl;
    if (!waveOutLine) {
        tr.NotesPlaying = uint16_t(tr.NotesPlaying + 1);
        if (tr.NotesPlaying > tr.MaxNotesPlaying) tr.MaxNotesPlaying = tr.NotesPlaying.load();
    }
    banks::RPresetData* preset = Presets[std::size_t(ch)];
    if (!preset) {
        song::ods("WTR=nil!");
        return;
    }
    NoteOnEvent ne;
    ne.Note = e.Note;
    ne.Vel = e.Vel;
    ne.Track = e.Track;
    ne.aChnl = int8_t(ch);
    ne.Pointr = uint32_t(e.Pointr);
    WNoteWaveRec* wtr = nullptr;
    const int n = voices_->StartNote(ne, preset, false, true, tr.FineTune, tr.Transpose, wtr);
    // The transposition used for this note is kept in the list entry itself.
    e.Transpose = ne.Transpose;
    if (n == 0 || !wtr) {
        song::ods("WTR=nil!");
        return;
    }
    // Channel pressure goes back to factor 1.0 before the voices start, so the pressure of an
    // earlier note does not colour this one.
    voices_->SetController(voices_->CChnlPress, ch, false, e.Start, 1.0f, 127);
    voices_->ActivateNote(wtr, ne, NoteStartMode::Song);
    const int poly = voices_->VoicePolyphony();
    if (poly > MaxVoicesUsed.load(std::memory_order_relaxed))
        MaxVoicesUsed.store(poly, std::memory_order_relaxed);
}

} // namespace engine
