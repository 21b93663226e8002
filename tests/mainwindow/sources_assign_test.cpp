// The bank and preset search of one program, its fall-backs and the commands built on it.
#include "sources_fixture.h"

#include "platform/IniFile.h"

using namespace srctest;
using mainwindow::Assign_Preset;

namespace {

// One search: the channel and the program's own bank and preset go in, the sound that must be
// found comes out. Channels 9 and 25 are the drum channels of the first and second port (25 = 16 +
// 9).
struct SearchCase
{
    const char* name;
    int chnl;
    int bank, preset;     // the file's bank select and program
    const char* expected; // "file bank:preset"
    bool message;         // the "Preset not found" information
};

} // namespace

TEST_F(SourcesFixture, SearchFallsBackAsTheTableSays)
{
    // The gaps matter as much as the entries: there is no 8:3 but a 0:3, no melodic 30 in either
    // bank, and no drum kit 5:3 but a 128:3. Each gap drives one row of the table.
    const std::string a = WriteBank(dir / "a.sf2", {{0, 3}, {0, 25}, {8, 25}, {128, 3}, {128, 40}});
    const SearchCase cases[] = {
        {"pair held", 0, 8, 25, "a.sf2 8:25", false},
        {"variation falls to bank 0 of the same bank", 0, 8, 3, "a.sf2 0:3", false},
        {"missing melodic program goes to the default", 0, 8, 30, "default.sf2 0:30", true},
        {"drum kit of the same bank", 9, 5, 3, "a.sf2 128:3", false},
        {"drum kit on the second port", 25, 5, 3, "a.sf2 128:3", false},
        {"missing drum kit: the default's closest kit", 9, 5, 14, "default.sf2 128:16", false},
        {"drum bank with a missing kit", 9, 128, 7, "default.sf2 128:0", false},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before AddTrack, so that the new track is number 1 again, the number
        // passed to Assign_Preset.
        song::ResetTracksForOpen();
        host.messages.clear();
        AddTrack(c.chnl, {{c.bank, c.preset}});
        // With {0} the search starts from the program's own bank and preset. The last two
        // arguments are an alternative preset and bank, in that order, which come into play with
        // member 1.
        EXPECT_TRUE(Assign_Preset(1, 0, a, false, {0}, 0, -1));
        EXPECT_EQ(Sound(1), c.expected);
        EXPECT_EQ(HasMessage(mainwindow::kPresetNotFoundText), c.message);
    }
}

TEST_F(SourcesFixture, OnePresetBankAlwaysPlaysItsPreset)
{
    const std::string one = WriteBank(dir / "one.sf2", {{5, 7}});
    AddTrack(0, {{0, 40}});
    AddTrack(9, {{128, 0}});
    EXPECT_TRUE(Assign_Preset(1, -1, one, false, {0}, 0, -1));
    // Even an explicit request for drum kit 3 in bank 128 on a drum track gives 5:7. With one
    // preset in the file there is nothing to search, and so no message.
    EXPECT_TRUE(Assign_Preset(2, -1, one, false, {1}, 3, 128));
    EXPECT_EQ(Sound(1), "one.sf2 5:7");
    EXPECT_EQ(Sound(2), "one.sf2 5:7");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(SourcesFixture, TrackWithoutProgramsGetsOneOnTheDefault)
{
    song::TrackInfoRec& row = AddTrack(0, {});
    // "*" stands for the default SoundFont. The track has no program to read a number from, so the
    // requested 25 in bank 0 is used and is also remembered in altPreset and altBank.
    EXPECT_TRUE(Assign_Preset(1, 0, "*", false, {1}, 25, 0));
    ASSERT_EQ(row.Progs.size(), 1u);
    EXPECT_EQ(Sound(1), "default.sf2 0:25");
    EXPECT_EQ(row.altBank, 0);
    EXPECT_EQ(row.altPreset, 25);
    // A track without a channel gets nothing.
    AddTrack(-1, {{0, 0}});
    EXPECT_FALSE(Assign_Preset(2, 0, "*", false, {0}, 0, -1));
    EXPECT_EQ(song::Tracks[2].Progs[0].PPreset, nullptr);
}

TEST_F(SourcesFixture, MutedTrackAndLoadingTakeBankZeroWithoutAsking)
{
    const std::string a = WriteBank(dir / "a.sf2", {{0, 0}, {0, 25}});
    // The bank has neither 8:30 nor 0:30, so member 4 would bring up the chooser. Turning Play off
    // is what suppresses it, along with the message.
    AddTrack(0, {{8, 30}}).Play = false;
    EXPECT_TRUE(Assign_Preset(1, 0, a, false, {4}, 0, -1));
    EXPECT_TRUE(host.chooserCalls.empty());
    EXPECT_FALSE(HasMessage(mainwindow::kPresetNotFoundText));
    // Resolved from bank 0 of the assigned file: its nearest entry, preset 0.
    EXPECT_EQ(Sound(1), "a.sf2 0:0");
}

TEST_F(SourcesFixture, UserChoosesWhenAskedAndPlaying)
{
    const std::string a = WriteBank(dir / "a.sf2", {{0, 0}, {0, 25}, {0, 26}});
    AddTrack(0, {{8, 30}});
    // The bank lacks preset 30 in both bank 8 and bank 0, so the search really fails and the
    // chooser is asked. The choice 0:26 differs from what the muted track got above, which shows
    // that the answer was used.
    host.choice = std::make_pair(0, 26);
    EXPECT_TRUE(Assign_Preset(1, 0, a, false, {4}, 0, -1));
    EXPECT_EQ(host.chooserCalls, std::vector<int>{1});
    EXPECT_EQ(Sound(1), "a.sf2 0:26");
    // Member 5 asks at once, before any override or fall-back.
    host.chooserCalls.clear();
    host.choice = std::make_pair(0, 0);
    // Preset 99 is requested through member 1 but does not exist in the bank. It plays no part,
    // because the chooser's answer, 0:0, is taken first.
    EXPECT_TRUE(Assign_Preset(1, 0, a, false, {1, 5}, 99, 0));
    EXPECT_EQ(host.chooserCalls, std::vector<int>{1});
    EXPECT_EQ(Sound(1), "a.sf2 0:0");
}

TEST_F(SourcesFixture, FailedBankIsNotRetriedInTheSameRun)
{
    const std::string a = WriteBank(dir / "a.sf2", {{0, 25}});
    AddTrack(0, {{0, 25}});
    // This first assignment gives the program a sound, so the failed one below has something to
    // leave in place.
    ASSERT_TRUE(Assign_Preset(1, 0, a, false, {0}, 0, -1));
    const fs::path bad = dir / "bad.sf2";
    // The file exists but has no valid content, so the failure comes from opening the bank and not
    // from a missing path.
    std::ofstream(bad, std::ios::binary) << "not a bank";

    EXPECT_FALSE(Assign_Preset(1, 0, bad.string(), false, {0}, 0, -1));
    EXPECT_TRUE(HasMessage("Could not open SoundFont file \"" + bad.string() + "\""));
    EXPECT_EQ(Sound(1), "a.sf2 0:25"); // the program keeps what it had

    // Even once the file is readable it stays replaced by the default for this run.
    WriteBank(bad, {{0, 25}});
    host.messages.clear();
    EXPECT_TRUE(Assign_Preset(1, 0, bad.string(), false, {0}, 0, -1));
    EXPECT_TRUE(HasMessage("The file " + bad.string() + " could recently not be opened."));
    EXPECT_EQ(Sound(1), "default.sf2 0:25");
}

TEST_F(SourcesFixture, OverridesByBankAndProgram)
{
    // This bank has neither the melodic program 30 nor a drum kit, so the sounds found below come
    // from the overrides or the default. The other bank holds the targets of the overrides.
    const std::string a = WriteBank(dir / "a.sf2", {{0, 0}, {0, 1}});
    const std::string c = WriteBank(dir / "c.sf2", {{0, 30}, {3, 30}, {128, 5}});
    auto& table = banks::Sf2Overrides();
    // After four leading lines, the second column is the program counted from 1 and the third is
    // the bank: "1, 31, 8, 0" is bank 8, program 30.
    table.LoadInstrumentTable("1\n2\n3\n4\n0, 31, 0, 0, Guitar\n1, 31, 8, 0, Guitar GS\n5, 1, 128, 0, Kit\n");
    platform::MemIniFile ini(host.settingsFile);
    // The section carries the program counted from 0, and the key joins the first, fourth and
    // third columns of the table row: "1, 31, 8, 0" gives 1-0-8. The value names the file, then
    // the preset's name, bank and number, so this one leads to 3:30.
    ini.WriteString("Bank 30 Override", "1-0-8", c + "|Over|3|30|0");
    ini.WriteString("Bank 0 Override", "5-0-128", c + "|Kit|128|5|0");
    // The settings are written to disk first, because ReadOverrides takes them from the file and
    // not from this object.
    ASSERT_TRUE(ini.UpdateFile());
    table.ReadOverrides(host.settingsFile, {});

    AddTrack(0, {{8, 30}});
    AddTrack(9, {{128, 0}});
    AddTrack(0, {{0, 30}});
    EXPECT_TRUE(Assign_Preset(1, 0, a, false, {0}, 0, -1));
    EXPECT_TRUE(Assign_Preset(2, 0, a, false, {0}, 0, -1));
    EXPECT_TRUE(Assign_Preset(3, 0, a, false, {0}, 0, -1));
    EXPECT_EQ(Sound(1), "c.sf2 3:30");       // the user's row for bank 8, program 30
    EXPECT_EQ(Sound(2), "c.sf2 128:5");      // the user's drum kit
    EXPECT_EQ(Sound(3), "default.sf2 0:30"); // the GM row filled from the default SoundFont
    EXPECT_FALSE(HasMessage(mainwindow::kPresetNotFoundText));
}

TEST_F(SourcesFixture, FindPresetResolvesForTheEngine)
{
    AddTrack(9, {{128, 0}});
    // Both variables are filled by Find_Preset. The bank starts empty, so the first call puts the
    // default there, and the following calls pass it in again.
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = nullptr;
    // No bank given: the default; a missing kit takes the closest one.
    mainwindow::Find_Preset(0, bank, 12, 128, true, false, preset, false);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(bank, banks::DefaultSf2);
    EXPECT_EQ(preset->Preset, 16);
    // A melodic variation becomes bank 0; nothing at all: preset 0 of the default.
    mainwindow::Find_Preset(0, bank, 25, 17, false, false, preset, false);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->Bank, 0);
    EXPECT_EQ(preset->Preset, 25);
    mainwindow::Find_Preset(0, bank, 99, 0, false, false, preset, false);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->Preset, 0);
    // With a track, its current program takes the preset and its bank.
    mainwindow::Find_Preset(1, bank, 0, 128, false, false, preset, false);
    EXPECT_EQ(Sound(1), "default.sf2 128:0");
}

TEST_F(SourcesFixture, AssignFileToChannelAndHistory)
{
    const std::string a = WriteBank(dir / "a.sf2", {{0, 0}, {0, 25}, {0, 30}});
    AddTrack(0, {{0, 25}});
    AddTrack(0, {{0, 0}, {0, 30}});
    AddTrack(1, {{0, 30}});
    // The focused track decides which channel is assigned. Tracks 1 and 2 are both on channel 0
    // and get the file, while track 3 on channel 1 is left alone.
    host.focused = 1;
    mainwindow::AssignSf2FileClick(a);
    EXPECT_EQ(Sound(1), "a.sf2 0:25");
    EXPECT_EQ(Sound(2, 0), "a.sf2 0:0"); // two programs: only the current one
    EXPECT_EQ(Sound(2, 1), "none");
    // Moving the current program and assigning again reaches the second entry. The assignment must
    // not move currProg back.
    song::Tracks[2].currProg = 1;
    mainwindow::AssignSf2FileClick(a);
    EXPECT_EQ(Sound(2, 1), "a.sf2 0:30");
    EXPECT_EQ(song::Tracks[2].currProg, 1);
    EXPECT_EQ(Sound(3), "none"); // another channel

    platform::MemIniFile ini(host.settingsFile);
    // The same file was assigned twice, yet it is listed once.
    EXPECT_EQ(ini.ReadSection("Last Sf2 files").size(), 1u);
    EXPECT_EQ(ini.ReadString("Last Sf2 files", "0", ""), a);

    mainwindow::AssignSf2FileClick((dir / "x.txt").string());
    EXPECT_TRUE(HasMessage(mainwindow::kFileTypeNotSupportedText));
}

TEST_F(SourcesFixture, CancelledDialogRestoresThePreviewedTrack)
{
    const std::string a = WriteBank(dir / "a.sf2", {{0, 0}, {0, 25}, {0, 30}});
    AddTrack(0, {{0, 25}});
    ASSERT_TRUE(Assign_Preset(1, 0, a, false, {0}, 0, -1));
    host.focused = 1;
    // The preview plays another preset of another bank, then the user cancels.
    host.onChooseSoundFile = [&] { Assign_Preset(1, -1, defaultFile, false, {1}, 30, 0); };
    mainwindow::AssignSf2FileClick();
    EXPECT_EQ(Sound(1), "a.sf2 0:25");
    // The remembered alternative preset is restored as well, not just the sound. Otherwise the 30
    // of the preview would stay behind.
    EXPECT_EQ(song::Tracks[1].altPreset, 25);
    // A VST instrument the catalogue does not know becomes a default-SoundFont assignment.
    EXPECT_TRUE(Assign_Preset(1, 0, "/plugins/synth.dll", false, {1}, 30, 0));
    EXPECT_EQ(Sound(1), "default.sf2 0:30");
}

TEST_F(SourcesFixture, HistoryKeepsAtMost41Entries)
{
    platform::MemIniFile ini(host.settingsFile);
    // The list is filled to its limit, old0 to old40, so adding one more entry has to push one
    // out.
    for (int i = 0; i < 41; ++i)
        ini.WriteString("Last Sf2 files", std::to_string(i), "/banks/old" + std::to_string(i) + ".sf2");
    ASSERT_TRUE(ini.UpdateFile());

    mainwindow::AddToLastSf2Files("/banks/new.sf2");
    platform::MemIniFile after(host.settingsFile);
    auto keys = after.ReadSection("Last Sf2 files");
    ASSERT_EQ(keys.size(), 41u);
    EXPECT_EQ(after.ReadString("Last Sf2 files", "0", ""), "/banks/new.sf2");
    EXPECT_EQ(after.ReadString("Last Sf2 files", "1", ""), "/banks/old0.sf2");
    // The new file takes key 0 and the others move up by one: old39 lands on key 40 and old40
    // drops out.
    EXPECT_EQ(after.ReadString("Last Sf2 files", "40", ""), "/banks/old39.sf2");

    // A known file (any case) and the default leave the list alone.
    mainwindow::AddToLastSf2Files("/BANKS/OLD7.sf2");
    mainwindow::AddToLastSf2Files(defaultFile);
    platform::MemIniFile again(host.settingsFile);
    EXPECT_EQ(again.ReadString("Last Sf2 files", "0", ""), "/banks/new.sf2");
    // old7 is still at key 8, where the first insertion moved it, and it keeps its stored
    // spelling. A file that is already known is not moved to the front.
    EXPECT_EQ(again.ReadString("Last Sf2 files", "8", ""), "/banks/old7.sf2");
}

TEST(SourcesRealBanks, DebianSoundFonts)
{
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2",
                      fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    // The skip comes before any global is changed, so nothing has to be cleaned up on that path.
    if (!fs::exists(tim) || !fs::exists(fluid)) GTEST_SKIP() << "Debian SoundFonts not installed";
    ScriptedHost host;
    // This test has no fixture and sets up the shared state itself: the host, an empty assignment
    // state, a new pool, no overrides and the default SoundFont.
    mainwindow::SetAssignHost(&host);
    mainwindow::Assigning = {};
    banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
    banks::Sf2Overrides().Clear();
    banks::DefaultSf2File = tim;
    banks::DefaultSf2 = banks::TSf2Riff::Create(tim, false, false);
    struct Case
    {
        int chnl, bank, preset;
        const char* file;
        int wantBank, wantPreset;
    } cases[] = {
        {0, 8, 25, "FluidR3_GM.sf2", 8, 25}, // a GS variation FluidR3 has
        {0, 8, 27, "FluidR3_GM.sf2", 0, 27}, // one it lacks: bank 0 of the same file
        {9, 128, 25, "FluidR3_GM.sf2", 128, 25}, {25, 128, 1, "FluidR3_GM.sf2", 128, 1},
        {9, 128, 26, "TimGM6mb.sf2", 128, 25}, // kit missing: the default's closest kit
    };
    for (const Case& c : cases) {
        // The tracks are emptied for each row while the pool is kept, so the large banks need not
        // be given up between rows.
        song::ResetTracksForOpen();
        song::NumTracks = song::NumMidiTracks = 1;
        song::TrackInfoRec& row = song::Tracks[1];
        row.MidiChnl = static_cast<int8_t>(c.chnl);
        row.Play = true;
        row.Progs.resize(1);
        row.Progs[0].DefBank = static_cast<uint8_t>(c.bank);
        row.Progs[0].DefPreset = static_cast<uint8_t>(c.preset);
        SCOPED_TRACE(std::to_string(c.chnl) + " " + std::to_string(c.bank) + ":" + std::to_string(c.preset));
        EXPECT_TRUE(Assign_Preset(1, 0, fluid, false, {0}, 0, -1));
        // The preset and its bank are dereferenced below, so a missing result has to stop the test
        // here.
        ASSERT_NE(row.Progs[0].PPreset, nullptr);
        EXPECT_EQ(fs::path(row.Progs[0].Sf2->FileName).filename(), c.file);
        EXPECT_EQ(row.Progs[0].PPreset->Bank, c.wantBank);
        EXPECT_EQ(row.Progs[0].PPreset->Preset, c.wantPreset);
    }
    // The tracks give up their banks before the pool is emptied and the default released. The host
    // is a local variable, so its pointer must be taken out before the function returns.
    song::ResetTracksForOpen();
    banks::Sf2Pool->Clear();
    banks::DefaultSf2.reset();
    banks::DefaultSf2File.clear();
    mainwindow::SetAssignHost(nullptr);
}
