#pragma once
// A manual- or auto-reset event, set by one thread and waited for by another.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class Event
{
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    void Set();
    void Reset();
    // True when set within the timeout; an auto-reset event is reset by the wait that sees it.
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
    bool manualReset_;
};

} // namespace platform
