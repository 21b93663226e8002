// The program block: the application object, the program's windows, and the message loop.
#include "Program.h"
#include "banks/SfArk.h"
#include "editors/ui/PlayControls.h"
#include "platform/qt/KeyOwners.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/asio/AsioDriver.h"
#include "shell/ProgramLog.h"
#include "shell/ui/ExceptionDialog.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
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
        // CV_SCREENSHOT_SHOW=piano and/or controls: those floating windows shown first.
        const QByteArray show = qgetenv("CV_SCREENSHOT_SHOW");
        if (show.contains("piano")) {
            if (auto& h = static_cast<TMainForm&>(window).Hooks(); h.showPlayerPiano) h.showPlayerPiano();
        }
        if (show.contains("controls") && editors::ui::PlayControlsForm) editors::ui::PlayControlsForm->show();
        if (!show.isEmpty()) platform::qt::PumpFor(300);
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

// CV_KEY_OWNERS=file: writes every key each window of the running program reaches, page by page
// ("window<TAB>state<TAB>key<TAB>owner" lines), then quits (used by the tests that keep each key
// to one command).
void ScheduleKeyReport(TMainForm& form)
{
    const QString path = qEnvironmentVariable("CV_KEY_OWNERS");
    if (path.isEmpty()) return;
    QTimer::singleShot(500, &form, [&form, path] {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        auto report = [&out](const QWidget& window, const QString& state) {
            const QString name = window.objectName().isEmpty() ? window.windowTitle() : window.objectName();
            // Buttons count also while disabled: they are enabled at other times.
            for (const platform::qt::KeyOwner& o : platform::qt::LiveKeyOwners(window, true))
                out.write((name + '\t' + state + '\t' + o.key.toString(QKeySequence::PortableText) + '\t' +
                           o.owner + '\n')
                              .toUtf8());
        };
        const int synthPages = form.SynthPageControl() ? form.SynthPageControl()->count() : 1;
        for (int page = 0; page < form.PageControl()->count(); ++page)
            for (int synth = 0; synth < synthPages; ++synth) {
                form.SetActivePage(page);
                if (form.SynthPageControl()) form.SynthPageControl()->setCurrentIndex(synth);
                QCoreApplication::processEvents();
                report(form, QString("page %1, synth page %2").arg(page).arg(synth));
            }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &form && w->isWindow()) report(*w, "as created");
        out.close();
        form.close();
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
    int result = 1;
    {
        Program program(env);
        TMainForm& form = program.MainWindow();
        if (!form.Terminating())
            shell::ui::InstallExceptionReport(form.Settings().iniFile, env.appPath + "Crash reports/");
        log.ods("Application.Run");
        if (!form.Terminating()) {
            if (program.Show()) {
                ScheduleScreenshot(form);
                ScheduleKeyReport(form);
                result = app.exec();
            } else {
                result = form.HandedOver() ? 0 : 1;
            }
        }
        shell::ui::EndExceptionReport();
    }
    banks::RemoveExtractedFiles();
    return result;
}
