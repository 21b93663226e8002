// The sound card input over ALSA: no device means no input (no silent stand-in), and a device that
// does not block is read at the real-time pace, byte for byte.
#include "platform/WaveIn.h"
#include "support/AlsaTestPcm.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

using platform::WaveIn;

namespace {

std::vector<int16_t> Pattern(uint32_t frames)
{
    std::vector<int16_t> v(std::size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        v[2 * i] = int16_t(i * 7);
        v[2 * i + 1] = int16_t(-int32_t(i * 3));
    }
    return v;
}

std::filesystem::path WriteRaw(const std::filesystem::path& dir, const std::vector<int16_t>& v)
{
    auto path = dir / "input.raw";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * 2));
    return path;
}

} // namespace

TEST(WaveInThreads, NoDeviceNoInput)
{
    WaveIn in;
    EXPECT_NE(in.Open("hw:99", {44100, 2, 16}, 2205), 0);
    EXPECT_FALSE(in.IsOpen());
    EXPECT_NE(in.Open(1000, {44100, 2, 16}, 2205), 0);
    EXPECT_FALSE(in.Start([](const int16_t*, uint32_t) {}));
}

TEST(WaveInThreads, FileDeviceGivesItsBytesAtTheRealTimePace)
{
    const auto dir = testsupport::FreshTempDir("wavein-file");
    const std::vector<int16_t> input = Pattern(22050 * 3);
    testsupport::AlsaTestPcm pcm(dir, WriteRaw(dir, input));
    WaveIn in;
    ASSERT_EQ(in.Open(testsupport::AlsaTestPcm::Name(), {22050, 2, 16}, 1100), 0);
    std::vector<int16_t> got;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(in.Start([&](const int16_t* f, uint32_t n) { got.insert(got.end(), f, f + 2 * n); }));
    // Half a second of input; the deadline only catches a hang.
    const auto deadline = t0 + std::chrono::seconds(60);
    while (in.FramesCaptured() < 22050 / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    in.Stop();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double seconds = double(got.size() / 2) / 22050.0;
    EXPECT_GE(seconds, 0.5);
    // Never more than a period ahead of the clock (a busy machine can only hold the reader back):
    // read unpaced, the file's three seconds would arrive at once.
    EXPECT_LE(seconds, secs + 0.1);
    ASSERT_LT(got.size(), input.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), input.begin()));
    EXPECT_EQ(in.Overruns(), 0u);
    EXPECT_EQ(in.FramesCaptured(), got.size() / 2);
}
