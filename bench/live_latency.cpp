// Live latency through the JACK driver: a note-on written by a JACK MIDI client of the benchmark
// (its time is the JACK frame time of that cycle) reaches the program's MIDI input port, goes
// through the live engine on the driver's thread, and the first non-zero frame the driver writes
// is seen by a capture client; the latency is the difference of the two frame times. A private
// jackd with the dummy backend runs at 44100 Hz with periods of 64 and 256 frames.
//
// The "time" of each iteration is that latency; the counters give its median and maximum in ms
// next to the target (median within one period plus 1 ms, none beyond two periods plus 1 ms).
#include "banks/Sf2Riff.h"
#include "engine/LivePlay.h"
#include "engine/Render.h"
#include "platform/MessageBus.h"
#include "platform/MidiPorts.h"
#include "platform/Registry.h"
#include "playback/LiveAsio.h"
#include "playback/asio/AsioRegistry.h"
#include "song/TrackTable.h"
#include "support/JackServer.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A JACK client of the benchmark: sends one note per request on its MIDI port and records the
// frame time of the first non-zero sample on its audio input.
class Prober
{
  public:
    Prober()
    {
        jack_status_t status{};
        client_ = jack_client_open("latency-probe", JackNoStartServer, &status);
        capture_ = jack_client_open("latency-capture", JackNoStartServer, &status);
        if (!client_ || !capture_) return;
        midi_ = jack_port_register(client_, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        audio_ = jack_port_register(capture_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &Prober::SendCycle, this);
        jack_set_process_callback(capture_, &Prober::CaptureCycle, this);
        jack_activate(client_);
        jack_activate(capture_);
    }
    ~Prober()
    {
        for (jack_client_t* c : {client_, capture_})
            if (c) {
                jack_deactivate(c);
                jack_client_close(c);
            }
    }
    bool Ok() const { return client_ && capture_; }
    void ConnectOutput(const char* pattern)
    {
        if (const char** ports = jack_get_ports(capture_, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
            jack_connect(capture_, ports[0], jack_port_name(audio_));
            jack_free(ports);
        }
    }
    // Sends note-on or note-off at the start of the next cycle; for a note-on, waits until sound
    // arrives and answers the latency in frames (-1 after a second without sound).
    int64_t Note(bool on)
    {
        heard_ = -1;
        sentAt_ = -1;
        message_ = on ? 0x90 : 0x80;
        listening_ = on;
        request_ = true;
        if (!on) return 0;
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (heard_.load() < 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50us);
        listening_ = false;
        return heard_.load() < 0 || sentAt_.load() < 0 ? -1 : heard_.load() - sentAt_.load();
    }
    bool Silent() const { return lastPeak_.load() == 0; }

  private:
    static int SendCycle(jack_nframes_t frames, void* self)
    {
        auto* p = static_cast<Prober*>(self);
        void* buffer = jack_port_get_buffer(p->midi_, frames);
        jack_midi_clear_buffer(buffer);
        if (p->request_.exchange(false)) {
            const jack_midi_data_t note[3] = {p->message_.load(), 60, 100};
            jack_midi_event_write(buffer, 0, note, 3);
            p->sentAt_ = int64_t(jack_last_frame_time(p->client_));
        }
        return 0;
    }
    static int CaptureCycle(jack_nframes_t frames, void* self)
    {
        auto* p = static_cast<Prober*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p->audio_, frames));
        float peak = 0;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            peak = std::max(peak, std::abs(in[i]));
            if (in[i] != 0 && p->listening_.load() && p->heard_.load() < 0 && p->sentAt_.load() >= 0)
                p->heard_ = int64_t(jack_last_frame_time(p->capture_)) + i;
        }
        p->lastPeak_ = peak;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_client_t* capture_ = nullptr;
    jack_port_t* midi_ = nullptr;
    jack_port_t* audio_ = nullptr;
    std::atomic<bool> request_{false}, listening_{false};
    std::atomic<uint8_t> message_{0x90};
    std::atomic<int64_t> sentAt_{-1}, heard_{-1};
    std::atomic<float> lastPeak_{0};
};

std::shared_ptr<banks::TSf2Riff> SineBank(const std::filesystem::path& dir)
{
    testsupport::Sf2Builder b;
    const int sid = b.AddSample("sine", testsupport::Sf2Builder::Sine(40000, 100.0), 800, 39200, 60);
    const std::vector<testsupport::Sf2Gen> gens = {testsupport::Gen(54, 1), testsupport::Gen(34, -12000),
                                                   testsupport::Gen(38, -12000)};
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, gens)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    return banks::TSf2Riff::Create(b.Write(dir / "sine.sf2").string(), false, false);
}

void LiveLatency(benchmark::State& state)
{
    const int period = int(state.range(0));
    testsupport::JackServer jack;
    testsupport::JackServerOptions options;
    options.sampleRate = 44100;
    options.periodFrames = period;
    if (const std::string why = jack.Start("cvlatency", options); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const auto dir = testsupport::FreshTempDir("live_latency");
    platform::Registry registry((dir / "registry.ini").string());
    ::setenv("CV_REGISTRY_FILE", registry.FileName().c_str(), 1);
    playback::WriteAsioDriverEntry(registry, playback::kJackAsioName, playback::kJackAsioClsid,
                                   playback::JackLibraryPath());
    platform::QueueMessageBus bus;
    platform::SetBus(&bus);

    auto bank = SineBank(dir);
    song::ResetTracksForOpen();
    auto& track = song::Tracks[1];
    track.MidiChnl = 0;
    track.Play = track.Active = true;
    track.NewVol = track.DefVol = 127;
    song::TProgsRec prog;
    prog.Sf2 = bank;
    bank->GetRPresetData(0, 0, true, false, prog.PPreset, false);
    track.Progs = {prog};
    song::NumTracks = song::NumMidiTracks = 1;

    Prober prober;
    if (!prober.Ok()) {
        state.SkipWithError("no JACK client");
        return;
    }
    const auto names = platform::MidiInPortNames();
    int port = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find("latency-probe") != std::string::npos) port = int(i);

    {
        playback::TASIOHost host(&registry);
        playback::ApplyPanelAsioSettings(host);
        playback::LiveAsioOutput live(host);
        engine::RenderOptions o;
        o.useAsio = true;
        o.asioDriverIndex = 0;
        o.midiInputPort0 = port;
        engine::RenderPlugins plugins;
        plugins.asio = &live;
        engine::TRender* r =
            engine::TRender::Create(engine::PlayModes::LiveMidiInput, false, true, false, o, nullptr, plugins);
        std::this_thread::sleep_for(200ms);
        prober.ConnectOutput("Corvalune2.*:out_1");

        std::vector<double> ms;
        for (auto _ : state) {
            const int64_t frames = prober.Note(true);
            prober.Note(false);
            for (int i = 0; i < 200 && !prober.Silent(); ++i)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(std::chrono::microseconds(997 * (1 + ms.size() % 7))); // spread the phase
            if (frames < 0) {
                state.SkipWithError("no sound arrived");
                break;
            }
            ms.push_back(double(frames) * 1000.0 / 44100.0);
            state.SetIterationTime(double(frames) / 44100.0);
        }
        r->Stop();
        for (int i = 0; i < 5000 && engine::RenderThread.load(); ++i)
            std::this_thread::sleep_for(1ms);
        engine::TRender::WaitAndFree(r);
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            const double periodMs = period * 1000.0 / 44100.0;
            state.counters["median_ms"] = ms[ms.size() / 2];
            state.counters["max_ms"] = ms.back();
            state.counters["period_ms"] = periodMs;
            state.counters["target_median_ms"] = periodMs + 1.0;
            state.counters["target_max_ms"] = 2 * periodMs + 1.0;
        }
    }
    platform::SetBus(nullptr);
    song::ResetTracksForOpen();
    ::unsetenv("CV_REGISTRY_FILE");
}

} // namespace

BENCHMARK(LiveLatency)->Arg(64)->Arg(256)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
