// Reads the probe's report from arbitrary text (a plug-in runs in the probe, so its report is
// outside input): texts stay short and free of control characters.
#include "playback/vst/VstProbe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = playback::vst::ParseProbeReport(text);
    if (!result) return 0;
    for (const std::string* s : {&result->identity.effectName, &result->identity.vendor, &result->identity.product}) {
        if (s->size() > 255) __builtin_trap();
        for (char c : *s)
            if (static_cast<unsigned char>(c) < 32) __builtin_trap();
    }
    return 0;
}
