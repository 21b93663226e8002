#pragma once
// The key tables of the now-playing keyboard, shared by the follower thread, which writes the
// keys it hears, and the keyboard window, which draws them and clears keys of tracks the user
// unchecks. Every entry is one byte written whole; a key drawn wrongly after the two met on the
// same key is put right by the next update or by all keys going up.
//
// Follower:  if (keys.Visible && keys.Tracks[t] && keys.NoteOn(t, note) && keys.ArmUpdate()) post;
// Window:    keys.UpdateTaken(); then compare LiveNotes1 with what it drew.
#include <array>
#include <atomic>
#include <cstdint>

namespace engine {

class TNowPlayingKeys
{
  public:
    // Per key: the track (1..255) whose note lights it, 0 = up; the number of tracks holding it.
    std::array<std::atomic<uint8_t>, 128> LiveNotes1{};
    std::array<std::atomic<uint8_t>, 128> LiveNotesNumOn{};
    // Tracks whose notes are shown (index 1..255).
    std::array<std::atomic<bool>, 256> Tracks{};
    // The window is shown; while hidden the follower leaves the tables alone.
    std::atomic<bool> Visible{false};

    TNowPlayingKeys() { Tracks[1] = true; }

    // A note-on of a shown track: the key becomes the track's unless it already is. True when
    // the tables changed.
    bool NoteOn(int track, int note) noexcept;
    // A note-off of a shown track: a held key loses one holder and goes up with the last.
    bool NoteOff(int track, int note) noexcept;
    void Clear() noexcept;
    bool Shows(int track) const noexcept
    {
        return track >= 1 && track <= 255 && Tracks[std::size_t(track)].load(std::memory_order_relaxed);
    }

    // One keyboard update waits for the window at a time: true when the caller must post it.
    bool ArmUpdate() noexcept { return !updatePending_.exchange(true, std::memory_order_acq_rel); }
    // The window took the update (before it reads the tables).
    void UpdateTaken() noexcept { updatePending_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> updatePending_{false};
};

// The program's tables (the one now-playing keyboard).
TNowPlayingKeys& NowPlayingKeys();

} // namespace engine
