#pragma once
// Values under key paths, in place of the system registry. Stored as sections of
// "$XDG_CONFIG_HOME/Corvalune/registry.ini" named like the key paths ("HKCU\Software\Corvalune");
// paths and value names compare case-insensitively. CV_REGISTRY_FILE overrides the file (tests).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Registry
{
public:
    Registry();                                  // the per-user file
    explicit Registry(std::string fileName);     // a given file (tests)

    std::optional<std::string> ReadString(std::string_view keyPath, std::string_view name) const;
    std::optional<int32_t> ReadInteger(std::string_view keyPath, std::string_view name) const;
    bool WriteString(std::string_view keyPath, std::string_view name, std::string_view value);
    bool WriteInteger(std::string_view keyPath, std::string_view name, int32_t value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    bool KeyExists(std::string_view keyPath) const;
    bool ValueExists(std::string_view keyPath, std::string_view name) const;
    std::vector<std::string> ValueNames(std::string_view keyPath) const;
    // Immediate sub-key names of a key path.
    std::vector<std::string> SubKeys(std::string_view keyPath) const;
    // Deletes the key and every sub-key below it.
    bool DeleteKey(std::string_view keyPath);

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

} // namespace platform
