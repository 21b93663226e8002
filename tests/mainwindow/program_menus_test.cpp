// What the program and sound-file menus list, and the program chooser's change of the MIDI data.
#include "arr_fixture.h"

#include "banks/Sf2Riff.h"
#include "mainwindow/ProgramMenus.h"
#include "platform/IniFile.h"

using namespace mainwindow;
using song::Tracks;

namespace {

// Each test starts with the fixture's MIDI file open, so Tracks already has its rows: 1 is the
// tempo track, 2 the piano and 3 the drums.
class ProgramMenusTest : public arrtest::OpenFixture
{
  protected:
    void SetUp() override
    {
        OpenFixture::SetUp();
        // A fatal failure here makes the test framework skip the test body, so no test indexes
        // rows of a song that did not open.
        ASSERT_EQ(Open(midi), orOk);
    }
};

} // namespace

TEST_F(ProgramMenusTest, FiftyProgramsAreListedAndTheRestCounted)
{
    song::TrackInfoRec& piano = Tracks[2];
    // One more than the 50 entries a list holds, which leaves 51 - 50 = 1 to be counted in
    // leftOut.
    piano.Progs.resize(51);
    for (int j = 0; j < 51; ++j) {
        // For j = 1 this gives tick 96 and preset 1, the values that the text expected for
        // items[1] shows.
        piano.Progs[static_cast<size_t>(j)].When = j * 96;
        piano.Progs[static_cast<size_t>(j)].DefPreset = static_cast<uint8_t>(j);
    }
    piano.currProg = 3;
    const ProgramList list = BuildProgramList(2, 0);
    ASSERT_EQ(list.items.size(), 50u);
    EXPECT_EQ(list.leftOut, 1);
    EXPECT_EQ(list.current, 3);
    EXPECT_EQ(piano.numProgs, 51);
    EXPECT_EQ(list.items[1], "000096 0001.02: 000:001-Bright Acoustic => ? / ?");
    EXPECT_EQ(MoreProgramsText(list.leftOut), "... and 1 more ...");
    // This text takes the full count of 51, while MoreProgramsText takes only the remainder.
    EXPECT_NE(TooManyProgramsText(51).find("contains 51 Midi Program changes"), std::string::npos);
    // With channels counted from 1 the number is one higher.
    EXPECT_EQ(ProgramItemText(2, 1, 1).substr(16, 8), "000:002-");
}

TEST_F(ProgramMenusTest, DrumChannelsShowKitNames)
{
    song::TrackInfoRec& t = Tracks[2];
    t.Progs.resize(1);
    t.Progs[0].DefPreset = 25;
    t.Progs[0].DefBank = 0;
    // 25 is 16 + 9, so it has the same place within its sixteen channels as drum channel 9,
    // counted from 0. Channel 16 below falls on place 0 and gets the melodic name for the same
    // preset.
    t.MidiChnl = 25;
    EXPECT_NE(ProgramItemText(2, 0, 0).find("-TR-909 =>"), std::string::npos);
    t.MidiChnl = 16;
    EXPECT_NE(ProgramItemText(2, 0, 0).find("-Steel String Guitar =>"), std::string::npos);
    // The channel is still 16 here, so bank 128 alone is enough to switch to the kit names.
    t.Progs[0].DefBank = 128;
    EXPECT_NE(ProgramItemText(2, 0, 0).find("-TR-909 =>"), std::string::npos);
    EXPECT_EQ(PercussionProgram(PercussionIndexOf(40)), 40);
    // 40 survives the way to an index and back, but 41 has no entry of its own and ends at index
    // 0.
    EXPECT_EQ(PercussionIndexOf(41), 0);
}

TEST_F(ProgramMenusTest, ReferencesAndHistory)
{
    EXPECT_EQ(WithReferences("a.sf2", 1), "a.sf2 (1 reference)");
    EXPECT_EQ(WithReferences("a.sf2", 2), "a.sf2 (2 references)");
    auto bank = std::make_shared<banks::TSf2Riff>();
    Tracks[2].Progs.resize(2);
    // Two entries of one track share the bank, so the expected 2 counts program entries and not
    // tracks.
    Tracks[2].Progs[0].Sf2 = Tracks[2].Progs[1].Sf2 = bank;
    EXPECT_EQ(BankUses(bank.get()), 2);
    Tracks[2].Progs.clear();

    const std::string kept = (dir / "kept.sf2").string();
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // history is checked.
    std::ofstream(kept) << "RIFF";
    std::ofstream(host.settingsFile) << "[Last Sf2 files]\n0=" << kept
                                     << "\n1=" << (dir / "gone.sf2").string() << "\n";
    const std::vector<SoundFileItem> items = HistoryItems(host.settingsFile);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].caption, "kept.sf2");
    EXPECT_EQ(items[0].tag, -2);
    EXPECT_EQ(ItemFileName(items[0]), kept);
    // A new reader loads the settings from disk, which shows that the entry of the vanished file
    // was removed there and not just left out of the returned items.
    EXPECT_FALSE(platform::MemIniFile(host.settingsFile).ValueExists("Last Sf2 files", "1"));
    // Here the caption carries the whole path. Only the reference count is cut off; the blank and
    // the upper-case extension stay.
    EXPECT_EQ(ItemFileName({"/b/x y.SF2 (3 references)", 0, ""}), "/b/x y.SF2");
}

TEST_F(ProgramMenusTest, TheChooserEditsTheMidiData)
{
    // The piano has its program change at tick 0: it takes the new program.
    std::vector<song::TrackDataRec> inserted;
    // Records the event without putting it into the track, so the size of inserted tells how many
    // insertions were requested.
    auto insert = [&](int, const song::TrackDataRec& e) { inserted.push_back(e); };
    ASSERT_TRUE(ChangeTrackProgram(2, 40, insert));
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(Tracks[2].DefPreset, 40);
    const auto pc = std::find_if(Tracks[2].Data.begin(), Tracks[2].Data.end(),
                                 [](const song::TrackDataRec& e) { return e.Ctrl == song::evProgram; });
    ASSERT_NE(pc, Tracks[2].Data.end());
    EXPECT_EQ(pc->Note, 40);

    // The drums have none: one is inserted at tick 0 on their channel.
    Tracks[3].Progs.resize(1);
    // Starts away from tick 0 so that the later check can tell that the listed program moved along
    // with the inserted event.
    Tracks[3].Progs[0].When = 384;
    ASSERT_TRUE(ChangeTrackProgram(3, 25, insert));
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].When, 0);
    EXPECT_EQ(inserted[0].Chnl, 9);
    EXPECT_EQ(inserted[0].Note, 25);
    EXPECT_EQ(Tracks[3].Progs[0].When, 0);
    EXPECT_FALSE(ChangeTrackProgram(1, 3, insert)); // the tempo track has no channel
}
