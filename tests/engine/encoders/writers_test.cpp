// Every writer against the command-line oracles: ffprobe sees the right codec, rate, channels,
// duration and tags; flac and ogginfo accept the files.
#include "EncoderTestUtil.h"
#include "engine/encoders/AvEncoder.h"
#include "engine/encoders/FlacOut.h"
#include "engine/encoders/Mp3Out.h"
#include "engine/encoders/Mp4Out.h"
#include "engine/encoders/OggDecode.h"
#include "engine/encoders/VorbisOut.h"
#include "engine/encoders/WmaOut.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace engine;
using namespace enctest;
namespace fs = std::filesystem;

namespace {

struct FormatCase
{
    // The label is also the stem of the input name, so it comes back as the expected title tag. It
    // has to stay unique, or two rows could write the same file.
    const char* label;
    AudioFileKind kind;
    uint32_t rate;
    int bits;
    // For MP3, 0 keeps a constant bitrate and the presets used in these tests switch VBR on.
    int vbrPreset;
    uint32_t bitrate;
    const char* extension;
    const char* codec;
    double frameSeconds; // the duration tolerance: one codec frame (MP3: two, as ffprobe counts
                         // the encoder's delay and padding in the stream's frames)
    // ffprobe's tag names for title, artist, album, date and the "made with" text
    const char* titleTag;
    const char* artistTag;
    const char* albumTag;
    const char* dateTag;
    // Null leaves the check out, as in the two FLAC rows, where the text goes into the vendor
    // string instead.
    const char* madeWithTag;
};

// The tolerances follow from frame length and rate: 1024 / 44100 allows the AAC row about 23 ms,
// 4096 / 44100 the flac16 row about 93 ms. Ogg at 96000 Hz appears here with a preset, because the
// same rate with preset 0 is refused.
const FormatCase kFormats[] = {
    {"mp3_cbr", AudioFileKind::Mp3, 44100, 16, 0, 128, ".mp3", "mp3", 2 * 1152.0 / 44100, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:date", "TAG:comment"},
    {"mp3_vbr", AudioFileKind::Mp3, 48000, 16, 3, 128, ".mp3", "mp3", 2 * 1152.0 / 48000, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:date", "TAG:comment"},
    {"ogg_bitrate", AudioFileKind::Ogg, 44100, 16, 0, 192, ".ogg", "vorbis", 2048.0 / 44100, "TAG:Title",
     "TAG:Artist", "TAG:Album", "TAG:Year", "TAG:Comment"},
    {"ogg_quality", AudioFileKind::Ogg, 96000, 16, 4, 128, ".ogg", "vorbis", 2048.0 / 96000, "TAG:Title",
     "TAG:Artist", "TAG:Album", "TAG:Year", "TAG:Comment"},
    {"flac16", AudioFileKind::Flac, 44100, 16, 0, 128, ".flac", "flac", 4096.0 / 44100, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:date", nullptr},
    {"flac24", AudioFileKind::Flac, 96000, 24, 0, 128, ".flac", "flac", 4096.0 / 96000, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:date", nullptr},
    {"aac_m4a", AudioFileKind::Mp4, 44100, 16, 2, 128, ".m4a", "aac", 1024.0 / 44100, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:date", "TAG:comment"},
    {"wma", AudioFileKind::Wma, 44100, 16, 0, 128, ".wma", "wmav2", 2048.0 / 44100, "TAG:title", "TAG:artist",
     "TAG:album", "TAG:WM/Year", "TAG:copyright"},
};

bool OraclesPresent() { return HaveTool("ffprobe"); }

} // namespace

TEST(EncodedWriters, EachFormatProbesWithCodecRateDurationAndTags)
{
    if (!OraclesPresent())
        GTEST_SKIP() << "ffprobe not installed";
    const fs::path dir = testsupport::FreshTempDir("encoders_probe");
    MetaTagScope tags("Some Artist", "Some Album", "7", "Ambient");
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.label);
        auto writer = MakeWriter(f.kind);
        ASSERT_TRUE(writer);
        const uint32_t frames = f.rate * 3 + 1234; // a partial last block
        const auto pcm = MakeTone(frames, f.rate, f.bits);
        WriterSettings s;
        // The name goes in as .wav although no row produces that type. The writer swaps the
        // extension itself and reports the result through FileName().
        s.FileName = (dir / (std::string(f.label) + ".wav")).string();
        s.SamplesPerSec = f.rate;
        s.Bitrate = f.bitrate;
        s.VbrPreset = f.vbrPreset;
        ASSERT_TRUE(EncodeAll(*writer, s, pcm, f.bits)) << writer->ErrorText();
        const fs::path out = dir / (std::string(f.label) + f.extension);
        EXPECT_EQ(writer->FileName(), out.string());
        ASSERT_TRUE(fs::exists(out));

        auto probe = Probe(out);
        EXPECT_EQ(probe["codec_name"], f.codec);
        EXPECT_EQ(probe["sample_rate"], std::to_string(f.rate));
        EXPECT_EQ(probe["channels"], "2");
        // The division is done in double because whole numbers would lose the tail: 133534 / 44100
        // is about 3.028 s, not 3.
        const double expected = static_cast<double>(frames) / f.rate;
        EXPECT_NEAR(std::atof(probe["duration"].c_str()), expected, f.frameSeconds) << probe["duration"];
        EXPECT_EQ(probe[f.titleTag], f.label);
        EXPECT_EQ(probe[f.artistTag], "Some Artist");
        EXPECT_EQ(probe[f.albumTag], "Some Album");
        EXPECT_EQ(probe[f.dateTag], CurrentYear());
        // MP4 alone is held to an encoder tag. The expected text comes from the writer class, so
        // it follows whatever tool name that reports.
        if (f.kind == AudioFileKind::Mp4) {
            EXPECT_EQ(probe["TAG:encoder"], TMP4Out::ToolName());
        }
        if (f.madeWithTag) {
            EXPECT_EQ(probe[f.madeWithTag], "Made with Corvalune2");
        }
    }
}

namespace {

// Offset of the first MP3 frame: right after the ID3v2 tag.
size_t FirstFrameOffset(const std::vector<uint8_t>& file)
{
    // Anything without a complete ten-byte tag header counts as untagged and gives 0, which the
    // caller's check for an offset above 10 then catches.
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3')
        return 0;
    // ID3v2 stores the size in four bytes of seven bits each and leaves the ten header bytes out
    // of it. Size bytes 0, 0, 1, 44 mean 128 + 44 = 172, so the first frame would start at 182.
    return 10 + (file[6] << 21 | file[7] << 14 | file[8] << 7 | file[9]);
}

bool Contains(const std::vector<uint8_t>& data, size_t from, size_t to, const std::string& text)
{
    // Clamping the end first lets a caller pass a window that runs past a short file. The from <
    // to test then keeps an out-of-range start from being turned into an iterator.
    to = std::min(to, data.size());
    return from < to && std::search(data.begin() + from, data.begin() + to, text.begin(), text.end()) != data.begin() + to;
}

// Lets ffmpeg decode to raw 16-bit stereo and counts the bytes. Forcing two channels makes a frame
// four bytes whatever the source has, so 353108 bytes are 88277 frames.
size_t DecodedFrames(const fs::path& file)
{
    const auto r = enctest::Run("ffmpeg -v error -i " + Quote(file.string()) + " -f s16le -ac 2 - | wc -c");
    return r.exitCode == 0 ? std::stoul(r.output) / 4 : 0;
}

} // namespace

TEST(Mp3Writer, VbrHasLameTagAndConstantRateHasNone)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    const fs::path dir = testsupport::FreshTempDir("mp3_vbr_tag");
    const uint32_t frames = 44100 * 2 + 77;
    const auto pcm = MakeTone(frames, 44100, 16);
    struct Case { int preset; uint32_t bitrate; uint32_t configBitrate; uint32_t maximum; bool vbr; };
    // Preset 0 puts the bitrate into dwBitrate and leaves the maximum at 320. With a preset
    // dwBitrate is 0; preset 3 then carries its 128 as the maximum, while preset 5 with 192
    // expects a maximum of 0.
    for (const Case c : {Case{0, 128, 128, 320, false}, Case{3, 128, 0, 128, true}, Case{5, 192, 0, 0, true}}) {
        SCOPED_TRACE(c.preset);
        TMP3Out writer;
        const std::string name = "song" + std::to_string(c.preset) + ".wav";
        ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, name, 44100, c.bitrate, c.preset), pcm, 16));
        const BE_CONFIG_LHV1& cfg = writer.Config().format.LHV1;
        EXPECT_EQ(cfg.dwBitrate, c.configBitrate);
        EXPECT_EQ(cfg.dwMaxBitrate, c.maximum);
        EXPECT_EQ(cfg.bEnableVBR != 0, c.vbr);
        EXPECT_EQ(cfg.bWriteVBRHeader != 0, c.vbr);
        // Both modes run without the bit reservoir, so a frame does not borrow space from the ones
        // before it.
        EXPECT_EQ(cfg.bNoRes, 1);

        const fs::path out = dir / ("song" + std::to_string(c.preset) + ".mp3");
        const auto bytes = ReadFile(out);
        const size_t first = FirstFrameOffset(bytes);
        // An offset of 0 means no tag was found and 10 means an empty one, so both fail here.
        ASSERT_GT(first, 10u);
        ASSERT_LT(first + 4, bytes.size());
        EXPECT_EQ(bytes[first], 0xFF) << "an MP3 frame follows the tag";
        // LAME marks its header frame "Xing" for variable and "Info" for constant rate; either one
        // counts as a header. In MPEG-1 stereo the mark sits 36 bytes into the frame, after 4
        // header and 32 side-info bytes, well within the 200 searched.
        const bool xing = Contains(bytes, first, first + 200, "Xing") || Contains(bytes, first, first + 200, "Info");
        EXPECT_EQ(xing, c.vbr);
        // The encoder name follows the header's optional fields. With all of them present it
        // starts at 36 + 120 = 156, hence the wider window.
        EXPECT_EQ(Contains(bytes, first, first + 400, "LAME"), c.vbr);
        if (c.vbr) {
            // The header carries the encoder delay and padding: decoding gives back the input length.
            EXPECT_EQ(DecodedFrames(out), frames);
        }
    }
}

TEST(Mp3Writer, Id3TagHoldsTheFramesInOrder)
{
    MetaTagScope none("", "", "", "");
    // With empty tags the expected frames are just the title, year, comment and encoder, compared
    // byte for byte below.
    const std::vector<uint8_t> tag = TMP3Out::BuildTag("song");
    const std::string year = CurrentYear();
    std::string frames;
    // Builds one text frame: the id, a four-byte size, two flag bytes, an encoding byte of 0 for
    // Latin-1, then the text. The size counts the encoding byte too, so "song" gives 5. The
    // explicit length of 3 is needed because a plain literal would end at its first zero.
    auto text = [&frames](const char* id, const std::string& body) {
        frames += id;
        frames += std::string("\0\0\0", 3) + static_cast<char>(body.size() + 1) + std::string("\0\0\0", 3) + body;
    };
    text("TIT2", "song");
    text("TYER", year);
    // The comment text is 20 characters. The other 5 bytes are the encoding, the language "eng"
    // and the zero that ends an empty description.
    frames += "COMM" + std::string("\0\0\0", 3) + static_cast<char>(20 + 5) + std::string("\0\0\0eng\0", 7) +
              "Made with Corvalune2";
    text("TENC", "Corvalune2/LAME");
    // The tag size uses seven bits per byte, unlike the frame sizes. The frames take 15 + 15 + 35
    // + 26 = 91 bytes, so the last two size bytes are 0 and 91.
    std::string expected = std::string("ID3\3\0\0", 6) + std::string(2, '\0') +
                           static_cast<char>(frames.size() >> 7) + static_cast<char>(frames.size() & 0x7F) + frames;
    EXPECT_EQ(std::string(tag.begin(), tag.end()), expected);

    // A long title is cut to 255 characters; a title outside Latin-1 is written as UTF-16.
    const std::vector<uint8_t> longTag = TMP3Out::BuildTag(std::string(300, 'x'));
    // The first frame starts after the ten-byte tag header, and its size ends at bytes 6 and 7.
    // Adding the encoding byte makes it 256, which no longer fits the low byte alone.
    EXPECT_EQ(longTag[10 + 6] << 8 | longTag[10 + 7], 255 + 1);
    const std::vector<uint8_t> wide = TMP3Out::BuildTag("\xD0\x96");
    // The UTF-8 input D0 96 is U+0416. Its frame body is 5 bytes: encoding 1, the byte order mark
    // FF FE, and the character in little-endian order as 16 04.
    const std::vector<uint8_t> tit2 = {'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 1, 0xFF, 0xFE, 0x16, 0x04};
    EXPECT_TRUE(std::equal(tit2.begin(), tit2.end(), wide.begin() + 10));
}

TEST(FlacWriter, DecodesBitExactAndPassesFlacTest)
{
    if (!HaveTool("flac") || !HaveTool("metaflac"))
        GTEST_SKIP() << "flac tools not installed";
    const fs::path dir = testsupport::FreshTempDir("flac_exact");
    MetaTagScope none("", "", "", "");
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        // 89199 frames do not divide evenly into blocks of 4096, so the last block is a short one.
        const auto pcm = MakeTone(44100 * 2 + 999, 44100, bits);
        TFLACOut writer;
        const std::string base = "exact" + std::to_string(bits);
        ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, base + ".wav", 44100), pcm, bits));
        const fs::path out = dir / (base + ".flac");
        EXPECT_EQ(enctest::Run("flac -s -t " + Quote(out.string())).exitCode, 0);
        const fs::path raw = dir / (base + ".raw");
        // The raw output has to use the layout of the input buffer, little-endian and signed, or
        // the byte comparison would fail on correct audio.
        ASSERT_EQ(enctest::Run("flac -s -d -f --force-raw-format --endian=little --sign=signed -o " + Quote(raw.string()) +
                      " " + Quote(out.string()))
                      .exitCode,
                  0);
        EXPECT_TRUE(ReadFile(raw) == pcm) << "decoded samples differ from the input";
        // Only the title and the date, and the program's vendor string.
        const auto tags = enctest::Run("metaflac --export-tags-to=- " + Quote(out.string()));
        // The whole export is compared, so an empty artist or album that still left a comment
        // behind would fail, and so would a changed order.
        EXPECT_EQ(tags.output, "title=" + base + "\ndate=" + CurrentYear() + "\n");
        EXPECT_NE(enctest::Run("metaflac --list --block-type=VORBIS_COMMENT " + Quote(out.string()))
                      .output.find("vendor string: comment=Made with Corvalune2"),
                  std::string::npos);
    }
}

TEST(FlacWriter, CommentBlockAndSampleWidening)
{
    TVComments c;
    c.Vendor = "v";
    c.Title = "title=t";
    c.Date = "date=2026";
    const auto notLast = TFLACOut::BuildCommentsBlock(c, false);
    const auto last = TFLACOut::BuildCommentsBlock(c, true);
    // The first byte holds the block type, 4 for Vorbis comments. The top bit marks the last
    // metadata block, so 128 + 4 = 132.
    EXPECT_EQ(notLast[0], 4);
    EXPECT_EQ(last[0], 132);
    // The parts are the vendor length and "v", the comment count, then a length and text for
    // "title=t" and for "date=2026": 33 bytes in all.
    const size_t body = 4 + 1 + 4 + (4 + 7) + (4 + 9);
    EXPECT_EQ(notLast.size(), 4 + body);
    // The header's 24-bit length is big-endian and leaves out the header's own 4 bytes. The counts
    // inside the body are little-endian, so the byte at index 9 is the low byte of the comment
    // count.
    EXPECT_EQ((notLast[1] << 16 | notLast[2] << 8 | notLast[3]), static_cast<int>(body));
    EXPECT_EQ(notLast[4 + 4 + 1], 2) << "two comments";

    // Three packed little-endian samples: the smallest value, the largest, and 1. The first reads
    // as 0x800000 and turns negative only if bit 23 is extended through the upper byte.
    const uint8_t samples24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00};
    int32_t wide[3];
    TFLACOut::WidenSamples(samples24, 3, 24, wide);
    EXPECT_EQ(wide[0], -8388608);
    EXPECT_EQ(wide[1], 8388607);
    EXPECT_EQ(wide[2], 1);
}

TEST(FlacWriter, EightBitInputIsUnsignedAndDecodesBitExact)
{
    // Unsigned 8-bit audio has its silence at 128, so widening subtracts 128: 0x00 becomes -128
    // and 0x7F becomes -1.
    const uint8_t samples8[] = {0x00, 0x80, 0xFF, 0x7F};
    int32_t wide[4];
    TFLACOut::WidenSamples(samples8, 4, 8, wide);
    EXPECT_EQ(wide[0], -128);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], 127);
    EXPECT_EQ(wide[3], -1);

    // The skip comes after the widening checks, so those run even where the flac tool is absent.
    if (!HaveTool("flac"))
        GTEST_SKIP() << "flac tools not installed";
    const fs::path dir = testsupport::FreshTempDir("flac_eight");
    MetaTagScope none("", "", "", "");
    std::vector<uint8_t> pcm(2 * 22050);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Even bytes are left samples and odd bytes right ones. The two step sizes make the
        // channels differ, so swapped channels would show in the comparison.
        const double step = i % 2 ? 0.03 : 0.05;
        pcm[i] = static_cast<uint8_t>(128 + std::lround(120 * std::sin(static_cast<double>(i) * step)));
    }
    // The sine only spans 8 to 248, so the two ends of the range are put in by hand.
    pcm[0] = 0;
    pcm[1] = 255;
    TFLACOut writer;
    ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, "eight.wav", 44100), pcm, 8)) << writer.ErrorText();
    const fs::path out = dir / "eight.flac";
    EXPECT_EQ(enctest::Run("flac -s -t " + Quote(out.string())).exitCode, 0);
    const fs::path raw = dir / "eight.raw";
    ASSERT_EQ(enctest::Run("flac -s -d -f --force-raw-format --endian=little --sign=unsigned -o " +
                           Quote(raw.string()) + " " + Quote(out.string()))
                  .exitCode,
              0);
    EXPECT_TRUE(ReadFile(raw) == pcm) << "decoded samples differ from the input";
}

TEST(OggWriter, OgginfoCleanSerialZeroAndOnlyBasicComments)
{
    if (!HaveTool("ogginfo"))
        GTEST_SKIP() << "vorbis-tools not installed";
    const fs::path dir = testsupport::FreshTempDir("ogg_info");
    MetaTagScope none("", "", "", "");
    // Block sizes that leave pages waiting in the stream at the end, and a tiny file.
    for (uint32_t frames : {44100u * 3 + 5, 300u}) {
        SCOPED_TRACE(frames);
        TVorbisOut writer;
        ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, "tone.wav", 44100, 128), MakeTone(frames, 44100, 16), 16, 1000));
        const fs::path out = dir / "tone.ogg";
        const auto info = enctest::Run("ogginfo " + Quote(out.string()));
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("serial: 00000000"), std::string::npos) << info.output;
        const auto probe = Probe(out);
        size_t tagCount = 0;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        for (const auto& [key, value] : probe)
            tagCount += key.rfind("TAG:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(tagCount, 3u);

        DecodedOgg decoded;
        ASSERT_TRUE(DecodeOggVorbisFile(out.string(), decoded));
        EXPECT_EQ(decoded.SampleRate, 44100u);
        EXPECT_EQ(decoded.Channels, 2);
        // At 300 frames the count is exact only if the stream's end position cuts off the padding
        // of the last Vorbis block.
        EXPECT_EQ(decoded.Frames(), frames) << "every sample comes back: the last pages were written";
    }
}

TEST(OggDecoder, RejectsDataThatIsNotOggVorbis)
{
    // The data opens with a valid Ogg capture pattern but stops after 11 bytes, short of the 27
    // that a page header needs.
    const std::vector<uint8_t> junk = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 1, 2, 3};
    DecodedOgg decoded;
    EXPECT_FALSE(DecodeOggVorbis(junk.data(), junk.size(), decoded));
    EXPECT_TRUE(decoded.Samples.empty());
    EXPECT_FALSE(DecodeOggVorbisFile("/nonexistent/file.ogg", decoded));
}

TEST(EncodedWriters, RefusedRatesGiveMessageAndNoFile)
{
    const fs::path dir = testsupport::FreshTempDir("refused");
    struct Case { const char* label; AudioFileKind kind; uint32_t rate; uint32_t bitrate; int preset; };
    const Case cases[] = {
        {"ogg_bitrate_96k", AudioFileKind::Ogg, 96000, 128, 0},
        {"ogg_320k_at_22k", AudioFileKind::Ogg, 22050, 320, 0},
        {"wma_96k", AudioFileKind::Wma, 96000, 128, 0},
        {"aac_odd_rate", AudioFileKind::Mp4, 12345, 128, 2},
    };
    // After a failed Prepare the writer has to stay harmless: writing and finishing both return
    // false, and the error text is the same for each format.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto writer = MakeWriter(c.kind);
        std::vector<int16_t> block(4096);
        WriterSettings s = SettingsFor(dir, std::string(c.label) + ".wav", c.rate, c.bitrate, c.preset);
        s.StereoBuffer = block.data();
        EXPECT_FALSE(writer->Prepare(s));
        EXPECT_EQ(writer->ErrorText(), "Failed to init codec");
        EXPECT_FALSE(writer->WriteFrames(1024));
        EXPECT_FALSE(writer->Done());
    }
    // Checked once the writers of the loop are destroyed, so a file left behind by any of the four
    // cases would show.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Mp4Writer, WithoutContainerWritesAdtsStream)
{
    if (!OraclesPresent())
        GTEST_SKIP() << "ffprobe not installed";
    const fs::path dir = testsupport::FreshTempDir("aac_adts");
    // The libraries are unloaded before the name is hidden, so that one already loaded does not
    // stay in use. The same call after the name is restored keeps the missing container from
    // affecting later tests.
    UnloadAvLibraries();
    platform::DynLib::SetHidden({"libmp4v2_st.dll"});
    {
        // The inner scope destroys the writer before the libraries are unloaded again.
        TMP4Out writer;
        EXPECT_FALSE(TMP4Out::HasContainer());
        const uint32_t frames = 44100 * 2;
        ASSERT_TRUE(EncodeAll(writer, SettingsFor(dir, "song.wav", 44100, 128, 1), MakeTone(frames, 44100, 16), 16));
        EXPECT_EQ(writer.FileName(), (dir / "song.aac").string());
        auto probe = Probe(dir / "song.aac");
        EXPECT_EQ(probe["format_name"], "aac");
        EXPECT_EQ(probe["codec_name"], "aac");
        EXPECT_EQ(probe["channels"], "2");
        const auto bytes = ReadFile(dir / "song.aac");
        ASSERT_GT(bytes.size(), 7u);
        EXPECT_EQ(bytes[0], 0xFF);
        // In 0xF9 the upper four bits finish the sync word, the next bit selects MPEG-2, two zero
        // bits give the layer, and the final 1 says that no CRC follows.
        EXPECT_EQ(bytes[1], 0xF9) << "MPEG-2 ADTS without CRC";
    }
    platform::DynLib::SetHidden({});
    UnloadAvLibraries();
}

TEST(OggWriter, BitrateLimitsStayOrdered)
{
    // A limit of -1 means none is set. Where limits are set, minimum <= nominal <= maximum has to
    // hold: a limit that breaks this is ignored, while a new nominal drags the limits along.
    TVorbisOut w;
    EXPECT_EQ(w.DesiredNominalBitrate(), 128000);
    EXPECT_EQ(w.DesiredMaximumBitrate(), -1);
    EXPECT_EQ(w.MinimumBitrate(), -1);
    w.SetDesiredMaximumBitrate(100000); // below the nominal: refused
    EXPECT_EQ(w.DesiredMaximumBitrate(), -1);
    w.SetDesiredMaximumBitrate(160000);
    w.SetMinimumBitrate(96000);
    w.SetMinimumBitrate(200000); // above the nominal: refused
    EXPECT_EQ(w.MinimumBitrate(), 96000);
    // The maximum was 160000 and has to move up with the nominal. The minimum of 96000 is still in
    // order and can stay.
    w.SetDesiredNominalBitrate(192000); // raises the maximum
    EXPECT_EQ(w.DesiredMaximumBitrate(), 192000);
    w.SetDesiredNominalBitrate(64000); // lowers the minimum
    EXPECT_EQ(w.MinimumBitrate(), 64000);
    w.SetDesiredNominalBitrate(-1); // no nominal: no maximum, and none can be set
    EXPECT_EQ(w.DesiredMaximumBitrate(), -1);
    w.SetDesiredMaximumBitrate(300000);
    EXPECT_EQ(w.DesiredMaximumBitrate(), -1);
}

TEST(EncodedWriters, OutputNameTakesTheWritersExtension)
{
    struct Case { const char* in; const char* out; const char* title; };
    // Only a dot in the last path component starts an extension, so "/my.folder/song" keeps its
    // folder name and gains .mp3. In "a.b.wav" just the last dot counts, which leaves the title
    // "a.b".
    const Case cases[] = {
        {"/music/song.wav", "/music/song.mp3", "song"},
        {"/music/song", "/music/song.mp3", "song"},
        {"/my.folder/song", "/my.folder/song.mp3", "song"},
        {"/music/a.b.wav", "/music/a.b.mp3", "a.b"},
        {"song[CHL01,GM,Piano 1].wav", "song[CHL01,GM,Piano 1].mp3", "song[CHL01,GM,Piano 1]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ForceExtension(c.in, ".mp3"), c.out);
        EXPECT_EQ(TitleOf(c.in), c.title);
    }
}
