#include "support/JackServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Runs a program quietly and returns its exit status (-1 when it could not start).
int RunQuietly(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts jackd with its output in `log`. The server goes when the test process goes, crashed
// or not: an orphan runs on for good, holding one of the few places in the machine's list of
// servers. It is killed, not told to stop: a server whose client vanished may never finish
// stopping.
pid_t SpawnServer(const char* const* argv, const std::string& log)
{
    std::string program;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(dir) + "/jackd").c_str(), X_OK) == 0) {
            program = std::string(dir) + "/jackd";
            break;
        }
    if (program.empty()) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Only calls that are safe between fork and exec from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execve(program.c_str(), const_cast<char* const*>(argv), environ);
    ::_exit(127);
}

} // namespace

std::string JackServer::Start(const std::string& prefix, int periodFrames)
{
    JackServerOptions options;
    options.periodFrames = periodFrames;
    options.realtime = true;
    return Start(prefix, options);
}

std::string JackServer::Start(const std::string& prefix, const JackServerOptions& options)
{
    static int serial = 0;
    Stop();
    HoldMachineLock();
    name_ = prefix + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    options_ = options;
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    if (const char* api = std::getenv("CV_MIDI_API")) midiApiBefore_ = api;
    ::setenv("CV_MIDI_API", "jack", 1);
    setEnvironment_ = true;
    return Launch();
}

std::string JackServer::Restart()
{
    Kill();
    return Launch();
}

std::string JackServer::Launch()
{
    const std::string period = std::to_string(options_.periodFrames);
    const std::string rate = std::to_string(options_.sampleRate);
    const std::string capture = std::to_string(options_.capturePorts);
    const std::string playback = std::to_string(options_.playbackPorts);
    // A client may be held up for seconds on a machine busy with other tests: the server waits
    // 4 s for it (the default half second drops its port data or the client itself), below the
    // 5 s watchdog of a real-time server.
    // Verbose: the log then holds the reason when the server gives up.
    // clang-format off
    const char* const argv[] = {"jackd", "-v", options_.realtime ? "--realtime" : "--no-realtime",
                                "-t", "4000", "-n", name_.c_str(), "-d", "dummy", "-r", rate.c_str(),
                                "-p", period.c_str(), "-C", capture.c_str(), "-P", playback.c_str(),
                                nullptr};
    // clang-format on
    // Servers that start at the same moment in parallel tests may trip over each other's shared
    // memory set-up: a server that gave up is started again.
    for (int launch = 0; launch < 3; ++launch) {
        pid_ = SpawnServer(argv, LogPath());
        if (pid_ <= 0) {
            pid_ = 0;
            return "jackd cannot be started";
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (RunQuietly({"jack_wait", "-s", name_, "-w", "-t", "5"}) == 0) {
                killed_ = false;
                return "";
            }
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
        }
        if (pid_ > 0) break; // running but not answering
        // The machine's list of servers has a few places, and a server that was killed keeps its
        // place. When killed servers have taken them all, the list goes and the next server
        // makes it anew: no other test server runs now (the machine lock), and without a place
        // no server can start at all.
        if (LogTail().find("Too many servers already active") != std::string::npos)
            ::shm_unlink("/jack-shm-registry");
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 150 * launch));
    }
    Kill();
    return "the JACK server did not come up; it said: " + LogTail();
}

std::string JackServer::LogPath() const
{
    return "/tmp/" + name_ + ".jackd.log";
}

// The last lines the server wrote, on one line, without its banner (which it writes last when
// it gives up at once: the banner waits in a buffer, the error does not).
std::string JackServer::LogTail() const
{
    std::ifstream in(LogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const bool banner = line.rfind("Copyright", 0) == 0 || line.rfind("jackdmp", 0) == 0 ||
                            line.rfind("This is free software", 0) == 0 ||
                            line.rfind("under certain", 0) == 0;
        if (!line.empty() && !banner) lines.push_back(line);
    }
    std::string tail;
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i)
        tail += (tail.empty() ? "" : " | ") + lines[i];
    return tail.empty() ? "(nothing)" : tail;
}

void JackServer::Kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        killed_ = true;
    }
}

void JackServer::Stop()
{
    // A server that was killed keeps its place in the machine's list of servers (a few places
    // for every user of the machine) until a server of its name comes and goes in order.
    if (pid_ == 0 && killed_) Launch();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    killed_ = false;
    if (!name_.empty()) ::unlink(LogPath().c_str());
    if (setEnvironment_) {
        for (const char* v : {"JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER", "CV_MIDI_API"})
            ::unsetenv(v);
        if (midiApiBefore_) ::setenv("CV_MIDI_API", midiApiBefore_->c_str(), 1);
        midiApiBefore_.reset();
        setEnvironment_ = false;
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_); // the lock goes with the descriptor
        lockFd_ = -1;
    }
}

// JACK servers of one user share a registry in shared memory with a few places: servers that
// start and stop at once in parallel tests made clients of the others fail to connect now and
// then. One test server runs at a time on the machine; the others wait here.
void JackServer::HoldMachineLock()
{
    if (lockFd_ >= 0) return;
    lockFd_ = ::open("/tmp/corvalune2-test-jackd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) return; // run without the lock rather than not at all
    while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

} // namespace testsupport
