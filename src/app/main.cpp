// The program: creates its windows (the program block) and runs the message loop.
#include "ProgramBlock.h"

#include "banks/SfArk.h"
#include "mainwindow/ui/MainForm.h"
#include "platform/qt/QtMessageBus.h"
#include "playback/asio/AsioDriver.h"
#include "shell/ProgramLog.h"
#include "shell/ui/ExceptionDialog.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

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

    const mainwindow::ui::MainFormEnvironment env =
        mainwindow::ui::MainFormEnvironment::FromSystem(QApplication::arguments().mid(1));
    int result = 1;
    {
        ProgramBlock program(env);
        log.ods("Application.Run");
        if (program.Show()) {
            ScheduleScreenshot(program.MainForm());
            result = app.exec();
        } else {
            result = program.MainForm().HandedOver() ? 0 : 1;
        }
    }
    return result;
}
