// File commands: deleting arrangements, backups, new songs, reloads and the external editor.
#include "save_fixture.h"

#include "mainwindow/FileCommands.h"
#include "platform/IniFile.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <thread>

using namespace savetest;
using mainwindow::SongFiles;
namespace fs = std::filesystem;

namespace {

// Plays the user and the window for the file commands. Replies come from members that a test sets
// before the call, and messages, deletions and the page shown are kept for checking afterwards.
// The scripted answers and the list of questions come from AnsweringHost.
class RecordingFileHost : public mwtest::AnsweringHost<mainwindow::BatchFileCommandsHost>
{
  public:
    void Message(song::DlgKind, std::string_view text) override { messages.emplace_back(text); }
    std::optional<std::string> AskTrackCount() override { return trackCount; }
    std::optional<std::string> EffectUID(const std::string& plugin) override
    {
        // The UID has to match the section name in the arrangement text of the deletion test:
        // "Reverb(1)" with RVB1 leads to [VST-RVB1-1]. Other plugins get no UID.
        if (plugin.find("Reverb") != std::string::npos) return std::string("RVB1");
        return std::nullopt;
    }
    void ArrangementDeleted(const std::string& file) override { deleted.push_back(file); }
    void ShowPage(int page) override { shown = page; }
    std::string SettingsFile() override { return settingsFile; }

    std::vector<std::string> messages, deleted;
    std::optional<std::string> trackCount;
    std::string settingsFile;
    // Differs from the pages 1 and 3 that the tests expect, so a call that shows no page cannot
    // pass by chance.
    int shown = -1;
};

// Works with two hosts that have separate answers and questions: files for the file commands,
// saveHost for the question about saving a changed arrangement. An answer queued on the wrong one
// does not reach the question.
class FileCommandsFixture : public SaveFixture
{
  protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        files.settingsFile = host.settingsFile;
        mainwindow::SetFileCommandsHost(&files);
        // This flag is global and outlives a test; left true by an earlier one, it would suppress
        // the reload question.
        mainwindow::ReloadChangedToAll = false;
    }
    void TearDown() override
    {
        // The command code holds a plain pointer to files, so it is cleared before the fixture and
        // its members are destroyed.
        mainwindow::SetFileCommandsHost(nullptr);
        SaveFixture::TearDown();
    }
    RecordingFileHost files;
};

} // namespace

TEST_F(FileCommandsFixture, DeletingAnArrangementStaysInsideTheArrangementFolder)
{
    const fs::path arrDir = dir / "arr";
    fs::create_directories(arrDir / "progs");
    fs::create_directories(dir / "elsewhere");
    auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
    touch(arrDir / "progs" / "a.fxp");
    touch(arrDir / "b.fxb");
    touch(arrDir / "notes.txt");
    touch(dir / "elsewhere" / "c.fxp");
    touch(dir / "elsewhere" / "d.fxp");
    // The link lies inside the arrangement folder but its target lies outside, so the deletion
    // must remove the link and leave d.fxp.
    fs::create_symlink(dir / "elsewhere" / "d.fxp", arrDir / "link.fxp");
    // Each numbered entry names one file after the ">,<" mark. Entry 0 is the only file in progs,
    // so deleting it empties that folder; entry 4 starts inside the arrangement folder and leaves
    // it again through "..".
    const std::string arr =
        WriteArr("gone.c2arr", "[VST Bus1 Effects]\nReverb(1)=/vst/Reverb.so?1?0?0?0?0?0\n"
                               "?x(1)=/vst/Reverb.so?1\n"
                               "[VST-RVB1-1]\n"
                               "0=Prog>,<" +
                                   (arrDir / "progs" / "a.fxp").string() +
                                   "\n"
                                   "1=Prog>,<" +
                                   (arrDir / "b.fxb").string() +
                                   "\n"
                                   "2=Prog>,<" +
                                   (arrDir / "notes.txt").string() +
                                   "\n"
                                   "3=Prog>,<" +
                                   (dir / "elsewhere" / "c.fxp").string() +
                                   "\n"
                                   "4=Prog>,<" +
                                   (arrDir / ".." / "elsewhere" / "c.fxp").string() +
                                   "\n"
                                   "5=Prog>,<" +
                                   (arrDir / "link.fxp").string() +
                                   "\n"
                                   "x=Prog>,<" +
                                   (arrDir / "b.fxb").string() + "\n");
    // This arrangement is not the open one, so no question is expected and no answer is queued.
    EXPECT_TRUE(mainwindow::DeleteArrangement(arr));
    EXPECT_FALSE(fs::exists(arr));
    EXPECT_FALSE(fs::exists(arrDir / "progs")); // emptied and removed
    EXPECT_FALSE(fs::exists(arrDir / "b.fxb"));
    EXPECT_TRUE(fs::exists(arrDir / "notes.txt"));        // not a program file
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "c.fxp")); // outside, also through ".."
    // symlink_status looks at the link itself. A plain exists would follow it to d.fxp, which is
    // still there, and report true.
    EXPECT_FALSE(fs::exists(fs::symlink_status(arrDir / "link.fxp")));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "d.fxp")); // what the link pointed to stays
    EXPECT_TRUE(fs::exists(arrDir));
    EXPECT_EQ(files.deleted, std::vector<std::string>{arr});
}

TEST_F(FileCommandsFixture, DeletingTheOpenArrangementReopensTheSong)
{
    ASSERT_TRUE(mainwindow::SaveArr(mainwindow::SaveSender::Button));
    ASSERT_EQ(SongFiles.ArrFilename, ArrName());
    // Refusing makes the call return false and leaves the file; only the second call, answered
    // with Yes, deletes it.
    files.answers = {song::mrNo};
    EXPECT_FALSE(mainwindow::DeleteArrangement(ArrName()));
    EXPECT_TRUE(fs::exists(ArrName()));
    files.answers = {song::mrYes};
    EXPECT_TRUE(mainwindow::DeleteArrangement(ArrName()));
    EXPECT_FALSE(fs::exists(ArrName()));
    EXPECT_TRUE(SongFiles.ArrFilename.empty());
    EXPECT_EQ(SongFiles.MidiFileName, midi);
    EXPECT_EQ(song::NumMidiTracks, 3);
}

TEST_F(FileCommandsFixture, RewriteKeepsABackupAndWhatOthersStored)
{
    ASSERT_TRUE(mainwindow::SaveArr(mainwindow::SaveSender::Button));
    {
        platform::MemIniFile arr(ArrName());
        arr.WriteString("Plugin programs", "0", "kept");
        // MemIniFile keeps changes in memory until UpdateFile, so without this call the extra
        // entry would not be on disk for the rewrite to preserve.
        ASSERT_TRUE(arr.UpdateFile());
    }
    // Read after the foreign entry was stored, because the backup must equal the file as it stood
    // just before the rewrite.
    const std::string before = ReadText(ArrName());
    song::Tracks[2].NewPan = 30;
    EXPECT_TRUE(mainwindow::RewriteWithBackup());
    const std::string backup = ArrName() + "_BUP";
    EXPECT_EQ(ReadText(backup), before);
    platform::MemIniFile now(ArrName());
    EXPECT_EQ(now.ReadString("Plugin programs", "0", ""), "kept");
    // The extras begin with the volume and then the pan, so the seven characters "127,30," show
    // that the new pan of 30 was written.
    EXPECT_EQ(now.ReadString("Arrangement", "Track 2 extras", "").substr(0, 7), "127,30,");
}

TEST_F(FileCommandsFixture, NewSongAndReloadOfAChangedFile)
{
    files.trackCount = "3";
    mainwindow::NewMidiFile();
    EXPECT_EQ(song::NumTracks, 4); // the tempo track added
    EXPECT_EQ(files.shown, 1);
    ASSERT_EQ(song::StartMarkers.Count(), 1);
    EXPECT_EQ(song::StopMarkers.Items[0].Text, "End");

    files.trackCount = "many";
    mainwindow::NewMidiFile();
    EXPECT_EQ(song::NumTracks, 1); // not a number: the tempo track alone

    // A MIDI file changed on disk: asked once; "Yes to all" reloads without asking from then on.
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    // Moving the remembered file time back makes the file look changed without touching it on
    // disk.
    song::MidiIO->File_Age -= 1.0;
    files.answers = {song::mrYesToAll};
    mainwindow::ReloadIfChangedOnDisk(false);
    EXPECT_EQ(files.questions.size(), 1u);
    EXPECT_TRUE(mainwindow::ReloadChangedToAll);
    song::MidiIO->File_Age -= 1.0;
    // This unsaved pan serves as a trace: it returns to 0 only if the song is really read again.
    song::Tracks[2].NewPan = 50;
    mainwindow::ReloadIfChangedOnDisk(false);
    EXPECT_EQ(files.questions.size(), 1u);
    EXPECT_EQ(song::Tracks[2].NewPan, 0); // read again
    mainwindow::ReloadChangedToAll = false;
}

TEST_F(FileCommandsFixture, ExternalEditorGetsTheFileAsOneArgument)
{
    EXPECT_FALSE(mainwindow::ExternalEditorCommand());
    EXPECT_EQ(files.messages.back(), "No Midi Editor defined. Go to Setup to define it.");
    // Written through IniFile, the value needs no UpdateFile call before the command reads it.
    platform::IniFile(host.settingsFile).WriteString("Options", "External MIDI Editor", "/bin/true");
    // The name has blanks, quotes and a semicolon, and must arrive as one unaltered element of the
    // argument list. The test builds the command but does not run it, so the file need not exist.
    SongFiles.MidiFileName = (dir / "a \"b\"; rm -rf x.mid").string();
    auto command = mainwindow::ExternalEditorCommand();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, "/bin/true");
    EXPECT_EQ(command->arguments, std::vector<std::string>{SongFiles.MidiFileName});
}

TEST_F(FileCommandsFixture, OpenDialogAndMenuChoices)
{
    ASSERT_TRUE(mainwindow::SaveArr(mainwindow::SaveSender::Button));
    const std::string arr = SongFiles.ArrFilename;
    // Saving has made an arrangement current, yet the dialog still starts with the MIDI file; that
    // changes only once an arrangement has been opened.
    EXPECT_EQ(mainwindow::OpenDialogStartFile(), midi);

    // An arrangement chosen: opened with its MIDI file, and the next dialog starts with it.
    EXPECT_TRUE(mainwindow::OpenChosenFile(arr, midi));
    EXPECT_TRUE(mainwindow::LastOpenWasArr);
    EXPECT_EQ(files.shown, 3);
    EXPECT_EQ(SongFiles.ArrFilename, arr);
    EXPECT_EQ(SongFiles.MidiFileName, midi);
    EXPECT_EQ(mainwindow::OpenDialogStartFile(), arr);

    // A changed arrangement: Cancel in the save question keeps the song.
    song::ArrChanged = true;
    // The save question goes to the save host, so the answer is queued there and not on files.
    saveHost.answers = {song::mrCancel};
    EXPECT_FALSE(mainwindow::OpenArrangementFromMenu(arr));
    EXPECT_TRUE(song::ArrChanged);

    // The ".c2arr" twin of an open ".cvarr" opens without the question.
    SongFiles.ArrFilename = arr.substr(0, arr.size() - 6) + ".cvarr";
    const size_t asked = saveHost.questions.size();
    EXPECT_TRUE(mainwindow::OpenArrangementFromMenu(arr));
    EXPECT_EQ(saveHost.questions.size(), asked);
    // This global outlives the test, and the first check of the start file above counts on it
    // being false.
    mainwindow::LastOpenWasArr = false;
}
