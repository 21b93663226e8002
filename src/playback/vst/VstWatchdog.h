#pragma once
// Watches the calls a render makes into plug-ins, from a thread of its own. A call that has not
// returned within the limit gives the run up: the watchdog says which plug-in it was, and the
// thread that made the call, should the call ever return, waits for good instead of going on
// with a run that was given up (the program cannot take a thread out of a plug-in's code).
//
//   TVstWatchdog dog;
//   dog.Start(std::chrono::seconds(30), [](const std::string& plugIn) { ... });
//   { TVstWatchdog::Call call(&dog, "amsynth"); p.ProcessReplacing(...); }   // engine thread
//   dog.Stop();
//
// Threads: Start and Stop on the thread that owns the run; Call on the thread that calls the
// plug-ins (one at a time); the expiry handler runs on the watchdog's thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace playback::vst {

class TVstWatchdog
{
  public:
    using Expired = std::function<void(const std::string& plugIn)>;

    TVstWatchdog() = default;
    ~TVstWatchdog();
    TVstWatchdog(const TVstWatchdog&) = delete;
    TVstWatchdog& operator=(const TVstWatchdog&) = delete;

    void Start(std::chrono::milliseconds limit, Expired onExpired);
    // Ends the watch (from the expiry handler too).
    void Stop();
    // A call ran over the limit.
    bool GaveUp() const { return fired_.load(std::memory_order_acquire); }

    // One call into a plug-in; `name` must outlive it. A null watchdog watches nothing.
    class Call
    {
      public:
        Call(TVstWatchdog* dog, const std::string* name) noexcept : dog_(dog)
        {
            if (dog_) dog_->Enter(name);
        }
        ~Call()
        {
            if (dog_) dog_->Leave();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

      private:
        TVstWatchdog* dog_;
    };

  private:
    void Enter(const std::string* name) noexcept;
    void Leave() noexcept;
    void Run();

    std::chrono::milliseconds limit_{0};
    Expired onExpired_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Odd while a call is under way; every call moves it on by two.
    std::atomic<uint64_t> calls_{0};
    std::atomic<const std::string*> name_{nullptr};
    std::atomic<bool> fired_{false};
};

} // namespace playback::vst
