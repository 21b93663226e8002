// Time to read a MIDI file of 1,000,000 events (8 tracks of notes, controllers and bends).
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void Be32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// Format 1, 8 tracks of 125,000 events each, running status where a real file would use it.
std::vector<uint8_t> MillionEventFile()
{
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 8, 1, 0xE0};
    for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> d;
        const uint8_t ch = static_cast<uint8_t>(t);
        for (int i = 0; i < 125000 / 5; ++i) {
            const uint8_t key = static_cast<uint8_t>(36 + (i * 7 + t) % 60);
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0x90 | ch), key, 100});
            d.insert(d.end(), {0x3C, key, 0}); // note-off as velocity 0, running status
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(i & 0x7F)});
            d.insert(d.end(), {0x10, static_cast<uint8_t>(0xE0 | ch), static_cast<uint8_t>(i & 0x7F), 0x40});
            d.insert(d.end(), {0x81, 0x00, static_cast<uint8_t>(0xA0 | ch), key, 20});
        }
        d.insert(d.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        Be32(f, static_cast<uint32_t>(d.size()));
        f.insert(f.end(), d.begin(), d.end());
    }
    return f;
}

void BM_ReadMillionEvents(benchmark::State& state)
{
    static const std::vector<uint8_t> file = MillionEventFile();
    for (auto _ : state) {
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        bool ok = song::MidiIO->ReadFromMemory("bench.mid", file.data(), file.size(), true);
        benchmark::DoNotOptimize(ok);
    }
    size_t events = 0;
    for (int r = 1; r <= song::NumMidiTracks; ++r)
        events += song::Tracks[r].Data.size();
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadMillionEvents)->Unit(benchmark::kMillisecond);

} // namespace
