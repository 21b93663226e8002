/*
 * Finds installed drivers by joining two registry places: a driver's name key gives a class id,
 * and that id's server key gives the library path. ListAsioDrivers drops an entry that fails at
 * one of these steps, so one bad key doesn't hide the rest. The writer fills both keys, while the
 * remover deletes the name key alone.
 */
#include "playback/asio/AsioRegistry.h"

#include "platform/Registry.h"

#include <filesystem>

namespace playback {

namespace {

constexpr std::size_t kMaxText = 511;

// The driver's library: the class id's server path, looked up in the library folders when it
// names no folder. Empty when the file does not exist.
std::string FindDrvPath(const platform::Registry& registry, const std::string& clsidText)
{
    const std::string key = std::string(kClassesKey) + "\\" + clsidText + "\\" + kInprocServerKey;
    const std::string path = registry.ReadString(key, kDefaultValueName).value_or("");
    if (path.empty()) return {};
    std::error_code ec;
    // A path with a slash is tested as it stands. The error_code overload keeps a file system
    // error from throwing, so such a path counts as missing.
    if (path.find('/') != std::string::npos) return std::filesystem::is_regular_file(path, ec) ? path : "";
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib/"})
        if (std::filesystem::is_regular_file(folder + path, ec)) return folder + path;
    return {};
}

} // namespace

TAsioDriverList ListAsioDrivers(const platform::Registry& registry)
{
    TAsioDriverList list;
    for (const std::string& name : registry.SubKeys(kAsioDriversKey)) {
        const std::string clsidText =
            registry.ReadString(std::string(kAsioDriversKey) + "\\" + name, "clsid").value_or("");
        if (clsidText.empty()) continue;
        const std::string path = FindDrvPath(registry, clsidText);
        if (path.empty()) continue;
        TAsioDriverDesc d;
        if (!StringToGUID(clsidText, d.id)) continue;
        d.name = name.substr(0, kMaxText);
        // Cut only after FindDrvPath has tested the full path.
        d.path = path.substr(0, kMaxText);
        list.push_back(std::move(d));
    }
    return list;
}

void WriteAsioDriverEntry(platform::Registry& registry, const std::string& name, const TGUID& clsid,
                          const std::string& path)
{
    const std::string clsidText = GUIDToString(clsid);
    const std::string driverKey = std::string(kAsioDriversKey) + "\\" + name;
    const std::string serverKey = std::string(kClassesKey) + "\\" + clsidText + "\\" + kInprocServerKey;
    // Compared first, so an entry that is already right causes no write; a missing value reads as
    // "" and gets written.
    if (registry.ReadString(driverKey, "clsid").value_or("") != clsidText)
        registry.WriteString(driverKey, "clsid", clsidText);
    if (registry.ReadString(serverKey, kDefaultValueName).value_or("") != path)
        registry.WriteString(serverKey, kDefaultValueName, path);
}

void RemoveAsioDriverEntry(platform::Registry& registry, const std::string& name)
{
    const std::string driverKey = std::string(kAsioDriversKey) + "\\" + name;
    // The class id's server key stays in the registry.
    if (registry.KeyExists(driverKey)) registry.DeleteKey(driverKey);
}

} // namespace playback
