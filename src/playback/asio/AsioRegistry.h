#pragma once
// The list of installed low-latency drivers, kept in the registry as the host expects it: a key
// per driver under "software\asio" naming its class id, and the class id's "InprocServer32" key
// naming the library it runs on. An entry counts only when that file exists and the class id
// parses; what the host can open is still only what the program carries (AsioDriver.h).
#include "playback/asio/AsioTypes.h"

#include <string>
#include <vector>

namespace platform {
class Registry;
}

namespace playback {

inline constexpr const char* kAsioDriversKey = "HKLM\\software\\asio";
inline constexpr const char* kClassesKey = "HKCR\\clsid";
inline constexpr const char* kInprocServerKey = "InprocServer32";
inline constexpr const char* kDefaultValueName = "@";

struct TAsioDriverDesc
{
    TGUID id;
    std::string name; // at most 511 bytes
    std::string path; // the driver's library, at most 511 bytes
};
using TAsioDriverList = std::vector<TAsioDriverDesc>;

TAsioDriverList ListAsioDrivers(const platform::Registry& registry);
void WriteAsioDriverEntry(platform::Registry& registry, const std::string& name, const TGUID& clsid,
                          const std::string& path);
void RemoveAsioDriverEntry(platform::Registry& registry, const std::string& name);

} // namespace playback
