#include "platform/WaveOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using platform::WaveOut;

// ALSA's null plug-in takes blocks like a card; the fallback device (no card) paces in real time.
TEST(RenderWaveOutThreads, BlocksAreReportedDoneInOrder)
{
    for (const char* device : {"null", "hw:99"}) {
        WaveOut out;
        ASSERT_EQ(out.Open(device, {44100, 2, 16}, 512, 4), 0) << device;
        std::vector<int16_t> block(512 * 2, 0);
        std::vector<uint32_t> order;
        out.SetDoneCallback([&](uint32_t slot) { order.push_back(slot); });
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t round = 0; round < 3; ++round)
            for (uint32_t slot = 0; slot < 4; ++slot) {
                out.WaitDone(slot);
                ASSERT_TRUE(out.Write(slot, block.data(), 512)) << device;
            }
        for (uint32_t slot = 0; slot < 4; ++slot)
            out.WaitDone(slot);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(out.FramesPlayed(), 12u * 512u) << device;
        EXPECT_TRUE(out.IsClockPaced()) << device;
        out.Close();
        ASSERT_EQ(order.size(), 12u);
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], i % 4);
        EXPECT_GT(secs, 0.9 * 12 * 512 / 44100.0) << device; // paced like a real card
        EXPECT_EQ(out.Underruns(), 0u) << device;
    }
}

TEST(RenderWaveOutThreads, ResetDropsQueuedBlocks)
{
    WaveOut out;
    ASSERT_EQ(out.Open("hw:99", {44100, 2, 16}, 44100, 3), 0);
    EXPECT_TRUE(out.IsNullDevice());
    std::vector<int16_t> block(44100 * 2, 0);
    for (uint32_t slot = 0; slot < 3; ++slot)
        ASSERT_TRUE(out.Write(slot, block.data(), 44100));
    const auto t0 = std::chrono::steady_clock::now();
    out.Reset();
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(out.IsDone(slot));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(out.Close(), 0);
}

// A block that comes after the one before has played out is an underrun; the first block and the
// first after a reset start the stream afresh.
TEST(RenderWaveOutThreads, LateBlocksAreCountedAsUnderruns)
{
    for (const char* device : {"null", "hw:99"}) {
        WaveOut out;
        ASSERT_EQ(out.Open(device, {44100, 2, 16}, 441, 2), 0) << device; // 10 ms blocks
        std::vector<int16_t> block(441 * 2, 0);
        auto play = [&](uint32_t slot) {
            out.WaitDone(slot);
            ASSERT_TRUE(out.Write(slot, block.data(), 441));
        };
        play(0);
        play(1);
        out.WaitDone(0);
        out.WaitDone(1);
        EXPECT_EQ(out.Underruns(), 0u) << device;
        std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the device runs dry
        play(0);
        out.WaitDone(0);
        EXPECT_EQ(out.Underruns(), 1u) << device;
        out.Reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        play(1);
        out.WaitDone(1);
        EXPECT_EQ(out.Underruns(), 1u) << device << ": a reset starts a new stream";
        out.Close();
    }
}
