// Time to analyse a song of 1,000,000 events (8 tracks of notes, controllers and bends), as after
// opening it, and one track of it again, as after an edit.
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

std::vector<uint8_t> MillionEventFile()
{
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 8, 1, 0xE0};
    for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> d = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        const uint8_t ch = static_cast<uint8_t>(t);
        for (int i = 0; i < 125000 / 5; ++i) {
            const uint8_t key = static_cast<uint8_t>(36 + (i * 7 + t) % 60);
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0x90 | ch), key, 100});
            d.insert(d.end(), {0x3C, key, 0});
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

struct Song
{
    std::vector<song::TArrData> rows;
    Song()
    {
        const std::vector<uint8_t> file = MillionEventFile();
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        song::MidiIO->ReadFromMemory("bench.mid", file.data(), file.size(), true);
        for (int r = 1; r <= song::NumMidiTracks; ++r)
            rows.push_back(song::Tracks[r].Data);
    }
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
    for (auto _ : state)
        song::MidiIO->AnalyzeTracks(3);
    state.counters["events"] = static_cast<double>(song::Tracks[3].Data.size());
}
BENCHMARK(BM_AnalyzeOneEditedTrack)->Unit(benchmark::kMillisecond);

} // namespace
