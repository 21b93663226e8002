/*
 * Provides the parts for running a follower without sound hardware or real waiting. A test builds
 * events with Ev, wraps them with SetupFor and runs the follower on a clock that jumps ahead by
 * each requested wait, which makes the times exact and repeatable. The MIDI recorder stamps its
 * messages with that same clock. The setup keeps only a pointer to the event list, so the list has
 * to outlive the follower.
 */
#pragma once
// Play lists built by hand, a virtual clock and a MIDI-out recorder for follower tests.
#include "engine/Follower.h"

#include <mutex>
#include <vector>

namespace followertest {

using engine::EventRec;

// Time moves only when the follower waits, by exactly the time it asks for.
class VirtualClock : public engine::FollowerClock
{
  public:
    double NowMs() override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void WaitMs(int ms) override
    {
        std::lock_guard lock(mutex_);
        now_ += ms;
    }
    // WaitMs returns at once, so there is never a sleeper to wake.
    void Wake() override {}

  private:
    std::mutex mutex_;
    double now_ = 0;
};

struct Sent
{
    double atMs;
    int port;
    uint8_t status, d1, d2;
    bool operator==(const Sent&) const = default;
};

class RecordingMidiOut : public engine::IRenderMidiOut
{
  public:
    explicit RecordingMidiOut(engine::FollowerClock& clock) : clock_(clock) {}
    bool Open(int) override { return true; }
    bool IsOpen(int) const override { return true; }
    void Send(int port, uint8_t status, uint8_t d1, uint8_t d2) override
    {
        std::lock_guard lock(mutex_);
        // The clock is read while this lock is held, so a clock must not call back into the
        // recorder.
        sent.push_back({clock_.NowMs(), port, status, d1, d2});
    }
    void CloseAll() override {}
    // Returns a copy and keeps the record, so a second call gives the earlier messages again.
    std::vector<Sent> Take()
    {
        std::lock_guard lock(mutex_);
        return sent;
    }

  private:
    engine::FollowerClock& clock_;
    std::mutex mutex_;
    std::vector<Sent> sent;
};

struct CountingHost : engine::FollowerHost
{
    std::vector<std::pair<int, int32_t>> programsWhileSeeking;
    int activity = 0;
    void ProgramWhileSeeking(int track, int32_t progIndex) override
    {
        programsWhileSeeking.emplace_back(track, progIndex);
    }
    void TrackActivity() override { ++activity; }
};

inline EventRec Ev(uint32_t start, uint8_t kind, uint8_t note = 0, uint8_t vel = 0, uint8_t track = 1,
                   int8_t chnl = 0, int32_t pointr = 0)
{
    EventRec e;
    e.Start = start;
    e.Ctrl = kind;
    e.Note = note;
    e.Vel = vel;
    e.Track = track;
    e.aChnl = chnl;
    e.Pointr = pointr;
    return e;
}

// Track 1 plays on external port 2; track 2 is the tempo track.
inline engine::FollowerSetup SetupFor(const engine::TEventArray& list, engine::IRenderMidiOut* out,
                                      platform::MessageBus* bus)
{
    engine::FollowerSetup s;
    s.events = &list;
    // An empty list gives -1.
    s.LastEvent = int32_t(list.size()) - 1;
    s.tracks.resize(3);
    s.tracks[1].Play = s.tracks[1].Active = true;
    s.tracks[1].MidiOutPort = 2;
    s.tracks[1].MidiChnl = 0;
    s.tracks[2].Play = s.tracks[2].Active = true;
    s.ppqn = 96;
    s.firstTempo = 500000; // 125/24 ms per tick: 500 ms per beat
    s.midiOut = out;
    s.bus = bus;
    return s;
}

} // namespace followertest
