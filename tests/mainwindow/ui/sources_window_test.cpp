// The main window's sound sources: the demo song opens with the default SoundFont's presets, and
// the sound-source commands reach the assignment.
#include "main_form_fixture.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/PresetsDlg.h"
#include "mainwindow/Assign.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/AssignWindows.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace mainwindow::ui;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class SourcesWindowFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (tree.env.systemGmBanks.empty() || !std::filesystem::exists(kBank))
            GTEST_SKIP() << "no system GM SoundFont installed";
        banks::DefaultSf2.reset();
        banks::DefaultSf2File = kBank;
        form = tree.Start(); // the first run opens the demo song with the built-in GM bank
        grid = form->findChild<TTracksGrid*>("TrackInfoGrid");
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override
    {
        MessageBoxes::SetFileAnswerer(nullptr);
        form.reset();
        banks::DefaultSf2.reset();
    }

    std::string Cell(int track, int column)
    {
        return grid->Model()->index(grid->GetRowForTrack(track) - 1, column).data().toString().toStdString();
    }

    // Each case has its own tree: the cases may run side by side.
    MainFormTree tree{std::string("sources_window_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    ScriptedAnswers answers;
    std::unique_ptr<TMainForm> form;
    TTracksGrid* grid = nullptr;
};

} // namespace

TEST_F(SourcesWindowFixture, DemoSongPlaysFromTheDefaultSoundFont)
{
    ASSERT_EQ(song::NumTracks, 4);
    const std::string defaultName = std::filesystem::path(form->DefaultSf2File).filename().string();
    ASSERT_FALSE(defaultName.empty());
    int drums = 0;
    for (int t = 1; t <= song::NumTracks; ++t) {
        if (song::Tracks[t].MidiChnl < 0) continue;
        SCOPED_TRACE(t);
        EXPECT_EQ(Cell(t, mainwindow::colSoundFile), defaultName);
        const auto& prog = song::Tracks[t].Progs.at(song::Tracks[t].currProg);
        ASSERT_NE(prog.PPreset, nullptr);
        EXPECT_NE(prog.Sf2, nullptr);
        if (song::Tracks[t].MidiChnl == 9) drums = t;
    }
    ASSERT_NE(drums, 0) << "the demo song has a drum track";
    EXPECT_NE(Cell(drums, mainwindow::colPreset).find("Standard"), std::string::npos)
        << Cell(drums, mainwindow::colPreset);
    EXPECT_EQ(song::Tracks[drums].Progs.at(song::Tracks[drums].currProg).PPreset->Bank, 128);
    EXPECT_NE(Cell(2, mainwindow::colPreset).find("Piano"), std::string::npos)
        << Cell(2, mainwindow::colPreset);
    EXPECT_TRUE(MessageBoxes::Shown().empty());
}

TEST_F(SourcesWindowFixture, MenuCommandsAssignTheChosenFiles)
{
    ASSERT_EQ(song::NumTracks, 4);
    // A second bank file: a copy of the default under another name.
    const std::string defaultName = std::filesystem::path(form->DefaultSf2File).filename().string();
    const std::string copy = (tree.root / "copy.sf2").string();
    std::filesystem::copy_file(form->DefaultSf2File, copy);
    std::vector<std::string> titles;
    MessageBoxes::SetFileAnswerer([&](const platform::qt::FileRequest& request) {
        titles.push_back(request.title.toStdString());
        return QString::fromStdString(copy);
    });
    auto command = [&](const char* name) {
        auto* action = form->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        if (action) action->trigger();
    };

    // "Assign SoundFont file" gives the focused track the chosen file.
    grid->SetTracksInfoGridRow(2);
    command("AssignSf2File");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].rfind("Assign Sound Source file to MIDI Channel ", 0), 0u) << titles[0];
    const auto& prog = song::Tracks[2].Progs.at(song::Tracks[2].currProg);
    EXPECT_TRUE(banks::SameBankFile(prog.Sf2Orig, copy)) << prog.Sf2Orig;
    EXPECT_EQ(Cell(2, mainwindow::colSoundFile), "copy.sf2");
    EXPECT_EQ(Cell(3, mainwindow::colSoundFile), defaultName); // the other tracks keep theirs

    // "Set default SoundFont file" makes it the program's default and stores it.
    command("SetDefSf2File");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1], "Select default SoundFont");
    EXPECT_EQ(form->DefaultSf2File, copy);
    EXPECT_EQ(banks::DefaultSf2File, copy);
    EXPECT_NE(
        platform::MemIniFile(tree.IniFile()).ReadString("Files", "Default SoundFont", "").find("copy.sf2"),
        std::string::npos);
}

TEST_F(SourcesWindowFixture, AssignPresetListsTheDrumKitsOfTheDrumTrack)
{
    ASSERT_EQ(song::NumTracks, 4);
    int drums = 0;
    for (int t = 1; t <= song::NumTracks; ++t)
        if (song::Tracks[t].MidiChnl == 9) drums = t;
    ASSERT_NE(drums, 0);
    auto* assignPreset = form->findChild<QAction*>("AssignPreset");
    ASSERT_NE(assignPreset, nullptr);
    grid->SetTracksInfoGridRow(drums);

    // The presets dialog opens beside the window for the track; it lists only drum kits and
    // selects the track's kit; closing keeps it.
    const std::string before = Cell(drums, mainwindow::colPreset);
    assignPreset->trigger();
    banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isModal());
    const int lines = picker->ListBox->count();
    ASSERT_GT(lines, 1);
    for (int i = 0; i < lines; ++i)
        EXPECT_TRUE(picker->ListBox->item(i)->text().startsWith("128:")) << i;
    ASSERT_GE(picker->ListBox->currentRow(), 0);
    EXPECT_NE(picker->ListBox->currentItem()->text().toStdString().find(before), std::string::npos);
    picker->btnCancel->click();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Cell(drums, mainwindow::colPreset), before);

    // A click on a line assigns it at once.
    assignPreset->trigger();
    QListWidgetItem* last = picker->ListBox->item(lines - 1);
    picker->ListBox->scrollToItem(last);
    QTest::mouseClick(picker->ListBox->viewport(), Qt::LeftButton, {},
                      picker->ListBox->visualItemRect(last).center());
    const auto& prog = song::Tracks[drums].Progs.at(song::Tracks[drums].currProg);
    ASSERT_NE(prog.PPreset, nullptr);
    const std::string chosen = last->text().toStdString();
    EXPECT_EQ(prog.PPreset->Bank, 128);
    EXPECT_NE(chosen.find(std::string(prog.PPreset->Name)), std::string::npos) << chosen;
    EXPECT_NE(chosen.find(Cell(drums, mainwindow::colPreset)), std::string::npos)
        << chosen << " / " << Cell(drums, mainwindow::colPreset);
    EXPECT_TRUE(mainwindow::Document().ArrChanged());
    // Escape in the main window closes it.
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(picker->isVisible());
}
