// Cost of the per-output effects in the mixing chain, per 2048-frame block: all 33 outputs with
// reverb and equaliser off (should be free), and one output with each effect on.
#include "engine/ChannelEffects.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace engine;

namespace {
constexpr uint32_t kBlock = 2048;

struct Outputs
{
    std::vector<float> l = std::vector<float>(kBlock * kEffectOutputs, 0.1f);
    std::vector<float> r = std::vector<float>(kBlock * kEffectOutputs, -0.1f);
};

void ResetSettings()
{
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();
    InitEQs();
}

void BM_EffectsAllOff(benchmark::State& state)
{
    ResetSettings();
    TEngineEffects fx;
    fx.Create(44100, kBlock, {});
    Outputs o;
    for (auto _ : state) {
        for (int i = 0; i < kEffectOutputs; ++i)
            fx.Process(i, o.l.data() + i * kBlock, o.r.data() + i * kBlock, kBlock);
        benchmark::DoNotOptimize(o.l.data());
    }
    fx.Free();
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EffectsAllOff);

// The main output alone, with the settings the caller made; the settings are reset afterwards.
void RunMainOutput(benchmark::State& state)
{
    TEngineEffects fx;
    fx.Create(44100, kBlock, {});
    Outputs o;
    for (auto _ : state) {
        fx.Process(0, o.l.data(), o.r.data(), kBlock);
        benchmark::DoNotOptimize(o.l.data());
    }
    fx.Free();
    ResetSettings();
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_ReverbOneOutput(benchmark::State& state)
{
    ResetSettings();
    ReverbSettings[0].Enabled = true;
    RunMainOutput(state);
}
BENCHMARK(BM_ReverbOneOutput);

void BM_EqualizerOneOutput(benchmark::State& state)
{
    ResetSettings();
    Equalizers[0].Enabled = true;
    SetEqualizerGain(Equalizers[0], -1, 6);
    RunMainOutput(state);
}
BENCHMARK(BM_EqualizerOneOutput);
} // namespace
