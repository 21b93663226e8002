// VST instruments and effect chains in song runs: the events an instrument receives and what it
// sounds, held keys at the end, bus and main chains with their exact gains, bypass and the MainEx
// use modes, an exact delay through a real plug-in, and plug-ins the host deletes during a play.
#include "synth_events.h"
#include "rack_fixture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

using namespace playback::vst;
using testsupport::SmfBuilder;
using vsttest::ClearSynthEvents;
using vsttest::Fixture;
using vsttest::SynthEvents;
using vsttest::Rack;
using vsttest::RenderWithRack;

namespace {

constexpr int kBeat = 22050; // 96 ticks at 120 bpm and 44100 Hz

class RenderVst : public vsttest::VstTest
{
  protected:
    // The synth fixture loaded, with no events seen yet.
    static TVstPlugIn* Synth(Rack& rack)
    {
        TVstPlugIn* synth = rack.LoadInstrument(Fixture("synth"));
        ClearSynthEvents();
        return synth;
    }
    std::filesystem::path dir =
        testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// A song of two channel tracks on the DC bank: tracks 2 (channel 0) and 3 (channel 1) hold a note
// from beat 1 to beat 3.
SmfBuilder TwoChannels()
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(96, 0, 60, 100).NoteOff(192, 0, 60);
    smf.AddTrack().NoteOn(96, 1, 64, 60).NoteOff(192, 1, 64);
    return smf;
}

std::vector<float> Mix(const std::vector<float>& a, float ga, const std::vector<float>& b, float gb)
{
    std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i < a.size() ? a[i] * ga : 0) + (i < b.size() ? b[i] * gb : 0);
    return out;
}

void ExpectSame(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 0.05f)
{
    ASSERT_GE(got.size(), size_t(3 * kBeat));
    for (size_t i = 0; i < size_t(3 * kBeat); ++i) {
        const float w = i < want.size() ? want[i] : 0.0f;
        ASSERT_NEAR(got[i], w, tolerance) << "frame " << i;
    }
}

} // namespace

TEST_F(RenderVst, InstrumentGetsTheTrackEventsSoundsWhileHeldAndEndsSilent)
{
    struct Case
    {
        bool chnlZero;
        int8_t transpose;
        uint16_t velDyn;
        uint8_t onStatus, key, vel;
    } cases[] = {
        {true, 0, 0, 0x90, 60, 127},
        {false, 2, 0, 0x93, 62, 127},
        {false, 0, 102, 0x93, 60, 127}, // velocity 100 with dynamics 102: 2 x 36 + 64, held to 127
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.onStatus) * 1000 + c.key);
        Rack rack(dir, {}, {Fixture("synth")});
        TVstPlugIn* synth = Synth(rack);
        ASSERT_TRUE(synth);
        SmfBuilder smf(1, 96);
        smf.AddTrack().Tempo(0, 500000);
        smf.AddTrack().Controller(0, 3, 7, 100).NoteOn(96, 3, 60, c.velDyn ? 100 : 127).NoteOff(96, 3, 60);
        const auto res = RenderWithRack(rack, smf, "instrument", [&] {
            auto& tr = song::Tracks[2];
            tr.VSTInstrument = synth;
            tr.VSTIMustBeChnlZero = c.chnlZero;
            tr.Transpose = c.transpose;
            tr.VelDyn = c.velDyn;
        });
        ASSERT_FALSE(res.refused);
        const std::vector<fixture::SeenEvent> seen = SynthEvents();
        ASSERT_GE(seen.size(), 3u);
        const uint8_t ch = c.onStatus & 0x0F;
        EXPECT_EQ(seen[0].data[0], 0xB0 | ch);
        EXPECT_EQ(seen[1].data[0], c.onStatus);
        EXPECT_EQ(seen[1].data[1], c.key);
        EXPECT_EQ(seen[1].data[2], c.vel);
        EXPECT_EQ(seen[1].deltaFrames, kBeat % 2048) << "the note's frame inside its block";
        EXPECT_EQ(seen[2].data[0], 0x80 | ch);
        EXPECT_EQ(seen[2].data[1], c.key);
        // The fixture sounds from the block of the note-on to the block of the note-off.
        const float level = 32767.0f * float(c.vel) / 127.0f;
        const size_t on = size_t(kBeat / 2048 * 2048), off = size_t(2 * kBeat / 2048 * 2048);
        ASSERT_GT(res.L.size(), off);
        EXPECT_FLOAT_EQ(res.L[on - 1], 0.0f);
        EXPECT_NEAR(res.L[on], level, 0.01f);
        EXPECT_NEAR(res.R[off - 1], level, 0.01f);
        EXPECT_FLOAT_EQ(res.L[off], 0.0f);
        // A quiet instrument renders no five-second tail after the song.
        EXPECT_LE(res.frames, size_t(6 * kBeat));
        EXPECT_FLOAT_EQ(res.L.back(), 0.0f);
    }
}

TEST_F(RenderVst, HeldKeysBeyondOneQueueReachTheInstrumentInPortions)
{
    Rack rack(dir, {}, {Fixture("synth")});
    TVstPlugIn* synth = Synth(rack);
    ASSERT_TRUE(synth);
    // Two tracks on one instance hold 140 keys (128 different ones) struck at one tick; the song
    // ends without note-offs.
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    for (int ch : {0, 1}) {
        auto& t = smf.AddTrack();
        for (int k = 0; k < 70; ++k)
            t.NoteOn(0, ch, ch * 58 + k, 1);
        t.Controller(192, ch, 10, 64);
    }
    const auto res = RenderWithRack(rack, smf, "portions", [&] {
        song::Tracks[2].VSTInstrument = song::Tracks[3].VSTInstrument = synth;
        song::Tracks[2].VSTIMustBeChnlZero = song::Tracks[3].VSTIMustBeChnlZero = false;
    });
    ASSERT_FALSE(res.refused);
    const auto seen = SynthEvents();
    const auto count = [&](uint8_t status) {
        return std::count_if(seen.begin(), seen.end(),
                             [&](const auto& e) { return (e.data[0] & 0xF0) == status; });
    };
    EXPECT_EQ(count(0x90), 140);
    EXPECT_EQ(count(0x80), 140) << "every held key let go";
    // While all are held the instrument sounds 128 keys of velocity 1.
    EXPECT_NEAR(res.L[kBeat], 32767.0f * 128 / 127, 0.1f);
}

TEST_F(RenderVst, AMonoInstrumentSoundsOnBothSides)
{
    const std::string kars = std::string(vsttest::kVstFolder) + "Kars-vst.so";
    SKIP_WITHOUT(kars);
    Rack rack(dir, {}, {kars});
    TVstPlugIn* p = rack.LoadInstrument(kars);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->numOutputs(), 1);
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 110).NoteOff(96, 0, 60);
    const auto res = RenderWithRack(rack, smf, "mono", [&] { song::Tracks[2].VSTInstrument = p; });
    ASSERT_FALSE(res.refused);
    EXPECT_GT(*std::max_element(res.L.begin(), res.L.end()), 100.0f);
    EXPECT_EQ(res.L, res.R);
}

// Gains through the chains, against dry renders of each channel: bus 1 holds the gain fixture
// on its "Half" program.
TEST_F(RenderVst, ChainsApplyTheirGainOnceAndBypassGivesTheDryRender)
{
    Rack rack(dir, {Fixture("gain")});
    auto render = [&](const std::string& tag, std::array<bool, 2> plays = {true, true}) {
        return RenderWithRack(rack, TwoChannels(), tag, [&] {
            song::Tracks[2].Play = plays[0];
            song::Tracks[3].Play = plays[1];
        });
    };
    const auto a = render("a", {true, false}).L;
    const auto b = render("b", {false, true}).L;
    ASSERT_GT(*std::max_element(a.begin(), a.end()), 100.0f);
    ASSERT_GT(*std::max_element(b.begin(), b.end()), 100.0f);

    TVstPlugIn* gain = rack.AddEffect(1, Fixture("gain"));
    ASSERT_TRUE(gain);
    gain->SetProgram(1); // Half
    struct Case
    {
        const char* what;
        std::array<uint16_t, 2> buses;
        bool replace, bypass;
        float ga, gb;
    } cases[] = {
        {"channel 1 on the bus", {0, 1}, true, false, 1.0f, 0.5f},
        {"both on the bus: heard once", {1, 1}, true, false, 0.5f, 0.5f},
        {"mixed with the dry signal", {1, 1}, false, false, 1.5f, 1.5f},
        {"bypass", {1, 1}, true, true, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rack.buses->Chain(1)[0].replace = c.replace;
        rack.buses->MidiChnlToVSTBus[0] = c.buses[0];
        rack.buses->MidiChnlToVSTBus[1] = c.buses[1];
        rack.buses->BypassAll = c.bypass;
        rack.buses->NewVSTEffects();
        ExpectSame(render(c.what).L, Mix(a, c.ga, b, c.gb));
    }
}

TEST_F(RenderVst, MainChainsAndTheMainExUseModes)
{
    Rack rack(dir, {Fixture("gain")});
    const auto dry = RenderWithRack(rack, TwoChannels(), "dry").L;
    rack.buses->CurrentBus = kMainExBus;
    TVstPlugIn* gain = rack.AddEffect(-1, Fixture("gain"));
    ASSERT_TRUE(gain);
    gain->SetProgram(1);
    // A render to a file runs MainEx in modes "Both" and "File", not in "Spkrs".
    for (auto [mode, factor] : {std::pair{kUseForBoth, 0.5f}, {kUseToSpeakers, 1.0f}, {kUseToFile, 0.5f}}) {
        SCOPED_TRACE(mode);
        rack.buses->SetUseMode(mode);
        ExpectSame(RenderWithRack(rack, TwoChannels(), "mainex").L, Mix(dry, factor, {}, 0));
    }
    rack.buses->DropAllEffects();
    TVstPlugIn* main = rack.AddEffect(kMainBus, Fixture("gain"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main, gain) << "the idle instance is handed out again";
    main->SetProgram(1);
    ExpectSame(RenderWithRack(rack, TwoChannels(), "main").L, Mix(dry, 0.5f, {}, 0));
}

TEST_F(RenderVst, DelayOnABusIsTheDryChannelDelayedExactly)
{
    const std::string compDelay = std::string(vsttest::kLspFolder) + "comp-delay-stereo.so";
    SKIP_WITHOUT(compDelay);
    Rack rack(dir, {compDelay});
    auto render = [&](const std::string& tag, std::array<bool, 2> plays) {
        return RenderWithRack(rack, TwoChannels(), tag, [&] {
            song::Tracks[2].Play = plays[0];
            song::Tracks[3].Play = plays[1];
        });
    };
    const auto a = render("a", {true, false});
    const auto b = render("b", {false, true});
    TVstPlugIn* delay = rack.AddEffect(1, compDelay);
    ASSERT_TRUE(delay);
    constexpr int n = 300;
    int params = 0;
    for (int i = 0; i < delay->numParams(); ++i) {
        const std::string name = delay->GetParamName(i);
        if (name == "mode") delay->SetParameter(i, 0), ++params; // in samples
        if (name == "samp") delay->SetParameter(i, float(n) / 10000), ++params;
        if (name == "dry") delay->SetParameter(i, 0), ++params;
    }
    ASSERT_EQ(params, 3);
    rack.buses->MidiChnlToVSTBus[1] = 1;
    rack.buses->NewVSTEffects();
    const auto both = render("both", {true, true});
    for (size_t i = 0; i < size_t(4 * kBeat); ++i) {
        const float want = a.L[i] + (i >= n ? b.L[i - n] : 0.0f);
        ASSERT_NEAR(both.L[i], want, 0.05f) << i;
        ASSERT_NEAR(both.R[i], a.R[i] + (i >= n ? b.R[i - n] : 0.0f), 0.05f) << i;
    }
}

// Sets an LSP delay compensator to delay by `samples` without its dry signal.
int SetDelay(TVstPlugIn& delay, int samples)
{
    int params = 0;
    for (int i = 0; i < delay.numParams(); ++i) {
        const std::string name = delay.GetParamName(i);
        if (name == "mode") delay.SetParameter(i, 0), ++params; // in samples
        if (name == "samp") delay.SetParameter(i, float(samples) / 10000), ++params;
        if (name == "dry") delay.SetParameter(i, 0), ++params;
    }
    return params;
}

// A plug-in of one input and one output on the stereo main output runs once per side: in a file
// render through two copies, in a run to the speakers through a second instance that follows the
// parameters of the one the windows show.
TEST_F(RenderVst, AOneInputEffectProcessesBothSides)
{
    const std::string monoDelay = std::string(vsttest::kLspFolder) + "comp-delay-mono.so";
    SKIP_WITHOUT(monoDelay);
    Rack rack(dir, {monoDelay});
    const auto dry = RenderWithRack(rack, TwoChannels(), "dry");
    TVstPlugIn* delay = rack.AddEffect(kMainBus, monoDelay);
    ASSERT_TRUE(delay);
    ASSERT_EQ(delay->numInputs(), 1);
    ASSERT_EQ(delay->numOutputs(), 1);
    constexpr int n = 300;
    ASSERT_EQ(SetDelay(*delay, n), 3);
    const auto wet = RenderWithRack(rack, TwoChannels(), "wet");
    ASSERT_FALSE(wet.refused);
    for (size_t i = 0; i < size_t(4 * kBeat); ++i) {
        ASSERT_NEAR(wet.L[i], i >= n ? dry.L[i - n] : 0.0f, 0.05f) << i;
        ASSERT_NEAR(wet.R[i], i >= n ? dry.R[i - n] : 0.0f, 0.05f) << i;
    }

    engine::VstRunSetup setup;
    setup.toLine = true;
    setup.blockFrames = 256;
    rack.render->BeginRun(setup);
    auto impulseAt = [&](int delayed) {
        std::array<int, 2> at{-1, -1};
        for (int block = 0; block < 8; ++block) {
            std::vector<float> l(256, 0.0f), r(256, 0.0f);
            if (block == 0) l[0] = r[0] = 1000.0f;
            rack.render->BeginBlock();
            rack.render->ProcessMainEffects(l.data(), r.data(), 256);
            for (int i = 0; i < 256; ++i) {
                if (std::fabs(l[size_t(i)]) > 500 && at[0] < 0) at[0] = block * 256 + i;
                if (std::fabs(r[size_t(i)]) > 500 && at[1] < 0) at[1] = block * 256 + i;
            }
        }
        EXPECT_EQ(at[0], delayed);
        EXPECT_EQ(at[1], delayed);
    };
    impulseAt(n);
    SetDelay(*delay, 2 * n); // in the editor, while playing
    impulseAt(2 * n);
    rack.render->EndRun();
}

// A plug-in call of a file render that does not come back gives the render up with the plug-in's
// name; the file is not kept, and the next render plays.
TEST_F(RenderVst, AStuckPlugInCallGivesUpTheFileRenderNoSan)
{
    Rack rack(dir, {Fixture("stall"), Fixture("gain")});
    rack.render->SetCallLimit(std::chrono::milliseconds(300));
    TVstPlugIn* stall = rack.AddEffect(kMainBus, Fixture("stall"));
    ASSERT_TRUE(stall);
    const auto dirOut = testsupport::FreshTempDir("stuck_out");
    engine::RenderOptions o;
    o.outAudioFileName = (dirOut / "stuck.wav").string();
    const auto dirSong = testsupport::FreshTempDir("stuck_song");
    auto bank = rendertest::DcBank(dirSong);
    rendertest::RunHost host(bank);
    rendertest::LoadSong(TwoChannels().Write(dirSong / "song.mid"), bank);
    o.wavBitDepth = 2;
    engine::RenderPlugins plugins;
    plugins.vst = rack.render.get();
    engine::TRender* r =
        engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, false, o, &host, plugins);
    rendertest::WaitRun(r);
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    EXPECT_TRUE(r->GivenUp());
    engine::TRender::WaitAndFree(r); // left as it is: its thread is still inside the plug-in
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "The VST plug-in \"cvtest-stall\" did not answer in time. The render was stopped."});
    EXPECT_FALSE(std::filesystem::exists(o.outAudioFileName));
    EXPECT_FALSE(rack.render->Running());

    rack.buses->DropAllEffects();
    rack.AddEffect(kMainBus, Fixture("gain"));
    const auto next = RenderWithRack(rack, TwoChannels(), "after");
    ASSERT_FALSE(next.refused);
    EXPECT_GT(*std::max_element(next.L.begin(), next.L.end()), 100.0f);
}

// A plug-in the host deletes while the engine's snapshot holds it stays loaded until the engine
// has taken a newer snapshot.
TEST_F(RenderVst, DeletedPlugInWaitsForTheEngineToLetGo)
{
    Rack rack(dir, {Fixture("gain")});
    TVstPlugIn* gain = rack.AddEffect(1, Fixture("gain"));
    ASSERT_TRUE(gain);
    engine::VstRunSetup setup;
    setup.channelHasNoteData[0] = true;
    rack.buses->MidiChnlToVSTBus[0] = 1;
    rack.buses->NewVSTEffects();
    rack.render->BeginRun(setup);
    rack.render->BeginBlock(); // the engine holds the chain with the gain
    ASSERT_TRUE(rack.render->HasBusEffects());
    rack.buses->DropEffectFromAllBuses(gain);
    rack.host.VstPlugIns().Remove(gain);
    EXPECT_EQ(rack.render->RetiredCount(), 1u) << "still in the engine's snapshot";
    rack.render->BeginBlock(); // the engine takes the chain without it
    EXPECT_FALSE(rack.render->HasBusEffects());
    rack.render->Collect();
    EXPECT_EQ(rack.render->RetiredCount(), 0u);
    rack.render->EndRun();
}
