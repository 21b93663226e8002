// Choice and write test of the settings file.
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "shell/SettingsFile.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace shell;
namespace fs = std::filesystem;

namespace {

// Runs the choice of a settings file against a temporary folder tree and a registry kept in a file
// there, then checks both the returned location and what is left on disk. Each test builds a Tree,
// places files in its exe, app or data folder and calls Choose, which stands for one program
// start. The tree and its registry last for the whole test, so a second Choose sees what the first
// one wrote, and the order of the calls is part of what is tested.
struct Tree
{
    fs::path root;
    std::string exe, app, data;
    std::unique_ptr<platform::Registry> registry;

    // The three paths end in "/" so that tests can append a bare file name. No settings file is
    // made here, so a Choose right after construction is a first run.
    explicit Tree(const std::string& name) : root(testsupport::FreshTempDir(name))
    {
        exe = (root / "exe").string() + "/";
        app = (root / "config/Corvalune").string() + "/";
        data = (root / "share").string() + "/";
        for (const auto& d : {exe, app, data})
            fs::create_directories(d);
        registry = std::make_unique<platform::Registry>((root / "registry.ini").string());
    }
    SettingsLocation Choose() { return ChooseSettingsFile(*registry, {exe, app, {exe, data}}); }
};

// The parent folder must exist already, and an existing file is replaced. The section header
// matters: text without any section counts as unreadable in the last test.
void Touch(const std::string& p)
{
    std::ofstream(p) << "[Options]\n";
}

} // namespace

TEST(SettingsFile, FirstRunCreatesAndSeedsTheAppDataFile)
{
    Tree t("settings_first_run");
    // The songs differ in the letter case of their extension and are created in reverse name
    // order; "Last 2" must still come out as a.mid.
    Touch(t.data + "b.MID");
    Touch(t.data + "a.mid");
    Touch(t.data + "bank.sf2");
    const SettingsLocation loc = t.Choose();
    ASSERT_TRUE(loc.ok);
    EXPECT_TRUE(loc.firstRun);
    EXPECT_EQ(loc.iniFile, t.app + "Corvalune.ini");
    EXPECT_TRUE(loc.exeFolderWritable);
    EXPECT_FALSE(fs::exists(t.exe + "test.ini")); // the probe file is removed
    platform::MemIniFile ini(loc.iniFile);
    // The fallback is false, so true can only come from a value that was stored.
    EXPECT_TRUE(ini.ReadBool("Options", "Running", false));
    EXPECT_EQ(ini.ReadString("Files", "Last 2", ""), t.data + "a.mid");
    EXPECT_EQ(ini.ReadString("Files", "Default SoundFont", ""), t.data + "bank.sf2");

    // The second start finds the file: no seeding again, not a first run.
    fs::remove(t.data + "a.mid");
    const SettingsLocation again = t.Choose();
    EXPECT_FALSE(again.firstRun);
    // The path of the deleted song is still stored. Seeding again could only have found b.MID.
    EXPECT_EQ(platform::MemIniFile(again.iniFile).ReadString("Files", "Last 2", ""), t.data + "a.mid");
}

TEST(SettingsFile, RegistryValueChoosesTheFile)
{
    Tree t("settings_registry");
    Touch(t.exe + "Corvalune.ini");
    Touch(t.app + "Corvalune.ini");

    // Without a registry value the application-data file is used even when a local one exists.
    SettingsLocation loc = t.Choose();
    EXPECT_EQ(loc.iniFile, t.app + "Corvalune.ini");
    EXPECT_EQ(loc.localIniFile, t.exe + "Corvalune.ini");
    EXPECT_FALSE(loc.useLocalIni);

    // The program folder's copy, named by the registry, wins.
    ASSERT_TRUE(WriteConfigFileChoice(*t.registry, t.exe + "Corvalune.ini"));
    loc = t.Choose();
    EXPECT_TRUE(loc.useLocalIni);
    EXPECT_EQ(loc.iniFile, t.exe + "Corvalune.ini");

    // A value naming a deleted file is removed, and the application-data file is used.
    ASSERT_TRUE(WriteConfigFileChoice(*t.registry, (t.root / "gone.ini").string()));
    loc = t.Choose();
    EXPECT_EQ(loc.iniFile, t.app + "Corvalune.ini");
    EXPECT_FALSE(t.registry->ValueExists(kRegistryKey, kConfigFileValue));
}

TEST(SettingsFile, UnwritableLocationFails)
{
    Tree t("settings_unwritable");
    std::ofstream(t.root / "plainfile") << "x"; // a file where a folder should be: fails even for root
    const std::string app = (t.root / "plainfile/Corvalune").string() + "/";
    // The folder list is empty, so nothing could be seeded even if the location were usable.
    const SettingsLocation loc = ChooseSettingsFile(*t.registry, {t.exe, app, {}});
    EXPECT_FALSE(loc.ok);
    // A failed start is not reported as a first run, although no settings file existed.
    EXPECT_FALSE(loc.firstRun);
}

TEST(SettingsFile, BackupName)
{
    // The folder is kept, the dot before the extension becomes an underscore and ".bak" is added:
    // "Corvalune.ini" gives "Corvalune_ini.bak".
    EXPECT_EQ(BackupFileFor("/home/u/.config/Corvalune/Corvalune.ini"),
              "/home/u/.config/Corvalune/Corvalune_ini.bak");
}

TEST(SettingsFile, AnUnreadableFileIsKeptAsACopyBeforeDefaultsAreUsed)
{
    // The length is given because the text holds zero bytes, and a string built without it would
    // end at the first one.
    const std::string utf16("\xFF\xFE[\0O\0p\0t\0i\0o\0n\0s\0]\0\r\0\n\0", 22);
    const struct Case
    {
        const char* name;
        std::string bytes;
        bool unreadable;
    } cases[] = {
        {"random bytes", std::string("\x8F\x03\xE1\xB0\x7Fjunk\x01\x02", 11), true},
        {"UTF-16", utf16, true},
        {"text without sections", "just some words\nand more\n", true},
        {"settings", "[Options]\r\nRunning=0\r\n", false},
        {"Windows-1252 settings", "\xEF\xBB\xBF\n  [Files]\nLast 2=C:\\m\xFCsic.mid\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsTextUnreadable(c.bytes), c.unreadable);
        Tree t(std::string("settings_unreadable_") + (c.unreadable ? "1" : "0"));
        const std::string ini = t.app + "Corvalune.ini";
        // Binary mode keeps line ends and zero bytes as they are, which the byte-for-byte
        // comparison with the copy below relies on.
        std::ofstream(ini, std::ios::binary) << c.bytes;
        const SettingsLocation loc = t.Choose();
        ASSERT_TRUE(loc.ok);
        EXPECT_FALSE(loc.firstRun); // the user's file was there
        EXPECT_EQ(loc.unreadableCopy.empty(), !c.unreadable);
        if (!c.unreadable) continue;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: the copy lies beside the settings file, and the rest of its name is left open.
        EXPECT_EQ(loc.unreadableCopy.rfind(ini + ".unreadable-", 0), 0u) << loc.unreadableCopy;
        std::ifstream copy(loc.unreadableCopy, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), c.bytes);
        // The settings file itself now holds settings the program wrote.
        EXPECT_TRUE(platform::MemIniFile(ini).ReadBool("Options", "Running", false));
        EXPECT_NE(UnreadableSettingsText(ini, loc.unreadableCopy).find(loc.unreadableCopy),
                  std::string::npos);
    }
}
