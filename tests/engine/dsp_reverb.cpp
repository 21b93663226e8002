#include "engine/ChannelEffects.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace engine;

TEST(DspReverb, ParameterEdges)
{
    TfReeverb r;
    EXPECT_FLOAT_EQ(r.Gain(), 0.05f);
    EXPECT_EQ(r.GetAmount(), 50);
    EXPECT_EQ(r.GetWidth(), 80);
    EXPECT_EQ(r.GetRoom(), 3);
    EXPECT_FLOAT_EQ(r.Comb(0, 0).Feedback(), 0.95f);

    r.SetAmount(100);
    EXPECT_FLOAT_EQ(r.Dry(), 0);
    EXPECT_FLOAT_EQ(r.Gain(), 0.13f);
    r.SetWidth(100);
    EXPECT_FLOAT_EQ(r.Wet2(), 0);
    EXPECT_FLOAT_EQ(r.Wet1(), 1);
    r.SetAmount(60);
    r.SetWidth(0);
    EXPECT_FLOAT_EQ(r.Wet1(), 0.3f);
    EXPECT_FLOAT_EQ(r.Wet2(), 0.3f);
    for (int room = 0; room <= 5; ++room) {
        r.SetRoomSize(float(room));
        EXPECT_EQ(r.GetRoom(), room);
        EXPECT_NEAR(r.Comb(7, 1).Feedback(), 0.92 + 0.01 * room, 1e-6);
    }
}

TEST(DspReverb, CombLengthsFollowTheSampleRate)
{
    TfReeverb r;
    EXPECT_EQ(r.Comb(0, 0).BufferSize(), 1116);
    EXPECT_EQ(r.Comb(7, 1).BufferSize(), 1640);
    r.SetSampleRate(48000);
    EXPECT_EQ(r.Comb(0, 0).BufferSize(), 1215);
    EXPECT_EQ(r.Comb(0, 1).BufferSize(), int(std::nearbyint(1139 * 48000.0 / 44100)));
    EXPECT_FLOAT_EQ(r.Comb(3, 0).Feedback(), 0.95f); // settings survive the resize
}

TEST(DspReverb, AmountZeroLeavesBuffersUntouched)
{
    TfReeverb r;
    r.SetAmount(0);
    std::vector<float> l(256), rr(256);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = float(i) * 0.001f;
        rr[i] = -float(i) * 0.002f;
    }
    auto l0 = l, r0 = rr;
    r.Process(l.data(), rr.data(), 256);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(rr, r0);
}

TEST(DspReverb, CombImpulseFollowsFeedbackAndDamping)
{
    TComb c(4);
    c.SetFeedback(0.5f);
    c.SetDamp(0.25f);
    std::vector<float> out;
    for (int n = 0; n < 12; ++n)
        out.push_back(c.Process(n == 0 ? 1.0f : 0.0f));
    // Each pass: the damping low-pass (0.75 x new + 0.25 x old) times the feedback.
    const float expected[] = {0, 0, 0, 0, 1, 0, 0, 0, 0.375f, 0.09375f, 0.0234375f, 0.005859375f};
    for (int n = 0; n < 12; ++n)
        EXPECT_FLOAT_EQ(out[n], expected[n]) << n;
    c.Mute();
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(c.Process(0), 0.0f);
}

TEST(DspReverb, DecayingTailsNeverTurnDenormal)
{
    TComb c(3);
    c.SetFeedback(0.5f);
    c.SetDamp(0.05f);
    c.Process(1.0f);
    bool reachedZero = false;
    for (int n = 0; n < 2000; ++n) {
        const float v = c.Process(0);
        ASSERT_TRUE(v == 0 || std::fpclassify(v) == FP_NORMAL) << n;
        reachedZero = reachedZero || v == 0;
    }
    EXPECT_TRUE(reachedZero);
}

namespace {
// Impulse response of a fully wet, uncrossed reverb; decay rate of the left tail in dB/s between
// 0.25 s and 0.75 s.
double TailDecayDbPerSecond(int room)
{
    TfReeverb r;
    r.SetAmount(100);
    r.SetWidth(100);
    r.SetRoomSize(float(room));
    const int rate = 44100, frames = rate;
    std::vector<float> l(frames), rr(frames);
    l[0] = rr[0] = 1;
    r.Process(l.data(), rr.data(), frames);
    auto rmsDb = [&](int from) {
        double s = 0;
        for (int i = from; i < from + rate / 20; ++i)
            s += double(l[i]) * l[i];
        return 10 * std::log10(s);
    };
    return (rmsDb(3 * rate / 4) - rmsDb(rate / 4)) / 0.5;
}
} // namespace

TEST(DspReverb, TailDecaysAsRoomSizeAndDampingSay)
{
    double previous = -1e9;
    for (int room : {0, 3, 5}) {
        const double g = 0.92 + 0.01 * room, damp = 0.05;
        // Slowest: low frequencies round the longest comb; fastest: the highest frequencies
        // (damping gain (1-d)/(1+d) per pass) round the shortest comb.
        const double slowest = 20 * std::log10(g) * 44100 / 1640;
        const double fastest = 20 * std::log10(g * (1 - damp) / (1 + damp)) * 44100 / 1116;
        const double rate = TailDecayDbPerSecond(room);
        EXPECT_LE(rate, slowest + 0.5) << room;
        EXPECT_GE(rate, fastest) << room;
        EXPECT_GT(rate, previous) << "a larger room decays more slowly";
        previous = rate;
    }
}

TEST(DspReverb, EngineEffectsFollowTheSettings)
{
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();
    ReverbSettings[6].Enabled = true;
    ReverbSettings[6].Amount = 30;
    TEngineEffects fx;
    fx.Create(48000, 64, {});
    ASSERT_NE(fx.Reverb(6), nullptr);
    EXPECT_EQ(fx.Reverb(6)->GetAmount(), 30);
    EXPECT_EQ(fx.Reverb(6)->Comb(0, 0).BufferSize(), 1215);

    std::vector<float> l(64, 0.5f), r(64, 0.5f);
    fx.Process(2, l.data(), r.data(), 64); // reverb and equaliser off: untouched
    EXPECT_EQ(l, std::vector<float>(64, 0.5f));

    ReverbSettings[6].Amount = 70; // the dialog moves a bar during the play
    fx.Process(6, l.data(), r.data(), 64);
    EXPECT_EQ(fx.Reverb(6)->GetAmount(), 70);
    EXPECT_NE(l, std::vector<float>(64, 0.5f));

    fx.Free();
    EXPECT_EQ(fx.Reverb(6), nullptr);
    fx.Process(6, l.data(), r.data(), 64); // after the play: nothing

    // A reverb switched on during a play starts from silence, though it was made switched off
    // with its lines unwritten: here they most likely take memory left loud, as by a play before.
    ReverbSettings[6].Enabled = false;
    {
        std::vector<std::unique_ptr<float[]>> loud;
        for (int i = 0; i < 40; ++i) {
            loud.emplace_back(std::make_unique_for_overwrite<float[]>(25000));
            std::fill_n(loud.back().get(), 25000, 1.0f);
        }
        const auto keepsThemOffTheTop = std::make_unique<char[]>(64);
        loud.clear();
        fx.Create(48000, 64, {});
    }
    ReverbSettings[6].Enabled = true;
    std::vector<float> quietL(64, 0.0f), quietR(64, 0.0f);
    for (int block = 0; block < 40; ++block) { // long enough to come round every comb's line
        fx.Process(6, quietL.data(), quietR.data(), 64);
        ASSERT_EQ(quietL, std::vector<float>(64, 0.0f)) << block;
        ASSERT_EQ(quietR, std::vector<float>(64, 0.0f)) << block;
    }
    fx.Free();
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();
}
