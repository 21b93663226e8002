// What other programs can ask of the running main window over its socket.
#include "main_form_fixture.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/TracksGrid.h"
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"

#include <QSignalSpy>
#include <QTabWidget>

#include <future>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainwindow::ui;
using platform::qt::LinkMessage;
using platform::qt::ScriptedAnswers;

namespace {
// Sends messages to a running main window over its local socket and checks both the answers and
// what the window does. The window serves the socket from the event loop of the test's own thread,
// so Send and RunClient do their blocking work on a second thread while this one keeps handling
// events; waiting directly would leave the request unanswered. The first test sends well-formed
// messages from this process. The second runs a Python client as a separate process, which also
// sends malformed messages and, when the test runs as root, connects as another user.
std::optional<int32_t> Send(const QString& path, const LinkMessage& m)
{
    // The async policy is needed: a deferred call would start only in get, so the readiness test
    // below would never become true. The lambda may hold references because the function does not
    // return before the call has ended.
    auto answer =
        std::async(std::launch::async, [&] { return platform::qt::SendToInstance(path, m, 10000); });
    // Waiting for zero seconds only looks at the state of the future, so event handling is not
    // held up.
    platform::qt::WaitPumping(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5, 30000);
    return answer.get();
}
} // namespace

TEST(MainFormMessages, OtherProgramsOpenFilesAndAskWhetherWePlay)
{
    MainFormTree tree("mainform_messages");
    const std::string bank = tree.Folder("banks") + "bank.sf2";
    // Four bytes are enough here, since the bank only has to exist as the default sound font and
    // no sound is rendered.
    std::ofstream(bank) << "RIFF";
    const std::string song = tree.Folder("songs") + "a b.mid";
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.Write(song);
    tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=-\n");
    // The path has to be set before Start, which opens the socket. The short folder matters
    // because the system limits a Unix socket path to about a hundred bytes.
    tree.env.socketPath = QString::fromStdString((testsupport::ShortTempDir() / "ipc.sock").string());
    ScriptedAnswers answers;
    auto form = tree.Start();
    ASSERT_TRUE(form->InstanceLink() && form->InstanceLink()->IsListening());
    QSignalSpy opened(form.get(), &TMainForm::startFileOpened);
    bool playing = false;
    std::vector<int> starts;
    // Both hooks stand in for the engine and refer to local variables, so changing playing later
    // changes the next answer.
    form->Hooks().engineSounding = [&] { return playing; };
    form->Hooks().startPlay = [&](int to) { starts.push_back(to); };

    // The result is optional, so an answer of 0 is different from getting no answer at all.
    EXPECT_EQ(Send(tree.env.socketPath, {WM_QUERYPLAYING, 0, 0, {}}), 0);
    playing = true;
    EXPECT_EQ(Send(tree.env.socketPath, {WM_QUERYPLAYING, 0, 0, {}}), 1);

    Send(tree.env.socketPath, {WM_STARTPLAY, 1, 0, {}});
    Send(tree.env.socketPath, {WM_STARTPLAY, 7, 0, {}}); // not a target: nothing
    // The number in the message is not the one passed on: 1 arrives at the hook as 2. A single
    // entry also shows that 7 never reached it.
    EXPECT_EQ(starts, std::vector<int>{2});

    // The start-file message is the window's own: another program cannot send it.
    form->MidiFileName = song;
    Send(tree.env.socketPath, {WM_OPENSTARTFILE, 0, 0, {}});
    EXPECT_EQ(opened.count(), 0);
    // Cleared so that the name found after the next message can only come from that message.
    form->MidiFileName.clear();

    EXPECT_EQ(Send(tree.env.socketPath, {WM_OPENATOMFILE, 1, 0, QString::fromStdString(song)}), 0);
    EXPECT_EQ(form->MidiFileName, song);
    // Must hold before the first entry of the spy is read.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), song);

    // A file that is not there: the user is told, and the song that is open stays with its name,
    // also in the caption after the next edit.
    const std::string gone = tree.Folder("songs") + "gone.mid";
    // The list of shown boxes is shared, so it is emptied to make the count of 1 below belong to
    // this message.
    platform::qt::MessageBoxes::ClearShown();
    Send(tree.env.socketPath, {WM_OPENATOMFILE, 1, 0, QString::fromStdString(gone)});
    ASSERT_EQ(platform::qt::MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(platform::qt::MessageBoxes::Shown()[0].text.toStdString(),
              mainwindow::OpenFailedText(gone, "The file cannot be found!"));
    EXPECT_EQ(form->MidiFileName, song);
    EXPECT_EQ(song::NumTracks, 1);
    // Marking the arrangement as changed makes the window write its caption again. A name left
    // over from the failed open would show up there.
    form->Document().ArrHasChanged(true);
    EXPECT_TRUE(form->windowTitle().contains("a b")) << form->windowTitle().toStdString();
    EXPECT_FALSE(form->windowTitle().contains("gone")) << form->windowTitle().toStdString();

    // A pending file opens and the page asked for is shown (clamped); without one, page 0.
    Send(tree.env.socketPath, {WM_OPENPENDING, 0, 9, {}});
    // Page 9 is limited to 3, the last of the pages 0 to 3. The file name is still set from
    // before, so the song opens a second time.
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);
    EXPECT_EQ(opened.count(), 2);
    form->MidiFileName.clear();
    Send(tree.env.socketPath, {WM_OPENPENDING, 0, 2, {}});
    // With no file waiting, the page in the message is not used: 2 was asked for and page 0 is
    // shown.
    EXPECT_EQ(form->PageControl()->currentIndex(), 0);

    // Closing the window removes the socket.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(tree.env.socketPath));
}

namespace {

// Runs the client script as another program (optionally under another user) while serving events.
std::map<std::string, std::string> RunClient(const std::string& socket, const std::string& song,
                                             const std::string& asUser = {})
{
    const std::string script = (testsupport::SourceDir() / "tests/mainwindow/ui/link_client.py").string();
    // The prefix stays unquoted so that the shell splits it into a command and its options. Empty
    // means the current user.
    std::string cmd = asUser;
    // Single quotes keep spaces and non-ASCII letters in one argument, as in the song name used
    // below. The paths must not contain a single quote themselves.
    for (const std::string& part : {std::string("/usr/bin/python3"), script, socket, song})
        cmd += " '" + part + "'";
    // Error output joins the normal output, so a failing script does not end up with the expected
    // answers.
    cmd += " 2>&1";
    auto output = std::async(std::launch::async, [&] { return testsupport::RunCommand(cmd); });
    platform::qt::WaitPumping(
        [&] { return output.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5, 60000);
    std::map<std::string, std::string> answers;
    std::istringstream lines(output.get());
    // The script prints pairs of a name and an answer separated by white space, so neither may
    // contain a space. A later pair with the same name replaces the earlier one.
    for (std::string name, answer; lines >> name >> answer;)
        answers[name] = answer;
    return answers;
}

} // namespace

TEST(MainFormMessages, AnotherProgramGetsThePartsAnswersAndJunkIsRefused)
{
    MainFormTree tree("mainform_client");
    const std::string bank = tree.Folder("banks") + "bank.sf2";
    std::ofstream(bank) << "RIFF";
    const std::string song = tree.Folder("songs") + "Ünï song.mid";
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.AddTrack().NoteOn(0, 1, 62, 100).NoteOff(96, 1, 62);
    smf.Write(song);
    tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=-\n");
    // The socket gets a folder of its own, so that its access rights can be opened up later
    // without touching other files.
    const auto socketDir = testsupport::ShortTempDir() / "client";
    std::filesystem::create_directories(socketDir);
    tree.env.socketPath = QString::fromStdString((socketDir / "ipc.sock").string());
    ScriptedAnswers answers;
    auto form = tree.Start();
    ASSERT_TRUE(form->InstanceLink() && form->InstanceLink()->IsListening());
    form->InstanceLink()->SetFrameTimeout(300);
    QSignalSpy refused(form->InstanceLink(), &platform::qt::InstanceServer::peerRefused);
    std::vector<int> starts;
    form->Hooks().engineSounding = [] { return false; }; // an engine that makes no sound yet
    form->Hooks().startPlay = [&](int to) { starts.push_back(to); };

    const std::string path = tree.env.socketPath.toStdString();
    // One run of the script makes all the requests in turn, and the window's state is checked only
    // afterwards. A request missing from the output reads as an empty string and fails its
    // comparison.
    auto got = RunClient(path, song);
    EXPECT_EQ(got["query"], "0");
    EXPECT_EQ(got["startplay_file"], "0");
    EXPECT_EQ(starts, std::vector<int>{2});
    EXPECT_EQ(got["atom"], "0");
    EXPECT_EQ(form->MidiFileName, song);
    EXPECT_EQ(song::NumTracks, 2);
    EXPECT_EQ(got["pending_page9"], "0");
    // This is the state left by the request for page 9, limited to the last page.
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);
    EXPECT_EQ(form->Grid()->GetFocusedTrack(), 2); // the track asked for, clamped to the last
    EXPECT_EQ(got["showlevels"], "0");
    for (const char* junk : {"startplay_7", "startfile_from_outside", "unknown", "pending_negative_track",
                             "query_with_text", "bad_utf8", "nul_in_text", "huge_length", "trailing_bytes",
                             "too_many_chars", "lying_length"})
        EXPECT_EQ(got[junk], "refused") << junk;
    // The list above has eleven names and each must be refused at least once, so the lower bound
    // is 11.
    EXPECT_GE(refused.count(), 11);
    EXPECT_EQ(got["query_again"], "0"); // still answering
    // Still only the valid start, so the refused startplay_7 did not reach the hook.
    EXPECT_EQ(starts.size(), 1u);

    // A program of another user is refused before any handler.
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to run the client as another user";
    }
    ::chmod(socketDir.parent_path().c_str(), 0755);
    ::chmod(socketDir.c_str(), 0777);
    ::chmod(path.c_str(), 0777);
    // The chmod calls open the folders and the socket to everyone, so that file permissions do not
    // stop the client and the refusal has to come from the window. Refusals from the first run are
    // already in the count, hence the comparison with the earlier value.
    const int before = refused.count();
    // setpriv changes the user and group and drops the extra groups before it starts Python.
    got = RunClient(path, song, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
    EXPECT_EQ(got["query"], "refused");
    EXPECT_EQ(got["atom"], "refused");
    EXPECT_GT(refused.count(), before);
    EXPECT_EQ(starts.size(), 1u);
}
