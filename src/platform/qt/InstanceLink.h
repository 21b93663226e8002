#pragma once
// How other programs (and a second start of this one) reach the running program: a local socket
// in a folder only the user can enter, carrying numbered messages with two integer parameters and
// an optional file name. Both ends check that the peer runs under the same user id.
//
// The frame is platform::LinkFrame (LinkFrame.h); the answer is one i32. A frame that is bad
// (short, a lying length, bytes after it, a text that is not UTF-8) or that the frame check
// refuses is dropped with a log line before the handler sees it, and the peer gets no answer.
#include "platform/LinkFrame.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace platform::qt {

struct LinkMessage
{
    uint32_t msg = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
    QString text; // a file name, at most 1000 characters
};

inline constexpr int kMaxTextChars = static_cast<int>(platform::kMaxLinkTextChars);
inline constexpr uint32_t kMaxTextBytes = platform::kMaxLinkTextBytes;

// The uid of the process at the other end of a connected local socket; nullopt when unknown.
std::optional<uid_t> PeerUid(qintptr socketDescriptor);

// "$XDG_RUNTIME_DIR/corvalune/ipc.sock" (else "/tmp/corvalune-<uid>/ipc.sock"); the folder is
// created with mode 0700 and must belong to the user. Empty when no safe folder can be had.
QString DefaultSocketPath();

class InstanceServer : public QObject
{
    Q_OBJECT
  public:
    using Handler = std::function<int32_t(const LinkMessage&)>;
    // Why a well-formed message is refused (unknown number, value out of range); none to accept.
    using FrameCheck = std::function<std::optional<QString>(const LinkMessage&)>;
    enum class ListenResult { Listening, OtherInstanceRunning, Failed };

    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Takes over a stale socket left by a program that ended without closing it.
    ListenResult Listen(const QString& socketPath);
    void Close();
    bool IsListening() const;
    QString SocketPath() const { return path_; }

    // Tests: the uid a peer must have (the process's own by default).
    void SetAllowedUid(uid_t uid) { allowedUid_ = uid; }
    void SetFrameCheck(FrameCheck check) { check_ = std::move(check); }
    // A connection that has not sent its whole frame by then is dropped.
    void SetFrameTimeout(int ms) { frameTimeoutMs_ = ms; }

  signals:
    void peerRefused(const QString& reason);

  private:
    void Accept();
    void ReadFrom(QLocalSocket* socket);
    void Refuse(QLocalSocket* socket, const QString& reason);

    Handler handler_;
    FrameCheck check_;
    int frameTimeoutMs_ = 2000;
    QLocalServer* server_ = nullptr;
    QString path_;
    uid_t allowedUid_;
};

// Sends one message to the running program and returns its answer; nullopt when no program
// listens there, the peer is another user, or it does not answer in time. Blocks the caller.
std::optional<int32_t> SendToInstance(const QString& socketPath, const LinkMessage& message,
                                      int timeoutMs = 3000);

} // namespace platform::qt
