#pragma once
// TPlayRealtime: the follower thread of a song run to the speakers. It walks the same play list as
// the engine, but in wall-clock time, so that what the user sees and what external MIDI
// instruments hear happens when the sound is heard: messages to MIDI-out ports, beat and end
// positions, tempo, program and controller displays, track activity. It never touches voices.
//
// Entry points for the engine (all callable from any thread):
//   TPlayRealtime f(setup, host, clock);   // a snapshot of what the walk reads
//   f.Start();                             // runs the walk; Stopped() turns false when it walks
//   f.SeekTo(tick, backwards);             // after a seek of the engine (passes entries unheard)
//   f.UnPauseNow();                        // playing resumes after a pause: the clock re-bases
//   f.Terminate(); f.Join();               // end of play
// While engine::PlaybackPaused is set the walk waits. Every message to a window is posted.
#include "engine/NowPlayingKeys.h"
#include "engine/PlayList.h"
#include "engine/RenderHost.h"
#include "platform/MessageBus.h"
#include "platform/MidiPorts.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

inline constexpr uint32_t WM_KEYBOARDUPDATE = 1050;
// To the lyrics window: the lyric with text index WParam is sung now.
inline constexpr uint32_t WM_SHOWLYRIC = 1054;

// External MIDI-out ports of a run over the system's ports: port p (1, 2, ...) of a track is
// system port p - 1 (0 is the internal synthesiser). Safe to open, send and close from
// different threads.
class TMidiOutPorts final : public IRenderMidiOut
{
  public:
    bool Open(int port) override;
    bool IsOpen(int port) const override;
    // Program changes and channel pressure go out with their one data byte.
    void Send(int port, uint8_t status, uint8_t d1, uint8_t d2) override;
    void CloseAll() override;

  private:
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<platform::MidiOutPort>> ports_;
};

// Milliseconds since an arbitrary origin, and an interruptible wait.
class FollowerClock
{
  public:
    virtual ~FollowerClock() = default;
    virtual double NowMs() = 0;
    // Waits ms milliseconds or until Wake.
    virtual void WaitMs(int ms) = 0;
    // Waits until the clock reads deadlineMs, or until Wake (by default a wait of the whole
    // milliseconds left).
    virtual void WaitUntilMs(double deadlineMs);
    virtual void Wake() = 0;
};

// The monotonic clock. Its waits end at absolute deadlines, so a late wake-up never adds to the
// next wait, and the waiting thread asks the system for the finest timer slack.
class SteadyFollowerClock final : public FollowerClock
{
  public:
    double NowMs() override;
    void WaitMs(int ms) override;
    void WaitUntilMs(double deadlineMs) override;
    void Wake() override;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// What the windows do for the follower. Every call comes from the follower thread and must
// not wait for the GUI thread.
class FollowerHost
{
  public:
    virtual ~FollowerHost() = default;
    virtual bool Stopping() { return false; }
    // The synth panel is changing its status: no display messages.
    virtual bool ChangingStatus() { return false; }
    // The event list is shown and follows the play position.
    virtual bool ScrollEventList() { return false; }
    // A program change passed while seeking: the track's program fields take it.
    virtual void ProgramWhileSeeking(int /*track*/, int32_t /*progIndex*/) {}
    // Once per entry heard (the engine publishes the per-track counts).
    virtual void TrackActivity() {}
    // The mid-song fade starts.
    virtual void FadeStarts() {}
};

// Where the follower's walk is, for windows that follow the play position on their own timer:
// the tick of the last entry heard, the clock time it was heard at and the tempo in force then
// (tick + (now - atMs) / msPerTick is the position now). While a range loops, loopStop is its end
// tick (0 otherwise) and loopStart where the walk starts again. The engine owns the board, so a
// window may read it for as long as the engine object exists; one thread writes, any reads.
class PlayPositionBoard
{
  public:
    struct Position
    {
        double tick = 0;
        double atMs = 0;
        double msPerTick = 0;
        uint32_t loopStart = 0, loopStop = 0;
        uint64_t sequence = 0; // grows with every publication
    };
    void Publish(const Position& p);
    // False before anything was published.
    bool Read(Position& out) const;

  private:
    // A sequence lock (odd while a write is under way) over atomics.
    std::atomic<uint64_t> seq_{0};
    std::atomic<double> tick_{0}, atMs_{0}, msPerTick_{0};
    std::atomic<uint32_t> loopStart_{0}, loopStop_{0};
};

struct FollowerTrack
{
    bool Play = false;
    bool Active = false;
    bool UsesVsti = false;
    int MidiOutPort = 0; // > 0: an external port
    int8_t MidiChnl = -1;
    int8_t Transpose = 0;
    std::vector<uint8_t> ProgPresets; // DefPreset per program entry
};

// The follower's copy of the track table (taken on the GUI thread when the run starts).
std::vector<FollowerTrack> FollowerTracksFromSong();

struct FollowerSetup
{
    const TEventArray* events = nullptr;
    int32_t LastEvent = -1;            // index of the end marker
    std::vector<FollowerTrack> tracks; // index = track number
    int32_t ppqn = 96;
    int32_t firstTempo = 500000;
    double speedFactor = 1.0;
    uint32_t PlayStartTick = 0;
    uint32_t PlayStopTick = 0;
    uint32_t RunStartTick = 0;
    uint32_t StopAtEx = 0;
    int32_t LastEventEx = 0;
    bool loop = false;
    int loopCount = 0; // 0 = for ever
    bool contAfterLoop = false;
    int32_t fadeStartIndex = -1;
    IRenderMidiOut* midiOut = nullptr;
    platform::MessageBus* bus = nullptr;   // nullptr: the program's bus
    PlayPositionBoard* position = nullptr; // where the walk publishes its position, or none
    TNowPlayingKeys* keys = nullptr;       // the now-playing keyboard's tables; nullptr: the program's
};

class TPlayRealtime
{
  public:
    TPlayRealtime(FollowerSetup setup, FollowerHost& host, FollowerClock& clock);
    ~TPlayRealtime();
    TPlayRealtime(const TPlayRealtime&) = delete;
    TPlayRealtime& operator=(const TPlayRealtime&) = delete;

    void Start();
    void Terminate();
    void Join();

    void SeekTo(uint32_t tick, bool backwards);
    void UnPauseNow();
    void SetSpeedFactor(double f) { speedFactor_ = f; }
    // The synth panel moved the stop tick (0: none); followed unless the range loops.
    void SetStopTick(uint32_t tick) { newStopTick_ = int64_t(tick); }
    // The synth panel switched the range's loop on or off.
    void SetLoop(bool on) { newLoop_ = on ? 1 : 0; }

    bool Stopped() const { return Stopped_.load(); }
    int32_t CurrentEvent() const { return RTNextEvent.load(); }
    int32_t FirstTempo() const { return FirstTempo_.load(); }
    double ScrollToPos() const { return fScrollToPos.load(); }
    // Passes over the range completed (1 after the first).
    int Passes() const { return passes_.load(); }

    // Beat display data of the last beat (also carried in the posted messages).
    std::atomic<uint32_t> BeatEx{0};
    std::atomic<uint32_t> EventStart{0};
    std::atomic<float> AtTime{0};

  private:
    void Execute();
    void Walk();
    bool EndOfWalk(); // true: the walk goes on (another loop pass)
    void ThisBeat(const EventRec& e, double elapsed);
    void SendExternal(const EventRec& e, const FollowerTrack& tr, bool seeking);
    void HandleKind(const EventRec& e, const FollowerTrack& tr, bool seeking, double elapsed);
    void ShowKey(const EventRec& e, const FollowerTrack& tr);
    void Post(platform::WindowId w, uint32_t msg, intptr_t wp, intptr_t lp);
    double MsPerTick() const;
    void PublishPosition(double tick, double msPerTick);
    int32_t LoopStartIndex() const;
    bool Looping() const { return looping_; }

    FollowerSetup s_;
    FollowerHost& host_;
    FollowerClock& clock_;
    platform::MessageBus& bus_;
    std::thread thread_;

    std::atomic<bool> terminated_{false};
    std::atomic<bool> Reset{true};
    std::atomic<bool> RTGoForward{false};
    std::atomic<bool> UnPause{false};
    std::atomic<bool> Stopped_{true};
    std::atomic<int32_t> RTNextEvent{0};
    std::atomic<double> fScrollToPos{0};
    std::atomic<uint32_t> PlayStartTick{0};
    std::atomic<int32_t> FirstTempo_{500000};
    std::atomic<double> speedFactor_{1.0};
    std::atomic<int> passes_{0};
    std::atomic<int64_t> newStopTick_{-1};
    std::atomic<int> newLoop_{-1};

    // Walk state (follower thread only).
    bool looping_ = false;
    int loopsLeft_ = 0;
    bool loopForever_ = false;
    uint32_t stopTick_ = 0;
    uint32_t stopAtEx_ = 0;
    int32_t lastEventEx_ = 0;
    bool fixedMsPerTick_ = false;
    bool firstBeat_ = true;
    TNowPlayingKeys& keys_;
    std::array<int64_t, 128> releasedAt_{}; // tick at which the walk last released each key
};

} // namespace engine
