// The bank and preset drop-down's entries: every bank:preset of a track's bank, looked up through
// a bank:preset hash, against the linear search of the bank per entry; and the preset lines of a
// GM bank as the pickers list them.
#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// A bank of 1000 presets in banks 0..7 and the drum kits.
std::shared_ptr<banks::TSf2Riff> BigBank()
{
    static std::shared_ptr<banks::TSf2Riff> bank = [] {
        std::vector<std::pair<int, int>> pairs;
        for (int b = 0; b < 8; ++b)
            for (int p = 0; p < 120; ++p)
                pairs.emplace_back(b, p);
        for (int p = 0; p < 40; ++p)
            pairs.emplace_back(128, p);
        const auto dir = std::filesystem::temp_directory_path() / "cv_bench_preset_lists";
        std::filesystem::create_directories(dir);
        return banks::TSf2Riff::Create(testsupport::WritePresetBank(dir / "big.sf2", pairs).string(), false,
                                       false);
    }();
    return bank;
}

void TrackEntriesThroughTheHash(benchmark::State& state)
{
    banks::TTrackPresetSources sources;
    sources.Source = BigBank();
    for (auto _ : state)
        benchmark::DoNotOptimize(banks::TrackPresetEntries(sources));
}
BENCHMARK(TrackEntriesThroughTheHash)->Unit(benchmark::kMillisecond);

// What the drop-down costs without the hash: 256 x 128 linear searches of the bank.
void TrackEntriesByLinearSearch(benchmark::State& state)
{
    auto bank = BigBank();
    for (auto _ : state) {
        int found = 0;
        for (int b = 0; b < 256; ++b)
            for (int p = 0; p < 128; ++p) {
                banks::RPresetDataPtr pd = nullptr;
                if (bank->GetRPresetData(uint16_t(b), uint16_t(p), false, false, pd, false)) ++found;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(TrackEntriesByLinearSearch)->Unit(benchmark::kMillisecond);

void PickerLines(benchmark::State& state)
{
    auto bank = BigBank();
    for (auto _ : state)
        benchmark::DoNotOptimize(banks::PresetLines(*bank, false, state.range(0) != 0));
}
BENCHMARK(PickerLines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
