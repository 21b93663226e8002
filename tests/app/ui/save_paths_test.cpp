// Every way a song reaches its MIDI file, through the program as main() builds it: the questions
// of the song model answered in the program's own boxes and dialogs, the files written checked.
#include "program_fixture.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/Assign.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/OrgTracksForm.h"
#include "mainwindow/ui/TrackToolCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "editors/ui/PianoRollForm.h"
#include "platform/IniFile.h"
#include "song/MidiIO.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
using testsupport::Bytes;
using testsupport::SmfBuilder;

namespace {

// A small song: a tempo track and a melody on channel 0.
fs::path WriteSong(const fs::path& file, int format = 1)
{
    SmfBuilder smf(format, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "Melody").Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    if (format == 2) smf.AddTrack().NoteOn(0, 0, 64, 100).NoteOff(96, 0, 64);
    return smf.Write(file);
}

int FormatOf(const fs::path& file)
{
    const Bytes b = testsupport::ReadBytes(file);
    return b.size() > 9 ? b[9] : -1;
}

int TracksOf(const fs::path& file)
{
    const Bytes b = testsupport::ReadBytes(file);
    return b.size() > 11 ? (b[10] << 8) | b[11] : -1;
}

// How many boxes shown so far held the text.
int TimesAsked(const std::string& text)
{
    int n = 0;
    for (const auto& box : MessageBoxes::Shown())
        n += box.text.toStdString().find(text) != std::string::npos;
    return n;
}

bool Asked(const std::string& text)
{
    return TimesAsked(text) > 0;
}

// An edit of the melody, as an editor makes it.
void EditTheMelody()
{
    mainwindow::TrackEdit edit(mainwindow::Document(), 2);
    for (auto& e : edit.Data())
        if (e.Ctrl == song::evNoteOn) e.Vel = 90;
    edit.Commit();
}

} // namespace

TEST_F(ProgramFixture, SaveAsWritesTheNamedFileInTheChosenFormat)
{
    const fs::path dir = tree->root / "songs";
    fs::create_directories(dir);
    ASSERT_TRUE(Open(WriteSong(dir / "song.mid").string()));
    const fs::path out = dir / "copy type 0.mid";
    int preselected = -1;
    ScriptedAnswers boxes;
    AnswerDialogs({SaveMidiAs(out.string(), 0, &preselected)});
    Action("SaveMIDIfileAs1")->trigger();
    EXPECT_EQ(dialogsShown, std::vector<std::string>{"ApSaveMidiDialog"});
    EXPECT_EQ(preselected, 1); // the file's own format
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(FormatOf(out), 0);
    EXPECT_EQ(TracksOf(out), 1);
    EXPECT_EQ(form->MidiFileName, out.string()); // no arrangement: the song is the new file now
    EXPECT_EQ(form->Ui().StatusPanels[0]->text().toStdString(), "Created file " + out.string());
    EXPECT_FALSE(mainwindow::SongFiles.MidiChanged);
}

TEST_F(ProgramFixture, ANewSongIsSavedUnderTheNameChosen)
{
    ScriptedAnswers boxes;
    const fs::path out = tree->root / "new song.mid";
    AnswerDialogs({Type("2"), SaveMidiAs(out.string(), 1)});
    Action("NewMidiFile1")->trigger(); // Ctrl+N, two tracks and the tempo track
    ASSERT_EQ(song::NumMidiTracks, 3);
    Action("SaveMIDIfile1")->trigger(); // a new song is saved under a name of its own
    EXPECT_EQ(dialogsShown, (std::vector<std::string>{"NewMidiFileInput", "ApSaveMidiDialog"}));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(TracksOf(out), 3);
    EXPECT_EQ(form->MidiFileName, out.string());
    // Saved once, the song has its file: the next save writes it without asking.
    AnswerDialogs({});
    EditTheMelody();
    Action("SaveMIDIfile1")->trigger();
    EXPECT_TRUE(dialogsShown.empty());
    EXPECT_FALSE(mainwindow::SongFiles.MidiChanged);
}

TEST_F(ProgramFixture, AFormatTwoSongIsSavedAsFormatOneAfterItsQuestion)
{
    const fs::path song = WriteSong(tree->root / "sequences.mid", 2);
    ScriptedAnswers boxes({Answer::Ok, Answer::Yes}); // the note of the read, then "Save As..."
    ASSERT_TRUE(Open(song.string()));
    EXPECT_TRUE(Asked("This file was originally a Format 2 file"));
    const fs::path out = tree->root / "sequences as type 1.mid";
    int preselected = -1;
    AnswerDialogs({SaveMidiAs(out.string(), 1, &preselected)});
    Action("SaveMIDIfile1")->trigger();
    EXPECT_TRUE(Asked("It cannot be save in Format 2 but in Format 1."));
    EXPECT_EQ(dialogsShown, std::vector<std::string>{"ApSaveMidiDialog"});
    EXPECT_EQ(preselected, 1);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(FormatOf(out), 1);
    EXPECT_EQ(FormatOf(song), 2); // the original is untouched
}

TEST_F(ProgramFixture, AReadOnlySongAsksForAnotherName)
{
    const fs::path song = WriteSong(tree->root / "locked.mid");
    fs::permissions(song, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Bytes before = testsupport::ReadBytes(song);
    ASSERT_TRUE(Open(song.string()));
    EditTheMelody();
    const fs::path out = tree->root / "unlocked.mid";
    // A read-only song is saved under another name only ("Save MIDI file" is off for it).
    EXPECT_FALSE(Action("SaveMIDIfile1")->isEnabled());
    ScriptedAnswers boxes({Answer::Ok}); // "File is Read-Only": OK shows the dialog again
    AnswerDialogs({SaveMidiAs(song.string(), 1), SaveMidiAs(out.string(), 1)});
    Action("SaveMIDIfileAs1")->trigger();
    EXPECT_TRUE(Asked("File is Read-Only. You must change the file name!"));
    EXPECT_EQ(dialogsShown.size(), 2u);
    EXPECT_EQ(testsupport::ReadBytes(song), before);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(form->MidiFileName, out.string());
}

TEST_F(ProgramFixture, SaveAsInTheCloseQuestionSavesBeforeTheProgramQuits)
{
    const fs::path song = WriteSong(tree->root / "edited.mid");
    ASSERT_TRUE(Open(song.string()));
    EditTheMelody();
    ScriptedAnswers boxes({Answer::No}); // no arrangement is made for the song
    // A cancelled name keeps the program open, with the edit.
    AnswerDialogs({Press("Save &As..."), Cancel()});
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(mainwindow::SongFiles.MidiChanged);
    EXPECT_TRUE(Asked("File was NOT saved"));

    const fs::path out = tree->root / "edited and saved.mid";
    AnswerDialogs({Press("Save &As..."), SaveMidiAs(out.string(), 1)});
    EXPECT_TRUE(form->close());
    EXPECT_EQ(dialogsShown, (std::vector<std::string>{"fCustomMsgBox", "ApSaveMidiDialog"}));
    ASSERT_TRUE(fs::exists(out));
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    ASSERT_TRUE(song::MidiIO->ReadFile(out.string(), true));
    bool edited = false;
    for (const auto& row : {song::Tracks[1], song::Tracks[2]})
        for (const auto& e : row.Data)
            edited = edited || (e.Ctrl == song::evNoteOn && e.Vel == 90);
    EXPECT_TRUE(edited);
}

TEST_F(ProgramFixture, TheSplitQuestionIsAskedAndNoKeepsTheTracksAsRead)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(0, 1, 64, 100).NoteOff(96, 1, 64);
    const fs::path song = smf.Write(tree->root / "two channels.mid");
    ScriptedAnswers boxes({Answer::No});
    ASSERT_TRUE(Open(song.string()));
    EXPECT_TRUE(Asked("There are tracks with MIDI data for more than one MIDI channel."));
    EXPECT_EQ(song::NumMidiTracks, 2);
    // Saved again, the file keeps its two tracks.
    const fs::path out = tree->root / "still two tracks.mid";
    AnswerDialogs({SaveMidiAs(out.string(), 1)});
    Action("SaveMIDIfileAs1")->trigger();
    EXPECT_EQ(TracksOf(out), 2);
}

TEST_F(ProgramFixture, AChangedBankIsOfferedForReloadAndNoWaitsForTheNextChange)
{
    const fs::path bankFile = tree->root / "piano.sf2";
    testsupport::Sf2Builder bank;
    const int s = bank.AddSample("Sine", testsupport::Sf2Builder::Sine(2000, 100), 100, 1900, 60);
    const int inst = bank.AddInstrument("Piano", {testsupport::SampleZone(s)});
    bank.AddPreset("Piano", 0, 0, {testsupport::InstZone(inst)});
    bank.Write(bankFile);
    const fs::path song = WriteSong(tree->root / "piano song.mid");
    ASSERT_TRUE(Open(song.string()));
    ASSERT_TRUE(mainwindow::AssignSf2FileAll(bankFile.string(), 0, mainwindow::TUSEWHAT{2}, false));
    auto touch = [&] {
        const auto age = fs::last_write_time(bankFile);
        fs::last_write_time(bankFile, age + std::chrono::seconds(5));
    };
    const std::string question = "The SoundFont file \"" + bankFile.string() + "\" has changed.";
    auto asked = [&] { return TimesAsked(question); };
    touch();
    ScriptedAnswers boxes({Answer::No});
    form->Menus().ApplicationActivated();
    EXPECT_EQ(asked(), 1);
    form->Menus().ApplicationActivated(); // no change since the answer: nothing is asked
    EXPECT_EQ(asked(), 1);
    touch();
    boxes.Add(Answer::Yes);
    form->Menus().ApplicationActivated();
    EXPECT_EQ(asked(), 2);
    // The reloaded bank plays the track again: its program finds its preset in the new content.
    const song::TProgsRec& prog = song::Tracks[2].Progs.at(0);
    ASSERT_TRUE(prog.Sf2);
    EXPECT_EQ(prog.Sf2->FileName, bankFile.string());
    EXPECT_NE(prog.PPreset, nullptr);
}

TEST_F(ProgramFixture, AChangedMidiFileIsOfferedForReloadAndNoWaitsForTheNextChange)
{
    const fs::path song = WriteSong(tree->root / "shared.mid");
    ASSERT_TRUE(Open(song.string()));
    auto touch = [&] { fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(5)); };
    const std::string question = "The MIDI file \"" + song.string() + "\" has changed.";
    auto asked = [&] { return TimesAsked(question); };
    touch();
    ScriptedAnswers boxes({Answer::No});
    form->Menus().ApplicationActivated();
    form->Menus().ApplicationActivated();
    EXPECT_EQ(asked(), 1);
    touch();
    form->Menus().ApplicationActivated();
    EXPECT_EQ(asked(), 2);
}

TEST_F(ProgramFixture, SavingOverTheSongAsksTheTrackOrderKeepsABackupAndStartsTheUndoAgain)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "Melody").NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.AddTrack().TrackName(0, "Bass").NoteOn(0, 1, 36, 100).NoteOff(96, 1, 36);
    const fs::path song = smf.Write(tree->root / "ordered.mid");
    platform::IniFile(tree->IniFile()).WriteString("Options", "Save Midi History", "1");
    ASSERT_TRUE(Open(song.string()));

    // The melody moves below the bass in "Organize tracks".
    auto* tools = form->findChild<mainwindow::ui::TTrackToolCommands*>();
    ASSERT_NE(tools, nullptr);
    tools->OrgTracksClick();
    mainwindow::ui::TOrgTracksForm* org = tools->OrgTracksForm();
    form->Grid()->SetTracksInfoGridRow(2);
    org->btnMoveDown->click();
    org->btnOK->click();
    ASSERT_EQ(song::Tracks[3].TrName, "Melody");
    EditTheMelody(); // row 2 is the bass now
    editors::ui::TPianoRollForm* roll = editors::ui::PianoRollForm;
    ASSERT_NE(roll, nullptr);
    form->Grid()->SetTracksInfoGridRow(2);
    ASSERT_EQ(roll->EditTrack(), 2);
    EXPECT_TRUE(roll->btnUndo->isEnabled());

    // No to the new order, Yes to the backup.
    ScriptedAnswers boxes({Answer::No, Answer::Yes});
    AnswerDialogs({});
    Action("SaveMIDIfile1")->trigger();
    EXPECT_TRUE(Asked("Save the new track order?"));
    EXPECT_TRUE(Asked("Choose [Yes] or [Yes To All] to save a backup now."));
    EXPECT_TRUE(dialogsShown.empty());
    // What was saved cannot be undone: the roll's Undo is off with a count of 0.
    EXPECT_FALSE(roll->btnUndo->isEnabled());
    EXPECT_EQ(roll->stNumUndos->text(), "0");
    EXPECT_FALSE(mainwindow::SongFiles.MidiChanged);
    // The backup is the file as it was before the save.
    const fs::path backups = tree->root / "Corvalune Midi Backup";
    ASSERT_TRUE(fs::is_directory(backups));
    int copies = 0;
    for (const auto& e : fs::directory_iterator(backups))
        copies += e.path().extension() == ".mid";
    EXPECT_EQ(copies, 1);
    // The file keeps the order it had: the melody is its second track still.
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    ASSERT_TRUE(song::MidiIO->ReadFile(song.string(), true));
    EXPECT_EQ(song::Tracks[2].TrName, "Melody");
    EXPECT_EQ(song::Tracks[3].TrName, "Bass");
}

TEST_F(ProgramFixture, EmptyBarsAreReportedAtOpenAndIgnoreTurnsTheCheckOff)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(96 * 4 * 6, 0, 62, 100).NoteOff(96, 0, 62);
    const fs::path song = smf.Write(tree->root / "gap.mid");
    ScriptedAnswers boxes({Answer::Ignore});
    ASSERT_TRUE(Open(song.string()));
    EXPECT_TRUE(Asked("Empty space between bars"));
    EXPECT_EQ(platform::MemIniFile(tree->IniFile()).ReadString("Options", "Check Empty Bars", ""), "0");
    // Opened again, the song is not checked.
    MessageBoxes::ClearShown();
    ASSERT_TRUE(Open(song.string()));
    EXPECT_FALSE(Asked("Empty space between bars"));
}

// Pictures of the save dialogs for a look (CV_SAVE_SCREENSHOTS=folder; best under Xvfb).
TEST_F(ProgramFixture, SaveDialogPictures)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("CV_SAVE_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "set CV_SAVE_SCREENSHOTS to take the pictures";
    const fs::path song = WriteSong(tree->root / "pictured.mid");
    ASSERT_TRUE(Open(song.string()));
    auto picture = [folder](const char* name) {
        return [folder, name](QDialog& d) {
            d.show();
            d.resize(d.sizeHint().expandedTo(QSize(420, 0)));
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            d.grab().save(folder + "/" + name + ".png", "PNG");
            d.hide();
            return int(QDialog::Rejected);
        };
    };
    ScriptedAnswers boxes;
    AnswerDialogs({picture("save_midi_dialog")});
    Action("SaveMIDIfileAs1")->trigger();
    mainwindow::ui::TfSaveMidiAs renamed(form, (tree->root / "renamed.mid").string().c_str());
    picture("saved_midi_with_new_name")(renamed);
}
