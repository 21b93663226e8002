#pragma once
// Numbered messages posted to windows. Threads only ever post; a window receives its messages on
// the GUI thread. Message numbers are scoped per receiving window (the same number may mean
// different things on two windows). The Qt side delivers them as custom events; core tests use
// QueueMessageBus and read what was posted.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

constexpr uint32_t WM_USER = 0x0400;

// Receiving windows.
enum class WindowId : uint16_t {
    MainForm,
    SynthForm,
    PianoRoll,
    EventList,
    Lyrics,
    Keyboard,
    Practice,
    Channels,
    SoundFileManager,
    CompanionLink,
    AsioHost, // the synth panel's low-latency driver host (its driver notices)
    Other,
};

struct Message
{
    WindowId target;
    uint32_t msg;     // WM_USER + n
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class MessageBus
{
public:
    virtual ~MessageBus() = default;
    // Never blocks; safe from any thread.
    virtual void Post(const Message& m) = 0;
};

// A plain queue: what core tests inspect.
class QueueMessageBus : public MessageBus
{
public:
    void Post(const Message& m) override;
    std::optional<Message> Take();
    std::deque<Message> TakeAll();

private:
    std::mutex mutex_;
    std::deque<Message> queue_;
};

// The program's bus (a queue until the windows install theirs).
MessageBus& Bus();
// nullptr restores the default queue.
void SetBus(MessageBus* bus);

} // namespace platform
