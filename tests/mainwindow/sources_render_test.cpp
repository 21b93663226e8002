// Each track of an arrangement sounds from the bank the arrangement gives it: a solo render of
// the track equals a render of the song with only that bank.
#include "render_support.h"
#include "sources_fixture.h"

#include "engine/Render.h"
#include "engine/RenderHost.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <algorithm>

using namespace srctest;

namespace {

// Renders the loaded song with only one track playing; the samples of the WAV file.
std::vector<uint8_t> RenderSolo(int solo, const fs::path& out)
{
    for (int t = 1; t <= song::NumTracks; ++t) {
        song::TrackInfoRec& row = song::Tracks[t];
        row.NewVol = row.DefVol = 127;
        row.Play = row.Active = t == solo;
    }
    engine::RenderOptions o;
    o.sampleRate = 44100;
    o.audioFileType = 0;
    o.wavBitDepth = 0;
    o.outAudioFileName = out.string();
    mwtest::QuietRenderHost host;
    const auto files = mwtest::RenderToFile(o, host);
    EXPECT_TRUE(host.errors.empty());
    if (files.empty()) return {};
    return mwtest::WavSamples(files[0]);
}

// Renders decode real banks: kept out of the sanitizer run.
class SourcesRenderSlow : public SourcesFixture
{
};

} // namespace

TEST_F(SourcesRenderSlow, EachTrackFromItsBank)
{
    const std::string fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                      tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(fluid) || !fs::exists(tim)) GTEST_SKIP() << "Debian SoundFonts not installed";
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);
    song::ArrPath.clear();

    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack()
        .Program(0, 0, 73)
        .NoteOn(0, 0, 72, 100)
        .NoteOff(96, 0, 72)
        .NoteOn(0, 0, 76, 100)
        .NoteOff(96, 0, 76);
    smf.AddTrack().NoteOn(0, 9, 36, 110).NoteOff(48, 9, 36).NoteOn(48, 9, 38, 110).NoteOff(48, 9, 38);
    const fs::path midi = dir / "duet.mid";
    smf.Write(midi.string());
    const fs::path arr = dir / "duet.c2arr";
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi.string() << "\nTrack 2 Sf2 Prog=" << fluid
                       << ">0:73\nTrack 3 Sf2 Prog=" << tim << ">128:0\n";

    ASSERT_EQ(mainwindow::LoadSongWithSounds(arr.string(), defaultFile), mainwindow::orOk);
    const auto flute = RenderSolo(2, dir / "arr2.wav");
    const auto drums = RenderSolo(3, dir / "arr3.wav");

    ASSERT_EQ(mainwindow::LoadSongWithSounds(midi.string(), fluid), mainwindow::orOk);
    const auto fluteRef = RenderSolo(2, dir / "fluid2.wav");
    ASSERT_EQ(mainwindow::LoadSongWithSounds(midi.string(), tim), mainwindow::orOk);
    const auto drumsRef = RenderSolo(3, dir / "tim3.wav");
    const auto fluteOther = RenderSolo(2, dir / "tim2.wav");

    auto sounds = [](const std::vector<uint8_t>& b) {
        return std::any_of(b.begin(), b.end(), [](uint8_t x) { return x != 0; });
    };
    ASSERT_TRUE(sounds(flute));
    ASSERT_TRUE(sounds(drums));
    EXPECT_EQ(flute.size(), fluteRef.size());
    EXPECT_EQ(drums.size(), drumsRef.size());
    EXPECT_TRUE(flute == fluteRef);
    EXPECT_TRUE(drums == drumsRef);
    EXPECT_FALSE(flute == fluteOther); // the banks really differ
    song::SetSongHost(nullptr);
    mainwindow::ReadTrackSoundsHook = nullptr;
}
