#pragma once
// The song as time: all active tracks merged into one list with an entry at every beat, tick
// positions in samples and the song's length, at the synth panel's speed factor and the output
// sample rate. Times count from tick 0.
#include "engine/PlayList.h"

#include <atomic>
#include <cstdint>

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

} // namespace playback
