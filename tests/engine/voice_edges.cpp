// Renderer edge cases: how and when voices end, loop wraps, held keys, cuts.
#include "voice_fixture.h"

using namespace voicetest;
using engine::VoiceEngine;
using engine::WNoteWaveRec;

namespace {

WNoteWaveRec* Start(VoiceEngine& e, NoteBank& nb, int key = 60, int channel = 0)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = 127;
    ev.Track = 1;
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = 5;
    WNoteWaveRec* wtr = nullptr;
    e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
    WNoteWaveRec* v = wtr;
    e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    return v;
}

// Renders n samples; the number rendered before the voice ended (n when it still sounds).
int RenderUntilEnd(VoiceEngine& e, int n)
{
    std::vector<float> l(n), r(n);
    engine::ChannelOut out;
    out.L[0] = l.data();
    out.R[0] = r.data();
    for (int i = 0; i < n; ++i) {
        e.RenderVoices(0, 1, out, i, i + 1);
        if (e.CleanUp()) {
            e.CompactVoices();
            return i;
        }
    }
    return n;
}

} // namespace

TEST(VoiceEdges, HowVoicesEnd)
{
    auto nb = MakeBank("edges_end", LoopedDc(), {Gen(38, -1200)}); // 0.5 s release
    {
        // the release counter ends a voice whose level is still high
        VoiceEngine e(44100);
        WNoteWaveRec* v = Start(e, nb);
        RenderUntilEnd(e, 100);
        e.ReleaseVoice(*v, false);
        v->WEnvRelease = 10;
        EXPECT_EQ(RenderUntilEnd(e, 100), 9);
    }
    {
        // a higher floor ends the release sooner
        int ends[2];
        for (int k = 0; k < 2; ++k) {
            VoiceEngine e(44100);
            e.MinWEnv = k ? 0.05f : 0.001f;
            WNoteWaveRec* v = Start(e, nb);
            RenderUntilEnd(e, 100);
            e.ReleaseVoice(*v, false);
            ends[k] = RenderUntilEnd(e, 44100);
        }
        EXPECT_LT(ends[1], ends[0] * 0.8);
    }
    {
        // an unlooped voice ends when the next frame would reach its size
        auto oneShot = MakeBank("edges_size", LoopedDc(3000), {}, {}, false);
        VoiceEngine e(44100);
        WNoteWaveRec* v = Start(e, oneShot);
        EXPECT_EQ(v->WSize, 3000u);
        EXPECT_EQ(RenderUntilEnd(e, 5000), 2999);
    }
}

TEST(VoiceEdges, LoopWrapBeyondOneLoopLength)
{
    auto nb = MakeBank("edges_wrap", LoopedDc(), {});
    VoiceEngine e(44100);
    WNoteWaveRec* v = Start(e, nb);
    const int64_t len = v->WELoop - v->WSLoop + 1;
    v->Wf = ((v->WELoop + 2 * len + 3) << 15) | 1234; // more than one loop length past the end
    RenderUntilEnd(e, 1);
    EXPECT_EQ(v->Wf - v->cWShiftFactor, (static_cast<int64_t>(v->WSLoop - 1) << 15) | 1234);
    v->Wf = (static_cast<int64_t>(v->WELoop + 5) << 15) | 99; // within one length: back by one length
    RenderUntilEnd(e, 1);
    EXPECT_EQ(v->Wf - v->cWShiftFactor, (static_cast<int64_t>(v->WELoop + 5 - len) << 15) | 99);
}

TEST(VoiceEdges, HeldKeysAndCuts)
{
    auto nb = MakeBank("edges_hold", LoopedDc(), {Gen(37, 100), Gen(36, -4000)});
    VoiceEngine e(44100);
    WNoteWaveRec* v = Start(e, nb);
    RenderUntilEnd(e, 4000);
    const float sustain = v->WEnvelope;
    EXPECT_NEAR(sustain, std::pow(10.0, -100 / 200.0), 0.01);
    e.ApplyController({0, 64, 127, 0, 1});
    e.KeyOff(0, 60);
    EXPECT_EQ(v->WKeyState, engine::KEY_HOLD);
    RenderUntilEnd(e, 4000);
    EXPECT_EQ(v->WEnvelope, sustain); // held at the sustain level

    // a cut during the attack only marks the voice; a live note-off then frees it at once
    auto slow = MakeBank("edges_attack", LoopedDc(), {Gen(34, 0)});
    VoiceEngine e2(44100);
    WNoteWaveRec* a = Start(e2, slow);
    RenderUntilEnd(e2, 100);
    e2.CutVoice(*a, true);
    EXPECT_TRUE(a->WMute);
    EXPECT_EQ(a->WKeyState, engine::KEY_DOWN);
    e2.KeyOff(0, 60);
    EXPECT_EQ(e2.LastNote(), -1);

    // a forced cut after the attack shortens a long release to the cut-short length
    auto longRel = MakeBank("edges_cut", LoopedDc(), {Gen(38, 2400)}); // 4 s
    VoiceEngine e3(44100);
    e3.Options.CutShortSamples = 441;
    WNoteWaveRec* c = Start(e3, longRel);
    RenderUntilEnd(e3, 200);
    e3.CutVoice(*c, true);
    EXPECT_EQ(c->WKeyState, engine::KEY_CUT);
    EXPECT_TRUE(c->WEnvReleaseLin);
    EXPECT_LT(RenderUntilEnd(e3, 44100), 442);
}

// A channel's controllers reach its voices, and only those, after voices left their slots both
// ways: freed at once (the last slot moves into the hole) and ended by the renderer (the slots
// behind close up).
TEST(VoiceEdges, ChannelControllersFollowTheirVoicesAcrossSlotMoves)
{
    auto nb = MakeBank("edges_channels", LoopedDc(), {Gen(34, 0), Gen(38, -11959)}); // 1 s attack, 1 ms release
    VoiceEngine e(44100);
    std::vector<float> scratch(2 * engine::kMaxBlockFrames);
    engine::ChannelOut out;
    for (int c = 0; c < 32; ++c) {
        out.L[c] = scratch.data();
        out.R[c] = scratch.data() + engine::kMaxBlockFrames;
    }
    const int keys[][2] = {{0, 60}, {1, 61}, {2, 62}, {1, 63}, {0, 64}, {1, 65}}; // channel, key
    for (const auto& k : keys)
        Start(e, nb, k[1], k[0]);
    WNoteWaveRec* cut = e.Voice(2);
    e.CutVoice(*cut, true); // in its attack: marked, and the key's release frees it at once
    e.KeyOff(2, 62);
    e.KeyOff(0, 60);
    for (int i = 0; i < 44100 && !e.CleanUp(); ++i)
        e.RenderVoices(0, 1, out, 0, 1);
    ASSERT_TRUE(e.CleanUp());
    e.CompactVoices();
    Start(e, nb, 66, 2);
    ASSERT_EQ(e.LastNote(), 4);

    const auto bendMoves = [&](int channel, int value) {
        std::vector<double> before;
        for (int s = 0; s <= e.LastNote(); ++s)
            before.push_back(e.Voice(s)->WShiftFactorPW);
        e.PitchBend(channel, value, false);
        for (int s = 0; s <= e.LastNote(); ++s) {
            SCOPED_TRACE(testing::Message() << "slot " << s << " key " << int(e.Voice(s)->WNote));
            EXPECT_EQ(e.Voice(s)->WShiftFactorPW != before[std::size_t(s)], e.Voice(s)->WChnl == channel);
        }
    };
    bendMoves(1, 16383);
    bendMoves(2, 0);
    bendMoves(0, 4096);

    // the pedal's release lets go of its own channel's held keys
    e.ApplyController({0, 64, 127, 0, 1});
    e.ApplyController({1, 64, 127, 0, 1});
    e.KeyOff(0, 64);
    e.KeyOff(1, 63);
    e.ApplyController({1, 64, 0, 0, 1});
    for (int s = 0; s <= e.LastNote(); ++s) {
        const WNoteWaveRec& v = *e.Voice(s);
        SCOPED_TRACE(testing::Message() << "key " << int(v.WNote));
        EXPECT_EQ(v.WKeyState, v.WNote == 64 ? engine::KEY_HOLD : v.WNote == 63 ? engine::KEY_UP : engine::KEY_DOWN);
    }
}

TEST(VoiceEdges, CutShortReleaseStepRoundsHalfToEven)
{
    auto longRel = MakeBank("edges_cut_round", LoopedDc(), {Gen(38, 2400)}); // 4 s
    const struct
    {
        uint32_t samples;
        int step;
    } cases[] = {{3750, 2}, {5250, 4}, {4000, 3}};
    for (auto c : cases) {
        VoiceEngine e(44100);
        e.Options.CutShortSamples = c.samples;
        WNoteWaveRec* v = Start(e, longRel);
        RenderUntilEnd(e, 200);
        e.CutVoice(*v, true);
        EXPECT_EQ(v->cWEnvReleaseStep, c.step) << c.samples;
        EXPECT_EQ(v->WEnvReleaseLin, c.step < 3) << c.samples;
    }
}

TEST(VoiceEdges, ReleaseContinuesDownTheCurveFromTheLevelReached)
{
    // long releases of both envelopes walk their curves (no linear release)
    auto nb = MakeBank("edges_release_ix", LoopedDc(), {Gen(38, 2400), Gen(30, 1200), Gen(7, 100)});
    auto firstAtOrBelow = [](const float* curve, float level) {
        int ix = 0;
        while (ix < engine::kCurveLen - 1 && curve[ix] > level)
            ++ix;
        return ix;
    };
    for (float level : {1.5f, 1.0f, 0.7f, 0.25f, 0.0101f, 0.01f, 0.0003f, 0.0f, -0.5f}) {
        VoiceEngine e(44100);
        WNoteWaveRec* v = Start(e, nb);
        RenderUntilEnd(e, 200);
        ASSERT_FALSE(v->WEnvReleaseLin);
        ASSERT_FALSE(v->WModEnvReleaseLin);
        v->WEnvelope = level;
        v->WModEnv = level;
        e.ReleaseVoice(*v, false);
        EXPECT_EQ(v->WVolEnvIx, static_cast<uint32_t>(firstAtOrBelow(engine::DecayCurve, level))) << level;
        EXPECT_EQ(v->WModEnvIx, firstAtOrBelow(engine::ModDecayCurve, level)) << level;
    }
}

TEST(VoiceEdges, ModWheelDepthZeroLeavesThePitch)
{
    auto nb = MakeBank("edges_wheel", LoopedSine(64), {Gen(6, 0), Gen(24, 0)});
    VoiceEngine e(44100);
    WNoteWaveRec* v = Start(e, nb);
    RenderUntilEnd(e, 3000);
    EXPECT_EQ(v->cWShiftFactor, 32768u); // vibrato LFO runs, depth 0, wheel 0
    e.ApplyController({0, 1, 127, 10, 1});
    e.FillModWheel(0, 1);
    RenderUntilEnd(e, 1);
    EXPECT_NE(v->cWShiftFactor, 32768u); // the wheel's depth moves it with the vibrato LFO
}
