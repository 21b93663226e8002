// The program as a whole, started as its own process in a private home folder.
#include "support/test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// Runs the built program as a child process and judges it by its exit code, its error output and
// the files it leaves. Each test makes a Program, which prepares a fresh folder and an
// environment, adds its own variables and only then calls Start, as the environment is handed over
// there. Where the binary is absent the tests are skipped. One QCoreApplication is created on
// first use and shared by all tests in the process.
QCoreApplication& TestApp()
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// One private setting for the program. The environment is open to the tests, but changes to it
// reach only processes started afterwards.
struct Program
{
    fs::path root;
    // A Unix socket path may be only about a hundred bytes long, so the socket needs a short
    // folder of its own.
    fs::path runtime = testsupport::ShortTempDir(); // holds the instance socket
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString binary;

    explicit Program(const std::string& name) : root(testsupport::FreshTempDir(name))
    {
        TestApp();
        binary = QString::fromStdString((testsupport::BinDir() / "corvalune2").string());
        fs::create_directories(root / "home");
        // A runtime folder has to be accessible to its owner alone.
        fs::permissions(runtime, fs::perms::owner_all);
        // Has to come before the inserts below, or it would remove them too. It keeps settings of
        // the user who runs the tests out of the program; keys() returns a copy, so removing
        // inside the loop is fine.
        for (const QString& key : env.keys())
            if (key.startsWith("CV_") || key.startsWith("XDG_")) env.remove(key);
        env.insert("CV_MIDI_API", "alsa"); // no JACK client: these tests start no JACK server
        env.insert("HOME", Path("home"));
        env.insert("XDG_CONFIG_HOME", Path("home/.config"));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("CORVALUNE_DEBUG", "1");
        env.insert("CV_NO_MESSAGES", "1");
        env.insert("CV_REGISTRY_FILE", Path("registry.ini"));
    }
    QString Path(const std::string& rel) const { return QString::fromStdString((root / rel).string()); }
    bool Available() const { return QFile::exists(binary); }

    // Returns without waiting, so the caller must wait for the end or for a text.
    void Start(QProcess& p, const QStringList& args = {}) const
    {
        p.setProcessEnvironment(env);
        p.setProgram(binary);
        p.setArguments(args);
        p.start();
    }
};

// Reads the process's error output until text appears; everything read so far goes into log.
bool WaitForText(QProcess& p, QByteArray& log, const QByteArray& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Checks the log before waiting, so text read by an earlier call counts at once.
    while (!log.contains(text)) {
        if (clock.elapsed() > timeoutMs) return false;
        // Waits in short steps to keep the time limit in view. The wait follows standard output by
        // default, so false does not mean that the error output is empty; it is read on every
        // round. Once the process has ended, the last output decides.
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) {
            log += p.readAllStandardError();
            return log.contains(text);
        }
        log += p.readAllStandardError();
    }
    return true;
}

} // namespace

TEST(Program, FirstRunInAnEmptyHome)
{
    Program program("app_first_run");
    if (!program.Available()) GTEST_SKIP() << "the program is not built";
    program.env.insert("CV_SCREENSHOT", program.Path("shot.png"));
    program.env.insert("CV_SCREENSHOT_DELAY", "500");
    QProcess p;
    program.Start(p);
    // Nobody closes the window here: with the screenshot set, the program has to end by itself.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray log = p.readAllStandardError();

    // The program block's trace frames the creation of the windows.
    const qsizetype init = log.indexOf(">> Application.Initialize...\n");
    const qsizetype create = log.indexOf(">> TMainForm.FormCreate");
    const qsizetype run = log.indexOf(">> Application.Run\n");
    // indexOf gives -1 for a missing text, so the chain fails for a missing line as well as for a
    // wrong order.
    EXPECT_TRUE(init >= 0 && create > init && run > create) << log.toStdString();
    EXPECT_TRUE(log.contains("<< Corvalune started up normally")) << log.toStdString();

    const std::string ini = (program.root / "home/.config/Corvalune/Corvalune.ini").string();
    // Stops the test here, as the checks below need the file's text.
    ASSERT_TRUE(fs::exists(ini));
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("share/corvalune2/demo.mid"), std::string::npos)
        << text; // the demo song is the start file
    EXPECT_TRUE(log.contains("OpenFile ") && log.contains("demo.mid")) << log.toStdString();

    const QImage shot(program.Path("shot.png"));
    // An image that is missing or cannot be read loads as null.
    EXPECT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
}

TEST(Program, UnwritableSettingsEndTheProgram)
{
    Program program("app_unwritable");
    if (!program.Available()) GTEST_SKIP() << "the program is not built";
    // A plain file blocks the creation of folders below it even for root, whom permission bits
    // would not stop.
    std::ofstream(program.root / "plainfile") << "x"; // where the config folder should be
    program.env.insert("XDG_CONFIG_HOME", program.Path("plainfile"));
    QProcess p;
    program.Start(p);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray log = p.readAllStandardError();
    EXPECT_TRUE(log.contains("Corvalune2 cannot access the Configuration file: " +
                             program.Path("plainfile").toUtf8() + "/Corvalune/Corvalune.ini!"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Corvalune2 must terminate!"));
    EXPECT_TRUE(log.contains(">> Application.Run")); // the program block still ran to the end
    EXPECT_FALSE(log.contains("started up normally"));
}

TEST(Program, SecondStartHandsItsFileToTheRunningProgram)
{
    Program program("app_second_instance");
    if (!program.Available()) GTEST_SKIP() << "the program is not built";
    // The space in the name shows that the path arrives as a single argument.
    const std::string song = (program.root / "my song.mid").string();
    fs::copy_file(testsupport::SourceDir() / "data/demo.mid", song);

    QProcess first;
    program.Start(first);
    QByteArray firstLog;
    // The second start must wait for this, or there might be no running program to take the file.
    ASSERT_TRUE(WaitForText(first, firstLog, "started up normally", 30000)) << firstLog.toStdString();
    EXPECT_TRUE(fs::exists(program.runtime / "corvalune/ipc.sock"));

    QProcess second;
    program.Start(second, {QString::fromStdString(song)});
    ASSERT_TRUE(second.waitForFinished(30000));
    const QByteArray secondLog = second.readAllStandardError();
    EXPECT_EQ(second.exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains("to the running instance")) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains("started up normally"));

    // Goes on with the same log, so output that came while the second process ran is not lost.
    EXPECT_TRUE(WaitForText(first, firstLog, QByteArray("OpenFile ") + song.c_str(), 30000))
        << firstLog.toStdString();
    first.terminate();
    // If this runs out, the QProcess destructor kills the program.
    first.waitForFinished(5000);
}

// Every key reaches one command at most in each window of the running program, on every page:
// a key with two owners does nothing (Qt calls it ambiguous). And the shortcut list the Help menu
// shows names every key of the main window.
TEST(Program, NoKeyReachesTwoCommands)
{
    Program program("app_key_owners");
    if (!program.Available()) GTEST_SKIP() << "the program is not built";
    program.env.insert("CV_KEY_OWNERS", program.Path("keys.txt"));
    QProcess p;
    program.Start(p);
    ASSERT_TRUE(p.waitForFinished(90000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile file(program.Path("keys.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, std::set<std::string>> owners; // window, state, key -> owners
    std::set<std::string> mainKeys;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Passes over lines without exactly four fields, such as the empty one after the last line
        // break.
        if (f.size() != 4) continue;
        // The set keeps distinct owners, so an owner reported twice for the same window, state and
        // key still counts once.
        owners[(f[0] + " | " + f[1] + " | " + f[2]).toStdString()].insert(f[3].toStdString());
        if (f[0] == "MainForm" && f[3].startsWith("action ")) mainKeys.insert(f[2].toStdString());
    }
    // With an empty report the loop below would check nothing and pass.
    ASSERT_GT(owners.size(), 100u) << "the report covers the windows";
    for (const auto& [where, who] : owners) {
        std::string list;
        for (const std::string& o : who)
            list += "\n    " + o;
        EXPECT_EQ(who.size(), 1u) << where << list;
    }
    // The keys other tests name: each has its one command on the pages where it acts.
    for (const char* key : {"Ctrl+I", "Alt+O", "Ctrl+M", "Ctrl+A", "Alt+W", "Alt+F"})
        EXPECT_TRUE(std::any_of(owners.begin(), owners.end(), [&](const auto& o) {
            // The bar and space tie the match to the start of the key, so "Ctrl+Alt+O" does not
            // pass for "Alt+O".
            return o.first.find(std::string("| ") + key) != std::string::npos;
        })) << key;

    std::ifstream in(testsupport::SourceDir() / "data/ShortKeys.txt");
    const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The spaces on both sides keep a longer key from standing in for a shorter one: "Alt+F4" is
    // no entry for "Alt+F".
    for (const std::string& key : mainKeys)
        EXPECT_NE(list.find("  " + key + " "), std::string::npos) << key << " is missing from ShortKeys.txt";
}
