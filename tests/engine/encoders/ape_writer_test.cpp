// The APE writer: our compressor behind the writer shape, checked with ffmpeg and ffprobe.
#include "EncoderTestUtil.h"
#include "engine/encoders/ApeWriter.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;
using namespace enctest;
namespace fs = std::filesystem;

namespace {

// Decodes into a file next to the input, because Run joins stdout and stderr and would mix PCM
// with messages. What Run returns is then ffmpeg's error text alone, empty when it had nothing to
// report.
std::vector<uint8_t> DecodeRaw(const fs::path& file, int bits, std::string& errors)
{
    const fs::path raw = file.string() + ".raw";
    const auto r = Run("ffmpeg -nostdin -v error -err_detect crccheck -y -i " + Quote(file.string()) +
                       " -f " + (bits == 16 ? "s16le " : "s24le ") + Quote(raw.string()));
    errors = r.output;
    return ReadFile(raw);
}

} // namespace

TEST(ApeWriter, DecodesBitExactWithTitleCommentAndYearOnly)
{
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const fs::path dir = testsupport::FreshTempDir("ape_writer_exact");
    // The tag values are globals, so they are set to empty here and nothing from elsewhere can add
    // a tag.
    MetaTagScope none("", "", "", "");
    // Blocks far larger than the compressor's free space, and small ones, both arrive whole.
    const struct
    {
        int bits;
        uint32_t rate;
        uint32_t blockFrames;
    } cases[] = {{16, 44100, 3 * ape::Compressor::ChunkBlocks + 5}, {24, 96000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // A little over a second and not a whole number of blocks: 96777 frames in blocks of 1000
        // end with one of 777.
        const auto pcm = MakeTone(c.rate + 777, c.rate, c.bits);
        TMACOut writer;
        const std::string base = "song" + std::to_string(c.bits);
        // The name goes in with .wav and the file comes out with .ape; the title tag is the name
        // without extension.
        ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, base + ".wav", c.rate), pcm, c.bits, c.blockFrames));
        const fs::path out = dir / (base + ".ape");
        EXPECT_EQ(writer.FileName(), out.string());
        std::string errors;
        EXPECT_TRUE(DecodeRaw(out, c.bits, errors) == pcm) << "decoded samples differ from the input";
        EXPECT_EQ(errors, "");

        const auto probe = Probe(out);
        EXPECT_EQ(probe.at("codec_name"), "ape");
        EXPECT_EQ(probe.at("sample_rate"), std::to_string(c.rate));
        EXPECT_EQ(probe.at("channels"), "2");
        std::vector<std::string> tags;
        // Probe returns stream values as well, so keys are filtered by prefix. The map is sorted
        // by key, which fixes the order Comment, Title, Year, and comparing the full list catches
        // unwanted tags.
        for (const auto& [key, value] : probe)
            if (key.rfind("TAG:", 0) == 0) tags.push_back(key + "=" + value);
        EXPECT_EQ(tags, (std::vector<std::string>{"TAG:Comment=Made with Corvalune2", "TAG:Title=" + base,
                                                  "TAG:Year=" + CurrentYear()}));
    }
}

TEST(ApeWriter, MetaValuesWrittenGenreNever)
{
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe not installed";
    const fs::path dir = testsupport::FreshTempDir("ape_writer_meta");
    // Genre is filled in on purpose: its absence below then shows that the writer leaves it out,
    // not that there was nothing to write.
    MetaTagScope meta("Ärtist", "Album", "3", "Rock");
    TMACOut writer;
    ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, "m.mid"), MakeTone(4000, 44100, 16), 16));
    const auto probe = Probe(dir / "m.ape");
    EXPECT_EQ(probe.at("TAG:Artist"), "Ärtist");
    EXPECT_EQ(probe.at("TAG:Album"), "Album");
    EXPECT_EQ(probe.at("TAG:Track"), "3");
    EXPECT_EQ(probe.at("TAG:Title"), "m");
    EXPECT_EQ(probe.count("TAG:Genre"), 0u);
}

TEST(ApeWriter, LevelPropertyAndRefusedStarts)
{
    const fs::path dir = testsupport::FreshTempDir("ape_writer_level");
    MetaTagScope none("", "", "", "");
    TMACOut writer;
    EXPECT_EQ(writer.CompressionLevel(), 2000);
    EXPECT_EQ(writer.MaxAudioBytes(), -1);
    // 2500 is not a level, so the setter ignores it and the old value stays.
    writer.SetCompressionLevel(2500);
    EXPECT_EQ(writer.CompressionLevel(), 2000);
    writer.SetCompressionLevel(4000);
    ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, "l.wav"), MakeTone(3000, 44100, 16), 16));
    const auto bytes = ReadFile(dir / "l.ape");
    ASSERT_GT(bytes.size(), 54u);
    // The level is the first field after the 52-byte block at the start, low byte first: 160 + 15
    // * 256 = 4000.
    EXPECT_EQ(bytes[52] | bytes[53] << 8, 4000); // level in the header

    // Float data is the codec refusing; a missing folder fails without a text.
    TMACOut floats;
    std::vector<uint8_t> block(64);
    WriterSettings s = SettingsFor(dir, "f.wav");
    s.StereoBuffer = block.data();
    s.BitsPerSample = 32;
    EXPECT_FALSE(floats.Prepare(s));
    EXPECT_EQ(floats.ErrorText(), "Failed to init codec");
    TMACOut nowhere;
    // The settings are built afresh, so the 32 bits of the previous start do not carry over and
    // the folder is what fails.
    s = SettingsFor(dir / "missing", "n.wav");
    s.StereoBuffer = block.data();
    EXPECT_FALSE(nowhere.Prepare(s));
    EXPECT_EQ(nowhere.ErrorText(), "no such file or directory"); // the reason the engine shows
    // After a failed Prepare there is nothing to write to, and output has to report that instead
    // of crashing.
    EXPECT_FALSE(nowhere.DoOutput(4));
    EXPECT_FALSE(fs::exists(dir / "f.ape"));
}

TEST(ApeWriter, EmptyRenderOrFullCompressorLeavesNoFile)
{
    const fs::path dir = testsupport::FreshTempDir("ape_writer_empty");
    std::vector<uint8_t> block(4096, 1);
    {
        auto writer = MakeWriter(AudioFileKind::Ape);
        ASSERT_NE(writer, nullptr);
        WriterSettings s = SettingsFor(dir, "empty.wav");
        s.StereoBuffer = block.data();
        ASSERT_TRUE(writer->Prepare(s));
        // An empty block is not an error in itself; it is Done that fails, because no audio ever
        // arrived.
        EXPECT_TRUE(writer->DoOutput(0));
        EXPECT_FALSE(writer->Done());
        EXPECT_FALSE(fs::exists(dir / "empty.ape"));
    }
    {
        // More audio than announced: the writer says so instead of dropping the rest.
        TMACOut writer;
        // Announces 1000 bytes, so the 4096-byte block below brings 3096 too many.
        writer.SetMaxAudioBytes(1000);
        WriterSettings s = SettingsFor(dir, "full.wav");
        s.StereoBuffer = block.data();
        ASSERT_TRUE(writer.Prepare(s));
        EXPECT_FALSE(writer.DoOutput(4096));
        EXPECT_EQ(writer.ErrorText(), WriteFailedText(ape::ErrorTooMuchAudio));
        // Done cannot turn an earlier failure into success, and the partly written file is gone
        // afterwards.
        EXPECT_FALSE(writer.Done());
        EXPECT_FALSE(fs::exists(dir / "full.ape"));
    }
}
