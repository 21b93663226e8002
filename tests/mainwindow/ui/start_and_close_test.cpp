// Start-up and shut-down of the main window.
#include "main_form_fixture.h"

#include "mainwindow/ArrWriter.h"
#include "shell/SettingsFile.h"
#include "shell/SettingsKeys.h"
#include "support/SmfBuilder.h"

#include <QSignalSpy>
#include <QTabWidget>

using namespace mainwindow::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

// Runs the main window through start-up and closing in a temporary folder tree per case, with
// questions answered by script. A case first prepares the tree (settings file, banks, songs,
// arguments), then creates and shows the form, and finally compares the form's state, the message
// boxes shown and the settings file read back from disk. The order matters: what start-up reads
// must be in place before the form is created. The closing cases change a running form or its
// hooks and check whether close is refused, what is asked and what is stored.
TEST(MainFormStart, FirstRunCreatesSettingsAndOpensTheDemoSong)
{
    MainFormTree tree("mainform_first_run");
    if (tree.env.systemGmBanks.empty()) GTEST_SKIP() << "no system GM SoundFont installed";
    ScriptedAnswers answers;
    auto form = tree.Create();
    // Connected between creation and show, so that the signal sent during start-up is not missed.
    QSignalSpy opened(form.get(), &TMainForm::startFileOpened);
    form->show();
    // Opening the start file happens in the event loop after show, so the loop has to run before
    // anything is checked.
    platform::qt::PumpFor(300);

    const std::string demo = tree.env.shareDir + "demo.mid";
    EXPECT_TRUE(form->Settings().firstRun);
    EXPECT_EQ(form->Settings().iniFile, tree.IniFile());
    EXPECT_TRUE(form->ShowVersionNotes);
    EXPECT_EQ(form->MidiFileName, demo);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), demo);
    EXPECT_EQ(form->BuiltInGMFile, tree.env.systemGmBanks.front());
    EXPECT_EQ(form->DefaultSf2File, form->BuiltInGMFile);
    EXPECT_EQ(tree.opened, std::vector<std::string>{form->BuiltInGMFile});
    EXPECT_EQ(form->PageControl()->currentIndex(), 3); // a start file shows the tracks page
    EXPECT_TRUE(MessageBoxes::Shown().empty());
    EXPECT_TRUE(form->StartedUp());

    // The form is still open here, so these keys show what start-up itself stores and not what
    // closing adds.
    const platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Files", "Last 2", ""), demo);
    EXPECT_TRUE(ini.ReadBool("Options", "Running", false));
    EXPECT_FALSE(ini.ReadString("Options", "Last visit 2", "").empty());
    // For a path that ends in a slash, parent_path drops just the slash: "docs/Corvalune/" becomes
    // "docs/Corvalune", the form on the left.
    EXPECT_EQ(std::filesystem::path(tree.env.documentsPath) / "Corvalune",
              std::filesystem::path(song::ArrPath).parent_path());
}

TEST(MainFormStart, UnwritableSettingsEndTheProgram)
{
    MainFormTree tree("mainform_unwritable");
    std::ofstream(tree.root / "plainfile") << "x"; // a file where the folder should be: fails even for root
    tree.env.appPath = (tree.root / "plainfile/Corvalune").string() + "/";
    ScriptedAnswers answers;
    auto form = tree.Create();
    // The failure is already known after creation, before the window is shown.
    EXPECT_TRUE(form->Terminating());
    // An ASSERT, since both boxes are read by index below.
    ASSERT_EQ(MessageBoxes::Shown().size(), 2u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(),
              "Corvalune2 cannot access the Configuration file: " + tree.env.appPath + "Corvalune.ini!");
    EXPECT_EQ(MessageBoxes::Shown()[1].text, "Corvalune2 must terminate!");
    form->show(); // the show handler does nothing
    platform::qt::PumpFor(50);
    EXPECT_FALSE(form->StartedUp());
    // Still two boxes: showing the form does not repeat the messages.
    EXPECT_EQ(MessageBoxes::Shown().size(), 2u);
}

TEST(MainFormStart, UnreadableSettingsAreKeptAndTheUserIsTold)
{
    MainFormTree tree("mainform_unreadable_settings");
    // The explicit length is needed because the text contains a zero byte, at which a plain C
    // string would end.
    const std::string garbage("\xFF\xFE\x00\x8Fnot settings\x01", 18);
    std::filesystem::create_directories(tree.env.appPath);
    std::ofstream(tree.IniFile(), std::ios::binary) << garbage;
    ScriptedAnswers answers;
    auto form = tree.Start();
    std::string copy;
    // The part of the name after the prefix is not known to the test, so the folder is searched
    // for it.
    for (const auto& e : std::filesystem::directory_iterator(tree.env.appPath))
        if (e.path().filename().string().rfind("Corvalune.ini.unreadable-", 0) == 0) copy = e.path().string();
    ASSERT_FALSE(copy.empty());
    // Read in binary and compared whole, so the copy has to hold every byte of the rejected file,
    // the zero byte included.
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    const auto& shown = MessageBoxes::Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().text.toStdString(), shell::UnreadableSettingsText(tree.IniFile(), copy));
    EXPECT_TRUE(form->isVisible()); // the program goes on with default settings
}

TEST(MainFormStart, DefaultSoundFontQuestions)
{
    // One row of the table: the situation at start, the scripted answers, and the outcome expected
    // from them.
    struct Case
    {
        bool builtIn;  // a fallback GM bank exists
        Answer answer; // to the first question
        QString file;  // chosen in the file prompt
        bool terminating;
        const char* question;
    };
    // With a fallback bank, Ok accepts it and Cancel ends the program. Without one, Cancel ends it
    // too, and Ok leads to the file prompt, where choosing nothing ends it and choosing a file
    // lets it start.
    const Case cases[] = {
        {true, Answer::Ok, "", false, "The very small and basic GM SoundFont"},
        {true, Answer::Cancel, "", true, "The very small and basic GM SoundFont"},
        {false, Answer::Cancel, "", true,
         "Press OK to select a Default SoundFont now or press Cancel to exit."},
        {false, Answer::Ok, "", true, "Press OK to select a Default SoundFont now or press Cancel to exit."},
        {false, Answer::Ok, "bank.sf2", false,
         "Press OK to select a Default SoundFont now or press Cancel to exit."},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number gives each case its own folder. It is raised here, so the messages below
        // print one more than the row's index: the first row reports 1.
        MainFormTree tree("mainform_default_sf2_" + std::to_string(n++));
        const std::string chosen = tree.Folder("banks") + "bank.sf2";
        std::ofstream(chosen) << "RIFF";
        // Emptied so that GMGSx.SF2 beside the program, written in some rows, is the one fallback
        // the test provides, whatever is installed on the machine.
        tree.env.systemGmBanks.clear();
        if (c.builtIn) std::ofstream(tree.env.exePath + "GMGSx.SF2") << "RIFF";
        // The stored default names a file that does not exist, which is what brings up the
        // question.
        tree.WriteIni("[Files]\nDefault SoundFont=" + tree.root.string() + "/gone.sf2\nLast 2=-\n");
        ScriptedAnswers answers({c.answer});
        // The file field serves just as a yes or no here; the full path comes from chosen. Without
        // this call the file prompt has no scripted file to return.
        if (!c.file.isEmpty()) answers.AddFile(QString::fromStdString(chosen));
        auto form = tree.Start();
        ASSERT_FALSE(MessageBoxes::Shown().empty());
        // Compares the beginning alone, so the rest of the message may differ.
        EXPECT_TRUE(MessageBoxes::Shown()[0].text.startsWith(c.question))
            << MessageBoxes::Shown()[0].text.toStdString();
        EXPECT_EQ(form->Terminating(), c.terminating) << n;
        EXPECT_EQ(form->StartedUp(), !c.terminating) << n;
        // Accepting the fallback has to set it in the form and also store it, or the same question
        // would come up at the next start.
        if (c.builtIn && c.answer == Answer::Ok) {
            EXPECT_EQ(form->DefaultSf2File, tree.env.exePath + "GMGSx.SF2");
            EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Files", "Default SoundFont", ""),
                      form->DefaultSf2File);
        }
        if (!c.file.isEmpty()) {
            EXPECT_EQ(form->DefaultSf2File, chosen);
        }
    }
}

TEST(MainFormStart, FirstRunOpensTheArrangementNamedOnTheCommandLine)
{
    MainFormTree tree("mainform_first_run_arr");
    if (tree.env.systemGmBanks.empty()) GTEST_SKIP() << "no system GM SoundFont installed";
    const std::string midi = tree.Folder("songs") + "tune.mid";
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Lead").NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.Write(midi);
    const std::string arr = tree.Folder("songs") + "tune-arranged.c2arr";
    // Names track 1 "Melody" while the MIDI file calls it "Lead", so the name read back tells
    // whether the arrangement was applied on top of the song.
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi << "\n[Track names]\n1=Melody\n";
    // Must be set before Start, which creates the form and runs the start-up that looks at the
    // arguments.
    tree.env.arguments = {QString::fromStdString(arr)};
    ScriptedAnswers answers;
    auto form = tree.Start();

    EXPECT_TRUE(form->Settings().firstRun);
    EXPECT_EQ(form->ArrFilename, arr);
    EXPECT_EQ(form->MidiFileName, midi);
    ASSERT_EQ(song::NumTracks, 1);
    EXPECT_EQ(song::Tracks[1].TrName, "Melody");
    EXPECT_TRUE(form->windowTitle().endsWith(" - tune-arranged.c2arr (tune.mid)"))
        << form->windowTitle().toStdString();
    EXPECT_TRUE(MessageBoxes::Shown().empty());
}

TEST(MainFormStart, MissingLastFileIsReportedOnceAndForgotten)
{
    MainFormTree tree("mainform_missing_last");
    // An existing bank file keeps the question about the default SoundFont out of this case.
    const std::string bank = tree.Folder("banks") + "bank.sf2";
    std::ofstream(bank) << "RIFF";
    tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=" + tree.root.string() + "/gone.mid\n");
    ScriptedAnswers answers;
    auto form = tree.Start();
    // Besides the reader's notice that the stand-in bank is no SoundFont, one box names the file.
    const QString missing =
        QString::fromStdString("Last used file \"" + tree.root.string() + "/gone.mid\" does not exist!");
    const auto& shown = MessageBoxes::Shown();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const auto& box) { return box.text == missing; }),
              1);
    // Counts the boxes other than the SoundFont notice. Together with the count above, one and one
    // mean that the missing file was reported and nothing else was.
    EXPECT_EQ(std::count_if(
                  shown.begin(), shown.end(),
                  [&](const auto& box) { return !box.text.startsWith("This is not a standard SoundFont"); }),
              1);
    // The key is removed, not emptied, so the next start has no file to report.
    EXPECT_FALSE(platform::MemIniFile(tree.IniFile()).ValueExists("Files", "Last 2"));
    EXPECT_TRUE(form->MidiFileName.empty());
    EXPECT_EQ(form->PageControl()->currentIndex(), 0); // no start file, no stored page
}

TEST(MainFormClose, ChangedArrangementCancelKeepsTheProgram)
{
    MainFormTree tree("mainform_close_cancel");
    auto form = tree.Start();
    // The changed song is set up by hand: a file name, the change marks and one track, without
    // loading anything. song.mid itself is not written.
    form->MidiFileName = (tree.root / "song.mid").string();
    form->Document().SetChangeMarks(false, true);
    song::NumTracks = 1;
    bool released = false;
    form->Hooks().releasePlugIns = [&] { released = true; };
    {
        // The answers live in a block of their own, so that the second attempt to close starts
        // with a new script.
        ScriptedAnswers answers({Answer::Cancel});
        // QWidget::close returns false when the close event is refused. The window must then stay
        // visible with its plug-ins still held.
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        // No arrangement file yet: the writer offers to make one.
        EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(), mainwindow::kNoArrangementText);
        EXPECT_FALSE(released);
    }
    {
        // No gives up the changes and lets the closing go on, and now the plug-ins are released.
        ScriptedAnswers answers({Answer::No});
        EXPECT_TRUE(form->close());
        EXPECT_TRUE(released);
    }
    // The track count is global and would otherwise be seen by later cases in the same process.
    song::NumTracks = 0;
}

TEST(MainFormClose, EverySaveQuestionComesBeforeAnythingIsReleased)
{
    MainFormTree tree("mainform_close_order");
    auto form = tree.Start();
    // Each hook appends its name, so a single comparison checks which hooks ran, how often and in
    // what order.
    std::vector<std::string> calls;
    form->Hooks().saveMidiFileIfChanged = [&] {
        calls.push_back("midi");
        return true;
    };
    form->Hooks().playlistChanged = [&] { return true; };
    form->Hooks().savePlaylist = [&] { calls.push_back("playlist"); };
    form->Hooks().releasePlugIns = [&] { calls.push_back("plug-ins"); };
    // One answer is enough: the MIDI hook returns true without asking, which leaves the playlist
    // question.
    ScriptedAnswers answers({Answer::Yes});
    EXPECT_TRUE(form->close());
    EXPECT_EQ(calls, (std::vector<std::string>{"midi", "playlist", "plug-ins"}));
    EXPECT_EQ(MessageBoxes::Shown().back().text, "Save the playlist?");
}

TEST(MainFormClose, StateKeysAreWrittenAndRead)
{
    MainFormTree tree("mainform_state_keys");
    const std::string song = tree.Folder("songs") + "a.mid";
    std::ofstream(song) << "MThd";
    // The last two window coordinates are width and height, checked as 700 by 500 below. Of the
    // three recent entries two remain after loading.
    tree.WriteIni("[Options]\nWindow state=0\nWindow coords=40,30,700,500\nCurrent synth page=2\n"
                  "Current page=1\n[Most recent files]\nCount=3\n0=" +
                  song + "\n1=/gone.mid\n2=" + song + "\n");
    {
        ScriptedAnswers answers;
        auto form = tree.Start();
        EXPECT_EQ(form->RecentFiles().size(), 2);
        EXPECT_EQ(form->SynthPageControl()->currentIndex(), 2);
        EXPECT_EQ(form->PageControl()->currentIndex(), 1);
        EXPECT_EQ(form->size(), QSize(700, 500));
        form->AssignToAll = true;
        form->MidiFileName = song;
        // Both volumes are exact in binary, so 0.125 times 100 is exactly 12.5, a true tie for the
        // rounding checked below; 1.5 gives 150.
        form->Hooks().currentVolL = [] { return 0.125; };
        form->Hooks().currentVolR = [] { return 1.5; };
        form->Hooks().favouritesSelected = [] { return true; };
        // Differs from the stored page 1, so finding 2 in the file proves that closing wrote it.
        form->SetActivePage(2);
        EXPECT_TRUE(form->close());
    }
    // Read after the block above has closed and destroyed the form, so everything it stores is on
    // disk. The default -9 is a value no check expects, so a missing key fails.
    const platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Files", "Last 2", ""), song);
    EXPECT_EQ(ini.ReadInteger("Options", "Current page", -9), 2);
    EXPECT_EQ(ini.ReadInteger("Options", "Current synth page", -9), 2);
    EXPECT_EQ(ini.ReadInteger("Options", "Window state", -9), 0);
    // Compares the size and leaves the position open. In "40,30,700,500" the search from index 3
    // passes the first comma, at 2, and finds the one at 5, which leaves ",700,500".
    EXPECT_EQ(ini.ReadString("Options", "Window coords", "")
                  .substr(ini.ReadString("Options", "Window coords", "").find(',', 3)),
              ",700,500");
    EXPECT_TRUE(ini.ReadBool("Options", "Assign To All", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Options", "Left Volume 2", 0), 0.125);
    EXPECT_EQ(ini.ReadInteger("Options", "Left Volume", 0), 12); // rounded half to even
    EXPECT_EQ(ini.ReadInteger("Options", "Right Volume", 0), 150);
    // The favourites hook returned true, which is stored as 1.
    EXPECT_EQ(ini.ReadInteger("Playlist", "File Source", 0), 1);
    EXPECT_FALSE(ini.ValueExists("Pianoroll", "Show dark keys")); // no piano roll to ask
    // The shorter list replaces the old one completely: the count is 2 and the former third key is
    // gone.
    EXPECT_EQ(ini.ReadInteger("Most recent files", "Count", -1), 2);
    EXPECT_EQ(ini.ReadString("Most recent files", "1", ""), song);
    EXPECT_FALSE(ini.ValueExists("Most recent files", "2"));
}

TEST(MainFormClose, CannotCloseRefusesOnce)
{
    MainFormTree tree("mainform_cannot_close");
    auto form = tree.Start();
    form->CannotClose = true;
    EXPECT_FALSE(form->close());
    // The test does not reset CannotClose, so the second success shows that the refusal itself
    // used the flag up.
    EXPECT_TRUE(form->close());
}
