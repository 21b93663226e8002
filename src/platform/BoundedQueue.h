#pragma once
// A fixed-capacity queue into (or out of) a real-time thread: any number of threads push, one
// thread pops, and neither side ever takes a lock or allocates. Each cell's sequence number says
// whose turn it is, so a producer claims a cell with one compare-and-swap; a full queue refuses
// the push instead of overwriting anything, and the caller decides whether to wait, retry later
// or drop.
//
//   platform::BoundedQueue<Command, 256> commands;   // shared by the control side and the render thread
//   commands.TryPush(c);                             // any thread; false when full
//   for (Command c; commands.TryPop(c);) Apply(c);   // the one consuming thread
#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace platform {

template <typename T, std::size_t Capacity> class BoundedQueue
{
    static_assert(Capacity >= 2, "a queue holds at least two items");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied into and out of the cells");

  public:
    static constexpr std::size_t kCapacity = Capacity;

    BoundedQueue()
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Any thread. False when the queue is full.
    bool TryPush(const T& item) noexcept
    {
        std::size_t pos = enqueuePos_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[pos % Capacity];
            const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (enqueuePos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    cell.item = item;
                    cell.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = enqueuePos_.load(std::memory_order_relaxed);
            }
        }
    }

    // The consuming thread only. False when nothing is queued.
    bool TryPop(T& item) noexcept
    {
        const std::size_t pos = dequeuePos_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos % Capacity];
        const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        if (static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1) < 0) return false;
        item = cell.item;
        dequeuePos_.store(pos + 1, std::memory_order_relaxed);
        cell.sequence.store(pos + Capacity, std::memory_order_release);
        return true;
    }

    // Items pushed and not yet popped; exact only while nobody pushes or pops.
    std::size_t SizeApprox() const noexcept
    {
        const std::size_t in = enqueuePos_.load(std::memory_order_acquire);
        const std::size_t out = dequeuePos_.load(std::memory_order_acquire);
        return in > out ? in - out : 0;
    }
    bool Empty() const noexcept { return SizeApprox() == 0; }

  private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T item{};
    };
    std::array<Cell, Capacity> cells_;
    alignas(64) std::atomic<std::size_t> enqueuePos_{0};
    alignas(64) std::atomic<std::size_t> dequeuePos_{0};
};

} // namespace platform
