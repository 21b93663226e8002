// The "Set default SoundFont file" command: moving tracks, small banks, group files, last resorts.
#include "sources_fixture.h"

#include "platform/IniFile.h"

using namespace srctest;

namespace {

// Adds two banks to the fixture's default.sf2: newDefault with the presets 0:0 to 0:127, and
// small, which is one preset short of that. The 128 programs of bank 0 are the line between a
// default that is accepted quietly and one that brings up a warning.
class DefaultSf2Command : public SourcesFixture
{
  protected:
    void SetUp() override
    {
        SourcesFixture::SetUp();
        std::vector<std::pair<int, int>> full;
        for (int p = 0; p < 128; ++p)
            full.emplace_back(0, p);
        newDefault = WriteBank(dir / "new.sf2", full);
        // Drops the last pair, 0:127, so small.sf2 gets 127 presets, 0:0 to 0:126.
        full.pop_back();
        small = WriteBank(dir / "small.sf2", full);
    }

    // Three tracks on the current default.
    void ThreeTracksOnDefault()
    {
        // Rows count from 1 and channels from 0, so track 1 gets channel 0. A failed ASSERT in a
        // helper leaves only the helper, and the calling test would run on.
        for (int t = 1; t <= 3; ++t) {
            AddTrack(t - 1, {{0, 25}});
            ASSERT_TRUE(mainwindow::Assign_Preset(t, 0, "*", false, {0}, 0, -1));
        }
    }

    std::string newDefault, small;
};

} // namespace

TEST_F(DefaultSf2Command, TracksMoveExceptTheFirstAndTheOldBankLivesOn)
{
    ThreeTracksOnDefault();
    // A weak pointer lets the test watch the bank's lifetime without prolonging it; a shared one
    // would keep the last check from passing.
    std::weak_ptr<banks::TSf2Riff> oldBank = banks::DefaultSf2;
    // Program numbers in the text are one higher than the index of Rows: the line with 26 is read
    // back through Rows(25), the one with 100 through Rows(99).
    banks::Sf2Overrides().LoadInstrumentTable("1\n2\n3\n4\n0, 26, 0, 0, Guitar\n0, 100, 0, 0, Atmosphere\n");
    banks::Sf2Overrides().ReadOverrides("", {});
    host.defaultChoices = {newDefault};
    host.answers = {song::mrYes};
    mainwindow::SongFiles.ArrFilename = (dir / "song.c2arr").string();

    mainwindow::SetDefSf2FileClick();

    EXPECT_EQ(banks::DefaultSf2File, newDefault);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "Do you want to change the SoundFont now for all tracks with the current default "
              "SoundFont assigned?");
    EXPECT_EQ(Sound(1), "default.sf2 0:25"); // track 1 keeps its bank
    EXPECT_EQ(Sound(2), "new.sf2 0:25");
    EXPECT_EQ(Sound(3), "new.sf2 0:25");
    EXPECT_EQ(platform::MemIniFile(host.settingsFile).ReadString("Files", "Default SoundFont", ""),
              newDefault);
    EXPECT_EQ(banks::Sf2Overrides().Rows(25)[0].SoundFont, newDefault); // old default held it, new one too
    // default.sf2 has no preset 0:99, so this row stays without a file although new.sf2 does hold
    // that preset.
    EXPECT_EQ(banks::Sf2Overrides().Rows(99)[0].SoundFont, "");
    EXPECT_FALSE(mainwindow::DefaultSoundFont.SelectingDefaultSf2);

    // The old default bank stays while track 1 plays from it, and goes when nothing does.
    ASSERT_FALSE(oldBank.expired());
    EXPECT_EQ(song::Tracks[1].Progs[0].PPreset->Owner, oldBank.lock().get());
    // Three steps come before the expiry check: track 1 leaves the old bank, the pool is updated,
    // and the state of the last assignment is emptied.
    ASSERT_TRUE(mainwindow::Assign_Preset(1, 0, newDefault, false, {0}, 0, -1));
    banks::Sf2Pool->Update(true);
    mainwindow::Assigning = {};
    EXPECT_TRUE(oldBank.expired());
}

TEST_F(DefaultSf2Command, LiveInputMovesEveryTrackWithoutAsking)
{
    ThreeTracksOnDefault();
    // The setup is that of the test before; with live input on, track 1 moves as well and no
    // question comes up.
    host.midiInput = true;
    host.defaultChoices = {newDefault};
    mainwindow::SetDefSf2FileClick();
    EXPECT_TRUE(host.questions.empty());
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ(Sound(t), "new.sf2 0:25");
}

TEST_F(DefaultSf2Command, SameFileOrCancelChangesNothing)
{
    ThreeTracksOnDefault();
    // Only one choice is queued, so the second call finds the queue empty and the host returns
    // nullopt, which stands for a cancelled dialog.
    host.defaultChoices = {defaultFile};
    mainwindow::SetDefSf2FileClick();
    mainwindow::SetDefSf2FileClick(); // cancelled
    EXPECT_EQ(banks::DefaultSf2File, defaultFile);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(DefaultSf2Command, SmallBankWarning)
{
    const std::string warning = "The default SoundFont file does not contain Presets";
    // 127 presets: warned; "Yes" means choose another: the 128-preset bank, not warned.
    host.defaultChoices = {small, newDefault};
    host.answers = {song::mrYes};
    mainwindow::SetDefSf2FileClick();
    ASSERT_EQ(host.questions.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves the
    // rest of the text free.
    EXPECT_EQ(host.questions[0].rfind(warning, 0), 0u);
    EXPECT_EQ(banks::DefaultSf2File, newDefault);

    // "Ignore" keeps the small bank and never warns again.
    host.questions.clear();
    host.defaultChoices = {small};
    host.answers = {song::mrIgnore};
    mainwindow::SetDefSf2FileClick();
    EXPECT_EQ(banks::DefaultSf2File, small);
    EXPECT_TRUE(
        platform::MemIniFile(host.settingsFile).ReadBool("Files", "No Default SoundFont warning", false));
    host.questions.clear();
    // small is the default at this point, and choosing the same file again asks nothing anyway.
    // Going to newDefault first makes the second call a real change to the small bank.
    host.defaultChoices = {newDefault, small};
    mainwindow::SetDefSf2FileClick();
    mainwindow::SetDefSf2FileClick();
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(DefaultSf2Command, GroupFileMustDefineEveryProgram)
{
    std::string text = "[Bank 0]\n";
    for (int p = 0; p < 128; ++p)
        text += std::to_string(p) + "=x.sf2|000:000\n";
    const fs::path good = dir / "good.sfgrp", bad = dir / "bad.sfgrp";
    // The temporary streams close at the end of each statement, so both files are complete before
    // they are checked. x.sf2 is not created: the check goes by the definitions, and the files
    // differ only in the entry for bank 128.
    std::ofstream(bad) << text;
    std::ofstream(good) << text << "[Bank 128]\n0=x.sf2|128:000\n";
    EXPECT_TRUE(mainwindow::CheckIfOk(good.string()));
    EXPECT_FALSE(mainwindow::CheckIfOk(bad.string()));

    // After the refusal the queue is empty, so a further request for a file would be answered as a
    // cancel and the old default stays.
    host.defaultChoices = {bad.string()};
    mainwindow::SetDefSf2FileClick();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].rfind("This group file does not contain definitions", 0), 0u);
    EXPECT_EQ(banks::DefaultSf2File, defaultFile);
}

TEST_F(DefaultSf2Command, LastResorts)
{
    // No default at all: the built-in bank, once, with a message.
    banks::DefaultSf2.reset();
    // Both the loaded bank and its name are cleared, and no choice is queued, so the command has
    // only the built-in file to fall back on.
    banks::DefaultSf2File.clear();
    mainwindow::DefaultSoundFont.BuiltInGMFile = newDefault;
    mainwindow::SetDefSf2FileClick();
    EXPECT_EQ(banks::DefaultSf2File, newDefault);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("\"SYNTHGMS\" will be used now"), std::string::npos);
    EXPECT_FALSE(host.closed);

    // Without it the program closes.
    host.messages.clear();
    banks::DefaultSf2.reset();
    banks::DefaultSf2File.clear();
    // This file is never written, so the last fallback fails too and the host is told to close the
    // window.
    mainwindow::DefaultSoundFont.BuiltInGMFile = (dir / "gone.sf2").string();
    mainwindow::SetDefSf2FileClick();
    EXPECT_TRUE(host.closed);
    EXPECT_TRUE(banks::DefaultSf2File.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("Stand back"), std::string::npos);
}
