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
        // Paced like a real card: never faster than the clock (a busy machine only makes it slower).
        // Underruns are not checked here: 12 ms blocks come late on a loaded machine; the test of
        // late blocks below counts them with blocks long enough to be on time.
        EXPECT_GT(secs, 0.9 * 12 * 512 / 44100.0) << device;
    }
}

TEST(RenderWaveOutThreads, ResetDropsQueuedBlocks)
{
    WaveOut out;
    constexpr uint32_t kFrames = 441000; // ten seconds a block
    ASSERT_EQ(out.Open("hw:99", {44100, 2, 16}, kFrames, 3), 0);
    EXPECT_TRUE(out.IsNullDevice());
    std::vector<int16_t> block(kFrames * 2, 0);
    for (uint32_t slot = 0; slot < 3; ++slot)
        ASSERT_TRUE(out.Write(slot, block.data(), kFrames));
    const auto t0 = std::chrono::steady_clock::now();
    out.Reset();
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(out.IsDone(slot));
    EXPECT_LE(out.FramesPlayed(), kFrames) << "at most the block begun was played";
    // Playing out even the block begun would take ten seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(out.Close(), 0);
}

// A block that comes after the one before has played out is an underrun; the first block and the
// first after a reset start the stream afresh.
TEST(RenderWaveOutThreads, LateBlocksAreCountedAsUnderruns)
{
    for (const char* device : {"null", "hw:99"}) {
        WaveOut out;
        // Quarter-second blocks: the second is written long before the first has played out, even
        // on a loaded machine.
        constexpr uint32_t kFrames = 11025;
        ASSERT_EQ(out.Open(device, {44100, 2, 16}, kFrames, 2), 0) << device;
        std::vector<int16_t> block(kFrames * 2, 0);
        auto play = [&](uint32_t slot) {
            out.WaitDone(slot);
            ASSERT_TRUE(out.Write(slot, block.data(), kFrames));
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
