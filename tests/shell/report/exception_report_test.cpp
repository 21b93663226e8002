// The error report in a program whose application object reports what event handlers throw:
// exceptions of a handler and of a worker thread uploaded as CAB archives to a local FTP server
// over TLS, the server down or a wrong password keeping the local files, a crashed child's report
// shown by the next start, the details toggle, a second failure while a report is shown, and no
// password or planted secret in any file or log.
#include "platform/IniFile.h"
#include "platform/TempDir.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "shell/ErrorReport.h"
#include "shell/ui/ExceptionDialog.h"
#include "shell/ui/local_servers.h"
#include "song/Common.h"
#include "support/RunCommand.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

using namespace shell;
using namespace shell::ui;
using platform::qt::MessageBoxes;
namespace fs = std::filesystem;

namespace {

// The object is built on the first call and returned by later ones. It is not deleted, so it lives
// until the process ends.
QApplication& App()
{
    // QApplication takes argc by reference and needs argc and argv valid for its whole lifetime,
    // hence the statics.
    static int argc = 1;
    static char name[] = "test_shell_report";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("CV_NO_MESSAGES", "1");
        // Set before the application object exists, so connections to the local server go direct
        // even on a machine with a proxy configured.
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        return new TReportingApplication(argc, argv);
    }();
    return *app;
}

// The generator is static and seeded once per process, so successive calls continue one sequence
// instead of restarting it. The result has lower-case letters only, which need no quoting in the
// INI file or on the server's command line.
std::string RandomWord(int length)
{
    static std::mt19937 rng{std::random_device{}()};
    std::string s;
    for (int i = 0; i < length; ++i)
        s += char('a' + rng() % 26);
    return s;
}

// Reads in binary, so line ends arrive unchanged. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Report files left in the program's private temporary folder.
std::vector<fs::path> LocalReportFiles()
{
    // A .txt file counts only with a semicolon in its name, which leaves other text files in the
    // folder alone. Subfolders are not searched.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(platform::PrivateTempDir()))
        if (e.path().extension() == ".cab" ||
            (e.path().extension() == ".txt" && e.path().filename().string().find(';') != std::string::npos))
            out.push_back(e.path());
    return out;
}

// Gives each test a fresh folder, certificates, a random password and a planted secret. A test
// starts the server if it needs one, writes settings with Settings(), installs the reporting with
// them and then raises a failure. The dialog is driven through the static hook
// TExceptionDialog::onShown, which runs while the report is on screen.
class Report : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        App();
        song::GetVersionInfo();
        dir = testsupport::FreshTempDir("exception_report");
        certs = localservers::MakeCertificates(dir / "certs");
        // Skipping here leaves SetUp at once and the test body does not run, but TearDown still
        // does.
        if (!certs.ok) GTEST_SKIP() << "openssl is not installed";
        fs::create_directories(dir / "ftp");
        password = RandomWord(12);
        // The tests count the report files exactly, so files left by an earlier run would spoil
        // the numbers.
        for (const auto& f : LocalReportFiles())
            fs::remove(f);
        MessageBoxes::ClearShown();
        TExceptionDialog::onShown = nullptr;
    }
    void TearDown() override
    {
        // The hook is static while its lambda refers to locals of the finished test, so it has to
        // go before another dialog can open.
        TExceptionDialog::onShown = nullptr;
        // reports kept by a failed upload would outlive the test process
        for (const auto& f : LocalReportFiles())
            fs::remove(f);
    }

    bool StartFtp()
    {
        return ftp.Start(localservers::ServerScript("ftps_server.py"),
                         {"--home", QString::fromStdString((dir / "ftp").string()), "--user", "reporter",
                          "--password", QString::fromStdString(password), "--cert",
                          QString::fromStdString(certs.cert), "--key", QString::fromStdString(certs.key)});
    }
    // Overwrites the same file on each call. The password is a parameter so that a test can write
    // a wrong one, and the secret sits in an unrelated section to show whether settings leak into
    // a report. The temporary stream is closed at the end of its statement, so the file is
    // complete when the path is returned.
    std::string Settings(int port, const std::string& pass)
    {
        const std::string ini = (dir / "Corvalune.ini").string();
        std::ofstream(ini) << "[Error report]\nFTP address=ftp://127.0.0.1:" << port
                           << "/\nFTP user=reporter\n"
                           << "FTP password=" << pass << "\nUse FTPS=1\nCA file=" << certs.ca << "\n"
                           << "[Options]\nPlanted value=" << secret << "\n";
        return ini;
    }
    // Raises the failure, lets the report appear, sends it and waits for the window to close.
    QString ReportOf(const std::function<void()>& raise)
    {
        QString text;
        bool done = false;
        TExceptionDialog::onShown = [&](TExceptionDialog& dialog) {
            text = dialog.ReportText();
            EXPECT_TRUE(dialog.SendBtn->isEnabled());
            dialog.SendBtn->click();
            // Read straight after click(), so this relies on the sending being over when click()
            // returns. A failed send shows as a window still open with its button off; a
            // successful one has closed the window.
            failedSendKeptWindow = dialog.isVisible() && !dialog.SendBtn->isEnabled();
            if (dialog.isVisible()) dialog.reject(); // a failed send leaves it open
            done = true;
        };
        raise();
        // raise() may only queue the failure or start a thread, so events must be processed until
        // the hook has run.
        platform::qt::WaitPumping([&] { return done; }, 5, 30000);
        // The hook sets done while the dialog's own code is still on the stack; further pumping
        // lets that unwind before the caller goes on.
        platform::qt::PumpFor(20);
        EXPECT_TRUE(done);
        return text;
    }
    std::vector<fs::path> Uploaded()
    {
        std::vector<fs::path> out;
        const fs::path folder = dir / "ftp" / "qz_test" / ("S" + song::ProgramVersion);
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                out.push_back(e.path());
        // Directory iteration has no defined order.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
    localservers::Certificates certs;
    localservers::Server ftp;
    std::string password;
    std::string secret = "planted-" + RandomWord(10);
    bool failedSendKeptWindow = false;
};

// Lists the archive with two independent tools and then extracts it into work. The ASSERT macros
// return only from this function, which must be void for them.
void CheckCab(const fs::path& cab, const fs::path& work)
{
    int status = -1;
    const std::string gcab = testsupport::RunCommand("gcab -l '" + cab.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << gcab;
    const std::string listed = testsupport::RunCommand("cabextract -l '" + cab.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << listed;
    // The archive holds a text file with its own base name: x.cab contains x.txt.
    const std::string txt = cab.stem().string() + ".txt";
    EXPECT_NE(gcab.find(txt), std::string::npos) << gcab;
    EXPECT_NE(listed.find(txt), std::string::npos) << listed;
    fs::create_directories(work);
    // The quotes matter: a semicolon in a report's name would otherwise end the shell command.
    testsupport::RunCommand("cabextract -q -d '" + work.string() + "' '" + cab.string() + "'", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(work / txt));
}

} // namespace

TEST_F(Report, HandlerAndWorkerExceptionsAreUploaded)
{
    ASSERT_TRUE(StartFtp()) << ftp.Errors().toStdString();
    const std::string ini = Settings(ftp.Port(), password);
    InstallExceptionReport(ini, (dir / "crashes").string());
    // The debug output is captured: no password or secret may reach it.
    qputenv("CV_PLANTED_SECRET", QByteArray::fromStdString(secret));
    qputenv("CORVALUNE_DEBUG", "1");
    const std::string errFile = (dir / "stderr.txt").string();
    // Stderr is redirected at descriptor level, which also catches output written by libraries and
    // other threads. Flushing first sends text already buffered to the old target, and the
    // duplicate allows it to be restored.
    std::fflush(stderr);
    const int savedErr = dup(2);
    const int errFd = open(errFile.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(errFd, 2);

    // The zero timer makes the throw happen in an event handler run by the event loop, not in the
    // test body, where it would reach the test framework.
    const QString handler = ReportOf([] {
        QTimer::singleShot(0, qApp, [] { throw std::runtime_error("Planted failure in a handler"); });
    });
    // The exception leaves the thread's function uncaught. The thread is detached because
    // destroying a joinable std::thread ends the program.
    const QString worker = ReportOf([] {
        std::thread([] {
            ThreadRegistry::Register("Test worker", "cv-worker");
            throw std::logic_error("Planted failure in a worker");
        }).detach();
    });

    // Flushed before the descriptor is switched back, so that buffered lines still land in the
    // captured file read below.
    std::fflush(stderr);
    dup2(savedErr, 2);
    close(savedErr);
    close(errFd);
    qunsetenv("CORVALUNE_DEBUG");

    // The report of the handler's exception.
    EXPECT_TRUE(handler.startsWith(QString(78, '-') + "\nApplication file: "));
    EXPECT_TRUE(handler.contains("\nVersion = " + QString::fromStdString(song::ProgramVersion) + "\n"));
    EXPECT_TRUE(handler.contains("\nException class: std::runtime_error\n"));
    // The thrown text has no full stop; the report adds it.
    EXPECT_TRUE(handler.contains("\nException message: Planted failure in a handler.\n"));
    EXPECT_TRUE(handler.contains("\nException address: 0x"));
    EXPECT_TRUE(handler.contains("Exception stack\n["));
    EXPECT_TRUE(handler.contains("Call stack for main thread\n"));
    // The worker's names its thread instead of an address.
    EXPECT_TRUE(worker.contains("\nException class: std::logic_error\n"));
    EXPECT_TRUE(worker.contains("\nThread: Test worker\n"));
    EXPECT_FALSE(worker.contains("Exception address"));

    const auto uploaded = Uploaded();
    ASSERT_EQ(uploaded.size(), 2u);
    int thanks = 0;
    for (const auto& box : MessageBoxes::Shown())
        thanks += box.text == "Thanks for your cooperation!" ? 1 : 0;
    EXPECT_EQ(thanks, 2);
    for (const fs::path& cab : uploaded) {
        EXPECT_EQ(cab.extension(), ".cab");
        CheckCab(cab, dir / "extracted");
        const std::string text = ReadAll(dir / "extracted" / (cab.stem().string() + ".txt"));
        // The uploaded text has at least one line, starting with "=", ahead of the row of 78
        // dashes with which the dialog's text begins.
        EXPECT_EQ(text.substr(0, 1), "=");
        EXPECT_NE(text.find("\n" + std::string(78, '-') + "\nApplication file: "), std::string::npos);
        EXPECT_EQ(text.find(password), std::string::npos);
        EXPECT_EQ(text.find(secret), std::string::npos);
    }
    // A successful send removes both the text file and the archive.
    EXPECT_TRUE(LocalReportFiles().empty());
    const std::string log = ReadAll(errFile);
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& box : MessageBoxes::Shown()) {
        EXPECT_FALSE(box.text.contains(QString::fromStdString(password)));
        EXPECT_FALSE(box.text.contains(QString::fromStdString(secret)));
    }
    EXPECT_FALSE(handler.contains(QString::fromStdString(secret)));
    // The settings file holding the password is the user's alone.
    EXPECT_EQ(fs::status(ini).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    qunsetenv("CV_PLANTED_SECRET");
}

TEST_F(Report, ServerDownOrWrongPasswordKeepTheFiles)
{
    ASSERT_TRUE(StartFtp());
    auto raise = [] { QTimer::singleShot(0, qApp, [] { throw std::runtime_error("Not sent"); }); };
    // A wrong password: the error box, the send button stays off, the log and the archive stay.
    InstallExceptionReport(Settings(ftp.Port(), "wrong" + password), (dir / "crashes").string());
    ReportOf(raise);
    EXPECT_TRUE(failedSendKeptWindow);
    // One text file and one archive.
    EXPECT_EQ(LocalReportFiles().size(), 2u);
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_TRUE(MessageBoxes::Shown().back().text.startsWith("Sending the report failed"));
    EXPECT_FALSE(MessageBoxes::Shown().back().text.contains(QString::fromStdString(password)));
    EXPECT_TRUE(Uploaded().empty());

    // The server is down: the same.
    const int port = ftp.Port();
    ftp.Stop();
    // Reset so that the first attempt's result cannot stand in for the second's.
    failedSendKeptWindow = false;
    InstallExceptionReport(Settings(port, password), (dir / "crashes").string());
    ReportOf(raise);
    EXPECT_TRUE(failedSendKeptWindow);
    // Nothing was cleaned up in between: two files from each failed send.
    EXPECT_EQ(LocalReportFiles().size(), 4u);
    EXPECT_TRUE(Uploaded().empty());
}

TEST_F(Report, ACrashedChildLeavesAReportTheNextStartShows)
{
    const fs::path crashes = dir / "crashes";
    fs::create_directories(crashes);
    const pid_t child = fork();
    if (child == 0) {
        // The path and version are made up, so finding them in the report later proves that it
        // came from the child and not from this process.
        InstallCrashHandler(crashes.string(), "/opt/corvalune2", "9.8.7.6");
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        // Reached only if the write did not fault. The child then ends without running the
        // parent's exit handlers, and the WIFSIGNALED check fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    QString shown;
    // Set before the installation below, which is what makes the child's report appear.
    TExceptionDialog::onShown = [&](TExceptionDialog& dialog) {
        shown = dialog.ReportText();
        dialog.reject();
    };
    InstallExceptionReport(Settings(1, password), crashes.string());
    platform::qt::WaitPumping([&] { return !shown.isEmpty(); }, 5, 5000);
    EXPECT_TRUE(
        shown.startsWith(QString(78, '-') + "\nApplication file: /opt/corvalune2\nVersion = 9.8.7.6\n"));
    EXPECT_TRUE(shown.contains("\nException date : "));
    EXPECT_TRUE(shown.contains("\nException class: SIGSEGV\n"));
    EXPECT_TRUE(shown.contains("Exception stack\n"));
    // The report is shown once: its file is gone, this run's own file is prepared.
    EXPECT_TRUE(TakeCrashReports(crashes.string()).empty());
    EXPECT_TRUE(fs::exists(crashes / ("crash-" + std::to_string(getpid()) + ".txt")));
    EndExceptionReport();
    EXPECT_FALSE(fs::exists(crashes / ("crash-" + std::to_string(getpid()) + ".txt")));
}

TEST_F(Report, DetailsToggleAndASecondFailure)
{
    InstallExceptionReport(Settings(1, password), (dir / "crashes").string());
    bool done = false;
    TExceptionDialog::onShown = [&](TExceptionDialog& dialog) {
        // The first part is the program name given in App().
        EXPECT_EQ(dialog.windowTitle(), "test_shell_report - application error");
        EXPECT_TRUE(dialog.DetailsBtn->text().endsWith(" >>"));
        EXPECT_FALSE(dialog.DetailsMemo->isVisible());
        // Kept to check that opening and closing the details brings back exactly the same height.
        const int closed = dialog.height();
        dialog.DetailsBtn->click();
        EXPECT_TRUE(dialog.DetailsBtn->text().startsWith("<< "));
        EXPECT_TRUE(dialog.DetailsMemo->isVisible());
        EXPECT_GT(dialog.height(), closed);
        dialog.DetailsBtn->click();
        EXPECT_EQ(dialog.height(), closed);
        EXPECT_TRUE(dialog.DetailsBtn->text().endsWith(" >>"));
        // Another failure while the report is shown: the standard box, the report stays.
        MessageBoxes::ClearShown();
        // Thrown and caught on the spot, because ReportCurrentException() works on the exception
        // being handled.
        try {
            throw std::out_of_range("Second failure");
        } catch (...) {
            ReportCurrentException();
        }
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_EQ(MessageBoxes::Shown()[0].text, "Second failure.");
        EXPECT_EQ(TExceptionDialog::Current(), &dialog);
        dialog.reject();
        done = true;
    };
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("First failure"); });
    platform::qt::WaitPumping([&] { return done; }, 5, 10000);
    EXPECT_TRUE(done);
}
