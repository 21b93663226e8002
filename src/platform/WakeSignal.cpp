/*
 * Counts Set calls in an atomic word that doubles as a futex; Wait returns once that count differs
 * from the one it last saw.
 */
#include "platform/WakeSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the counter");

namespace {
uint32_t* Word(std::atomic<uint32_t>& a) { return reinterpret_cast<uint32_t*>(&a); }
} // namespace

void WakeSignal::Set()
{
    // The count must rise before the wake, or a woken waiter could find it unchanged and sleep
    // again.
    count_.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, Word(count_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WakeSignal::Wait()
{
    for (;;) {
        const uint32_t now = count_.load(std::memory_order_acquire);
        if (now != seen_) {
            seen_ = now;
            return;
        }
        // Sleeps only while the counter still holds `now`; spurious returns loop.
        ::syscall(SYS_futex, Word(count_), FUTEX_WAIT_PRIVATE, now, nullptr, nullptr, 0);
    }
}

} // namespace platform
