// The clipboard shared with other programs on a real X display: copied events read back with
// xclip, and text that xclip puts there pastes. The test starts its own Xvfb and runs the window
// part in a child process on that display (the tests' own application is offscreen).
#include "editors_fixture.h"
#include "support/XvfbChild.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using song::Tracks;

namespace {

bool OnXDisplay()
{
    return qgetenv("CV_X11_CHILD") == "1" && QGuiApplication::platformName() == "xcb";
}

// Runs a program while the event loop keeps answering clipboard requests; its standard output.
QByteArray RunPumping(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(20);
    }
    return p.readAllStandardOutput();
}

} // namespace

TEST_F(EditorsTest, ClipboardX11Child)
{
    if (!OnXDisplay()) GTEST_SKIP() << "runs on the X display its parent starts";
    Build(DemoSong());
    auto& roll = *form_;
    for (auto& e : Tracks[2].Data)
        e.Selected = e.IsNoteOn() && e.Note == 72;
    roll.rbClipboard->click();
    roll.btnCopyNowClick();
    const QByteArray out = RunPumping("xclip", {"-o", "-selection", "clipboard"});
    EXPECT_EQ(out.toStdString(), "Corvalune:Evnts=1|PPQN=96|384,144,72,100,96|");

    // xclip keeps serving its text in the background; the paste reads it from the display.
    const QString outside = "Corvalune:Evnts=1|PPQN=96|0,144,50,90,96|";
    RunPumping("xclip", {"-i", "-selection", "clipboard"}, outside.toUtf8());
    QElapsedTimer clock;
    clock.start();
    QString text;
    int version = 0;
    while ((roll.NotesInClipboard(text, version) != 1 || text != outside) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(text, outside);
    roll.SetCursorPos(96);
    roll.Paste1Click();
    ASSERT_TRUE(roll.PastePosForm->rbClipboard->isChecked());
    ASSERT_EQ(roll.PastePosForm->ClipNotes.size(), 1u) << roll.PastePosForm->clipbrd;
    roll.PastePosForm->btnOKClick();
    EXPECT_NE(FirstOf(2, song::evNoteOn, 50), editors::npos);
    roll.PastePosForm->btnCancelClick();
}

TEST(ClipboardX11, CopiedTextReadsBackWithXclipAndXclipTextPastes)
{
    if (qgetenv("CV_X11_CHILD") == "1") GTEST_SKIP() << "the child part";
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xclip"})
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing";
    TestApp();
    const testsupport::ChildRun run = testsupport::RunOnPrivateXvfb("EditorsTest.ClipboardX11Child", 60000);
    const std::string& log = run.log;
    ASSERT_TRUE(run.started) << log;
    ASSERT_TRUE(run.finished) << log;
    EXPECT_EQ(run.exitCode, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
}

// Pictures of the editors for a look by eye: CV_SHOT_DIR=folder, best on a real X display.
TEST_F(EditorsTest, PicturesForALook)
{
    const QByteArray folder = qgetenv("CV_SHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set CV_SHOT_DIR to take the pictures";
    Build(DemoSong(), 3);
    auto& roll = *form_;
    roll.tbHorizZoom->setValue(48);
    auto& lane = Lane();
    lane.ControllerMenuClick(editors::lkController + 7);
    lane.cbDrawtype->setCurrentIndex(editors::ui::dtCurve);
    lane.pbControllerMouseDown(30, 80);
    for (int x = 31; x < 700; x += 3)
        lane.pbControllerMouseMove(x, 50 + static_cast<int>(35 * std::sin(x / 60.0)));
    lane.pbControllerMouseUp();
    QApplication::processEvents();
    roll.grab().save(QString(folder) + "/lane.png");
    for (auto& e : Tracks[3].Data)
        e.Selected = e.IsNoteOn();
    roll.rbBuf[1]->click();
    roll.btnCopyNowClick();
    roll.BufferNr = 1;
    roll.Paste1Click();
    QApplication::processEvents();
    roll.PastePosForm->grab().save(QString(folder) + "/paste.png");
    roll.PastePosForm->close();
    newEvent_->Prepare(1, {2, 1, 0});
    newEvent_->PageControl1->setCurrentIndex(3);
    newEvent_->show();
    QApplication::processEvents();
    newEvent_->grab().save(QString(folder) + "/newevent.png");
    newEvent_->hide();
    events_->grab().save(QString(folder) + "/events.png");
}
