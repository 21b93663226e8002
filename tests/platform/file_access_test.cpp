// The front door for files: whatever a name points at (a folder, pipe, device, socket, link loop),
// reading returns at once with the reason, and writing never blocks, never replaces a device or a
// link, and never leaves a half file in place of a good one.
#include "platform/FileAccess.h"
#include "platform/FileReplace.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

// A folder holding one name of every kind a user can hand the program.
struct Zoo
{
    fs::path dir, file, folder, fifo, socket, loop, dangling, linkToFifo, linkToFile;
    int socketFd = -1;

    Zoo() : dir(testsupport::ShortTempDir() / "zoo")
    {
        fs::create_directories(dir);
        file = dir / "song.mid";
        Write(file, "MThd");
        folder = dir / "folder.mid";
        fs::create_directory(folder);
        fifo = dir / "pipe.mid";
        ::mkfifo(fifo.c_str(), 0600);
        socket = dir / "socket.mid";
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
        ::bind(socketFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        loop = dir / "loop.mid";
        fs::create_symlink(loop, loop);
        dangling = dir / "dangling.mid";
        fs::create_symlink(dir / "nowhere" / "x.mid", dangling);
        linkToFifo = dir / "to-pipe.mid";
        fs::create_symlink(fifo, linkToFifo);
        linkToFile = dir / "to-song.mid";
        fs::create_symlink(file, linkToFile);
    }
    ~Zoo()
    {
        if (socketFd >= 0) ::close(socketFd);
    }
};

const std::string kNotRegular(platform::kNotRegularFile);

} // namespace

TEST(FileAccess, ReadingRefusesAllButRegularFilesAtOnceWithTheReason)
{
    Zoo zoo;
    const struct Case
    {
        std::string path;
        std::string why; // empty: readable
    } cases[] = {
        {zoo.file.string(), ""},
        {zoo.linkToFile.string(), ""},
        {zoo.folder.string(), kNotRegular},
        {zoo.fifo.string(), kNotRegular},
        {zoo.linkToFifo.string(), kNotRegular},
        {zoo.socket.string(), kNotRegular},
        {"/dev/null", kNotRegular},
        {"/dev/zero", kNotRegular},
        {zoo.loop.string(), "too many levels of symbolic links"},
        {zoo.dangling.string(), "no such file or directory"},
        {(zoo.dir / "missing.mid").string(), "no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A pipe would block these calls for good: they all return.
        EXPECT_EQ(platform::InputProblem(c.path), c.why);
        std::string why = "unset";
        const int fd = platform::OpenInput(c.path, &why);
        EXPECT_EQ(fd >= 0, c.why.empty());
        if (fd >= 0) {
            char b[4];
            EXPECT_EQ(::read(fd, b, 4), 4); // reads block again once the file is open
            ::close(fd);
        } else {
            EXPECT_EQ(why, c.why);
        }
        std::string bytes;
        EXPECT_EQ(platform::ReadWholeFile(c.path, bytes), c.why.empty());
        EXPECT_EQ(bytes, c.why.empty() ? "MThd" : "");
        platform::InputStream in(c.path);
        EXPECT_EQ(static_cast<bool>(in), c.why.empty());
        EXPECT_EQ(in.Why(), c.why);
    }
    if (::geteuid() != 0) { // root reads anything
        const fs::path locked = zoo.dir / "locked.mid";
        Write(locked, "x");
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(platform::InputProblem(locked.string()), "permission denied");
    }
}

TEST(FileAccess, ReplaceWritesThroughLinksAndRefusesWhatIsNoFile)
{
    Zoo zoo;
    const fs::path target = zoo.dir / "target.mid";
    const fs::path viaLink = zoo.dir / "via-link.mid";
    Write(target, "old");
    ::chmod(target.c_str(), 0640);
    fs::create_symlink("target.mid", viaLink); // relative, as users make them
    struct Case
    {
        std::string path;
        std::string why; // empty: written
    } cases[] = {
        {viaLink.string(), ""},
        {zoo.dangling.string(), "no such file or directory"}, // its folder does not exist
        {zoo.folder.string(), kNotRegular},
        {zoo.fifo.string(), kNotRegular},
        {zoo.linkToFifo.string(), kNotRegular},
        {zoo.socket.string(), kNotRegular},
        {"/dev/null", kNotRegular},
        {"/dev/full", kNotRegular},
        {"/dev/cv2-new-file.mid", "inside the device folder /dev"},
        {zoo.loop.string(), "too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::ReplaceReport report;
        EXPECT_EQ(platform::ReplaceFile(c.path, "new", &report), c.why.empty());
        EXPECT_EQ(report.reason, c.why);
        EXPECT_EQ(platform::OutputProblem(c.path), c.why);
    }
    // The link is still a link; the file it names has the new bytes and kept its permissions.
    EXPECT_TRUE(fs::is_symlink(viaLink));
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_fifo(zoo.fifo));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/cv2-new-file.mid"));
    // A dangling link whose folder exists creates the file it names.
    const fs::path later = zoo.dir / "later.mid";
    fs::create_symlink(later, zoo.dir / "to-later.mid");
    EXPECT_TRUE(platform::ReplaceFile((zoo.dir / "to-later.mid").string(), "made"));
    EXPECT_TRUE(fs::is_symlink(zoo.dir / "to-later.mid"));
    EXPECT_EQ(Slurp(later), "made");
    for (const auto& e : fs::directory_iterator(zoo.dir))
        EXPECT_FALSE(platform::IsPartialFileName(e.path().filename().string())) << e.path();
}

TEST(FileAccess, AKilledWriterLeavesTheOldFileAndItsLeftoverIsCleanedLater)
{
    const fs::path dir = testsupport::FreshTempDir("partial_kill");
    const fs::path target = dir / "render.wav";
    Write(target, "the good render");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::PartialFile f;
        if (!f.Create(target.string())) ::_exit(2);
        const std::string half(100000, 'h');
        f.Write(half.data(), half.size());
        ::kill(::getpid(), SIGKILL); // as a user's kill -9 would
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Slurp(target), "the good render");
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(dir))
        leftovers += platform::IsPartialFileName(e.path().filename().string());
    EXPECT_EQ(leftovers, 1);

    // One being written now is not taken for a leftover.
    platform::PartialFile running;
    ASSERT_TRUE(running.Create(target.string()));
    EXPECT_EQ(platform::CleanStalePartials(dir.string()), 1);
    EXPECT_TRUE(fs::exists(running.Path()));
    ASSERT_TRUE(running.Write("new", 3));
    ASSERT_TRUE(running.Commit());
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
