#pragma once
// How busy the processors are: the share of processor time that was not idle between two
// readings, as a fraction 0..1 (or -1 when no reading is possible). The times come from the
// first line of the kernel's "/proc/stat"; the parser takes the text, so any source serves.
//
//   TCpuUsage cpu;            // or the program's one through GetCPUData / GetCPUUsage
//   cpu.GetCPUData();         // once, before the first reading
//   float load = cpu.GetCPUUsage();   // 0 the first time; afterwards the load since the last call
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace playback {

struct CpuTimes
{
    uint64_t idle = 0;  // idle and waiting for input/output
    uint64_t total = 0; // every state the kernel counts for the processors together
};

// The summed "cpu" line of /proc/stat; false when the text has none or it is malformed.
bool ParseProcStat(std::string_view text, CpuTimes& times);
// The text of /proc/stat, or nothing when it cannot be read.
std::optional<std::string> ReadProcStat();

class TCpuUsage
{
  public:
    using Source = std::function<std::optional<std::string>()>;
    explicit TCpuUsage(Source source = ReadProcStat) : source_(std::move(source)) {}

    void GetCPUData();
    // 1 - idle / total + 0.005 over the interval since the previous call, at most 1.0; 0 on the
    // first call, -1 when no time passed or the source failed (a failed source is not asked again).
    float GetCPUUsage();
    void ReleaseCPUData();

  private:
    Source source_;
    bool sourceGone_ = false;
    bool firstCall_ = true;
    CpuTimes previous_;
};

// The program's meter (GUI thread only).
void GetCPUData();
float GetCPUUsage();
void ReleaseCPUData();

} // namespace playback
