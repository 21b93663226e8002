#include "platform/RealTimePoster.h"

#include "platform/Log.h"

namespace platform {

static_assert((RealTimePoster::kCapacity & (RealTimePoster::kCapacity - 1)) == 0, "a power of two");

RealTimePoster::RealTimePoster()
{
    for (std::size_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    thread_ = std::thread([this] { Forward(); });
}

// A bounded multi-producer ring: each cell's sequence number says whose turn it is, so producers
// claim cells with one compare-and-swap and the consumer never waits on a lock.
bool RealTimePoster::TryPush(const Message& m) noexcept
{
    std::size_t pos = enqueuePos_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos & (kCapacity - 1)];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
        if (diff == 0) {
            if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.message = m;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false; // full
        } else {
            pos = enqueuePos_.load(std::memory_order_relaxed);
        }
    }
}

bool RealTimePoster::TryPop(Message& m) noexcept
{
    const std::size_t pos = dequeuePos_.load(std::memory_order_relaxed);
    Cell& cell = cells_[pos & (kCapacity - 1)];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
    m = cell.message;
    dequeuePos_.store(pos + 1, std::memory_order_relaxed); // one consumer
    cell.sequence.store(pos + kCapacity, std::memory_order_release);
    return true;
}

void RealTimePoster::Post(const Message& m) noexcept
{
    if (!running_.load(std::memory_order_acquire)) {
        Bus().Post(m); // not from the audio thread any more
        return;
    }
    if (TryPush(m))
        wake_.Set();
    else
        dropped_.fetch_add(1, std::memory_order_relaxed);
}

void RealTimePoster::Forward()
{
    Message m;
    for (;;) {
        wake_.Wait();
        while (TryPop(m)) Bus().Post(m);
        if (!running_.load(std::memory_order_acquire)) break;
    }
    while (TryPop(m)) Bus().Post(m);
}

void RealTimePoster::Stop()
{
    if (!thread_.joinable()) return;
    running_.store(false, std::memory_order_release);
    wake_.Set();
    thread_.join();
    Message m;
    while (TryPop(m)) Bus().Post(m); // a post that raced with the end
    if (const uint64_t n = dropped_.load()) DebugLine("audio-thread messages dropped: " + std::to_string(n));
}

} // namespace platform
