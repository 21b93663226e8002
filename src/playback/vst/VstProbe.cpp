/*
 * Identifies plug-in files in a helper process, so that a plug-in which crashes or hangs takes
 * down only that helper. ProbeFiles shares a list among threads; a file taken goes through
 * ProbeFile, which starts the helper, collects its text report from a pipe, waits for its exit and
 * kills what is left of its process group. In the helper, RunProbe loads, opens and closes the
 * plug-in and then writes what ProbeReport built. ParseProbeReport reads that format back, so the
 * keys must change in both together. Reading and waiting share one deadline, and only a complete
 * report plus a normal exit gives the report's own status.
 */
#include "playback/vst/VstProbe.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace playback::vst {

bool VstIdentity::isSynth() const
{
    return (flags & effFlagsIsSynth) != 0;
}

// ---- Report --------------------------------------------------------------------------------------

namespace {

constexpr std::string_view kHeader = "cv2-vstprobe 1";
constexpr size_t kMaxReport = 64 * 1024;
constexpr size_t kMaxText = 255;

// Cuts to kMaxText bytes and turns control characters into blanks: a newline inside a plug-in's
// name would otherwise split its report line in two.
std::string CleanText(std::string_view text)
{
    std::string out(text.substr(0, std::min(text.size(), kMaxText)));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return out;
}

// The whole text must be one number: "12x", an empty value and one beyond 32 bits all fail. A
// minus sign is accepted, which flags or IDs with the top bit set need: 0x80000000 travels as
// -2147483648.
bool ParseInt(std::string_view text, int32_t& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// The identity lines are written only for Ok; a "notplugin" report is just header, status and end
// line.
std::string ProbeReport(ProbeStatus status, const VstIdentity& id)
{
    std::string r(kHeader);
    r += "\nstatus=";
    r += status == ProbeStatus::Ok ? "ok" : "notplugin";
    r += '\n';
    if (status == ProbeStatus::Ok) {
        auto num = [&r](const char* key, int32_t v) { r += std::string(key) + "=" + std::to_string(v) + "\n"; };
        auto text = [&r](const char* key, std::string_view v) { r += std::string(key) + "=" + CleanText(v) + "\n"; };
        num("uid", id.uniqueID);
        num("vstversion", id.vstVersion);
        num("version", id.version);
        num("flags", id.flags);
        num("category", id.category);
        num("programs", id.numPrograms);
        num("params", id.numParams);
        num("inputs", id.numInputs);
        num("outputs", id.numOutputs);
        text("name", id.effectName);
        text("vendor", id.vendor);
        text("product", id.product);
    }
    r += "end\n";
    return r;
}

std::optional<ProbeResult> ParseProbeReport(std::string_view text)
{
    if (text.size() > kMaxReport) return std::nullopt;
    ProbeResult result;
    // All three must be seen before the report counts. A helper that dies while writing leaves no
    // end line and so gives no result, even when the lines before it were good.
    bool header = false, status = false, end = false;
    size_t pos = 0;
    while (pos < text.size() && !end) {
        const size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) return std::nullopt; // cut short
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!header) {
            if (line != kHeader) return std::nullopt;
            header = true;
            continue;
        }
        if (line == "end") {
            end = true;
            continue;
        }
        // Splits at the first '=', so "name=A=B" gives the key "name" and the value "A=B". A key
        // that matches nothing below is skipped, and an absent identity key leaves its field at
        // its default.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        VstIdentity& id = result.identity;
        bool ok = true;
        if (key == "status") {
            status = true;
            if (value == "ok")
                result.status = ProbeStatus::Ok;
            else if (value == "notplugin")
                result.status = ProbeStatus::NotPlugin;
            else
                return std::nullopt;
        } else if (key == "uid") ok = ParseInt(value, id.uniqueID);
        else if (key == "vstversion") ok = ParseInt(value, id.vstVersion);
        else if (key == "version") ok = ParseInt(value, id.version);
        else if (key == "flags") ok = ParseInt(value, id.flags);
        else if (key == "category") ok = ParseInt(value, id.category);
        else if (key == "programs") ok = ParseInt(value, id.numPrograms);
        else if (key == "params") ok = ParseInt(value, id.numParams);
        else if (key == "inputs") ok = ParseInt(value, id.numInputs);
        else if (key == "outputs") ok = ParseInt(value, id.numOutputs);
        else if (key == "name") id.effectName = CleanText(value);
        else if (key == "vendor") id.vendor = CleanText(value);
        else if (key == "product") id.product = CleanText(value);
        if (!ok) return std::nullopt;
    }
    if (!header || !status || !end) return std::nullopt;
    return result;
}

// ---- The probe program's side --------------------------------------------------------------------

namespace {

// A pipe may take only part of the text, so the rest is written from where the last write stopped.
// Any error but an interrupted call gives up silently; the reader then refuses the cut report.
void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

} // namespace

int RunProbe(const std::string& file, int reportFd)
{
    // Linux sends this signal when the thread that spawned the helper ends, not just its process.
    // ProbeFile therefore has to spawn and reap on one thread.
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a probe never outlives the program that asked
    // Plug-ins print to standard output; the report must not mix with that.
    if (reportFd == STDOUT_FILENO) {
        // The pipe moves to a new descriptor before standard output is pointed at /dev/null; the
        // other way round it would be lost.
        reportFd = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
    }
    TVstHost host;
    VstIdentity id;
    bool ok = false;
    {
        auto& plugIn = host.VstPlugIns().Add();
        if (plugIn.Load(file) && plugIn.Open() && plugIn.VstEffect()) {
            const TVSTEffect* e = plugIn.VstEffect();
            id.uniqueID = e->UniqueID;
            id.version = e->Version;
            id.flags = e->EffectFlags;
            id.numPrograms = e->numPrograms;
            id.numParams = e->numParams;
            id.numInputs = e->numInputs;
            id.numOutputs = e->numOutputs;
            id.vstVersion = plugIn.VstVersion();
            id.category = plugIn.PlugCategory();
            id.effectName = plugIn.GetEffectName();
            id.vendor = plugIn.GetVendorString();
            id.product = plugIn.GetProductString();
            // Open left the plug-in resumed, so it is suspended before it is closed. The record
            // and the strings are copied above, while it is still open.
            plugIn.MainsChanged(false);
            plugIn.Close(); // a plug-in that dies on close is as bad as one that dies on open
            ok = true;
        }
    }
    // Written only after Close has returned: a crash in load, open or close leaves the pipe
    // without a report, which ProbeFile turns into Crashed.
    WriteAll(reportFd, ProbeReport(ok ? ProbeStatus::Ok : ProbeStatus::NotPlugin, id));
    ::close(reportFd);
    // No unloading and no static destructors: plug-ins' threads and exit handlers are not ours.
    std::_Exit(ok ? 0 : 3);
}

// ---- The program's side --------------------------------------------------------------------------

std::string ProbeExecutable()
{
    if (const char* set = std::getenv("CV_VSTPROBE"); set && *set) return set;
    return platform::ExePath() + "cv2-vstprobe";
}

namespace {

// The pid stays -1 when nothing was started. Otherwise the caller owns both: it must close `out`,
// the pipe's read end, and reap the child.
struct SpawnedProbe
{
    pid_t pid = -1;
    int out = -1;
};

SpawnedProbe Spawn(const std::string& exe, const std::string& file)
{
    SpawnedProbe probe;
    int fds[2];
    // Close-on-exec is set as the pipe is made, because other threads may be spawning at the same
    // moment and their helpers must not inherit it. The dup2 action below gives this child a
    // standard output without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return probe;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (!platform::DebugEnabled())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits its parent's blocked and ignored signals; the empty mask and the default
    // handlers give the helper a fresh start whichever thread spawned it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0); // a group of its own: killed whole at the limit
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string arg0 = exe, arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return probe;
    }
    probe.pid = pid;
    probe.out = fds[0];
    return probe;
}

// With WNOHANG the call also answers 0 while the child is still running, and then leaves si_pid at
// 0; hence the cleared record and the comparison of the pid.
bool ChildExited(pid_t pid)
{
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its group id cannot be reused before the group is killed.
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

} // namespace

ProbeResult ProbeFile(const std::string& file, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    ProbeResult result;
    result.file = file;
    const SpawnedProbe probe = Spawn(ProbeExecutable(), file);
    if (probe.pid < 0) {
        platform::DebugLine("VST probe could not be started: " + ProbeExecutable());
        return result;
    }
    const auto deadline = Clock::now() + limit;
    std::string report;
    bool open = true, timedOut = false;
    char buffer[4096];
    // Stops at the end line instead of waiting for end of file, since a process started by the
    // plug-in may still hold the pipe open. The leading newline keeps "name=Weekend" from
    // matching.
    while (open && report.find("\nend\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{probe.out, POLLIN, 0};
        // Waits at most 100 ms a round: with 250 ms left it waits 100, with 30 left it waits 30. A
        // timeout or an interrupted call goes round again and recomputes what is left.
        const int ready = poll(&p, 1, int(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(probe.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            open = false;
            break;
        }
        // Past the cap the data is still read but dropped, so memory stays bounded and the helper
        // does not block on a full pipe. The last append can overshoot to 69631 bytes, which the
        // parser refuses.
        if (report.size() < kMaxReport) report.append(buffer, size_t(n));
    }
    ::close(probe.out);
    // The report alone is not enough: the helper must also exit before the same deadline.
    while (!timedOut && !ChildExited(probe.pid)) {
        if (Clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-probe.pid, SIGKILL); // the probe when it hangs, and anything the plug-in started
    // Reaped only after the group kill. For a helper that had already exited, the kill changes
    // nothing and the status is still its own.
    int status = 0;
    while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        result.status = ProbeStatus::TimedOut;
        return result;
    }
    std::optional<ProbeResult> parsed = ParseProbeReport(report);
    // Only death by a signal counts here, not the exit code: "notplugin" exits with 3 and is still
    // a valid answer.
    const bool exitedNormally = WIFEXITED(status);
    if (!parsed || !exitedNormally) {
        result.status = ProbeStatus::Crashed;
        return result;
    }
    parsed->file = file;
    return std::move(*parsed);
}

// Results arrive in order of completion, on the worker threads or the calling one; the call
// returns when all workers have finished. `cancelled` is asked without the lock, possibly by
// several threads at once, and stops only new files, not a probe already running.
void ProbeFiles(const std::vector<std::string>& files, int parallel, const std::function<void(ProbeResult&&)>& done,
                const std::function<bool()>& cancelled, std::chrono::milliseconds limit)
{
    std::atomic<size_t> next{0};
    std::mutex doneLock; // one result at a time, whichever thread probed it
    auto work = [&] {
        for (;;) {
            if (cancelled && cancelled()) return;
            const size_t i = next.fetch_add(1);
            if (i >= files.size()) return;
            ProbeResult result = ProbeFile(files[i], limit);
            std::lock_guard lock(doneLock);
            done(std::move(result));
        }
    };
    // Between one and the number of files: 8 asked for 3 files gives 3, and 0 gives 1. The calling
    // thread is one of them, so 3 means two pool threads. With an empty list the single worker
    // returns at once.
    const int threads = std::clamp(parallel, 1, std::max(1, int(files.size())));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

} // namespace playback::vst
