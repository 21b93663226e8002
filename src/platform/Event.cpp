#include "platform/Event.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : set_(initiallySet), manualReset_(manualReset) {}

void Event::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // A manual-reset event releases every waiter; an auto-reset one only the first.
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::Wait(std::chrono::milliseconds timeout)
{
    // Far-off deadlines would overflow the clock arithmetic: wait without one.
    if (timeout > std::chrono::hours(24 * 365)) {
        Wait();
        return true;
    }
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
    if (!manualReset_) set_ = false;
    return true;
}

void Event::Wait()
{
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    if (!manualReset_) set_ = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

} // namespace platform
