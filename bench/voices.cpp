// Cost of the voice renderer: nanoseconds per voice per output frame, for each renderer (the
// per-sample reference loop, the block renderer's baseline and AVX2 builds), each interpolation
// and with the low-pass on and off; the same voices with the mod wheel's vibrato and with a pitch
// bend every few milliseconds; a mix of real General MIDI voices (FluidR3 when installed) in the
// short sub-blocks a dense song gives; and the cost of a note start.
#include "engine/Voices.h"
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

using testsupport::Gen;
using testsupport::Sf2Builder;

struct Bank
{
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = nullptr;
};

// One looped mono sample with a volume envelope and a vibrato; the cutoff below the top with the
// filter on, at the top (filter off) otherwise.
Bank MakeMonoBank(bool filter)
{
    Sf2Builder sb;
    testsupport::Sf2SampleSpec smp;
    smp.name = "s";
    smp.data = Sf2Builder::Saw(44100, 100);
    smp.loopStart = 1000;
    smp.loopEnd = 43000;
    sb.AddSample(smp);
    std::vector<testsupport::Sf2Gen> gens = {Gen(54, 1), Gen(34, -3000), Gen(36, 2000), Gen(37, 100),
                                             Gen(38, 1200), Gen(8, filter ? 7000 : 13500)};
    if (filter) gens.push_back(Gen(9, 60));
    const int inst = sb.AddInstrument("i", {testsupport::SampleZone(0, gens)});
    sb.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
    const auto path = sb.Write(testsupport::FreshTempDir(filter ? "bench_mono_f" : "bench_mono") / "mono.sf2");
    Bank out;
    out.bank = banks::TSf2Riff::Create(path.string(), false, false);
    out.bank->GetRPresetData(0, 0, true, false, out.preset, false);
    return out;
}

Bank& MonoBank(bool filter)
{
    static Bank on = MakeMonoBank(true);
    static Bank off = MakeMonoBank(false);
    return filter ? on : off;
}

const engine::VoicePath kPaths[] = {engine::VoicePath::Reference, engine::VoicePath::Baseline,
                                    engine::VoicePath::Avx2, engine::VoicePath::Avx512};

struct Buffers
{
    std::vector<float> mem = std::vector<float>(2 * engine::kChannels * 2048, 0.0f);
    engine::ChannelOut out;
    Buffers()
    {
        for (int ch = 0; ch < engine::kChannels; ++ch) {
            out.L[ch] = &mem[(2 * ch) * 2048];
            out.R[ch] = &mem[(2 * ch + 1) * 2048];
        }
    }
};

void Start(engine::VoiceEngine& e, banks::RPresetData* preset, int n, int channel, int key, int vel)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = static_cast<uint8_t>(vel);
    ev.Track = 1;
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = static_cast<uint32_t>(n);
    engine::WNoteWaveRec* wtr = nullptr;
    if (e.StartNote(ev, preset, false, true, 1.0f, 0, wtr)) e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
}

// Renders [0, frames) in sub-blocks of `sub` frames, as the render thread does; the voice frames
// rendered.
double RenderSubBlocks(engine::VoiceEngine& e, Buffers& b, int frames, int sub)
{
    double voiceFrames = 0;
    for (int from = 0; from < frames; from += sub) {
        const int to = std::min(frames, from + sub);
        voiceFrames += double(e.LastNote() + 1) * (to - from);
        e.FillModWheel(from, to);
        e.RenderVoices(0, 1, b.out, from, to);
        if (e.CleanUp()) e.CompactVoices();
    }
    return voiceFrames;
}

void PerVoiceFrame(benchmark::State& state, double voiceFrames)
{
    // printed in seconds with an SI prefix: "5n" is 5 ns per voice per frame
    state.counters["per_voice_frame"] =
        benchmark::Counter(voiceFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 64 mono voices held for whole 2048-frame blocks.
void BM_Voices(benchmark::State& state)
{
    const auto path = kPaths[state.range(0)];
    if (!engine::VoicePathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const bool bandLimited = state.range(1) != 0;
    Bank& b = MonoBank(state.range(2) != 0);
    engine::VoiceEngine e(44100);
    e.SetVoicePath(path);
    e.Tracks[1].PerfectPitch = bandLimited ? 1 : 0;
    for (int n = 0; n < 64; ++n)
        Start(e, b.preset, n, n % 16, 36 + (n * 7) % 48, 100);
    Buffers buf;
    double voiceFrames = 0;
    for (auto _ : state) {
        voiceFrames += RenderSubBlocks(e, buf, 2048, 2048);
        benchmark::ClobberMemory();
    }
    if (e.LastNote() + 1 != 64) state.SkipWithError("voices ended during the run");
    PerVoiceFrame(state, voiceFrames);
}

// 64 mono voices (low-pass on) in 256-frame sub-blocks: plain (0), with the mod wheel's vibrato on
// every channel (1), with a new pitch bend on every channel before each sub-block (2), or both (3).
void BM_ModulatedVoices(benchmark::State& state)
{
    const auto path = kPaths[state.range(0)];
    if (!engine::VoicePathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const bool bandLimited = state.range(1) != 0;
    const bool vibrato = (state.range(2) & 1) != 0;
    const bool bend = (state.range(2) & 2) != 0;
    Bank& b = MonoBank(true);
    engine::VoiceEngine e(44100);
    e.SetVoicePath(path);
    e.Tracks[1].PerfectPitch = bandLimited ? 1 : 0;
    for (int ch = 0; ch < 16 && vibrato; ++ch) {
        engine::ControllerEvent cc;
        cc.aChnl = static_cast<int8_t>(ch);
        cc.Controller = 1;
        cc.Value = 100;
        e.ApplyController(cc);
    }
    for (int n = 0; n < 64; ++n)
        Start(e, b.preset, n, n % 16, 36 + (n * 7) % 48, 100);
    Buffers buf;
    constexpr int kSub = 256;
    double voiceFrames = 0;
    int bendStep = 0;
    for (auto _ : state) {
        for (int from = 0; from < 2048; from += kSub) {
            if (bend) {
                ++bendStep;
                for (int ch = 0; ch < 16; ++ch)
                    e.PitchBend(ch, 8192 + ((bendStep * 37 + ch * 11) % 64 - 32) * 64, false);
            }
            voiceFrames += double(e.LastNote() + 1) * kSub;
            e.FillModWheel(from, from + kSub);
            e.RenderVoices(0, 1, buf.out, from, from + kSub);
        }
        benchmark::ClobberMemory();
    }
    if (e.LastNote() + 1 != 64) state.SkipWithError("voices ended during the run");
    PerVoiceFrame(state, voiceFrames);
}

// A dense mix of General MIDI voices from a real bank: 16 channels with their programs, notes
// started over a second and most of them released, rendered in the short sub-blocks of a dense
// song (one per event).
void BM_BankMix(benchmark::State& state)
{
    static const std::string kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    static std::shared_ptr<banks::TSf2Riff> bank =
        std::filesystem::exists(kBank) ? banks::TSf2Riff::Create(kBank, false, false) : nullptr;
    if (!bank) {
        state.SkipWithError("FluidR3_GM.sf2 is not installed");
        return;
    }
    const auto path = kPaths[state.range(0)];
    if (!engine::VoicePathSupported(path)) {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    static const int kPrograms[16] = {0, 48, 49, 52, 19, 89, 61, 73, 24, 0, 32, 40, 42, 56, 88, 91};
    std::vector<banks::RPresetData*> presets(16, nullptr);
    for (int ch = 0; ch < 16; ++ch)
        bank->GetRPresetData(ch == 9 ? 128 : 0, kPrograms[ch], true, false, presets[std::size_t(ch)], false);
    const int notes = static_cast<int>(state.range(1));
    Buffers buf;
    double voiceFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto e = std::make_unique<engine::VoiceEngine>(44100);
        e->SetVoicePath(path);
        uint32_t rng = 12345;
        for (int n = 0; n < notes; ++n) {
            rng = rng * 1103515245u + 12345u;
            const int ch = static_cast<int>(n % 16);
            if (presets[std::size_t(ch)])
                Start(*e, presets[std::size_t(ch)], n, ch, 36 + static_cast<int>((rng >> 8) % 60),
                      60 + static_cast<int>((rng >> 16) % 50));
            if (n % 64 == 63) RenderSubBlocks(*e, buf, 441, 441); // 10 ms between chords
        }
        for (int n = 0; n < notes * 3 / 4; ++n)
            e->NoteOff(static_cast<uint32_t>(n));
        state.ResumeTiming();
        voiceFrames += RenderSubBlocks(*e, buf, 4096, static_cast<int>(state.range(2)));
        benchmark::ClobberMemory();
    }
    PerVoiceFrame(state, voiceFrames);
}

// Cost of a note start: the zone walk and the generators turned into voice parameters.
void BM_StartNote(benchmark::State& state)
{
    Bank& b = MonoBank(true);
    engine::VoiceEngine e(44100);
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

void PathArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"path", "bandlimited", "filter"});
    for (int path = 0; path < 4; ++path)
        for (int bl = 0; bl < 2; ++bl)
            for (int f = 0; f < 2; ++f)
                b->Args({path, bl, f});
}

} // namespace

BENCHMARK(BM_Voices)->Apply(PathArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModulatedVoices)
    ->ArgNames({"path", "bandlimited", "modulation"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BankMix)
    ->ArgNames({"path", "notes", "subblock"})
    ->ArgsProduct({{0, 2, 3}, {256, 2048}, {48, 2048}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartNote)->Unit(benchmark::kNanosecond);
