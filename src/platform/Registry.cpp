/*
 * Keeps registry-style values in an ini file, one section per key path. Each operation opens the
 * file afresh and brings the key path into one spelling with NormalizeKey, so an object holds no
 * state but the file name. Changes hold gWriteMutex from reading the file until it is written
 * back. A key has no record of its own beyond its section, so parent keys are inferred from
 * section names through ChildBelow.
 */
#include "platform/Registry.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::string DefaultFile()
{
    if (const char* over = std::getenv("CV_REGISTRY_FILE"); over && *over) return over;
    return AppPath() + "registry.ini";
}

// "HKCU/Software\\Corvalune\" -> "HKCU\Software\Corvalune".
std::string NormalizeKey(std::string_view keyPath)
{
    std::string out;
    for (char c : keyPath) {
        if (c == '/') c = '\\';
        // Drops leading and repeated separators, so differently written paths meet in the same
        // section.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == '\\' || out.back() == ' '))
        out.pop_back();
    std::size_t start = out.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : out.substr(start);
}

// The immediate child name when section lies below key, else empty.
std::string ChildBelow(const std::string& section, const std::string& key)
{
    std::string s = NormalizeKey(section);
    // For key "HKCU\Software" (13 characters), section "HKCU\Software\Corvalune\Recent" has its
    // separator at index 13 and yields "Corvalune". The separator test keeps out "HKCU\SoftwareX",
    // and the size test keeps out the key itself.
    if (s.size() <= key.size() + 1 || s[key.size()] != '\\') return {};
    if (FoldCase(s.substr(0, key.size())) != FoldCase(key)) return {};
    std::string rest = s.substr(key.size() + 1);
    return rest.substr(0, rest.find('\\'));
}

// Changes read the file, edit and write it back: one at a time within the process.
std::mutex gWriteMutex;

} // namespace

Registry::Registry() : fileName_(DefaultFile()) {}

Registry::Registry(std::string fileName) : fileName_(std::move(fileName)) {}

std::optional<std::string> Registry::ReadString(std::string_view keyPath, std::string_view name) const
{
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    // Tested separately so that a value stored as empty text differs from one that is missing.
    if (!ini.ValueExists(key, name)) return std::nullopt;
    return ini.ReadString(key, name, "");
}

std::optional<int32_t> Registry::ReadInteger(std::string_view keyPath, std::string_view name) const
{
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    // Two different defaults agree only when the value itself is an integer.
    int32_t a = ini.ReadInteger(key, name, 0);
    if (a != ini.ReadInteger(key, name, 1)) return std::nullopt;
    return a;
}

bool Registry::WriteString(std::string_view keyPath, std::string_view name, std::string_view value)
{
    // Taken before the file is read; otherwise two writers could start from the same content and
    // the later would undo the earlier one's change.
    std::lock_guard lock(gWriteMutex);
    std::string key = NormalizeKey(keyPath);
    if (key.empty()) return false;
    MemIniFile ini(fileName_);
    return ini.WriteString(key, name, value) && ini.UpdateFile();
}

bool Registry::WriteInteger(std::string_view keyPath, std::string_view name, int32_t value)
{
    // WriteString takes gWriteMutex, which is not recursive, so it must not be locked here.
    return WriteString(keyPath, name, std::to_string(value));
}

bool Registry::DeleteValue(std::string_view keyPath, std::string_view name)
{
    std::lock_guard lock(gWriteMutex);
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    // A missing value returns false without rewriting the file.
    if (!ini.ValueExists(key, name)) return false;
    ini.DeleteKey(key, name);
    return ini.UpdateFile();
}

bool Registry::KeyExists(std::string_view keyPath) const
{
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    if (key.empty()) return false;
    if (ini.SectionExists(key)) return true;
    // A key without a section of its own still exists when some section lies below it.
    for (const std::string& s : ini.ReadSections())
        if (!ChildBelow(s, key).empty()) return true;
    return false;
}

bool Registry::ValueExists(std::string_view keyPath, std::string_view name) const
{
    return MemIniFile(fileName_).ValueExists(NormalizeKey(keyPath), name);
}

std::vector<std::string> Registry::ValueNames(std::string_view keyPath) const
{
    return MemIniFile(fileName_).ReadSection(NormalizeKey(keyPath));
}

std::vector<std::string> Registry::SubKeys(std::string_view keyPath) const
{
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (const std::string& s : ini.ReadSections()) {
        std::string child = ChildBelow(s, key);
        if (child.empty()) continue;
        // Children are compared folded but returned as first spelled: "HKCU\App\x" and
        // "HKCU\app\y" give the single name "App" under "HKCU".
        std::string f = FoldCase(child);
        bool seen = false;
        for (const auto& x : folded)
            seen = seen || x == f;
        if (seen) continue;
        folded.push_back(f);
        names.push_back(child);
    }
    return names;
}

// Deletes the key with all its sub-keys.
bool Registry::DeleteKey(std::string_view keyPath)
{
    std::lock_guard lock(gWriteMutex);
    MemIniFile ini(fileName_);
    std::string key = NormalizeKey(keyPath);
    // An empty path is refused, so it cannot stand for the whole tree.
    if (key.empty()) return false;
    bool found = false;
    for (const std::string& s : ini.ReadSections()) {
        if (FoldCase(NormalizeKey(s)) == FoldCase(key) || !ChildBelow(s, key).empty()) {
            // Erased by the name the file uses, which may differ from key in case or separators.
            ini.EraseSection(s);
            found = true;
        }
    }
    return found && ini.UpdateFile();
}

} // namespace platform
