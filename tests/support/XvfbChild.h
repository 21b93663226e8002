#pragma once
// Runs part of a Qt test program on an X display of its own: a private Xvfb, and the program
// again as a child on that display (xcb) with CV_X11_CHILD=1 and a gtest filter. Header only: for
// the test programs that link Qt.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace testsupport {

struct ChildRun
{
    bool started = false;  // Xvfb gave its display number
    bool finished = false; // the child ended in time
    int exitCode = -1;
    std::string log; // Xvfb's complaint when not started, else the child's output
};

inline ChildRun RunOnPrivateXvfb(const QString& gtestFilter, int timeoutMs, const QStringList& xvfbExtra = {})
{
    ChildRun run;
    // Xvfb picks a free display number and writes it to its output.
    QProcess xvfb;
    xvfb.start("/usr/bin/Xvfb",
               QStringList{"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"} + xvfbExtra);
    if (!xvfb.waitForStarted(5000)) return run;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 20000 && xvfb.state() == QProcess::Running) {
        xvfb.waitForReadyRead(200);
        number += xvfb.readAllStandardOutput();
    }
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        run.log = number.toStdString();
        return run;
    }
    run.started = true;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString(":%1").arg(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("CV_X11_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + gtestFilter});
    run.finished = child.waitForFinished(timeoutMs);
    run.log = child.readAll().toStdString();
    run.exitCode = child.exitCode();
    if (!run.finished) child.kill();
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return run;
}

} // namespace testsupport
