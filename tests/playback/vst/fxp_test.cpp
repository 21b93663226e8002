// Program files: the two layouts byte for byte, round trips through a parameter plug-in and a chunk
// plug-in, and the files that must be refused.
#include "VstFixtures.h"
#include "playback/vst/FxpFile.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstUi.h"
#include "support/test_paths.h"

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace playback::vst;
using vsttest::Fixture;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The terminating zero is left out, so a four-letter tag fills exactly its four bytes.
std::vector<uint8_t> Text(const char* s) { return {s, s + std::strlen(s)}; }
// Shifts put the highest byte first whatever the machine's own order: 1048 becomes 00 00 04 18.
std::vector<uint8_t> BE(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// The name field has a fixed 28 bytes, padded with zeros. The copy has no length check, so s must
// not be longer than the field.
std::vector<uint8_t> Name(const char* s)
{
    std::vector<uint8_t> field(28, 0);
    std::memcpy(field.data(), s, std::strlen(s));
    return field;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& file, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a load
    // that follows sees the whole file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

using vsttest::RecordingUi;

// Puts a recording UI in place of the real one, so the message boxes a load raises end up in
// ui.boxes as text, and gives each test its own directory.
class FxpTest : public vsttest::VstTest
{
  protected:
    void SetUp() override
    {
        VstTest::SetUp();
        SetVstUi(&ui);
        dir = testsupport::FreshTempDir("fxp").string();
    }
    // Runs before the members are destroyed, so the global pointer is cleared while ui still
    // exists.
    void TearDown() override { SetVstUi(nullptr); }
    // A failed load is reported but does not stop the test, and Open is skipped then. Some tests
    // hold two of these references at once, so a second Add must leave the first plug-in where it
    // is.
    TVstPlugIn& Loaded(const char* fixture)
    {
        TVstPlugIn& p = host.VstPlugIns().Add();
        EXPECT_TRUE(p.Load(Fixture(fixture)) && p.Open());
        return p;
    }
    RecordingUi ui;
    TVstHost host;
    std::string dir;
};

TEST(FxpLayout, ParameterAndChunkProgramsByteForByte)
{
    const std::vector<uint8_t> params = BuildParamProgram(0x41424344, 1100, "Strings", {0.5f, 1.0f, 0.0f});
    // 0x41424344 is "ABCD" in ASCII, and the three values are the bit patterns of 0.5, 1.0 and
    // 0.0. The header takes 56 bytes, the values 3 * 4, which makes 68.
    const std::vector<uint8_t> expected =
        Bytes({Text("CcnK"), BE(64), Text("FxCk"), BE(1), Text("ABCD"), BE(1100), BE(3), Name("Strings"),
               BE(0x3F000000), BE(0x3F800000), BE(0)});
    EXPECT_EQ(params.size(), 68u);
    EXPECT_EQ(params, expected);

    // The bytes count up and wrap at 256 (byte 256 is 0 again), so a chunk copied from a wrong
    // offset does not compare equal.
    std::vector<uint8_t> chunk(1000);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i);
    const std::vector<uint8_t> program = BuildChunkProgram(0x41424344, 7, 4, "Pad", chunk.data(), chunk.size());
    const std::vector<uint8_t> head = Bytes({Text("CcnK"), BE(1048), Text("FPCh"), BE(1), Text("ABCD"), BE(7),
                                             BE(4), Name("Pad"), BE(1000)});
    // Must stop the test on failure, since the next lines step 60 bytes into the vector: a 60-byte
    // header, then the 1000 of the chunk.
    ASSERT_EQ(program.size(), 1060u);
    EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + 60), head);
    EXPECT_EQ(std::vector<uint8_t>(program.begin() + 60, program.end()), chunk);

    // Of 30 characters 26 are kept, which leaves at least two zero bytes in the 28-byte field.
    EXPECT_EQ(FxpProgramName(std::string(30, 'x')), std::string(26, 'x'));
}

TEST(FxpLayout, ReaderRefusesWhatIsNoProgramOrIsCutShort)
{
    std::vector<uint8_t> good = BuildParamProgram(1, 1, "p", {0.25f, 0.5f, 0.75f});
    FxpReadError error;
    std::vector<uint8_t> bank = good;
    // Offset 8 holds the tag that tells the kinds of file apart. The rest stays valid, so the
    // refusal can only come from the tag.
    std::memcpy(bank.data() + 8, "FxBk", 4);
    EXPECT_FALSE(ParseFxp(bank, &error));
    EXPECT_EQ(error, FxpReadError::NotProgram);
    std::vector<uint8_t> chunkBank = good;
    std::memcpy(chunkBank.data() + 8, "FBCh", 4);
    EXPECT_FALSE(ParseFxp(chunkBank));
    std::vector<uint8_t> noMagic = good;
    noMagic[0] = 'X';
    EXPECT_FALSE(ParseFxp(noMagic));
    // 40 bytes end inside the name, before the 56-byte header is complete.
    EXPECT_FALSE(ParseFxp(std::vector<uint8_t>(good.begin(), good.begin() + 40)));
    // A program the file does not hold whole never reaches a plug-in in part.
    std::vector<uint8_t> chunk(100, 7);
    const std::vector<uint8_t> chunkProgram = BuildChunkProgram(1, 1, 1, "c", chunk.data(), chunk.size());
    std::vector<uint8_t> declared5000 = chunkProgram;
    // Leaves 35 bytes of data after the header, while the length field at offset 56 is made to
    // claim 5000.
    declared5000.resize(kFxpChunkHeader + 35);
    std::memcpy(declared5000.data() + 56, BE(5000).data(), 4);
    std::vector<uint8_t> huge = good;
    // Offset 24 is the top byte of the parameter count: 3 becomes 0x7F000003. Four bytes for each
    // of those no longer fit in 32 bits, so the reader's size check must not wrap.
    huge[24] = 0x7F;
    std::vector<uint8_t> negative = good;
    // The count is now 0xFF000003, which is below zero when read as a signed number. It has to be
    // refused like the huge one.
    negative[24] = 0xFF;
    std::vector<uint8_t> giant = chunkProgram;
    // With the 60-byte header added, this length wraps in 32 bits to 44, which would seem to fit
    // in the 160-byte file. It has an error of its own, apart from CutShort.
    std::memcpy(giant.data() + 56, BE(0xFFFFFFF0).data(), 4);
    // Each row pairs a damaged file with the error it must give. The first loses three bytes of
    // its last value, the fifth a single byte of its chunk.
    const std::vector<std::pair<std::vector<uint8_t>, FxpReadError>> refused = {
        {std::vector<uint8_t>(good.begin(), good.end() - 3), FxpReadError::CutShort},
        {huge, FxpReadError::CutShort},
        {negative, FxpReadError::CutShort},
        {declared5000, FxpReadError::CutShort},
        {std::vector<uint8_t>(chunkProgram.begin(), chunkProgram.end() - 1), FxpReadError::CutShort},
        {giant, FxpReadError::TooLarge},
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        // Adds the row number to a failure message, as the rows look alike in the output.
        SCOPED_TRACE(i);
        EXPECT_FALSE(ParseFxp(refused[i].first, &error));
        EXPECT_EQ(error, refused[i].second);
    }
    // Bytes after the chunk are not part of it.
    std::vector<uint8_t> trailing = chunkProgram;
    // The chunk's length must come from its header (100), not from what is left in the file (101).
    trailing.push_back(0xAB);
    const std::optional<FxpProgram> read = ParseFxp(trailing);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chunk, chunk);
}

TEST_F(FxpTest, ParameterProgramRoundTrip)
{
    TVstPlugIn& gain = Loaded("gain");
    gain.SetProgram(1); // its gain is 0.5; saving selects the program again first
    gain.SetProgramName("Quiet one");
    // Selecting a program in the gain fixture resets parameter 0 only, so this value survives the
    // reselection on saving. A parameter 0 set by hand would fall back to the program's gain.
    gain.SetParameter(1, 0.75f);
    const std::string file = dir + "/gain.fxp";
    ASSERT_TRUE(gain.SavePreset(file));
    const std::vector<uint8_t> bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), 56u + 4 * 2);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "CvGn");
    // Reads up to the first zero byte, so it relies on the padding of the name field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 28)), "Quiet one");

    // Everything the file holds is changed first, so the old values can only come back through the
    // load.
    gain.SetParameter(0, 1);
    gain.SetParameter(1, 0);
    gain.SetProgramName("changed");
    ASSERT_TRUE(gain.LoadPreset(file));
    EXPECT_EQ(gain.GetParameter(0), 0.5f);
    EXPECT_EQ(gain.GetParameter(1), 0.75f);
    EXPECT_EQ(gain.GetProgramName(), "Quiet one");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FxpTest, ChunkProgramRoundTrip)
{
    TVstPlugIn& synth = Loaded("synth");
    synth.SetProgram(2);
    const std::string file = dir + "/synth.fxp";
    ASSERT_TRUE(synth.SavePreset(file));
    const std::vector<uint8_t> bytes = ReadAll(file);
    ASSERT_EQ(bytes.size(), 1060u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), BE(1048));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 28), BE(4)) << "the program count";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 56, bytes.begin() + 60), BE(1000));

    void* original = nullptr;
    const std::vector<uint8_t> saved(bytes.begin() + 60, bytes.end());
    // Differs from the saved chunk in length as well as content, so a load that did nothing, or
    // replaced only part, would show.
    std::vector<uint8_t> other(500, 0xEE);
    synth.SetChunk(other.data(), int32_t(other.size()), true);
    ASSERT_TRUE(synth.LoadPreset(file));
    const intptr_t size = synth.GetChunk(&original, true);
    ASSERT_EQ(size, 1000);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(original), static_cast<uint8_t*>(original) + size), saved);
}

TEST_F(FxpTest, RefusedFilesLeaveThePlugInAsItWas)
{
    TVstPlugIn& gain = Loaded("gain");
    TVstPlugIn& synth = Loaded("synth");
    const std::string gainFile = dir + "/gain.fxp", synthFile = dir + "/synth.fxp";
    ASSERT_TRUE(gain.SavePreset(gainFile));
    ASSERT_TRUE(synth.SavePreset(synthFile));
    // The file was saved before this and no program has a gain of 0.3, so a refused load that
    // still set a value or selected a program would change it.
    gain.SetParameter(0, 0.3f);

    struct Case
    {
        std::string file;
        TVstPlugIn* plugIn;
        const char* box;
    };
    std::vector<uint8_t> bank = ReadAll(gainFile);
    std::memcpy(bank.data() + 8, "FxBk", 4);
    WriteAll(dir + "/bank.fxb", bank);
    const std::vector<uint8_t> whole = ReadAll(gainFile);
    WriteAll(dir + "/short.fxp", std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
    // The header is whole and only the last of the two values is missing, unlike the 20-byte file,
    // which ends within the header.
    WriteAll(dir + "/cut.fxp", std::vector<uint8_t>(whole.begin(), whole.end() - 4));
    // A chunk file whose header says 5000 bytes while it holds 35.
    std::vector<uint8_t> declared = ReadAll(synthFile);
    declared.resize(kFxpChunkHeader + 35);
    std::memcpy(declared.data() + 56, BE(5000).data(), 4);
    WriteAll(dir + "/declared.fxp", declared);
    void* before = nullptr;
    const intptr_t beforeSize = synth.GetChunk(&before, true);
    // Copied before the loads run, so what they do to the plug-in's memory cannot change the bytes
    // compared at the end.
    const std::vector<uint8_t> synthChunk(static_cast<uint8_t*>(before), static_cast<uint8_t*>(before) + beforeSize);
    // A program that is cut short gets the same message as one for another plug-in. Only a file
    // without a valid program header is called no VST program file.
    const std::vector<Case> cases = {
        {synthFile, &gain, "Preset file is not for this plugin!"},
        {gainFile, &synth, "Preset file is not for this plugin!"},
        {dir + "/bank.fxb", &gain, "Preset file is not a VST program file!"},
        {dir + "/short.fxp", &gain, "Preset file is not a VST program file!"},
        {dir + "/cut.fxp", &gain, "Preset file is not for this plugin!"},
        {dir + "/declared.fxp", &synth, "Preset file is not for this plugin!"},
        {dir + "/missing.fxp", &gain, "Preset file does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so the comparison below also proves that exactly one box was
        // shown.
        ui.boxes.clear();
        EXPECT_FALSE(c.plugIn->LoadPreset(c.file));
        EXPECT_EQ(ui.boxes, std::vector<std::string>{c.box});
    }
    EXPECT_EQ(gain.GetParameter(0), 0.3f);
    void* after = nullptr;
    const intptr_t afterSize = synth.GetChunk(&after, true);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(after), static_cast<uint8_t*>(after) + afterSize),
              synthChunk);
}

TEST_F(FxpTest, MoreParametersInTheFileThanThePlugInHasSetOnlyItsOwn)
{
    TVstPlugIn& gain = Loaded("gain");
    const std::string file = dir + "/five.fxp";
    // Carries the plug-in's own ID so that the file is accepted; five values then meet two
    // parameters, and the last three must be dropped without failing the load.
    WriteAll(file, BuildParamProgram(gain.UniqueID(), 1, "Five", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
    ASSERT_TRUE(gain.LoadPreset(file));
    // An exact comparison is right here, because the file stores the bits of the float and no
    // rounding takes place.
    EXPECT_EQ(gain.GetParameter(0), 0.1f);
    EXPECT_EQ(gain.GetParameter(1), 0.2f);
}

} // namespace
