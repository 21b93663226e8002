/*
 * Filters stereo blocks in place through ten peak filters per side, with one record per output.
 * Gains travel one way: the setter stores them and then raises a version number, and the
 * processing call compares that number with the one its filters carry before it touches them. A
 * record filters nothing until its filters have been created; creation loads the stored gains and
 * marks them as applied.
 */
#include "engine/Equalizer.h"

#include <algorithm>

namespace engine {

std::array<TEqualizer, kEffectOutputs> Equalizers;

namespace {
int8_t ClampGain(int g)
{
    return int8_t(std::clamp(g, kEqMinGain, kEqMaxGain));
}

// eqInit stands after Equalizers in this file, so the records are constructed before InitEQs
// writes to them.
struct EqInit
{
    EqInit() { InitEQs(); }
} eqInit;

// The version is read before the gains: a change landing during the copy leaves a newer number and
// is picked up at the next block. Left and right are set as a pair, so comparing the left gain is
// enough.
void ApplyPendingGains(TEqualizer& eq)
{
    const uint32_t v = eq.gainsVersion.load(std::memory_order_acquire);
    if (v == eq.appliedVersion) return;
    eq.appliedVersion = v;
    for (int i = 0; i < kEqBands; ++i) {
        const double g = eq.Gains[i].load(std::memory_order_relaxed);
        if (eq.fEQsL[i].Gain() != g) {
            eq.fEQsL[i].SetGain(g);
            eq.fEQsR[i].SetGain(g);
        }
    }
}
} // namespace

TGains TEqualizer::CurrentGains() const
{
    TGains g{};
    for (int i = 0; i < kEqBands; ++i)
        g[i] = Gains[i].load(std::memory_order_relaxed);
    return g;
}

void InitEqualizer(TEqualizer& eq, int8_t chnl)
{
    eq.Enabled = false;
    eq.MidiChnl = chnl;
    eq.nbands = kEqBands;
    eq.sampleframes = 0;
    eq.GotFromArr = false;
    for (auto& g : eq.Gains)
        g = 0;
    eq.GainsFromArr = {};
    eq.hasFilters = false;
    eq.gainsVersion.fetch_add(1);
}

void InitEQs()
{
    for (int i = 0; i < kEffectOutputs; ++i)
        InitEqualizer(Equalizers[i], int8_t(i - 1));
}

void CreateEqualizerFilters(TEqualizer& eq, uint32_t sampleRate, uint32_t frames,
                            const std::optional<TGains>& gains)
{
    eq.sampleframes = frames;
    // Zeroing comes before the loop, so gains passed in still win.
    if (eq.nbands == 0) {
        for (auto& g : eq.Gains)
            g = 0;
        eq.nbands = kEqBands;
    }
    for (int i = 0; i < kEqBands; ++i) {
        if (gains) eq.Gains[i] = ClampGain((*gains)[i]);
        for (auto* f : {&eq.fEQsL[i], &eq.fEQsR[i]}) {
            *f = TSimplePeakFilter();
            f->SetSampleRate(sampleRate);
            f->SetFrequency(EqualizerBands[i]);
            f->SetBandwidth(kEqBandwidth);
            f->SetGain(eq.Gains[i].load());
        }
    }
    eq.appliedVersion = eq.gainsVersion.load();
    eq.hasFilters = true;
}

void FreeEqualizerFilters(TEqualizer& eq)
{
    eq.hasFilters = false;
}

void ResetEqualizerGains(TEqualizer& eq)
{
    SetEqualizerGain(eq, -1, 0);
}

void SetEqualizerGain(TEqualizer& eq, int band, int gain)
{
    if (band >= eq.nbands && band >= 0) return;
    const int8_t g = ClampGain(gain);
    if (band < 0) {
        for (auto& x : eq.Gains)
            x.store(g, std::memory_order_relaxed);
    } else {
        eq.Gains[band].store(g, std::memory_order_relaxed);
    }
    // Raised after the gains with release order, so a reader whose acquire load sees the new
    // number sees the gains too.
    eq.gainsVersion.fetch_add(1, std::memory_order_release);
}

void ProcessEqualizer(TEqualizer& eq, float* left, float* right, uint32_t frames)
{
    if (eq.nbands == 0 || !eq.hasFilters) return;
    ApplyPendingGains(eq);
    for (uint32_t n = 0; n < frames; ++n) {
        double l = left[n], r = right[n];
        for (int i = 0; i < kEqBands; ++i) {
            l = eq.fEQsL[i].ProcessSample(l);
            r = eq.fEQsR[i].ProcessSample(r);
        }
        left[n] = float(l);
        right[n] = float(r);
    }
}

} // namespace engine
