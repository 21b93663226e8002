/*
 * Checks how rendered samples become WAV files and how those files are named. Floats on the 16-bit
 * scale are rounded and packed by the conversions, and the writer puts the bytes after a header
 * whose two size fields stay zero until Finish fills them in. Abandon takes the place of Finish
 * when a render fails, and removes the file. The naming tests work on strings alone and touch no
 * disk. Expected values are written out as literals where possible; the four-at-a-time code is
 * instead held against the one-sample functions or a plain formula.
 */
#include "engine/OutputFiles.h"
#include "engine/FrameLoops.h"
#include "engine/RoundFour.h"
#include "engine/Rounding.h"
#include "engine/WavWriter.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using namespace engine;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> b)
{
    std::vector<uint8_t> v;
    for (int x : b)
        v.push_back(uint8_t(x));
    return v;
}

} // namespace

TEST(RenderWav, HeadersAreGoldenBytes)
{
    // 44100 Hz: 0xAC44. Average bytes 176400 (0x2B110), 264600 (0x40998), 352800 (0x56220).
    const auto pcm16 = Bytes({'R',  'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ',  16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                              0x02, 0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0});
    const auto pcm24 = Bytes({'R',  'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                              ' ',  16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x98, 0x09,
                              0x04, 0,   6,   0,   24, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0});
    // Float differs in more than its sample size: the format code is 3 and the fmt chunk has 18
    // bytes, the last two being a zero extension length. The header is thus 46 bytes long, not 44.
    const auto flt = Bytes({'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
                            18,  0,   0,   0,   3, 0, 2,   0,   0x44, 0xAC, 0,   0,   0x20, 0x62, 0x05, 0,
                            8,   0,   32,  0,   0, 0, 'd', 'a', 't',  'a',  0,   0,   0,    0});
    EXPECT_EQ(WavHeader(WavBits16, 44100), pcm16);
    EXPECT_EQ(WavHeader(WavBits24, 44100), pcm24);
    EXPECT_EQ(WavHeader(WavBitsFloat, 44100), flt);
    // The data size follows 12 bytes of RIFF header, 8 of fmt chunk header, 16 of fmt body and the
    // 4 letters of data: 40. The two extra fmt bytes of float make it 42.
    EXPECT_EQ(WavDataSizeOffset(WavBits16), 40u);
    EXPECT_EQ(WavDataSizeOffset(WavBitsFloat), 42u);
}

TEST(RenderWav, SampleConversionLimits)
{
    // Halves round to the even neighbour, so 1.5 and 2.5 both give 2. The 24-bit value is the
    // sample times 256, which keeps the fraction: 0.5 gives 128. Its upper bound is 32767 * 256 =
    // 8388352, not the largest 24-bit number, so 40000 ends there too.
    struct Case
    {
        float in;
        int16_t s16;
        int32_t s24;
    } cases[] = {
        {0.0f, 0, 0},
        {32767.0f, 32767, 8388352},
        {-32768.0f, -32768, -8388608},
        {40000.0f, 32767, 8388352},
        {-40000.0f, -32768, -8388608},
        {0.5f, 0, 128},
        {1.5f, 2, 384},
        {2.5f, 2, 640},
        {-1.5f, -2, -384},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWav16(c.in), c.s16) << c.in;
        EXPECT_EQ(ToWav24(c.in), c.s24) << c.in;
    }
    const float l[1] = {32767.0f}, r[1] = {-32768.0f};
    // Room for one stereo frame of the larger kind: 24-bit fills 6 bytes, float all 8.
    uint8_t out[8];
    ConvertFrames(l, r, 1, WavBits24, out);
    // Low byte first, left before right: 8388352 is 0x7FFF00, and -8388608 is 0x800000 in 24 bits.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), Bytes({0x00, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    ConvertFrames(l, r, 1, WavBitsFloat, out);
    float f[2];
    std::memcpy(f, out, 8);
    EXPECT_FLOAT_EQ(f[0], 1.0f);
    // Float samples are divided by 32767 and not clamped, so the lowest 16-bit value lands just
    // below -1.
    EXPECT_FLOAT_EQ(f[1], -32768.0f / 32767.0f);
}

// The block conversions, four samples at a time, give each sample what the one-sample conversions
// give it, up to the bounds and past them, the samples after the last four included.
TEST(RenderWav, BlockConversionMatchesTheSampleConversion)
{
    // There are 19 values, four whole fours and three left over, so the code for the remainder
    // runs as well.
    const std::vector<float> in = {0.5f,     1.5f,      2.5f,     -0.5f,     -1.5f,   -2.5f,  32767.4f,
                                   32767.5f, -32768.5f, 40000.0f, -40000.0f, 1e30f,   -1e30f, -0.0f,
                                   1e9f,     -1e9f,     2.0e9f,   -2.5e9f,   12345.5f};
    // The right channel is the left one reversed, so swapped channels would show, and the values
    // at the end of one row stand in a whole four of the other.
    const std::vector<float> l = in, r(in.rbegin(), in.rend());
    std::vector<uint8_t> out(4 * in.size());
    ConvertFrames(l.data(), r.data(), uint32_t(in.size()), WavBits16, out.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        int16_t lr[2];
        std::memcpy(lr, out.data() + 4 * i, 4);
        EXPECT_EQ(lr[0], ToWav16(l[i])) << l[i];
        EXPECT_EQ(lr[1], ToWav16(r[i])) << r[i];
    }
    // the 32-bit rounding the line and the meters take, with a gain: four at a time (the baseline
    // build's), and a row whose last samples are not a whole four (this machine's build)
    const auto expected = [](float v) {
        // The product is taken in float before it is widened, since doing it in double could round
        // differently. The clamp comes before the cast because converting an out-of-range value to
        // an integer is undefined: 2.0e9 * 1.5 is 3e9 and must end at 2147483647. Double holds
        // both bounds exactly, which float does not.
        return int32_t(std::clamp(RoundHalfEven(double(v * 1.5f)), -2147483648.0, 2147483647.0));
    };
    // Stops after 16 values, as each call reads four; the last three are covered by the row below.
    for (std::size_t i = 0; i + 4 <= in.size(); i += 4) {
        int32_t got[4];
        RoundClamped4(in.data() + i, 1.5f, -2147483648.0, 2147483647.0, got);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], expected(in[i + k])) << in[i + k];
    }
    std::vector<int32_t> row(in.size());
    RoundClampedRow(in.data(), 1.5f, -2147483648.0, 2147483647.0, row.data(), uint32_t(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(row[i], expected(in[i])) << in[i];
}

TEST(RenderWav, SizesArePatchedAtTheEnd)
{
    const auto dir = testsupport::FreshTempDir("render_wav_sizes");
    for (int depth : {WavBits16, WavBits24, WavBitsFloat}) {
        const auto path = dir / ("out" + std::to_string(depth) + ".wav");
        WavFileWriter w;
        ASSERT_TRUE(w.Open(path, depth, 48000));
        const uint32_t frames = 3001; // not a whole block
        std::vector<uint8_t> data(frames * WavFrameBytes(depth), 0x11);
        ASSERT_TRUE(w.Write(data.data(), data.size()));
        ASSERT_TRUE(w.Finish());
        const auto bytes = testsupport::ReadBytes(path);
        const uint32_t headerLen = depth == WavBitsFloat ? 46 : 44;
        ASSERT_EQ(bytes.size(), headerLen + data.size());
        auto u32 = [&](std::size_t o) {
            // The top byte is made unsigned before its shift, since shifting it as an int could
            // reach the sign bit.
            return bytes[o] | bytes[o + 1] << 8 | bytes[o + 2] << 16 | uint32_t(bytes[o + 3]) << 24;
        };
        // The RIFF size leaves out its own 8 bytes of tag and length, so the header counts for 44
        // - 8 = 36, or 46 - 8 = 38 for float. 3001 frames of 16 bits are 12004 bytes, which gives
        // 12040.
        EXPECT_EQ(u32(4), data.size() + (depth == WavBitsFloat ? 38 : 36));
        EXPECT_EQ(u32(WavDataSizeOffset(depth)), data.size());
    }
}

TEST(RenderWav, UnwritableOutputLeavesNoFile)
{
    const auto dir = testsupport::FreshTempDir("render_wav_fail");
    WavFileWriter w;
    // The parent folder does not exist. Open must fail without creating it, or the check for an
    // empty folder at the end would fail too.
    EXPECT_FALSE(w.Open((dir / "missing" / "x.wav").string(), WavBits16, 44100));
    // A render that failed half-way removes what it wrote.
    const auto path = dir / "half.wav";
    // The same writer is used again, so a failed Open must leave it ready for another.
    ASSERT_TRUE(w.Open(path.string(), WavBits16, 44100));
    std::vector<uint8_t> block(4096);
    ASSERT_TRUE(w.Write(block.data(), block.size()));
    w.Abandon();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(RenderOutputNames, SongAndPlaylistNames)
{
    EXPECT_EQ(WithWavExtension("/tmp/song"), "/tmp/song.wav");
    EXPECT_EQ(WithWavExtension("/tmp/song.mp3"), "/tmp/song.mp3");
    // The dot in the folder name is not taken for an extension.
    EXPECT_EQ(WithWavExtension("/tmp/a.b/song"), "/tmp/a.b/song.wav");
    // The number picks the folder: 0 the song's own, 1 the third argument, 2 the fourth, with or
    // without a slash at its end.
    EXPECT_EQ(PlaylistOutputName("/m/song.mid", 0, "/arr/", "/audio"), "/m/song.wav");
    EXPECT_EQ(PlaylistOutputName("/m/song.mid", 1, "/arr/", "/audio"), "/arr/song.wav");
    EXPECT_EQ(PlaylistOutputName("/m/song.mid", 2, "/arr/", "/audio"), "/audio/song.wav");
    // An extension already there keeps its capitals.
    EXPECT_EQ(PlaylistOutputName("/m/Song.WAV", 0, "", ""), "/m/Song.WAV");
}

TEST(RenderOutputNames, ChannelAndBusFiles)
{
    // Makes a track that gets a file as it stands; each case changes only what it is about.
    auto track = [](int ch, std::string preset, int bus = 0) {
        ChannelFileTrack t;
        t.channel = ch;
        t.hasEvents = t.active = t.play = true;
        t.numNotes = 10;
        t.bankFile = "/banks/GM.sf2";
        t.presetName = std::move(preset);
        t.bus = bus;
        return t;
    };
    struct Case
    {
        const char* what;
        std::vector<ChannelFileTrack> tracks;
        ChannelFileOptions options;
        std::vector<std::string> names;
    };
    ChannelFileTrack vst1 = track(1, ""), vst2 = track(2, "");
    vst1.hasVsti = vst2.hasVsti = true;
    // Both tracks name the same instrument channel, so they share one file, named after both.
    vst1.vstiChannel = vst2.vstiChannel = 1;
    vst1.vstiName = vst2.vstiName = "Synth/One";
    ChannelFileTrack muted = track(3, "Muted");
    muted.play = false;
    // The first option counts channels from one, so channel 0 becomes CHL01; the second adds the
    // bank and preset names. Bus numbers are not shifted. A slash inside a name becomes an
    // underscore, so a preset called ../x/y cannot lead to another folder.
    const std::vector<Case> cases = {
        {"short names",
         {track(0, "Piano 1"), track(9, "Standard")},
         {},
         {"/o/song[CHL00].wav", "/o/song[CHL09].wav"}},
        {"numbered from one with long names",
         {track(0, "Piano 1")},
         {true, true},
         {"/o/song[CHL01,GM,Piano 1].wav"}},
        {"two channels on one bus",
         {track(0, "A", 3), track(1, "B", 3)},
         {false, true},
         {"/o/song[BUS03,GM,A+B].wav"}},
        {"shared instrument", {vst1, vst2}, {true, true}, {"/o/song[CHL02+03,VSTI\u00BBSynth_One].wav"}},
        {"unsafe preset name", {track(4, "../x/y")}, {false, true}, {"/o/song[CHL04,GM,.._x_y].wav"}},
        {"muted track has no file", {muted}, {}, {}},
    };
    for (const auto& c : cases) {
        // The arrays start all false for each case, so nothing carries over from the plan before.
        std::array<bool, 32> writing{}, hasNotes{};
        std::array<std::array<bool, 32>, 32> others{};
        const auto plan = PlanChannelFiles(c.tracks, c.options, "/o/song.wav", writing, others, hasNotes);
        std::vector<std::string> names;
        for (const auto& p : plan)
            names.push_back(p.name);
        // Compares the order and number of the files as well as their names; the muted track must
        // give an empty plan.
        EXPECT_EQ(names, c.names) << c.what;
    }
}
