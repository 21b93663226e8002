// Round trips through ffmpeg's APE decoder: what we encode must decode bit for bit.
#include "ApeTestUtil.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace apetest;
using namespace engine::ape;

namespace {

struct Case
{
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
    const auto pcm = MakePcm(c.signal, c.frames, c.channels, c.bits, static_cast<uint32_t>(c.frames));
    const auto file = dir / (std::string(c.name) + ".ape");
    ASSERT_EQ(EncodeFile(file.string(), pcm, c.channels, c.bits, c.level), Success);
    const Decoded d = DecodeWithFfmpeg(file, c.bits);
    EXPECT_EQ(d.errors, "");
    ASSERT_EQ(d.pcm.size(), pcm.size());
    EXPECT_TRUE(d.pcm == pcm) << "decoded samples differ";
}

} // namespace

TEST(ApeRoundTrip, EveryLevelShortInputs)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed";
    const auto dir = testsupport::FreshTempDir("ape_levels");
    for (int level : {1000, 2000, 3000, 4000, 5000}) {
        for (int channels : {1, 2}) {
            for (int bits : {16, 24}) {
                const std::string name = "l" + std::to_string(level) + "_c" + std::to_string(channels) + "_b" +
                                         std::to_string(bits);
                ExpectRoundTrip({name.c_str(), level, channels, bits, Signal::Music, 30000}, dir);
            }
        }
    }
}
