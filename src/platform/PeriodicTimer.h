#pragma once
// A thread that calls a function at a fixed period, on absolute deadlines so the period does not
// drift with the time the callback takes. A late tick is run at once; ticks missed entirely are
// skipped rather than bunched up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The calling thread's timed waits end as close to their deadlines as the system allows (its
// timer slack becomes the smallest), for threads that keep time for what the user sees or hears.
void UseFineTimerSlack();
// The calling thread runs a little above the normal priority when the system allows it.
void RaiseThreadPriority();

class PeriodicTimer
{
  public:
    PeriodicTimer() = default;
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling callback every period on the timer's own thread (restarts when running).
    // False when period is not positive.
    bool Start(std::chrono::nanoseconds period, std::function<void()> callback);
    // Stops and joins the thread; a callback in progress completes first. Safe to call twice,
    // but not from inside the callback.
    void Stop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

  private:
    void Run(std::chrono::nanoseconds period);

    std::function<void()> callback_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopRequested_ = false;
    std::atomic<bool> running_{false};
};

} // namespace platform
