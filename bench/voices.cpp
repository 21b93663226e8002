// Cost of the voice renderer: nanoseconds per voice per output frame for a looped stereo pair with
// both envelopes, both LFOs, the resonant low-pass and controller modulators active, for each
// interpolation method; and the cost of a note start.
#include "engine/Voices.h"
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using testsupport::Gen;
using testsupport::Sf2Builder;

struct Bank
{
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = nullptr;
};

Bank MakeStereoBank(bool allFeatures)
{
    {
        Sf2Builder sb;
        testsupport::Sf2SampleSpec right, left;
        right.name = std::string(1, 'R');
        right.data = Sf2Builder::Saw(44100, 100);
        right.loopStart = 1000;
        right.loopEnd = 43000;
        right.type = 2;
        right.link = 1;
        left = right;
        left.name = std::string(1, 'L');
        left.data = Sf2Builder::Sine(44100, 100.0);
        left.type = 4;
        left.link = 0;
        sb.AddSample(right);
        sb.AddSample(left);
        std::vector<testsupport::Sf2Gen> gens = {
            Gen(54, 1),     Gen(34, -3000), Gen(36, 2000), Gen(37, 100),  Gen(38, 1200), // volume envelope
            Gen(26, -2000), Gen(28, 1000),  Gen(29, 300),  Gen(11, 1200), Gen(7, 20),  // modulation envelope
            Gen(6, 30),     Gen(24, -800),  Gen(5, 10),    Gen(10, 600),  Gen(13, 30), // both LFOs
            Gen(22, -500),  Gen(8, 7000),   Gen(9, 60),                                // filter
        };
        if (!allFeatures) gens = {Gen(54, 1)}; // a plain looped pair: volume envelope only
        // a controller on the cutoff and on a vibrato depth, velocity on a decay time
        const std::vector<testsupport::Sf2Mod> mods = {
            {0x0081, 8, -1200, 0, 0}, {0x0082, 5, 30, 0, 0}, {0x0102, 28, 600, 0, 0}};
        auto zone = [&](int sid, int pan) {
            auto g = gens;
            g.push_back(Gen(17, pan));
            return testsupport::SampleZone(sid, g, allFeatures ? mods : std::vector<testsupport::Sf2Mod>{});
        };
        const int inst = sb.AddInstrument("pair", {zone(0, 500), zone(1, -500)});
        sb.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
        const auto path = sb.Write(
            testsupport::FreshTempDir(allFeatures ? "bench_voices" : "bench_voices_plain") / "pair.sf2");
        Bank out;
        out.bank = banks::TSf2Riff::Create(path.string(), false, false);
        out.bank->GetRPresetData(0, 0, true, false, out.preset, false);
        return out;
    }
}

Bank& StereoBank(bool allFeatures)
{
    static Bank full = MakeStereoBank(true);
    static Bank plain = MakeStereoBank(false);
    return allFeatures ? full : plain;
}

void BM_RenderVoices(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int voices = static_cast<int>(state.range(1));
    Bank& b = StereoBank(state.range(2) != 0);
    engine::VoiceEngine e(44100);
    e.Tracks[1].PerfectPitch = static_cast<uint8_t>(method);
    for (int n = 0; n < voices; ++n) {
        engine::NoteOnEvent ev;
        ev.Note = static_cast<uint8_t>(36 + (n * 7) % 48);
        ev.Vel = 100;
        ev.Track = 1;
        ev.aChnl = static_cast<int8_t>(n % 16);
        ev.Pointr = static_cast<uint32_t>(n);
        engine::WNoteWaveRec* wtr = nullptr;
        e.StartNote(ev, b.preset, false, true, 1.0f, 0, wtr);
        e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    }
    std::vector<float> buf(2 * engine::kChannels * 2048, 0.0f);
    engine::ChannelOut out;
    for (int ch = 0; ch < engine::kChannels; ++ch) {
        out.L[ch] = &buf[(2 * ch) * 2048];
        out.R[ch] = &buf[(2 * ch + 1) * 2048];
    }
    for (auto _ : state) {
        e.FillModWheel(0, 2048);
        e.RenderVoices(0, 1, out, 0, 2048);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    if (e.LastNote() + 1 != voices) state.SkipWithError("voices ended during the run");
    // printed in seconds with an SI prefix: "25n" is 25 ns per voice per frame
    state.counters["per_voice_frame"] =
        benchmark::Counter(static_cast<double>(voices) * 2048.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Cost of a note start: the zone walk and the generators turned into voice parameters (with the
// zone's modulators when it has some), for the stereo pair.
void BM_StartNote(benchmark::State& state)
{
    Bank& b = StereoBank(state.range(0) != 0);
    engine::VoiceEngine e(44100);
    engine::ControllerEvent wheel;
    wheel.Controller = 1;
    wheel.Value = 40;
    e.ApplyController(wheel);
    int n = 0;
    for (auto _ : state) {
        engine::NoteOnEvent ev;
        ev.Note = static_cast<uint8_t>(36 + (n * 7) % 48);
        ev.Vel = 100;
        ev.Track = 1;
        ev.Pointr = static_cast<uint32_t>(n++);
        engine::WNoteWaveRec* wtr = nullptr;
        e.StartNote(ev, b.preset, false, true, 1.0f, 0, wtr);
        benchmark::DoNotOptimize(wtr);
        e.FreeVoiceList(wtr);
    }
}

} // namespace

BENCHMARK(BM_StartNote)->ArgNames({"modulated"})->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_RenderVoices)
    ->ArgNames({"bandlimited", "voices", "modulated"})
    ->Args({0, 64, 1})
    ->Args({1, 64, 1})
    ->Args({0, 64, 0})
    ->Args({1, 64, 0})
    ->Unit(benchmark::kMicrosecond);
