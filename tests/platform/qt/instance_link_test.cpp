// The local socket that hands messages and file names to the running program.
#include "platform/qt/InstanceLink.h"
#include "platform/qt/Waits.h"
#include "qt_test_app.h"
#include "support/test_paths.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::qt;

namespace {

// Runs the blocking client on another thread while this thread serves events.
std::optional<int32_t> SendWhilePumping(const QString& path, const LinkMessage& m)
{
    // Wide limits: a loaded machine may be slow to answer; only a hang should miss them.
    auto answer = std::async(std::launch::async, [&] { return SendToInstance(path, m, 10000); });
    // The server lives on this thread and answers only while events are served, so calling the
    // blocking client here would leave both waiting. The zero wait_for just asks whether the
    // client is done. The limit of 30000 exceeds the client's 10000, so the client gives up first
    // and get() below has a result to return.
    WaitPumping([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5,
                30000);
    return answer.get();
}

// Uses the short folder because a Unix socket address has room for only about a hundred bytes of
// path.
QString SocketIn(const std::string& name)
{
    return QString::fromStdString((testsupport::ShortTempDir() / (name + ".sock")).string());
}

} // namespace

TEST(InstanceLink, CarriesMessagesAndAnswers)
{
    TestApp();
    std::vector<LinkMessage> got;
    // What the handler returns travels back as the sender's answer: 1 for 1043, 0 for the rest. It
    // runs on this thread while events are pumped, so got needs no lock.
    InstanceServer server([&](const LinkMessage& m) {
        got.push_back(m);
        return m.msg == 1043 ? 1 : 0;
    });
    const QString path = SocketIn("link_basic");
    ASSERT_EQ(server.Listen(path), InstanceServer::ListenResult::Listening);

    EXPECT_EQ(SendWhilePumping(path, {1043, 0, 0, {}}), 1);
    // Letters outside ASCII show that the text survives the trip, as the -2 below does for the
    // sign of lParam.
    const QString name = QString::fromUtf8("/home/u/Songs/Ünïcode song.mid");
    EXPECT_EQ(SendWhilePumping(path, {1053, 1, -2, name}), 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].msg, 1053u);
    EXPECT_EQ(got[1].wParam, 1);
    EXPECT_EQ(got[1].lParam, -2);
    EXPECT_EQ(got[1].text, name);

    // A long name is cut to 1000 characters by the sender.
    SendWhilePumping(path, {1053, 0, 0, QString(3000, 'a')});
    EXPECT_EQ(got.back().text.size(), 1000);

    // A second program finds the first one listening.
    InstanceServer second([](const LinkMessage&) { return 0; });
    // The path is in use by a live server, so the second one must report that instead of taking it
    // over, as it may with a stale file.
    EXPECT_EQ(second.Listen(path), InstanceServer::ListenResult::OtherInstanceRunning);

    server.Close();
    EXPECT_FALSE(QFile::exists(path));
    // Called directly, without pumping: no server is left that would need this thread. No answer
    // comes back as an empty optional, which differs from an answer of 0.
    EXPECT_FALSE(SendToInstance(path, {1043, 0, 0, {}}, 500));
}

TEST(InstanceLink, PeerOfAnotherUserIsRefused)
{
    TestApp();
    int handled = 0;
    InstanceServer server([&](const LinkMessage&) { return ++handled; });
    // The client really runs as this user, so the allowed id is shifted instead. This has to
    // happen before it connects.
    server.SetAllowedUid(getuid() + 1); // we look like a stranger to it
    QSignalSpy refused(&server, &InstanceServer::peerRefused);
    const QString path = SocketIn("link_uid");
    ASSERT_EQ(server.Listen(path), InstanceServer::ListenResult::Listening);
    // False means that no answer came at all. The handler was not run either, and the refusal was
    // signalled once.
    EXPECT_FALSE(SendWhilePumping(path, {1053, 0, 0, "/etc/passwd"}));
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(refused.count(), 1);
}

TEST(InstanceLink, OversizedFrameIsDropped)
{
    TestApp();
    int handled = 0;
    InstanceServer server([&](const LinkMessage&) { return ++handled; });
    const QString path = SocketIn("link_oversized");
    ASSERT_EQ(server.Listen(path), InstanceServer::ListenResult::Listening);
    // Talks to the socket directly, so that it can send a header of its own making.
    auto raw = std::async(std::launch::async, [&] {
        QLocalSocket s;
        s.connectToServer(path);
        if (!s.waitForConnected(2000)) return false;
        // The first two bytes, 1D 04, read as 0x041D = 1053 in little-endian order, the number
        // used for file names above. The last four of the 16 hold the length. No text follows, so
        // the server has to drop the connection on the header alone; if it waited for the promised
        // bytes, the socket would stay connected.
        QByteArray frame(16, '\0');
        frame[0] = char(0x1D);
        frame[1] = char(0x04);
        const quint32 huge = 0x7FFFFFFF;
        memcpy(frame.data() + 12, &huge, 4);
        s.write(frame);
        s.waitForBytesWritten(1000);
        s.waitForDisconnected(2000);
        // The state decides, not the result of waitForDisconnected, which is also false when the
        // connection has already ended.
        return s.state() == QLocalSocket::UnconnectedState;
    });
    WaitPumping([&] { return raw.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5, 30000);
    EXPECT_TRUE(raw.get());
    EXPECT_EQ(handled, 0);
}

TEST(InstanceLink, StaleSocketIsTakenOver)
{
    TestApp();
    const QString path = SocketIn("link_stale");
    // A socket file whose program has gone.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed struct keeps the path
    // terminated.
    strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
    // bind creates the socket file, and closing the descriptor does not remove it. Nobody accepts
    // connections on it any more, which is how it differs from the socket of a running program.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    InstanceServer server([](const LinkMessage&) { return 7; });
    EXPECT_EQ(server.Listen(path), InstanceServer::ListenResult::Listening);
    // The answer 7 comes from the new server's handler, so the client reached it through the path
    // taken over.
    EXPECT_EQ(SendWhilePumping(path, {1043, 0, 0, {}}), 7);
}

TEST(InstanceLink, DefaultPathIsInAPrivateFolder)
{
    TestApp();
    const auto runtime = testsupport::FreshTempDir("link_runtime");
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    // The call also creates the corvalune folder, which the stat below relies on.
    const QString path = DefaultSocketPath();
    EXPECT_EQ(path.toStdString(), runtime.string() + "/corvalune/ipc.sock");
    struct stat st
    {
    };
    ASSERT_EQ(::stat((runtime / "corvalune").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of that name that is a link elsewhere is not used.
    const auto other = testsupport::FreshTempDir("link_runtime_other");
    // The real folder must go first, because a link cannot be created over an existing name.
    std::filesystem::remove_all(runtime / "corvalune");
    std::filesystem::create_directory_symlink(other, runtime / "corvalune");
    // An empty path is the refusal. The link leads to a folder that exists, so its being a link is
    // what counts.
    EXPECT_TRUE(DefaultSocketPath().isEmpty());
    qputenv("XDG_RUNTIME_DIR", saved);
}
