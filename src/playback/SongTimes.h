#pragma once
// The song as time: all active tracks merged into one list with an entry at every beat, tick
// positions in samples and the song's length, at the synth panel's speed factor and the output
// sample rate. Times count from tick 0.
#include "engine/PlayList.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace playback {

// What the times depend on besides the song.
struct SongTimeContext
{
    double speedFactor = 1.0; // the panel's tempo factor; 0 gives no times
    int sampleRate = 44100;
};

// Merges the events of all active MIDI tracks (the song model's merged list) into play-list
// entries. Returns the index of the last entry, 0 (and an empty list) when fewer than two.
int GetEventArray(engine::TEventArray& list);

// Samples from tick 0 to the last merged entry before `tick`.
uint32_t GetEventAbsTimeSamples(uint32_t tick, const SongTimeContext& ctx);

struct SongLength
{
    float seconds = 0;
    uint32_t samples = 0;
    uint32_t lastTick = 0;     // tick of the last entry
    int32_t bar = 1, beat = 1; // where the last entry lies
};

// The length of the given list (up to its end entry), or of a fresh merge when `events` is null.
// Sets the song's FullStopWhen to the last entry's tick and SongLengthSamples.
SongLength GetSongLength(const engine::TEventArray* events, int lastEvent, const SongTimeContext& ctx);

inline std::atomic<uint32_t> SongLengthSamples{0};

// Where every entry of a merged list lies in samples, summed from tick 0 as the song length is
// (each tempo applies to the interval that ends at it), so that handles, marks, range figures and
// the song length agree. Built once per list and speed factor; queries do not walk the song again.
class SongTimeline
{
  public:
    SongTimeline() = default;
    // Empty when the context or the song gives no times (no PPQN, factor 0). The walk stops at an
    // end entry, as the song length does.
    SongTimeline(const engine::TEventArray& list, int last, const SongTimeContext& ctx);

    bool Empty() const { return sums_.empty(); }
    int Last() const { return static_cast<int>(sums_.size()) - 1; }
    uint32_t Tick(int i) const { return ticks_[static_cast<size_t>(i)]; }
    // Samples from tick 0 up to entry i.
    double SumAt(int i) const { return sums_[static_cast<size_t>(i)]; }
    // Samples per tick of the interval that ends at entry i (speed factor applied).
    double RateAt(int i) const { return rates_[static_cast<size_t>(i)]; }
    double Total() const { return Empty() ? 0 : sums_.back(); }
    int SampleRate() const { return sampleRate_; }
    // The first entry at or after a tick; Last() + 1 when there is none.
    int FirstAtOrAfter(uint32_t tick) const;
    // Samples of the last entry before the tick (the merged list's tick-to-samples rule).
    double SamplesBefore(uint32_t tick) const;
    // Samples of the tick itself: the first entry at or after it, less the rest of its interval.
    double SamplesAt(uint32_t tick) const;

  private:
    std::vector<uint32_t> ticks_;
    std::vector<double> sums_, rates_;
    int sampleRate_ = 44100;
};

} // namespace playback
