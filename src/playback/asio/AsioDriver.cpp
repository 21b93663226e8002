/*
 * Maps class ids to driver factories and keeps the registry's entry for the built-in JACK driver
 * in step with the presence of its library. Ids are parsed from and printed to the braced text
 * form, which also orders the factory table. RegisterAsioDriver changes that table and
 * CreateAsioDriverProxy looks ids up in it, without a lock.
 */
#include "playback/asio/AsioDriver.h"

#include "platform/DynLib.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "playback/asio/AsioRegistry.h"
#include "playback/asio/JackAsioDriver.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>

namespace playback {

const TGUID kJackAsioClsid = {0x6A61636B, 0x4356, 0x4432, {0x80, 0x1A, 0x4A, 0x41, 0x43, 0x4B, 0x00, 0x01}};

bool TGUID::operator==(const TGUID& o) const
{
    if (D1 != o.D1 || D2 != o.D2 || D3 != o.D3) return false;
    for (int i = 0; i < 8; ++i)
        if (D4[i] != o.D4[i]) return false;
    return true;
}

bool StringToGUID(const std::string& text, TGUID& guid)
{
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    uint8_t nibbles[32];
    int n = 0;
    // Walks the 36 characters between the braces; 4 are dashes, so exactly 32 digits fill nibbles.
    for (std::size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') return false;
            continue;
        }
        const int v = hex(text[i]);
        if (v < 0) return false;
        nibbles[n++] = uint8_t(v);
    }
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    // The text lists each field's most significant byte first, so the fields are built by
    // shifting, independent of the host's byte order. guid is written only once the whole text has
    // passed.
    guid.D1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.D2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid.D3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.D4[i] = bytes[8 + i];
    return true;
}

std::string GUIDToString(const TGUID& g)
{
    // 38 characters and the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                  g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return text;
}

namespace {

// The text has fixed width and covers all fields, so two ids compare equivalent exactly when they
// are equal.
struct GuidLess
{
    bool operator()(const TGUID& a, const TGUID& b) const { return GUIDToString(a) < GUIDToString(b); }
};

// Built on first use, so registering during static initialization elsewhere finds a ready table.
std::map<TGUID, AsioDriverFactory, GuidLess>& Factories()
{
    static std::map<TGUID, AsioDriverFactory, GuidLess> factories = {
        {kJackAsioClsid, [] { return std::unique_ptr<IAsioDriver>(std::make_unique<JackAsioDriver>()); }}};
    return factories;
}

} // namespace

void RegisterAsioDriver(const TGUID& clsid, AsioDriverFactory factory)
{
    if (factory)
        Factories()[clsid] = std::move(factory);
    else
        Factories().erase(clsid);
}

bool CreateAsioDriverProxy(const TGUID& clsid, std::unique_ptr<IAsioDriver>& driver)
{
    driver.reset();
    const auto it = Factories().find(clsid);
    if (it == Factories().end()) return false;
    // An exception from a factory is turned into a false result.
    try {
        driver = it->second();
    } catch (...) {
        driver.reset();
    }
    return driver != nullptr;
}

std::string JackLibraryPath()
{
    platform::DynLib lib;
    if (!lib.Load(kJackDllName)) return {};
    // Asks the loader which file an exported function came from, since loading by bare name
    // doesn't tell the path. The returned string is built before lib is destroyed.
    Dl_info info{};
    void* symbol = lib.Symbol("jack_client_open");
    if (!symbol || ::dladdr(symbol, &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

void RegisterBuiltInAsioDrivers()
{
    platform::Registry registry;
    const std::string path = JackLibraryPath();
    // Removing the entry matters when the library was present at an earlier start.
    if (path.empty()) {
        RemoveAsioDriverEntry(registry, kJackAsioName);
        platform::DebugLine("ASIO: the JACK library is missing; the JACK driver is not listed");
        return;
    }
    WriteAsioDriverEntry(registry, kJackAsioName, kJackAsioClsid, path);
}

} // namespace playback
