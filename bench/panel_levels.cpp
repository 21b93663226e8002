// The GUI thread's cost of a run's level and position notices on the synth panel: a live engine
// renders 64-frame blocks at 44100 Hz (689 a second) on a driver thread of the benchmark, its level
// thread hands every block's peaks to the panel, and a second thread reports a play position at
// every block as well (far more often than the beats a song has). Each iteration runs the GUI's
// event loop for one second; the counters give the GUI thread's processor time in percent of one
// core (target: below 5 %) and how many notices it handled, with the panel taking the peaks in
// batches (coalesced) or every notice posted on its own.
#include "banks/Sf2Riff.h"
#include "engine/DisplayThreads.h"
#include "engine/LivePlay.h"
#include "engine/Render.h"
#include "platform/qt/QtMessageBus.h"
#include "playback/ui/SynthForm.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr uint32_t kBlock = 64;

class BenchDriver final : public engine::IRenderAsio
{
  public:
    bool OpenForLive(int, int, double) override { return true; }
    uint32_t BufferSize() const override { return kBlock; }
    double SampleRate() const override { return 44100; }
    bool Activate() override { return active = true; }
    void Deactivate() override { active = false; }
    void Close() override {}
    std::atomic<bool> active{false};
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A bank with one steady preset and one track that plays it, so the blocks carry a level.
void MakeSong(const std::filesystem::path& dir)
{
    testsupport::Sf2Builder b;
    const int s = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
    const int i = b.AddInstrument("i", {testsupport::SampleZone(s, {testsupport::Gen(54, 1)})});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(i)});
    static std::shared_ptr<banks::TSf2Riff> bank;
    bank = banks::TSf2Riff::Create(b.Write(dir / "dc.sf2").string(), false, false);
    song::ResetTracksForOpen();
    auto& track = song::Tracks[1];
    track.MidiChnl = track.DefMidiChnl = 0;
    track.Play = track.Active = true;
    track.NewVol = track.DefVol = 127;
    track.FineTune = 1.0f;
    song::TProgsRec prog;
    prog.Sf2 = bank;
    bank->GetRPresetData(0, 0, true, false, prog.PPreset, true);
    track.Progs = {prog};
    track.numProgs = 1;
    song::NumTracks = song::NumMidiTracks = 1;
}

void PanelLevels(benchmark::State& state)
{
    const bool coalesce = state.range(0) != 0;
    static int argc = 1;
    static char name[] = "bench_panel_levels";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("CV_NO_MESSAGES", "1");
        return new QApplication(argc, argv);
    }();
    (void)app;
    platform::qt::ProgramBus().Install();
    MakeSong(testsupport::FreshTempDir("panel_levels"));
    playback::ui::TSynthForm panel;
    panel.resize(1386, 252);
    panel.show();
    engine::ThePanelFeed().Attach(coalesce);

    int notices = 0;
    struct Counter : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == platform::qt::MessageEvent::EventType()) ++*count;
            return false;
        }
    } counter;
    counter.count = &notices;
    QCoreApplication::instance()->installEventFilter(&counter);

    BenchDriver driver;
    engine::RenderPlugins plugins;
    plugins.asio = &driver;
    engine::ILiveSources sources;
    plugins.liveSources = &sources;
    engine::RenderOptions o;
    o.useAsio = true;
    o.asioDriverIndex = 0;
    engine::TRender* r = engine::TRender::Create(engine::PlayModes::PlayKeyboard, false, true, false, o, nullptr, plugins);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!driver.active.load() && engine::RenderThread.load() == r && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    if (!driver.active.load()) {
        state.SkipWithError("the live engine did not start");
        return;
    }
    r->PlayOneNote(0, 0, 0, false, false, 100, 60);

    // The driver renders a block every 64 frames; a second thread reports a position each block.
    std::atomic<bool> running{true};
    std::thread blocks([&] {
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            r->PlayLiveBlock(kBlock);
            next += std::chrono::nanoseconds(1'000'000'000LL * kBlock / 44100);
            std::this_thread::sleep_until(next);
        }
    });
    std::thread positions([&] {
        auto next = std::chrono::steady_clock::now();
        uint32_t tick = 0;
        engine::PanelFeed& feed = engine::ThePanelFeed();
        while (running.load()) {
            tick += 4;
            if (!feed.Attached() || feed.ArmPosition(tick / 96, tick))
                platform::Bus().Post({platform::WindowId::SynthForm, engine::WM_PLAYPOSITION, intptr_t(tick / 96),
                                      intptr_t(tick)});
            next += std::chrono::nanoseconds(1'000'000'000LL * kBlock / 44100);
            std::this_thread::sleep_until(next);
        }
    });

    double cpu = 0, seconds = 0;
    int handled = 0;
    for (auto _ : state) {
        notices = 0;
        const double c0 = ThreadCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += ThreadCpuMs() - c0;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        handled += notices;
    }
    running = false;
    blocks.join();
    positions.join();
    r->Stop();
    while (engine::RenderThread.load() == r)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    engine::TRender::WaitAndFree(r);
    QCoreApplication::instance()->removeEventFilter(&counter);
    engine::ThePanelFeed().Attach(true);
    state.counters["gui_cpu_percent"] = cpu / (seconds * 10.0);
    state.counters["notices_per_s"] = handled / seconds;
    state.counters["blocks_per_s"] = 44100.0 / kBlock;
}

} // namespace

BENCHMARK(PanelLevels)->Arg(1)->Arg(0)->ArgName("coalesced")->Iterations(3)->Unit(benchmark::kSecond);
