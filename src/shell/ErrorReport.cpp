/*
 * Gathers what a failure report needs, turns it into text and stores it in a file.
 * RecordThrowStack fills a per-thread record, and CurrentExceptionInfo, called on that same thread
 * while the exception is being handled, combines it with the exception's type, its message and the
 * thread's description. ReportHeader formats that result together with the facts from
 * CollectSystemFacts, and WriteReportLog puts a stamp line in front and writes the file.
 * SymbolizeStack turns raw addresses into readable lines separately, so capturing a stack stays
 * cheap. The list of named threads is shared by the whole process and guarded by one mutex.
 */
#include "shell/ErrorReport.h"

#include "song/Common.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <typeinfo>

namespace shell {

namespace {

std::string Demangle(const char* name)
{
    // The demangled name is allocated with malloc, hence std::free as the deleter. A name that
    // cannot be demangled is returned as it came.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(name);
}

std::string DateTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
    return song::Fmt("%d-%.2d-%.2d %.2d:%.2d:%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string OsReleaseName()
{
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of "PRETTY_NAME=". From PRETTY_NAME="Debian GNU/Linux 12
            // (bookworm)" this keeps the quoted part, and the next line drops the quotes, but only
            // when both are there.
            std::string v = line.substr(12);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    return "Linux";
}

uint64_t ThreadId()
{
    // The kernel's thread id, not the pthread_t: for the main thread it equals getpid(), which
    // Describe relies on.
    return uint64_t(::syscall(SYS_gettid));
}

// A fixed array, so the record needs no heap memory of its own while an exception is being thrown.
// A count of 0 means nothing was recorded in this thread yet.
struct ThrowRecord
{
    void* frames[64];
    int count = 0;
};
thread_local ThrowRecord lastThrow;

// Held around every use of Registry(). It is not recursive, so code that holds it must not call a
// ThreadRegistry method.
std::mutex registryMutex;
std::vector<ThreadRegistry::Entry>& Registry()
{
    static std::vector<ThreadRegistry::Entry> entries;
    return entries;
}

} // namespace

SystemFacts CollectSystemFacts()
{
    SystemFacts f;
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) f.user = pw->pw_name;
    // Zeroed and passed one byte short, so the name ends with a null even if it was cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) f.computer = host;
    f.osName = OsReleaseName();
    utsname u{};
    if (uname(&u) == 0) {
        int major = 0, minor = 0;
        // A release of "6.1.0-18-amd64" gives 6 and 1; a part that does not parse stays 0.
        std::sscanf(u.release, "%d.%d", &major, &minor);
        f.osVersion = song::Fmt("%d.%d", major, minor);
    }
    std::ifstream mem("/proc/meminfo");
    std::string key;
    // available starts at -1 so that a missing line can be told from a true 0.
    long value = 0, total = 0, available = -1;
    std::string unit;
    // Takes a line such as "MemTotal: 16000000 kB" in three steps: key, number, and the rest up to
    // the line's end. Without the getline, "kB" would be read as the next key.
    while (mem >> key >> value) {
        std::getline(mem, unit);
        if (key == "MemTotal:") total = value;
        if (key == "MemAvailable:") available = value;
    }
    // With total 16000000 and available 4000000 this is 100 - 25 = 75. If either figure is missing
    // the load stays 0.
    if (total > 0 && available >= 0) f.memoryLoad = int(100 - available * 100 / total);
    return f;
}

std::string WithFullStop(std::string message)
{
    // An empty message becomes ".", and one ending in "!" still gets a full stop.
    if (message.empty() || message.back() != '.') message += '.';
    return message;
}

std::string ReportHeader(const std::string& appFile, const std::string& version, std::time_t now,
                         std::time_t started, const SystemFacts& facts, const ExceptionInfo& e)
{
    std::ostringstream out;
    out << kReportSeparator << "\n";
    out << "Application file: " << appFile << "\n";
    out << "Version = " << version << "\n";
    out << "Exception date : " << DateTime(now) << "\n";
    out << "Started at : " << DateTime(started) << "\n";
    out << "User = " << facts.user << "\n";
    out << "Windows version = " << facts.osName << ", " << facts.osVersion << "\n";
    out << "Memory loaded = " << facts.memoryLoad << " %\n";
    out << kReportSeparator << "\n";
    out << "Exception class: " << e.className << "\n";
    // Without a message the line is left out, which makes the header one line shorter.
    if (e.message) out << "Exception message: " << WithFullStop(*e.message) << "\n";
    if (e.thread)
        out << "Thread: " << *e.thread << "\n";
    else
        out << "Exception address: " << song::Fmt("%p", reinterpret_cast<void*>(e.address)) << "\n";
    out << kReportSeparator << "\n";
    return out.str();
}

std::string ReportFileStem(const std::string& computer, std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    std::string name = computer;
    // The computer's name becomes part of a file name: no separators in it.
    std::replace(name.begin(), name.end(), '/', '_');
    // Gives for example "host_2024-03-05_09;07;02", with semicolons in the time where DateTime has
    // colons.
    return name + song::Fmt("_%d-%.2d-%.2d_%.2d;%.2d;%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                            tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string LogStampLine(std::time_t when)
{
    std::string stamp = "= Corvalune2 error report " + DateTime(when) + " ";
    // The text before the padding is 46 characters for a four-digit year, so 32 '=' are added to
    // reach 78.
    stamp.resize(78, '=');
    return stamp;
}

// ---- stacks -----------------------------------------------------------------------------------

std::vector<void*> CaptureStack(int skip)
{
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::vector<void*> out;
    // Frame 0 is this function itself. Each unit of skip leaves out one more caller, and a skip
    // beyond the depth gives an empty list.
    for (int i = 1 + skip; i < n; ++i)
        out.push_back(frames[i]);
    return out;
}

// Looks the addresses up in the modules mapped into this very process, so they must come from the
// running program. Each frame yields one line even when nothing is known about it, which keeps
// lines and frames at the same index.
std::vector<std::string> SymbolizeStack(const std::vector<void*>& frames)
{
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                             nullptr};
    std::unique_ptr<Dwfl, void (*)(Dwfl*)> dwfl(dwfl_begin(&callbacks), dwfl_end);
    if (dwfl) {
        dwfl_report_begin(dwfl.get());
        // If the process's modules cannot be read, the session is dropped and each line below
        // holds just its address.
        if (dwfl_linux_proc_report(dwfl.get(), getpid()) != 0)
            dwfl.reset();
        else
            dwfl_report_end(dwfl.get(), nullptr, nullptr);
    }
    std::vector<std::string> lines;
    for (void* frame : frames) {
        // A return address points after the call: look up the call itself.
        const Dwarf_Addr addr = Dwarf_Addr(reinterpret_cast<uintptr_t>(frame)) - 1;
        std::string line = song::Fmt("[%p]", frame);
        Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl.get(), addr) : nullptr;
        if (!module) {
            lines.push_back(line);
            continue;
        }
        Dwarf_Addr start = 0;
        const char* moduleName =
            dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (moduleName) {
            const char* slash = std::strrchr(moduleName, '/');
            line += std::string(" ") + (slash ? slash + 1 : moduleName);
            // Adding 1 undoes the step back, so the offset printed is that of the return address:
            // frame 0x401137 in a module starting at 0x400000 gives +0x1137.
            line += song::Fmt("+0x%llx", static_cast<unsigned long long>(addr + 1 - start));
        }
        GElf_Sym sym{};
        GElf_Off offset = 0;
        if (const char* fn = dwfl_module_addrinfo(module, addr, &offset, &sym, nullptr, nullptr, nullptr)) {
            line += ' ';
            line += Demangle(fn);
            // The same correction for the offset within the function.
            line += song::Fmt("+0x%llx", static_cast<unsigned long long>(offset + 1));
        }
        if (Dwfl_Line* src = dwfl_module_getsrc(module, addr)) {
            int lineNo = 0;
            if (const char* file = dwfl_lineinfo(src, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
                const char* base = std::strrchr(file, '/');
                line += song::Fmt(" (%s:%d)", base ? base + 1 : file, lineNo);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

void RecordThrowStack()
{
    // Overwrites the previous throw of this thread. Being thread-local, it needs no lock.
    lastThrow.count = ::backtrace(lastThrow.frames, 64);
}

std::vector<void*> LastThrowStack()
{
    // The first two frames are the recording and the throw hook.
    std::vector<void*> out;
    for (int i = 2; i < lastThrow.count; ++i)
        out.push_back(lastThrow.frames[i]);
    return out;
}

// Meant to be called inside a catch block; elsewhere there is no current exception and the class
// name stays "(unknown)".
ExceptionInfo CurrentExceptionInfo()
{
    ExceptionInfo info;
    info.className = "(unknown)";
    if (const std::type_info* type = abi::__cxa_current_exception_type())
        info.className = Demangle(type->name());
    try {
        // Rethrowing and catching again is how the object is reached as a std::exception. Other
        // types land in the empty handler and leave the message unset.
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        info.message = e.what();
    } catch (...) {
    }
    info.stack = LastThrowStack();
    if (!info.stack.empty()) info.address = reinterpret_cast<uintptr_t>(info.stack.front());
    const std::string thread = ThreadRegistry::Describe();
    // Left unset for the main thread, for which ReportHeader then prints the address instead.
    if (!thread.empty()) info.thread = thread;
    return info;
}

void ThreadRegistry::Register(std::string description, std::string name)
{
    std::lock_guard lock(registryMutex);
    auto& r = Registry();
    const uint64_t id = ThreadId();
    // The system reuses the ids of ended threads, and a thread may register twice, so an older
    // entry with this id is replaced.
    std::erase_if(r, [id](const Entry& e) { return e.id == id; });
    r.push_back({id, std::move(description), std::move(name)});
}

void ThreadRegistry::Unregister()
{
    std::lock_guard lock(registryMutex);
    const uint64_t id = ThreadId();
    std::erase_if(Registry(), [id](const Entry& e) { return e.id == id; });
}

std::vector<ThreadRegistry::Entry> ThreadRegistry::Threads()
{
    std::lock_guard lock(registryMutex);
    // The return value is copied while the lock is still held, so callers can walk it freely.
    return Registry();
}

std::string ThreadRegistry::Describe()
{
    const uint64_t id = ThreadId();
    if (id == uint64_t(getpid())) return {}; // the main thread
    {
        std::lock_guard lock(registryMutex);
        for (const Entry& e : Registry())
            if (e.id == id) return e.description;
    }
    // A thread without an entry is described by its id and, if it has one, its system name, such
    // as "4711 worker".
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0])
        return song::Fmt("%llu %s", static_cast<unsigned long long>(id), name);
    return song::Fmt("%llu", static_cast<unsigned long long>(id));
}

// ---- files --------------------------------------------------------------------------------------

std::string WriteReportLog(const std::string& folder, const std::string& stem, const std::string& report,
                           std::time_t when)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += stem + ".txt";
    // O_EXCL makes the call fail if the name is taken, even by a symbolic link, so an existing
    // file is not overwritten.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const std::string text = LogStampLine(when) + "\n" + report;
    // A short write counts as failure too, and the partial file is removed so that a returned path
    // stands for a full report.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

} // namespace shell
