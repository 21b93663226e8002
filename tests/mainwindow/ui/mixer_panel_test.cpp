// The track mixer in the main window: rows beside the grid rows, views, typed values, the
// up/down editor and the commands of the mixer's menu.
#include "main_form_fixture.h"

#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/UpDown.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace mainwindow::ui;
using mainwindow::MixerView;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
using song::Tracks;

namespace {

// Starts the window with a song of four tracks: a tempo track without a channel, two melodic
// tracks and a drum track. Tests pick tracks with Select, act through the bars, through Type or
// through the menu commands, then compare the Tracks table with what the mixer's boxes show.
class MixerPanelFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string bank = tree.Folder("banks") + "bank.sf2";
        // Four bytes are enough because the fake bank pool only checks that the file exists.
        std::ofstream(bank) << "RIFF";
        const std::string song = tree.Folder("songs") + "four.mid";
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
        // Channels count from 0 here, so 9 is the drum channel. The tracks become numbers 2, 3 and
        // 4 after the tempo track.
        for (int ch : {0, 1, 9})
            smf.AddTrack().NoteOn(0, ch, 60, 100).NoteOff(96, ch, 60);
        smf.Write(song);
        // Has to be written before Start, as the window picks up its default bank and last song
        // while starting.
        tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=" + song + "\n");
        form = tree.Start();
        form->resize(1200, 800);
        form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
        platform::qt::PumpFor(50);
        mixer = form->Mixer();
        grid = form->Grid();
        ASSERT_EQ(song::NumTracks, 4);
    }
    void Select(std::initializer_list<int> tracks)
    {
        // The first track listed gets the focus, so the list must not be empty. The flags are
        // written after the row change and so override whatever it did to the selection.
        grid->SetTracksInfoGridRow(*tracks.begin());
        for (int t = 1; t <= song::NumTracks; ++t)
            Tracks[t].Selected = std::find(tracks.begin(), tracks.end(), t) != tracks.end();
    }
    void Type(int track, int column, const QString& text)
    {
        QLineEdit* edit = mixer->MixEdit(track, column);
        edit->setFocus();
        // Selecting the old text makes the typed keys replace it; Return then commits the value.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    MainFormTree tree{"mixer_panel"};
    ScriptedAnswers answers;
    // Declared after tree so that it is destroyed first: its bank pool holds a pointer to the list
    // of opened files inside tree.
    std::unique_ptr<TMainForm> form;
    TMixerPanel* mixer = nullptr;
    TTracksGrid* grid = nullptr;
};

} // namespace

TEST_F(MixerPanelFixture, RowsFollowTheGridAndTheViews)
{
    // Tracks with a channel have a row, level with their grid row; the tempo track has none.
    EXPECT_EQ(mixer->TrackBar(1), nullptr);
    for (int t = 2; t <= 4; ++t) {
        ASSERT_NE(mixer->TrackBar(t), nullptr);
        // Grid rows count from 0, tracks from 1. Both positions are mapped to the screen because
        // the two widgets have different parents, and two pixels of difference are allowed.
        const QPoint gridRow = grid->viewport()->mapToGlobal(QPoint(0, grid->rowViewportPosition(t - 1)));
        EXPECT_NEAR(mixer->MixEdit(t, 0)->mapToGlobal(QPoint(0, 0)).y(), gridRow.y(), 2) << t;
        EXPECT_EQ(mixer->MixEdit(t, 0)->text(), "1.00");
    }
    // The views triggered below have to pick this up: a MIDI-out track has no pan to set here, but
    // it can still be transposed.
    Tracks[3].MidiOutPort = 1;
    form->findChild<QAction*>("TrackPosition1")->trigger();
    EXPECT_EQ(mixer->View(), MixerView::Pan);
    EXPECT_EQ(mixer->ScaleButton(0)->text(), "LEFT");
    EXPECT_EQ(mixer->TrackExtrasButton()->text(), "Pan position");
    EXPECT_EQ(mixer->TrackBar(2)->minimum(), -127);
    EXPECT_EQ(mixer->MixEdit(3, 0)->text(), "N/A");
    EXPECT_FALSE(mixer->TrackBar(3)->isEnabled());
    form->findChild<QAction*>("TrackTransposeAll")->trigger();
    EXPECT_TRUE(mixer->TrackBar(3)->isEnabled());
    form->findChild<QAction*>("TrackVolume1")->trigger();
    EXPECT_EQ(mixer->ScaleButton(0)->text(), "-24dB");
    EXPECT_EQ(mixer->ScaleButton(2)->text(), "+24dB");
    // The view is also stored with the document, and 0 stands for the volume view just chosen.
    EXPECT_EQ(form->Document().Values().values.mixerState, 0);
}

TEST_F(MixerPanelFixture, BarsTypedValuesAndCommandsReachTheSelectedTracks)
{
    Select({2, 3, 4});
    // Moving the focused track's bar moves every selected track.
    mixer->TrackBar(2)->setValue(600);
    for (int t = 2; t <= 4; ++t) {
        // Bar values are hundredths of a decibel: 600 is 6 dB, a factor of 10^(6/20) = 1.995,
        // shown as 2.00.
        EXPECT_EQ(Tracks[t].NewVolDB, 600) << t;
        EXPECT_EQ(mixer->MixEdit(t, 0)->text(), "2.00");
    }
    EXPECT_EQ(mixer->TrackBar(4)->value(), 600);
    EXPECT_TRUE(form->Document().ArrChanged() || !mainwindow::SongFiles.ArrLoaded);

    // Typing 0.05 means silence; 17 is refused.
    Type(2, 0, "0.05");
    // The scale ends at -24 dB, a factor of about 0.063. 0.05 lies below that, so the value goes
    // to the bottom, which is shown as 0.00. At the other end +24 dB is about 15.85, so 17 is out
    // of range.
    EXPECT_EQ(Tracks[2].NewVolDB, -2400);
    EXPECT_EQ(mixer->MixEdit(2, 0)->text(), "0.00");
    MessageBoxes::ClearShown();
    Type(2, 0, "17");
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown().back().text, "Invalid number");
    EXPECT_EQ(Tracks[2].NewVolDB, -2400);

    // Maximum, and a fine step down.
    mixer->Minimum1Click(mainwindow::MixerLimit::Maximum);
    EXPECT_EQ(Tracks[4].NewVolDB, 2400);
    mixer->StepUp1Click(false, false);
    // The fine step is 20, or 0.2 dB, down from the maximum of 2400.
    EXPECT_EQ(Tracks[3].NewVolDB, 2380);

    // "Transpose all" leaves the drums alone.
    form->findChild<QAction*>("TrackTransposeAll")->trigger();
    // Only track 2 is selected, so the change in track 3 comes from the view and not from the
    // selection. Track 4 stays at 0 as it is on the drum channel.
    Select({2});
    mixer->TrackBar(2)->setValue(5);
    EXPECT_EQ(Tracks[2].Transpose, 5);
    EXPECT_EQ(Tracks[3].Transpose, 5);
    EXPECT_EQ(Tracks[4].Transpose, 0);
}

TEST_F(MixerPanelFixture, ExtendedPageAndItsUpDown)
{
    form->findChild<QAction*>("MixerCombo")->trigger();
    EXPECT_EQ(form->Ui().MixerPageControl->currentIndex(), 1);
    // The editor used before any box: the hint.
    MessageBoxes::ClearShown();
    mixer->UpDown()->Step(true);
    // Gives the event loop time to bring up the hint.
    platform::qt::PumpFor(20);
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown().back().text, kMixerHintText);

    // Enter in the pan box of an unselected track selects it first.
    Select({2});
    // On this page column 1 is volume, 2 pan and 3 VelDyn. The Enter replaces the selection
    // instead of adding to it, and also moves the view and the up/down editor to the pan column.
    Type(3, 2, "-20");
    EXPECT_TRUE(Tracks[3].Selected);
    EXPECT_FALSE(Tracks[2].Selected);
    EXPECT_EQ(Tracks[3].NewPan, -20);
    EXPECT_EQ(mixer->View(), MixerView::Pan);
    EXPECT_EQ(mixer->UpDownColumn(), 2);
    EXPECT_TRUE(mixer->UpDown()->isVisible());
    // Arrow steps: the view's own step, or single steps with Ctrl.
    mixer->UpDown()->Step(true);
    // One step in the pan view is 8, so -20 becomes -12.
    EXPECT_EQ(Tracks[3].NewPan, -12);
    Type(3, 3, "n/a");
    // "n/a" is accepted in small letters, stored as 0 and shown in capitals.
    EXPECT_EQ(Tracks[3].VelDyn, 0);
    EXPECT_EQ(mixer->MixEdit(3, 3)->text(), "N/A");
    Type(3, 1, "2");
    // The reverse of the bar test: a typed factor of 2 is stored as 600, and the box rewrites it
    // with two decimals.
    EXPECT_EQ(Tracks[3].NewVolDB, 600);
    EXPECT_EQ(mixer->MixEdit(3, 1)->text(), "2.00");
}
