// Reads the piano roll's settings and user scales from arbitrary text: every value that comes
// back must be one the window can show.
#include "editors/RollSettings.h"
#include "editors/Scales.h"
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input once as INI text and checks two readers of it: the roll settings, whose numbers
// and colours must stay in range, and the user scales, whose note mask must survive formatting and
// parsing again. A broken rule traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ini = platform::MemIniFile::FromText(text);
    const editors::PianoRollSettings s = editors::ReadPianoRollSettings(ini, 150, 400);
    if (s.horizZoom < 1 || s.horizZoom > 128 || s.gridSize < 1 || s.gridSize > 8 || s.vertZoomIndex < 0 ||
        s.vertZoomIndex >= static_cast<int>(editors::kVertZoomItems.size()) || s.height > 400 || s.scrollTo < 0 ||
        s.scrollTo > 2 || s.scrollManner < 0 || s.scrollManner > 2)
        __builtin_trap();
    for (uint32_t c : s.octaveColors)
        if (c > 0xFFFFFF) __builtin_trap();
    for (const auto& [name, value] : ini.ReadSectionPairs("User scales")) {
        const editors::ParsedScale scale = editors::ParseUserScale(value);
        // The mask has one bit per semitone, twelve in all, so 0xFFF is the largest value.
        if (scale.semitones > 0xFFF) __builtin_trap();
        if (editors::ParseUserScale(editors::FormatUserScale(scale.semitones)).semitones != scale.semitones)
            __builtin_trap();
        const std::string stored = editors::StorableScaleName(name);
        // A line break, equals sign or bracket in a key could be taken for INI syntax when read
        // back.
        if (stored.find_first_of("\r\n=[]") != std::string::npos) __builtin_trap();
    }
    return 0;
}
