// The main window's commands: enabling by track and play state, page changes, the track row
// commands with their questions, the program and sound-file menus, the companion-editor start
// and the help file.
#include "song_form_fixture.h"

#include "banks/Sf2Riff.h"
#include "mainwindow/ui/ProgramMenusUi.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "platform/Registry.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace mainwindow::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::Tracks;

namespace {

// The song behind these tests has four tracks: row 1 is the tempo track, row 2 the piano and row 4
// the drums. A test writes to the global Tracks table or sets a hook, moves the grid's focus or
// calls a command, then reads button states, the table and the recorded boxes. Answers to
// questions have to be queued before the command that asks them.
class MainCommands : public SongFormFixture
{
  protected:
    QWidget* Named(const char* name) const { return form->findChild<QWidget*>(name); }
    static bool Shown(const QString& text)
    {
        // A match may come from any box recorded since the last ClearShown, not just the latest
        // one.
        for (const auto& box : MessageBoxes::Shown())
            if (box.text.contains(text)) return true;
        return false;
    }
    QString LastBox() const
    {
        // back() on an empty list is undefined, so no box at all gives an empty string and the
        // comparison in the test simply fails.
        return MessageBoxes::Shown().empty() ? QString() : MessageBoxes::Shown().back().text;
    }
};

} // namespace

TEST_F(MainCommands, ButtonsFollowTheFocusedTrackAndThePlayState)
{
    TTrackEditForm* edit = form->TrackEdit();
    QToolButton* sf2 = grid->HeaderButton("btnSelSF2File");
    QToolButton* chn = grid->HeaderButton("btnMidiChannel");
    grid->SetTracksInfoGridRow(2);
    EXPECT_TRUE(sf2->isEnabled());
    EXPECT_TRUE(edit->btnAddLayer->isEnabled());
    EXPECT_TRUE(form->Ui().btnAddLayer->isEnabled());
    // The tempo track has no channel: no layer, no channel menu, no program chooser.
    grid->SetTracksInfoGridRow(1);
    EXPECT_FALSE(form->Ui().btnAddLayer->isEnabled());
    EXPECT_FALSE(grid->HeaderButton("btnMidiProg")->isEnabled());
    EXPECT_FALSE(chn->isEnabled());
    // A MIDI-out track: the sound-file and preset buttons go off in both windows.
    Tracks[3].MidiOutPort = 1;
    // Writing MidiOutPort straight into the table tells the window nothing; focusing the row
    // afterwards is what makes the buttons take account of it.
    grid->SetTracksInfoGridRow(3);
    EXPECT_FALSE(sf2->isEnabled());
    EXPECT_FALSE(edit->btnSelSF2File->isEnabled());
    EXPECT_FALSE(grid->HeaderButton("btnSelPreset")->isEnabled());
    EXPECT_TRUE(grid->HeaderButton("btnMidiOutPort")->isEnabled());
    // While a song plays, tracks cannot be added, deleted or re-channelled.
    form->Document().SetPlaying(true, 1);
    // Row 2 had its layer button on above, so it is not the tempo track, and a channel button that
    // is off here is due to playing.
    grid->SetTracksInfoGridRow(2);
    EXPECT_FALSE(form->Ui().btnNewTrack->isEnabled());
    EXPECT_FALSE(edit->btnDeletetrack->isEnabled());
    EXPECT_FALSE(chn->isEnabled());
    form->Document().SetPlaying(false);
    // No row is focused again after SetPlaying(false), so the change of play state alone has to
    // refresh the button.
    EXPECT_TRUE(form->Ui().btnNewTrack->isEnabled());
}

TEST_F(MainCommands, PageChangesEndTheKeyboardAndLiveInputKeepsTheTracksPage)
{
    bool keyboard = true;
    int ended = 0;
    form->Hooks().keyboardEngineRunning = [&] { return keyboard; };
    // The hook clears the flag as a real engine stop would. Without that the second page change
    // would find the keyboard still running and count a second end.
    form->Hooks().endKeyboardEngine = [&] {
        ++ended;
        keyboard = false;
    };
    form->SetActivePage(static_cast<int>(MainPage::PianoRoll));
    EXPECT_EQ(ended, 1);
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    EXPECT_EQ(ended, 1); // nothing left to end

    // Alt+3 shows the event list; Ctrl+3 does nothing here.
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_3, Qt::AltModifier));
    // Page indexes start at 0, so key 3 gives index 2.
    EXPECT_EQ(form->PageControl()->currentIndex(), 2);
    EXPECT_FALSE(form->FormKeyDown(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(form->PageControl()->currentIndex(), 2);

    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    form->SetLiveMidiInput(true);
    form->PageControl()->setCurrentIndex(0);
    // Index 3 is the page made active just before live input went on; the request for page 0 has
    // no lasting effect.
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);
    form->SetLiveMidiInput(false);
}

TEST_F(MainCommands, NewCopiedAndDeletedTracks)
{
    TRowCommands* rows = form->RowCommands();
    int chooser = 0;
    // Both hooks stand in for dialogs: the chooser is only counted, and the note range question
    // gets a fixed reply.
    rows->chooseProgram = [&] { ++chooser; };
    rows->askNoteRanges = [] { return std::optional<QString>("36-48"); };
    grid->SetTracksInfoGridRow(3);
    answers.Add(Answer::Yes); // copy from the focused track
    const int n = rows->NewMidiTrack1Click();
    // The return value is the number of the new track. Four tracks exist, so it is 5, and the
    // lines below use it as an index into Tracks.
    ASSERT_EQ(n, 5);
    EXPECT_EQ(Tracks[5].TrName, "5: copy of 3");
    EXPECT_EQ(Tracks[5].NumNotes, 1);
    EXPECT_EQ(grid->GetFocusedTrack(), 5);
    EXPECT_EQ(chooser, 1);
    EXPECT_EQ(grid->Model()->rowCount(), 5);
    // Cancel ends the command.
    answers.Add(Answer::Cancel);
    // A cancelled command returns 0, which is no valid track number as tracks count from 1.
    EXPECT_EQ(rows->NewMidiTrack1Click(), 0);
    EXPECT_EQ(song::NumTracks, 5);

    // Deleting the tempo track asks first; No keeps it.
    Select({1, 5});
    answers.Add(Answer::No);
    rows->Deletetrack1Click();
    // Tracks 1 and 5 were both selected and one is gone: the No spares the tempo track alone and
    // does not stop the deletion of the others.
    EXPECT_EQ(song::NumTracks, 4);
    EXPECT_EQ(Tracks[1].TrName, "Tempo");
    EXPECT_TRUE(Shown("should probably NOT be deleted"));
}

TEST_F(MainCommands, ProgramListChooserAndSoundFileMenu)
{
    TProgramMenus* menus = form->ProgramMenus();
    song::TrackInfoRec& piano = Tracks[2];
    // One more than the 50 changes the menu lists, to reach both the warning and the closing line
    // that counts the rest.
    piano.Progs.resize(51);
    for (int j = 0; j < 51; ++j)
        piano.Progs[static_cast<size_t>(j)].When = 96 * j;
    MessageBoxes::ClearShown();
    menus->pmProgramsPopup(2);
    EXPECT_NE(LastBox().indexOf("contains 51 Midi Program changes"), -1);
    const QList<QAction*> items = menus->ProgramsMenu()->actions();
    // Two leading entries, 50 program changes and the line for the one left over make 53.
    ASSERT_EQ(items.size(), 2 + 50 + 1);
    EXPECT_EQ(items.last()->text(), "... and 1 more ...");
    // Back to a single program, so that the chooser below works on an ordinary track.
    piano.Progs.resize(1);

    // The chooser: the same program changes nothing; another one edits the MIDI data.
    grid->SetTracksInfoGridRow(2);
    int asked = 0;
    menus->chooseFromList = [&](const QString&, const QStringList& list, int current) {
        ++asked;
        EXPECT_EQ(list.size(), 128);
        // The first call hands back the current program, the second picks 41. In this full list of
        // 128 the position is also the program number, so DefPreset becomes 41.
        return std::optional<int>(asked == 1 ? current : 41);
    };
    // The flag is compared with its earlier value because the steps above may already have set it.
    const bool changedBefore = form->Document().MidiChanged();
    menus->btnMidiProgClick();
    EXPECT_EQ(form->Document().MidiChanged(), changedBefore);
    menus->btnMidiProgClick();
    EXPECT_EQ(Tracks[2].DefPreset, 41);
    EXPECT_TRUE(form->Document().MidiChanged());
    // Drum tracks choose among the kits.
    grid->SetTracksInfoGridRow(4);
    menus->chooseFromList = [](const QString&, const QStringList& list, int) {
        EXPECT_EQ(list.size(), 16);
        return std::optional<int>(list.indexOf(list.filter("Jazz").value(0)));
    };
    menus->btnMidiProgClick();
    // The list has just 16 entries, so 32 cannot be a position in it: for drums the chosen
    // position is translated to the kit's program number.
    EXPECT_EQ(Tracks[4].DefPreset, 32);

    // The sound-file menu lists the default bank with its uses.
    menus->SoundFilesMenu()->aboutToShow();
    QStringList captions;
    for (QAction* a : menus->SoundFilesMenu()->actions())
        captions << a->text();
    EXPECT_TRUE(captions.contains("Clear the history list"));
    EXPECT_TRUE(captions.contains("===== Select SoundFont from list: ====="));
}

TEST_F(MainCommands, CompanionEditorStartsWithAnArgumentList)
{
    auto bankFile = std::make_shared<banks::TSf2Riff>();
    // Spaces, quotes and a semicolon would split or end a command line. The name must arrive as
    // one unchanged element of the argument list.
    bankFile->FileName = tree.root.string() + "/odd \"name\"; rm -rf.sf2";
    bankFile->FileType = banks::ftSf2;
    Tracks[2].Progs.resize(1);
    Tracks[2].currProg = 0;
    Tracks[2].Progs[0].Sf2 = bankFile;
    Tracks[2].Progs[0].ArrBank = 0;
    // Bank 0 and preset 5 come back as the argument "/0:5" below.
    Tracks[2].Progs[0].ArrPreset = 5;
    grid->SetTracksInfoGridRow(2);
    QString program;
    QStringList args;
    // The hook records the call and reports success, so no process is started.
    form->Hooks().startProgram = [&](const QString& p, const QStringList& a, const QString&) {
        program = p;
        args = a;
        return true;
    };
    // The editor is asked for once; its folder is remembered.
    const std::string editor = tree.Folder("tools") + "Quillet";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command looks for it.
    std::ofstream(editor) << "#!/bin/sh\n";
    answers.AddFile(QString::fromStdString(editor));
    form->findChild<QAction*>("mnuQuillet")->trigger();
    EXPECT_EQ(program.toStdString(), editor);
    EXPECT_EQ(args, (QStringList{QString::fromStdString(bankFile->FileName), "/0:5", "/FM0"}));
    EXPECT_EQ(platform::Registry(tree.env.registryFile).ReadString("HKCU\\Software\\Quillet", "Path"),
              tree.Folder("tools"));
    // Cleared so that the next check cannot pass on the first start's value. No file answer is
    // queued this time, so the path has to come from the registry entry.
    program.clear();
    form->mnuQuilletClick();
    EXPECT_EQ(program.toStdString(), editor);

    bankFile->FileType = banks::ftDls;
    MessageBoxes::ClearShown();
    form->mnuQuilletClick();
    EXPECT_EQ(LastBox(), "Invalid file type for Quillet");
    // Tracks is global and would keep the bank alive beyond this test.
    Tracks[2].Progs[0].Sf2.reset();
}

TEST_F(MainCommands, MissingHelpFileIsReported)
{
    MessageBoxes::ClearShown();
    form->Help2Click();
    EXPECT_EQ(LastBox(), "Help file Corvalune.chm could not be located.");
    // Written after the window was created and after the first click, so the second message shows
    // that the setting is read when help is asked for.
    platform::IniFile(tree.IniFile()).WriteString("Internet", "Help page", "https://example.org/help");
    form->Help2Click();
    EXPECT_EQ(LastBox(), "Help file Corvalune.chm could not be located.\nGo and download it from "
                         "https://example.org/help!");
}
