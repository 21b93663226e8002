#pragma once
// Ten-band graphic equaliser of the main output and each MIDI channel. Equalizers[0] is the main
// output, Equalizers[c + 1] MIDI channel c; the records live for the whole program, their filters
// only while a play runs.
//
// Threads: the dialog (GUI thread) changes Gains and Enabled with SetEqualizerGain /
// ResetEqualizerGains while the engine may be filtering the same record. Those only store the new
// gains; ProcessEqualizer (engine thread) moves them into its filters at the start of its next
// block, so coefficients are never rewritten under the filter.
//
// Use by a play:
//   CreateEqualizerFilters(eq, sampleRate, blockFrames);       // set-up, allocates nothing later
//   if (eq.Enabled) ProcessEqualizer(eq, left, right);         // per block, in place
//   FreeEqualizerFilters(eq);                                  // end of play
#include "engine/DspFilters.h"
#include "engine/Reverb.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace engine {

inline constexpr int kEqBands = 10;
inline constexpr int kEqMinGain = -15, kEqMaxGain = 15;
inline constexpr std::array<double, kEqBands> EqualizerBands = {32,   65,   125,  250,  500,
                                                                1000, 2000, 4000, 8000, 16000};
inline constexpr double kEqBandwidth = 2.0;

using TGains = std::array<int8_t, kEqBands>;

struct TEqualizer
{
    std::atomic<bool> Enabled{false};
    int8_t MidiChnl = -1;
    int8_t nbands = 0;
    uint32_t sampleframes = 0;
    bool GotFromArr = false;
    std::array<std::atomic<int8_t>, kEqBands> Gains{};
    TGains GainsFromArr{};

    // Filters of a running play (engine-owned once the play runs).
    bool hasFilters = false;
    std::array<TSimplePeakFilter, kEqBands> fEQsL, fEQsR;
    // Bumped by every gain change; the engine compares it with the one its filters carry.
    std::atomic<uint32_t> gainsVersion{0};
    uint32_t appliedVersion = 0;

    TGains CurrentGains() const;
};

extern std::array<TEqualizer, kEffectOutputs> Equalizers;

void InitEqualizer(TEqualizer& eq, int8_t chnl);
// Runs InitEqualizer on every record (done once at start-up).
void InitEQs();
void CreateEqualizerFilters(TEqualizer& eq, uint32_t sampleRate, uint32_t frames,
                            const std::optional<TGains>& gains = std::nullopt);
void FreeEqualizerFilters(TEqualizer& eq);
void ResetEqualizerGains(TEqualizer& eq);
// band < 0 sets every band; band >= nbands changes nothing. Gains are limited to -15..+15 dB.
void SetEqualizerGain(TEqualizer& eq, int band, int gain);
void ProcessEqualizer(TEqualizer& eq, float* left, float* right, uint32_t frames);
inline void ProcessEqualizer(TEqualizer& eq, float* left, float* right)
{
    ProcessEqualizer(eq, left, right, eq.sampleframes);
}

} // namespace engine
