// A saved arrangement sounds the same in a new process: the song as mixed in memory and
// cv2-render of the saved arrangement give the same samples.
#include "render_support.h"
#include "save_fixture.h"

#include "banks/Sf2Pool.h"
#include "engine/Render.h"
#include "engine/RenderHost.h"
#include "mainwindow/Assign.h"
#include "mainwindow/MixerValues.h"
#include "mainwindow/SoundSources.h"
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"


using namespace savetest;
namespace fs = std::filesystem;
using song::Tracks;

namespace {

// What cv2-render does with its defaults, in this process: the program's steps after an open and
// the options of a run with the settings' defaults (envelope holds of the SoundBlaster scheme,
// the panel volume on the file).
std::vector<uint8_t> RenderLoaded(const fs::path& out)
{
    for (int t = 1; t <= song::NumTracks; ++t) song::Tracks[t].PerfectPitch = 0;
    mainwindow::SetDefVolAndPan();
    engine::RenderOptions o;
    o.useAudigyHolds = true;
    o.fileVolume = true;
    o.outAudioFileName = out.string();
    o.workersOverride = 1;
    mwtest::QuietRenderHost host;
    mwtest::RenderToFile(o, host);
    EXPECT_TRUE(host.errors.empty());
    return mwtest::WavSamples(out);
}

// Renders decode real banks: kept out of the sanitizer run.
class SaveRenderSlow : public SaveFixture
{
};

} // namespace

TEST_F(SaveRenderSlow, SavedArrangementRendersTheSameInANewProcess)
{
    const std::string fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2", tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const fs::path tool = testsupport::BinDir() / "cv2-render";
    if (!fs::exists(fluid) || !fs::exists(tim)) GTEST_SKIP() << "Debian SoundFonts not installed";
    if (!fs::exists(tool)) GTEST_SKIP() << "cv2-render is not built";
    banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);

    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack().Program(0, 0, 73).NoteOn(0, 0, 72, 100).NoteOff(96, 0, 72).NoteOn(0, 0, 76, 100).NoteOff(96, 0, 76);
    smf.AddTrack().Program(0, 1, 0).NoteOn(0, 1, 60, 90).NoteOff(192, 1, 60);
    smf.AddTrack().NoteOn(0, 9, 36, 110).NoteOff(48, 9, 36).NoteOn(48, 9, 38, 110).NoteOff(48, 9, 38);
    const std::string midi = (dir / "songs" / "mix.mid").string();
    smf.Write(midi);
    // The banks come from an arrangement the user made earlier; the mix is changed in memory.
    const std::string start = WriteArr("start.c2arr", "[Arrangement]\nMidi file=" + midi + "\nTrack 2 Sf2 Prog=" +
                                                          fluid + ">0:73\nTrack 4 Sf2 Prog=" + tim + ">128:0\n");
    ASSERT_EQ(mainwindow::LoadSongWithSounds(start, tim), mainwindow::orOk);
    ASSERT_EQ(song::NumTracks, 4);
    const std::pair<int, int> mix[] = {{2, -600}, {3, -250}, {4, 0}};
    for (const auto& [t, db] : mix) {
        Tracks[t].NewVolDB = int16_t(db);
        Tracks[t].NewVol = mainwindow::VolFromVolDB(Tracks[t].NewVolDB);
        Tracks[t].Play = Tracks[t].Active = true;
    }
    Tracks[2].NewPan = -40;
    Tracks[3].Play = false; // muted: must stay silent after the reopen too
    const auto before = RenderLoaded(dir / "before.wav");
    ASSERT_FALSE(before.empty());

    saveHost.chosenName = (dir / "arr" / "mixed.c2arr").string();
    ASSERT_TRUE(mainwindow::SaveArr(mainwindow::SaveSender::SaveAs));
    const std::string saved = mainwindow::SongFiles.ArrFilename;
    ASSERT_TRUE(fs::exists(saved)) << saved;

    int status = -1;
    const fs::path after = dir / "after.wav";
    const std::string output = testsupport::RunCommand("'" + tool.string() + "' --workers 1 --bank '" + tim +
                                                           "' -o '" + after.string() + "' '" + saved + "' 2>&1",
                                                       &status);
    ASSERT_EQ(status, 0) << output;
    const auto again = mwtest::WavSamples(after);
    EXPECT_EQ(again.size(), before.size());
    EXPECT_TRUE(again == before);
    song::SetSongHost(nullptr);
    mainwindow::ReadTrackSoundsHook = nullptr;
}
