// The file browser on a temporary tree, the folder-history pane in a file dialog and the lost-file
// search window.
#include "platform/IniFile.h"
#include "shell/ArrLookup.h"
#include "shell/ui/SearchForMidi.h"
#include "shell/ui/TopPane.h"
#include "shell_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace shell::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// The browser in its playlist frame on a temporary tree, with FakeShellMain recording what both
// ask of the main window. The explorer is built with frame->FilesPanel as its last argument and is
// never deleted here; TearDown only drops the frame, so a test must not touch explorer after that.
struct BrowserFixture : ::testing::Test
{
    void SetUp() override
    {
        // Test names are unique within a suite, so each test of this fixture asks for a tree of
        // its own.
        tree = std::make_unique<ShellTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        frame = std::make_unique<TPlaylistFrame>(main, tree->folders);
        main.frame = frame.get();
        explorer = new TExplorerForm(main, *frame, tree->folders.settingsFile, frame->FilesPanel);
        frame->SetExplorer(explorer);
        // Both lookups are globals that outlive the fixture. Clearing them keeps the arrangements
        // of an earlier test from showing up in this one's column.
        shell::ArrLookup1.Clear();
        shell::ArrLookup2.Clear();
    }
    void TearDown() override { frame.reset(); }
    // Returns the text of the arrangement column for a file under songs/. A file the view does not
    // list gives "<missing>", which keeps it apart from a listed file whose column is empty.
    QString Column(const std::string& name) const
    {
        const int row = explorer->Model()->RowOfPath(QString::fromStdString(tree->P("songs/" + name)));
        return row < 0 ? "<missing>" : explorer->Model()->ArrangementText(row);
    }
    int Row(const std::string& name) const
    {
        return explorer->Model()->RowOfPath(QString::fromStdString(tree->P("songs/" + name)));
    }

    // Members are destroyed in reverse order, so the frame, built from main and tree->folders,
    // goes before both of them.
    std::unique_ptr<ShellTree> tree;
    FakeShellMain main;
    std::unique_ptr<TPlaylistFrame> frame;
    TExplorerForm* explorer = nullptr;
};

} // namespace

TEST_F(BrowserFixture, ArrangementColumnFiltersAndViews)
{
    const std::string withArr = tree->Touch("songs/With.mid");
    tree->Touch("songs/Data.mid");
    tree->Touch("songs/plain.midi");
    tree->Touch("songs/bank.sf2");
    tree->Touch("songs/take.wav");
    tree->Touch("songs/pack.zip");
    tree->Touch("songs/sub/x.mid");
    // This arrangement lies in another folder and is tied to its song only by the "Midi file"
    // path. Data.c2arr below has no such path: it sits beside Data.mid under the same base name
    // and says it has midi data, which the column marks with "@".
    tree->Touch("arr/with.c2arr", "[Arrangement]\nMidi file=" + tree->P("songs/WITH.MID") + "\n");
    tree->Touch("songs/Data.c2arr", "[File]\nHas midi data=1\n");
    // The lookup matches the MIDI path ignoring case.
    std::filesystem::rename(tree->P("songs/With.mid"), tree->P("songs/WITH.MID"));
    // The scan has to follow the rename and the writing of the files, and to precede SetFolder,
    // because the lookups start out empty.
    shell::FindArrFiles();
    ASSERT_TRUE(explorer->SetFolder(QString::fromStdString(tree->P("songs"))));
    // Three results are told apart here: "-" for rows that cannot have an arrangement, such as
    // folders and the arrangement files themselves, a file name for a match, and an empty text for
    // a MIDI file without one.
    EXPECT_EQ(Column("sub"), "-");
    EXPECT_EQ(Column("WITH.MID"), "with.c2arr");
    EXPECT_EQ(Column("Data.mid"), "Data.c2arr@");
    EXPECT_EQ(Column("Data.c2arr"), "-");
    EXPECT_EQ(Column("plain.midi"), "");
    EXPECT_EQ(Column("bank.sf2"), "<missing>"); // not a MIDI type: filtered out

    // "All known files" raises the filter button and shows every file but the ".zip".
    explorer->ChangeFileFilter(0);
    EXPECT_FALSE(explorer->btnFilesFilter->isChecked());
    EXPECT_EQ(Column("take.wav"), "-");
    EXPECT_EQ(Row("pack.zip"), -1);
    // The button puts the filter of the chosen type back; its type is still "all": "*.*" with the button down.
    explorer->MsgExplorerToggle(0);
    EXPECT_TRUE(explorer->btnFilesFilter->isChecked());
    EXPECT_GE(Row("take.wav"), 0);
    // The filter numbers used in these tests: 0 is all known files, 1 the MIDI files, 2 the sound
    // sources. Type 2 therefore hides plain.midi, and type 1 brings it back.
    explorer->ChangeFileFilter(2);
    EXPECT_GE(Row("bank.sf2"), 0);
    EXPECT_EQ(Row("plain.midi"), -1);
    explorer->ChangeFileFilter(1);
    EXPECT_GE(Row("plain.midi"), 0);

    // The view-style button goes from "Report" to "Large icons".
    explorer->btnViewStyleClick();
    EXPECT_TRUE(explorer->ListViewTypes->actions()[0]->isChecked());
}

TEST_F(BrowserFixture, OpeningPreviewAndFolderBatch)
{
    const std::string a = tree->Touch("songs/a.mid");
    const std::string b = tree->Touch("songs/b.mid");
    const std::string bank = tree->Touch("songs/bank.sf2");
    // The open song lies outside songs/, so it can be neither selected by accident nor counted by
    // the folder batch further down.
    main.midiFile = main.lastFile = tree->Touch("other/open.mid");
    explorer->SetFolder(QString::fromStdString(tree->P("songs")));

    // Double-click on a MIDI file opens it and shows the fourth page.
    explorer->SelectRow(Row("b.mid"));
    EXPECT_TRUE(explorer->btnOpenFile->isEnabled());
    explorer->JamShellList1DblClick();
    EXPECT_EQ(main.midiFile, b);
    // Pages count from 0, so the fourth page is 3.
    EXPECT_EQ(main.page, 3);

    // Preview: on, each file clicked is opened without boxes and played; off reopens the song before.
    main.midiFile = tree->P("other/open.mid");
    // Argument 1 toggles the preview, where 0 toggled the filter button. The same call made a
    // second time switches it off and must restore readArrData and the song that was open.
    explorer->MsgExplorerToggle(1);
    EXPECT_FALSE(main.readArrData);
    EXPECT_TRUE(explorer->btnPreviewPlay->isChecked());
    explorer->SelectRow(Row("a.mid"));
    // Selecting the row has already set previewFile. PreviewSelected is then called directly, so
    // the test does not depend on the event loop to start the playing.
    EXPECT_EQ(explorer->previewFile, a);
    explorer->PreviewSelected();
    EXPECT_EQ(main.preview, a);
    EXPECT_TRUE(explorer->previewPlaying);
    EXPECT_EQ(main.opened.back(), std::make_pair(a, true));
    EXPECT_TRUE(main.playing);
    explorer->MsgExplorerToggle(1);
    EXPECT_FALSE(main.playing);
    EXPECT_TRUE(main.readArrData);
    EXPECT_EQ(main.midiFile, tree->P("other/open.mid"));

    // A sound source goes to the focused track.
    explorer->ChangeFileFilter(2);
    // Changing the filter changes which rows exist, so the row is looked up again after each
    // change and not kept.
    explorer->SelectRow(Row("bank.sf2"));
    explorer->JamShellList1DblClick();
    EXPECT_EQ(main.assigned, bank);

    // A folder batch announces what it found and plays each song; the browser's item follows.
    explorer->ChangeFileFilter(1);
    frame->rbPlayFolder->setChecked(true);
    main.page = 0; // batches start from the first page
    main.played.clear();
    // Takes the place of the user while it is in scope. No answers are listed; the text of the box
    // is read back from MessageBoxes::Shown() afterwards.
    platform::qt::ScriptedAnswers answers;
    frame->btnPlaySpeakersClick();
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    // The two are a.mid and b.mid: bank.sf2 is in the same folder but does not count as a song.
    EXPECT_EQ(MessageBoxes::Shown().back().text, "Found 2 files to play");
    EXPECT_EQ(main.mode, 2);
    EXPECT_FALSE(explorer->ToolBar2->isEnabled());
    EXPECT_EQ(explorer->SelectedRows(), std::vector<int>{Row("a.mid")});
    // The fake plays nothing, so the test reports each song's end by hand. The first call moves
    // the selection from a.mid to b.mid; the second finds no further song and ends the batch,
    // which enables the toolbar again.
    main.SongEnds();
    EXPECT_EQ(explorer->SelectedRows(), std::vector<int>{Row("b.mid")});
    main.SongEnds();
    EXPECT_FALSE(frame->batch.Exists());
    EXPECT_TRUE(explorer->ToolBar2->isEnabled());
    EXPECT_EQ(main.played.size(), 2u);
}

TEST_F(BrowserFixture, FavouriteFoldersAndSettings)
{
    tree->Touch("songs/a.mid");
    // Entry 0 ends in a slash and entry 1 names a folder that was never created. Loading has to
    // strip the slash and drop the missing folder, from the settings file as well as from the
    // menu.
    platform::IniFile(tree->folders.settingsFile)
        .WriteString("FolderHistory MIDI", "0", tree->P("songs") + "/");
    platform::IniFile(tree->folders.settingsFile).WriteString("FolderHistory MIDI", "1", tree->P("gone"));
    explorer->LoadFavouriteFolders();
    ASSERT_EQ(explorer->FavsPopupMenu->actions().size(), 2);
    // The menu has one other action at index 0, so the first history folder is at index 1.
    EXPECT_EQ(explorer->FavsPopupMenu->actions()[1]->text().toStdString(), tree->P("songs"));
    EXPECT_FALSE(platform::MemIniFile(tree->folders.settingsFile).ValueExists("FolderHistory MIDI", "1"));
    explorer->btnFavFoldersClick();
    EXPECT_EQ(explorer->Folder().toStdString(), tree->P("songs"));
    explorer->SetFolder(QString::fromStdString(tree->P("arr")));
    explorer->Addcurrentfolder1Click();
    // Entry 1 was freed when the missing folder was dropped, so the added folder takes that
    // number, after songs at 0.
    EXPECT_EQ(platform::MemIniFile(tree->folders.settingsFile).ReadString("FolderHistory MIDI", "1", ""), tree->P("arr"));
    explorer->btnPrevFolderClick();
    EXPECT_EQ(explorer->Folder().toStdString(), tree->P("songs"));
    // The explorer is never shown in this test, so the flag is set by hand before saving.
    explorer->HasBeenVisible = true;
    explorer->SaveSetup();
    // A second form on the same settings file: the folder it restores can only have come through
    // what SaveSetup wrote.
    TExplorerForm again(main, *frame, tree->folders.settingsFile);
    again.GetSavedFolder();
    EXPECT_EQ(again.Folder().toStdString(), tree->P("songs"));
}

TEST(TopPane, DialogWithTheHistoryPane)
{
    ShellTree tree("top_pane");
    for (const char* f : {"one", "two"})
        std::filesystem::create_directories(tree.root / f);
    platform::IniFile(tree.folders.settingsFile).WriteString("FolderHistory MIDI", "0", tree.P("one"));
    platform::IniFile(tree.folders.settingsFile).WriteString("FolderHistory MIDI", "1", tree.P("two"));
    // The history is shared by all panes of the process, so it is reset to keep earlier dialogs
    // from deciding where this one starts.
    TTopPane::History() = {};
    QFileDialog dialog(nullptr, "Open MIDI file");
    TTopPane* pane = AttachTopPane(dialog, HistoryOwnerOfTitle(dialog.windowTitle()));
    EXPECT_EQ(dialog.findChild<TTopPane*>(), pane);
    EXPECT_EQ(pane->cbFavFolders->count(), 3); // one, two and the arrangement folder
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), tree.P("one"));
    // Choosing an entry moves the dialog; the next MIDI dialog lists that folder first.
    pane->cbFavFolders->setCurrentIndex(1);
    // QComboBox emits activated() only for a choice made by the user. setCurrentIndex() alone
    // would change the text without moving the dialog.
    emit pane->cbFavFolders->activated(1);
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), tree.P("two"));
    // exec() blocks until the dialog closes. The zero timer fires once its event loop runs and
    // rejects it; the chosen folder is put first in the history even so.
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    dialog.exec();
    EXPECT_EQ(platform::MemIniFile(tree.folders.settingsFile).ReadString("FolderHistory MIDI", "0", ""), tree.P("two"));
    TTopPane::History().AOwner = 0;
    QFileDialog save(nullptr, "Save Arrangement");
    AttachTopPane(save, HistoryOwnerOfTitle(save.windowTitle()));
    EXPECT_EQ(save.directory().absolutePath().toStdString(), tree.P("two"));
    EXPECT_EQ(HistoryOwnerOfTitle("Assign SoundFont or Audio to MIDI Channel"), shell::hoAssignSoundFont);
    EXPECT_EQ(HistoryOwnerOfTitle("Save audio (and select file format)"), shell::hoSaveAudio);
}

TEST(LostFileWindow, FoundFilesAreWrittenAndLostOnesHidden)
{
    ShellTree tree("lost_window");
    const std::string moved = tree.Touch("music/deep/tune.mid");
    // Neither old path exists. tune.mid can be found by name deeper under music, while never.mid
    // is nowhere in the tree, so one search yields one file of each kind.
    tree.Touch("arr/tune.c2arr", "[Arrangement]\nMidi file=/old/place/tune.mid\n");
    tree.Touch("arr/a=b.c2arr", "[Arrangement]\nMidi file=/old/place/never.mid\n");
    platform::IniFile(tree.folders.settingsFile).WriteString("Files", "MidiPath", tree.P("music"));
    TSearchForMidiForm form;
    form.show();
    EXPECT_EQ(form.SelectedFolder().toStdString(), tree.P("music"));
    EXPECT_FALSE(form.btnHide->isEnabled());
    form.btnSearchClick();
    ASSERT_EQ(form.ValueListEditor1->rowCount(), 2);
    // Keyed by name, so the checks do not depend on the order in which the search lists the files.
    std::map<QString, QString> rows;
    for (int r = 0; r < 2; ++r)
        rows[form.ValueListEditor1->item(r, 0)->text()] = form.ValueListEditor1->item(r, 1)->text();
    EXPECT_EQ(rows["tune.c2arr"], "FOUND");
    // The "=" of the file name is shown as "»", the two UTF-8 bytes C2 BB. The literal is split
    // after them because the "b" that follows is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(rows[QString::fromUtf8("a\xC2\xBB" "b.c2arr")], "LOST");
    // isVisibleTo() asks about the label relative to the form, so the result does not depend on
    // whether the form itself is on screen.
    EXPECT_TRUE(form.stSomeLost->isVisibleTo(&form));
    EXPECT_TRUE(form.btnHide->isEnabled());
    // The arrangement names the moved file now, and the lookup knows it.
    EXPECT_EQ(platform::MemIniFile(tree.P("arr/tune.c2arr")).ReadString("Arrangement", "Midi file", ""), moved);
    EXPECT_EQ(shell::FindArrFile(moved), tree.P("arr/tune.c2arr"));

    form.cbShowOnlyLost->click();
    EXPECT_EQ(form.ValueListEditor1->rowCount(), 1);
    platform::qt::ScriptedAnswers answers({Answer::Ok});
    form.btnHideClick();
    // Hiding renames the arrangement by adding ".bad". The next search no longer takes it for an
    // arrangement, so one row is left and the window reports all found.
    EXPECT_TRUE(std::filesystem::exists(tree.P("arr/a=b.c2arr.bad")));
    form.btnSearchClick();
    EXPECT_EQ(form.ValueListEditor1->rowCount(), 1);
    EXPECT_TRUE(form.stAllFound->isVisibleTo(&form));
}
