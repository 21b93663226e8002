// SoundFont behaviour measured on rendered single notes: how preset and instrument values add,
// the bank's modulators, the channel's balance on a stereo sample, the low-pass filter's response
// and the envelope slopes.
#include "support/SfzBuilder.h"
#include "voice_fixture.h"

#include <cmath>

using namespace voicetest;
using engine::VoiceEngine;

namespace {

constexpr double kFs = 44100;

// One preset whose single layer and zone carry the given generators and modulators.
NoteBank ZoneBank(const std::string& tag, const SampleSpec& smp, std::vector<Sf2Gen> inst,
                  std::vector<Sf2Gen> layer = {}, std::vector<Sf2Mod> instMods = {},
                  std::vector<Sf2Mod> layerMods = {})
{
    Sf2Builder b;
    const int sid = b.AddSample("s", smp.data, smp.loopStart, smp.loopEnd, smp.key);
    inst.push_back(Gen(54, 1));
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, inst, instMods)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid, layer, layerMods)});
    NoteBank nb;
    nb.bank = banks::TSf2Riff::Create(b.Write(testsupport::FreshTempDir("sf_" + tag) / "bank.sf2").string(),
                                      false, false);
    EXPECT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));
    return nb;
}

double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

// Level of the held part of a note, dB.
double LevelDb(VoiceEngine& e, NoteBank& nb, int key = 60, int vel = 127)
{
    const auto out = RenderNote(e, nb, key, vel, 16384);
    return Db(Rms(out.L, 8192, 16384));
}

engine::ControllerEvent Cc(int cc, int value)
{
    engine::ControllerEvent ev;
    ev.Controller = static_cast<uint8_t>(cc);
    ev.Value = static_cast<uint8_t>(value);
    return ev;
}

// Instantaneous frequencies from interpolated upward zero crossings.
std::vector<double> PeriodFrequencies(const std::vector<float>& x, size_t from)
{
    std::vector<double> crossings, f;
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    for (size_t i = 1; i < crossings.size(); ++i)
        f.push_back(kFs / (crossings[i] - crossings[i - 1]));
    return f;
}

// |H| of the voice filter at angular frequency w for a table cell.
double FilterGain(int row, int cents, double w)
{
    const int j = cents - engine::kFilterCentsMin;
    const double c = engine::FilterCTable[row][j], r = engine::FilterRTable[row][j];
    const double re = 1 - (1 + r - c) * std::cos(w) + r * std::cos(2 * w);
    const double im = (1 + r - c) * std::sin(w) - r * std::sin(2 * w);
    return c / std::hypot(re, im);
}

int CentsOf(double hz)
{
    return static_cast<int>(std::lround(1200 * std::log2(hz / 8.176)));
}

} // namespace

TEST(SoundFontRules, PresetAndInstrumentAttenuationAddWithinTheEngineLimits)
{
    // The sum counts (within -960..1440) and a negative sum boosts, down to -250 cB: +10 dB on the
    // engine's reduced centibel scale.
    const struct
    {
        int inst, layer;
        double db; // relative to no attenuation
    } cases[] = {{500, -500, 0},  {0, -250, 10.0}, {250, -500, 10.0},
                 {0, -600, 10.0}, {100, 0, -4.0},  {0, 100, -4.0}};
    VoiceEngine ref(44100);
    auto plain = ZoneBank("att_ref", LoopedSine(64), {});
    const double base = LevelDb(ref, plain);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inst) + " + " + std::to_string(c.layer));
        auto nb = ZoneBank("att" + std::to_string(c.inst + 1000) + "_" + std::to_string(c.layer + 1000),
                           LoopedSine(64), {Gen(48, c.inst)}, {Gen(48, c.layer)});
        VoiceEngine e(44100);
        EXPECT_NEAR(LevelDb(e, nb) - base, c.db, 0.1);
    }
}

TEST(SoundFontRules, ControllerModulatorsActWhileTheNoteSounds)
{
    // A 2 kHz tone. The mod wheel pulls the cutoff down by up to 7200 cents; breath attenuates by
    // up to 480 cB; both also while the note sounds.
    const double period = kFs / 2000;
    const Sf2Mod wheelToCutoff{0x0081, 8, -7200, 0, 0}, breathToVolume{0x0082, 48, 480, 0, 0};
    auto nb = ZoneBank("ccmods", LoopedSine(period, 2000), {}, {}, {wheelToCutoff, breathToVolume});
    auto plain = ZoneBank("ccplain", LoopedSine(period, 2000), {});
    VoiceEngine ref(44100);
    const double base = LevelDb(ref, plain);
    {
        VoiceEngine e(44100);
        EXPECT_NEAR(LevelDb(e, nb) - base, 0, 0.1); // both controllers at 0: nothing changes
    }
    {
        // wheel at 127: cutoff 13508 - 7200 cents, about 340 Hz: the tone falls by the filter's gain
        VoiceEngine e(44100);
        e.ApplyController(Cc(1, 127));
        const double expected = Db(FilterGain(0, 6308, 2 * M_PI * 2000 / kFs));
        EXPECT_NEAR(LevelDb(e, nb) - base, expected, 0.5);
        EXPECT_LT(expected, -25);
    }
    {
        VoiceEngine e(44100);
        const auto out = RenderNote(e, nb, 60, 127, 3 * 8192, -1, 0, [&](int i) {
            if (i == 8192) e.ApplyController(Cc(1, 127));
            if (i == 16384) e.ApplyController(Cc(2, 127));
        });
        const double before = Db(Rms(out.L, 4096, 8192)), wheel = Db(Rms(out.L, 12288, 16384)),
                     breath = Db(Rms(out.L, 20480, 24576));
        EXPECT_NEAR(before - base, 0, 0.1);
        EXPECT_LT(wheel - before, -25);
        EXPECT_NEAR(breath - wheel, Db(std::pow(engine::kReducedCentibelBase, -480)), 0.2);
    }
}

TEST(SoundFontRules, ABanksPitchWheelModulatorScalesTheBend)
{
    // The standard bend (12700 on the wheel times its range) redefined by the instrument: removed,
    // inverted, or halved; a preset's adds to it.
    const struct
    {
        std::vector<Sf2Mod> inst, layer;
        double cents; // at full wheel with a range of 2 semitones
    } cases[] = {
        {{}, {}, 200},
        {{{0x020E, 52, 0, 0x0010, 0}}, {}, 0},
        {{{0x020E, 52, -12700, 0x0010, 0}}, {}, -200},
        {{{0x020E, 52, 6350, 0x0010, 0}}, {}, 100},
        {{}, {{0x020E, 52, 6350, 0x0010, 0}}, 300},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cents);
        auto nb = ZoneBank("bend" + std::to_string(n++), LoopedSine(100), {}, {}, c.inst, c.layer);
        VoiceEngine e(44100);
        e.PitchBend(0, 16383, false);
        const auto out = RenderNote(e, nb, 60, 127, 16384);
        EXPECT_NEAR(Cents(PeakFrequency(out.L, 8192, 8192, kFs), kFs / 100), c.cents * 8191.0 / 8192, 1.5);
    }
}

TEST(SoundFontRules, VelocityModulatorsKeepTheEngineRules)
{
    // Velocity to cutoff: the amount's size lowers a wide-open cutoff (13508 cents) for soft notes;
    // a cutoff the zone set below that is left alone.
    const double period = kFs / 2000;
    const Sf2Mod velToCutoff{0x0102, 8, -7200, 0, 0};
    auto open = ZoneBank("velfc_open", LoopedSine(period, 2000), {}, {}, {velToCutoff});
    auto set = ZoneBank("velfc_set", LoopedSine(period, 2000), {Gen(8, 11000)}, {}, {velToCutoff});
    {
        VoiceEngine a(44100), b(44100);
        const int fc = 13508 - static_cast<int>(7200 * (1 - 30 / 127.0));
        const double expected = Db(FilterGain(0, fc, 2 * M_PI * 2000 / kFs));
        EXPECT_NEAR(LevelDb(a, open, 60, 30) - LevelDb(b, open, 60, 127),
                    expected + Db(1 - engine::EngineCurves().VelToVol[30]), 0.5);
    }
    {
        VoiceEngine a(44100), b(44100);
        EXPECT_NEAR(LevelDb(a, set, 60, 30) - LevelDb(b, set, 60, 127),
                    Db(1 - engine::EngineCurves().VelToVol[30]), 0.1);
    }
    // Velocity to attenuation: the amount sets the depth, the curve is the engine's square law,
    // whatever curve the modulator names.
    for (uint16_t src : {uint16_t(0x0502), uint16_t(0x0102), uint16_t(0x0902)}) // concave, linear, convex
        for (int16_t amount : {int16_t(480), int16_t(1440)}) {
            SCOPED_TRACE(std::to_string(src) + " " + std::to_string(amount));
            auto nb = ZoneBank("velatt" + std::to_string(src) + "_" + std::to_string(amount), LoopedSine(64),
                               {}, {}, {{src, 48, amount, 0, 0}});
            VoiceEngine a(44100), b(44100);
            const double depth = 1 - std::pow(10.0, -amount / 200.0);
            const double expected = Db(1 - engine::EngineCurves().VelToVol[64] * depth);
            EXPECT_NEAR(LevelDb(a, nb, 60, 64) - LevelDb(b, nb, 60, 127), expected, 0.1);
        }
}

TEST(SoundFontRules, ModWheelVibratoSwingsTheEnginesDepth)
{
    // The wheel at full turns the vibrato LFO into a pitch swing of step x (1 +- 0.02): +34.3 and
    // -35.0 cents, whatever the vibrato depth generator says.
    auto nb = ZoneBank("wheel", LoopedSine(20, 4000), {Gen(6, 0), Gen(24, 0)});
    VoiceEngine e(44100);
    e.ApplyController(Cc(1, 127));
    const auto out = RenderNote(e, nb, 60, 127, 44100);
    const auto f = PeriodFrequencies(out.L, 4410);
    const double centre = kFs / 20;
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    EXPECT_NEAR(Cents(*hi, centre), 1200 * std::log2(1.02), 1.0);
    EXPECT_NEAR(Cents(*lo, centre), 1200 * std::log2(0.98), 1.0);
}

TEST(SoundFontRules, ChannelPanBalancesAStereoSample)
{
    // Left channel 8000, right 4000. Pan works on the channel's mix: hard left keeps the left
    // channel at twice its centre level and drops the right one.
    const auto dir = testsupport::FreshTempDir("sf_balance");
    std::vector<int16_t> frames;
    for (int i = 0; i < 6000; ++i) {
        frames.push_back(8000);
        frames.push_back(4000);
    }
    testsupport::SfzBuilder sfz(dir);
    sfz.Line("<region> loop_mode=loop_continuous loop_start=1000 loop_end=5000 sample=" +
             sfz.Sample("st.wav", frames, 2));
    NoteBank nb;
    nb.bank = banks::TSf2Riff::Create(sfz.Write().string(), false, false);
    ASSERT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));
    auto mix = [&](int pan) {
        VoiceEngine e(44100);
        e.ApplyController(Cc(10, pan));
        auto out = RenderNote(e, nb, 60, 127, 8192);
        e.ApplyChannelGain(0, out.L.data(), out.R.data(), 0, 8192);
        return std::pair{double(out.L[6000]), double(out.R[6000])};
    };
    const auto centre = mix(64), left = mix(0);
    EXPECT_NEAR(centre.first / centre.second, 2.0, 0.01);
    EXPECT_NEAR(left.first, 2 * centre.first, 0.01 * centre.first);
    EXPECT_NEAR(left.second, 0, 1e-3);
}

TEST(SoundFontRules, LowPassResponseOfTheEnginesFilter)
{
    // At resonance 0 the filter's -3 dB point lies at 1.44 times the cutoff; from about 9 kHz up it
    // hardly filters; resonance stops rising at 25 dB (250 cB).
    const double period = 100; // 441 Hz at key 60
    auto toneAt = [&](int key, std::vector<Sf2Gen> gens, const std::string& tag) {
        auto nb = ZoneBank(tag, LoopedSine(period, 1000), std::move(gens));
        VoiceEngine e(44100);
        return LevelDb(e, nb, key);
    };
    auto open = [&](int key) { return toneAt(key, {}, "lp_open" + std::to_string(key)); };
    const double f72 = kFs / period * 2; // key 72
    {
        // cutoff a factor 1.44 below the tone: -3 dB
        const int fc = CentsOf(f72 / 1.443);
        EXPECT_NEAR(toneAt(72, {Gen(8, fc)}, "lp_3db") - open(72), -3.0, 0.3);
        EXPECT_NEAR(toneAt(72, {Gen(8, CentsOf(f72))}, "lp_at") - open(72),
                    Db(FilterGain(0, CentsOf(f72), 2 * M_PI * f72 / kFs)), 0.2);
    }
    {
        // a 9 kHz cutoff leaves an 11 kHz tone within 3 dB
        auto nb = ZoneBank("lp_9k", LoopedSine(4, 8000), {Gen(8, CentsOf(9000))});
        auto ref = ZoneBank("lp_9k_open", LoopedSine(4, 8000), {});
        VoiceEngine a(44100), b(44100);
        EXPECT_GT(LevelDb(a, nb) - LevelDb(b, ref), -3.0);
    }
    {
        // resonance at the cutoff: 100 cB rises less than 250, and 400 no more than 250
        const int fc = CentsOf(f72);
        const double q100 = toneAt(72, {Gen(8, fc), Gen(9, 100)}, "lp_q100");
        const double q250 = toneAt(72, {Gen(8, fc), Gen(9, 250)}, "lp_q250");
        const double q400 = toneAt(72, {Gen(8, fc), Gen(9, 400)}, "lp_q400");
        EXPECT_GT(q250, q100 + 3);
        EXPECT_NEAR(q400, q250, 0.05);
    }
}

TEST(SoundFontRules, EnvelopeSlopesOfTheEnginesCurves)
{
    // Volume envelope on a constant sample: a decay time of 1 s falls 57 dB per second on the
    // decay curve; the hold lasts its time; a release ends at -60 dB.
    auto nb = ZoneBank("slopes", LoopedDc(20000), {Gen(35, -3986), Gen(36, 0), Gen(37, 1000), Gen(38, 0)});
    VoiceEngine e(44100);
    const auto out = RenderNote(e, nb, 60, 127, 3 * 44100, 2 * 44100);
    const double top = *std::max_element(out.L.begin(), out.L.end());
    const size_t attackEnd = size_t(std::find(out.L.begin(), out.L.end(), top) - out.L.begin());
    auto firstBelow = [&](double db) {
        for (size_t i = attackEnd; i < out.L.size(); ++i)
            if (out.L[i] < top * std::pow(10, db / 20)) return double(i) / kFs;
        return -1.0;
    };
    EXPECT_NEAR(double(attackEnd) / kFs, 0.001, 0.0001);
    EXPECT_NEAR(firstBelow(-0.01), 0.001 + 0.1, 0.0015);
    const double slope = 20 / (firstBelow(-26) - firstBelow(-6));
    EXPECT_NEAR(slope, 57.0, 1.0);
    size_t last = 0;
    for (size_t i = 0; i < out.L.size(); ++i)
        if (out.L[i] > 0) last = i;
    EXPECT_NEAR(Db(out.L[last] / top), -60, 1.0);

    // Modulation envelope: a decay of 0.5 s follows (1 - i/1499)^2, so it reaches a sustain of
    // half way after 439 of its 1500 steps; its release is the same curve, not a straight line.
    auto mod = ZoneBank("modenv", LoopedDc(),
                        {Gen(7, 100), Gen(28, -1200), Gen(29, 500), Gen(30, -1200), Gen(38, 0)});
    VoiceEngine m(44100);
    std::vector<float> env;
    RenderNote(m, mod, 60, 127, 44100, 22050, 0, [&](int) {
        if (m.LastNote() >= 0) env.push_back(m.Voice(0)->WModEnv);
    });
    const size_t stepSamples = size_t(std::nearbyint(22050 / 1500.0)) + 1;
    ASSERT_GT(env.size(), 22050 + 751 * stepSamples);
    const size_t top1 = size_t(std::find(env.begin(), env.end(), 1.0f) - env.begin());
    size_t reached = top1;
    while (reached < env.size() && env[reached] > 0.5f)
        ++reached;
    EXPECT_NEAR(double(reached - top1), 439.0 * stepSamples, 2.0 * stepSamples);
    int fromIx = 0;
    while (engine::ModDecayCurve[fromIx] > env[22049])
        ++fromIx;
    const double later = env[22050 + 750 * stepSamples];
    EXPECT_NEAR(later, engine::ModDecayCurve[fromIx + 750], 0.01);
    EXPECT_LT(later, 0.5 * env[22049] - 0.1); // well below a straight line's half way
}

TEST(SoundFontRules, ModulatorSourcesAndWhichModulatorsCount)
{
    std::array<uint8_t, 128> cc{};
    cc[1] = 127;
    cc[2] = 64;
    engine::TModInputs in;
    in.CC = cc.data();
    in.Velocity = 127;
    in.PitchWheel = 8192;
    const double half = 64 / 127.0;
    const double concaveHalf = -(20.0 / 96) * std::log10((1 - half) * (1 - half));
    const struct
    {
        uint16_t oper;
        double value;
    } cases[] = {
        {0x0081, 1.0},                                        // CC 1, linear
        {0x0181, 0.0},                                        // negative
        {0x0281, 1.0},                                        // bipolar
        {0x0282, 2 * half - 1},                               // bipolar at 64
        {0x0482, concaveHalf},                                // concave
        {0x0882, 1 - -(20.0 / 96) * std::log10(half * half)}, // convex
        {0x0C82, 1.0},                                        // switch
        {0x020E, 0.0},                                        // the wheel at rest
        {0x0000, 1.0},                                        // no controller
        {0x0502, 0.0},                                        // velocity 127, negative concave
    };
    for (const auto& c : cases)
        EXPECT_NEAR(engine::ModSourceValue(c.oper, in), c.value, 1e-9) << std::hex << c.oper;

    // An instrument zone's modulator replaces an identical one of the global zone; a preset's adds;
    // the channel's own rules (volume, pan, velocity to cutoff) are not counted again.
    banks::RInstGenList global, split;
    global.Mods = {{0x0081, 8, -1000, 0, 0}, {0x0087, 48, 960, 0, 0}};
    global.numMods = 2;
    split.Mods = {{0x0081, 8, -2000, 0, 0}, {0x0102, 8, -2400, 0, 0}};
    split.numMods = 2;
    banks::RPresetLayersData layer;
    layer.Mods = {{0x0081, 8, -500, 0, 0}, {0x028A, 17, 1000, 0, 0}};
    layer.numMods = 2;
    engine::TZoneModulators mods;
    engine::CollectModulators(nullptr, &layer, global, split, mods);
    ASSERT_EQ(mods.Count, 2);
    EXPECT_EQ(mods.Mods[0].Amount, -2000);
    EXPECT_EQ(mods.Mods[1].Amount, -500);
    EXPECT_EQ(mods.BendScale, 1.0);
}
