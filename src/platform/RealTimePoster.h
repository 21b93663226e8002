#pragma once
// Window messages sent from the audio thread. Posting to the program's bus may lock and
// allocate, which the render loop must never do, so the audio thread only fills a fixed ring
// (no lock, no allocation) and a small thread of its own hands the messages on in order.
// A full ring drops the message: they are display updates, and the count shows in the log.
//
//   RealTimePoster poster;          // thread starts
//   poster.Post({to, msg, w, l});   // from the audio thread
//   poster.Stop();                  // everything posted so far reaches the bus; later posts go
//                                   // straight to the bus
#include "platform/BoundedQueue.h"
#include "platform/MessageBus.h"
#include "platform/WakeSignal.h"

#include <atomic>
#include <cstddef>
#include <thread>

namespace platform {

class RealTimePoster
{
  public:
    static constexpr std::size_t kCapacity = 1024;

    RealTimePoster();
    ~RealTimePoster() { Stop(); }
    RealTimePoster(const RealTimePoster&) = delete;
    RealTimePoster& operator=(const RealTimePoster&) = delete;

    // Any thread; lock-free while the forwarding thread runs.
    void Post(const Message& m) noexcept;
    // Forwards what is queued, ends the thread; idempotent.
    void Stop();
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    void Forward();

    BoundedQueue<Message, kCapacity> ring_;
    std::atomic<bool> running_{true};
    std::atomic<uint64_t> dropped_{0};
    WakeSignal wake_;
    std::thread thread_;
};

} // namespace platform
