// The open dialog (Ctrl+O): its bottom pane names the arrangement of the chosen MIDI file, and
// "Read data from Arrangement as well" opens the MIDI file with or without it.
#include "song_form_fixture.h"

#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/OpenDialog.h"
#include "song/Common.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

using namespace mainwindow::ui;
namespace fs = std::filesystem;

namespace {

// Drives the open dialog without a user: a runner set from the test selects two files in turn,
// notes what the bottom pane shows for each, sets the box and accepts. The OpenDlg action is
// triggered twice, first with the box clear and then with it set, and what the main window holds
// afterwards is compared. The runner is state outside the test, so it is cleared when the case
// ends.
class OpenDialogTest : public SongFormFixture
{
  protected:
    // The runner refers to locals of the test body, so it must not outlive the case; TearDown also
    // runs when an ASSERT leaves the body early.
    void TearDown() override { SetOpenDialogRunner(nullptr); }
};

} // namespace

TEST_F(OpenDialogTest, PaneNamesTheArrangementAndItsBoxDecidesWhetherItIsRead)
{
    const std::string other = tree.Folder("songs") + "other.mid";
    const std::string plain = tree.Folder("songs") + "plain.mid";
    fs::copy_file(song, other);
    fs::copy_file(song, plain);
    ASSERT_FALSE(song::ArrPath.empty());
    fs::create_directories(song::ArrPath);
    // Shares its stem with other.mid and names that file inside; plain.mid gets no such partner.
    const std::string arrangement = song::ArrPath + "other.c2arr";
    std::ofstream(arrangement) << "[File]\nVersion2=" << song::ProgramVersion
                               << "\n[Arrangement]\nMidi file=" << other << "\n";

    struct Seen
    {
        QString title, atStart, forPlain, forOther;
        // Both flags start at the opposite of the expected value, so a runner that is not called
        // fails the checks.
        bool boxForPlain = true, boxForOther = false;
    } seen;
    // readArrangement is copied because it is a parameter of the outer lambda and gone once that
    // returns; the rest lives in the test body.
    auto runner = [&](bool readArrangement) {
        return [&, readArrangement](TOpenMidiOrArrDialog& dialog) {
            seen.title = dialog.windowTitle();
            seen.atStart = dialog.pane->laArrFile->text();
            dialog.SelectionChange(QString::fromStdString(plain));
            seen.forPlain = dialog.pane->laArrFile->text();
            seen.boxForPlain = dialog.pane->cbReadArrData->isEnabled();
            dialog.SelectionChange(QString::fromStdString(other));
            seen.forOther = dialog.pane->laArrFile->text();
            seen.boxForOther = dialog.pane->cbReadArrData->isEnabled();
            dialog.pane->cbReadArrData->setChecked(readArrangement);
            if (const QByteArray shots = qgetenv("CV_SHOT_DIR"); !shots.isEmpty()) {
                dialog.resize(900, 560);
                dialog.grab().save(QString::fromLocal8Bit(shots) + "/open-dialog.png");
            }
            dialog.selectFile(QString::fromStdString(other));
            dialog.accept();
            return dialog.result();
        };
    };

    // Without the arrangement: only the MIDI data is read.
    SetOpenDialogRunner(runner(false));
    form->findChild<QAction*>("OpenDlg")->trigger();
    EXPECT_EQ(seen.title, "Open MIDI or Arrangement");
    EXPECT_EQ(seen.atStart, "No arrangement") << "the song that is open has none";
    EXPECT_EQ(seen.forPlain, "No arrangement");
    EXPECT_FALSE(seen.boxForPlain);
    EXPECT_EQ(seen.forOther.toStdString(), arrangement);
    EXPECT_TRUE(seen.boxForOther);
    EXPECT_EQ(form->MidiFileName, other);
    EXPECT_TRUE(form->ArrFilename.empty());
    EXPECT_FALSE(mainwindow::SongFiles.ArrLoaded);
    EXPECT_EQ(song::NumTracks, 4);

    // With it: the arrangement is read as well.
    SetOpenDialogRunner(runner(true));
    form->findChild<QAction*>("OpenDlg")->trigger();
    EXPECT_EQ(form->ArrFilename, arrangement);
    EXPECT_TRUE(mainwindow::SongFiles.ArrLoaded);
}
