// Time to read a MIDI file of 1,000,000 events (8 tracks of notes, controllers and bends).
#include "million_event_file.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Each pass starts from reset tracks and a new reader, so the time covers that setup as well as
// the parse, and no pass adds events to those of the one before.
void BM_ReadMillionEvents(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the file is generated once, outside the timed loop.
    static const std::vector<uint8_t> file = benchsong::MillionEventFile(false);
    for (auto _ : state) {
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        bool ok = song::MidiIO->ReadFromMemory("bench.mid", file.data(), file.size(), true);
        benchmark::DoNotOptimize(ok);
    }
    // Counts what the last pass left in the tracks, which are numbered from 1.
    size_t events = 0;
    for (int r = 1; r <= song::NumMidiTracks; ++r)
        events += song::Tracks[r].Data.size();
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadMillionEvents)->Unit(benchmark::kMillisecond);

} // namespace
