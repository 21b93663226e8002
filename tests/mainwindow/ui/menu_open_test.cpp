// The open menu of the arrangement folder and the recent-file lists.
#include "main_form_fixture.h"
#include "mainwindow/OpenMenu.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "song/Common.h"

#include <QAction>
#include <QMenu>

namespace fs = std::filesystem;
using mainwindow::OpenMenuItem;

namespace {

// Builds an arrangement folder with a known mix of names, formats, dates and subfolders, and
// points the global song::ArrPath at it. The tests read the menu model built from that folder, or
// the real menus that TArrangementMenus makes of it.
class OpenMenuFolder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        // Named after the running test, so the files one test adds never show up in another.
        dir = testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        arr = dir / "arr";
        fs::create_directories(arr / "live");
        // A subfolder without arrangements; the expected menus have no entry for it.
        fs::create_directories(arr / "empty");
        song::ArrPath = arr.string() + "/";
        // Written on different days: alpha the latest, Bravo the earliest.
        const auto now = fs::file_time_type::clock::now();
        // Files written in a row could share a time stamp, so each gets its own: Bravo is 10 days
        // old, old.cvarr 9, beta 8 and alpha 7.
        int day = 0;
        for (const char* name : {"Bravo.c2arr", "old.cvarr", "beta.c2arr", "alpha.c2arr"}) {
            std::ofstream(arr / name) << "[File]\n";
            fs::last_write_time(arr / name, now - std::chrono::hours(24 * (10 - day++)));
        }
        std::ofstream(arr / "live" / "keys.cvarr") << "[File]\n";
        // Not an arrangement, so it must be neither listed nor counted.
        std::ofstream(arr / "notes.txt") << "x";
    }
    void TearDown() override { song::ArrPath.clear(); }

    // Flattens the menu tree into text that can be compared in one step. A submenu puts its
    // entries in braces, each ended by a semicolon, as in "live {keys.cvarr;}"; the call to itself
    // handles deeper levels.
    static std::vector<std::string> Captions(const std::vector<OpenMenuItem>& items)
    {
        std::vector<std::string> out;
        for (const OpenMenuItem& i : items) {
            std::string text = i.caption;
            if (!i.items.empty()) {
                text += " {";
                for (const std::string& c : Captions(i.items))
                    text += c + ";";
                text += "}";
            }
            out.push_back(text);
        }
        return out;
    }

    fs::path dir, arr;
};

} // namespace

TEST_F(OpenMenuFolder, OrdersAndLetterSubmenus)
{
    // By name, capitals sort before small letters, so Bravo precedes alpha. By date, old.cvarr
    // stays last although it is a day newer than Bravo, because the format counts before the date.
    struct Case
    {
        bool byDate, alpha;
        std::vector<std::string> expected;
    } cases[] = {
        // Subfolders first (one with only old files too), then the folder itself, new format first.
        {false, false, {"live {keys.cvarr;}", "Bravo.c2arr", "alpha.c2arr", "beta.c2arr", "old.cvarr"}},
        {true, false, {"live {keys.cvarr;}", "alpha.c2arr", "beta.c2arr", "Bravo.c2arr", "old.cvarr"}},
        // beta and Bravo share B; the later A goes before it; letters imply the order by name.
        {true,
         true,
         {"live {keys.cvarr;}", "A ... {alpha.c2arr;}", "B ... {Bravo.c2arr;beta.c2arr;}",
          "O ... {old.cvarr;}"}},
    };
    for (const Case& c : cases) {
        mainwindow::OpenMenuModel model = mainwindow::CreateOpenMenu(song::ArrPath, c.byDate, c.alpha);
        EXPECT_EQ(Captions(model.items), c.expected) << c.byDate << c.alpha;
        // Four files in the folder and one in live; the count does not depend on order or
        // grouping.
        EXPECT_EQ(model.fileCount, 5);
    }
    const mainwindow::OpenMenuModel byName = mainwindow::CreateOpenMenu(song::ArrPath, false, false);
    const mainwindow::OpenMenuItem& live = byName.items[0];
    // The item holds only its own caption, so the parent is passed to supply the subfolder part of
    // the path.
    EXPECT_EQ(mainwindow::OpenMenuItemFile(song::ArrPath, live.items[0], &live),
              (arr / "live" / "keys.cvarr").string());
    // A folder that does not exist gives a model that offers nothing to delete, not an error.
    EXPECT_FALSE(mainwindow::CreateOpenMenu((dir / "none").string() + "/", false, false).deleteEnabled());
}

TEST_F(OpenMenuFolder, MenuOptionsAreStoredAndRecentListsKeepTheirLimits)
{
    const std::string settings = (dir / "Corvalune.ini").string();
    mainwindow::ui::TArrangementMenus menus(settings);
    std::vector<std::string> opened;
    menus.openArrangement = [&](const std::string& f) { opened.push_back(f); };
    menus.CreateOpenMenu();
    QList<QAction*> actions = menus.OpenMenu()->actions();
    // Ten fixed entries come before the five from the folder, so index 10 is live and 11 the first
    // file.
    ASSERT_EQ(actions.size(), 10 + 5);
    EXPECT_EQ(actions[10]->text(), "live");
    EXPECT_TRUE(menus.OpenMenu()->findChild<QAction*>("Erasearrangement1")->isEnabled());
    actions[11]->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{(arr / "Bravo.c2arr").string()});

    menus.SortByDateTimeClick();
    // The list is fetched again because the earlier copy dates from before the menu was sorted
    // anew.
    EXPECT_EQ(menus.OpenMenu()->actions()[11]->text(), "alpha.c2arr");
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(platform::MemIniFile(settings).ReadInteger("Options", "Sort Arrangements", -1), 1);

    // Recent lists: newest first, at most 21 items each, no song beside its arrangement.
    std::ofstream(arr / "song.mid") << "x";
    // 25 files overrun the limit of 21, and each is created before it is added because the lists
    // take only files that exist.
    for (int i = 0; i < 25; ++i) {
        const fs::path f = arr / ("f" + std::to_string(i) + ".c2arr");
        std::ofstream(f) << "[File]\n";
        menus.AddFileToMostRecent(f.string());
    }
    menus.AddFileToMostRecent((arr / "f24.c2arr").string()); // already listed
    menus.AddFileToMostRecent((arr / "missing.c2arr").string());
    EXPECT_EQ(menus.MostRecentMenu()->actions().size(), 21);
    EXPECT_EQ(menus.RecentFilesMenu()->actions().size(), 21);
    // Two other entries precede the files in this menu, while the recent files menu starts with
    // the newest file.
    EXPECT_EQ(menus.MostRecentMenu()->actions()[2]->text(), "f24.c2arr");
    EXPECT_EQ(menus.RecentFilesMenu()->actions()[0]->text(), "f24.c2arr");
    std::ofstream(arr / "f24.mid") << "x";
    menus.AddFileToMostRecent((arr / "f24.mid").string());
    // f24.mid has an arrangement of the same name beside it and is left out; song.mid below has
    // none and moves to the top.
    EXPECT_EQ(menus.RecentFilesMenu()->actions()[0]->text(), "f24.c2arr");
    menus.AddFileToMostRecent((arr / "song.mid").string());
    EXPECT_EQ(menus.RecentFilesMenu()->actions()[0]->text(), "song.mid");

    // Puts at least one key in the section, so its absence afterwards proves that clearing erased
    // it.
    platform::IniFile(settings).WriteString("Most recent files", "0", "x");
    menus.MostRecentMenu()->findChild<QAction*>("ClearTheHistory")->trigger();
    EXPECT_TRUE(menus.MostRecentMenu()->actions().isEmpty());
    EXPECT_TRUE(menus.RecentFilesMenu()->actions().isEmpty());
    EXPECT_FALSE(platform::MemIniFile(settings).SectionExists("Most recent files"));
}
