// Signal checks on rendered single notes: pitch, envelope times, loops, the filter, LFO rates and
// the two interpolation methods.
#include "voice_fixture.h"

#include <cmath>

using namespace voicetest;
using engine::VoiceEngine;

namespace {

constexpr double kFs = 44100;

// Timecents for a time in seconds.
int Tc(double seconds)
{
    // Rounding to whole timecents shifts the time a little: 0.05 s gives -5186, which is 0.05001
    // s. The checks therefore convert back from Tc() instead of using the seconds they began with.
    return static_cast<int>(std::lround(1200 * std::log2(seconds)));
}

// Cents above 8.176 Hz for an LFO rate.
int LfoCents(double hz)
{
    // 5 Hz gives -851, negative because it lies below 8.176 Hz.
    return static_cast<int>(std::lround(1200 * std::log2(hz / 8.176)));
}

} // namespace

TEST(VoiceSignal, PitchAtKeysTuningsAndBends)
{
    const double period = 64; // 689.0625 Hz at the sample's rate, root key 60
    // The expected cents are 100 x (key - 60) + fine + 100 x coarse, plus the bend: 100 x range x
    // (wheel - 8192) / 8192. Key 53 with fine 20 and coarse -1 gives -700 + 20 - 100 = -780. The
    // full upward wheel is 8191 steps, one short of 8192, hence 199.98 and not 200.
    const struct
    {
        int key;
        int fine, coarse;   // instrument generators 52, 51
        int bendRange;      // RPN 0 semitones (0: default 2)
        int bend14;         // pitch wheel, 8192 = centre
        double expectCents; // from 689.0625 Hz
    } cases[] = {
        {60, 0, 0, 0, 8192, 0},    {72, 0, 0, 0, 8192, 1200},  {41, 0, 0, 0, 8192, -1900},
        {67, 37, 0, 0, 8192, 737}, {60, -50, 2, 0, 8192, 150}, {60, 0, 0, 0, 16383, 199.98},
        {60, 0, 0, 12, 0, -1200},  {64, 0, 0, 0, 4096, 300},   {53, 20, -1, 0, 8192, -780},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " fine " << c.fine << " bend " << c.bend14);
        auto nb = MakeBank("pitch", LoopedSine(period), {Gen(52, c.fine), Gen(51, c.coarse)});
        VoiceEngine e(44100);
        if (c.bendRange) {
            // Controllers 101 and 100 select RPN 0, the bend range, and only then does controller
            // 6 set its semitones, so the order matters.
            e.ApplyController({0, 101, 0, 0, 1});
            e.ApplyController({0, 100, 0, 0, 1});
            e.ApplyController({0, 6, static_cast<uint8_t>(c.bendRange), 0, 1});
        }
        e.PitchBend(0, c.bend14, false);
        const auto out = RenderNote(e, nb, c.key, 127, 40000);
        // The window skips the first 4000 frames and ends at 36768, inside the note. Its bins are
        // 1.35 Hz apart, about 3.4 cents at 689 Hz, so the one-cent tolerance is finer than a bin.
        const double f = PeakFrequency(out.L, 4000, 32768, kFs);
        EXPECT_NEAR(Cents(f, kFs / period), c.expectCents, 1.0);
    }
}

TEST(VoiceSignal, BendWhileSoundingMovesThePitch)
{
    auto nb = MakeBank("bendlive", LoopedSine(64), {});
    VoiceEngine e(44100);
    const auto out = RenderNote(e, nb, 60, 127, 80000, -1, 0, [&](int i) {
        if (i == 20000) e.PitchBend(0, 8192 + 4096, false); // +1 semitone at the default range
    });
    // Analysis starts 10000 frames after the bend, so the old pitch is not in the window.
    EXPECT_NEAR(Cents(PeakFrequency(out.L, 30000, 32768, kFs), kFs / 64), 100, 1.0);
}

TEST(VoiceSignal, EnvelopeTimesFollowTheirFormulas)
{
    // a constant sample shows the envelope itself: out = 16000 x env x 0.5
    const double attack = 0.05, hold = 0.1, decay = 0.8, release = 0.5;
    const int sustainCb = 200; // -20 dB
    auto nb = MakeBank("env", LoopedDc(),
                       {Gen(34, Tc(attack)), Gen(35, Tc(hold)), Gen(36, Tc(decay)), Gen(37, sustainCb),
                        Gen(38, Tc(release))});
    VoiceEngine e(44100);
    // A releasing voice ends at this level, -60 dB; the expected release length below uses the
    // same 0.001.
    e.MinWEnv = 0.001f;
    // Attack, hold and even a full-length decay add up to 0.95 s, about 41900 frames, so the
    // sustain is reached well before this.
    const int releaseAt = 60000;
    const auto out = RenderNote(e, nb, 60, 127, 100000, releaseAt);
    std::vector<double> env(out.L.size());
    for (size_t i = 0; i < env.size(); ++i)
        env[i] = out.L[i] / 8000.0;

    // Both searches return -1 when the level is not met, which is far from any expected length.
    auto firstAtLeast = [&](double level, size_t from) {
        for (size_t i = from; i < env.size(); ++i)
            if (env[i] >= level) return double(i);
        return -1.0;
    };
    auto firstBelow = [&](double level, size_t from) {
        for (size_t i = from; i < env.size(); ++i)
            if (env[i] < level) return double(i);
        return -1.0;
    };
    const double attackEnd = firstAtLeast(0.9999, 0);
    EXPECT_NEAR(attackEnd, std::exp2(Tc(attack) / 1200.0) * kFs, 0.02 * attack * kFs);
    const double holdEnd = firstBelow(0.9999, size_t(attackEnd));
    EXPECT_NEAR(holdEnd - attackEnd, std::exp2(Tc(hold) / 1200.0) * kFs, 0.02 * hold * kFs);

    // decay: one curve step every step+1 samples down to the sustain level
    const double sustain = std::pow(10.0, -sustainCb / 200.0);
    const double d = std::exp2(Tc(decay) / 1200.0) * kFs;
    // For 0.8 s, 35286 / 1500 rounds to 24, so the envelope moves one curve entry every 25
    // samples.
    const double step = std::nearbyint(d / 1500);
    int sustainIx = 0;
    // The curve falls, so this stops at the first entry at or below the sustain level, where the
    // decay comes to rest.
    while (engine::DecayCurve[sustainIx] > sustain)
        ++sustainIx;
    const double decayEnd = firstBelow(sustain + 1e-6, size_t(holdEnd));
    EXPECT_NEAR(decayEnd - holdEnd, sustainIx * (step + 1), 0.02 * sustainIx * (step + 1));
    EXPECT_NEAR(env[releaseAt - 100], engine::DecayCurve[sustainIx], 1e-4); // sustain held

    // release: from the sustain's curve index down to -60 dB, at most the release length
    const double r = std::exp2(Tc(release) / 1200.0) * kFs;
    const double rstep = std::nearbyint(r / 1500);
    int endIx = sustainIx;
    while (engine::DecayCurve[endIx] >= 0.001f)
        ++endIx;
    // For 0.5 s the step is 15, so each entry lasts 16 samples. The cap of 22050 frames decides
    // once more than 1378 entries remain.
    const double expected = std::min((endIx - sustainIx) * (rstep + 1), std::nearbyint(r));
    // The constant sample has no zeros of its own, so the first silent value marks the voice's
    // end.
    const double releaseEnd = firstBelow(1e-9, releaseAt);
    EXPECT_NEAR(releaseEnd - releaseAt, expected, 0.02 * expected);
    EXPECT_EQ(e.LastNote(), -1); // the voice ended and its slot was compacted
}

TEST(VoiceSignal, LoopSeamHasNoClick)
{
    // 60 periods in the loop: every pass over the seam must stay on the sine's curvature bound
    for (int key : {60, 67, 55}) {
        SCOPED_TRACE(key);
        auto nb = MakeBank("loop", LoopedSine(64, 80), {});
        VoiceEngine e(44100);
        const auto out = RenderNote(e, nb, key, 127, 60000);
        const double f = kFs / 64 * std::exp2((key - 60) / 12.0);
        const double w = 2 * std::numbers::pi * f / kFs;
        const double amp = 8000; // 16000 x pan 0.5
        // The second difference of a sine of amplitude A never exceeds 4A sin²(w/2). At key 60
        // that is about 77, and the limit below about 111. A jump of 200 at the seam would leave
        // at least 123 and fail.
        const double bound = amp * 4 * std::pow(std::sin(w / 2), 2);
        double worst = 0;
        for (size_t i = 2000; i + 1 < out.L.size(); ++i)
            worst = std::max(worst, double(std::fabs(out.L[i + 1] - 2 * out.L[i] + out.L[i - 1])));
        EXPECT_LT(worst, bound * 1.05 + 30);
    }
}

TEST(VoiceSignal, FilterCutoffAndResonanceWhereTheFormulasPutThem)
{
    const int fcCents = 8000, q = 100;
    // This table row belongs to the resonance of 100 above; change the two together.
    const int row = 10;
    const float gain = std::pow(1.0046f, -q);
    // The cutoff of 8000 cents is about 831 Hz. These keys sound at about 345, 689, 1032 and 1378
    // Hz, so the response is probed on both sides of it.
    for (int key : {48, 60, 67, 72}) {
        SCOPED_TRACE(key);
        auto open = MakeBank("filter_open", LoopedSine(64), {});
        auto filtered = MakeBank("filter_on", LoopedSine(64), {Gen(8, fcCents), Gen(9, q)});
        VoiceEngine e1(44100), e2(44100);
        const auto a = RenderNote(e1, open, key, 127, 30000);
        const auto b = RenderNote(e2, filtered, key, 127, 30000);
        // Dividing by the unfiltered note cancels sample level, pan and interpolation loss,
        // leaving the filter's own gain.
        const double measured = Rms(b.L, 10000, 30000) / Rms(a.L, 10000, 30000);
        const double w = 2 * std::numbers::pi * (kFs / 64) * std::exp2((key - 60) / 12.0) / kFs;
        const int j = fcCents - engine::kFilterCentsMin;
        const double c = engine::FilterCTable[row][j], r = engine::FilterRTable[row][j];
        // This is the denominator of the two-pole filter y[n] = c x[n] + (1 + r - c) y[n-1] - r
        // y[n-2] at frequency w. At w = 0 it equals c, so low frequencies pass with just the
        // resonance compensation, about 0.63 here.
        const double re = 1 - (1 + r - c) * std::cos(w) + r * std::cos(2 * w);
        const double im = (1 + r - c) * std::sin(w) - r * std::sin(2 * w);
        const double expected = gain * c / std::hypot(re, im);
        EXPECT_NEAR(measured, expected, 0.02 * expected);
    }
}

TEST(VoiceSignal, VibratoAndTremoloRates)
{
    // tremolo: the modulation LFO on volume, seen through a constant sample
    for (double hz : {2.0, 5.5}) {
        SCOPED_TRACE(hz);
        auto nb = MakeBank("tremolo", LoopedDc(), {Gen(13, 60), Gen(22, LfoCents(hz)), Gen(21, -12000)});
        VoiceEngine e(44100);
        // Two seconds hold four cycles at 2 Hz, enough for the three crossings required below.
        const auto out = RenderNote(e, nb, 60, 127, 88200);
        // upward crossings of the mean level
        const double mean = Rms(out.L, 2000, 88200);
        std::vector<int> ups;
        for (size_t i = 2001; i < out.L.size(); ++i)
            if (out.L[i - 1] < mean * 0.995 && out.L[i] >= mean * 0.995) ups.push_back(int(i));
        ASSERT_GE(ups.size(), 3u);
        // N crossings enclose N - 1 whole cycles.
        const double rate = kFs * (ups.size() - 1) / (ups.back() - ups.front());
        EXPECT_NEAR(rate, 8.176 * std::exp2(LfoCents(hz) / 1200.0), 0.01 * hz);
    }
    // vibrato: the sine's instantaneous frequency swings at the vibrato LFO's rate by its depth
    const double hz = 5.0;
    auto nb = MakeBank("vibrato", LoopedSine(64), {Gen(6, 50), Gen(24, LfoCents(hz))});
    VoiceEngine e(44100);
    const auto out = RenderNote(e, nb, 60, 127, 88200);
    std::vector<double> crossings; // interpolated upward zero crossings
    // The crossing is placed between samples: values -3 and 1 put it 0.75 of the way. Whole-sample
    // positions could err by 1 in 64, about 27 cents, over half the vibrato's depth.
    for (size_t i = 1; i < out.L.size(); ++i)
        if (out.L[i - 1] < 0 && out.L[i] >= 0)
            crossings.push_back(i - 1 + out.L[i - 1] / (out.L[i - 1] - out.L[i]));
    std::vector<double> inst, at;
    for (size_t i = 1; i < crossings.size(); ++i) {
        inst.push_back(kFs / (crossings[i] - crossings[i - 1]));
        at.push_back(crossings[i]);
    }
    const double centre = kFs / 64;
    double lo = 1e9, hi = 0;
    std::vector<double> ups;
    // Each entry covers one 64-sample period, short against the vibrato's 8820 samples, so
    // averaging hardly flattens the extremes.
    for (size_t i = 1; i < inst.size(); ++i) {
        lo = std::min(lo, inst[i]);
        hi = std::max(hi, inst[i]);
        if (inst[i - 1] < centre && inst[i] >= centre) ups.push_back(at[i]);
    }
    ASSERT_GE(ups.size(), 3u);
    const double rate = kFs * (ups.size() - 1) / (ups.back() - ups.front());
    EXPECT_NEAR(rate, 8.176 * std::exp2(LfoCents(hz) / 1200.0), 0.05);
    EXPECT_NEAR(Cents(hi, centre), 50, 3);
    EXPECT_NEAR(Cents(lo, centre), -50, 3);
}

TEST(VoiceSignal, BandLimitedInterpolationKeepsAliasingDown)
{
    // a sine near 3.9 kHz, unlooped and long, played an octave and a half up (to about 11 kHz) and
    // an octave down (the up-sampling wing sums)
    SampleSpec smp;
    // Key 78 reads 2.83 source frames per output frame, about 113000 for the note, so the unlooped
    // sample does not run out.
    smp.data = Sf2Builder::Sine(200000, 11.3, 16000);
    auto worstProduct = [&](int method, int key) {
        auto nb = MakeBank(method ? "bl" : "3pt", smp, {}, {}, false);
        VoiceEngine e(44100);
        e.Tracks[1].PerfectPitch = static_cast<uint8_t>(method);
        const auto out = RenderNote(e, nb, key, 127, 40000);
        const auto db = SpectrumDb(out.L, 4000, 32768);
        // The search skips bin 0, the constant part, but the index still counts from it.
        const size_t peak = static_cast<size_t>(std::max_element(db.begin() + 1, db.end()) - db.begin());
        EXPECT_NEAR(peak * kFs / 32768, kFs / 11.3 * std::exp2((key - 60) / 12.0), 3.0);
        double worst = -300;
        // Twelve bins either side, about 16 Hz, are left out as the peak's own skirt. Adding to i
        // avoids the unsigned wrap that peak - 12 could give.
        for (size_t i = 1; i < db.size(); ++i)
            if (i + 12 < peak || i > peak + 12) worst = std::max(worst, db[i] - db[peak]);
        return worst;
    };
    for (int key : {78, 48}) {
        SCOPED_TRACE(key);
        const double threePoint = worstProduct(0, key);
        const double bandLimited = worstProduct(1, key);
        EXPECT_LT(bandLimited, -60.0);
        // The absolute limit alone would not show that the band-limited method gains anything, so
        // it must also beat three-point reading by 6 dB.
        EXPECT_LT(bandLimited, threePoint - 6.0);
        std::printf("key %d: worst product 3-point %.1f dB, band-limited %.1f dB\n", key, threePoint,
                    bandLimited);
    }
}
