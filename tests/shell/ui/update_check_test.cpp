// The update check against a local HTTPS server with a certificate of the test's own CA: newer,
// the same and a three-part version, missing files, a server that answers too late (the GUI keeps
// running), a refused port, an untrusted certificate, a redirect to plain HTTP; the daily check of
// the started program asks once; the About and version-notes windows.
#include "mainwindow/ui/main_form_fixture.h"

#include "local_servers.h"
#include "platform/qt/Waits.h"
#include "shell/SettingsKeys.h"
#include "shell/UpdateCheck.h"
#include "shell/ui/AboutForm.h"
#include "shell/ui/ShellDialogs.h"
#include "song/Common.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTextBrowser>
#include <QTimer>

#include <fstream>

using namespace shell;
using namespace shell::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

class UpdateServer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        song::GetVersionInfo();
        dir = testsupport::FreshTempDir("update_check");
        certs = localservers::MakeCertificates(dir / "certs");
        if (!certs.ok) GTEST_SKIP() << "openssl is not installed";
        fs::create_directories(dir / "site");
        fs::create_directories(dir / "downloads");
        MessageBoxes::ClearShown();
    }
    bool StartServer(const char* mode = "files", const char* delaySeconds = "6")
    {
        return server.Start(localservers::ServerScript("https_server.py"),
                            {"--cert", QString::fromStdString(certs.cert), "--key",
                             QString::fromStdString(certs.key), "--dir",
                             QString::fromStdString((dir / "site").string()), "--mode", mode, "--delay",
                             delaySeconds});
    }
    void Publish(const std::string& file, const std::string& text)
    {
        std::ofstream(dir / "site" / file) << text;
    }
    std::string Settings(int port, bool trusted = true)
    {
        const std::string ini = (dir / "Corvalune.ini").string();
        std::ofstream(ini) << "[Update]\nAddress=https://127.0.0.1:" << port << "/\n"
                           << (trusted ? "CA file=" + certs.ca + "\n" : std::string());
        return ini;
    }
    // Runs a check from the About window to its end.
    std::unique_ptr<TAboutForm> Run(const std::string& ini, bool byUser)
    {
        auto about = std::make_unique<TAboutForm>(ini);
        about->DownloadFolder = (dir / "downloads").string() + "/";
        about->btnGetVersionClick(byUser);
        platform::qt::WaitPumping([&] { return !about->Checking(); }, 5, 20000);
        return about;
    }
    std::vector<QString> Texts() const
    {
        std::vector<QString> out;
        for (const auto& box : MessageBoxes::Shown())
            out.push_back(box.text);
        return out;
    }

    fs::path dir;
    localservers::Certificates certs;
    localservers::Server server;
};

} // namespace

TEST_F(UpdateServer, NewerVersionIsDownloadedAndNotStarted)
{
    ASSERT_TRUE(StartServer());
    Publish("VersionInfo2.txt", "99.0.0.0\r\nnotes\r\n");
    Publish("Corvalune2Update.exe", std::string(300000, 'x'));
    ScriptedAnswers answers({Answer::Yes});
    auto about = Run(Settings(server.Port()), true);
    const auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(
        texts[0],
        "There is a new version (99.0.0.0) of Corvalune2 available.\r\nDo you want to download it now?");
    const std::string folder = (dir / "downloads").string() + "/";
    EXPECT_TRUE(texts[1].startsWith(
        QString::fromStdString("Downloaded the file \"Corvalune2Update.exe\" successfully to "
                               "the folder \"" +
                               folder + "\".")));
    const fs::path file = dir / "downloads/Corvalune2Update.exe";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 300000u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_all, fs::perms::none);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(about->Check()->Downloaded(), file.string());
    EXPECT_EQ(server.Lines(), (QStringList{"GET /VersionInfo2.txt", "GET /Corvalune2Update.exe"}));
}

TEST_F(UpdateServer, VersionsThatAreNotNewer)
{
    ASSERT_TRUE(StartServer());
    const std::string ini = Settings(server.Port());
    for (const std::string version : {song::ProgramVersion, std::string("1.2.3"), std::string("0.0.0.1")}) {
        MessageBoxes::ClearShown();
        Publish("VersionInfo2.txt", version + "\n");
        Run(ini, true);
        ASSERT_EQ(Texts().size(), 1u) << version;
        EXPECT_EQ(Texts()[0], "There is no update available for now. Please try again later!") << version;
        // The daily check says nothing.
        MessageBoxes::ClearShown();
        Run(ini, false);
        EXPECT_TRUE(Texts().empty()) << version;
    }
}

TEST_F(UpdateServer, MissingFiles)
{
    ASSERT_TRUE(StartServer());
    const std::string ini = Settings(server.Port());
    // No version file: the button says so with the server's answer; the daily check is silent.
    Run(ini, true);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(Texts()[0].startsWith("Could not retrieve data from server HTTP/1.0 404"))
        << Texts()[0].toStdString();
    MessageBoxes::ClearShown();
    Run(ini, false);
    EXPECT_TRUE(Texts().empty());

    // No installer: the error page never becomes the installer.
    Publish("VersionInfo2.txt", "99.1.2.3\n");
    ScriptedAnswers answers({Answer::Yes});
    Run(ini, false);
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Texts()[1], "Error in file download");
    EXPECT_TRUE(fs::is_empty(dir / "downloads"));
}

TEST_F(UpdateServer, ALateServerEndsSilentlyWhileTheProgramRuns)
{
    ASSERT_TRUE(StartServer("slow", "60")); // answers long after the check's five seconds
    Publish("VersionInfo2.txt", "99.0.0.0\n");
    const std::string ini = Settings(server.Port());
    TAboutForm about(ini);
    // A 10 ms timer of the GUI thread: its longest gap shows whether anything blocked.
    QElapsedTimer clock, gap;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(10);
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    clock.start();
    gap.start();
    beat.start();
    about.btnGetVersionClick(false);
    platform::qt::WaitPumping([&] { return !about.Checking(); }, 1, 40000);
    const qint64 took = clock.elapsed();
    beat.stop();
    // It waits its five seconds, then gives up well before the server answers. A check that held
    // the GUI thread would stop the timer for those five seconds; a loaded machine may stall it
    // for a fraction of that.
    EXPECT_GE(took, 4500);
    EXPECT_LT(took, 30000);
    EXPECT_LT(longest, 2000);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(UpdateServer, RefusedAndUntrustedServers)
{
    // A port nobody listens on: a silent end, without waiting the five seconds a silent server gets.
    ASSERT_TRUE(StartServer());
    const int port = server.Port();
    server.Stop();
    QElapsedTimer clock;
    clock.start();
    Run(Settings(port), true);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(Texts().empty());

    // A certificate of a CA nobody trusts: no version is taken.
    ASSERT_TRUE(StartServer());
    Publish("VersionInfo2.txt", "99.0.0.0\n");
    Run(Settings(server.Port(), false), true);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(Texts()[0].startsWith("Could not retrieve data from server")) << Texts()[0].toStdString();
    MessageBoxes::ClearShown();
    Run(Settings(server.Port(), false), false);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(UpdateServer, RedirectToPlainHttpIsRefused)
{
    ASSERT_TRUE(StartServer("redirect"));
    Publish("VersionInfo2.txt", "99.0.0.0\n");
    Run(Settings(server.Port()), true);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(Texts()[0].startsWith("Could not retrieve data from server")) << Texts()[0].toStdString();
    EXPECT_EQ(server.Lines(), QStringList{"GET /VersionInfo2.txt"});
}

TEST_F(UpdateServer, TheDailyCheckOfTheProgramAsksOnce)
{
    ASSERT_TRUE(StartServer());
    Publish("VersionInfo2.txt", "99.0.0.0\n");
    MainFormTree tree("update_daily");
    tree.WriteIni("[Update]\nAddress=https://127.0.0.1:" + std::to_string(server.Port()) +
                  "/\nCA file=" + certs.ca + "\n");
    auto start = [&] {
        auto form = tree.Create();
        InstallShellDialogs(*form, tree.env);
        form->show();
        platform::qt::WaitPumping([] { return AboutForm && !AboutForm->Checking(); }, 5, 10000);
        platform::qt::PumpFor(50);
        ReleaseShellDialogs();
        form->close();
        form.reset();
    };
    {
        ScriptedAnswers answers({Answer::No});
        start();
    }
    EXPECT_EQ(server.Lines(), QStringList{"GET /VersionInfo2.txt"});
    int questions = 0;
    for (const QString& t : Texts())
        questions += t.startsWith("There is a new version") ? 1 : 0;
    EXPECT_EQ(questions, 1);
    // Started again the same day: no request.
    MessageBoxes::ClearShown();
    start();
    EXPECT_EQ(server.Lines().size(), 1);
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Options", "Last visit 2", ""),
              shell::FormatDate(shell::Today()));
}

TEST(AboutWindows, VersionLinksAndNotes)
{
    TestApp();
    song::GetVersionInfo();
    const fs::path dir = testsupport::FreshTempDir("about_windows");
    std::ofstream(dir / "Corvalune.ini")
        << "[Update]\nWeb site=https://example.org/corvalune\nMail=help@example.org\n";
    TAboutForm about((dir / "Corvalune.ini").string());
    about.show();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.laVersion->text(), "Version " + QString::fromStdString(song::ProgramVersion));
    EXPECT_TRUE(about.laWebSite->isVisible());
    // Without an address the check is off and says so on the button.
    MessageBoxes::ClearShown();
    about.btnGetVersionClick(true);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    about.btnGetVersionClick(false);
    EXPECT_EQ(MessageBoxes::Shown().size(), 1u);
    about.hide();

    std::vector<QUrl> opened;
    LinkOpener = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    EXPECT_TRUE(OpenLink(QUrl("https://example.org")));
    EXPECT_TRUE(OpenLink(QUrl("mailto:help@example.org")));
    EXPECT_FALSE(OpenLink(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(OpenLink(QUrl("javascript:alert(1)")));
    EXPECT_EQ(opened.size(), 2u);

    std::ofstream(dir / "New2.html") << "<html><body><h1>News</h1><a href=\"https://example.org/n\">more</a>"
                                        "<a href=\"file:///bin/sh\">bad</a></body></html>";
    TAboutVersionForm notes((dir / "New2.html").string());
    ASSERT_TRUE(notes.LoadPage());
    EXPECT_EQ(notes.windowTitle(),
              "New in Corvalune2, version " + QString::fromStdString(song::ProgramVersion));
    EXPECT_TRUE(notes.HtmlViewer1->toPlainText().contains("News"));
    emit notes.HtmlViewer1->anchorClicked(QUrl("https://example.org/n"));
    emit notes.HtmlViewer1->anchorClicked(QUrl("file:///bin/sh"));
    EXPECT_EQ(opened.size(), 3u);
    LinkOpener = nullptr;

    MessageBoxes::ClearShown();
    TAboutVersionForm missing((dir / "gone.html").string());
    EXPECT_FALSE(missing.LoadPage());
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text,
              "Could no open file " + QString::fromStdString((dir / "gone.html").string()));
}
