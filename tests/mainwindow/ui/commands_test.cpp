// Every command of the tracks page and the Play menu is reachable by its key, button or mouse
// action in the running main window, and does what it says.
#include "main_form_fixture.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "playback/ui/SynthForm.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace mainwindow::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
using song::Tracks;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Writes a song of three tracks and returns its path, so the call can stand inside an expression.
// The given name goes to track 2, by which the tests tell which song is loaded.
std::string WriteSong(const std::string& file, const char* name)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack().TrackName(0, name).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.AddTrack().TrackName(0, "Bass").NoteOn(0, 1, 40, 100).NoteOff(96, 1, 40);
    smf.Write(file);
    return file;
}

// Runs the main window with its transport and synth panel but no song; a test that needs one calls
// OpenSong first.
class CommandsFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!fs::exists(kBank)) GTEST_SKIP() << "no GM SoundFont installed";
        tree.WriteIni(std::string("[Files]\nDefault SoundFont=") + kBank +
                      "\n[Options]\nCurrent page=3\nOpen last file=0\n");
        form = tree.Create();
        transport = InstallTransport(*form);
        // Answers the save-audio dialog with a rejection at once, so a command that gets there
        // does not block the test.
        transport->execSaveAudio = [](TSaveAudioDialog&) { return int(QDialog::Rejected); };
        form->show();
        platform::qt::PumpFor(350);
        panel = playback::ui::SynthForm;
        grid = form->Grid();
        // Qt delivers shortcuts only for the active window, so the window is made active before
        // keys are sent.
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
    }
    void TearDown() override { form.reset(); }

    void OpenSong()
    {
        form->MsgOpenAtomFile(QString::fromStdString(WriteSong(tree.Folder("songs") + "song.mid", "Piano")));
        platform::qt::PumpFor(20);
        // A fatal failure here ends OpenSong only, not the test that called it.
        ASSERT_EQ(song::NumTracks, 3);
        form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
        grid->setFocus();
        // Row 2 is the track with the given name; the commands below act on the focused track.
        grid->SetTracksInfoGridRow(2);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The key goes to the grid as a real key event, so the shortcut has to be found the way it
        // is for a user.
        QTest::keyClick(grid, Qt::Key(key), mods);
        // Handles events that are already queued, so the effect is visible when the caller looks.
        platform::qt::PumpFor(0);
    }
    // One letter per track, starting with track 1: x for inactive, P for playing, m for muted.
    // Inactive is tested first, so such a track shows x whatever its Play flag holds. "PmP" means
    // that only track 2 is muted.
    std::string PlayStates() const
    {
        std::string s;
        for (int t = 1; t <= song::NumTracks; ++t)
            s += !Tracks[t].Active ? 'x' : Tracks[t].Play ? 'P' : 'm';
        return s;
    }

    MainFormTree tree{"commands"};
    std::unique_ptr<TMainForm> form;
    TTransport* transport = nullptr;
    playback::ui::TSynthForm* panel = nullptr;
    TTracksGrid* grid = nullptr;
};

TEST_F(CommandsFixture, TrackAndPlayCommandsByKeyButtonAndMouse)
{
    OpenSong();
    struct Case
    {
        // Text for the failure message, the action, and the check made right after it.
        const char* command;
        std::function<void()> run;
        std::function<bool()> done;
    };
    // Rows are counted from 1 but the model from 0. The offset of 8 pixels moves the point from
    // the cell's corner to its inside. The result is in viewport coordinates, so the clicks go to
    // the viewport and not to the grid.
    const auto rowPoint = [this](int row, int col) {
        return grid->visualRect(grid->Model()->index(row - 1, col)).topLeft() + QPoint(8, 8);
    };
    // The cases form a chain in which each expects the state left by the one before, so they
    // cannot be reordered or dropped singly. The solo keys turn PPP into mPm, and the solo button
    // then leads back to PPP; the tempo goes from 1.00 to 1.01 and, a tenth lower, to 0.91; the
    // volume goes from 1000 to 1010 and back. One failure can therefore make later cases fail too.
    const std::vector<Case> cases = {
        {"Ctrl+M mutes the focused track", [&] { Key(Qt::Key_M, Qt::ControlModifier); },
         [&] { return PlayStates() == "PmP"; }},
        {"Ctrl+M again plays it", [&] { Key(Qt::Key_M, Qt::ControlModifier); },
         [&] { return PlayStates() == "PPP"; }},
        {"Ctrl+I inactivates", [&] { Key(Qt::Key_I, Qt::ControlModifier); },
         [&] { return PlayStates() == "PxP"; }},
        {"F9 activates again", [&] { Key(Qt::Key_F9); }, [&] { return PlayStates() == "PPP"; }},
        {"Ctrl+P solos", [&] { Key(Qt::Key_P, Qt::ControlModifier); }, [&] { return PlayStates() == "mPm"; }},
        {"Alt+Backspace restores the defaults", [&] { Key(Qt::Key_Backspace, Qt::AltModifier); },
         [&] { return PlayStates() == "PPP"; }},
        {"F8 mutes", [&] { Key(Qt::Key_F8); }, [&] { return PlayStates() == "PmP"; }},
        {"Play all button", [&] { form->Ui().btnPlayAll->click(); }, [&] { return PlayStates() == "PPP"; }},
        {"F7 solos", [&] { Key(Qt::Key_F7); }, [&] { return PlayStates() == "mPm"; }},
        {"Play solo button on the only playing track undoes the solo",
         [&] { form->Ui().btnPlaySolo->click(); }, [&] { return PlayStates() == "PPP"; }},
        {"double-click toggles the row's track",
         [&] {
             // Moves the focus to track 3, where it stays for the cases that follow.
             grid->SetTracksInfoGridRow(3);
             QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowPoint(3, mainwindow::colName));
         },
         [&] { return PlayStates() == "PPm"; }},
        {"the mute box plays it again",
         [&] { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowPoint(3, mainwindow::colTrack)); },
         [&] { return PlayStates() == "PPP"; }},
        {"Ctrl+U raises the tempo factor finely", [&] { Key(Qt::Key_U, Qt::ControlModifier); },
         [&] { return std::abs(panel->edBPM->value() - 1.01) < 1e-9; }},
        {"Ctrl+Shift+J lowers it by a tenth",
         [&] { Key(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier); },
         [&] { return std::abs(panel->edBPM->value() - 0.91) < 1e-9; }},
        {"Ctrl+V raises the volume", [&] { Key(Qt::Key_V, Qt::ControlModifier); },
         [&] { return panel->sbVolumeL->value() == 1010; }},
        {"Ctrl+Alt+V lowers it", [&] { Key(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier); },
         [&] { return panel->sbVolumeL->value() == 1000; }},
        // Without an arrangement both loop options start ticked.
        {"Ctrl+Alt+L: before loop from start (loop on)",
         [&] {
             // Sets up a loop of two rounds first, because the case covers the command with
             // looping on. The next case relies on the same state.
             panel->cbLoop->setChecked(true);
             panel->SetLoopCount(2);
             Key(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
         },
         [&] { return !panel->cbStartLoopFrom->isChecked(); }},
        {"Shift+Alt+L: after loop to end", [&] { Key(Qt::Key_L, Qt::ShiftModifier | Qt::AltModifier); },
         [&] { return !panel->cbContAfterLoop->isChecked(); }},
        {"polyphony 150",
         [&] {
             QMenu* menu = form->findChild<QMenu*>("pmPolyphony");
             for (QAction* a : menu->actions())
                 if (a->text() == "150") a->trigger();
         },
         [&] { return form->Document().Values().values.maxPolyphony == 150; }},
        {"Fit cols",
         [&] {
             // Squeezes the name column so that the columns no longer fill the grid; otherwise the
             // button might have nothing to do and the check would pass anyway.
             grid->setColumnWidth(mainwindow::colName, 10);
             form->Ui().btnFitCols->click();
         },
         [&] {
             // The widths must add up to exactly the visible width, with neither a gap nor a need
             // to scroll sideways.
             int total = 0;
             for (int c = 0; c < mainwindow::kGridColumns; ++c)
                 total += grid->columnWidth(c);
             return total == grid->viewport()->width();
         }},
        {"the play position moves the line over the strip",
         [&] { form->HandleMessage(WM_PLAYPOSITION, 0, int32_t(song::MidiIO->FullStopWhen.load() / 2)); },
         [&] { return std::abs(form->Ui().imLine->x() - form->Ui().pbAllNotes->width() / 2) <= 1; }},
        {"WParam 1 puts it at the left edge", [&] { form->HandleMessage(WM_PLAYPOSITION, 1, 5); },
         [&] { return form->Ui().imLine->x() == 0; }},
    };
    // A failed check does not stop the loop, and the message adds the play states to show where
    // the chain broke. In the last two cases half of the song's length must put the line at the
    // middle of the strip, give or take a pixel of rounding, while WParam 1 puts it at 0 although
    // a position of 5 is passed.
    for (const Case& c : cases) {
        c.run();
        EXPECT_TRUE(c.done()) << c.command << ": " << PlayStates();
    }
    // Every command that changes the arrangement marked it.
    EXPECT_TRUE(form->Document().ArrChanged());
    EXPECT_TRUE(form->windowTitle().contains('*'));
}

// Opens two songs in turn, one through the question that playing without a song raises and one by
// key, and checks the name of track 2 to see that the content was loaded and not just the file
// name.
TEST_F(CommandsFixture, OpenByKeyAndFromThePlayQuestion)
{
    // Play with no song: "load one now?" Yes opens the dialog.
    const std::string first = WriteSong(tree.Folder("songs") + "first.mid", "Flute");
    {
        ScriptedAnswers answers({Answer::Yes});
        // Queues the file that the open dialog will return once the question has been answered
        // with Yes.
        answers.AddFile(QString::fromStdString(first));
        form->Ui().btnPlayToFile->click();
        platform::qt::PumpFor(20);
        // Fatal, because the next check reads entry 0 of the list.
        ASSERT_FALSE(MessageBoxes::Shown().empty());
        EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(),
                  "No midi file loaded! Do you want to load one now?");
    }
    EXPECT_EQ(form->MidiFileName, first);
    EXPECT_EQ(Tracks[2].TrName, "Flute");
    // Matching the end of the caption also shows that no star follows the name of a freshly opened
    // song.
    EXPECT_TRUE(form->windowTitle().endsWith(" - first.mid"));

    // Ctrl+O: the open dialog, and the file reaches the recent lists.
    const std::string second = WriteSong(tree.Folder("songs") + "second.mid", "Oboe");
    {
        // An answer is at hand in case opening the second song over the first raises a question.
        ScriptedAnswers answers({Answer::No});
        answers.AddFile(QString::fromStdString(second));
        Key(Qt::Key_O, Qt::ControlModifier);
        platform::qt::PumpFor(20);
    }
    EXPECT_EQ(form->MidiFileName, second);
    EXPECT_EQ(Tracks[2].TrName, "Oboe");
    // The newest file comes first. value() gives an empty text for an index past the end, so a
    // list that is too short fails the comparison instead of reading out of range.
    EXPECT_EQ(form->RecentFiles().value(0).toStdString(), second);
    EXPECT_EQ(form->RecentFiles().value(1).toStdString(), first);
}

} // namespace
