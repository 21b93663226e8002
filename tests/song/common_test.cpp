// Shared routines: file-type tests, versions, names, the log file and the WAV header reader.
#include "FakeSongHost.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace song;
using testsupport::Bytes;

// Matching ignores case and looks only at the end of the last path part, so "x.MID" counts while
// "dir.mid/x" does not. In this table every MIDI name is also a good one, and the arrangement
// extensions are good without being MIDI.
TEST(Common, FileTypeTests)
{
    struct Case
    {
        const char* text;
        bool midi, good, sound;
    } cases[] = {
        {"", false, false, false},          {"MID", false, false, false},     {".MID", false, false, false},
        {"x.MID", true, true, false},       {"song.midi", true, true, false}, {".kar", true, true, false},
        {"a.rmi", true, true, false},       {"a.c2arr", false, true, false},  {".cvarr", false, true, false},
        {"bank.SF2", false, false, true},   {"b.sfark", false, false, true},  {"p.dll", false, false, true},
        {"dir.mid/x", false, false, false}, {"x.sfz", false, false, true},    {"a.mp3", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsMidiFile(c.text), c.midi) << c.text;
        EXPECT_EQ(IsGoodFileExt(c.text), c.good) << c.text;
        EXPECT_EQ(SupportedSoundSourceType(c.text), c.sound) << c.text;
    }
    EXPECT_EQ(LowCaseFileExt("/a/B.MiD"), ".mid");
    // The only dot belongs to the folder, so the file has no extension and the result is empty,
    // not ".b/c".
    EXPECT_EQ(LowCaseFileExt("/a.b/c"), "");
}

// Four parts are packed into one number with three decimal digits each, so that versions can be
// compared as plain integers.
TEST(Common, VersionPackingAndComparison)
{
    uint64_t packed = 0;
    ASSERT_TRUE(PackVersion("1.2.3.4", packed));
    EXPECT_EQ(packed, 1002003004u);
    ASSERT_TRUE(PackVersion("1234.0.0.1", packed));
    // The first part is reduced to its last three digits, 1234 to 234, and then multiplied by
    // 1000000000.
    EXPECT_EQ(packed, 234000000001u);
    ASSERT_TRUE(PackVersion("5.0.0.0", packed)); // above the 32-bit range
    // 5000000000 is more than 4294967295, so a calculation in 32 bits would wrap and make version
    // 5 look older than version 4.
    EXPECT_EQ(packed, 5000000000u);
    EXPECT_FALSE(PackVersion("1.2.3", packed));
    EXPECT_FALSE(PackVersion("1.x.3.4", packed));

    VersionNumber = 1002003004;
    struct Case
    {
        const char* text;
        // Both flags are false for an equal version. Text with too few parts or with letters
        // counts as older and never as newer, while a fifth part is ignored, so "1.2.3.4.9" is
        // equal.
        bool newer, older;
    } cases[] = {
        {"", false, true},        {"1.2.3", false, true},      {"1.2.3.5", true, false},
        {"1.2.3.3", false, true}, {"1.2.3.4", false, false},   {"9.0.0.0", true, false},
        {"a.b.c.d", false, true}, {"1.2.3.4.9", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.text), c.newer) << c.text;
        EXPECT_EQ(IsOlderVersion(c.text), c.older) << c.text;
    }
    // Replaces the number set by hand above with the program's own version, whose text must have
    // three dots, that is four parts.
    GetVersionInfo();
    EXPECT_EQ(std::count(ProgramVersion.begin(), ProgramVersion.end(), '.'), 3);
    EXPECT_GT(VersionNumber, 0u);
}

TEST(Common, NamesAndTables)
{
    EXPECT_EQ(NoteName(61), "C#");
    // The octave is the note number divided by 12 without an offset: 61 / 12 = 5 with remainder 1,
    // hence C#5, and 60 is C5.
    EXPECT_EQ(LongNoteName(61), "C#5");
    EXPECT_EQ(LongNoteName(60), "C5");
    EXPECT_EQ(NoteName(71), "B");
    EXPECT_EQ(NoteName(0), "C");
    // A negative number must not become a negative table index; it gives the first name instead.
    EXPECT_EQ(NoteName(-5), "C");
    EXPECT_EQ(DrumPatch(3), "Unk perc set");
    EXPECT_EQ(DrumPatch(25), "TR-909");
    EXPECT_EQ(DrumPatch(127), "CM 64/32");
    EXPECT_EQ(GetWhiteKey(-1), 0);
    // White keys count upward through the octaves: indexes 0 to 6 are semitones 0, 2, 4, 5, 7, 9,
    // 11, index 7 is 12 and index 8 is 14. Below zero the result stays 0.
    EXPECT_EQ(GetWhiteKey(8), 14);
    EXPECT_EQ(GetWhiteKey(6), 11);
    // Both tables need a name for each of the 128 possible values, as a gap would hand a null
    // pointer to whoever prints it.
    for (size_t i = 0; i < 128; ++i) {
        ASSERT_NE(GMProgramNames[i], nullptr) << i;
        ASSERT_NE(ControllerNames[i], nullptr) << i;
    }
    EXPECT_STREQ(GMProgramNames[77], "Skakuhachi");
    EXPECT_STREQ(GMProgramNames[127], "Gunshot");
    EXPECT_STREQ(ControllerNames[66], "Sustenuto Pedal");
    // Controllers 32 to 63 carry the fine part of controllers 0 to 31, so 63 is named after 63 -
    // 32 = 31.
    EXPECT_STREQ(ControllerNames[63], "Control #31 (fine)");
    EXPECT_STREQ(ControllerNames[79], "Sound Control 10");
    EXPECT_STREQ(ControllerNames[88], "High Res Vel Prefix");
    EXPECT_STREQ(ControllerNames[101], "RP (coarse)");
    EXPECT_STREQ(ControllerNames[120], "All Sound Off");
    EXPECT_STREQ(ControllerNames[127], "Poly Operation");
    EXPECT_EQ(PowersOfTwo[10], 1024);
}

// Info is steered by its text: the two-byte mark followed by a name opens a log file, the mark
// alone closes it, and other text is formatted and written with a line end.
TEST(Common, InfoLogFile)
{
    auto dir = testsupport::FreshTempDir("common-log");
    // The log is created under ExePath, so this global is pointed at an empty folder before the
    // first call.
    ExePath = dir.string() + "/";
    Info("\xC2\xA8"
         "song.log");
    EXPECT_TRUE(LogFileOpen);
    Info("line %d", 1);
    Info("\xC2\xA8");
    EXPECT_FALSE(LogFileOpen);
    Info("after close"); // goes to the debug output
    // Read only after the closing call, so nothing can still wait in a buffer. The exact
    // comparison also proves that the line sent after closing did not reach the file.
    auto bytes = testsupport::ReadBytes(dir / "song.log");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "line 1\n");
    // A log name never leaves the log folder.
    Info("\xC2\xA8"
         "../escape.log");
    // A name with a folder step is refused outright, not shortened to its last part, so no log is
    // open afterwards.
    EXPECT_FALSE(LogFileOpen);
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.log"));
}

namespace {

// Appends the low n bytes of v, lowest first, as RIFF files need: 44100 is 0xAC44 and becomes 44
// AC 00 00 for n = 4. n must not exceed 4, since a shift by 32 or more is undefined for this type.
void Le(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters without the closing zero, so id must have at least four; "fmt "
// needs its trailing space for that reason.
void Id(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

struct Chunk
{
    const char* id;
    Bytes data;
};

// Builds a whole WAV file in memory. dataSize is the number of sample bytes really present and
// declaredData the number written in the header; keeping them apart makes files with a wrong size
// possible. Chunks in before go between the format and the data.
Bytes Wav(uint16_t tag, uint16_t channels, uint16_t bits, std::vector<Chunk> before, uint32_t dataSize,
          uint32_t declaredData, bool extensibleFloat = false)
{
    Bytes fmt;
    Le(fmt, tag, 2);
    Le(fmt, channels, 2);
    Le(fmt, 44100, 4);
    Le(fmt, 44100u * channels * bits / 8, 4);
    Le(fmt, channels * bits / 8u, 2);
    Le(fmt, bits, 2);
    // The extensible form adds 24 bytes to the basic 16. The 22 counts what follows it: 2 for
    // valid bits, 4 for the channel mask and 16 for the sub-format.
    if (tag == 0xFFFE) {
        Le(fmt, 22, 2);
        Le(fmt, bits, 2);
        Le(fmt, 3, 4);
        Le(fmt, extensibleFloat ? 3 : 1, 2); // sub-format GUID begins with the format tag
        // Fills the last 14 bytes of the sub-format with a dummy value, so a reader can find the
        // real format only in its first two bytes.
        fmt.resize(40, 0x11);
    }
    Bytes body;
    Id(body, "WAVE");
    Id(body, "fmt ");
    Le(body, static_cast<uint32_t>(fmt.size()), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    for (const auto& c : before) {
        Id(body, c.id);
        Le(body, static_cast<uint32_t>(c.data.size()), 4);
        body.insert(body.end(), c.data.begin(), c.data.end());
        // RIFF chunks start at even positions, but the filler byte is not part of the size written
        // above. A reader that forgets it looks for the next chunk one byte too early.
        if (c.data.size() & 1) body.push_back(0);
    }
    Id(body, "data");
    Le(body, declaredData, 4);
    body.resize(body.size() + dataSize, 0);
    Bytes out;
    Id(out, "RIFF");
    // The RIFF size leaves out its own 8 bytes of id and size, which is why it is taken from body
    // before the two are joined.
    Le(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

TEST(Common, WaveHeaders)
{
    auto dir = testsupport::FreshTempDir("common-wav");
    struct Case
    {
        const char* name;
        Bytes file;
        bool ok;
        // A plain header is 12 + 8 + 16 + 8 = 44 bytes. The odd LIST chunk adds 8 + 25 + 1 = 34,
        // and the extensible format adds 24, giving 68. A declared size of 0 or 5000 with 50 bytes
        // present must give 50.
        uint32_t offset, size;
        // For an extensible file this is the format found inside the sub-format, 3 for float, not
        // 0xFFFE. Samples of 32 bits are accepted as float but refused as integers, in both header
        // forms.
        uint16_t tag;
    } cases[] = {
        {"plain 16-bit", Wav(1, 2, 16, {}, 400, 400), true, 44, 400, 1},
        {"LIST of odd size before data", Wav(1, 1, 16, {{"LIST", Bytes(25, 'x')}}, 100, 100), true, 44 + 34,
         100, 1},
        {"fact and smpl", Wav(3, 1, 32, {{"fact", Bytes(4, 0)}, {"smpl", Bytes(60, 0)}}, 64, 64), true,
         44 + 12 + 68, 64, 3},
        {"empty fact", Wav(1, 1, 8, {{"fact", {}}}, 10, 10), true, 52, 10, 1},
        {"size 0 means the rest", Wav(1, 1, 16, {}, 50, 0), true, 44, 50, 1},
        {"size beyond the file", Wav(1, 1, 16, {}, 50, 5000), true, 44, 50, 1},
        {"extensible float", Wav(0xFFFE, 2, 32, {}, 80, 80, true), true, 68, 80, 3},
        {"32-bit integer", Wav(1, 2, 32, {}, 80, 80), false, 0, 0, 0},
        {"extensible 32-bit integer", Wav(0xFFFE, 2, 32, {}, 80, 80, false), false, 0, 0, 0},
        {"no channels", Wav(1, 0, 16, {}, 10, 10), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto path = dir / "t.wav";
        testsupport::WriteBytes(path, c.file);
        TWaveFormatEx fmt;
        uint32_t size = 0, offset = 0;
        bool ok = GetWaveInfo(path.string(), fmt, size, offset);
        EXPECT_EQ(ok, c.ok) << c.name;
        // The results mean something only after a successful read, and a wrong return value has
        // already been reported above.
        if (ok && c.ok) {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
            EXPECT_EQ(fmt.wFormatTag, c.tag) << c.name;
            EXPECT_EQ(fmt.cbSize, 0) << c.name;
        }
    }
    Bytes shortFmt = Wav(1, 1, 16, {}, 10, 10);
    // Byte 16 is the low byte of the format chunk's size, after 12 bytes of RIFF header and 4 of
    // chunk id. A size of 14 ends just before the bits per sample, so the header must be refused.
    shortFmt[16] = 14;
    testsupport::WriteBytes(dir / "s.wav", shortFmt);
    TWaveFormatEx fmt;
    uint32_t size = 0, offset = 0;
    EXPECT_FALSE(GetWaveInfo((dir / "s.wav").string(), fmt, size, offset));
    EXPECT_FALSE(GetWaveInfo((dir / "none.wav").string(), fmt, size, offset));
}

// Checks the reader against files from an independent writer, because the builder above could
// share a mistaken idea of the format with it.
TEST(Common, WaveHeadersOfSoxFiles)
{
    if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
    auto dir = testsupport::FreshTempDir("common-sox");
    struct Case
    {
        const char* args;
        uint16_t bits, channels;
    } cases[] = {
        {"-b 16 -c 2", 16, 2}, {"-b 24 -c 1", 24, 1}, {"-e float -b 32 -c 2", 32, 2}, {"-b 8 -c 1", 8, 1}};
    for (const auto& c : cases) {
        auto path = (dir / "s.wav").string();
        std::string cmd =
            std::string("sox -n -r 22050 ") + c.args + " " + path + " synth 0.1 sine 440 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        TWaveFormatEx fmt;
        uint32_t size = 0, offset = 0;
        ASSERT_TRUE(GetWaveInfo(path, fmt, size, offset)) << c.args;
        EXPECT_EQ(fmt.wBitsPerSample, c.bits);
        EXPECT_EQ(fmt.nChannels, c.channels);
        // 0.1 seconds at 22050 Hz are 2205 frames; in 24-bit mono that makes 2205 * 3 = 6615
        // bytes.
        EXPECT_EQ(size, 2205u * c.channels * c.bits / 8) << c.args;
        struct stat st
        {
        };
        stat(path.c_str(), &st);
        // The data chunk must reach exactly to the end of the file. The size of 6615 is odd, so
        // one filler byte is added before the comparison.
        EXPECT_EQ(offset + size + (size & 1), static_cast<uint64_t>(st.st_size))
            << c.args; // odd data is padded
    }
}
