/*
 * Keeps posted messages in order behind a mutex, to be taken singly or all at once. Bus() returns
 * the installed bus, or a built-in queue while none is set.
 */
#include "platform/MessageBus.h"

#include <atomic>
#include <utility>

namespace platform {

void QueueMessageBus::Post(const Message& m)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(m);
}

std::optional<Message> QueueMessageBus::Take()
{
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    Message m = queue_.front();
    queue_.pop_front();
    return m;
}

std::deque<Message> QueueMessageBus::TakeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

namespace {

QueueMessageBus& DefaultBus()
{
    static QueueMessageBus bus;
    return bus;
}

std::atomic<MessageBus*> gBus{nullptr};

} // namespace

MessageBus& Bus()
{
    MessageBus* bus = gBus.load(std::memory_order_acquire);
    return bus ? *bus : DefaultBus();
}

// nullptr goes back to the default queue.
void SetBus(MessageBus* bus)
{
    // Only the pointer is stored, so the caller keeps ownership and the bus must outlive its use.
    gBus.store(bus, std::memory_order_release);
}

} // namespace platform
