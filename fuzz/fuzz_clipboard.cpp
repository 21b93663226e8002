// Reads events from arbitrary clipboard text: every event that comes back must be one a track can
// take, never more than the text holds, and pasting them must keep the track in order.
#include "editors/EventInsert.h"
#include "editors/NoteClipboard.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const editors::ClipboardEvents got = editors::ReadClipboardEvents(text, 96);
    if (got.count < 0 || static_cast<size_t>(got.count) > got.events.size() ||
        got.events.size() > size / 2 + 1 || got.skipped < 0 ||
        static_cast<size_t>(got.skipped) > size / 2 + 1)
        __builtin_trap();
    for (const song::TrackDataRec& e : got.events)
        if (e.When < 0 || e.NLength < 0 || e.Note > 127 || e.Vel > 127 || e.Ctrl < 0x90 || e.Ctrl > 0xE0 ||
            (e.Ctrl & 0x0F) != 0 || (e.Ctrl == song::evPitchBend && (e.Pointr < -8192 || e.Pointr > 8191)))
            __builtin_trap();
    if (got.events.size() > 4096 || got.ppqn <= 0) return 0;
    // Nothing lands after the latest tick, note-offs included.
    constexpr int32_t kLatest = 100000;
    song::TArrData track;
    int leftOut = 0;
    editors::InsertEvents(track,
                          editors::PastedEvents(got.events, got.ppqn, 96, 1000, 0, 12, kLatest, &leftOut));
    if (leftOut < 0 || static_cast<size_t>(leftOut) > got.events.size()) __builtin_trap();
    for (size_t i = 0; i < track.size(); ++i)
        if (track[i].When > kLatest || (i > 0 && track[i].When < track[i - 1].When)) __builtin_trap();
    return 0;
}
