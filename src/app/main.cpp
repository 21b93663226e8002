// The program: the application object, the program block (Program.h) and the message loop.
#include "Program.h"

#include "banks/SfArk.h"
#include "mainwindow/ui/MainForm.h"
#include "platform/qt/QtMessageBus.h"
#include "playback/asio/AsioDriver.h"
#include "shell/ProgramLog.h"
#include "shell/ui/ExceptionDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

using mainwindow::ui::MainFormEnvironment;
using mainwindow::ui::TMainForm;

// CV_SCREENSHOT=file.png: saves a picture of the running program, then quits (used by
// scripts/screenshot.sh and the start-up tests); CV_SCREENSHOT_PAGE=n shows page n first.
void ScheduleScreenshot(QWidget& window)
{
    const QByteArray path = qgetenv("CV_SCREENSHOT");
    if (path.isEmpty()) return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("CV_SCREENSHOT_DELAY", &ok);
    QTimer::singleShot(ok ? delay : 1000, &window, [&window, path] {
        bool pageGiven = false;
        const int page = qEnvironmentVariableIntValue("CV_SCREENSHOT_PAGE", &pageGiven); // 0..3: that page
        if (pageGiven) {
            static_cast<TMainForm&>(window).SetActivePage(page);
            QCoreApplication::processEvents();
        }
        QPixmap picture;
        if (QScreen* screen = QGuiApplication::primaryScreen();
            screen && qgetenv("QT_QPA_PLATFORM") != "offscreen")
            picture = screen->grabWindow(0); // the whole display: floating windows too
        if (picture.isNull() || picture.toImage().allGray()) picture = window.grab();
        picture.save(QString::fromLocal8Bit(path), "PNG");
        window.close();
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    shell::ProgramLog log;
    banks::SfArkLoad(); // the bank unit's initialisation: sfArk banks open only with the library
    playback::RegisterBuiltInAsioDrivers(); // the driver list the synth panel's host reads
    log.ods("Application.Initialize...");
    shell::ui::TReportingApplication app(argc, argv); // exceptions of event handlers reach the report
    QApplication::setApplicationName("Corvalune2");
    QApplication::setApplicationDisplayName("Corvalune2");
    platform::qt::ProgramBus();

    const MainFormEnvironment env = MainFormEnvironment::FromSystem(QApplication::arguments().mid(1));
    std::unique_ptr<Program> program = CreateProgram(env);
    TMainForm& form = *program->mainWindow;
    if (!form.Terminating())
        shell::ui::InstallExceptionReport(form.Settings().iniFile, env.appPath + "Crash reports/");
    log.ods("Application.Run");

    int result = 1;
    if (ShowProgram(*program)) {
        ScheduleScreenshot(form);
        result = app.exec();
    } else if (form.Terminating()) {
        result = form.HandedOver() ? 0 : 1;
    }
    shell::ui::EndExceptionReport();
    ReleaseProgram(std::move(program));
    banks::RemoveExtractedFiles();
    return result;
}
