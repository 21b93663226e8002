// Note start: zone selection, generators turned into voice parameters, stereo pairs, activation
// limits (exclusive classes, overlapping notes, polyphony).
#include "support/SfzBuilder.h"
#include "voice_fixture.h"

#include <cmath>

using namespace voicetest;
using engine::VoiceEngine;
using engine::WNoteWaveRec;

namespace {

// Starts notes on small banks written to temporary directories and checks the voice records that
// come back, in nearly every case before any audio is rendered. StartNote selects zones and fills
// in a list of records, ActivateNote then puts that list among the sounding voices if the limits
// allow it, and Play joins the two steps. A list that is not activated is still held by the
// caller, which gives it back with FreeVoiceList. The bank holds zones and generators, while the
// engine holds wheel, key-switch and sequence state, so a fresh engine starts from known
// conditions.
constexpr double kFs = 44100;

// Starts and activates one note; the first voice, or nil.
WNoteWaveRec* Play(VoiceEngine& e, NoteBank& nb, int key, int vel, int channel = 0, uint32_t pointr = 1)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = static_cast<uint8_t>(vel);
    ev.Track = 1;
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = pointr;
    WNoteWaveRec* wtr = nullptr;
    // StartNote reports how many voices it made, so 0 covers a note that no zone answers.
    if (e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr) == 0) return nullptr;
    WNoteWaveRec* first = wtr;
    // A refusal by ActivateNote also comes back as nullptr, which the polyphony test relies on.
    // The record returned on success is still owned by the engine, so it must not be used after
    // the engine goes out of scope.
    return e.ActivateNote(wtr, ev, engine::NoteStartMode::Song) ? first : nullptr;
}

// A bank taken for a GIGA bank: two zones of one sample, the first with its root on key 60, the
// second an octave higher, so the pitch tells which one a note chose.
NoteBank TwoZoneGigaBank(const std::string& tag)
{
    // Neither zone has a key range, so both answer every key until a dimension narrows the choice.
    // On key 60 the first plays at a step of 1.0 and the second, with its root at 72, at 0.5.
    Sf2Builder b;
    const int sid = b.AddSample("s", Sf2Builder::Sine(6400, 64), 640, 6000, 60);
    const int inst = b.AddInstrument("dims", {testsupport::SampleZone(sid, {Gen(54, 1), Gen(58, 60)}),
                                              testsupport::SampleZone(sid, {Gen(54, 1), Gen(58, 72)})});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
    NoteBank nb;
    nb.bank =
        banks::TSf2Riff::Create(b.Write(testsupport::FreshTempDir(tag) / "g.sf2").string(), false, false);
    EXPECT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));
    // The type is changed only after the file has been loaded as an ordinary SoundFont, so GIGA
    // handling applies from here on, when notes are started. The callers fill in the dimension
    // limits by hand.
    nb.bank->FileType = banks::ftGiga;
    return nb;
}

// Rounds to the nearest whole sample: 0.001 s is 44.1 and gives 44.
uint32_t Samples(double seconds)
{
    return static_cast<uint32_t>(std::nearbyint(kFs * seconds));
}

} // namespace

// Each case puts its generators in one zone, starts a note on a new engine and inspects the first
// voice before anything is rendered, so the values are those set at note start.
TEST(VoiceStartNote, GeneratorsBecomeVoiceParameters)
{
    const SampleSpec smp = LoopedSine(64);
    struct Case
    {
        const char* what;
        std::vector<Sf2Gen> gens;
        int key, vel;
        std::function<void(const WNoteWaveRec&)> check;
    };
    // Generator times are timecents, 2^(x/1200) seconds: 0 is 1 s, -1200 is 0.5 s. In the attack
    // case, 0.5 s is doubled by the 1200 of generator 18 at full velocity, giving 1 s. Positions
    // and steps carry 15 fraction bits, so an offset of 500 becomes 500 << 15. A start offset that
    // is negative or too close to the end of the 25600 samples falls back to 0. Scale tuning 50
    // turns 12 keys into 600 cents, a ratio of sqrt(2).
    const Case cases[] = {
        {"unity step",
         {},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // 32768 is 1.0 with 15 fraction bits, so an octave up reads 65536. The last case caps
             // the step at 1024 times this value.
             EXPECT_EQ(v.cWShiftFactor, 32768u);
             EXPECT_DOUBLE_EQ(v.WShiftFactor0, 1.0);
             // The initial previous step lies far outside the permitted range of up to 1024, so no
             // real step can equal it.
             EXPECT_EQ(v.WShiftFactorOld, 1000000.0);
         }},
        {"octave up", {}, 72, 127, [](const WNoteWaveRec& v) { EXPECT_EQ(v.cWShiftFactor, 65536u); }},
        {"scale tuning 50",
         {Gen(56, 50)},
         72,
         127,
         [](const WNoteWaveRec& v) { EXPECT_NEAR(v.WShiftFactor0, std::sqrt(2.0), 1e-9); }},
        {"root key override",
         {Gen(58, 48)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.cWShiftFactor, 65536u); }},
        {"start offset", {Gen(0, 500)}, 60, 127, [](const WNoteWaveRec& v) { EXPECT_EQ(v.Wf, 500LL << 15); }},
        {"start offset near the end",
         {Gen(0, 25600 - 60)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.Wf, 0); }},
        {"negative start offset", {Gen(0, -400)}, 60, 127, [](const WNoteWaveRec& v) { EXPECT_EQ(v.Wf, 0); }},
        {"end offset",
         {Gen(1, -1000)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.WSize, 25600u - 1000); }},
        {"loop points",
         {},
         60,
         127,
         [](const WNoteWaveRec& v) {
             EXPECT_TRUE(v.WDoLoop);
             EXPECT_EQ(v.WSLoop, 512);
             // The loop end is the last sample inside the loop, hence the -1. An end offset of
             // 20000 would reach well past the data, so that case expects the last sample, 25599.
             EXPECT_EQ(v.WELoop, 64 * 392 - 1);
         }},
        {"crossed loop offsets fall back to the sample loop",
         {Gen(2, 30000)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             EXPECT_TRUE(v.WDoLoop);
             // An offset of 30000 would move the start to 30512, behind the loop's end at 25087.
             // The sample's own start at 512 is used instead, and the loop stays on.
             EXPECT_EQ(v.WSLoop, 512);
         }},
        {"loop end past the data",
         {Gen(3, 20000)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.WELoop, 25600 - 1); }},
        {"pan",
         {Gen(17, 250)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             EXPECT_FLOAT_EQ(v.WLpan, 0.25f);
             // Pan runs from -500 to 500 in tenths of a percent: 250 gives 0.5 + 250 / 1000 = 0.75
             // on the right and the remainder on the left.
             EXPECT_FLOAT_EQ(v.WRpan, 0.75f);
         }},
        {"attenuation",
         {Gen(48, 100)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_NEAR(v.WLpan0, 0.5 * std::pow(1.0046, -100), 1e-6); }},
        {"boost limited to 250",
         {Gen(48, -600)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_NEAR(v.WLpan0, 0.5 * std::pow(1.0046, 250), 1e-5); }},
        {"default times",
         {},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // Without the generator there is no delay at all, whereas an explicit value of 0
             // timecents means one second, as the next case checks.
             EXPECT_EQ(v.WDelayVolEnv, 0u);
             EXPECT_EQ(v.WEnvAttack, Samples(0.001));
             // WEnvHold is the point where the hold ends, not its length, so equality with the
             // attack's end means there is no hold.
             EXPECT_EQ(v.WEnvHold, v.WEnvAttack);
             EXPECT_EQ(v.WEnvRelease, Samples(0.005));
             // With the sustain at full level there is nothing to fall to, so the decay stage is
             // left out.
             EXPECT_FALSE(v.WHasEnvDecay);
             EXPECT_EQ(v.WSustainLevel, 1.0f);
         }},
        {"delay of 0 timecents is a second",
         {Gen(33, 0)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.WDelayVolEnv, Samples(1.0)); }},
        {"velocity lengthens the attack",
         {Gen(34, -1200), Gen(18, 1200)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.WEnvAttack, Samples(1.0)); }},
        {"sustain and decay",
         {Gen(37, 200), Gen(36, 0)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // 200 cB is 20 dB, a factor of 10^(-200/200) = 0.1.
             EXPECT_NEAR(v.WSustainLevel, 0.1, 1e-6);
             EXPECT_TRUE(v.WHasEnvDecay);
             // 29.4 rounds to 29 samples per step of the decay curve. In the key-scaled case, key
             // 48 is 12 below 60, which at 100 timecents a key doubles the time to 2 s: 88200 /
             // 1500 = 58.8, rounded to 59.
             EXPECT_EQ(v.cWEnvDecayStep, 29); // 44100 / 1500
         }},
        {"sustain of 1000 cB or more",
         {Gen(37, 1200)},
         60,
         127,
         [](const WNoteWaveRec& v) { EXPECT_FLOAT_EQ(v.WSustainLevel, 0.001f); }},
        {"short release is linear",
         {Gen(38, -4800)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             EXPECT_TRUE(v.WEnvReleaseLin);
             // -4800 timecents is 2^-4 = 0.0625 s, 2756 samples.
             EXPECT_EQ(v.WEnvRelease, Samples(0.0625));
         }},
        {"decay scales with the key",
         {Gen(37, 100), Gen(36, 0), Gen(40, 100)},
         48,
         127,
         [](const WNoteWaveRec& v) { EXPECT_EQ(v.cWEnvDecayStep, 59); }},
        {"LFO rates and delays",
         {Gen(24, 1200), Gen(23, 0), Gen(6, 40)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // 1200 cents above the base of 8.176 Hz is one octave, 16.352 Hz.
             EXPECT_EQ(v.WVibLFOfactor, static_cast<uint32_t>(std::nearbyint(16.352 * 65536 * 2000 / kFs)));
             EXPECT_EQ(v.WdelayVibLFO, Samples(1.0));
             EXPECT_TRUE(v.WVibLFOToPitchNotZero);
             // Only the vibrato LFO is given a pitch depth here, so the modulation LFO need not
             // run.
             EXPECT_FALSE(v.WNeedModLFO);
         }},
        {"resonance",
         {Gen(8, 7000), Gen(9, 100)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // A resonance of 100 cB selects row 10 of the coefficient table, one row for each 10
             // cB.
             EXPECT_EQ(v.WFilter_c, engine::FilterCTable[10]);
             // The level is lowered by the amount of the resonance, here to about 0.63, using the
             // same 1.0046 per centibel as the attenuation cases.
             EXPECT_NEAR(v.WFilterGain, std::pow(1.0046, -100), 1e-6);
             EXPECT_EQ(v.WFilterFcMax, 12000);
             EXPECT_EQ(v.WFilterFc, 7000);
             EXPECT_TRUE(v.WlpFilter.defined);
         }},
        {"open filter at full velocity",
         {},
         60,
         127,
         [](const WNoteWaveRec& v) {
             EXPECT_EQ(v.WFilterFc, 13508);
             // 13508 cents counts as wide open, so no filter is set up for the voice.
             EXPECT_FALSE(v.WlpFilter.defined);
         }},
        {"velocity closes an open filter",
         {},
         60,
         64,
         [](const WNoteWaveRec& v) {
             // Velocity 64 takes off 2400 * (1 - 64/127), about 1190.6 cents; the cast drops the
             // fraction and leaves 12317. That is below wide open, so the filter becomes active.
             EXPECT_EQ(v.WFilterFc, static_cast<int>(13508 - 2400 * (1 - 64 / 127.0)));
             EXPECT_TRUE(v.WlpFilter.defined);
         }},
        {"one-shot",
         {Gen(20, 1)},
         60,
         127,
         [](const WNoteWaveRec& v) {
             // One-shot playback overrides the loop that the same sample gets in the loop points
             // case.
             EXPECT_TRUE(v.WplaySampleToEnd);
             EXPECT_FALSE(v.WDoLoop);
         }},
        {"huge transposition stays within the step range",
         {Gen(56, 1200), Gen(51, 120)},
         127,
         127,
         [](const WNoteWaveRec& v) { EXPECT_LE(v.cWShiftFactor, 1024u * 32768u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto nb = MakeBank("gens", smp, c.gens);
        VoiceEngine e(44100);
        WNoteWaveRec* v = Play(e, nb, c.key, c.vel);
        ASSERT_NE(v, nullptr);
        c.check(*v);
    }
}

TEST(VoiceStartNote, AudigyHoldSteps)
{
    const struct
    {
        double hold, expect;
    } cases[] = {{0.2, 0.17}, {0.5, 0.5}, {0.1, 0.085}, {0.3, 0.25}};
    for (auto c : cases) {
        // Converts seconds to timecents, so 0.2 s is written as -2786.
        auto nb = MakeBank("audigy", LoopedSine(64),
                           {Gen(35, static_cast<int>(std::lround(1200 * std::log2(c.hold))))});
        VoiceEngine e(44100);
        e.Options.UseAudigyHolds = true;
        WNoteWaveRec* v = Play(e, nb, 60, 127);
        ASSERT_NE(v, nullptr);
        // Both fields are positions in samples, so their difference is the hold itself. The 2 ms
        // tolerance is tight enough to tell 0.25 from 85 percent of 0.3, which is 0.255.
        EXPECT_NEAR((v->WEnvHold - v->WEnvAttack) / kFs, c.expect, 0.002) << c.hold;
    }
}

TEST(VoiceStartNote, VelocityScalesTheGains)
{
    auto nb = MakeBank("velocity", LoopedSine(64), {});
    for (int vel : {1, 32, 64, 100, 127}) {
        VoiceEngine e(44100);
        WNoteWaveRec* v = Play(e, nb, 60, vel);
        ASSERT_NE(v, nullptr);
        // VelToVol holds the part of the level that is lost, so the gain is one minus it, and the
        // 0.5 is the centre pan's share for one side.
        EXPECT_NEAR(v->WLpan, 0.5 * (1 - e.Curves.VelToVol[vel]), 1e-6) << vel;
        EXPECT_NEAR(v->WVolumeL, v->WLpan, 1e-6); // track volume 127
    }
}

TEST(VoiceStartNote, ZoneSelectionAndStereoPairs)
{
    Sf2Builder b;
    testsupport::Sf2SampleSpec right, left;
    right.name = std::string(1, 'R');
    right.data = Sf2Builder::Sine(6400, 64);
    right.loopStart = 640;
    right.loopEnd = 6000;
    right.type = 2;
    right.link = 1;
    // Copied after the shared fields are set, so the two halves have the same data and loop. Name,
    // type and link are then changed, with each half's link naming the index of the other.
    left = right;
    left.name = std::string(1, 'L');
    left.type = 4;
    left.link = 0;
    b.AddSample(right);
    b.AddSample(left);
    const int inst = b.AddInstrument("pair", {testsupport::SampleZone(0, {Gen(54, 1), Gen(17, 500)}),
                                              testsupport::SampleZone(1, {Gen(54, 1), Gen(17, -500)})});
    // The key limit sits on the preset's layer and not on the instrument's zones, so the key 110
    // start further down tests the layer's range.
    b.AddPreset("p", 0, 0, {testsupport::InstZone(inst, {testsupport::KeyRange(0, 100)})});
    NoteBank nb;
    nb.bank =
        banks::TSf2Riff::Create(b.Write(testsupport::FreshTempDir("pair") / "p.sf2").string(), false, false);
    ASSERT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));

    VoiceEngine e(44100);
    engine::NoteOnEvent ev;
    ev.Note = 60;
    ev.Vel = 100;
    ev.Track = 1;
    WNoteWaveRec* wtr = nullptr;
    // The two halves count as one voice: the left record hangs from the right one through
    // WleftLink and is not a second entry in the WNextRec list.
    EXPECT_EQ(e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr), 1);
    ASSERT_NE(wtr, nullptr);
    EXPECT_EQ(wtr->WNextRec, nullptr);
    ASSERT_NE(wtr->WleftLink, nullptr);
    EXPECT_EQ(wtr->WSampleType, banks::stRight);
    EXPECT_EQ(wtr->WleftLink->WSampleType, banks::stLeft);
    EXPECT_TRUE(wtr->WFirst);
    ASSERT_TRUE(e.ActivateNote(wtr, ev, engine::NoteStartMode::Song));
    EXPECT_EQ(e.LastNote(), 0);
    // Polyphony counts records, so the pair counts as 2 although it takes a single slot, index 0.
    EXPECT_EQ(e.VoicePolyphony(), 2);
    WNoteWaveRec* v = e.Voice(0);
    EXPECT_FLOAT_EQ(v->WVolumeL, 0.0f); // right sample hard right
    EXPECT_GT(v->WleftLink->WVolumeL, 0.0f);

    // both sides sound, each on its own side; the pair ends together and frees both records
    const int before = e.FreeRecords();
    e.NoteOff(0);
    std::vector<float> l(2048), r(2048);
    engine::ChannelOut out;
    out.L[0] = l.data();
    out.R[0] = r.data();
    // The default release of 5 ms ends within the first block. The limit of 10 blocks makes a
    // voice that never ends fail the check below instead of looping forever.
    for (int i = 0; i < 10 && e.LastNote() >= 0; ++i) {
        e.RenderVoices(0, 1, out, 0, 2048);
        e.CompactVoices();
    }
    EXPECT_EQ(e.LastNote(), -1);
    EXPECT_EQ(e.FreeRecords(), before + 2);

    // a key above every layer's range makes no voice; test-only starts make none either
    ev.Note = 110;
    EXPECT_EQ(e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr), 0);
    ev.Note = 60;
    const int free = e.FreeRecords();
    // Key 60 would start the pair, so the zero result, the null list and the unchanged record
    // count all come from the test-only flag.
    EXPECT_EQ(e.StartNote(ev, nb.preset, true, true, 1.0f, 0, wtr), 0);
    EXPECT_EQ(wtr, nullptr);
    EXPECT_EQ(e.FreeRecords(), free);
    // A channel without a preset is accepted and simply makes no voice.
    EXPECT_EQ(e.StartNote(ev, nullptr, false, true, 1.0f, 0, wtr), 0);
}

// Checks which earlier note gives way to a new one. The key states tell the outcomes apart: an
// exclusive class cuts the old note, an overlap on the same key releases it, and an unrelated note
// is left down.
TEST(VoiceStartNote, ExclusiveClassOverlapAndPolyphony)
{
    auto hat = MakeBank("exclusive", LoopedSine(64), {Gen(57, 1)});
    {
        VoiceEngine e(44100);
        WNoteWaveRec* first = Play(e, hat, 42, 100, 9, 1);
        ASSERT_NE(first, nullptr);
        // Nothing is rendered here, so the voice's position is moved by hand; otherwise the first
        // note would still be in its attack when the second arrives.
        first->WCount = first->WEnvAttack + 10; // past its attack
        Play(e, hat, 46, 100, 25, 2);           // same bank and class, another channel
        EXPECT_EQ(first->WKeyState, engine::KEY_CUT);
    }
    {
        // the same class in another bank file (both bank 0) is another instrument's hi-hat
        auto otherHat = MakeBank("exclusive2", LoopedSine(64), {Gen(57, 1)});
        VoiceEngine e(44100);
        WNoteWaveRec* first = Play(e, hat, 42, 100, 9, 1);
        ASSERT_NE(first, nullptr);
        first->WCount = first->WEnvAttack + 10;
        // Channel and class are the same as for the first note, so only the different bank file
        // keeps that note sounding.
        Play(e, otherHat, 46, 100, 9, 2);
        EXPECT_EQ(first->WKeyState, engine::KEY_DOWN);
    }
    auto nb = MakeBank("overlap", LoopedSine(64), {});
    {
        VoiceEngine e(44100);
        // With this choice, repeating a key on its channel releases the older note as a key-up
        // would, and the new note takes the next slot, index 1.
        e.Options.OverlapChoice = 1;
        WNoteWaveRec* first = Play(e, nb, 60, 100, 0, 1);
        Play(e, nb, 60, 100, 0, 2);
        EXPECT_EQ(first->WKeyState, engine::KEY_UP);
        WNoteWaveRec* other = e.Voice(1);
        EXPECT_EQ(other->WKeyState, engine::KEY_DOWN);
    }
    {
        VoiceEngine e(44100);
        // The voices already present are compared with the limit before the new one is added, so a
        // limit of 1 lets two notes sound: counts of 0 and 1 pass, and a count of 2 is refused.
        e.Options.MaxPolyphony = 1;
        ASSERT_NE(Play(e, nb, 60, 100, 0, 1), nullptr);
        ASSERT_NE(Play(e, nb, 62, 100, 0, 2), nullptr); // n = LastNote + 1 = 1 fits
        EXPECT_EQ(Play(e, nb, 64, 100, 0, 3), nullptr); // nothing past its hold: refused
        EXPECT_EQ(e.LastNote(), 1);
        ASSERT_NE(Play(e, nb, 62, 100, 0, 4), nullptr); // the same key makes room
        // LastNote is an index, so 1 still means two slots: the repeated key 62 replaced its
        // earlier note instead of adding a third.
        EXPECT_EQ(e.LastNote(), 1);
    }
}

// A test-only start makes no voices but can load sample data ahead of playing. The fourth argument
// of StartNote decides whether it does.
TEST(VoiceStartNote, TestOnlyWalkDecodesTheSamples)
{
    Sf2Builder b;
    const int sid = b.AddSample("s", Sf2Builder::Sine(4000, 64), 640, 3200);
    const int inst = b.AddInstrument("i", {testsupport::SampleZone(sid, {Gen(54, 1)})});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
    auto bank = banks::TSf2Riff::Create(b.Write(testsupport::FreshTempDir("predecode") / "p.sf2").string(),
                                        false, false);
    banks::RPresetData* preset = nullptr;
    ASSERT_TRUE(bank->GetRPresetData(0, 0, false, false, preset, false));
    // The preset must be fetched without loading the waves, or the final check would pass even if
    // the walk decoded nothing.
    ASSERT_FALSE(bank->AllSamples[sid].Wave.Loaded());
    VoiceEngine e(44100);
    engine::NoteOnEvent ev;
    WNoteWaveRec* wtr = nullptr;
    EXPECT_EQ(e.StartNote(ev, preset, true, false, 1.0f, 0, wtr), 0);
    EXPECT_FALSE(bank->AllSamples[sid].Wave.Loaded());
    EXPECT_EQ(e.StartNote(ev, preset, true, true, 1.0f, 0, wtr), 0);
    EXPECT_TRUE(bank->AllSamples[sid].Wave.Loaded());
    EXPECT_EQ(wtr, nullptr);
}

// GIGA dimension zones: controller zones meet without a gap (0-64, 65-127), so both limits belong
// to the zone; key-switch zones are chosen by their switch note.
TEST(VoiceStartNote, GigaDimensionZonesChooseTheSplit)
{
    NoteBank nb = TwoZoneGigaBank("gigadims");
    banks::RInstData* inst0 = nb.preset->Layers.back().InstData;
    ASSERT_NE(inst0, nullptr);
    // The two zones built by the helper are entries 1 and 2, so the loops below start at 1 and
    // leave entry 0 alone.
    ASSERT_EQ(inst0->SplitIGENs.size(), 3u);

    // Zone 1 has its root on the played key, zone 2 an octave higher: the pitch tells them apart.
    auto chosenZone = [&](uint8_t dimType, uint8_t value) {
        for (int z = 1; z <= 2; ++z) {
            banks::TGigaDimData& d = inst0->SplitIGENs[z].Dims[0];
            // The same bank serves all six calls, so whatever the previous call wrote is cleared
            // before the new dimension is set.
            d = {};
            d.dimtype = dimType;
            d.zones = 2;
            d.bitzones = 2;
            d.level = static_cast<uint8_t>(z);
            // A key-switch zone covers exactly one key, 24 for zone 1 and 25 for zone 2, while the
            // wheel zones split the range between 64 and 65.
            d.lo = dimType == 0x85 ? static_cast<uint8_t>(24 + z - 1) : (z == 1 ? 0 : 65);
            d.hi = dimType == 0x85 ? d.lo : (z == 1 ? 64 : 127);
        }
        // Just one kind of dimension is turned on for each call, so the value can be written to
        // both fields below and only the matching one has an effect.
        nb.preset->UseModWheelDim = dimType == 0x01;
        nb.preset->UseKeyboardDim = dimType == 0x85;
        nb.preset->ModWheelValue = value;
        nb.preset->KeySwitch = value;
        VoiceEngine e(44100);
        engine::NoteOnEvent ev;
        ev.Note = 60;
        ev.Vel = 100;
        ev.Track = 1;
        WNoteWaveRec* wtr = nullptr;
        const int voices = e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
        // 0 stands for no zone or more than one, which matches neither expected answer.
        if (voices != 1 || !wtr) return 0;
        // On key 60 the steps are 1.0 for zone 1 and 0.5 for zone 2, and 0.75 lies midway between
        // them.
        const int zone = wtr->WShiftFactorPW > 0.75 ? 1 : 2;
        e.FreeVoiceList(wtr);
        return zone;
    };
    EXPECT_EQ(chosenZone(0x01, 0), 1);
    EXPECT_EQ(chosenZone(0x01, 64), 1);
    EXPECT_EQ(chosenZone(0x01, 65), 2);
    EXPECT_EQ(chosenZone(0x01, 127), 2);
    EXPECT_EQ(chosenZone(0x85, 24), 1);
    EXPECT_EQ(chosenZone(0x85, 25), 2);
}

TEST(VoiceStartNote, GigaControllersAndKeySwitchesStayInTheEngine)
{
    NoteBank nb = TwoZoneGigaBank("gigastate");
    banks::RInstData* inst0 = nb.preset->Layers.back().InstData;
    ASSERT_NE(inst0, nullptr);
    // A mod-wheel dimension in the first entry, a key switch (keys 24 and 25) in the second.
    for (int z = 1; z <= 2; ++z) {
        auto& dims = inst0->SplitIGENs[std::size_t(z)].Dims;
        // Both dimensions must agree for a zone to play: zone 1 needs the wheel at 0-64 and switch
        // 24, zone 2 the wheel at 65-127 and switch 25. Mixed states therefore select nothing.
        dims[0] = {0x01, 2, 2, uint8_t(z), uint8_t(z == 1 ? 0 : 65), uint8_t(z == 1 ? 64 : 127)};
        dims[1] = {0x85, 2, 2, uint8_t(z), uint8_t(24 + z - 1), uint8_t(24 + z - 1)};
    }
    nb.preset->UseModWheelDim = true;
    nb.preset->UseKeyboardDim = nb.preset->HasKeyboardDim = true;
    nb.preset->KeySwitchLo = nb.preset->KeySwitch = 24;
    nb.preset->KeySwitchHi = 25;

    auto zones = [&](VoiceEngine& e) {
        engine::NoteOnEvent ev;
        WNoteWaveRec* wtr = nullptr;
        const int n = e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
        const int zone = n == 1 && wtr ? (wtr->WShiftFactorPW > 0.75 ? 1 : 2) : 0;
        // These notes are never activated, so their records are handed back here.
        e.FreeVoiceList(wtr);
        return zone;
    };
    VoiceEngine e(44100), other(44100);
    // The controller event carries no preset, so the channel's preset is set first for the engine
    // to find out that the wheel selects zones.
    e.SetChannelPreset(0, nb.preset);
    EXPECT_EQ(zones(e), 1);
    engine::ControllerEvent wheel;
    wheel.Controller = 1;
    wheel.Value = 100;
    e.ApplyController(wheel);
    EXPECT_EQ(e.CModWheel[0].Val, 0.0f); // the wheel chose a zone instead of adding vibrato
    EXPECT_EQ(zones(e), 0);              // wheel zone 2 with key switch 24: no split has both
    engine::NoteOnEvent sw;
    sw.Note = 25;
    WNoteWaveRec* none = nullptr;
    EXPECT_EQ(e.StartNote(sw, nb.preset, false, true, 1.0f, 0, none), 0); // only switches
    // The wheel at 100 and switch 25 now both point to zone 2; the switch was remembered from a
    // note that made no sound.
    EXPECT_EQ(zones(e), 2);
    // The bank and another engine playing it are untouched.
    EXPECT_EQ(nb.preset->KeySwitch, 24);
    EXPECT_EQ(nb.preset->ModWheelValue, 0);
    // The second engine received neither the wheel nor the switch, so it still plays from the
    // bank's initial 24 and 0.
    EXPECT_EQ(zones(other), 1);
    // Clearing drops the wheel and switch values this engine gathered, and the choice returns to
    // the bank's starting values and so to zone 1.
    e.ZoneState().Clear();
    EXPECT_EQ(zones(e), 1);
}

TEST(VoiceStartNote, SfzRoundRobinPlaysOneRegionInTurn)
{
    // Three regions of one sequence on keys up to 79, each its own sample, and a stereo region on key 80.
    testsupport::SfzBuilder sfz(testsupport::FreshTempDir("sfz-rr"));
    for (const char* pos : {"1", "2", "3"}) {
        // All three regions cover the same keys, so only the sequence position decides which one
        // answers. They are written in order and have sample indexes 0, 1 and 2.
        std::string line = "<region> hikey=79 seq_length=3 seq_position=";
        line.append(pos)
            .append(" sample=")
            .append(sfz.Sample(std::string("s") + pos + ".wav", Sf2Builder::Sine(4000, 64)));
        sfz.Line(line);
    }
    sfz.Line("<region> lokey=80 hikey=80 sample=" +
             sfz.Sample("st.wav", std::vector<int16_t>(2 * 3000, 1000), 2));
    NoteBank nb;
    nb.bank = banks::TSf2Riff::Create(sfz.Write().string(), false, false);
    ASSERT_EQ(nb.bank->FileType, banks::ftSfz);
    ASSERT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));

    // The sample index of the one region a note starts (-1: none or several).
    auto region = [&](VoiceEngine& e, int key = 60) {
        engine::NoteOnEvent ev;
        ev.Note = uint8_t(key);
        WNoteWaveRec* wtr = nullptr;
        const int n = e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
        // The WNextRec check makes sure that a single region answered, not only that the count
        // says so.
        const int sample = n == 1 && wtr && !wtr->WNextRec ? wtr->WSampleIndex : -1;
        e.FreeVoiceList(wtr);
        return sample;
    };
    {
        VoiceEngine e(44100);
        e.CSoundVariation[0] = 6; // in order
        std::vector<int> seen;
        for (int i = 0; i < 4; ++i)
            seen.push_back(region(e));
        // The fourth note wraps round to the first region, which leaves region 1 as the next in
        // turn.
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
        // another engine on the same bank starts its own sequence, and a test walk moves nothing
        VoiceEngine other(44100);
        EXPECT_EQ(region(other), 0);
        engine::NoteOnEvent ev;
        WNoteWaveRec* wtr = nullptr;
        e.StartNote(ev, nb.preset, true, true, 1.0f, 0, wtr);
        // Neither the other engine's note nor the test walk moved this sequence on. Had the walk
        // counted, region 2 would come here.
        EXPECT_EQ(region(e), 1);
    }
    {
        VoiceEngine e(44100); // by default a random region, never the same twice running
        int last = region(e);
        // With three regions chosen independently, 20 draws without a repeat would happen about 3
        // times in 10000, so passing by luck is unlikely.
        for (int i = 0; i < 20; ++i) {
            const int now = region(e);
            // Stops at once if a note starts no region or several, since -1 says nothing about
            // repeats.
            ASSERT_GE(now, 0);
            EXPECT_NE(now, last);
            last = now;
        }
    }
    {
        // a stereo sample keeps its 3000 frames: the voice ends there, not at twice the length
        VoiceEngine e(44100);
        engine::NoteOnEvent ev;
        ev.Note = 80;
        WNoteWaveRec* wtr = nullptr;
        ASSERT_EQ(e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr), 1);
        EXPECT_TRUE(wtr->WStereoData);
        // The size counts frames, not single values, so it is half of the 6000 stored.
        EXPECT_EQ(wtr->WSize, 3000u);
        e.FreeVoiceList(wtr);
    }
}
