/*
 * Shows failures in a modal report window and, when the user agrees, packs the report and uploads
 * it by FTP. ShowException and ShowCrashReport put the dialog on the stack, fill its header and
 * run it with exec; its first show event then queues BuildDetails, which adds the stacks and
 * switches the buttons on. Shown and Reporting are shared by all these paths and keep a second
 * report window from opening over the first. InstallExceptionReport uses qApp, so the application
 * object must exist before it is called.
 */
#include "shell/ui/ExceptionDialog.h"

#include "platform/IniFile.h"
#include "platform/TempDir.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "shell/SettingsKeys.h"
#include "shell/ui/FormHelpers.h"
#include "song/Common.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

namespace shell::ui {

using platform::qt::MessageBoxes;

namespace {

// Empty until InstallExceptionReport sets it; btnSendClick reads the server's address and login
// from it.
std::string SettingsFile;
// Set at static initialisation and again by the TReportingApplication constructor; the report
// header gets it beside the time of the failure.
std::time_t StartTime = std::time(nullptr);
// Points to a dialog on the stack of ShowException or ShowCrashReport, so it is valid only while
// that call's exec runs.
TExceptionDialog* Shown = nullptr;
bool Reporting = false; // a report is being shown: the next failure gets the standard box
// Also marks the terminate handler as installed: while it is null, InstallExceptionReport sets the
// handler.
std::terminate_handler PreviousTerminate = nullptr;

// The standard message box of an exception.
void StandardBox(const ExceptionInfo& info)
{
    // An exception without a message is shown by its class name.
    MessageBoxes::Error(Q(info.message ? WithFullStop(*info.message) : info.className));
}

bool OnGuiThread()
{
    // Without an application object this is false, so qApp is not dereferenced.
    return qApp && QThread::currentThread() == qApp->thread();
}

// An exception left a thread or the whole program.
[[noreturn]] void OnTerminate()
{
    // Must be read on the thread that failed, since the current exception belongs to its thread;
    // the queued call below carries a copy.
    ExceptionInfo info = CurrentExceptionInfo();
    if (qApp && !OnGuiThread()) {
        // The GUI thread shows the report; this thread stops here, the program goes on.
        QMetaObject::invokeMethod(
            qApp, [info] { TExceptionDialog::ShowException(info); }, Qt::QueuedConnection);
        // A terminate handler must not return. pause() comes back after each handled signal, hence
        // the loop.
        for (;;)
            ::pause();
    }
    // Reached on the GUI thread, or with no application object, when stderr is all there is to
    // write to. Both ways end in abort.
    if (qApp)
        TExceptionDialog::ShowException(info);
    else
        std::fprintf(stderr, "Unhandled exception: %s\n", info.className.c_str());
    RemoveCrashFile(); // this end is reported already
    std::abort();
}

// A folder where the report may be written: the program's private temporary folder.
std::string ReportFolder()
{
    return platform::PrivateTempDir();
}

// The settings file holds the FTP password: nobody else may read it.
void KeepSettingsPrivate(const std::string& file)
{
    struct stat st
    {
    };
    // Acts only on a file of the current user that group or others have rights to. Mode 0644 gives
    // 0644 & 077 = 044, so it becomes 0644 & 0700 = 0600. A file that cannot be examined is passed
    // over.
    if (::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(file.c_str(), st.st_mode & 0700);
}

} // namespace

// ---- the window --------------------------------------------------------------------------------

TExceptionDialog::TExceptionDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("ExceptionDialog");
    setWindowTitle(QApplication::applicationName().isEmpty()
                       ? "Corvalune2 - application error"
                       : QApplication::applicationName() + " - application error");
    auto* grid = new QGridLayout(this);
    IconLabel = new QLabel;
    IconLabel->setObjectName("IconLabel");
    IconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    Label1 = new QLabel("There was an error during the execution of this program.\n"
                        "Please send this report to Corvalune's author for analysis.\n\n"
                        "It is recommended that you save your work now.");
    Label1->setObjectName("TextLabel");
    grid->addWidget(IconLabel, 0, 0, Qt::AlignTop);
    grid->setHorizontalSpacing(15);
    grid->addWidget(Label1, 0, 1);
    auto* buttons = new QVBoxLayout;
    SendBtn = new QPushButton("&Send error report");
    SendBtn->setObjectName("SendBtn");
    SendBtn->setToolTip("Save bug report");
    // Both buttons stay off until BuildDetails has run, so a report cannot be sent before its
    // stacks are in it.
    SendBtn->setEnabled(false);
    DetailsBtn = new QPushButton("&Details");
    DetailsBtn->setObjectName("DetailsBtn");
    DetailsBtn->setToolTip("Show or hide additional information");
    DetailsBtn->setEnabled(false);
    buttons->addWidget(SendBtn);
    buttons->addWidget(DetailsBtn);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2);
    Bevel1 = new QFrame;
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    grid->addWidget(Bevel1, 1, 0, 1, 3);
    DetailsMemo = new QPlainTextEdit;
    DetailsMemo->setObjectName("DetailsMemo");
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The style hint makes Qt choose another fixed-pitch font where "Monospace" is not installed.
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    DetailsMemo->setFont(mono);
    grid->addWidget(DetailsMemo, 2, 0, 1, 3);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1); // the icon keeps to the label's left
    connect(DetailsBtn, &QPushButton::clicked, this, [this] { btnDetailsClick(); });
    connect(SendBtn, &QPushButton::clicked, this, [this] { btnSendClick(); });
    resize(640, 480);
    // The height for the first unfolding. It is set by hand because the ShowDetails(false) that
    // follows measures the folded height and does not save the current one. That call needs the
    // finished layout, so it comes last.
    FFullHeight = 480;
    ShowDetails(false);
}

TExceptionDialog::~TExceptionDialog()
{
    // Covers an exception that leaves exec: the dialog is unwound before the caller could clear
    // the pointer.
    if (Shown == this) Shown = nullptr;
}

TExceptionDialog* TExceptionDialog::Current()
{
    return Shown;
}

QString TExceptionDialog::ReportText() const
{
    // What the memo holds is what btnSendClick writes to the log; before BuildDetails that is the
    // header alone.
    return DetailsMemo->toPlainText();
}

// A null info marks a finished crash report, to which BuildDetails adds no stacks. Otherwise the
// info is copied, because the stacks are turned into text later, from the event loop.
void TExceptionDialog::SetHeader(const std::string& header, const ExceptionInfo* info)
{
    DetailsMemo->setPlainText(Q(header));
    haveInfo_ = info != nullptr;
    if (info) info_ = *info;
}

void TExceptionDialog::ShowException(const ExceptionInfo& info)
{
    // exec runs a nested event loop, so a handler can fail while the window is open. Reporting
    // also covers the time before Shown is set and the destruction of the dialog.
    if (Reporting || Shown) {
        StandardBox(info);
        return;
    }
    Reporting = true;
    QApplication::beep();
    {
        TExceptionDialog dialog(QApplication::activeWindow());
        Shown = &dialog;
        const SystemFacts facts = CollectSystemFacts();
        dialog.SetHeader(ReportHeader(QCoreApplication::applicationFilePath().toStdString(),
                                      song::ProgramVersion, std::time(nullptr), StartTime, facts, info),
                         &info);
        dialog.exec();
        Shown = nullptr;
    }
    Reporting = false;
}

void TExceptionDialog::ShowCrashReport(const std::string& text)
{
    // With a window already open the text is not shown.
    if (Shown) return;
    Reporting = true;
    {
        TExceptionDialog dialog(QApplication::activeWindow());
        Shown = &dialog;
        dialog.SetHeader(text, nullptr);
        dialog.exec();
        Shown = nullptr;
    }
    Reporting = false;
}

void TExceptionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events come again, for instance when a minimised window is restored.
    if (detailsBuilt_) return;
    // The stacks are collected once the window is on the screen.
    QTimer::singleShot(0, this, [this] {
        BuildDetails();
        if (onShown) onShown(*this);
    });
}

// Runs once. For an exception it appends the stack kept in info_, the GUI thread's stack and an
// entry for each registered thread; for a crash report it only scrolls to the top and enables the
// buttons.
void TExceptionDialog::BuildDetails()
{
    if (detailsBuilt_) return;
    detailsBuilt_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString text;
    auto stack = [&text](const QString& title, const std::vector<void*>& frames) {
        text += title + "\n";
        for (const std::string& line : SymbolizeStack(frames))
            text += Q(line) + "\n";
        text += Q(kReportSeparator) + "\n";
    };
    // A failure while collecting stacks must not start another report. Sending is enabled as the
    // last step inside the block, so it stays off after a failure, while the details button and
    // the cursor are restored either way.
    try {
        if (haveInfo_) {
            stack("Exception stack", info_.stack);
            // Taken now, so it shows the calls that lead to this window and not those at the
            // throw, which are in info_.stack.
            stack("Call stack for main thread", CaptureStack());
            for (const ThreadRegistry::Entry& t : ThreadRegistry::Threads()) {
                text +=
                    Q(song::Fmt("Call stack for thread %llu %s \"%s\"", static_cast<unsigned long long>(t.id),
                                t.description.c_str(), t.name.c_str())) +
                    "\n(running: its stack is not taken)\n" + Q(kReportSeparator) + "\n";
            }
            DetailsMemo->appendPlainText(text.trimmed());
        }
        // Goes back to the header after the stacks were appended below it.
        DetailsMemo->moveCursor(QTextCursor::Start);
        DetailsMemo->ensureCursorVisible();
        SendBtn->setEnabled(true);
    } catch (...) {
    }
    DetailsBtn->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void TExceptionDialog::ShowDetails(bool show)
{
    // Takes off the arrows of the earlier state: "&Details >>" becomes "&Details", and then "<<
    // &Details".
    QString caption = DetailsBtn->text().remove('<').remove('>').trimmed();
    FDetailsVisible = show;
    DetailsMemo->setVisible(show);
    DetailsMemo->setEnabled(show);
    if (show) {
        // The limits are widened before the resize, because Qt holds a widget's size within its
        // minimum and maximum; the folded state had set both to one value.
        setMinimumHeight(FNonDetailsHeight + 100);
        setMaximumHeight(screen() ? screen()->availableGeometry().height() : QWIDGETSIZE_MAX);
        DetailsBtn->setText("<< " + caption);
        resize(width(), FFullHeight);
        return;
    }
    // Keeps the height the user gave the unfolded window for the next unfolding. In the
    // constructor's call the folded height is still 0, and the preset 480 stays.
    if (FNonDetailsHeight > 0) FFullHeight = height();
    DetailsBtn->setText(caption + " >>");
    if (FNonDetailsHeight == 0) {
        // The height down to the separator, as the layout wants it without the details.
        layout()->activate();
        FNonDetailsHeight = layout()->minimumSize().height();
    }
    // Equal limits fix the height while folded; the width stays free.
    setMinimumHeight(FNonDetailsHeight);
    setMaximumHeight(FNonDetailsHeight);
    resize(width(), FNonDetailsHeight);
}

void TExceptionDialog::btnDetailsClick()
{
    ShowDetails(!FDetailsVisible);
}

void TExceptionDialog::btnSendClick()
{
    // Events are handled during the upload, so a second click could otherwise start another one.
    SendBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::time_t now = std::time(nullptr);
    const SystemFacts facts = CollectSystemFacts();
    const std::string folder = ReportFolder();
    // Two reports of the same second get different names, here and on the server.
    static std::string lastStem;
    const std::string stem = ReportFileStem(facts.computer, now);
    std::string log;
    // Tries the plain stem, then "_2" to "_9", until a log is written. If the last report used the
    // plain stem in this same second, the first round is skipped and the second tries stem_2.
    for (int i = 1; log.empty() && i < 10; ++i) {
        const std::string name = i == 1 ? stem : stem + "_" + std::to_string(i);
        if (name == lastStem) continue;
        log = WriteReportLog(folder, name, ReportText().toStdString() + "\n", now);
        if (!log.empty()) lastStem = name;
    }
    std::string error;
    std::string cab = log.empty() ? std::string() : PackCab(log, &error);
    if (log.empty()) error = "The report cannot be written into " + folder;

    bool sent = false;
    if (!cab.empty()) {
        // Read at each click, so a changed server setting counts without a restart.
        const platform::MemIniFile ini(SettingsFile);
        FtpTarget target;
        target.address = ReadString(ini, keys::ReportFtpAddress);
        target.user = ReadString(ini, keys::ReportFtpUser);
        target.password = ReadString(ini, keys::ReportFtpPassword);
        target.useTls = ReadBool(ini, keys::ReportUseFtps);
        target.caFile = ReadString(ini, keys::ReportCaFile);
        if (!target.password.empty()) KeepSettingsPrivate(SettingsFile);
        if (target.address.empty()) {
            error = "No server for error reports is set in \"Corvalune.ini\" ([Error report] FTP address).";
        } else {
            // The upload runs beside the GUI thread, which keeps handling its events.
            std::atomic<bool> done{false};
            // The thread works on this function's locals by reference. sent and error are plain
            // variables because they are read here only after the join; done alone is polled while
            // the thread runs, so it is atomic.
            std::thread upload([&] {
                sent = UploadFile(target, "qz_test/S" + song::ProgramVersion, cab, &error);
                done = true;
            });
            platform::qt::WaitPumping([&] { return done.load(); }, 10, -1);
            upload.join();
        }
    }
    QApplication::restoreOverrideCursor();
    if (!sent) {
        Reporting = true;
        // The path is added only when packing succeeded.
        MessageBoxes::Error(Q(error) + (cab.empty() ? QString() : "\r\nThe report is kept as " + Q(cab)));
        return; // the send button stays off; the files stay
    }
    // Both files go only after a successful upload.
    std::remove(log.c_str());
    std::remove(cab.c_str());
    SendBtn->setEnabled(true);
    MessageBoxes::Info("Thanks for your cooperation!");
    accept();
}

// ---- entry points -----------------------------------------------------------------------------

TReportingApplication::TReportingApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    StartTime = std::time(nullptr);
}

bool TReportingApplication::notify(QObject* receiver, QEvent* event)
{
    // Exceptions must not travel through Qt's event loop, so they are caught around each delivery;
    // the event then counts as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
    }
    return false;
}

void ReportCurrentException()
{
    TExceptionDialog::ShowException(CurrentExceptionInfo());
}

bool ThrowHookLinked();

void InstallExceptionReport(const std::string& settingsFile, const std::string& crashFolder)
{
    // The result is dropped; the call itself makes the linker bring in the code that defines the
    // function.
    ThrowHookLinked();
    SettingsFile = settingsFile;
    if (!PreviousTerminate) PreviousTerminate = std::set_terminate(&OnTerminate);
    InstallCrashHandler(crashFolder, QCoreApplication::applicationFilePath().toStdString(),
                        song::ProgramVersion);
    // Leaving the event loop normally thus removes the crash file without a call from main.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { EndExceptionReport(); });
    // What earlier runs left is taken and shown once the event loop runs: a start that only hands
    // its file to a running program leaves the reports for the next one.
    QTimer::singleShot(0, qApp, [crashFolder] {
        // ShowCrashReport returns when its window is closed, so several reports appear one after
        // another. The folder name is captured by value, since the caller's string may be gone by
        // now.
        for (const std::string& report : TakeCrashReports(crashFolder))
            TExceptionDialog::ShowCrashReport(report);
    });
}

void EndExceptionReport()
{
    RemoveCrashFile();
}

} // namespace shell::ui
