// A real song opened with an arrangement that gives two of its tracks Debian's SoundFonts.
#include "sources_fixture.h"

#include "song/MidiIO.h"

using namespace srctest;

TEST_F(SourcesFixture, RealSongWithTwoDebianBanks)
{
    const std::string song = "/usr/share/planetblupi/music/music000.mid";
    const std::string fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                      tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(song) || !fs::exists(fluid) || !fs::exists(tim))
        GTEST_SKIP() << "Debian data not installed";
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);
    const fs::path arr = dir / "music000.c2arr";
    // Row 2 is "Melody 1" on channel 0, row 5 "Rythm" on the drum channel.
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << song << "\nTrack 2 Sf2 Prog=" << fluid
                       << ">0:73\nTrack 5 Sf2 Prog=" << tim << ">128:0\n";

    ASSERT_EQ(mainwindow::LoadSongWithSounds(arr.string(), defaultFile), mainwindow::orOk);
    ASSERT_GE(song::NumMidiTracks, 9);
    EXPECT_EQ(song::Tracks[5].MidiChnl, 9);
    int onDefault = 0;
    for (int t = 1; t <= song::NumTracks; ++t) {
        const song::TrackInfoRec& row = song::Tracks[t];
        if (row.MidiChnl < 0) continue;
        SCOPED_TRACE(t);
        // Every program of every track that has a channel sounds.
        for (const auto& prog : row.Progs) {
            ASSERT_NE(prog.PPreset, nullptr);
            ASSERT_NE(prog.Sf2, nullptr);
            EXPECT_EQ(prog.PPreset->Owner, prog.Sf2.get());
        }
        if (t == 2) {
            EXPECT_EQ(Sound(2), "FluidR3_GM.sf2 0:73");
        } else if (t == 5) {
            EXPECT_EQ(Sound(5), "TimGM6mb.sf2 128:0");
        } else {
            onDefault += row.Progs[0].Sf2 == banks::DefaultSf2;
        }
    }
    EXPECT_GT(onDefault, 0);
    song::SetSongHost(nullptr);
    mainwindow::ReadTrackSoundsHook = nullptr;
}
