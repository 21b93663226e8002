// The processor-times parser on arbitrary text.
#include "playback/CpuUsage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input as processor times and traps when a successful parse reports more idle time
// than total.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    playback::CpuTimes t;
    if (playback::ParseProcStat(std::string_view(reinterpret_cast<const char*>(data), size), t) && t.idle > t.total)
        __builtin_trap();
    return 0;
}
