// Crashes: a fatal signal writes its report into a file prepared when the program started, with
// async-signal-safe calls only, then ends the program with that signal. The next start finds the
// file and shows it.
#include "shell/ErrorReport.h"

#include "platform/MappedFile.h"

#include "song/Common.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace shell {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kPrepared = 4096;

// -1 while there is no file to write to: before InstallCrashHandler, after a report and after
// RemoveCrashFile.
int crashFd = -1;
char crashPath[1024];
char headTop[kPrepared]; // separator, application file, version
size_t headTopLength = 0;
char headBottom[kPrepared]; // started at, user, system, memory, separator
size_t headBottomLength = 0;
long utcOffset = 0;       // seconds east of UTC when the program started
char altStack[64 * 1024]; // a stack overflow still gets its report written

void Put(const char* s, size_t n)
{
    // A short write goes on from where it stopped and an interrupted one is tried again; any other
    // failure drops the rest of the text.
    while (n > 0) {
        const ssize_t w = ::write(crashFd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= size_t(w);
    }
}

void Put(const char* s)
{
    Put(s, std::strlen(s));
}

// Decimal digits without any library help, zero-padded to width.
void PutNumber(unsigned long long v, int width = 0)
{
    char digits[24];
    int n = 0;
    // Digits come lowest first and are turned round below: 7 with width 2 gives '7', then the
    // padding '0', and prints "07". The do loop makes 0 print one digit. A 64-bit value needs at
    // most 20 of the 24 places.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 24);
    while (n < width && n < 24)
        digits[n++] = '0';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    Put(out, size_t(n));
}

void PutHex(uintptr_t v)
{
    char out[2 + 2 * sizeof v];
    out[0] = '0';
    out[1] = 'x';
    for (size_t i = 0; i < 2 * sizeof v; ++i)
        out[2 + i] = "0123456789ABCDEF"[(v >> (4 * (2 * sizeof v - 1 - i))) & 0xF];
    Put(out, sizeof out);
}

// The local date and time of the crash, from days since 1970 (civil calendar arithmetic).
void PutNow()
{
    // The offset is worked out beforehand because localtime_r is not async-signal-safe; it is used
    // even if the local offset has changed since.
    const long long t = (long long)::time(nullptr) + utcOffset;
    long long days = t / 86400, secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counts from 1 March of year 0, which puts the leap day at the end of a year. For 1 January
    // 1970 days is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, so d and m are 1 and y
    // is 369 + 1600 + 1 = 1970; the last 1 is there because January and February close the
    // March-based year before.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = (long long)yoe + era * 400 + (m <= 2);
    PutNumber((unsigned long long)y);
    Put("-");
    PutNumber(m, 2);
    Put("-");
    PutNumber(d, 2);
    Put(" ");
    PutNumber((unsigned long long)(secs / 3600), 2);
    Put(":");
    PutNumber((unsigned long long)(secs / 60 % 60), 2);
    Put(":");
    PutNumber((unsigned long long)(secs % 60), 2);
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Ends the program by restoring the default action and raising the signal again; the signal is
// still blocked here, so it takes effect on return. The other way out is a recovered SIGBUS, where
// returning repeats the access that failed.
void OnFatalSignal(int sig, siginfo_t* info, void*)
{
    // a read past the end of a bank or audio file shortened while mapped reads zeros and goes on
    if (sig == SIGBUS && info && platform::RecoverShortenedMapping(info->si_code, info->si_addr)) return;
    // A different fatal signal can interrupt this handler, since sa_mask is empty; it then skips
    // the report instead of writing into the middle of it.
    static volatile sig_atomic_t inside = 0;
    if (!inside && crashFd >= 0) {
        inside = 1;
        const char* separator =
            "------------------------------------------------------------------------------\n";
        Put(headTop, headTopLength);
        Put("Exception date : ");
        PutNow();
        Put("\n");
        Put(headBottom, headBottomLength);
        Put("Exception class: ");
        Put(SignalName(sig));
        Put("\nException message: The program received signal ");
        PutNumber((unsigned long long)sig);
        Put(" at address ");
        PutHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
        Put(".\nException address: ");
        PutHex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
        Put("\n");
        Put(separator);
        Put("Exception stack\n");
        void* frames[64];
        const int n = ::backtrace(frames, 64); // loaded when the handler was installed
        ::backtrace_symbols_fd(frames, n, crashFd);
        Put(separator);
        ::fsync(crashFd);
        ::close(crashFd);
        crashFd = -1;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool ProcessAlive(pid_t pid)
{
    // Signal 0 sends nothing and only checks for the process; EPERM means it exists but may not be
    // signalled from here.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

bool InstallCrashHandler(const std::string& folder, const std::string& appFile, const std::string& version)
{
    const std::string dir = WithSlash(folder);
    ::mkdir(dir.c_str(), 0700);
    // TakeCrashReports reads the process number back out of this name, so both must change
    // together.
    const std::string path = dir + "crash-" + std::to_string(::getpid()) + ".txt";
    if (path.size() >= sizeof crashPath) return false;
    // O_NOFOLLOW refuses a symbolic link of that name, O_TRUNC empties a file left by an earlier
    // process with the same number, and O_CLOEXEC keeps programs started from here from inheriting
    // the descriptor.
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (crashFd >= 0) ::close(crashFd);
    crashFd = fd;
    std::strncpy(crashPath, path.c_str(), sizeof crashPath - 1);

    // Everything that can be known now is formatted now.
    const SystemFacts facts = CollectSystemFacts();
    const std::time_t now = std::time(nullptr);
    ExceptionInfo none;
    const std::string header = ReportHeader(appFile, version, now, now, facts, none);
    // Split around the exception date, which the handler writes itself; the exception part too.
    const size_t date = header.find("Exception date");
    // The labels must stand in ReportHeader's text in the order date, start, class: the top part
    // ends before the first, the bottom part runs from the second to the third.
    const size_t started = header.find("Started at");
    const size_t exception = header.find("Exception class");
    const std::string top = header.substr(0, date);
    const std::string bottom = header.substr(started, exception - started);
    if (top.size() >= kPrepared || bottom.size() >= kPrepared) return false;
    std::memcpy(headTop, top.data(), top.size());
    headTopLength = top.size();
    std::memcpy(headBottom, bottom.data(), bottom.size());
    headBottomLength = bottom.size();
    std::tm local{};
    localtime_r(&now, &local);
    utcOffset = local.tm_gmtoff;

    void* warm[4];
    ::backtrace(warm, 4); // loads the unwinder now, not inside the handler

    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_sigaction = &OnFatalSignal;
    // SA_ONSTACK makes the handler run on altStack; SA_SIGINFO gives it the siginfo_t with the
    // address.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals)
        ::sigaction(sig, &sa, nullptr);
    return true;
}

void RemoveCrashFile()
{
    // After a report crashFd is -1, so the written file stays for the next start.
    if (crashFd < 0) return;
    ::close(crashFd);
    crashFd = -1;
    ::unlink(crashPath);
}

std::vector<std::string> TakeCrashReports(const std::string& folder)
{
    std::vector<std::string> reports;
    const std::string dir = WithSlash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return reports;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // "crash-" and ".txt" take ten characters, so eleven leave at least one for the number:
        // "crash-123.txt" has 13, and the substr below takes 3 from position 6.
        if (name.rfind("crash-", 0) != 0 || name.size() < 11 || name.substr(name.size() - 4) != ".txt")
            continue;
        const pid_t pid = pid_t(std::atol(name.substr(6, name.size() - 10).c_str()));
        // A name without a number gives 0 and is passed over. The file of this process or of
        // another live one is still in use.
        if (pid <= 0 || pid == ::getpid() || ProcessAlive(pid)) continue;
        const std::string path = dir + name;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // An empty file is what a run leaves when it ends with neither a report nor
        // RemoveCrashFile; it is deleted without being returned.
        if (!text.str().empty()) reports.push_back(text.str());
        ::unlink(path.c_str());
    }
    ::closedir(d);
    return reports;
}

} // namespace shell
