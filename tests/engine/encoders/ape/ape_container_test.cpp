// File layout, buffering, tags and failures of the APE compressor.
#include "ApeTestUtil.h"
#include "engine/encoders/ape/ApeTag.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace apetest;
using namespace engine::ape;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    const std::string text = ReadText(path);
    return {text.begin(), text.end()};
}

// Builds the value from single bytes, so host byte order and alignment do not matter. Nothing
// checks bounds: at + 3 must lie inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

TEST(ApeContainer, ChunkedWritingGivesTheSameFile)
{
    const auto dir = testsupport::FreshTempDir("ape_chunks");
    // 20001 frames of 4 bytes are 80004 bytes. Pieces of 7 leave a last piece of 1 byte and pieces
    // of 4096 one of 2180, so short endings are covered too.
    const auto pcm = MakePcm(Signal::Music, 20001, 2, 16);
    ASSERT_EQ(EncodeFile((dir / "whole.ape").string(), pcm, 2, 16, 2000), Success);
    const auto whole = ReadBytes(dir / "whole.ape");
    // Pieces that split samples, blocks and the compressor's own buffer anywhere.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{32771}}) {
        SCOPED_TRACE(piece);
        const auto file = dir / ("piece" + std::to_string(piece) + ".ape");
        ASSERT_EQ(EncodeFile(file.string(), pcm, 2, 16, 2000, piece), Success);
        EXPECT_TRUE(ReadBytes(file) == whole);
    }
}

TEST(ApeContainer, HeaderAndReservedSeekTablePatchedAtFinish)
{
    const auto dir = testsupport::FreshTempDir("ape_layout");
    // Two full frames and a third of 5 blocks, so the frame count and the final frame's block
    // count have different values to check.
    const size_t blocks = 2 * size_t{BlocksPerFrame} + 5;
    const auto file = dir / "layout.ape";
    ASSERT_EQ(EncodeFile(file.string(), MakePcm(Signal::Silence, blocks, 2, 24), 2, 24, 3000, 0, 48000),
              Success);
    const auto b = ReadBytes(file);
    ASSERT_GT(b.size(), 200u);

    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MAC ");
    EXPECT_EQ(Le16(b, 4), 3990);
    EXPECT_EQ(Le32(b, 8), 52u);
    EXPECT_EQ(Le32(b, 12), 24u);
    // Unknown length: room for 4 GiB of input was reserved at the start.
    const uint32_t frameInput = BlocksPerFrame * 6;
    // Rounds up so that a partly filled frame has an entry as well; the sum is done in 64 bits
    // because it would overflow 32. A frame of 294912 blocks is 1769472 bytes here, which gives
    // 2428 entries.
    const uint32_t entries = static_cast<uint32_t>((0xFFFFFFFFull + frameInput - 1) / frameInput);
    EXPECT_EQ(Le32(b, 16), entries * 4);
    EXPECT_EQ(Le32(b, 20), 0u); // no stored WAV header
    // Frames start behind the whole reserved table, however little of it is used: 52 + 24 + 2428 *
    // 4 = 9788.
    const uint32_t firstFrame = 52 + 24 + entries * 4;
    EXPECT_EQ(Le32(b, 24), b.size() - firstFrame); // frame data bytes
    EXPECT_EQ(Le32(b, 28), 0u);

    EXPECT_EQ(Le16(b, 52), 3000);
    EXPECT_EQ(Le16(b, 54), 32 | 8); // WAV header made on decoding, 24-bit
    EXPECT_EQ(Le32(b, 56), BlocksPerFrame);
    EXPECT_EQ(Le32(b, 60), 5u); // blocks in the final frame
    EXPECT_EQ(Le32(b, 64), 3u); // frames
    EXPECT_EQ(Le16(b, 68), 24);
    EXPECT_EQ(Le16(b, 70), 2);
    EXPECT_EQ(Le32(b, 72), 48000u);

    // Absolute frame offsets, word-aligned and increasing; the unused rest stays zero.
    EXPECT_EQ(Le32(b, 76), firstFrame);
    EXPECT_GT(Le32(b, 80), Le32(b, 76));
    EXPECT_GT(Le32(b, 84), Le32(b, 80));
    // An offset below the file size shows that the short third frame has data of its own.
    EXPECT_LT(Le32(b, 84), b.size());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Le32(b, 76 + 4 * i) % 4, 0u);
    // Three entries are in use, so the zeros begin at 76 + 3 * 4 = 88. ASSERT stops at the first
    // wrong entry instead of reporting thousands.
    for (size_t at = 88; at < firstFrame; at += 4)
        ASSERT_EQ(Le32(b, at), 0u) << at;
}

TEST(ApeContainer, AnnouncedSizeLimitsTableAndInput)
{
    const auto dir = testsupport::FreshTempDir("ape_announced");
    Compressor c;
    WaveFormatEx format;
    ASSERT_EQ(FillWaveFormatEx(&format, 44100, 16, 2), Success);
    EXPECT_EQ(format.BlockAlign, 4);
    EXPECT_EQ(format.AvgBytesPerSec, 176400u);
    const auto path = (dir / "a.ape").string();
    // 400 bytes are 100 blocks, far less than one frame, so a single table entry is enough.
    ASSERT_EQ(c.Start(path, format, 400, CompressionNormal), Success);
    EXPECT_EQ(c.SeekTableCapacity(), 1u);
    int available = 0;
    uint8_t* buffer = c.LockBuffer(available);
    ASSERT_NE(buffer, nullptr);
    // The space on offer is capped by the announced length that is still open.
    EXPECT_EQ(available, 400);
    std::fill(buffer, buffer + 400, uint8_t{1});
    EXPECT_EQ(c.UnlockBuffer(400, true), Success);
    // Full: no more space is offered, so a caller that stops on zero cannot loop for ever.
    EXPECT_EQ(c.LockBuffer(available), nullptr);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(c.Finish(), Success);
    // The parts before the audio take 52 + 24 + 4 = 80 bytes, so the total divides by 4 only if
    // the frame data is filled up to whole words.
    EXPECT_EQ(ReadBytes(path).size() % 4, 0u);
}

TEST(ApeContainer, NoAudioOrUnfinishedLeavesNoFile)
{
    const auto dir = testsupport::FreshTempDir("ape_empty");
    WaveFormatEx format;
    FillWaveFormatEx(&format, 44100, 16, 2);
    {
        Compressor c;
        ASSERT_EQ(c.Start((dir / "empty.ape").string(), format, -1, CompressionNormal), Success);
        // Start already creates the file, so its absence below means that Finish removed it.
        EXPECT_TRUE(fs::exists(dir / "empty.ape"));
        EXPECT_EQ(c.Finish(), ErrorNoAudio);
        EXPECT_FALSE(fs::exists(dir / "empty.ape"));
    }
    {
        // Less than one block is no audio either.
        Compressor c;
        ASSERT_EQ(c.Start((dir / "partial.ape").string(), format, -1, CompressionNormal), Success);
        int available = 0;
        ASSERT_NE(c.LockBuffer(available), nullptr);
        // Three bytes are accepted, as later data could complete the 4-byte block; only Finish can
        // tell that none came.
        EXPECT_EQ(c.UnlockBuffer(3, true), Success);
        EXPECT_EQ(c.Finish(), ErrorNoAudio);
        EXPECT_FALSE(fs::exists(dir / "partial.ape"));
    }
    {
        APE_COMPRESS_HANDLE h = c_APECompress_Create(nullptr);
        ASSERT_EQ(c_APECompress_Start(h, (dir / "dropped.ape").c_str(), &format, -1, 2000, nullptr, 0),
                  Success);
        // Destroy without Finish has to remove the partial file by itself.
        c_APECompress_Destroy(h); // never finished
        EXPECT_FALSE(fs::exists(dir / "dropped.ape"));
    }
}

TEST(ApeContainer, RefusedCalls)
{
    const auto dir = testsupport::FreshTempDir("ape_refused");
    const auto path = (dir / "x.ape").string();
    WaveFormatEx good;
    FillWaveFormatEx(&good, 44100, 16, 2);
    WaveFormatEx eightBit;
    FillWaveFormatEx(&eightBit, 44100, 8, 2);
    WaveFormatEx threeChannels;
    FillWaveFormatEx(&threeChannels, 44100, 16, 3);
    // Passed in all cases, but only the "header data" row gives it a length other than zero.
    const uint8_t header[4] = {};
    struct Case
    {
        const char* name;
        std::string path;
        WaveFormatEx format;
        int level;
        int headerBytes;
        int expected;
    };
    // Each row differs from a working start in one point, so the expected code belongs to that
    // point. The working start itself is run after the loop.
    const Case cases[] = {
        {"level 1500", path, good, 1500, 0, ErrorInvalidParameter},
        {"level 6000", path, good, 6000, 0, ErrorInvalidParameter},
        {"8-bit", path, eightBit, 2000, 0, ErrorUnsupportedFormat},
        {"3 channels", path, threeChannels, 2000, 0, ErrorUnsupportedFormat},
        {"header data", path, good, 2000, 4, ErrorUnsupportedFormat},
        {"no folder", (dir / "missing" / "x.ape").string(), good, 2000, 0, ErrorOpenFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressor compressor;
        EXPECT_EQ(compressor.Start(c.path, c.format, -1, c.level, header, c.headerBytes), c.expected);
        // Starts at 1 so that the zero checked below must have been written by LockBuffer.
        int available = 1;
        EXPECT_EQ(compressor.LockBuffer(available), nullptr);
        EXPECT_EQ(available, 0);
        // A refused start must not create the file, not even an empty one.
        EXPECT_FALSE(fs::exists(c.path));
    }
    EXPECT_EQ(FillWaveFormatEx(nullptr, 44100, 16, 2), ErrorInvalidParameter);

    Compressor c;
    ASSERT_EQ(c.Start(path, good, -1, 2000), Success);
    int available = 0;
    ASSERT_NE(c.LockBuffer(available), nullptr);
    EXPECT_EQ(c.UnlockBuffer(available + 1, true), ErrorInvalidParameter); // more than offered
    // The refused unlock leaves the lock in place: these 4 bytes, one block, are taken without
    // another LockBuffer.
    EXPECT_EQ(c.UnlockBuffer(4, true), Success);
    EXPECT_EQ(c.Finish(), Success);
    EXPECT_EQ(c.Finish(), ErrorInvalidParameter);
}

TEST(ApeTag, SimpleTagReadByFfprobeAndReplaced)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const auto dir = testsupport::FreshTempDir("ape_tag");
    const auto file = dir / "t.ape";
    const auto pcm = MakePcm(Signal::Music, 5000, 2, 16);
    ASSERT_EQ(EncodeFile(file.string(), pcm, 2, 16, 2000), Success);
    // Size without a tag, the baseline for the length check after the second tagging.
    const auto size = fs::file_size(file);

    ASSERT_EQ(TagFileSimple(file.c_str(), "Ärtist", "Album", "t", "Made with Corvalune2", nullptr, "2026",
                            "7", true, false),
              Success);
    // Prints the bare tag lines, so comparing the whole output also catches an extra tag or a
    // changed order.
    const std::string probe =
        "ffprobe -v error -show_entries format_tags -of default=nw=1 '" + file.string() + "'";
    EXPECT_EQ(RunCapture(probe), "TAG:Artist=Ärtist\nTAG:Album=Album\nTAG:Title=t\nTAG:Comment=Made with "
                                 "Corvalune2\nTAG:Year=2026\nTAG:Track=7\n");

    // A second tag replaces the first; empty and missing values are left out.
    ASSERT_EQ(
        TagFileSimple(file.c_str(), "", nullptr, "t", "Made with Corvalune2", "", "2026", "", true, false),
        Success);
    EXPECT_EQ(RunCapture(probe), "TAG:Title=t\nTAG:Comment=Made with Corvalune2\nTAG:Year=2026\n");
    const auto tag = BuildApeTag({{"Title", "t"}, {"Comment", "Made with Corvalune2"}, {"Year", "2026"}});
    // Audio plus exactly one tag: had the first tag stayed under the second, the file would be
    // longer.
    EXPECT_EQ(fs::file_size(file), size + tag.size());

    // Decoding the tagged file shows that adding and replacing tags left the audio as it was.
    const Decoded d = DecodeWithFfmpeg(file, 16);
    EXPECT_EQ(d.errors, "");
    EXPECT_TRUE(d.pcm == pcm);

    EXPECT_EQ(TagFileSimple((dir / "none.ape").c_str(), "a", "b", "c", "d", "", "e", "f", true, false),
              ErrorOpenFile);
    // Tagging a missing file must fail without creating it.
    EXPECT_FALSE(fs::exists(dir / "none.ape"));
}

TEST(ApeTag, LayoutOfHeaderItemsAndFooter)
{
    const auto tag = BuildApeTag({{"Title", "ab"}, {"Genre", ""}});
    // The empty Genre is left out. Title takes 8 bytes of length and flags, 6 for the key with its
    // zero and 2 for the value; with header and footer that makes 80.
    ASSERT_EQ(tag.size(), 32u + (8 + 6 + 2) + 32u);
    const std::vector<uint8_t> b(tag.begin(), tag.end());
    // Header at 0 and footer at 48 share the same fields apart from the flags, which are checked
    // separately below.
    for (size_t frame : {size_t{0}, tag.size() - 32}) {
        EXPECT_EQ(std::string(b.begin() + frame, b.begin() + frame + 8), "APETAGEX");
        EXPECT_EQ(Le32(b, frame + 8), 2000u);
        EXPECT_EQ(Le32(b, frame + 12), 16u + 32u); // items and footer
        EXPECT_EQ(Le32(b, frame + 16), 1u);
    }
    // Flags sit 20 bytes into each 32-byte block, so the footer's are at 48 + 20 = 68, which is 12
    // before the end.
    EXPECT_EQ(Le32(b, 20), 0xA0000000u);              // header: has header, is header
    EXPECT_EQ(Le32(b, tag.size() - 12), 0x80000000u); // footer: has header
    EXPECT_EQ(Le32(b, 32), 2u);                       // value length
    // The item starts at 32 and its key at 40. The explicit length 8 is needed because the literal
    // would otherwise end at its inner zero.
    EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 48), std::string("Title\0ab", 8));

    // The footer finds the whole tag again; anything else is no tag.
    EXPECT_EQ(ExistingTagBytes(tag.data() + tag.size() - 32, tag.size()), tag.size());
    // A file of 79 bytes cannot hold the 80 bytes the footer asks for, so the result is 0.
    EXPECT_EQ(ExistingTagBytes(tag.data() + tag.size() - 32, tag.size() - 1), 0u);
    EXPECT_EQ(ExistingTagBytes(tag.data(), tag.size()), 0u); // a header is not a footer
}
