// WAV banks from files made by sox and ffmpeg: every width and layout that plays, and refusals.
#include "banks/WavBank.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace banks;

namespace {

// The shell's "command -v" exits with 0 when it finds the tool on the path, so no tool has to be
// started to learn whether it is there.
bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

// Both output streams are thrown away, so a failing command shows up only as false and callers
// must test the result.
bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Reads a WAV bank as the bank's constructor does for ".wav".
int OpenWavBank(const std::string& path, TSf2Riff& bank)
{
    // The path goes into the bank before the read, as 16-bit data are fetched later from the file
    // the bank names.
    bank.FileName = path;
    const int rc = ReadWavBank(path, bank);
    // The type is set whatever the read returned, so a refused file also leaves ftWav here;
    // callers judge by the return code.
    bank.FileType = ftWav;
    return rc;
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, because the iterator is at its end from
    // the start.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// With "fmt " as the first chunk, 12 bytes of RIFF header and 8 of chunk header put the format tag
// at offset 20, low byte first: FE FF reads as 0xFFFE. A short or missing file gives 0.
uint16_t FormatTagOf(const std::string& path)
{
    auto b = FileBytes(path);
    return b.size() > 22 ? static_cast<uint16_t>(b[20] | (b[21] << 8)) : 0;
}

class WavBankTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no test sees an empty dir.
        if (!HaveTool("sox") || !HaveTool("ffmpeg"))
            GTEST_SKIP() << "sox and ffmpeg are needed";
        // The closing slash lets the tests append bare file names.
        dir = testsupport::FreshTempDir("wavbank").string() + "/";
        // One second of a 441 Hz sine at half scale: every width decodes to nearly the same values.
        ASSERT_TRUE(Shell("sox -n -r 44100 -c 1 -b 16 " + dir + "ref16.wav synth 0.05 sine 441 vol 0.5"));
    }
    // Converts the reference file. The arguments stand after the input, so sox applies them to the
    // output, and -D turns dithering off, which would otherwise add noise to the compared values.
    // A failure is recorded but the path is still returned, since ASSERT cannot be used in a
    // function with a result.
    std::string Make(const std::string& name, const std::string& soxArgs)
    {
        EXPECT_TRUE(Shell("sox -D " + dir + "ref16.wav " + soxArgs + " " + dir + name));
        return dir + name;
    }
    std::string dir;
};

} // namespace

TEST_F(WavBankTest, BankShapeOfAMonoFile)
{
    TSf2Riff bank;
    ASSERT_EQ(OpenWavBank(dir + "ref16.wav", bank), 0);
    ASSERT_EQ(bank.numPresets, 3);
    const char* names[] = {"Trigger Note ON", "Trigger Note ON/OFF", "No Triggers"};
    for (int p = 0; p < 3; ++p) {
        const RPresetData& pr = bank.Presets[static_cast<size_t>(p)];
        EXPECT_EQ(pr.Name, names[p]);
        EXPECT_EQ(pr.Preset, p);
        EXPECT_EQ(pr.Bank, 0);
        ASSERT_EQ(pr.numLayers, 2);
        EXPECT_EQ(pr.Layers[1].InstIndex, 0);
        // Addresses are compared, not contents: all three presets must share the one instrument
        // held by this bank.
        EXPECT_EQ(pr.Layers[1].InstData, &bank.INSTEX[0].InstDat);
    }
    ASSERT_EQ(bank.numInsts, 1);
    // INSTEX holds one entry more than numInsts counts, so its size is no substitute for that
    // number.
    ASSERT_EQ(bank.INSTEX.size(), 2u);
    const RInstData& inst = bank.INSTEX[0].InstDat;
    EXPECT_EQ(inst.Name, "ref16.wav");
    ASSERT_EQ(inst.numSplits, 2);
    EXPECT_EQ(inst.SplitIGENs[0].numGens, 0);
    const RInstGenList& split = inst.SplitIGENs[1];
    EXPECT_EQ(split.numGens, 4);
    // Read as SoundFont timecents, 32767 is a hold of years, so the envelope does not fade the
    // sample while it plays. A scaleTuning of 0 gives every key the same pitch.
    EXPECT_EQ(split.Gens[gens::holdVolEnv].Amount, 32767);
    EXPECT_EQ(split.Gens[gens::scaleTuning].Amount, 0);
    // An amount of 0 could also be an untouched field, and SoundFont's default is 100, so the flag
    // must show that 0 was set.
    EXPECT_TRUE(split.Gens[gens::scaleTuning].IsSet);
    EXPECT_EQ(split.Gens[gens::sampleID].Amount, 0);

    ASSERT_EQ(bank.AllSamples.size(), 1u);
    const RSampleData& s = bank.AllSamples[0];
    EXPECT_EQ(s.SampleType, stWavMono);
    // The chunk size is in bytes at 16 bits a sample: 4410 / 2 = 2205.
    EXPECT_EQ(s.NumSamples, bank.SampleChunkSize / 2);
    EXPECT_EQ(s.NumSamples, 2205u);
    EXPECT_EQ(s.SampleRate, 44100u);
    EXPECT_EQ(s.OriginalKey, 60);
    EXPECT_FALSE(bank.IsStereoWave());
    // 16-bit data are decoded on demand from the bank's own file.
    EXPECT_FALSE(s.Wave.Loaded());
    EXPECT_TRUE(bank.LoadWaveData(0));
    EXPECT_EQ(bank.AllSamples[0].Wave.Length(), 2205u);
}

// Every width decodes to the values of the 16-bit file, within the width's precision.
TEST_F(WavBankTest, WidthsAndLayoutsDecodeAlike)
{
    TSf2Riff ref;
    ASSERT_EQ(OpenWavBank(dir + "ref16.wav", ref), 0);
    ASSERT_TRUE(ref.LoadWaveData(0));
    const auto want = ref.AllSamples[0].Wave.Values();

    struct Case
    {
        std::string file;
        std::string make; // sox arguments, or an ffmpeg command with IN and OUT
        // Largest difference allowed, in 16-bit steps. One 8-bit step spans 256 of them, hence 256
        // for the 8-bit files.
        int tolerance;
        // Whether the file must carry format tag 0xFFFE, so that both header forms are known to
        // have been read.
        bool extensible;
    };
    const Case cases[] = {
        {"u8.wav", "-b 8 -e unsigned", 256, false},
        {"s24.wav", "-b 24", 1, true}, // WAVE_FORMAT_EXTENSIBLE
        {"f32.wav", "-b 32 -e floating-point", 1, false},
        {"ff_s24.wav", "ffmpeg -y -i IN -c:a pcm_s24le OUT", 1, true},
        {"ff_f32.wav", "ffmpeg -y -i IN -c:a pcm_f32le OUT", 1, true},
        {"ff_u8.wav", "ffmpeg -y -i IN -c:a pcm_u8 OUT", 256, false},
        // ffmpeg puts a LIST chunk with the tags (odd-sized here) before "data".
        {"ff_list.wav", "ffmpeg -y -i IN -metadata title=abc -metadata artist=Odd -c:a pcm_s16le OUT", 0, false},
        {"ff_list24.wav", "ffmpeg -y -i IN -metadata title=abcde -c:a pcm_s24le OUT", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with "ffmpeg".
        if (c.make.rfind("ffmpeg", 0) == 0) {
            std::string cmd = c.make;
            // Both placeholders must be in the command: replace throws when find has found
            // nothing.
            cmd.replace(cmd.find("IN"), 2, dir + "ref16.wav");
            cmd.replace(cmd.find("OUT"), 3, dir + c.file);
            ASSERT_TRUE(Shell(cmd));
            path = dir + c.file;
        } else {
            path = Make(c.file, c.make);
        }
        EXPECT_EQ(FormatTagOf(path) == 0xFFFE, c.extensible);
        TSf2Riff bank;
        ASSERT_EQ(OpenWavBank(path, bank), 0);
        ASSERT_EQ(bank.numPresets, 3);
        ASSERT_TRUE(bank.LoadWaveData(0));
        const auto got = bank.AllSamples[0].Wave.Values();
        // The loop below indexes both vectors by the size of one, so unequal sizes must end the
        // test here.
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(bank.AllSamples[0].NumSamples, want.size());
        // Keeping the largest difference gives one result per file instead of one per sample.
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(got[i] - want[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(WavBankTest, StereoFile)
{
    const std::string path = Make("st.wav", "-c 2");
    TSf2Riff bank;
    ASSERT_EQ(OpenWavBank(path, bank), 0);
    const RSampleData& s = bank.AllSamples[0];
    EXPECT_EQ(s.SampleType, stWavStereo);
    EXPECT_EQ(s.NumSamples, bank.SampleChunkSize / 2);
    // NumSamples counts the values of both channels: 2205 x 2 = 4410, from 8820 bytes.
    EXPECT_EQ(s.NumSamples, 4410u);
    EXPECT_TRUE(bank.IsStereoWave());
}

// Formats the bank cannot play leave it without presets; a missing file leaves it unchanged.
TEST_F(WavBankTest, RefusedFiles)
{
    struct Case
    {
        std::string file;
        std::string soxArgs;
    };
    const Case cases[] = {
        {"s32.wav", "-b 32 -e signed"},
        {"alaw.wav", "-e a-law"},
        {"adpcm.wav", "-e ima-adpcm"},
        {"quad.wav", "-c 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TSf2Riff bank;
        EXPECT_LT(OpenWavBank(Make(c.file, c.soxArgs), bank), 0);
        EXPECT_EQ(bank.numPresets, 0);
        EXPECT_TRUE(bank.Presets.empty());
        EXPECT_TRUE(bank.AllSamples.empty());
    }
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the bank opens it.
    std::ofstream(dir + "junk.wav") << "not a wave file at all";
    TSf2Riff junk;
    EXPECT_LT(OpenWavBank(dir + "junk.wav", junk), 0);
    EXPECT_EQ(junk.numPresets, 0);

    TSf2Riff missing;
    // Calls the reader directly, so that no helper touches FileName or FileType, and expects the
    // exact code instead of just a negative one.
    EXPECT_EQ(ReadWavBank(dir + "missing.wav", missing), -4);
}
