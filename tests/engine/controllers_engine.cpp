// Channel controllers: the controller table, smoothing, RPN/NRPN data entry, pitch bend range and
// tuning, reset of all controllers, hold pedal, aftertouch and pan spread.
#include "voice_fixture.h"

#include <cmath>

using namespace voicetest;
using engine::ControllerEvent;
using engine::VoiceEngine;

namespace {

// Builds a controller event as if it came from the song. The tick matters to smoothing, which
// treats changes at the same tick differently.
ControllerEvent Cc(int cc, int value, int ch = 0, uint32_t when = 0, uint8_t track = 1)
{
    ControllerEvent ev;
    ev.aChnl = static_cast<int8_t>(ch);
    ev.Controller = static_cast<uint8_t>(cc);
    ev.Value = static_cast<uint8_t>(value);
    ev.When = when;
    ev.Track = track;
    ev.FromPlayList = true;
    return ev;
}

// Starts a note at full velocity and returns the voice StartNote handed back. The pointer is saved
// before ActivateNote gets wtr, so the result doesn't depend on what that call does with it.
engine::WNoteWaveRec* Play(VoiceEngine& e, NoteBank& nb, int key, int ch = 0, uint8_t track = 1)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = 127;
    ev.Track = track;
    ev.aChnl = static_cast<int8_t>(ch);
    engine::WNoteWaveRec* wtr = nullptr;
    e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
    engine::WNoteWaveRec* first = wtr;
    e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    return first;
}

// Stands in for the search for a coming data entry LSB. It gives its value once and then goes back
// to -1, which means there is none.
struct Lsb : engine::IDataEntryLookahead
{
    int value = -1;
    bool TakeDataEntryLsb(int, uint8_t& v) override
    {
        if (value < 0) return false;
        v = static_cast<uint8_t>(value);
        value = -1;
        return true;
    }
};

} // namespace

TEST(Controllers, ControllerTable)
{
    const struct
    {
        int cc, value;
        std::function<float(VoiceEngine&)> read;
        // Volume and expression follow a square: 64 gives (64/127)² = 4096/16129, about 0.254.
        // Left pan is 1 - value/128, so 96 gives 0.25, and right pan at 127 is 127/128. The hold
        // pedal switches on at 64.
        float expect;
    } cases[] = {
        {7, 127, [](VoiceEngine& e) { return e.CVolume[0].Val; }, 1.0f},
        {7, 64, [](VoiceEngine& e) { return e.CVolume[0].Val; }, 4096 / 16129.0f},
        {11, 100, [](VoiceEngine& e) { return e.CExpression[0].Val; }, 10000 / 16129.0f},
        {1, 127, [](VoiceEngine& e) { return e.CModWheel[0].Val; }, 0.02f},
        {10, 0, [](VoiceEngine& e) { return e.CPan[0].Left; }, 1.0f},
        {10, 127, [](VoiceEngine& e) { return e.CPan[0].Right; }, 0.5f + 63 / 128.0f},
        {8, 96, [](VoiceEngine& e) { return e.CPan[0].Left; }, 0.25f},
        {72, 0, [](VoiceEngine& e) { return e.CReleaseTime[0]; }, 1.0f},
        {72, 127, [](VoiceEngine& e) { return e.CReleaseTime[0]; }, 2.0f},
        {64, 64, [](VoiceEngine& e) { return float(e.CHoldPedal[0]); }, 1.0f},
        {64, 63, [](VoiceEngine& e) { return float(e.CHoldPedal[0]); }, 0.0f},
        {68, 100, [](VoiceEngine& e) { return float(e.CLegato[0]); }, 1.0f},
        {70, 6, [](VoiceEngine& e) { return float(e.CSoundVariation[0]); }, 6.0f},
        {80, 9, [](VoiceEngine& e) { return float(e.CGeneralController5[0]); }, 9.0f},
        {81, 3, [](VoiceEngine& e) { return float(e.CGeneralController6[0]); }, 3.0f},
        {99, 5, [](VoiceEngine& e) { return float(e.NRPN99[0]); }, 5.0f},
        {101, 2, [](VoiceEngine& e) { return float(e.RPNCoarse_101[0]); }, 2.0f},
    };
    for (const auto& c : cases) {
        // A new engine for each row keeps one controller's effect out of the next row.
        VoiceEngine e(44100);
        EXPECT_TRUE(e.ApplyController(Cc(c.cc, c.value)));
        EXPECT_NEAR(c.read(e), c.expect, 1e-6) << "CC " << c.cc << " = " << c.value;
    }
    VoiceEngine e(44100);
    // Controllers the engine does not act on are reported with false.
    for (int cc : {3, 5, 91, 93, 122, 127})
        EXPECT_FALSE(e.ApplyController(Cc(cc, 1))) << cc;
    EXPECT_TRUE(e.ApplyController(Cc(7, 0), true)); // just checking changes nothing
    // Volume 0 was sent, yet the starting gain of 1.0 is still there.
    EXPECT_EQ(e.CVolume[0].Val, 1.0f);
    // channel pressure: round(value x 0.6) + 50 percent, a pressure of 0 acting as 100
    for (const auto& [value, gain] : {std::pair{0, 1.1f}, {100, 1.1f}, {127, 1.26f}, {1, 0.51f}}) {
        VoiceEngine p(44100);
        p.ChannelPressure(3, value, 5);
        // Pressure 127: 127 x 0.6 = 76.2, rounded to 76, plus 50 is 126 percent, or 1.26. Pressure
        // 1 rounds 0.6 up to 1 and gives 51 percent.
        EXPECT_NEAR(p.CChnlPress[3].Val, gain, 1e-6) << "pressure " << value;
    }
}

TEST(Controllers, SmoothingRampsOnlyWithVoices)
{
    auto nb = MakeBank("ramp", LoopedSine(64), {});
    VoiceEngine e(44100);
    e.ApplyController(Cc(7, 127, 0, 10));
    e.ApplyController(Cc(7, 64, 0, 20)); // no voice: at once
    EXPECT_NEAR(e.CVolume[0].Val, 0.254, 0.001);
    e.ApplyController(Cc(7, 100, 0, 20)); // same tick: at once
    // NewVal tells that a ramp is under way; false means the value was taken in one jump.
    EXPECT_FALSE(e.CVolume[0].NewVal);

    Play(e, nb, 60);
    e.ApplyController(Cc(7, 100, 0, 30)); // the change after a same-tick pair still jumps
    EXPECT_FALSE(e.CVolume[0].NewVal);
    e.ApplyController(Cc(7, 127, 0, 40)); // a voice sounds: ramp in 0.001 steps
    ASSERT_TRUE(e.CVolume[0].NewVal);
    const float target = 1.0f;
    const float start = 10000 / 16129.0f;
    EXPECT_NEAR(e.CVolume[0].Val, start + 0.001f, 2e-5); // first step applied at once
    // With every sample at 1.0, the buffers show the applied gain itself after the call.
    std::vector<float> l(2048, 1.0f), r(2048, 1.0f);
    e.ApplyChannelGain(0, l.data(), r.data(), 0, 2048);
    EXPECT_NEAR(l[1] - l[0], 0.001f * 0.5f, 1e-5); // x pan 0.5
    EXPECT_FALSE(e.CVolume[0].NewVal);
    EXPECT_EQ(e.CVolume[0].Val, target); // the ramp lands on its target
    // From 0.62 to 1.0 in steps of 0.001 makes 380 steps. The first step is already in l[0], so
    // l[377] holds 0.62 + 0.378 = 0.998, which is the target less 0.002, times the pan of 0.5.
    const int steps = static_cast<int>(std::nearbyint((target - start) / 0.001f));
    EXPECT_NEAR(l[steps - 3], 0.5f * (target - 0.002f), 2e-4);
    // The ramp ends long before sample 2047, and the rest of the buffer gets the steady gain.
    EXPECT_EQ(l[2047], 0.5f);
}

TEST(Controllers, RpnBendRangeTuningAndDataEntry)
{
    // The order counts: controllers 101 and 100 choose the parameter, and controller 6 then writes
    // to whatever is chosen at that moment.
    auto rpn = [](VoiceEngine& e, int coarse, int fine, int value) {
        e.ApplyController(Cc(101, coarse));
        e.ApplyController(Cc(100, fine));
        e.ApplyController(Cc(6, value));
    };
    {
        VoiceEngine e(44100);
        rpn(e, 0, 0, 30);
        // The factor is in cents per wheel step: 100/8192 = 0.01220703125 for each semitone of
        // range. The 30 semitones asked for are held to 24.
        EXPECT_FLOAT_EQ(e.PitchWheelFactor[0], 24 * 0.01220703125f);
        // Data entry drops the selection back to 127/127, so each further change has to select its
        // parameter again.
        EXPECT_EQ(e.RPNCoarse_101[0], 127);
        EXPECT_EQ(e.RPNFine_100[0], 127);
        // A fine number of 127 is taken as bend range too, just like 0.
        rpn(e, 0, 127, 12);
        EXPECT_FLOAT_EQ(e.PitchWheelFactor[0], 12 * 0.01220703125f);
        e.ApplyController(Cc(6, 5)); // no RPN selected any more: ignored
        EXPECT_FLOAT_EQ(e.PitchWheelFactor[0], 12 * 0.01220703125f);
    }
    {
        VoiceEngine e(44100);
        Lsb lsb;
        e.Lookahead = &lsb;
        // The lookahead offers an LSB of 0, so the value is made from the 96 alone.
        lsb.value = 0;
        rpn(e, 0, 1, 96); // fine tuning: (96 x 128 x 100 - 819200) / 8192
        EXPECT_NEAR(e.MasterFineTuning[0], 50.0, 1e-4);
        // This LSB arrives before its controller 6 and is kept until then: 32 x 128 + 64 = 4160,
        // and 4160 x 100/8192 - 100 = -49.22 cents.
        e.ApplyController(Cc(38, 64));
        rpn(e, 0, 1, 32); // a captured LSB counts
        EXPECT_NEAR(e.MasterFineTuning[0], (32 * 128 + 64) * 100.0 / 8192 - 100, 1e-4);
        // The kept LSB is used up, so it cannot leak into the next data entry.
        EXPECT_FALSE(e.DataEntryLSBPending);
        rpn(e, 0, 2, 76);
        // Coarse tuning is centred on 64: 76 - 64 = 12 semitones, while the 100 below would mean
        // 36.
        EXPECT_EQ(e.MasterCoarseTuning[0], 12);
        rpn(e, 0, 2, 100); // out of range: unchanged
        EXPECT_EQ(e.MasterCoarseTuning[0], 12);
    }
    {
        // NRPN 127/21 sets the cutoff override from the LSB; 76/76 only clears the selection
        VoiceEngine e(44100);
        e.ApplyController(Cc(99, 127));
        e.ApplyController(Cc(98, 21));
        e.ApplyController(Cc(38, 10));
        // The LSB 10 stands for 620 Hz here, stored as cents above 8.176 Hz: about 7494. It takes
        // effect with controller 38 alone; no controller 6 is sent.
        EXPECT_EQ(e.FilterFcNRPN[0], static_cast<uint16_t>(std::nearbyint(1200 * std::log2(620 / 8.176))));
        e.ApplyController(Cc(99, 76));
        e.ApplyController(Cc(98, 76));
        e.ApplyController(Cc(6, 1));
        EXPECT_EQ(e.NRPN99[0], 0);
        // The data entry must not fall through to the bend range when an NRPN was selected.
        EXPECT_EQ(e.PitchWheelFactor[0], engine::kDefaultPitchWheelFactor);
    }
}

TEST(Controllers, TuningAndBendRangeReachTheVoices)
{
    auto nb = MakeBank("tuned", LoopedSine(64), {});
    VoiceEngine e(44100);
    e.ApplyController(Cc(101, 0));
    e.ApplyController(Cc(100, 2));
    e.ApplyController(Cc(6, 66)); // +2 semitones for later notes
    auto* v = Play(e, nb, 60);
    // A voice's pitch factor is a frequency ratio: two semitones up is 2^(2/12), about 1.122.
    EXPECT_NEAR(v->WShiftFactorPW, std::exp2(2 / 12.0), 1e-9);
    e.PitchBend(0, 0, false); // full bend down at +-2: the channel tuning stays
    EXPECT_NEAR(v->WShiftFactorPW, 1.0, 1e-6);
    e.ApplyController(Cc(101, 0));
    e.ApplyController(Cc(100, 0));
    // The wheel is still fully down, so the wider range moves the voice at once: +2 of tuning less
    // 12 of bend is -10 semitones, a ratio of about 0.561.
    e.ApplyController(Cc(6, 12)); // the new range applies to sounding voices
    EXPECT_NEAR(v->WShiftFactorPW, std::exp2(2 / 12.0 - 1.0), 1e-6);
}

TEST(Controllers, ResetAllControllers)
{
    VoiceEngine e(44100);
    // The order matters: the 6 sets a bend range of 7 and clears the selection, so 101 is sent
    // again to leave something selected for the reset to clear.
    for (auto [cc, v] : {std::pair{7, 20},
                         {11, 30},
                         {1, 90},
                         {64, 127},
                         {72, 10},
                         {70, 3},
                         {101, 0},
                         {100, 0},
                         {6, 7},
                         {101, 0},
                         {98, 5}})
        e.ApplyController(Cc(cc, v, 3, 100));
    e.PitchBend(3, 0, true);
    e.PolyAftertouch(3, 60, 0);
    e.ApplyController(Cc(121, 0, 3, 200));
    EXPECT_EQ(e.CExpression[3].Val, 1.0f);
    EXPECT_EQ(e.CModWheel[3].Val, 0.0f);
    // 20 x 20 = 400, the squared volume sent above.
    EXPECT_NEAR(e.CVolume[3].Val, 400 / 16129.0f, 1e-6); // a single channel keeps its volume
    EXPECT_FALSE(e.CHoldPedal[3]);
    EXPECT_EQ(e.CReleaseTime[3], 1.0f);
    EXPECT_EQ(e.CSoundVariation[3], 0);
    EXPECT_EQ(e.RPNCoarse_101[3], 127);
    EXPECT_EQ(e.NRPN98[3], 0);
    EXPECT_EQ(e.PitchWheelFactor[3], engine::kDefaultPitchWheelFactor);
    EXPECT_EQ(e.CPitchWheel[3], 0);
    EXPECT_EQ(e.CAftertouch[3][60], 1.0f);
    // Channel -1 resets all channels, and this wider reset also puts volume back to full and pan
    // to the centre.
    e.ResetControllers(-1);
    EXPECT_EQ(e.CVolume[3].Val, 1.0f);
    EXPECT_EQ(e.CPan[3].Left, 0.5f);
}

TEST(Controllers, HoldPedalReleasesOnlyHeldVoices)
{
    auto nb = MakeBank("pedal", LoopedSine(64), {});
    VoiceEngine e(44100);
    auto* held = Play(e, nb, 60);
    auto* down = Play(e, nb, 62);
    held->WCount = down->WCount = 1000;
    e.ApplyController(Cc(64, 127));
    // With the pedal down, lifting the key leaves the voice held instead of releasing it.
    e.KeyOff(0, 60);
    EXPECT_EQ(held->WKeyState, engine::KEY_HOLD);
    e.ApplyController(Cc(64, 0));
    EXPECT_EQ(held->WKeyState, engine::KEY_UP);
    // Key 62 was never lifted, so raising the pedal must not end its voice.
    EXPECT_EQ(down->WKeyState, engine::KEY_DOWN);
}

TEST(Controllers, PanSpreadAndAftertouchInTheVoiceGain)
{
    auto nb = MakeBank("spread", LoopedSine(64), {});
    const struct
    {
        // The spread grows with the distance from key 64: at key 96 and amount 50 it is 32/64 x
        // 0.5 = 0.25, added on the left and taken off the right. Below 64 the sides swap, and type
        // 2 mirrors type 1.
        uint8_t type;
        int key;
        float left, right;
    } cases[] = {
        {0, 96, 1.0f, 1.0f},   {1, 96, 1.25f, 0.75f}, {2, 96, 0.75f, 1.25f},
        {1, 32, 0.75f, 1.25f}, {1, 64, 1.0f, 1.0f},
    };
    for (auto c : cases) {
        VoiceEngine e(44100);
        e.Tracks[1].PanSpreadType = c.type;
        e.Tracks[1].PanSpreadAmountLeft = 50;
        e.Tracks[1].NewVol = 127;
        auto* v = Play(e, nb, c.key);
        // The voice's own pan is multiplied in, so the expected figures show the spread alone.
        EXPECT_NEAR(v->WVolumeL, c.left * v->WLpan, 1e-6) << int(c.type) << " " << c.key;
        EXPECT_NEAR(v->WVolumeR, c.right * v->WRpan, 1e-6) << int(c.type) << " " << c.key;
    }
    VoiceEngine e(44100);
    auto* v = Play(e, nb, 60);
    e.PolyAftertouch(0, 60, 0);
    // A key pressure of 0 lowers the sounding voice to 0.7 of its gain.
    EXPECT_NEAR(v->WVolumeL, 0.7f * v->WLpan, 1e-6);
    // the mixer's volume reaches sounding voices through the engine thread
    e.Tracks[1].NewVol = 64;
    EXPECT_TRUE(e.PostVolumeTrack(1));
    // Posting only queues the change; draining applies it, so the gain is read after this call.
    e.DrainGuiCommands();
    EXPECT_NEAR(v->WVolumeL, 0.7f * 64 / 127 * v->WLpan, 1e-6);
    e.SetChannelPan(1, 0, false, 64);
    EXPECT_TRUE(e.PostChangePan(0, 32));
    e.DrainGuiCommands();
    // The posted 32 is added to the channel's 64, giving 96, and the left gain is 1 - 96/128 =
    // 0.25.
    EXPECT_EQ(e.CPan[0].Effective, 96);
    EXPECT_FLOAT_EQ(e.CPan[0].Left, 0.25f);
}
