#include "support/JackServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

std::string JackServer::Start(const std::string& prefix, int periodFrames)
{
    static int serial = 0;
    const std::string name = prefix + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    const std::string period = std::to_string(periodFrames);
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("CV_MIDI_API", "jack", 1);
    const char* argv[] = {"jackd", "-n",    name.c_str(), "-d",           "dummy",
                          "-r",    "48000", "-p",         period.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = 0;
        return "jackd cannot be started";
    }
    for (int i = 0; i < 50; ++i) {
        if (std::system("jack_lsp >/dev/null 2>&1") == 0) return "";
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "the JACK server did not come up";
}

void JackServer::Stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    for (const char* v : {"JACK_DEFAULT_SERVER", "JACK_NO_START_SERVER", "CV_MIDI_API"})
        ::unsetenv(v);
}

} // namespace testsupport
