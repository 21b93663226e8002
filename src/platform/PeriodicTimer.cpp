/*
 * Runs a callback on a thread of its own that sleeps on a condition variable until the next
 * deadline. mutex_ guards stopRequested_, through which Stop interrupts that sleep before joining
 * the thread.
 */
#include "platform/PeriodicTimer.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void UseFineTimerSlack()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // 1 ns; the default is 50 us
}

void RaiseThreadPriority()
{
    // A few steps above normal when the system allows it; otherwise the thread stays as it is.
    const auto tid = id_t(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, tid);
    setpriority(PRIO_PROCESS, tid, now - 5);
}

PeriodicTimer::~PeriodicTimer()
{
    Stop();
}

bool PeriodicTimer::Start(std::chrono::nanoseconds period, std::function<void()> callback)
{
    // The old thread must be joined before callback_ is replaced, since it calls callback_ without
    // the lock.
    Stop();
    if (period.count() <= 0 || !callback) return false;
    callback_ = std::move(callback);
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    running_.store(true, std::memory_order_release);
    thread_ = std::thread([this, period] { Run(period); });
    return true;
}

void PeriodicTimer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    running_.store(false, std::memory_order_release);
}

void PeriodicTimer::Run(std::chrono::nanoseconds period)
{
    UseFineTimerSlack();
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        if (cv_.wait_until(lock, next, [this] { return stopRequested_; })) break;
        // Holding the lock during the callback would block Stop until the callback returned.
        lock.unlock();
        callback_();
        lock.lock();
        next += period;
        auto now = Clock::now();
        // Moves to the next deadline on the original grid: with period 10, next 100 and now 125,
        // the overshoot is 25 % 10 = 5, so next becomes 130.
        if (next < now) next = now + (period - (now - next) % period);
    }
}

} // namespace platform
