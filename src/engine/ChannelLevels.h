#pragma once
// Block peaks of the 32 MIDI channels for the channel meters (16-bit scale: 32767 = full scale).
// The engine raises each channel's value with the peaks of every block it plays to the speakers;
// the meters window takes what arrived since it last looked: per channel the largest value, so a
// window that reads less often than blocks are made still sees every peak. Both sides are
// lock-free and allocate nothing.
//
//   ChannelLevels.Clear();                        // set-up of a run (no engine writing)
//   ChannelLevels.Raise(c, left, right); ...      // engine thread, then once per block:
//   ChannelLevels.EndBlock();
//   std::array<TChannelLevels::Pair, 32> now;
//   if (ChannelLevels.Take(now)) ...              // one reader (the GUI thread)
#include <array>
#include <atomic>
#include <cstdint>

namespace engine {

class TChannelLevels
{
  public:
    struct Pair
    {
        float left = 0, right = 0;
    };
    using Levels = std::array<Pair, 32>;

    void Raise(int channel, float left, float right) noexcept;
    void EndBlock() noexcept { blocks_.fetch_add(1, std::memory_order_release); }
    // The largest peaks since the last call; false (and `out` left alone) when no block ended since.
    bool Take(Levels& out) noexcept;
    void Clear() noexcept;
    uint64_t Blocks() const noexcept { return blocks_.load(std::memory_order_acquire); }

  private:
    std::array<std::atomic<float>, 64> peak_{};
    std::atomic<uint64_t> blocks_{0};
    uint64_t taken_ = 0; // reader only
};

// The program's channel levels (one engine plays at a time).
extern TChannelLevels ChannelLevels;

// Largest |x| of n samples.
float BlockPeak(const float* x, uint32_t n) noexcept;

} // namespace engine
