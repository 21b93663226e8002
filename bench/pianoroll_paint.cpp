// The piano roll's repaint of a 1600 x 960 view while scrolling through a song of 1,000,000 notes
// on 16 tracks (PPQN 480), at the zooms of the zoom list: each benchmark reports the median and
// the worst repaint (paint of the grid into the view's image and the copy to the screen's
// buffer). Also the undo step of a 1,000,000-event track: storing it and taking it back.
#include "editors/RollGeometry.h"
#include "editors/ui/RollPainter.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kNotesPerTrack = 1'000'000 / kTracks;
constexpr int kPpqn = 480;

struct Song
{
    Song()
    {
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        song::MidiIO->PPQN = kPpqn;
        song::NumTracks = song::NumMidiTracks = kTracks;
        std::mt19937 rng(1);
        for (int t = 1; t <= kTracks; ++t) {
            song::TrackInfoRec& row = song::Tracks[t];
            row.Active = row.Play = true;
            row.NumNotes = kNotesPerTrack;
            // A note every sixteenth, a sixteenth to a half note long, as on-off pairs in time order.
            std::vector<song::TrackDataRec> on(kNotesPerTrack);
            for (int i = 0; i < kNotesPerTrack; ++i) {
                on[static_cast<size_t>(i)].When = i * (kPpqn / 4);
                on[static_cast<size_t>(i)].Ctrl = song::evNoteOn;
                on[static_cast<size_t>(i)].Note = static_cast<uint8_t>(24 + rng() % 80);
                on[static_cast<size_t>(i)].Vel = 100;
                on[static_cast<size_t>(i)].NLength = static_cast<int32_t>(kPpqn / 4 * (1 + rng() % 8));
            }
            std::vector<song::TrackDataRec> events;
            events.reserve(2 * on.size());
            for (const auto& e : on) {
                events.push_back(e);
                song::TrackDataRec off = e;
                off.Ctrl = song::evNoteOff;
                off.When = e.When + e.NLength;
                off.NLength = 0;
                events.push_back(off);
            }
            std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.When < b.When; });
            row.Data.assign(events.begin(), events.end());
            longest.resize(kTracks + 1);
            longest[static_cast<size_t>(t)] = editors::LongestNote(row.Data);
        }
        end = song::Tracks[1].Data.back().When;
    }
    std::vector<int32_t> longest;
    int64_t end = 0;
};

const Song& TheSong()
{
    static const Song s;
    return s;
}

// The grid painted into the view's image and copied to the screen's buffer, timed.
void Repaint(benchmark::State& state, const editors::ui::GridPaintState& p, QImage& image, QImage& screen,
             std::vector<double>& ms)
{
    const auto t0 = std::chrono::steady_clock::now();
    editors::ui::PaintGrid(image, image.rect(), p);
    QPainter painter(&screen);
    painter.drawImage(0, 0, image);
    painter.end();
    const double d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ms.push_back(d);
    state.SetIterationTime(d / 1000);
}

void Report(benchmark::State& state, std::vector<double>& ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

// One repaint per iteration, scrolling a third of the view each time.
void BM_RepaintWhileScrolling(benchmark::State& state)
{
    const Song& s = TheSong();
    const int zoom = static_cast<int>(state.range(0));
    editors::ui::GridPaintState p;
    p.g = {zoom, kPpqn, 8};
    p.editTrack = 1;
    p.octaveColors = editors::kOctaveColors;
    p.ppqnDivision = 4;
    p.longestNotes = &s.longest;
    static std::array<uint32_t, 255> colors = [] {
        std::array<uint32_t, 255> c{};
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = editors::kDefaultTrackColors[i % 32];
        return c;
    }();
    p.trackColors = &colors;
    QImage image(1600, 960, QImage::Format_RGB32), screen(1600, 960, QImage::Format_RGB32);
    const int64_t width = p.g.XTrunc(s.end);
    p.originY = 8 * 120 - 960 - 100;
    std::vector<double> ms;
    int64_t x = 0;
    for (auto _ : state) {
        p.originX = x;
        x = (x + 533) % std::max<int64_t>(width - 1600, 1);
        Repaint(state, p, image, screen, ms);
    }
    Report(state, ms);
}
BENCHMARK(BM_RepaintWhileScrolling)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128);

// A repaint after each zoom step, at one place in the middle of the song.
void BM_RepaintWhileZooming(benchmark::State& state)
{
    const Song& s = TheSong();
    editors::ui::GridPaintState p;
    p.editTrack = 1;
    p.octaveColors = editors::kOctaveColors;
    p.longestNotes = &s.longest;
    QImage image(1600, 960, QImage::Format_RGB32), screen(1600, 960, QImage::Format_RGB32);
    std::vector<double> ms;
    int zoom = static_cast<int>(state.range(0));
    for (auto _ : state) {
        p.g = {zoom, kPpqn, 8};
        p.originX = p.g.XTrunc(s.end / 2);
        zoom = zoom >= state.range(1) ? static_cast<int>(state.range(0)) : zoom + 1;
        Repaint(state, p, image, screen, ms);
    }
    Report(state, ms);
}
BENCHMARK(BM_RepaintWhileZooming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(242)->Args({8, 128})->Args({1, 7});

// Storing the undo step of a 1,000,000-event track and taking it back.
void BM_UndoPushPop(benchmark::State& state)
{
    const Song& s = TheSong();
    (void)s;
    song::TArrData data;
    for (int t = 1; data.size() < 1'000'000; ++t)
        data.insert(data.end(), song::Tracks[t].Data.begin(), song::Tracks[t].Data.end());
    data.resize(1'000'000);
    song::TUndoData undo;
    std::vector<double> push, pop;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        undo.Push(data);
        auto t1 = std::chrono::steady_clock::now();
        song::TArrData back;
        undo.Pop(back);
        auto t2 = std::chrono::steady_clock::now();
        push.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        pop.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        benchmark::DoNotOptimize(back.data());
    }
    std::sort(push.begin(), push.end());
    std::sort(pop.begin(), pop.end());
    state.counters["push_median_ms"] = push[push.size() / 2];
    state.counters["push_worst_ms"] = push.back();
    state.counters["pop_median_ms"] = pop[pop.size() / 2];
    state.counters["pop_worst_ms"] = pop.back();
}
BENCHMARK(BM_UndoPushPop)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
