// Parses arbitrary text as an INI document and reads everything back.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ini = platform::MemIniFile::FromText(text);
    for (const std::string& section : ini.ReadSections()) {
        ini.SectionExists(section);
        ini.ReadSectionValues(section);
        ini.ReadSectionPairs(section);
        for (const std::string& key : ini.ReadSection(section)) {
            ini.ValueExists(section, key);
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.0);
        }
    }
    // What we write must parse to the same text again.
    std::string once = ini.ToText();
    if (platform::MemIniFile::FromText(once).ToText() != once) __builtin_trap();
    return 0;
}
