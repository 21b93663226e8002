/*
 * Decides which of two settings files is used, sets it aside if it holds no settings, and proves
 * by a real write that it can be saved to. ChooseSettingsFile drives the other steps in a fixed
 * order: the registry's choice, a probe of the program folder, the pick, the check for unreadable
 * content and the write test. That test changes the file, and seeds it when it is new, so the
 * check for unreadable content must come first.
 */
#include "shell/SettingsFile.h"

#include "platform/FileReplace.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shell/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace shell {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool SamePathIgnoringCase(std::string_view a, std::string_view b)
{
    return Lower(a) == Lower(b);
}

std::string FirstInFolders(const std::vector<std::string>& folders, std::string_view extension)
{
    for (const auto& folder : folders) {
        std::string found = FirstFileWithExtension(folder, extension);
        if (!found.empty()) return found;
    }
    return {};
}

} // namespace

std::string FirstFileWithExtension(const std::string& folder, std::string_view extension)
{
    std::error_code ec;
    std::vector<std::string> names;
    // A missing or unreadable folder sets ec instead of throwing, so the loop does not run and the
    // result is empty.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string name = it->path().filename().string();
        if (Lower(it->path().extension().string()) == Lower(extension)) names.push_back(std::move(name));
    }
    if (names.empty()) return {};
    // Directory order is unspecified, so sorting makes the pick repeatable. The order is by byte
    // value: "B.mid" comes before "a.mid".
    std::sort(names.begin(), names.end());
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + names.front();
}

bool SettingsTextUnreadable(std::string_view bytes)
{
    if (bytes.empty()) return false;
    // UTF-16 text has a zero byte in each ASCII character, so this test catches it without looking
    // for a mark.
    if (bytes.find('\0') != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.remove_prefix(3);
        const std::size_t first = line.find_first_not_of(" \t");
        // One section line is enough to call the text readable. Blanks may come before the
        // bracket: "  [Files]" counts, "x=[1]" does not.
        if (first != std::string_view::npos && line[first] == '[' &&
            line.find(']', first) != std::string_view::npos)
            return false;
        start = end + 1;
    }
    return true;
}

std::string KeepUnreadableSettings(const std::string& iniFile)
{
    constexpr std::size_t kMaxSettingsBytes = 256u << 20;
    std::string bytes;
    bool truncated = false;
    if (!platform::ReadFileBytes(iniFile, bytes, kMaxSettingsBytes, &truncated)) return {};
    // A file above the size limit is treated as unreadable without looking at its content.
    if (!truncated && !SettingsTextUnreadable(bytes)) return {};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::string copy = iniFile + ".unreadable-" + stamp;
    // Two copies within the same second would share a name, so the later ones get "-2", "-3" and
    // so on.
    for (int n = 2; platform::FileExists(copy); ++n)
        copy = iniFile + ".unreadable-" + stamp + "-" + std::to_string(n);
    std::error_code ec;
    fs::copy_file(iniFile, copy, fs::copy_options::none, ec);
    // The original is emptied only once the copy exists. If emptying fails the copy is removed
    // again, so an empty result means that no copy was kept.
    if (ec || !platform::ReplaceFile(iniFile, "")) {
        fs::remove(copy, ec);
        return {};
    }
    return copy;
}

std::string UnreadableSettingsText(const std::string& iniFile, const std::string& copy)
{
    return "The settings file " + iniFile + " could not be read: it holds no settings.\r\n" +
           "It was kept as " + copy + ".\r\nCorvalune2 starts with default settings.";
}

bool SettingsFileWritable(const std::string& file, const std::vector<std::string>& seedFolders,
                          bool* existedBefore)
{
    // Must be asked before the write below, which can create the file.
    const bool existed = platform::FileExists(file);
    if (existedBefore) *existedBefore = existed;
    try {
        platform::IniFile ini(file);
        WriteBool(ini, keys::Running, true);
        if (!ini.LastWriteOk()) return false;
        // Seeds go into a new file only, so an existing file keeps its own last song and
        // SoundFont.
        if (!existed) {
            if (std::string song = FirstInFolders(seedFolders, ".mid"); !song.empty())
                WriteString(ini, keys::LastFile, song);
            if (std::string bank = FirstInFolders(seedFolders, ".sf2"); !bank.empty())
                WriteString(ini, keys::DefaultSoundFont, bank);
        }
        return ini.LastWriteOk();
    } catch (...) {
        return false;
    }
}

SettingsLocation ChooseSettingsFile(platform::Registry& registry, const SettingsLocationInput& input)
{
    SettingsLocation out;

    std::string chosen = registry.ReadString(kRegistryKey, kConfigFileValue).value_or("");
    // A choice whose file is gone is also deleted from the registry, so it does not come back at
    // the next start.
    if (!chosen.empty() && !platform::FileExists(chosen)) {
        chosen.clear();
        registry.DeleteValue(kRegistryKey, kConfigFileValue);
    }

    // Probe the program folder without seeding anything into the probe file.
    const std::string probe = input.exePath + "test.ini";
    // A "test.ini" that was already there is not removed after the probe.
    const bool probeExisted = platform::FileExists(probe);
    out.exeFolderWritable = SettingsFileWritable(probe, {});
    if (!probeExisted) {
        std::error_code ec;
        fs::remove(probe, ec);
    }

    const std::string local = input.exePath + std::string(kIniFileName);
    if (platform::FileExists(local)) {
        out.localIniFile = local;
        // The program folder's copy is only used where it can be written.
        out.useLocalIni = out.exeFolderWritable && !chosen.empty() && SamePathIgnoringCase(chosen, local);
    }

    out.appDataIniFile = input.appPath + std::string(kIniFileName);
    // When both folders are the same, the chosen path matches both names and the application-data
    // one wins. A chosen path that matches neither is not used, and the application-data file is
    // taken.
    if (!chosen.empty() && SamePathIgnoringCase(chosen, out.appDataIniFile)) out.useLocalIni = false;
    out.iniFile = out.useLocalIni ? out.localIniFile : out.appDataIniFile;

    // An unreadable file would be overwritten by the first save: it is kept aside first.
    out.unreadableCopy = KeepUnreadableSettings(out.iniFile);
    // A file emptied just above still exists, so it does not count as a first run and gets no
    // seeds.
    bool existed = false;
    out.ok = SettingsFileWritable(out.iniFile, input.seedFolders, &existed);
    out.firstRun = out.ok && !existed;
    return out;
}

std::string BackupFileFor(const std::string& iniFile)
{
    return (fs::path(iniFile).parent_path() / std::string(kIniBackupName)).string();
}

bool WriteConfigFileChoice(platform::Registry& registry, const std::string& iniFile)
{
    return registry.WriteString(kRegistryKey, kConfigFileValue, iniFile);
}

} // namespace shell
