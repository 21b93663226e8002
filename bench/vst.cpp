// What hosting costs per plug-in and 2048-frame block: the events call, the replacing call, the time
// update and one time request from inside the plug-in, through the host's wrappers against the same
// calls made straight through the plug-in's function pointers. A plug-in that does no work of its
// own shows the host's cost alone, with 1 and 200 plug-ins loaded; the delay compensator of
// lsp-plugins shows a real plug-in's own cost beside it.
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

using namespace playback::vst;

namespace {

constexpr int32_t kBlock = 2048;
const std::string kNullPlugIn = std::string(CV_VST_FIXTURE_DIR) + "/cvtest-null.so";
const std::string kCompDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";

struct Rig
{
    explicit Rig(const std::string& file, int count)
    {
        for (int i = 0; i < count; ++i) {
            TVstPlugIn& p = host.VstPlugIns().Add();
            if (!p.Load(file) || !p.Open()) return;
            plugIns.push_back(&p);
        }
        for (auto* c : {&inL, &inR, &outL, &outR})
            c->assign(kBlock, 0.0f);
        inputs[0] = inL.data(), inputs[1] = inR.data();
        outputs[0] = outL.data(), outputs[1] = outR.data();
        note.MidiData[0] = 0x90, note.MidiData[1] = 60, note.MidiData[2] = 100;
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<TVstEvent*>(&note);
        host.StartTransport();
    }
    bool Ok(benchmark::State& state, int count)
    {
        if (int(plugIns.size()) == count) return true;
        state.SkipWithError("plug-in not available");
        return false;
    }
    TVstHost host;
    std::vector<TVstPlugIn*> plugIns;
    std::vector<float> inL, inR, outL, outR;
    float* inputs[2] = {};
    float* outputs[2] = {};
    TVstMidiEvent note;
    TVstEventsN<4> events;
};

void BM_HostWrappers(benchmark::State& state, const std::string& file)
{
    const int count = int(state.range(0));
    Rig rig(file, count);
    if (!rig.Ok(state, count)) return;
    for (auto _ : state) {
        for (TVstPlugIn* p : rig.plugIns) {
            if (!p->TryBeginBlock()) continue;
            p->ProcessEvents(reinterpret_cast<TVstEvents*>(&rig.events));
            p->ProcessReplacing(rig.inputs, rig.outputs, kBlock);
            p->EndBlock();
        }
        rig.host.UpdateVstTimeInfo(kBlock);
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * count); // items = plug-in blocks
}

void BM_Direct(benchmark::State& state, const std::string& file)
{
    const int count = int(state.range(0));
    Rig rig(file, count);
    if (!rig.Ok(state, count)) return;
    TVstTimeInformation& time = rig.host.VstTimeInfo();
    for (auto _ : state) {
        for (TVstPlugIn* p : rig.plugIns) {
            TVSTEffect* e = p->VstEffect();
            e->Dispatcher(e, effProcessEvents, 0, 0, &rig.events, 0);
            e->ProcessReplacing(e, rig.inputs, rig.outputs, kBlock);
        }
        time.Advance(kBlock);
        benchmark::DoNotOptimize(rig.outL.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK_CAPTURE(BM_HostWrappers, null_plugin, kNullPlugIn)->Arg(1)->Arg(200);
BENCHMARK_CAPTURE(BM_Direct, null_plugin, kNullPlugIn)->Arg(1)->Arg(200);
BENCHMARK_CAPTURE(BM_HostWrappers, comp_delay, kCompDelay)->Arg(1);
BENCHMARK_CAPTURE(BM_Direct, comp_delay, kCompDelay)->Arg(1);

} // namespace
