/*
 * Carries one message from a sending program to the running one over a local socket and brings a
 * 32-bit answer back. The sender connects, checks the uid at the other end, writes one frame and
 * blocks for four bytes. The server side is driven by Qt events: Accept checks the peer and wires
 * up the socket, ReadFrom gathers bytes until a frame is complete, and then the handler's result
 * is written and the connection closed. Progress is kept on the socket itself as dynamic
 * properties: the bytes so far, "answered" and "refused".
 */
#include "platform/qt/InstanceLink.h"

#include "platform/Log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::qt {

namespace {

// Names the property holding the bytes a connection has sent so far, so a frame that arrives in
// pieces needs no table of connections in the server.
const char* const kBufferProperty = "linkBuffer";

QByteArray EncodeFrame(const LinkMessage& m)
{
    // The text is cut in QString characters before it becomes UTF-8, so the frame can hold more
    // text bytes than characters.
    const std::string frame =
        platform::EncodeLinkFrame({m.msg, m.wParam, m.lParam, m.text.left(kMaxTextChars).toStdString()});
    return QByteArray(frame.data(), static_cast<qsizetype>(frame.size()));
}

// A folder that is ours alone: a real directory (not a link), owned by us, mode 0700.
bool PrivateFolder(const QByteArray& path)
{
    // An existing entry is not a failure here, because the checks below decide whether it can be
    // used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st
    {
    };
    // lstat looks at the entry itself; stat would follow a link and report on the folder it points
    // to.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

} // namespace

// Asks the kernel through SO_PEERCRED, so the uid does not depend on anything the peer writes into
// its message.
std::optional<uid_t> PeerUid(qintptr socketDescriptor)
{
    if (socketDescriptor < 0) return std::nullopt;
    struct ucred cred
    {
    };
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred.uid;
}

QString DefaultSocketPath()
{
    // The variable counts only when it is an absolute path to an existing folder; otherwise the
    // uid goes into the name under /tmp, so uid 1000 gets /tmp/corvalune-1000/ipc.sock and users
    // do not collide.
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    QByteArray folder;
    if (!base.isEmpty() && base.startsWith('/') && QDir(QString::fromLocal8Bit(base)).exists())
        folder = base + "/corvalune";
    else
        folder = "/tmp/corvalune-" + QByteArray::number(::getuid());
    if (!PrivateFolder(folder)) return {};
    return QString::fromLocal8Bit(folder) + "/ipc.sock";
}

InstanceServer::InstanceServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), allowedUid_(::getuid())
{
}

InstanceServer::~InstanceServer()
{
    Close();
}

bool InstanceServer::IsListening() const
{
    return server_ && server_->isListening();
}

InstanceServer::ListenResult InstanceServer::Listen(const QString& socketPath)
{
    // Any earlier server goes first, so a call that then fails leaves this object not listening
    // rather than still on the old path.
    Close();
    if (socketPath.isEmpty()) return ListenResult::Failed;
    // Another program may be listening there already; a socket file nobody answers is stale.
    if (QFile::exists(socketPath)) {
        // A successful connection proves that someone is listening, and the file is left alone;
        // removing it then would cut that program off from new senders.
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(1000)) return ListenResult::OtherInstanceRunning;
        QLocalServer::removeServer(socketPath);
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // After a failure server_ stays set but is not listening, which is why IsListening tests both;
    // the next Close deletes it.
    if (!server_->listen(socketPath)) {
        DebugLine("instance socket: " + server_->errorString().toStdString());
        return ListenResult::Failed;
    }
    path_ = socketPath;
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::Accept);
    return ListenResult::Listening;
}

// Can be called repeatedly. Accepted sockets are children of the QLocalServer, so deleting it also
// ends connections still in progress.
void InstanceServer::Close()
{
    if (!server_) return;
    server_->close(); // also removes the socket file
    delete server_;
    server_ = nullptr;
    path_.clear();
}

void InstanceServer::Accept()
{
    // Takes connections until none is pending; a refused peer is skipped with continue so those
    // queued behind it are still served.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto uid = PeerUid(socket->socketDescriptor());
        // A uid that cannot be read is treated like a wrong one, and this happens before any byte
        // of the message is read.
        if (!uid || *uid != allowedUid_) {
            Refuse(socket, uid ? QString("peer uid %1 refused").arg(*uid) : QString("peer uid unknown"));
            continue;
        }
        // A peer that stops in the middle of its frame is not waited for.
        QPointer<QLocalSocket> guarded(socket);
        // The time runs from acceptance and is not extended by later bytes. The QPointer is needed
        // because the socket may be deleted before the timer fires, and "answered" spares a
        // connection whose handler is still running.
        QTimer::singleShot(frameTimeoutMs_, this, [this, guarded] {
            if (guarded && guarded->state() == QLocalSocket::ConnectedState &&
                !guarded->property("answered").toBool())
                Refuse(guarded, "incomplete frame");
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        // Logs a peer that left partway through a frame. One that sent nothing, such as the probe
        // in Listen, leaves no line.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (!socket->property("answered").toBool() && !socket->property("refused").toBool() &&
                !socket->property(kBufferProperty).toByteArray().isEmpty())
                DebugLine("instance socket: short frame refused");
        });
        // Bytes that came in before readyRead was connected may not raise the signal again, so
        // they are read here.
        if (socket->bytesAvailable() > 0) ReadFrom(socket);
    }
}

void InstanceServer::Refuse(QLocalSocket* socket, const QString& reason)
{
    DebugLine("instance socket: " + reason.toStdString());
    // Must be set before abort, which can emit disconnected at once; the handler for that signal
    // would otherwise log the same connection again as a short frame.
    socket->setProperty("refused", true);
    emit peerRefused(reason);
    socket->abort();
    socket->deleteLater();
}

void InstanceServer::ReadFrom(QLocalSocket* socket)
{
    // Signals can still arrive after the outcome is settled; this keeps a message from reaching
    // the handler twice.
    if (socket->property("answered").toBool() || socket->property("refused").toBool()) return;
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    socket->setProperty(kBufferProperty, buffer);
    const platform::LinkParse parsed = platform::ParseLinkFrame(
        {reinterpret_cast<const uint8_t*>(buffer.constData()), static_cast<size_t>(buffer.size())});
    // The bytes are already stored, so the next readyRead appends to them and parses again from
    // the start.
    if (parsed.status == platform::LinkParse::Incomplete) return;
    if (parsed.status == platform::LinkParse::Bad) {
        Refuse(socket, QString::fromStdString(parsed.reason));
        return;
    }
    LinkMessage m;
    m.msg = parsed.frame.msg;
    m.wParam = parsed.frame.wParam;
    m.lParam = parsed.frame.lParam;
    m.text = QString::fromStdString(parsed.frame.text);
    if (check_) {
        if (const std::optional<QString> reason = check_(m)) {
            Refuse(socket, *reason);
            return;
        }
    }
    // Set before the handler runs: if it processes events, the timeout or another readyRead could
    // otherwise act on this same connection.
    socket->setProperty("answered", true);
    QPointer<QLocalSocket> guard(socket); // the handler may process events
    const int32_t answer = handler_ ? handler_(m) : 0;
    // The socket is gone if the peer hung up or the server was closed during the handler, and then
    // there is nowhere to send the answer.
    if (!guard) return;
    QByteArray reply(4, '\0');
    // The byte order is fixed, low byte first: 258 goes out as 02 01 00 00. SendToInstance decodes
    // it the same way.
    qToLittleEndian<qint32>(answer, reply.data());
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(reply);
        socket->flush();
        // Lets pending bytes go out before closing, where abort would discard them.
        socket->disconnectFromServer();
    }
}

std::optional<int32_t> SendToInstance(const QString& socketPath, const LinkMessage& message, int timeoutMs)
{
    if (socketPath.isEmpty()) return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) return std::nullopt;
    // Checked before writing, so the file name is not handed to a program of another user.
    const auto uid = PeerUid(socket.socketDescriptor());
    if (!uid || *uid != ::getuid()) {
        DebugLine("instance socket: the listening program belongs to another user");
        return std::nullopt;
    }
    socket.write(EncodeFrame(message));
    if (!socket.waitForBytesWritten(timeoutMs)) return std::nullopt;
    // The reply may come in pieces. A server that refuses the message closes without replying,
    // which ends the wait with nullopt, just like a timeout. timeoutMs applies to each wait
    // separately, so the whole call can take longer than that.
    while (socket.bytesAvailable() < 4)
        if (!socket.waitForReadyRead(timeoutMs)) return std::nullopt;
    const QByteArray reply = socket.read(4);
    return qFromLittleEndian<qint32>(reply.constData());
}

} // namespace platform::qt
