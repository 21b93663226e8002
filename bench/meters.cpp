// The channel meters window at the pace of 64-frame blocks at 44100 Hz (690 level updates a
// second): the main meter and 31 channel meters fed through the synth panel's level feed, each
// update taking the engine's channel peaks into the history and showing the oldest row, the frames painted at
// the display's pace in between (offscreen). The counters give the GUI thread's share of one core (target
// below 5 %) and the allocations per level update (target 0).
#include "engine/ChannelLevels.h"
#include "engine/Render.h"
#include "engine/ui/DrawBox.h"
#include "engine/ui/LevelFeed.h"
#include "engine/ui/VUMeters.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

std::atomic<bool> countAllocations{false};
std::atomic<uint64_t> allocations{0};

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_meters";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void BM_MetersAt690UpdatesPerSecond(benchmark::State& state)
{
    App();
    engine::ui::TfVUMeters meters;
    for (int c = 0; c < 31; ++c)
        meters.CreateMeter(c);
    meters.resize(meters.FloatingSize());
    meters.show();
    QCoreApplication::processEvents();
    engine::ui::TLevelFeed feed; // as the synth panel holds it, with ten buffers queued
    feed.meters = &meters;
    feed.currentRun = [](engine::ui::TLevelFeed::Run& run) {
        run = {10, true, false};
        return true;
    };
    constexpr int kUpdatesPerSecond = 690, kFramesPerSecond = 60;
    uint64_t updates = 0, allocated = 0;
    double cpu = 0, simulated = 0;
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds();
        for (int u = 0; u < kUpdatesPerSecond; ++u) {
            // The engine's block (its thread's share is not the GUI's).
            for (int c = 0; c < 31; ++c) {
                const float v = 16000.0f * (1.0f + std::sin(float(u) * 0.05f + float(c)));
                engine::ChannelLevels.Raise(c, v, v * 0.8f);
            }
            engine::ChannelLevels.EndBlock();
            engine::MaxLevelL = 30000;
            engine::MaxLevelR = 28000;
            countAllocations = true; // the panel's two level messages of the block
            feed.OutputLevels(20000 + u % 100, 18000 + u % 50);
            feed.ShowLevels();
            countAllocations = false;
            ++updates;
            if (u % (kUpdatesPerSecond / kFramesPerSecond) == 0) {
                engine::ui::TDrawBox::PaintPendingBoxes();
                QCoreApplication::processEvents();
            }
        }
        cpu += ThreadCpuSeconds() - cpu0;
        simulated += 1.0;
    }
    allocated = allocations.load();
    state.counters["gui_core_percent"] = 100.0 * cpu / simulated;
    state.counters["target_percent"] = 5;
    state.counters["allocations_per_update"] = double(allocated) / double(updates);
}

} // namespace

void* operator new(std::size_t n)
{
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

BENCHMARK(BM_MetersAt690UpdatesPerSecond)->Iterations(3)->Unit(benchmark::kMillisecond);
