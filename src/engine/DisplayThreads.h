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

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

namespace engine {

inline constexpr uint32_t WM_OUTPUTLEVELS = 1054;
inline constexpr uint32_t WM_SHOWLEVELS = 1056;
inline constexpr uint32_t WM_TRACKACTIVITY = 1057;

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
