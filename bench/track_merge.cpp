// Merging two tracks of 500,000 events each (notes, controllers and bends on one channel, a tenth
// of them at the same times and values in both), as the merge/split window does: the k-way merge
// alone, and the merge followed by the analysis of the new track.
#include "song/MidiIO.h"
#include "song/TrackTable.h"
#include "song/TrackTools.h"

#include <benchmark/benchmark.h>

namespace {

song::TArrData MakeTrack(int seed)
{
    song::TArrData d;
    d.reserve(500000);
    int32_t when = 0;
    for (int i = 0; d.size() < 500000; ++i) {
        when += (i % 10 == 0) ? 0 : 3 + (i + seed) % 5;
        const bool shared = i % 10 == 0;
        const uint8_t key = uint8_t(shared ? 60 : 36 + (i * 7 + seed) % 60);
        song::TrackDataRec on;
        on.When = shared ? i * 40 : when;
        on.Ctrl = song::evNoteOn;
        on.Note = key;
        on.Vel = 90;
        song::TrackDataRec off = on;
        off.When = on.When + 20;
        off.Ctrl = song::evNoteOff;
        off.Vel = 0;
        song::TrackDataRec cc = on;
        cc.Ctrl = song::evController;
        cc.Note = 7;
        cc.Vel = uint8_t(i % 128);
        song::TrackDataRec bend = on;
        bend.Ctrl = song::evPitchBend;
        bend.Pointr = (i % 200) - 100;
        d.push_back(on);
        d.push_back(cc);
        d.push_back(bend);
        d.push_back(off);
    }
    std::stable_sort(d.begin(), d.end(), [](const auto& a, const auto& b) { return a.When < b.When; });
    d.resize(500000);
    return d;
}

void Prepare()
{
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    song::NumMidiTracks = song::NumTracks = 3;
    song::Tracks[1].Data = MakeTrack(1);
    song::Tracks[2].Data = MakeTrack(2);
    for (int t = 1; t <= 3; ++t) {
        song::Tracks[t].MidiChnl = 0;
        song::Tracks[t].OrigTrack = uint16_t(t);
    }
}

void BM_CombineTwoTracks(benchmark::State& state)
{
    Prepare();
    size_t n = 0;
    for (auto _ : state) {
        song::TArrData merged = song::CombineTracks({1, 2});
        n = merged.size();
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["events"] = double(n);
}
BENCHMARK(BM_CombineTwoTracks)->Unit(benchmark::kMillisecond);

void BM_CombineAndAnalyze(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        song::Tracks[3].Data = song::CombineTracks({1, 2});
        song::MidiIO->AnalyzeTracks(3);
    }
    state.counters["events"] = double(song::Tracks[3].Data.size());
}
BENCHMARK(BM_CombineAndAnalyze)->Unit(benchmark::kMillisecond);

} // namespace
