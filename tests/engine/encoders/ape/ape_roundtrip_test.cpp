// Round trips through ffmpeg's APE decoder: what we encode must decode bit for bit.
#include "ApeTestUtil.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace apetest;
using namespace engine::ape;

namespace {

struct Case
{
    // Doubles as the file name, so it should be unique within a test. Only the pointer is kept:
    // the text must outlive the case.
    const char* name;
    int level;
    int channels;
    int bits;
    Signal signal;
    size_t frames;
};

void ExpectRoundTrip(const Case& c, const std::filesystem::path& dir)
{
    SCOPED_TRACE(c.name);
    // Seeding with the length gives inputs of different lengths different noise, yet the same
    // noise on each run.
    const auto pcm = MakePcm(c.signal, c.frames, c.channels, c.bits, static_cast<uint32_t>(c.frames));
    const auto file = dir / (std::string(c.name) + ".ape");
    ASSERT_EQ(EncodeFile(file.string(), pcm, c.channels, c.bits, c.level), Success);
    const Decoded d = DecodeWithFfmpeg(file, c.bits);
    EXPECT_EQ(d.errors, "");
    // Checked before the contents, so a lost or added block shows up as a length and not just as
    // differing samples.
    ASSERT_EQ(d.pcm.size(), pcm.size());
    EXPECT_TRUE(d.pcm == pcm) << "decoded samples differ";
}

} // namespace

TEST(ApeRoundTrip, EveryLevelShortInputs)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const auto dir = testsupport::FreshTempDir("ape_levels");
    // Twenty files in all: five levels, mono and stereo, 16 and 24 bits. At 30000 blocks each
    // stays well inside a single frame.
    for (int level : {1000, 2000, 3000, 4000, 5000}) {
        for (int channels : {1, 2}) {
            for (int bits : {16, 24}) {
                char name[32];
                std::snprintf(name, sizeof name, "l%d_c%d_b%d", level, channels, bits);
                // The case points into the local `name`, which holds because the call returns
                // before the buffer goes out of scope.
                ExpectRoundTrip({name, level, channels, bits, Signal::Music, 30000}, dir);
            }
        }
    }
}

// Frame boundaries (one frame is 294912 blocks) and signals that push the predictor and the
// residual coder to their extremes: full-scale noise (large pivots, escapes), square waves,
// DC and silence.
TEST(ApeRoundTripSlow, FrameBoundariesAndExtremeSignals)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const auto dir = testsupport::FreshTempDir("ape_boundaries");
    const size_t frame = BlocksPerFrame;
    // The lengths around a frame decide how the last one ends: frame_exact leaves no rest,
    // frame_plus_one (294913) leaves a final frame of a single block, and three_frames ends
    // exactly on its third. The shorter rows vary level, depth and channel count for the extreme
    // signals.
    const Case cases[] = {
        {"one_sample_16", 2000, 2, 16, Signal::Music, 1},
        {"one_sample_24_mono", 2000, 1, 24, Signal::Noise, 1},
        {"partial_chunk", 2000, 2, 16, Signal::Noise, 4095},
        {"frame_minus_one", 2000, 2, 16, Signal::Music, frame - 1},
        {"frame_exact", 1000, 2, 24, Signal::Music, frame},
        {"frame_plus_one", 2000, 2, 24, Signal::Noise, frame + 1},
        {"three_frames", 2000, 2, 16, Signal::Music, 3 * frame},
        {"noise_16_fast", 1000, 2, 16, Signal::Noise, 100000},
        {"noise_24_insane", 5000, 2, 24, Signal::Noise, 50000},
        {"square_16", 2000, 2, 16, Signal::Square, 100000},
        {"square_24", 4000, 2, 24, Signal::Square, 100000},
        {"square_24_mono", 2000, 1, 24, Signal::Square, 100000},
        {"square_24_insane", 5000, 2, 24, Signal::Square, 100000},
        {"square_24_mono_insane", 5000, 1, 24, Signal::Square, 100000},
        {"dc_24", 3000, 2, 24, Signal::Dc, 100000},
        {"silence_16", 2000, 2, 16, Signal::Silence, 100000},
    };
    // A failed ASSERT inside the helper returns from the helper alone, so the remaining cases
    // still run.
    for (const Case& c : cases)
        ExpectRoundTrip(c, dir);
}
