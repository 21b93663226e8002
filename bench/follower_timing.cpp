// Wake-up lateness of the follower thread: a play list with an entry every 5 ms is walked on the
// monotonic clock and every entry's MIDI-out message is stamped when it is sent. Lateness is the
// send time minus the entry's ideal time (the first entry's send time plus its distance in song
// time). The counters give the median and the 99th percentile in ms next to the targets (median
// below 0.2 ms, 99th percentile below 1 ms).
#include "engine/Follower.h"
#include "platform/MessageBus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

class StampingMidiOut : public engine::IRenderMidiOut
{
  public:
    explicit StampingMidiOut(engine::FollowerClock& clock) : clock_(clock) { stamps.reserve(4096); }
    bool Open(int) override { return true; }
    bool IsOpen(int) const override { return true; }
    void Send(int, uint8_t status, uint8_t, uint8_t) override
    {
        if ((status & 0xF0) != 0x90) return;
        std::lock_guard lock(mutex_);
        stamps.push_back(clock_.NowMs());
    }
    void CloseAll() override {}
    std::vector<double> stamps;

  private:
    engine::FollowerClock& clock_;
    std::mutex mutex_;
};

struct NoHost : engine::FollowerHost
{
};

void BM_FollowerWakeUps(benchmark::State& state)
{
    constexpr int kEntries = 600;
    constexpr uint32_t kTicks = 48; // 5 ms apart at the tempo below
    engine::TEventArray list;
    for (int i = 0; i < kEntries; ++i) {
        engine::EventRec e;
        e.Start = uint32_t(i) * kTicks;
        e.Ctrl = 0x90;
        e.Note = 60;
        e.Vel = 100;
        e.Track = 1;
        e.aChnl = 0;
        list.push_back(e);
    }
    engine::EventRec end;
    end.Start = uint32_t(kEntries) * kTicks;
    end.Ctrl = engine::evEnd;
    list.push_back(end);
    const double msPerTick = 5.0 / kTicks;

    std::vector<double> late;
    for (auto _ : state) {
        engine::SteadyFollowerClock clock;
        StampingMidiOut out(clock);
        platform::QueueMessageBus bus;
        NoHost host;
        engine::FollowerSetup s;
        s.events = &list;
        s.LastEvent = int32_t(list.size()) - 1;
        s.tracks.resize(2);
        s.tracks[1].Play = s.tracks[1].Active = true;
        s.tracks[1].MidiOutPort = 1;
        s.tracks[1].MidiChnl = 0;
        s.ppqn = 96;
        s.firstTempo = int32_t(msPerTick * 96 * 1000); // microseconds per quarter note
        s.midiOut = &out;
        s.bus = &bus;
        engine::TPlayRealtime f(std::move(s), host, clock);
        f.Start();
        f.Join();
        for (std::size_t i = 1; i < out.stamps.size(); ++i)
            late.push_back(out.stamps[i] - out.stamps[0] - double(i) * kTicks * msPerTick);
    }
    std::sort(late.begin(), late.end());
    if (late.empty()) return;
    state.counters["median_ms"] = late[late.size() / 2];
    state.counters["p99_ms"] = late[late.size() * 99 / 100];
    state.counters["max_ms"] = late.back();
    state.counters["target_median_ms"] = 0.2;
    state.counters["target_p99_ms"] = 1.0;
}

} // namespace

BENCHMARK(BM_FollowerWakeUps)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
