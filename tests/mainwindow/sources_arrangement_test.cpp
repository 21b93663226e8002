// Sound sources read from arrangements: entries, moved and missing bank files, replacements.
#include "sources_fixture.h"

#include "arr_fixture.h"
#include "platform/IniFile.h"
#include "song/Common.h"

#include <cstdlib>

using namespace srctest;

namespace {

// Opens real arrangement files through OpenFile with two scripted hosts: openHost answers the
// questions of opening, while the inherited host answers those about sound sources.
class ArrSources : public SourcesFixture
{
  protected:
    void SetUp() override
    {
        SourcesFixture::SetUp();
        fs::create_directories(dir / "songs");
        fs::create_directories(dir / "arr");
        song::ArrPath = (dir / "arr").string() + "/";
        // Both hosts use one settings file, so opening and bank assignment work with the same
        // settings.
        openHost.settingsFile = host.settingsFile;
        mainwindow::SetOpenHost(&openHost);
        song::SetSongHost(&songHost);
        mainwindow::InstallSoundSourceReader();
        song::ArrChanged = false;
        midi = (dir / "songs" / "song.mid").string();
        Song().Write(midi);
    }
    void TearDown() override
    {
        // The hook and the hosts are globals, and the hosts are members of this fixture. They are
        // detached before the base tear-down so that nothing points into a destroyed test.
        mainwindow::ReadTrackSoundsHook = nullptr;
        mainwindow::SetOpenHost(nullptr);
        song::SetSongHost(nullptr);
        song::ArrPath.clear();
        SourcesFixture::TearDown();
    }

    // Tempo track, a piano with two programs, drums, and two more melodic tracks.
    static testsupport::SmfBuilder Song()
    {
        // Times are deltas to the previous event. The second program change on track 2 gives it
        // two program entries, which the tests fill from lists such as "0:5; 0:7". Tracks are
        // numbered from 1 and channels from 0, so the drums on channel 9 are track 3.
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
        smf.AddTrack()
            .Program(0, 0, 1)
            .NoteOn(0, 0, 60, 100)
            .NoteOff(96, 0, 60)
            .Program(0, 0, 2)
            .NoteOn(0, 0, 62, 100)
            .NoteOff(96, 0, 62);
        smf.AddTrack().NoteOn(0, 9, 36, 100).NoteOff(48, 9, 36);
        smf.AddTrack().Program(0, 1, 3).NoteOn(0, 1, 60, 100).NoteOff(96, 1, 60);
        smf.AddTrack().Program(0, 2, 3).NoteOn(0, 2, 60, 100).NoteOff(96, 2, 60);
        return smf;
    }

    // Each call overwrites the same file. The keys follow the section header directly, so they
    // must be complete lines of the [Arrangement] section.
    std::string WriteArr(const std::string& keys)
    {
        fs::path p = dir / "arr" / "song.c2arr";
        std::ofstream(p, std::ios::binary) << "[Arrangement]\nMidi file=" << midi << "\n" << keys;
        return p.string();
    }

    int Open(const std::string& arr, bool noMessages)
    {
        mainwindow::SongFiles.MidiFileName = arr;
        return mainwindow::OpenFile(noMessages);
    }

    arrtest::RecordingHost openHost;
    mainwindow::SoundSongHost songHost;
    std::string midi;
};

} // namespace

TEST_F(ArrSources, WindowsPathsFoundUnderAMountPoint)
{
    const fs::path mnt = dir / "mnt";
    // The folders repeat the Windows paths without the drive: C:\Banks\Piano.sf2 is found as
    // Banks/Piano.sf2 below the mount point. Each bank has several presets, because a bank with
    // just one would play it whatever the entry asks for.
    WriteBank(mnt / "Banks" / "Piano.sf2", {{0, 5}, {0, 7}, {0, 9}});
    WriteBank(mnt / "Kits" / "Drums.sf2", {{128, 0}, {128, 16}});
    WriteBank(mnt / "Banks" / "Strings.sf2", {{0, 48}, {0, 49}});
    // The variable has to be set before the open, since the paths are resolved while the
    // arrangement is read.
    setenv("CV_MOUNT_POINTS", mnt.c_str(), 1);
    // The entries of track 2 fill its programs in order, and the silent entry 1 affects Progs[0]
    // alone. The drum entry names an .sfArk file, yet the .sf2 of the same base name is taken, and
    // its 0:16 becomes 128:16.
    const std::string arr =
        WriteArr("Track 2 Sf2 Prog=C:\\Banks\\Piano.sf2>0:5; 0:7\n"
                 "Track 2 Silent Progs=1\n"
                 "Track 3 Sf2 Prog=C:\\Kits\\Drums.sfArk>0:16\n" // bank 0 on drums reads 128
                 "Track 4 Sf2 Prog=C:\\Banks\\Strings.sf2>0:49\n"
                 "Track 4 Ignore Bank Numbers=1\nTrack 4 LockPresetLive=1\n");
    ASSERT_EQ(Open(arr, true), mainwindow::orOk);

    EXPECT_EQ(Sound(2, 0), "Piano.sf2 0:5");
    EXPECT_EQ(Sound(2, 1), "Piano.sf2 0:7");
    EXPECT_TRUE(song::Tracks[2].Progs[0].Silent);
    EXPECT_FALSE(song::Tracks[2].Progs[1].Silent);
    EXPECT_EQ(Sound(3), "Drums.sf2 128:16");
    EXPECT_EQ(Sound(4), "Strings.sf2 0:49");
    EXPECT_TRUE(song::Tracks[4].IgnoreBanks);
    EXPECT_TRUE(song::Tracks[4].LockPresetLive);
    EXPECT_EQ(Sound(5), "default.sf2 0:0");  // no entry: the default SoundFont
    EXPECT_EQ(song::Tracks[1].MidiChnl, -1); // the tempo track has no sound source
    EXPECT_TRUE(song::ArrChanged);           // the next save stores the new paths
    // The program holds the full path on this machine and not the Windows path it was read from.
    EXPECT_EQ(song::Tracks[2].Progs[0].Sf2->FileName, (mnt / "Banks" / "Piano.sf2").string());
}

TEST_F(ArrSources, MissingBankReplacedOnceThenByQuestion)
{
    const std::string found = WriteBank(dir / "found" / "Renamed.sf2", {{0, 3}, {0, 4}});
    const std::string arr = WriteArr("Track 2 Sf2 Prog=C:\\Gone\\Lost.sf2>0:4; 0:3\n"
                                     "Track 4 Sf2 Prog=C:\\Gone\\Lost.sf2>0:3\n"
                                     "Track 5 Sf2 Prog=C:\\Gone\\Lost.sf2>0:4\n");
    // One located file is enough for three tracks: the dialog opens for track 2, the question
    // comes for track 4, and "Yes to all" covers track 5. The expected counts of one dialog and
    // one question follow from this.
    host.located = {found};
    openHost.answers = {}; // the final notice takes its default
    host.answers = {song::mrYesToAll};
    ASSERT_EQ(Open(arr, false), mainwindow::orOk);

    ASSERT_EQ(host.dialogTitles.size(), 1u);
    EXPECT_EQ(host.dialogTitles[0], "SoundFont file missing for channel 0 - look for it");
    // The second track asks once; after "Yes to all" the third is not asked.
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "Missing SoundFont file: replace \"C:\\Gone\\Lost.sf2\" with \"" + found + "\"?");
    // The replacement changes the file but keeps the preset of each entry, including the order 0:4
    // then 0:3 on track 2.
    EXPECT_EQ(Sound(2, 0), "Renamed.sf2 0:4");
    EXPECT_EQ(Sound(2, 1), "Renamed.sf2 0:3");
    EXPECT_EQ(Sound(4), "Renamed.sf2 0:3");
    EXPECT_EQ(Sound(5), "Renamed.sf2 0:4");
    EXPECT_TRUE(song::ArrChanged);
    ASSERT_FALSE(openHost.questions.empty());
    // The notice about the changed arrangement comes last, after the tracks have their sounds, and
    // goes to the host for opening.
    EXPECT_EQ(openHost.questions.back(),
              "The Arrangement has changed!\nSome SoundFonts have been replaced or the path has changed");
}

TEST_F(ArrSources, UnfoundBanksAndInstrumentsFallBackToTheDefault)
{
    const std::string arr = WriteArr("Track 2 Sf2 Prog=/nowhere/A.sf2>0:25\n"
                                     "Track 4 VSTi=/nowhere/synth.so>1>3>0>1\n"
                                     "Track 5 Sf2 Prog=/nowhere/B.sf2>0:30\n");
    // Batch: no dialog at all.
    ASSERT_EQ(Open(arr, true), mainwindow::orOk);
    EXPECT_TRUE(host.dialogTitles.empty());
    // Losing the bank file does not lose the preset: 0:25 is looked up in the default SoundFont
    // instead. An unknown instrument has no such number to keep and ends at 0:0.
    EXPECT_EQ(Sound(2, 0), "default.sf2 0:25");
    EXPECT_EQ(Sound(4), "default.sf2 0:0"); // the instrument is not in the catalogue
    EXPECT_EQ(Sound(5), "default.sf2 0:30");

    // With messages, cancelling the dialog gives the default too.
    host.messages.clear();
    ASSERT_EQ(Open(arr, false), mainwindow::orOk);
    // One dialog for each of the two missing SoundFont files. The unknown instrument on track 4
    // opens none.
    EXPECT_EQ(host.dialogTitles.size(), 2u);
    EXPECT_EQ(Sound(5), "default.sf2 0:30");
}
