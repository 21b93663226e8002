/*
 * Carries messages to windows through small QObject mailboxes that are children of the windows
 * they serve. Post queues a copy of the message as a Qt event on the mailbox, whose customEvent
 * runs the handler; Send looks up the same mailbox and runs the handler directly. One mutex guards
 * the map of mailboxes. An entry leaves the map through Unregister or, when the window is
 * destroyed, through the mailbox's destructor.
 */
#include "platform/qt/QtMessageBus.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <string>

namespace platform::qt {

QEvent::Type MessageEvent::EventType()
{
    // The static asks Qt for a free event number once, on the first call; later calls return the
    // same number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Lives as a child of the receiving window, so it goes away with it and takes its registration along.
class QtMessageBus::Mailbox : public QObject
{
  public:
    Mailbox(QtMessageBus* bus, WindowId id, QObject* window, MessageHandler handler)
        : QObject(window), bus_(bus), id_(id), handler_(std::move(handler))
    {
    }
    ~Mailbox() override
    {
        // Detach clears bus_, so a mailbox already unregistered, or one that outlives the bus,
        // does not call back into it.
        if (bus_) bus_->ForgetMailbox(id_, this);
    }
    intptr_t Deliver(const Message& m) { return handler_ ? handler_(m) : 0; }
    void Detach() { bus_ = nullptr; }

  protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == MessageEvent::EventType()) Deliver(static_cast<MessageEvent*>(event)->message);
    }

  private:
    QtMessageBus* bus_;
    WindowId id_;
    MessageHandler handler_;
};

QtMessageBus::~QtMessageBus()
{
    if (installed_) SetBus(nullptr);
    std::lock_guard lock(mutex_);
    for (auto& [id, box] : mailboxes_)
        box->Detach();
}

void QtMessageBus::Install()
{
    SetBus(this);
    installed_ = true;
}

void QtMessageBus::Register(WindowId id, QObject* window, MessageHandler handler)
{
    // Unregister locks the mutex itself, and std::mutex is not recursive, so it must run before
    // the lock below.
    Unregister(id);
    auto* box = new Mailbox(this, id, window, std::move(handler));
    std::lock_guard lock(mutex_);
    mailboxes_[id] = box;
}

void QtMessageBus::Unregister(WindowId id)
{
    Mailbox* box = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = mailboxes_.find(id);
        if (it == mailboxes_.end()) return;
        box = it->second;
        mailboxes_.erase(it);
    }
    box->Detach();
    // Deletion waits for the event loop because the call may come from a handler still running
    // inside this mailbox.
    box->deleteLater();
}

bool QtMessageBus::IsRegistered(WindowId id) const
{
    std::lock_guard lock(mutex_);
    return mailboxes_.count(id) != 0;
}

void QtMessageBus::ForgetMailbox(WindowId id, Mailbox* box)
{
    std::lock_guard lock(mutex_);
    auto it = mailboxes_.find(id);
    if (it != mailboxes_.end() && it->second == box) mailboxes_.erase(it);
}

void QtMessageBus::Post(const Message& m)
{
    // postEvent is thread-safe; holding the lock keeps the mailbox alive until the event is queued
    // (Qt drops queued events of an object that is deleted later).
    std::lock_guard lock(mutex_);
    auto it = mailboxes_.find(m.target);
    if (it == mailboxes_.end()) {
        DebugLine("message " + std::to_string(m.msg) + " for window " +
                  std::to_string(static_cast<int>(m.target)) + " dropped: no such window");
        return;
    }
    QCoreApplication::postEvent(it->second, new MessageEvent(m));
}

intptr_t QtMessageBus::Send(const Message& m)
{
    Mailbox* box = nullptr;
    {
        // The lock ends before the handler runs, so a handler can call Post or Register without
        // deadlocking on the mutex.
        std::lock_guard lock(mutex_);
        auto it = mailboxes_.find(m.target);
        if (it != mailboxes_.end()) box = it->second;
    }
    return box ? box->Deliver(m) : 0;
}

QtMessageBus& ProgramBus()
{
    static QtMessageBus* bus = [] {
        auto* b = new QtMessageBus; // lives for the whole run
        b->Install();
        return b;
    }();
    return *bus;
}

} // namespace platform::qt
