#pragma once
// Identifying a plug-in file without loading it into the program. A plug-in is native code that
// may crash, hang or start threads while it loads; the program therefore never loads a candidate
// file itself. For each file it starts the probe program ("cv2-vstprobe FILE", an argument list,
// no shell) in a process group of its own; the probe loads and opens the plug-in, writes its
// identity to its standard output (a pipe) and exits. A probe that crashes, or has not finished
// within the time limit, is killed with its whole group and the file counts as bad.
//
// ProbeFile may be called from any thread; each call waits for its own child only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playback::vst {

// What the catalogue keeps of a plug-in.
struct VstIdentity
{
    int32_t uniqueID = 0;
    int32_t vstVersion = 0; // effGetVstVersion
    int32_t version = 0;    // the record's plug-in version
    int32_t flags = 0;
    int32_t category = 0;
    int32_t numPrograms = 0, numParams = 0, numInputs = 0, numOutputs = 0;
    std::string effectName, vendor, product;
    bool isSynth() const;
};

enum class ProbeStatus {
    Ok,          // loaded and opened; identity known
    NotPlugin,   // no plug-in: does not load, no entry point, no record, wrong magic
    Crashed,     // the probe died or ended without a report
    TimedOut,    // killed at the time limit
    ProbeMissing // the probe program could not be started
};

struct ProbeResult
{
    std::string file;
    ProbeStatus status = ProbeStatus::ProbeMissing;
    VstIdentity identity;
    bool Bad() const { return status == ProbeStatus::Crashed || status == ProbeStatus::TimedOut; }
};

inline constexpr std::chrono::milliseconds kProbeTimeLimit{10000};

// The probe program: $CV_VSTPROBE when set, else "cv2-vstprobe" beside the running program.
std::string ProbeExecutable();

ProbeResult ProbeFile(const std::string& file, std::chrono::milliseconds limit = kProbeTimeLimit);

// Probes files on up to `parallel` threads; `done` runs once per file on a probing thread, in the
// order the probes finish, one call at a time. Returns when every file is done or `cancelled` answers true (checked
// before each file).
void ProbeFiles(const std::vector<std::string>& files, int parallel,
                const std::function<void(ProbeResult&&)>& done,
                const std::function<bool()>& cancelled = {},
                std::chrono::milliseconds limit = kProbeTimeLimit);

// The probe's report: "cv2-vstprobe 1", "status=ok|notplugin", one "key=value" line per field,
// "end". Texts are cut to 255 bytes and control characters become spaces.
std::string ProbeReport(ProbeStatus status, const VstIdentity& identity);
// Reads a report; none when it is incomplete or malformed.
std::optional<ProbeResult> ParseProbeReport(std::string_view text);

// The probe program's work: loads `file`, writes the report to `reportFd`, answers the exit code.
int RunProbe(const std::string& file, int reportFd);

} // namespace playback::vst
