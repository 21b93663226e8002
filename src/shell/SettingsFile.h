#pragma once
// Where the settings file lives. The file in the user's application-data folder is used unless the
// registry value "Config file" names another existing file (the settings window writes it when the
// user picks the program folder's copy). The chosen file must pass a write test; a first run seeds
// it with the last file and the default SoundFont found among the program's data.
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Registry;
}

namespace shell {

inline constexpr std::string_view kIniFileName = "Corvalune.ini";
inline constexpr std::string_view kIniBackupName = "Corvalune_ini.bak";
inline constexpr std::string_view kRegistryKey = "HKCU\\Software\\Corvalune";
inline constexpr std::string_view kConfigFileValue = "Config file";

struct SettingsLocation
{
    std::string iniFile;        // the settings file in use (empty when none passed the write test)
    std::string localIniFile;   // the program folder's copy when it exists, else empty
    std::string appDataIniFile; // AppPath + "Corvalune.ini"
    bool useLocalIni = false;
    bool exeFolderWritable = false;
    bool firstRun = false; // the file did not exist before its write test
    bool ok = false;
    // A settings file that could not be read (not text, UTF-16, random bytes) was copied here and
    // emptied, so the program starts with default settings; empty when the file was fine.
    std::string unreadableCopy;
};

struct SettingsLocationInput
{
    std::string exePath; // folders end with '/'
    std::string appPath;
    // Folders searched, in order, for the first "*.mid" and "*.sf2" that seed a new file.
    std::vector<std::string> seedFolders;
};

SettingsLocation ChooseSettingsFile(platform::Registry& registry, const SettingsLocationInput& input);

// The write test: writes [Options] "Running" = 1 straight to the file; a file that did not exist
// gets [Files] "Last 2" and "Default SoundFont" from the seed folders. False when it cannot be written.
bool SettingsFileWritable(const std::string& file, const std::vector<std::string>& seedFolders,
                          bool* existedBefore = nullptr);

// Whether settings-file bytes hold no settings at all: binary data (UTF-16 included) or text
// without a single [section] line. An empty file is a fresh one, not an unreadable one.
bool SettingsTextUnreadable(std::string_view bytes);
// When the settings file is there but unreadable, copies it beside itself under a new name
// ("Corvalune.ini.unreadable-YYYYMMDD-HHMMSS") and empties it; returns the copy's name, or empty
// when the file is fine or missing. The user's file is never lost: when no copy can be made it
// is left as it is (and the copy's name is still empty).
std::string KeepUnreadableSettings(const std::string& iniFile);

// The message that tells the user, before defaults are used.
std::string UnreadableSettingsText(const std::string& iniFile, const std::string& copy);

// The first entry of a folder with that extension (compared without letter case, ".mid"), by name.
std::string FirstFileWithExtension(const std::string& folder, std::string_view extension);

// "Corvalune_ini.bak" in the folder of the settings file.
std::string BackupFileFor(const std::string& iniFile);

// The value the settings window stores at "&Save"; failures are ignored by the caller.
bool WriteConfigFileChoice(platform::Registry& registry, const std::string& iniFile);

} // namespace shell
