#pragma once
// Two small threads that keep the level meters and the track activity display current without
// the engine waiting for the windows. Producers only store values and set an event; the threads
// post the display messages.
//
//   TShowVolThread vol(blockMs, clock);     // started at once
//   vol.SetLevels(rightPeak, leftPeak);     // engine, once per block
//   TShowTracks tracks;
//   tracks.newValues.Set();                 // after UpdateTrackActivity marked a change
//   vol.Terminate(); tracks.Terminate();    // end of the run (joins)
#include "engine/Follower.h"
#include "platform/WakeSignal.h"
#include "platform/MessageBus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

namespace engine {

inline constexpr uint32_t WM_OUTPUTLEVELS = 1054;
inline constexpr uint32_t WM_SHOWLEVELS = 1056;
inline constexpr uint32_t WM_TRACKACTIVITY = 1057;

// What a run shows on the synth panel many times a second, handed over without waiting: every
// block's pair of peaks and the beat heard last. A producer stores the values and posts its
// notice (WM_OUTPUTLEVELS, WM_SHOWLEVELS, WM_PLAYPOSITION) only when the panel has taken the
// previous one, so a run with small blocks never floods the GUI's queue; the panel takes all
// the new pairs (the last kKeep of them) per notice. Until a panel attaches itself every notice
// is posted, each with its values.
//
//   feed.Attach(true);                                   // the panel, once
//   feed.PushLevels(left, right); if (feed.ArmLevels()) post WM_OUTPUTLEVELS;   // display thread
//   feed.LevelsTaken(); feed.TakeLevels([](int l, int r) { ... });             // panel
class PanelFeed
{
  public:
    static constexpr uint32_t kKeep = 16;

    void Attach(bool on) { attached_.store(on, std::memory_order_release); }
    bool Attached() const { return attached_.load(std::memory_order_acquire); }

    // Producers (one thread each kind). True when a notice must be posted.
    void PushLevels(int32_t left, int32_t right) noexcept;
    bool ArmLevels() noexcept { return !levelsPosted_.exchange(true, std::memory_order_acq_rel); }
    bool ArmRedraw() noexcept { return !redrawPosted_.exchange(true, std::memory_order_acq_rel); }
    bool ArmPosition(uint32_t beat, uint32_t tick) noexcept;

    // The panel, on the GUI thread: a notice arrived (call before taking the values).
    void LevelsTaken() noexcept { levelsPosted_.store(false, std::memory_order_release); }
    void RedrawTaken() noexcept { redrawPosted_.store(false, std::memory_order_release); }
    void PositionTaken() noexcept { positionPosted_.store(false, std::memory_order_release); }
    // The pairs pushed since the last call, oldest first (at most kKeep); returns their count.
    int TakeLevels(const std::function<void(int32_t left, int32_t right)>& each);
    // The beat and tick of the last position.
    std::pair<uint32_t, uint32_t> Position() const;

  private:
    std::atomic<bool> attached_{false};
    std::array<std::atomic<uint64_t>, kKeep> ring_{};
    std::atomic<uint64_t> written_{0};
    uint64_t read_ = 0; // GUI thread only
    std::atomic<bool> levelsPosted_{false}, redrawPosted_{false}, positionPosted_{false};
    std::atomic<uint64_t> position_{0};
};

// The program's one feed (a run at a time shows on the one panel).
PanelFeed& ThePanelFeed();

class TShowVolThread
{
  public:
    // blockMs: the duration of one block; changingStatus: the synth panel is changing its status.
    TShowVolThread(double blockMs, FollowerClock& clock, std::function<bool()> changingStatus = {},
                   platform::MessageBus* bus = nullptr);
    ~TShowVolThread() { Terminate(); }
    TShowVolThread(const TShowVolThread&) = delete;
    TShowVolThread& operator=(const TShowVolThread&) = delete;

    // le holds the right peak and ri the left peak of the last block.
    void SetLevels(int le, int ri)
    {
        this->le.store(le, std::memory_order_relaxed);
        this->ri.store(ri, std::memory_order_relaxed);
        newValues.Set();
    }
    void Terminate();

    platform::WakeSignal newValues;
    std::atomic<int> le{0}, ri{0};

  private:
    void Execute();

    double blockMs_;
    FollowerClock& clock_;
    std::function<bool()> changingStatus_;
    platform::MessageBus& bus_;
    double timeNext_;
    double time0_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

class TShowTracks
{
  public:
    explicit TShowTracks(platform::MessageBus* bus = nullptr);
    ~TShowTracks() { Terminate(); }
    TShowTracks(const TShowTracks&) = delete;
    TShowTracks& operator=(const TShowTracks&) = delete;
    void Terminate();

    platform::WakeSignal newValues;

  private:
    void Execute();

    platform::MessageBus& bus_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

// One track's row in the activity display.
struct TrackActivityRow
{
    bool hasChannel = false;
    bool Play = false;
    int MaxNotesPlaying = 0; // the smoothed count shown
};

// Smooths each playing track's count of sounding notes into its row (a falling count drops by a
// third of the difference per update, a rising one jumps) and raises maxTotal, the largest number
// of notes held at once. True when the display must be refreshed.
bool UpdateTrackActivity(std::span<const int> counts, std::span<TrackActivityRow> rows, uint16_t& maxTotal);

} // namespace engine
