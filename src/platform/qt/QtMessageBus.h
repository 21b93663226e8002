#pragma once
// The program's message bus on the Qt side: a message posted from any thread arrives as a custom
// event on the GUI thread at the window registered for its target. Numbers are scoped per window,
// so each window gets only its own messages and decides what a number means.
#include "platform/MessageBus.h"

#include <QEvent>
#include <QObject>

#include <functional>
#include <map>
#include <mutex>

namespace platform::qt {

// The event that carries one message.
class MessageEvent : public QEvent
{
  public:
    static QEvent::Type EventType();
    explicit MessageEvent(const Message& m) : QEvent(EventType()), message(m) {}
    Message message;
};

using MessageHandler = std::function<intptr_t(const Message&)>;

class QtMessageBus : public MessageBus
{
  public:
    QtMessageBus() = default;
    ~QtMessageBus() override;

    // The window receives its messages through handler until it is destroyed or unregistered.
    // A second registration for the same id replaces the first.
    void Register(WindowId id, QObject* window, MessageHandler handler);
    void Unregister(WindowId id);
    bool IsRegistered(WindowId id) const;

    // Any thread: queued for the GUI thread; dropped with a log line when no window is registered.
    void Post(const Message& m) override;
    // GUI thread only: runs the target's handler now and returns its result (0 without a window).
    intptr_t Send(const Message& m);

    // Installs this bus as the program's bus (platform::Bus()) for the lifetime of the object.
    void Install();

  private:
    class Mailbox;
    void ForgetMailbox(WindowId id, Mailbox* box);
    mutable std::mutex mutex_;
    std::map<WindowId, Mailbox*> mailboxes_;
    bool installed_ = false;
};

// The program's one bus, created and installed on first use (on the GUI thread).
QtMessageBus& ProgramBus();

} // namespace platform::qt
