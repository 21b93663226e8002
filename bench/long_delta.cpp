// Time to open a 40-byte song whose one note comes 0x0FFFFFFF quarter notes in at the slowest
// tempo (read, analysis, song length), as the program and cv2-songinfo do: the time line costs in
// proportion to the events, not to the distance between them.
#include "playback/SongTimes.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<uint8_t> kLongDelta = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1,                    // format 0, division 1
    'M', 'T', 'r', 'k', 0, 0, 0, 18,                                      //
    0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,                             // tempo 0xFFFFFF
    0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40,                             // note after 0x0FFFFFFF
    0x00, 0xFF, 0x2F, 0x00};

void BM_OpenLongDeltaSong(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        song::MidiIO->ReadFromMemory("long.mid", kLongDelta.data(), kLongDelta.size(), true);
        song::MidiIO->AnalyzeTracks(0);
        seconds = playback::GetSongLength(nullptr, 0, {1.0, 44100}).seconds;
        benchmark::DoNotOptimize(seconds);
    }
    state.counters["song_years"] = seconds / (365.25 * 24 * 3600);
}
BENCHMARK(BM_OpenLongDeltaSong)->Unit(benchmark::kMillisecond);

} // namespace
