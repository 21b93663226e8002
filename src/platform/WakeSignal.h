#pragma once
// An auto-reset wake-up for one waiting thread that the audio thread may set: Set takes no lock
// (an atomic counter and a futex wake), so the render loop never blocks on the display thread it
// wakes. Several Sets before a Wait count as one. The futex is used directly: the kernel compares
// the counter and sleeps in one step, so a Set between the check and the sleep is never lost.
#include <atomic>
#include <cstdint>

namespace platform {

class WakeSignal
{
  public:
    void Set();
    // Returns once Set was called after the previous Wait returned. One waiting thread only.
    void Wait();

  private:
    std::atomic<uint32_t> count_{0};
    uint32_t seen_ = 0; // touched by the waiting thread only
};

} // namespace platform
