// The sixteen-sample 3-point groups against the one-sample reading: the same values, and they stop
// where a sample would need a check, a step is too long or the frames run out.
#include "engine/Interpolation.h"
#include "engine/WideReading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using engine::ReadPlainGroups16;
using engine::WideReadInput;

namespace {

constexpr int kSamples = 512;
constexpr uint32_t kOneFrame = 1u << 15;

struct Case
{
    std::string name;
    int64_t start; // the first sample's position
    uint32_t step; // the steps: step, or step + vary * (sample % 7)
    uint32_t vary;
    int longStepAt; // a sample whose step is just over two frames, or -1
    int64_t frames; // frames the voice holds: the limit is the last but one
    bool partner, scaled;
    int expectRead; // samples the groups should read
};

// Frames full of edges, so that a wrong frame or weight shows in the value.
std::vector<int16_t> Frames(int64_t n, int seed)
{
    std::vector<int16_t> x(static_cast<std::size_t>(n));
    uint32_t r = 12345u + static_cast<uint32_t>(seed);
    for (auto& f : x) {
        r = r * 1103515245u + 12345u;
        f = static_cast<int16_t>(r >> 16);
    }
    return x;
}

} // namespace

TEST(WideReading, GroupsGiveTheOneSampleReadingAndStopWhereTheyMust)
{
    if (!engine::WideReadingSupported()) GTEST_SKIP() << "no 512-bit vectors on this processor";
    const int64_t far = 4 * kSamples + 64;
    const Case cases[] = {
        // plain runs: the whole chunk
        {"uniform", 5 * kOneFrame + 123, kOneFrame + 4321, 0, -1, far, false, true, kSamples},
        {"vibrato", 3 * kOneFrame + 77, 45000, 900, -1, far, false, true, kSamples},
        {"partner", kOneFrame, 30000, 2500, -1, far, true, true, kSamples},
        {"unscaled", 2 * kOneFrame + 9, 2 * kOneFrame, 0, -1, far, false, false, kSamples},
        {"below pitch", kOneFrame + 5, 4000, 333, -1, far, false, true, kSamples},
        // the first frame would be read before the data
        {"at frame 0", 32767, kOneFrame, 0, -1, far, false, true, 0},
        // steps over two frames are left to the eight-sample groups
        {"long uniform step", 2 * kOneFrame, 2 * kOneFrame + 1, 0, -1, far, false, true, 0},
        {"long step in group 5", 2 * kOneFrame, 40000, 700, 5 * 16 + 3, far, false, true, 5 * 16},
        // the end of the frames: a group starts at most 30 frames before the limit; at two frames
        // a step its last sample then reads the frame after the limit
        {"end, uniform", 100 * kOneFrame, 2 * kOneFrame, 0, -1, 100 + 2 * 16 * 9 + 31 + 1, false, true,
         10 * 16},
        {"end, one frame short", 100 * kOneFrame, 2 * kOneFrame, 0, -1, 100 + 2 * 16 * 9 + 31, false, true,
         9 * 16},
        {"end, varying", 10 * kOneFrame, 50000, 1500, -1, 400, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // exactly the frames the voice holds, so that a read past them shows under the address checks
        const std::vector<int16_t> wave = Frames(c.frames, 1);
        const std::vector<int16_t> partnerWave = Frames(c.frames, 2);
        std::vector<uint32_t> inc(kSamples + 16);
        std::vector<float> amp(kSamples + 16), a(kSamples + 16, -1.0f), b(kSamples + 16, -1.0f);
        for (int k = 0; k < kSamples; ++k) {
            inc[std::size_t(k)] = c.step + c.vary * uint32_t(k % 7);
            amp[std::size_t(k)] = 0.25f + 0.001f * float(k % 13);
        }
        if (c.longStepAt >= 0) inc[std::size_t(c.longStepAt)] = 2 * kOneFrame + 1;
        const int64_t limit = c.frames - 2;
        const WideReadInput in{wave.data(), c.partner ? partnerWave.data() : nullptr, c.scaled, limit,
                               inc.data(),  c.vary == 0 && c.longStepAt < 0,          c.step,   amp.data()};
        int64_t position = c.start;
        const int read = ReadPlainGroups16(in, position, a.data(), b.data(), 0, kSamples);
        ASSERT_EQ(read % 16, 0);
        if (c.expectRead >= 0) {
            EXPECT_EQ(read, c.expectRead);
        }
        int64_t wf = c.start;
        for (int k = 0; k < read; ++k) {
            const int64_t idx = wf >> 15;
            ASSERT_GE(idx, 1) << "sample " << k;
            ASSERT_LE(idx, limit) << "sample " << k;
            const float gain = c.scaled ? amp[std::size_t(k)] : 1.0f;
            const float want =
                float(engine::Interpolate3({wave.data(), 1}, idx - 1, idx, idx + 1, wf)) * gain;
            ASSERT_EQ(a[std::size_t(k)], want) << "sample " << k;
            if (c.partner) {
                const float p =
                    float(engine::Interpolate3({partnerWave.data(), 1}, idx - 1, idx, idx + 1, wf));
                ASSERT_EQ(b[std::size_t(k)], p * gain) << "sample " << k;
            }
            wf += inc[std::size_t(k)];
        }
        EXPECT_EQ(position, wf);
        if (c.expectRead < 0) {
            // it read up to where the next group could pass the frames' end
            EXPECT_GT(read, 0);
            EXPECT_GT((wf >> 15) + 30, limit);
        }
        EXPECT_EQ(a[std::size_t(read)], -1.0f) << "wrote past the groups it read";
    }
}
