// The per-sample voice loop and the block renderer (baseline and AVX2 builds) give the same bytes
// on a mix of real General MIDI voices: envelopes, LFOs, the mod wheel and its ramps, channel
// pressure and pitch bend, filters (on, off, half mixed), stereo pairs, both interpolations, voices
// ending inside sub-blocks of every length; and on built presets whose modulation envelope and LFOs
// move pitch, cutoff and volume through every stage.
// Sub-blocks rendered together, with the lanes releasing and bending voices between them and the
// mod wheel moving, give the bytes of separate renders.
#include "voice_fixture.h"

#include "support/SfzBuilder.h"

#include <cstring>
#include <filesystem>

using namespace voicetest;
using engine::VoiceEngine;
using engine::VoicePath;

namespace {

constexpr int kBlock = 2048;

struct Mix
{
    std::vector<float> out; // every channel's L and R, block after block
    int maxVoices = 0;
};

void StartNoteOn(VoiceEngine& e, banks::RPresetData* preset, int n, int channel, int key, int vel)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = static_cast<uint8_t>(vel);
    ev.Track = static_cast<uint8_t>(1 + n % 4); // see RenderMix
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = static_cast<uint32_t>(n);
    engine::WNoteWaveRec* wtr = nullptr;
    if (e.StartNote(ev, preset, false, true, 1.0f, 0, wtr)) e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
}

// How note-offs reach the voices: at once, queued for the lanes before each sub-block, or queued
// with the sub-blocks between them rendered together (a span ends at any other event, or only at
// note-ons, pressure and what the queue refuses, as the render thread does).
enum class Offs { Direct, Queued, Spans, SpansThroughControls };

struct Span
{
    std::vector<engine::RenderPart> parts;

    void Render(VoiceEngine& e, const engine::ChannelOut& out)
    {
        if (parts.empty()) return;
        for (int lane = 0; lane < engine::kVoiceLanes; ++lane)
            e.RenderLane(lane, out, parts.data(), static_cast<int>(parts.size()));
        e.QueuedEventsDone(parts.back().offsTo);
        if (e.CleanUp()) e.CompactVoices();
        parts.clear();
    }
    void Add(VoiceEngine& e, int from, int to)
    {
        const int offsFrom = parts.empty() ? 0 : parts.back().offsTo;
        parts.push_back({from, to, offsFrom, e.QueuedEvents()});
    }
};

Mix RenderMix(const std::vector<banks::RPresetData*>& presets, VoicePath path, Offs offs = Offs::Direct)
{
    VoiceEngine e(44100);
    e.SetVoicePath(path);
    // track 1 plain; 2 band-limited; 3 band-limited with the low-pass off; 4 with it half mixed
    e.Tracks[2].PerfectPitch = e.Tracks[3].PerfectPitch = 1;
    e.Tracks[3].LPFIlterAmount = 0;
    e.Tracks[4].LPFIlterAmount = 128;
    e.MinWEnv = 0.001f;
    for (uint8_t ch : {3, 5}) { // the mod wheel moves vibrato depth mid-note
        engine::ControllerEvent cc;
        cc.aChnl = static_cast<int8_t>(ch);
        cc.Controller = 1;
        cc.Value = 90;
        e.ApplyController(cc);
    }
    std::vector<float> buf(2 * engine::kChannels * kBlock, 0.0f);
    engine::ChannelOut out;
    for (int ch = 0; ch < engine::kChannels; ++ch) {
        out.L[ch] = &buf[std::size_t(2 * ch * kBlock)];
        out.R[ch] = &buf[std::size_t((2 * ch + 1) * kBlock)];
    }
    Mix m;
    Span span;
    uint32_t rng = 777;
    int started = 0;
    for (int block = 0; block < 24; ++block) {
        int from = 0;
        while (from < kBlock) {
            rng = rng * 1103515245u + 12345u;
            // sub-blocks from 1 frame to a whole block, as events fall
            const int len = std::min(kBlock - from, 1 + static_cast<int>((rng >> 8) % (block % 3 ? 97 : 2048)));
            const bool noteOn = block < 16 && (rng >> 4) % 3 == 0;
            const bool control = (rng >> 10) % 8 == 0;
            const int kind = static_cast<int>((rng >> 24) % 4); // the wheel twice as often
            const bool mayQueue = offs == Offs::SpansThroughControls && control && kind != 0;
            if (noteOn || (control && !mayQueue)) span.Render(e, out);
            // a note-on sees every voice settled
            if (noteOn && offs == Offs::SpansThroughControls) e.ApplyQueuedEvents();
            if (noteOn) {
                const int ch = started % 16;
                if (presets[std::size_t(ch)])
                    StartNoteOn(e, presets[std::size_t(ch)], started, ch, 30 + static_cast<int>((rng >> 12) % 70),
                                40 + static_cast<int>((rng >> 20) % 87));
                ++started;
            }
            if ((rng >> 16) % 4 == 0 && started > 8) {
                const int n = static_cast<int>((rng >> 3) % started);
                if (offs == Offs::Direct)
                    e.NoteOff(static_cast<uint32_t>(n));
                else
                    e.QueueNoteOff(static_cast<int8_t>(n % 16), 1 + n % 4, static_cast<uint32_t>(n), false);
            }
            if (control) {
                // LFO depths (pressure), the base step (bend) and the vibrato's depth (the mod
                // wheel, ramping over the next samples) move between sub-blocks
                const int ch = static_cast<int>((rng >> 14) % 16);
                const int bend = static_cast<int>((rng >> 12) % 16384);
                engine::ControllerEvent cc;
                cc.aChnl = static_cast<int8_t>(ch);
                cc.Controller = 1;
                cc.Value = static_cast<uint8_t>((rng >> 5) % 4 == 0 ? 0 : (rng >> 17) % 128);
                cc.When = static_cast<uint32_t>(block * kBlock + from);
                bool queued = false;
                if (mayQueue) {
                    const int waiting = span.parts.empty() ? from : span.parts.front().from;
                    queued = kind == 1 ? e.QueuePitchBend(ch, bend) : e.QueueModWheel(cc, waiting, from);
                    if (!queued) {
                        span.Render(e, out);
                        e.ApplyQueuedEvents();
                    }
                }
                if (!queued) {
                    if (kind == 0)
                        e.ChannelPressure(ch, static_cast<int>((rng >> 18) % 128), static_cast<uint32_t>(from));
                    else if (kind == 1)
                        e.PitchBend(ch, bend, false);
                    else
                        e.ApplyController(cc);
                }
            }
            e.FillModWheel(from, from + len);
            if (offs == Offs::Spans) {
                span.Add(e, from, from + len);
            } else {
                e.RenderVoices(0, 1, out, from, from + len);
                e.QueuedEventsDone(e.QueuedEvents());
                if (e.CleanUp()) e.CompactVoices();
            }
            m.maxVoices = std::max(m.maxVoices, e.LastNote() + 1);
            from += len;
        }
        span.Render(e, out);
        m.out.insert(m.out.end(), buf.begin(), buf.end());
        std::fill(buf.begin(), buf.end(), 0.0f);
    }
    return m;
}

// The index of the first value that differs, or the size when none does.
std::size_t FirstDifference(const Mix& a, const Mix& b)
{
    std::size_t i = 0;
    while (i < a.out.size() && i < b.out.size() && std::memcmp(&a.out[i], &b.out[i], 4) == 0)
        ++i;
    return i;
}

std::vector<banks::RPresetData*> GeneralMidiPresets(banks::TSf2Riff& bank)
{
    // pads, strings, organ, brass, guitars, drums: every kind of modulation the bank has
    static const int kPrograms[16] = {0, 48, 49, 52, 19, 89, 61, 73, 24, 0, 32, 40, 42, 56, 88, 91};
    std::vector<banks::RPresetData*> presets(16, nullptr);
    for (int ch = 0; ch < 16; ++ch)
        bank.GetRPresetData(ch == 9 ? 128 : 0, static_cast<uint16_t>(kPrograms[ch]), true, false,
                            presets[std::size_t(ch)], false);
    return presets;
}

// Presets whose modulation moves on nearly every sample: the modulation envelope on pitch and
// cutoff with linear and curved attacks, decays and releases, the modulation LFO on pitch, cutoff
// and volume, the vibrato LFO on pitch and volume, fast and slow, with and without delays.
std::vector<banks::RPresetData*> ModulationPresets(std::shared_ptr<banks::TSf2Riff>& keep)
{
    using testsupport::Gen;
    Sf2Builder b;
    const int saw = b.AddSample("saw", Sf2Builder::Saw(30000, 100), 2000, 28000, 60);
    const int sine = b.AddSample("sine", Sf2Builder::Sine(20000, 49.5), 1000, 19000, 72);
    const std::vector<std::vector<testsupport::Sf2Gen>> zones = {
        // envelope to pitch: linear attack (under three curve steps), decay, sustain, linear release
        {Gen(7, 1200), Gen(25, -6000), Gen(26, -5000), Gen(28, -3000), Gen(29, 500), Gen(30, -5000)},
        // envelope to cutoff with resonance: curved attack, decay, curved release
        {Gen(11, 3000), Gen(8, 5000), Gen(9, 120), Gen(26, -2000), Gen(28, -1000), Gen(29, 300),
         Gen(30, -1500)},
        // modulation LFO, fast, on pitch, cutoff and volume after a delay
        {Gen(5, 50), Gen(10, 2000), Gen(13, 60), Gen(22, 1200), Gen(21, -6000), Gen(8, 8000)},
        // vibrato LFO on pitch and volume, slow and delayed; the modulation LFO slow on the cutoff
        {Gen(6, 30), Gen(14, -40), Gen(24, -2400), Gen(23, -7000), Gen(10, -1500), Gen(22, -3000),
         Gen(8, 9000), Gen(9, 60)},
        // all of it at once, a fast vibrato as well
        {Gen(7, -700), Gen(11, 2000), Gen(26, -6000), Gen(28, -2500), Gen(29, 200), Gen(5, 30), Gen(13, 20),
         Gen(10, 900), Gen(22, 600), Gen(6, 25), Gen(24, 1500), Gen(14, 30), Gen(8, 7000)},
    };
    for (std::size_t z = 0; z < zones.size(); ++z) {
        std::vector<testsupport::Sf2Gen> gens = zones[z];
        gens.push_back(Gen(54, 1)); // looped
        const std::string name = std::to_string(z);
        const int inst = b.AddInstrument(name, {testsupport::SampleZone(z % 2 ? sine : saw, gens)});
        b.AddPreset(name, 0, static_cast<uint16_t>(z), {testsupport::InstZone(inst)});
    }
    const auto file = b.Write(testsupport::FreshTempDir("voice_paths_mod") / "mod.sf2");
    keep = banks::TSf2Riff::Create(file.string(), false, false);
    std::vector<banks::RPresetData*> out(16, nullptr);
    for (int ch = 0; ch < 16; ++ch)
        keep->GetRPresetData(0, static_cast<uint16_t>(ch % zones.size()), true, false, out[std::size_t(ch)], false);
    return out;
}

// A linked pair of looped mono samples, a saw on the right and a sine on the left (the left one
// follows its right partner), added to the bank as samples `first` and first + 1, and the
// instrument that plays them.
int AddLinkedPair(Sf2Builder& b, int first, std::size_t frames, int period, uint32_t loopStart, uint32_t loopEnd)
{
    using testsupport::Gen;
    testsupport::Sf2SampleSpec right, left;
    right.name = "R";
    right.data = Sf2Builder::Saw(frames, period);
    left.name = "L";
    left.data = Sf2Builder::Sine(frames, double(period));
    right.loopStart = left.loopStart = loopStart;
    right.loopEnd = left.loopEnd = loopEnd;
    right.type = 2;
    right.link = static_cast<uint16_t>(first + 1);
    left.type = 4;
    left.link = static_cast<uint16_t>(first);
    EXPECT_EQ(b.AddSample(right), first);
    EXPECT_EQ(b.AddSample(left), first + 1);
    return b.AddInstrument("pair", {testsupport::SampleZone(first, {Gen(17, 500), Gen(54, 1)}),
                                    testsupport::SampleZone(first + 1, {Gen(17, -500), Gen(54, 1)})});
}

// A bank of one looped interleaved stereo sample: a saw on the left, a sine on the right.
std::shared_ptr<banks::TSf2Riff> InterleavedBank(const std::filesystem::path& dir, std::size_t frames, int period,
                                                 int loopStart, int loopEnd)
{
    std::vector<int16_t> interleaved(2 * frames);
    const auto saw = Sf2Builder::Saw(frames, period), sine = Sf2Builder::Sine(frames, double(period));
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = saw[i];
        interleaved[2 * i + 1] = sine[i];
    }
    testsupport::SfzBuilder sfz(dir);
    sfz.Line("<region> pitch_keycenter=60 loop_mode=loop_continuous loop_start=" + std::to_string(loopStart) +
             " loop_end=" + std::to_string(loopEnd) + " sample=" + sfz.Sample("st.wav", interleaved, 2));
    return banks::TSf2Riff::Create(sfz.Write().string(), false, false);
}

// Stereo samples on every channel: a linked pair of mono samples and one interleaved stereo
// sample, both looped, so that band-limited reading takes both sides at once above and below the
// samples' pitch.
std::vector<banks::RPresetData*> StereoPresets(std::shared_ptr<banks::TSf2Riff>& pair,
                                               std::shared_ptr<banks::TSf2Riff>& interleaved)
{
    const auto dir = testsupport::FreshTempDir("voice_paths_stereo");
    Sf2Builder b;
    b.AddPreset("pair", 0, 0, {testsupport::InstZone(AddLinkedPair(b, 0, 30000, 100, 2000, 28000))});
    pair = banks::TSf2Riff::Create(b.Write(dir / "pair.sf2").string(), false, false);
    interleaved = InterleavedBank(dir, 30000, 100, 2000, 28000);

    std::vector<banks::RPresetData*> out(16, nullptr);
    for (int ch = 0; ch < 16; ++ch)
        (ch % 2 ? interleaved : pair)->GetRPresetData(0, 0, true, false, out[std::size_t(ch)], false);
    return out;
}

// Loops of a few frames, so that the wings of band-limited reading cross the loop end (more than
// once in the shortest) on most samples: a mono sample whose loop starts near the data's start, a
// linked pair, and interleaved stereo, each played above and below its pitch.
std::vector<banks::RPresetData*> ShortLoopPresets(std::shared_ptr<banks::TSf2Riff>& sf2,
                                                  std::shared_ptr<banks::TSf2Riff>& interleaved)
{
    using testsupport::Gen;
    const auto dir = testsupport::FreshTempDir("voice_paths_loops");
    Sf2Builder b;
    const int mono = b.AddSample("mono", Sf2Builder::Saw(3000, 17), 30, 47, 60);
    b.AddPreset("mono", 0, 0,
                {testsupport::InstZone(b.AddInstrument("mono", {testsupport::SampleZone(mono, {Gen(54, 1)})}))});
    b.AddPreset("pair", 0, 1, {testsupport::InstZone(AddLinkedPair(b, 1, 3000, 100, 1200, 1300))});
    sf2 = banks::TSf2Riff::Create(b.Write(dir / "loops.sf2").string(), false, false);
    interleaved = InterleavedBank(dir, 3000, 3, 600, 602);

    std::vector<banks::RPresetData*> out(16, nullptr);
    for (int ch = 0; ch < 16; ++ch) {
        if (ch % 3 == 2)
            interleaved->GetRPresetData(0, 0, true, false, out[std::size_t(ch)], false);
        else
            sf2->GetRPresetData(0, static_cast<uint16_t>(ch % 3), true, false, out[std::size_t(ch)], false);
    }
    return out;
}

// The block renderer's paths this processor runs give the reference's bytes.
void ExpectBlockPathsMatch(const std::vector<banks::RPresetData*>& presets, const Mix& ref)
{
    for (VoicePath p : {VoicePath::Baseline, VoicePath::Avx2, VoicePath::Avx512}) {
        if (!engine::VoicePathSupported(p)) continue;
        const Mix m = RenderMix(presets, p);
        ASSERT_EQ(m.out.size(), ref.out.size());
        EXPECT_EQ(FirstDifference(m, ref), m.out.size())
            << engine::VoicePathName(p) << ": first difference at value " << FirstDifference(m, ref);
    }
}

// Presets on every channel, played by the reference and by every block path.
void ExpectEveryPathMatches(const std::vector<banks::RPresetData*>& presets)
{
    for (auto* p : presets)
        ASSERT_NE(p, nullptr);
    const Mix ref = RenderMix(presets, VoicePath::Reference);
    ASSERT_GT(ref.maxVoices, 20);
    ExpectBlockPathsMatch(presets, ref);
}

} // namespace

TEST(VoicePaths, EveryPathGivesTheSameBytes)
{
    const std::filesystem::path path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    const auto presets = GeneralMidiPresets(*bank);
    const Mix ref = RenderMix(presets, VoicePath::Reference);
    ASSERT_GT(ref.maxVoices, 40);
    double peak = 0;
    for (float s : ref.out)
        peak = std::max(peak, double(std::fabs(s)));
    ASSERT_GT(peak, 100.0);
    ExpectBlockPathsMatch(presets, ref);
}

// Voices that end in one part are gone from the next and the others keep their order, so a lane
// sums its voices as it would in separate renders, whatever the lanes' compaction did in between.
// A lane that no note-off between two parts touches renders them in one call. Bends and wheel
// moves queued between the parts give the bytes of the same events applied with the render
// stopped there, a wheel ramp on a channel whose voices have all ended included.
TEST(VoicePaths, PartsWithNoteOffsBetweenThemMatchSeparateRenders)
{
    const std::filesystem::path path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    const auto presets = GeneralMidiPresets(*bank);
    for (VoicePath p : {VoicePath::Reference, engine::DefaultVoicePath()}) {
        const Mix separate = RenderMix(presets, p, Offs::Queued);
        for (Offs joinedBy : {Offs::Spans, Offs::SpansThroughControls}) {
            const Mix joined = RenderMix(presets, p, joinedBy);
            ASSERT_EQ(joined.out.size(), separate.out.size());
            EXPECT_EQ(FirstDifference(joined, separate), joined.out.size())
                << engine::VoicePathName(p) << (joinedBy == Offs::Spans ? "" : ", through controls")
                << ": first difference at value " << FirstDifference(joined, separate);
        }
    }
}

namespace {

// One channel's voices and mod wheel, rendered block by block (every channel's buffers kept).
struct WheelScene
{
    static constexpr int kCh = 3;
    VoiceEngine e{44100};
    banks::RPresetData* preset;
    std::vector<float> buf = std::vector<float>(2 * engine::kChannels * kBlock, 0.0f), heard;
    engine::ChannelOut out;
    engine::ControllerEvent wheel;
    Span span;
    int notes = 0;

    explicit WheelScene(banks::RPresetData* p) : preset(p)
    {
        e.SetVoicePath(engine::DefaultVoicePath());
        e.MinWEnv = 0.001f;
        for (int ch = 0; ch < engine::kChannels; ++ch) {
            out.L[ch] = &buf[std::size_t(2 * ch * kBlock)];
            out.R[ch] = &buf[std::size_t((2 * ch + 1) * kBlock)];
        }
        wheel.aChnl = kCh;
        wheel.Controller = 1;
    }
    void NoteOn(int key) { StartNoteOn(e, preset, notes++, kCh, key, 100); }
    void Wheel(int value, uint32_t when)
    {
        wheel.Value = static_cast<uint8_t>(value);
        wheel.When = when;
        e.ApplyController(wheel);
    }
    void Render(int from, int to)
    {
        e.FillModWheel(from, to);
        e.RenderVoices(0, 1, out, from, to);
        if (e.CleanUp()) e.CompactVoices();
    }
    void Wait(int from, int to)
    {
        e.FillModWheel(from, to);
        span.Add(e, from, to);
    }
    // The wheel moves after the frames waiting from `waitingFrom` on: queued for the lanes, or
    // with the render stopped there (then: whether the channel had voices left).
    bool MoveWheel(bool queued, int value, int waitingFrom, int at)
    {
        wheel.Value = static_cast<uint8_t>(value);
        wheel.When = static_cast<uint32_t>(at);
        if (queued) {
            EXPECT_TRUE(e.QueueModWheel(wheel, waitingFrom, at));
            return true;
        }
        span.Render(e, out);
        e.ApplyQueuedEvents();
        const bool voicesLeft = e.ChannelHasVoices(kCh);
        e.ApplyController(wheel);
        return voicesLeft;
    }
    void Settle()
    {
        span.Render(e, out);
        e.ApplyQueuedEvents();
    }
    void EndBlock()
    {
        heard.insert(heard.end(), buf.begin(), buf.end());
        std::fill(buf.begin(), buf.end(), 0.0f);
    }
};

banks::RPresetData* VibratoPreset(std::shared_ptr<banks::TSf2Riff>& bank)
{
    const std::filesystem::path path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) return nullptr;
    bank = banks::TSf2Riff::Create(path.string(), false, false);
    return GeneralMidiPresets(*bank)[3];
}

void ExpectSameSound(const std::vector<float>& waited, const std::vector<float>& stopped, const char* what)
{
    ASSERT_EQ(waited.size(), stopped.size());
    EXPECT_EQ(std::memcmp(waited.data(), stopped.data(), waited.size() * sizeof(float)), 0) << what;
}

} // namespace

// The wheel moves in frames waiting for the lanes, and a note starts on the channel while the move
// would still be ramping. The ramp is for the channel's voices: when the frames before the move
// ended the last of them, the new note hears the jump a render stopped at the move would have made.
TEST(VoicePaths, QueuedWheelMoveRampsOnlyWhileTheChannelStillHasVoices)
{
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = VibratoPreset(bank);
    if (!preset) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    constexpr int kMove = 1500, kNoteOn = 1505; // the ramp lasts 20 frames
    auto play = [&](bool queued, bool cutFirst, bool& voicesLeft) {
        WheelScene s(preset);
        s.Wheel(127, 0);
        s.NoteOn(60);
        s.Render(0, kBlock);
        s.EndBlock();
        if (cutFirst) s.e.QueueNoteOff(WheelScene::kCh, 1, 0, true);
        s.Wait(0, kMove);
        voicesLeft = s.MoveWheel(queued, 0, 0, kMove);
        s.Wait(kMove, kNoteOn);
        s.Settle();
        s.NoteOn(64);
        s.Render(kNoteOn, kBlock);
        s.EndBlock();
        s.Render(0, kBlock);
        s.EndBlock();
        return s.heard;
    };
    for (bool cutFirst : {true, false}) {
        bool voicesLeft = false, unused = false;
        const auto stopped = play(false, cutFirst, voicesLeft);
        EXPECT_EQ(voicesLeft, !cutFirst);
        ExpectSameSound(play(true, cutFirst, unused), stopped,
                        cutFirst ? "the channel's last voice ended before the move" : "the channel kept its voice");
    }
}

// A wheel at rest since an earlier block starts moving after frames waiting for the lanes: those
// frames hear it at rest, not what its row held when it last moved.
TEST(VoicePaths, QueuedWheelStartingToMoveLeavesTheFramesBeforeItAtRest)
{
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = VibratoPreset(bank);
    if (!preset) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    auto play = [&](bool queued) {
        WheelScene s(preset);
        s.NoteOn(60);
        s.Wheel(127, 0);
        s.Render(0, kBlock);
        s.EndBlock();
        s.Render(0, 1000);
        s.Wheel(0, 1); // ramps down here and rests from the next block on
        s.Render(1000, kBlock);
        s.EndBlock();
        s.Wait(0, 1500);
        s.MoveWheel(queued, 90, 0, 1500);
        s.Wait(1500, kBlock);
        s.Settle();
        s.EndBlock();
        return s.heard;
    };
    ExpectSameSound(play(true), play(false), "frames before the wheel's move");
}

TEST(VoicePaths, ModulatedVoicesGiveTheSameBytesOnEveryPath)
{
    std::shared_ptr<banks::TSf2Riff> bank;
    const auto presets = ModulationPresets(bank);
    const Mix ref = RenderMix(presets, VoicePath::Reference);
    ASSERT_GT(ref.maxVoices, 40);
    ExpectBlockPathsMatch(presets, ref);
}

TEST(VoicePaths, StereoSamplesGiveTheSameBytesOnEveryPath)
{
    std::shared_ptr<banks::TSf2Riff> pair, interleaved;
    ExpectEveryPathMatches(StereoPresets(pair, interleaved));
}

TEST(VoicePaths, ShortLoopsGiveTheSameBytesOnEveryPath)
{
    std::shared_ptr<banks::TSf2Riff> sf2, interleaved;
    ExpectEveryPathMatches(ShortLoopPresets(sf2, interleaved));
}
