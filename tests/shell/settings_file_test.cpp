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

struct Tree
{
    fs::path root;
    std::string exe, app, data;
    std::unique_ptr<platform::Registry> registry;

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

void Touch(const std::string& p)
{
    std::ofstream(p) << "[Options]\n";
}

} // namespace

TEST(SettingsFile, FirstRunCreatesAndSeedsTheAppDataFile)
{
    Tree t("settings_first_run");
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
    EXPECT_TRUE(ini.ReadBool("Options", "Running", false));
    EXPECT_EQ(ini.ReadString("Files", "Last 2", ""), t.data + "a.mid");
    EXPECT_EQ(ini.ReadString("Files", "Default SoundFont", ""), t.data + "bank.sf2");

    // The second start finds the file: no seeding again, not a first run.
    fs::remove(t.data + "a.mid");
    const SettingsLocation again = t.Choose();
    EXPECT_FALSE(again.firstRun);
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
    const SettingsLocation loc = ChooseSettingsFile(*t.registry, {t.exe, app, {}});
    EXPECT_FALSE(loc.ok);
    EXPECT_FALSE(loc.firstRun);
}

TEST(SettingsFile, BackupName)
{
    EXPECT_EQ(BackupFileFor("/home/u/.config/Corvalune/Corvalune.ini"),
              "/home/u/.config/Corvalune/Corvalune_ini.bak");
}
