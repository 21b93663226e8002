#include "platform/PeriodicTimer.h"

namespace platform {

PeriodicTimer::~PeriodicTimer()
{
    Stop();
}

bool PeriodicTimer::Start(std::chrono::nanoseconds period, std::function<void()> callback)
{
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
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopRequested_) {
        if (cv_.wait_until(lock, next, [this] { return stopRequested_; })) break;
        lock.unlock();
        callback_();
        lock.lock();
        next += period;
        auto now = Clock::now();
        if (next < now) next = now + (period - (now - next) % period);
    }
}

} // namespace platform
