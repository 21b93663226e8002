// Reads reverb and equaliser lines and equaliser presets from arbitrary text; every value that
// comes back must lie in the dialogs' ranges.
#include "engine/EffectsIni.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ini = platform::MemIniFile::FromText(text);
    for (int c = -1; c < 32; ++c) {
        engine::TReverbSettings r;
        engine::LoadReverbSettings(r, c, ini);
        if (r.Amount < 0 || r.Amount > 100 || r.Width < 0 || r.Width > 100 || r.Room < 0 || r.Room > 5)
            __builtin_trap();
        engine::TEqualizer eq;
        engine::InitEqualizer(eq, int8_t(c));
        engine::LoadEqualizerSettings(eq, ini);
        for (int8_t g : eq.CurrentGains())
            if (g < engine::kEqMinGain || g > engine::kEqMaxGain)
                __builtin_trap();
    }
    for (const auto& [name, gains] : engine::ReadEqualizerPresets(ini))
        for (int8_t g : gains)
            if (g < engine::kEqMinGain || g > engine::kEqMaxGain)
                __builtin_trap();
    return 0;
}
