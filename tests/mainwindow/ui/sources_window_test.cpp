// The main window's sound sources: the demo song opens with the default SoundFont's presets, and
// the sound-source commands reach the assignment.
#include "main_form_fixture.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/GroupFileForm.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetViews.h"
#include "banks/ui/PresetsDlg.h"
#include "mainwindow/Assign.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/AssignFileDlg.h"
#include "mainwindow/ui/AssignWindows.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QButtonGroup>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace mainwindow::ui;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

// Starts the main window on the demo song with a real SoundFont and drives its sound-source
// commands as a user would: through actions, list clicks and dialogs. Results are read in two
// places, the text of the tracks grid and the program entry of the track in the song's table, so a
// command has to reach both. Dialogs are answered by a file answerer, a dialog runner or a zero
// timer, which has to be in place before the action is triggered. The default bank and these
// answerers are global, so the cases set and clear them around each window.
constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class SourcesWindowFixture : public ::testing::Test
{
  protected:
    // A skip here keeps the test body from running, while TearDown still runs, then with an empty
    // form. The default bank is dropped and its file name set before Start, so that a bank left by
    // an earlier case in the same process is not taken over.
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
    // The file answerer may hold references to locals of the finished test, so it goes first. The
    // form is destroyed before the default bank is dropped, so the window is gone by the time the
    // pool gives up its hold on that bank.
    void TearDown() override
    {
        MessageBoxes::SetFileAnswerer(nullptr);
        form.reset();
        banks::DefaultSf2.reset();
    }

    // Grid rows count from 1 and model rows from 0, so a track on row 2 is read at model index 1.
    std::string Cell(int track, int column)
    {
        return grid->Model()->index(grid->GetRowForTrack(track) - 1, column).data().toString().toStdString();
    }

    // Each case has its own tree: the cases may run side by side.
    MainFormTree tree{std::string("sources_window_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Declared before the form, so the scripted answers are still there while the form is
    // destroyed.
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
        // Tracks without a channel have no sound source to compare.
        if (song::Tracks[t].MidiChnl < 0) continue;
        SCOPED_TRACE(t);
        EXPECT_EQ(Cell(t, mainwindow::colSoundFile), defaultName);
        const auto& prog = song::Tracks[t].Progs.at(song::Tracks[t].currProg);
        ASSERT_NE(prog.PPreset, nullptr);
        EXPECT_NE(prog.Sf2, nullptr);
        // Channels count from 0 here, so 9 is MIDI channel 10, the drum channel of General MIDI.
        // Tracks count from 1, which leaves 0 free to mean that none was found.
        if (song::Tracks[t].MidiChnl == 9) drums = t;
    }
    ASSERT_NE(drums, 0) << "the demo song has a drum track";
    EXPECT_NE(Cell(drums, mainwindow::colPreset).find("Standard"), std::string::npos)
        << Cell(drums, mainwindow::colPreset);
    // SoundFont files keep their percussion kits in bank 128.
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
    // Gives the same file to both commands below and records the title of each request, so the
    // count of titles also shows that a command asked exactly once.
    MessageBoxes::SetFileAnswerer([&](const platform::qt::FileRequest& request) {
        titles.push_back(request.title.toStdString());
        return QString::fromStdString(copy);
    });
    // A missing action is reported by name and skipped; the count of titles then stops the test at
    // the next ASSERT.
    auto command = [&](const char* name) {
        auto* action = form->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        if (action) action->trigger();
    };

    // "Assign SoundFont file" gives the focused track the chosen file.
    grid->SetTracksInfoGridRow(2);
    command("AssignSf2File");
    ASSERT_EQ(titles.size(), 1u);
    // rfind with position 0 looks for the text at the very start only, so this is a prefix test
    // that leaves the channel number open.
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
    // Read from the settings file itself, to show that the choice was stored and not just kept in
    // memory. Searching for the bare file name leaves the form of the path open.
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
    // The dialog is not modal, so trigger returns while it is still open and the test can go on
    // working with it.
    assignPreset->trigger();
    banks::ui::TPresetsDlg* picker = banks::ui::VisiblePresetsDlg();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->isModal());
    const int lines = picker->ListBox->count();
    // With a single line, clicking the last one could not change the kit, and the changed mark
    // expected further down would prove nothing.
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
    // The pointer from the first opening is used again, so this relies on Cancel hiding the dialog
    // and the second trigger showing the same object.
    QListWidgetItem* last = picker->ListBox->item(lines - 1);
    // visualItemRect gives viewport coordinates. For a line below the visible part they lie
    // outside the viewport and the click would miss, so the line is scrolled into view first.
    picker->ListBox->scrollToItem(last);
    QTest::mouseClick(picker->ListBox->viewport(), Qt::LeftButton, {},
                      picker->ListBox->visualItemRect(last).center());
    const auto& prog = song::Tracks[drums].Progs.at(song::Tracks[drums].currProg);
    ASSERT_NE(prog.PPreset, nullptr);
    const std::string chosen = last->text().toStdString();
    EXPECT_EQ(prog.PPreset->Bank, 128);
    // The line holds more than the name, such as the "128:" prefix, so the name is looked for
    // inside it.
    EXPECT_NE(chosen.find(std::string(prog.PPreset->Name)), std::string::npos) << chosen;
    EXPECT_NE(chosen.find(Cell(drums, mainwindow::colPreset)), std::string::npos)
        << chosen << " / " << Cell(drums, mainwindow::colPreset);
    EXPECT_TRUE(mainwindow::Document().ArrChanged());
    // Escape in the main window closes it.
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(SourcesWindowFixture, AssignSoundFontFileTakesThePanesPreset)
{
    ASSERT_EQ(song::NumTracks, 4);
    const std::string copy = (tree.root / "copy.sf2").string();
    std::filesystem::copy_file(form->DefaultSf2File, copy);
    grid->SetTracksInfoGridRow(2);
    std::string title;
    // Takes the place of the user in the dialog. The file has to be reported through
    // SelectionChange before the list is searched, since the preset is picked from the pane's list
    // for that file; returning Accepted then makes the command use both.
    banks::ui::SetSoundFileDialogRunner([&](banks::ui::TSoundFileDialog& dialog) {
        title = dialog.windowTitle().toStdString();
        dialog.selectFile(QString::fromStdString(copy));
        dialog.SelectionChange(QString::fromStdString(copy));
        const auto lines = dialog.pane->ListBox->findItems("000:040", Qt::MatchStartsWith);
        EXPECT_EQ(lines.size(), 1);
        // EXPECT does not stop the runner, so the guard keeps front() off an empty list.
        if (!lines.isEmpty()) dialog.pane->ListBoxClick(dialog.pane->ListBox->row(lines.front()));
        return int(QDialog::Accepted);
    });
    form->findChild<QAction*>("AssignSf2File")->trigger();
    // The runner refers to the local title, so it is removed as soon as the command has finished.
    banks::ui::SetSoundFileDialogRunner(nullptr);
    EXPECT_EQ(title.rfind("Assign Sound Source file to MIDI Channel ", 0), 0u) << title;
    const auto& prog = song::Tracks[2].Progs.at(song::Tracks[2].currProg);
    EXPECT_TRUE(banks::SameBankFile(prog.Sf2Orig, copy));
    ASSERT_NE(prog.PPreset, nullptr);
    // The line "000:040" stands for bank 0, preset 40; the number has to arrive both in the
    // resolved preset and in the one kept for the arrangement.
    EXPECT_EQ(prog.PPreset->Preset, 40);
    EXPECT_EQ(prog.ArrPreset, 40);
}

// F3 on a row: the dialog opens on the row's file with its presets listed, and after the
// assignment the grid's current row is still that track's (the next F4 acts on it).
TEST_F(SourcesWindowFixture, AssignSoundFontFileStartsOnTheRowsFileAndKeepsTheRow)
{
    ASSERT_EQ(song::NumTracks, 4);
    grid->SetTracksInfoGridRow(4);
    ASSERT_EQ(grid->GetFocusedTrack(), 4);
    // Stays at -1 if the runner is not called, which fails the later check just as an empty list
    // would.
    int listedAtOpen = -1;
    std::string openedOn;
    banks::ui::SetSoundFileDialogRunner([&](banks::ui::TSoundFileDialog& dialog) {
        dialog.show(); // as its exec() does
        listedAtOpen = dialog.pane->ListBox->count();
        openedOn = dialog.CurrentFile();
        // Accepts without choosing anything, so the file the dialog opened on is the one that is
        // assigned.
        return int(QDialog::Accepted);
    });
    form->findChild<QAction*>("AssignSf2File")->trigger();
    banks::ui::SetSoundFileDialogRunner(nullptr);
    EXPECT_TRUE(banks::SameBankFile(openedOn, form->DefaultSf2File)) << openedOn;
    EXPECT_GT(listedAtOpen, 0) << "the presets of the row's file are listed before any click";
    EXPECT_EQ(grid->GetFocusedTrack(), 4);
    // The view's row counts from 0 and GridRow from 1. Checking both the focused track and the
    // view's row catches a grid that was refilled with its cursor elsewhere.
    EXPECT_EQ(grid->currentIndex().row() + 1, song::Tracks[4].GridRow);
}

TEST_F(SourcesWindowFixture, PresetViewsSitInTheSynthTabsAndFollowTheTrack)
{
    auto* layers = qobject_cast<banks::ui::TLayersForm*>(form->SynthTabWindow(SynthPage::PresetData));
    auto* splits = qobject_cast<banks::ui::TSplitsForm*>(form->SynthTabWindow(SynthPage::Instruments));
    ASSERT_NE(layers, nullptr);
    ASSERT_NE(splits, nullptr);
    // A Qt widget counts as visible only if its ancestors are too, so the page holding the synth
    // tabs must be active for the isVisible checks below.
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    grid->SetTracksInfoGridRow(2);
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::PresetData));
    // The track's bank is listed with its preset selected; the preset's layers are shown.
    const auto& prog = song::Tracks[2].Progs.at(song::Tracks[2].currProg);
    ASSERT_NE(prog.PPreset, nullptr);
    EXPECT_GT(layers->lbPresets->count(), 100);
    ASSERT_GE(layers->lbPresets->currentRow(), 0);
    EXPECT_NE(layers->lbPresets->currentItem()->text().toStdString().find(prog.PPreset->Name), std::string::npos);
    EXPECT_EQ(mainwindow::Assigning.CurrPresetData, prog.PPreset);
    // The grid has one column more than the preset has layers: three layers give four columns.
    EXPECT_EQ(layers->sgLayers->columnCount(), static_cast<int>(prog.PPreset->Layers.size()) + 1);
    EXPECT_TRUE(layers->sgLayers->isVisible());
    // A click on another preset gives it to the track.
    const auto lines = layers->lbPresets->findItems("000:040", Qt::MatchStartsWith);
    // An ASSERT, because front() below needs a line to exist.
    ASSERT_EQ(lines.size(), 1);
    // Calls the click handler directly with the row, so no mouse position or scrolling is
    // involved.
    layers->lbPresetsClick(layers->lbPresets->row(lines.front()));
    EXPECT_EQ(song::Tracks[2].Progs.at(song::Tracks[2].currProg).PPreset->Preset, 40);
    EXPECT_TRUE(mainwindow::Document().ArrChanged());
    EXPECT_EQ(mainwindow::Assigning.CurrPresetData, song::Tracks[2].Progs.at(song::Tracks[2].currProg).PPreset);
    // The instruments tab shows the splits of the selected layer.
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::Instruments));
    EXPECT_TRUE(splits->sgSplits->isVisible());
    EXPECT_GT(splits->sgSplits->columnCount(), 1);
}

TEST_F(SourcesWindowFixture, CreateGroupFileOpensTheEditor)
{
    auto* command = form->findChild<QAction*>("CreateGroupfile1");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    grid->SetTracksInfoGridRow(2);
    bool shown = false;
    // Queued before the trigger, because the command blocks in the editor's own event loop; the
    // timer fires inside that loop. If no editor is active it returns, and shown stays false.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<banks::ui::TGroupFileForm*>(QApplication::activeModalWidget());
        if (!editor) return;
        shown = true;
        EXPECT_TRUE(editor->GrpFile.empty()); // the track's bank is no group file
        EXPECT_EQ(banks::ui::GroupFileForm, editor);
        // Ends the modal loop, without which trigger would not return. The global pointer is
        // expected to be null again afterwards.
        editor->reject();
    });
    command->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(banks::ui::GroupFileForm, nullptr);
}

TEST_F(SourcesWindowFixture, AssignFileAsksWhichProgramChangesOfATrack)
{
    qunsetenv("CV_NO_MESSAGES"); // the dialog itself, answered below
    TAssignFileDlg dialog(form.get());
    // AssignFileTo waits for the dialog to close, so the answer is queued beforehand and runs
    // while it waits.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(dialog.windowTitle(), "Assign file to track 3");
        EXPECT_EQ(dialog.rgAssignTo->checkedId(), 1);
        dialog.rgAssignTo->button(2)->click();
        dialog.accept();
    });
    EXPECT_EQ(dialog.AssignFileTo(3), 2);
    QTimer::singleShot(0, [&] { dialog.reject(); });
    // Rejecting gives 1, although button 2 was chosen in the call before: the earlier choice does
    // not carry over.
    EXPECT_EQ(dialog.AssignFileTo(3), 1);
    // The environment belongs to the whole process, so the setting is put back for the cases that
    // follow.
    qputenv("CV_NO_MESSAGES", "1");
}
