#pragma once
// The error report: what an unhandled exception or a crash leaves for the user to send. The text
// names the program, the moments, the system, the failure and the call stacks; it is written to a
// private file, packed into a CAB archive and uploaded by FTP (over TLS when set) only when the
// user asks. The report holds no environment, no settings values and no account data; the FTP
// password is read when a report is sent and never logged or shown.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// ---- the report text ----------------------------------------------------------------------------

inline const std::string kReportSeparator(78, '-');

struct SystemFacts
{
    std::string user = "(Unknown)";
    std::string computer = "(Unknown)";
    std::string osName;    // "Debian GNU/Linux 12 (bookworm)"
    std::string osVersion; // kernel "major.minor"
    int memoryLoad = 0;    // percent of the physical memory in use
};
SystemFacts CollectSystemFacts();

struct ExceptionInfo
{
    std::string className;              // demangled type; "(unknown)" for what is not a C++ type we know
    std::optional<std::string> message; // what() of a standard exception
    std::optional<std::string> thread;  // the thread's description when it was not the main thread
    uintptr_t address = 0;              // where it was thrown (0: unknown)
    std::vector<void*> stack;           // the stack recorded when it was thrown
};

// Lines 1..13 of the report: application, version, dates, user, system, memory, the exception.
std::string ReportHeader(const std::string& appFile, const std::string& version, std::time_t now,
                         std::time_t started, const SystemFacts& facts, const ExceptionInfo& e);
// A message with a full stop at its end.
std::string WithFullStop(std::string message);
// "<computer>_YYYY-MM-DD_hh;mm;ss" of a moment (local time).
std::string ReportFileStem(const std::string& computer, std::time_t when);
// The stamp line the log file starts with: 78 characters.
std::string LogStampLine(std::time_t when);

// ---- stacks -----------------------------------------------------------------------------------

// The return addresses of the calling thread, innermost first (the capture itself left out).
std::vector<void*> CaptureStack(int skip = 0);
// One line a frame: address, module, function with offset, and source line where known.
std::vector<std::string> SymbolizeStack(const std::vector<void*>& frames);
// The stack of the last exception thrown in this thread (kept by the program's throw hook).
void RecordThrowStack();
std::vector<void*> LastThrowStack();
// "std::runtime_error" of the exception being handled; what() when it is a std::exception.
ExceptionInfo CurrentExceptionInfo();

// Threads the report names: an id, a description and a name, registered while they run.
class ThreadRegistry
{
  public:
    struct Entry
    {
        uint64_t id;
        std::string description, name;
    };
    static void Register(std::string description, std::string name);
    static void Unregister();
    static std::vector<Entry> Threads();
    // The description of the calling thread ("" when it is not registered).
    static std::string Describe();
};

// ---- files and upload -------------------------------------------------------------------------

// Writes the log (stamp line, then the report) into folder as stem + ".txt", mode 0600, never over
// another file; the path, or empty when it cannot.
std::string WriteReportLog(const std::string& folder, const std::string& stem, const std::string& report,
                           std::time_t when);
// Packs one file into a CAB archive beside it (same name, ".cab"); the archive's path, or empty
// with the reason in *error.
std::string PackCab(const std::string& file, std::string* error);

struct FtpTarget
{
    std::string address; // "ftp://host[:port]/" or "ftps://..." (implicit TLS)
    std::string user, password;
    bool useTls = true; // explicit TLS on the control and data connections, required
    std::string caFile; // certificates to trust besides the system's
    long timeoutMs = 30000;
};
// Uploads the file into the remote folder (created when missing; a folder that exists is fine).
// The error text never holds the password.
bool UploadFile(const FtpTarget& target, const std::string& remoteFolder, const std::string& file,
                std::string* error);

// ---- crashes -----------------------------------------------------------------------------------

// Prepares a report file for this process in folder and installs handlers of the fatal signals
// that write the failure and the stack into it with async-signal-safe calls only, then end the
// program with that signal. appFile and version are written when the report is prepared.
bool InstallCrashHandler(const std::string& folder, const std::string& appFile, const std::string& version);
// The program ends normally: the prepared file goes.
void RemoveCrashFile();
// Reports that ended programs left in folder (their files are removed); empty files of ended
// programs are removed too.
std::vector<std::string> TakeCrashReports(const std::string& folder);

} // namespace shell
