// Start-up rules of the main window that need no window.
#include "platform/IniFile.h"
#include "shell/ProgramLog.h"
#include "shell/StartupRules.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace shell;
namespace fs = std::filesystem;

namespace {
// Checks the decisions made at program start: the song and page to open, the folders and sound
// bank to use, whether an update check is due, and the text forms of positions and log lines.
// Things like the Shift key and the current day are passed in as arguments, so most rules can be
// listed as tables of cases. Rules that look at the disk get a temporary folder, where Touch
// creates a small file along with its missing parent folders.
void Touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}
} // namespace

TEST(StartupRules, StartFileChoice)
{
    const auto dir = testsupport::FreshTempDir("start_file");
    // Ends in "/" because a last file stored as a bare name is appended to it directly.
    const std::string arrPath = dir.string() + "/arr/";
    Touch(dir / "song.mid");
    Touch(dir / "arr/named.c2arr");
    const std::string song = (dir / "song.mid").string();
    struct Case
    {
        std::string commandLine;
        bool openLast, shift;
        std::string last;
        std::string file;
        bool fromCommandLine;
        // The full path that was looked for and not found: "gone.mid" is reported with the
        // arrangement folder in front. Empty when there is nothing to report.
        std::string missing;
    };
    const Case cases[] = {
        {"/x/cmd.MID", true, false, song, "/x/cmd.MID", true, ""}, // command line wins, checked later
        {"/x/readme.txt", true, false, song, song, false, ""},     // not a song: last file
        {"", true, true, song, "", false, ""},                     // Shift held: no last file
        {"/x/cmd.kar", true, true, song, "/x/cmd.kar", true, ""},  // ... but a command-line file opens
        {"", false, false, song, "", false, ""},
        {"", true, false, "-", "", false, ""}, // "-" means none, no message
        {"", true, false, "named.c2arr", arrPath + "named.c2arr", false, ""},
        {"", true, false, "/gone/x.mid", "", false, "/gone/x.mid"},
        {"", true, false, "gone.mid", "", false, arrPath + "gone.mid"},
    };
    for (const Case& c : cases) {
        const StartFile s = ChooseStartFile(c.commandLine, c.openLast, c.shift, c.last, arrPath);
        EXPECT_EQ(s.file, c.file) << c.commandLine << "|" << c.last;
        EXPECT_EQ(s.fromCommandLine, c.fromCommandLine) << c.commandLine << "|" << c.last;
        EXPECT_EQ(s.missingLast, c.missing) << c.commandLine << "|" << c.last;
    }
    EXPECT_TRUE(IsArrangementFile("a.CVARR"));
    EXPECT_FALSE(IsArrangementFile("a.mid"));
    // Only the end of the file name counts; a dot in a folder name does not make an extension.
    EXPECT_FALSE(IsGoodFileExt("dir.mid/file"));
}

TEST(StartupRules, StartPage)
{
    struct Case
    {
        int stored;
        bool hasFile, commandLine;
        int page;
    };
    // Page 3 is taken for a file when the stored page is -1, or when the file came from the
    // command line, even over a stored 1. A stored 7 is out of range and gives page 0, with or
    // without a file, so it is not treated like -1.
    const Case cases[] = {
        {-1, false, false, 0}, {2, false, false, 2}, {7, false, false, 0}, {-1, true, false, 3},
        {1, true, false, 1},   {1, true, true, 3},   {7, true, false, 0},  {-5, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartPage(c.stored, c.hasFile, c.commandLine), c.page)
            << c.stored << c.hasFile << c.commandLine;
}

TEST(StartupRules, DailyUpdateCheck)
{
    const int64_t day = *ParseDate("2026-12-12");
    EXPECT_EQ(FormatDate(day), "2026-12-12");
    EXPECT_EQ(FormatDate(*ParseDate("2024-02-29")), "2024-02-29");
    // Dates are day numbers counted from this day, so the age of a check is a plain difference.
    EXPECT_EQ(*ParseDate("1970-01-01"), 0);
    EXPECT_TRUE(UpdateCheckDue("", day)); // first start
    // A stored text that is no date counts as no check at all, so one is due.
    EXPECT_TRUE(UpdateCheckDue("garbage", day));
    EXPECT_FALSE(UpdateCheckDue("2026-12-12", day));
    EXPECT_FALSE(UpdateCheckDue("2026-12-11", day)); // the day after the last check: not again
    // The difference must be at least two days: 12 - 12 = 0 and 12 - 11 = 1 are not due, 12 - 10 =
    // 2 is.
    EXPECT_TRUE(UpdateCheckDue("2026-12-10", day));
    // Month 13 gives an empty result, not a date in the next year.
    EXPECT_FALSE(ParseDate("2026-13-01"));
}

TEST(StartupRules, FloatingTabsAndWindowCoords)
{
    struct Case
    {
        const char* value;
        bool floating;
        int left, top;
    };
    // Exactly three fields are needed, otherwise the tab is docked and both positions are -1. With
    // three fields each is read on its own: "1;a;b" still floats but has no position, and "x;1;2"
    // is docked yet keeps 1 and 2.
    const Case cases[] = {
        {"1;120;80", true, 120, 80}, {"0;5;6", false, 5, 6},  {"1;120", false, -1, -1}, // two fields: docked
        {"x;1;2", false, 1, 2},      {"1;a;b", true, -1, -1}, {"", false, -1, -1},
        {"1;1;2;3", false, -1, -1},
    };
    for (const Case& c : cases) {
        const FloatingTab tab = ParseFloatingTab(c.value);
        EXPECT_EQ(tab.floating, c.floating) << c.value;
        EXPECT_EQ(tab.left, c.left) << c.value;
        EXPECT_EQ(tab.top, c.top) << c.value;
    }
    EXPECT_EQ(FormatFloatingTab(true, -3, 40), "1;-3;40");
    EXPECT_EQ(FormatFloatingTab(false, 10, 20), "0;10;20");

    EXPECT_EQ(FormatWindowCoords(10, 20, 800, 600), "10,20,800,600");
    EXPECT_EQ(ParseWindowCoords("10,20,800,600"), (std::array<int, 4>{10, 20, 800, 600}));
    // All four numbers are needed; a missing or unreadable one gives no result instead of a partly
    // filled array.
    EXPECT_FALSE(ParseWindowCoords("10,20,800"));
    EXPECT_FALSE(ParseWindowCoords("10,20,800,x"));
}

TEST(StartupRules, Folders)
{
    const auto dir = testsupport::FreshTempDir("startup_folders");
    const std::string app = dir.string() + "/app/";
    const std::string docs = dir.string() + "/docs";
    fs::create_directories(app);
    fs::create_directories(docs);

    // No key: the documents folder's "Corvalune" folder, created.
    auto empty = platform::MemIniFile::FromText("");
    EXPECT_EQ(ResolveArrPath(empty, app, docs), docs + "/Corvalune/");
    EXPECT_TRUE(fs::is_directory(docs + "/Corvalune"));
    // The documents folder itself is not created: when it is missing, the application folder is
    // used.
    EXPECT_EQ(ResolveArrPath(empty, app, dir.string() + "/nodocs"), app);

    // A stored folder is created; one that cannot be made gives AppPath.
    const std::string stored = dir.string() + "/stored/arr";
    auto withKey = platform::MemIniFile::FromText("[Files]\nCvArr folder=" + stored + "\n");
    EXPECT_EQ(ResolveArrPath(withKey, app, docs), stored + "/");
    // A plain file where a folder is needed makes every path below it impossible to create.
    Touch(dir / "plainfile");
    auto blocked =
        platform::MemIniFile::FromText("[Files]\nCvArr folder=" + dir.string() + "/plainfile/sub\n");
    EXPECT_EQ(ResolveArrPath(blocked, app, docs), app);

    // Relative folders are not created.
    auto relative = platform::MemIniFile::FromText("[Files]\nCvArr folder=" + dir.string() +
                                                   "/missing\nUse relative CvArr folder=1\n");
    EXPECT_EQ(ResolveArrPath(relative, app, docs), app);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // Temp folder: default, a writable stored folder, and one that fails its write test.
    EXPECT_EQ(ResolveDataPath(empty, app, "/tmp/private"), "/tmp/private/");
    auto temp = platform::MemIniFile::FromText("[Files]\nTemp folder=" + dir.string() + "/tmp\n");
    EXPECT_EQ(ResolveDataPath(temp, app, "/x"), dir.string() + "/tmp/");
    // fs::is_empty throws if the path does not exist, so this also proves that the stored folder
    // was created.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")); // the probe file is gone
    auto badTemp = platform::MemIniFile::FromText("[Files]\nTemp folder=" + dir.string() + "/plainfile/t\n");
    // A stored folder that fails gives the application folder, not the default "/x" passed in.
    EXPECT_EQ(ResolveDataPath(badTemp, app, "/x"), app);
}

TEST(StartupRules, FallbackGmBank)
{
    const auto dir = testsupport::FreshTempDir("gm_bank");
    const std::string exe = dir.string() + "/";
    const std::string system = (dir / "system.sf2").string();
    // An empty string means that no bank was found.
    EXPECT_EQ(FindBuiltInGmFile(exe, {"/nonexistent.sf2"}), "");
    Touch(system);
    EXPECT_EQ(FindBuiltInGmFile(exe, {"/nonexistent.sf2", system}), system);
    // The files are added from lowest to highest rank and stay in place, so each step shows the
    // new one winning: SYNTHGMS.SF2 in the program folder beats the system bank, and GMGSx.SF2
    // beats both. Creating them in another order would hide this.
    Touch(dir / "SYNTHGMS.SF2");
    EXPECT_EQ(FindBuiltInGmFile(exe, {system}), exe + "SYNTHGMS.SF2");
    Touch(dir / "GMGSx.SF2");
    EXPECT_EQ(FindBuiltInGmFile(exe, {system}), exe + "GMGSx.SF2");
}

TEST(ProgramLog, PrefixAndCounter)
{
    ProgramLog log;
    EXPECT_EQ(log.Line("Application.Initialize..."), ">> Application.Initialize...\n");
    EXPECT_EQ(log.Line(""), ">> \n");
    // A line that starts with "=" loses its text and gets a running number instead; an "=" further
    // on, as in "x=y", has no such effect.
    EXPECT_EQ(log.Line("=abc"), ">> =1\n");
    EXPECT_EQ(log.Line("="), ">> =2\n");
    EXPECT_EQ(log.Line("x=y"), ">> x=y\n");
    // Two lines are counted so far, and the loop adds 65533 more, which brings the counter to
    // 65535. The next one passes the 16-bit limit.
    for (int i = 3; i <= 65535; ++i)
        log.Line("=");
    EXPECT_EQ(log.Line("=again"), ">> =0\n"); // the 65536th wraps
}
