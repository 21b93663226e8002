// The tracks grid inside the main window: songs the window opens fill it, and the window's keys,
// button and status bar reach it.
#include "main_form_fixture.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/ui/TracksGrid.h"
#include "song/TrackTable.h"
#include "support/SmfBuilder.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using namespace mainwindow::ui;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::string NameInRow(TTracksGrid& grid, int row)
{
    return grid.Model()->index(row - 1, mainwindow::colName).data().toString().toStdString();
}

class MainFormGridFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (tree.env.systemGmBanks.empty() || !std::filesystem::exists(kBank))
            GTEST_SKIP() << "no system GM SoundFont installed";
        banks::DefaultSf2File = kBank;
        form = tree.Start(); // the first run opens the demo song
        grid = form->findChild<TTracksGrid*>("TrackInfoGrid");
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override { form.reset(); }

    MainFormTree tree{"mainform_grid"};
    ScriptedAnswers answers;
    std::unique_ptr<TMainForm> form;
    TTracksGrid* grid = nullptr;
};

} // namespace

TEST_F(MainFormGridFixture, OpenedSongsFillTheGrid)
{
    EXPECT_EQ(form->MidiFileName, tree.env.shareDir + "demo.mid");
    ASSERT_GT(song::NumTracks, 1);
    ASSERT_EQ(grid->Model()->rowCount(), song::NumTracks);
    for (int row = 1; row <= song::NumTracks; ++row)
        EXPECT_EQ(NameInRow(*grid, row), song::Tracks[grid->GetTrackForRow(row)].TrName);
    EXPECT_EQ(NameInRow(*grid, 2), "Piano");
    // VOL and Pan show the first volume and pan each track's events set (127 and 0 without).
    const char* volPan[][2] = {{"127", "0"}, {"100", "6"}, {"96", "-6"}, {"110", "0"}};
    ASSERT_EQ(song::NumTracks, 4);
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(grid->Model()->index(row - 1, mainwindow::colVol).data().toString(), volPan[row - 1][0]);
        EXPECT_EQ(grid->Model()->index(row - 1, mainwindow::colPan).data().toString(), volPan[row - 1][1]);
    }
    EXPECT_TRUE(MessageBoxes::Shown().empty());

    // A file another program sends replaces the song in the grid.
    const std::string other = (tree.root / "other.mid").string();
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Bass").NoteOn(0, 1, 40, 100).NoteOff(96, 1, 40);
    smf.Write(other);
    form->HandleMessage(WM_OPENATOMFILE, 1, 0, QString::fromStdString(other));
    platform::qt::PumpFor(50);
    EXPECT_EQ(form->MidiFileName, other);
    ASSERT_EQ(grid->Model()->rowCount(), 1);
    EXPECT_EQ(NameInRow(*grid, 1), "Bass");
}

TEST_F(MainFormGridFixture, KeysButtonAndStatusReachTheGrid)
{
    ASSERT_GT(song::NumTracks, 1);
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    grid->setFocus();
    platform::qt::PumpFor(20);

    // A track without notes says so in the first status panel.
    int empty = 0;
    for (int t = 1; t <= song::NumTracks && !empty; ++t)
        if (song::Tracks[t].NumNotes == 0) empty = t;
    if (empty) {
        grid->SetTracksInfoGridRow(empty);
        auto panels = form->statusBar()->findChildren<QLabel*>();
        ASSERT_FALSE(panels.empty());
        EXPECT_EQ(panels.front()->text(), "** No notes in track! **");
    }

    // Ctrl+A selects every track; F2 renames the focused one.
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    for (int t = 1; t <= song::NumTracks; ++t)
        EXPECT_TRUE(song::Tracks[t].Selected) << t;
    grid->SetTracksInfoGridRow(2);
    const int focused = grid->GetFocusedTrack();
    grid->askTrackName = [](const std::string&) { return std::optional<std::string>("Lead"); };
    QTest::keyClick(grid, Qt::Key_F2);
    EXPECT_EQ(song::Tracks[focused].TrName, "Lead");

    // "Fit cols" fits the columns to the grid's width.
    grid->setColumnWidth(mainwindow::colName, 7);
    form->findChild<QPushButton*>("btnFitCols")->click();
    EXPECT_NE(grid->columnWidth(mainwindow::colName), 7);
}
