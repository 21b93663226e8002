/*
 * Tracks which track lights each key and how many holders it has, using relaxed single-byte loads
 * and stores. A note-on hands the key to the newest track, and note-offs count down until the last
 * frees it.
 */
#include "engine/NowPlayingKeys.h"

namespace engine {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

bool TNowPlayingKeys::NoteOn(int track, int note) noexcept
{
    if (note < 0 || note > 127 || track < 1 || track > 255) return false;
    const auto k = std::size_t(note);
    if (LiveNotes1[k].load(kRelaxed) == track) return false;
    LiveNotes1[k].store(uint8_t(track), kRelaxed);
    const uint8_t n = LiveNotesNumOn[k].load(kRelaxed);
    LiveNotesNumOn[k].store(n < 255 ? uint8_t(n + 1) : n, kRelaxed);
    return true;
}

bool TNowPlayingKeys::NoteOff(int track, int note) noexcept
{
    if (note < 0 || note > 127 || track < 1 || track > 255) return false;
    const auto k = std::size_t(note);
    const uint8_t n = LiveNotesNumOn[k].load(kRelaxed);
    if (LiveNotes1[k].load(kRelaxed) == 0 || n == 0) return false;
    LiveNotesNumOn[k].store(uint8_t(n - 1), kRelaxed);
    // Example: tracks 1 and 2 press one key, giving owner 2 and count 2. The first note-off leaves
    // owner 2, the second clears both.
    if (n == 1) LiveNotes1[k].store(0, kRelaxed);
    return true;
}

void TNowPlayingKeys::Clear() noexcept
{
    for (std::size_t k = 0; k < 128; ++k) {
        LiveNotes1[k].store(0, kRelaxed);
        LiveNotesNumOn[k].store(0, kRelaxed);
    }
}

TNowPlayingKeys& NowPlayingKeys()
{
    static TNowPlayingKeys keys;
    return keys;
}

} // namespace engine
