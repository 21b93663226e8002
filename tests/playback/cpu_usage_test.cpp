// The processor-load meter: the /proc/stat parser and the load between readings.
#include "playback/CpuUsage.h"

#include <gtest/gtest.h>

#include <deque>

using namespace playback;

// Idle adds the fourth and fifth fields, 400 + 5 = 405. The total sums the first eight, 486, so
// the trailing 100 and 200 stay out of it.
TEST(CpuUsage, ParsesTheSummedLine)
{
    struct Case
    {
        const char* text;
        bool ok;
        uint64_t idle, total;
    };
    const Case cases[] = {
        {"cpu  10 20 30 400 5 6 7 8 100 200\ncpu0 1 2 3 4\n", true, 405, 486},
        {"cpu 1 2 3 4", true, 4, 10},                   // an old kernel's four fields
        {"cpu  0 0 0 0 0 0 0 0 0 0", true, 0, 0},
        {"cpu  1 2 3", false, 0, 0},                    // too few
        {"cpu0 1 2 3 4 5", false, 0, 0},                // a single processor's line
        {"intr 1 2 3 4", false, 0, 0},
        {"", false, 0, 0},
        {"cpu  1 2 x 4", false, 0, 0},
        {"cpu  1 2 -3 4", false, 0, 0},
        {"cpu  18446744073709551615 1 0 0", false, 0, 0}, // a sum beyond 64 bits
        {"cpu  1 2 3 99999999999999999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        CpuTimes t;
        EXPECT_EQ(ParseProcStat(c.text, t), c.ok) << c.text;
        // The figures are compared only after a success; the zeros in the refused rows are
        // fillers.
        if (c.ok) {
            EXPECT_EQ(t.idle, c.idle) << c.text;
            EXPECT_EQ(t.total, c.total) << c.text;
        }
    }
}

TEST(CpuUsage, LoadBetweenReadings)
{
    std::deque<std::optional<std::string>> readings = {
        "cpu 100 0 0 900",  // GetCPUData
        "cpu 100 0 0 900",  // first reading: 0
        "cpu 200 0 0 900",  // fully busy: 1.005 limited to 1
        "cpu 200 0 0 1000", // fully idle: 0.005
        "cpu 250 0 0 1050", // half: 0.505
        "cpu 250 0 0 1050", // no time passed: -1
        std::nullopt,       // the source fails: -1 from now on
        "cpu 300 0 0 1100",
    };
    // The queue is captured by reference, so its remaining size shows how often the meter asked
    // for a reading.
    TCpuUsage cpu([&]() -> std::optional<std::string> {
        auto r = readings.front();
        readings.pop_front();
        return r;
    });
    cpu.GetCPUData();
    // The first call gives 0 although its reading equals the one before; later the same standstill
    // gives -1.
    EXPECT_EQ(cpu.GetCPUUsage(), 0.0f);
    EXPECT_EQ(cpu.GetCPUUsage(), 1.0f);
    // Busy share plus 0.005: here 0 of 100 ticks were busy, next 50 of 100.
    EXPECT_FLOAT_EQ(cpu.GetCPUUsage(), 0.005f);
    EXPECT_FLOAT_EQ(cpu.GetCPUUsage(), 0.505f);
    EXPECT_EQ(cpu.GetCPUUsage(), -1.0f);
    EXPECT_EQ(cpu.GetCPUUsage(), -1.0f);
    // This call must return -1 without taking the last reading, whose 50 busy ticks of 100 would
    // otherwise count.
    EXPECT_EQ(cpu.GetCPUUsage(), -1.0f);
    EXPECT_EQ(readings.size(), 1u) << "a failed source is not asked again";
}

TEST(CpuUsage, TheMachinesOwnReadings)
{
    TCpuUsage cpu;
    cpu.GetCPUData();
    EXPECT_EQ(cpu.GetCPUUsage(), 0.0f);
    // Volatile keeps the compiler from dropping the loop, which has to use up processor time
    // between the two readings.
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i) sink = sink + i;
    const float load = cpu.GetCPUUsage();
    // -1 is accepted because the counters may not have moved; any real load is at least the added
    // 0.005.
    EXPECT_TRUE(load == -1.0f || (load >= 0.005f && load <= 1.0f)) << load;
}
