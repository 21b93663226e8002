// Live MIDI input decoding on arbitrary bytes: every entry it makes stays within its ranges.
#include "engine/LivePlay.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    engine::LiveEvent e;
    const int port = data[0] & 1;
    const bool keyboard = data[0] & 2;
    if (engine::DecodeLiveMessage(port, data + 1, size - 1, keyboard, data[0] >> 2, e) &&
        (e.channel > 31 || e.data1 > 127 || e.data2 > 127 || e.kind < engine::LiveEvent::NoteOff))
        __builtin_trap();
    return 0;
}
