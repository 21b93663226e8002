#pragma once
// An auto-reset wake-up for one waiting thread that the audio thread may set: Set takes no lock
// (an atomic counter and, only when someone sleeps, a futex wake), so the render loop never
// blocks on the display thread it wakes. Several Sets before a Wait count as one.
#include <atomic>
#include <cstdint>

namespace platform {

class WakeSignal
{
  public:
    void Set()
    {
        count_.fetch_add(1, std::memory_order_release);
        count_.notify_one();
    }
    // Returns once Set was called after the previous Wait returned. One waiting thread only.
    void Wait()
    {
        for (;;) {
            const uint32_t now = count_.load(std::memory_order_acquire);
            if (now != seen_) {
                seen_ = now;
                return;
            }
            count_.wait(now, std::memory_order_acquire);
        }
    }

  private:
    std::atomic<uint32_t> count_{0};
    uint32_t seen_ = 0; // touched by the waiting thread only
};

} // namespace platform
