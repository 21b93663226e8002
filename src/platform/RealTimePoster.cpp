/*
 * Carries messages through a ring to a forwarding thread, which empties it at each wake-up and
 * posts to the bus. Stop ends that thread and forwards the remainder itself.
 */
#include "platform/RealTimePoster.h"

#include "platform/Log.h"

namespace platform {

RealTimePoster::RealTimePoster()
{
    thread_ = std::thread([this] { Forward(); });
}

void RealTimePoster::Post(const Message& m) noexcept
{
    if (!running_.load(std::memory_order_acquire)) {
        Bus().Post(m); // not from the audio thread any more
        return;
    }
    if (ring_.TryPush(m))
        wake_.Set();
    else
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

void RealTimePoster::Forward()
{
    Message m;
    for (;;) {
        wake_.Wait();
        while (ring_.TryPop(m)) Bus().Post(m);
        if (!running_.load(std::memory_order_acquire)) break;
    }
    while (ring_.TryPop(m)) Bus().Post(m);
}

void RealTimePoster::Stop()
{
    if (!thread_.joinable()) return;
    // The flag must be cleared before the signal is set; a thread woken earlier could still read
    // true and wait again.
    running_.store(false, std::memory_order_release);
    wake_.Set();
    thread_.join();
    Message m;
    while (ring_.TryPop(m)) Bus().Post(m); // a post that raced with the end
    if (const uint64_t n = dropped_.load()) DebugLine("audio-thread messages dropped: " + std::to_string(n));
}

} // namespace platform
