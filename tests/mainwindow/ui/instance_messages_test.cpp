// What other programs can ask of the running main window over its socket.
#include "main_form_fixture.h"
#include "support/SmfBuilder.h"

#include <QSignalSpy>
#include <QTabWidget>

#include <future>

using namespace mainwindow::ui;
using platform::qt::LinkMessage;
using platform::qt::ScriptedAnswers;

namespace {
std::optional<int32_t> Send(const QString& path, const LinkMessage& m)
{
    auto answer = std::async(std::launch::async, [&] { return platform::qt::SendToInstance(path, m, 2000); });
    platform::qt::WaitPumping(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5, 5000);
    return answer.get();
}
} // namespace

TEST(MainFormMessages, OtherProgramsOpenFilesAndAskWhetherWePlay)
{
    MainFormTree tree("mainform_messages");
    const std::string bank = tree.Folder("banks") + "bank.sf2";
    std::ofstream(bank) << "RIFF";
    const std::string song = tree.Folder("songs") + "a b.mid";
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.Write(song);
    tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=-\n");
    tree.env.socketPath = QString::fromStdString((testsupport::ShortTempDir() / "ipc.sock").string());
    ScriptedAnswers answers;
    auto form = tree.Start();
    ASSERT_TRUE(form->InstanceLink() && form->InstanceLink()->IsListening());
    QSignalSpy opened(form.get(), &TMainForm::startFileOpened);
    bool playing = false;
    std::vector<int> starts;
    form->Hooks().enginePlaying = [&] { return playing; };
    form->Hooks().startPlay = [&](int to) { starts.push_back(to); };

    EXPECT_EQ(Send(tree.env.socketPath, {WM_QUERYPLAYING, 0, 0, {}}), 0);
    playing = true;
    EXPECT_EQ(Send(tree.env.socketPath, {WM_QUERYPLAYING, 0, 0, {}}), 1);

    Send(tree.env.socketPath, {WM_STARTPLAY, 1, 0, {}});
    Send(tree.env.socketPath, {WM_STARTPLAY, 7, 0, {}}); // not a target: nothing
    EXPECT_EQ(starts, std::vector<int>{2});

    // The start-file message is the window's own: another program cannot send it.
    form->MidiFileName = song;
    Send(tree.env.socketPath, {WM_OPENSTARTFILE, 0, 0, {}});
    EXPECT_EQ(opened.count(), 0);
    form->MidiFileName.clear();

    EXPECT_EQ(Send(tree.env.socketPath, {WM_OPENATOMFILE, 1, 0, QString::fromStdString(song)}), 0);
    EXPECT_EQ(form->MidiFileName, song);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString().toStdString(), song);

    // A pending file opens and the page asked for is shown (clamped); without one, page 0.
    Send(tree.env.socketPath, {WM_OPENPENDING, 0, 9, {}});
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);
    EXPECT_EQ(opened.count(), 2);
    form->MidiFileName.clear();
    Send(tree.env.socketPath, {WM_OPENPENDING, 0, 2, {}});
    EXPECT_EQ(form->PageControl()->currentIndex(), 0);

    // Closing the window removes the socket.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(QFile::exists(tree.env.socketPath));
}
