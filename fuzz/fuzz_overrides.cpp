// Reads arbitrary text as the default instrument table and as the settings file holding the
// user's override rows, then asks the table for every bank of a few programs.
#include "banks/Overrides.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzzinput::WriteInputFile("overrides", ".ini", data, size);
    if (path.empty()) return 0;
    banks::TSf2OverrideTable table;
    table.LoadInstrumentTable(text);
    table.ReadOverrides(path, {});
    for (int program : {0, 1, 64, 127})
        for (int bank = 0; bank < 256; ++bank) {
            std::string file;
            uint8_t b = static_cast<uint8_t>(bank), p = static_cast<uint8_t>(program);
            int8_t volume = 0;
            table.GetSfOverride(file, b, p, volume);
        }
    return 0;
}
