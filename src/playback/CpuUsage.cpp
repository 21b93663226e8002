/*
 * Turns the kernel's cumulative processor counters into a load by comparing successive readings.
 * The meter keeps the previous reading and replaces it whenever a new one parses, so callers of
 * the same meter share one interval. After a failed reading or a release it answers -1 until
 * GetCPUData starts it again.
 */
#include "playback/CpuUsage.h"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace playback {

bool ParseProcStat(std::string_view text, CpuTimes& times)
{
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice": guest time is
    // already counted in user time, so it is left out of the total.
    if (text.substr(0, 4) != "cpu ") return false;
    // The blank in the prefix just tested keeps out the lines of single processors, such as cpu0.
    text.remove_prefix(4);
    const std::string_view line = text.substr(0, text.find('\n'));
    // Zeroed so that a line with four fields, which has no iowait, adds 0 to the idle time.
    uint64_t field[8] = {};
    int count = 0;
    const char* p = line.data();
    const char* end = line.data() + line.size();
    while (count < 8) {
        while (p < end && *p == ' ') ++p;
        if (p == end) break;
        const auto [next, ec] = std::from_chars(p, end, field[count]);
        if (ec != std::errc() || (next < end && *next != ' ')) return false;
        p = next;
        ++count;
    }
    if (count < 4) return false;
    times.idle = field[3] + field[4];
    times.total = 0;
    for (int i = 0; i < count; ++i) {
        // Unsigned addition wraps around on overflow, which shows as a sum smaller than before.
        if (times.total + field[i] < times.total) return false; // counters beyond any real machine
        times.total += field[i];
    }
    return times.idle <= times.total;
}

std::optional<std::string> ReadProcStat()
{
    std::ifstream f("/proc/stat");
    if (!f) return std::nullopt;
    std::string line;
    if (!std::getline(f, line)) return std::nullopt;
    return line;
}

void TCpuUsage::GetCPUData()
{
    firstCall_ = true;
    sourceGone_ = false;
    GetCPUUsage(); // the first reading; a source that fails here is dropped
    // Set again so that the caller's first GetCPUUsage takes a new baseline and returns 0.
    firstCall_ = true;
}

float TCpuUsage::GetCPUUsage()
{
    if (sourceGone_) return -1;
    CpuTimes now;
    const auto text = source_ ? source_() : std::nullopt;
    if (!text || !ParseProcStat(*text, now)) {
        sourceGone_ = true;
        return -1;
    }
    if (firstCall_) {
        firstCall_ = false;
        previous_ = now;
        return 0;
    }
    const CpuTimes before = previous_;
    previous_ = now;
    if (now.total <= before.total) return -1;
    const double total = double(now.total - before.total);
    // An idle counter that went backwards counts as no idle time, as the unsigned difference would
    // be huge.
    const double idle = now.idle >= before.idle ? double(now.idle - before.idle) : 0.0;
    // With 400 ticks passed and 300 of them idle, the result is 1 - 0.75 + 0.005 = 0.255.
    return float(std::min(1.0, 1.0 - idle / total + 0.005));
}

void TCpuUsage::ReleaseCPUData()
{
    sourceGone_ = true;
}

namespace {
TCpuUsage& ProgramMeter()
{
    static TCpuUsage meter;
    return meter;
}
} // namespace

void GetCPUData()
{
    ProgramMeter().GetCPUData();
}
float GetCPUUsage()
{
    return ProgramMeter().GetCPUUsage();
}
void ReleaseCPUData()
{
    ProgramMeter().ReleaseCPUData();
}

} // namespace playback
