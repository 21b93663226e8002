// Time to analyse a song of 1,000,000 events (8 tracks of notes, controllers and bends), as after
// opening it, and one track of it again, as after an edit.
#include "million_event_file.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Reads the generated song once into the global track table and keeps a copy of the rows as they
// were before any analysis. Both benchmarks work on that global table, so each puts the copy back
// before it analyses and does not depend on which ran first.
struct Song
{
    std::vector<song::TArrData> rows;
    Song()
    {
        const std::vector<uint8_t> file = benchsong::MillionEventFile(true);
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        song::MidiIO->ReadFromMemory("bench.mid", file.data(), file.size(), true);
        for (int r = 1; r <= song::NumMidiTracks; ++r)
            rows.push_back(song::Tracks[r].Data);
    }
    // Table rows count from 1 and the saved ones from 0, so row 3 comes from rows[2].
    void Restore() const
    {
        for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
            song::Tracks[r].Data = rows[static_cast<size_t>(r - 1)];
    }
};

const Song& TheSong()
{
    static const Song s;
    return s;
}

void BM_AnalyzeAllTracks(benchmark::State& state)
{
    const Song& s = TheSong();
    for (auto _ : state) {
        // Copying the rows back is left out of the measured time.
        state.PauseTiming();
        s.Restore();
        state.ResumeTiming();
        song::MidiIO->AnalyzeTracks(0);
    }
    size_t events = 0;
    for (int r = 1; r <= song::NumMidiTracks; ++r)
        events += song::Tracks[r].Data.size();
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_AnalyzeAllTracks)->Unit(benchmark::kMillisecond);

void BM_AnalyzeOneEditedTrack(benchmark::State& state)
{
    const Song& s = TheSong();
    s.Restore();
    song::MidiIO->AnalyzeTracks(0);
    // No restore between iterations: track 3 is analysed again in its already analysed state.
    for (auto _ : state)
        song::MidiIO->AnalyzeTracks(3);
    state.counters["events"] = static_cast<double>(song::Tracks[3].Data.size());
}
BENCHMARK(BM_AnalyzeOneEditedTrack)->Unit(benchmark::kMillisecond);

} // namespace
