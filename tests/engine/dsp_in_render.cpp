// The effects of the main output inside a song run: reverb leaves a tail after the last note,
// the equaliser shapes the signal, and both off leave the run as it was.
#include "engine/ChannelEffects.h"
#include "render_fixture.h"

#include <cmath>

using namespace rendertest;
using namespace engine;

namespace {
struct Levels
{
    uint64_t lastSound = 0; // last frame above the threshold
    float peak = 0;
    uint64_t frames = 0;
    std::vector<float> L;
};

// With installed = false the run is given no effects and uses the engine's own.
Levels RenderWithEffects(const std::filesystem::path& song, const std::string& tag, bool installed = true)
{
    const auto dir = testsupport::FreshTempDir("dsp_render_" + tag);
    auto bank = DcBank(dir);
    RunHost host(bank);
    LoadSong(song, bank);
    RenderOptions o;
    o.outAudioFileName = (dir / "out.wav").string();
    TEngineEffects fx;
    RenderPlugins plugins;
    if (installed) plugins.effects = &fx;
    TRender* r = TRender::Create(PlayModes::PlayMidiFile, true, false, false, o, &host, plugins);
    WaitRun(r);
    const auto files = r->OutputFileNames();
    TRender::WaitAndFree(r);
    Levels lv;
    if (files.empty()) {
        ADD_FAILURE() << "no output";
        return lv;
    }
    const auto res = ReadWav(files[0]);
    lv.frames = res.frames;
    lv.L = res.L;
    for (uint64_t i = 0; i < res.frames; ++i) {
        const float a = std::max(std::abs(res.L[i]), std::abs(res.R[i]));
        lv.peak = std::max(lv.peak, a);
        if (a > 20) lv.lastSound = i;
    }
    return lv;
}
} // namespace

TEST(DspInRender, MainReverbAndEqualizerReachTheOutput)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60); // half a second
    const auto song = smf.Write(testsupport::FreshTempDir("dsp_render_song") / "s.mid");
    InitEQs();
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();

    const Levels dry = RenderWithEffects(song, "dry");
    ASSERT_GT(dry.peak, 1000);
    EXPECT_LT(dry.lastSound, 22050u + 2000u) << "the dry note ends with its short release";

    ReverbSettings[0].Enabled = true;
    ReverbSettings[0].Room = 5;
    const Levels wet = RenderWithEffects(song, "wet");
    EXPECT_GT(wet.lastSound, dry.lastSound + 4410) << "a reverb tail of more than 0.1 s";
    ReverbSettings[0].Enabled = false;

    Equalizers[0].Enabled = true;
    SetEqualizerGain(Equalizers[0], -1, -15);
    const Levels cut = RenderWithEffects(song, "eq");
    // Peaking bands leave a steady level alone and cut the note's edges: the attack and release
    // change, the middle of the note does not.
    ASSERT_EQ(cut.L.size(), dry.L.size());
    float edge = 0;
    for (uint64_t i = 0; i < 200; ++i)
        edge = std::max(edge, std::abs(cut.L[i] - dry.L[i]));
    EXPECT_GT(edge, 200);
    EXPECT_NEAR(cut.L[15000], dry.L[15000], 2);
    InitEQs();
}

TEST(DspInRender, RunsWithoutInstalledEffectsFollowTheSettings)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const auto song = smf.Write(testsupport::FreshTempDir("dsp_render_own_song") / "s.mid");
    InitEQs();
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();
    const Levels dry = RenderWithEffects(song, "own_dry", false);
    ASSERT_GT(dry.peak, 1000);
    ReverbSettings[0].Enabled = true;
    ReverbSettings[0].Room = 5;
    const Levels wet = RenderWithEffects(song, "own_wet", false);
    ReverbSettings[0].Enabled = false;
    EXPECT_GT(wet.lastSound, dry.lastSound + 4410) << "the main reverb reaches a run given no effects";
}
