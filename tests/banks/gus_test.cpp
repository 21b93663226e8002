// GUS patches: the key and envelope formulas, small patches made here, and all of freepats.
#include "banks/GusReader.h"
#include "support/Fft.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace banks;
namespace fs = std::filesystem;

namespace {

// Builds GUS patch files byte by byte, reads them with ReadGusBank, and checks the presets,
// splits, samples and error codes that result. The conversions from frequency to key and from rate
// byte to envelope time are tested first, since later tests use them to work out expected values.
// When freepats is installed, its patches are read as well and compared with header fields decoded
// separately. The last test renders a note to a WAV file and measures its pitch with a Fourier
// transform.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// Writes low byte first into bytes that must already exist. For example 261626, which is
// 0x0003FDFA, is stored as FA FD 03 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = (v >> (8 * i)) & 0xFF;
}

struct PatSample
{
    std::vector<uint8_t> data;
    uint8_t modes = 0x01; // 16-bit signed
    // Loop points are byte offsets into data, not sample numbers.
    uint32_t loopStart = 0, loopEnd = 0;
    // Frequencies are in thousandths of a hertz. The defaults span keys 0 to 127 with the root at
    // key 60, 261.626 Hz.
    uint32_t low = 8176, high = 12543854, root = 261626;
    // Rate 63 gives a time too short to be kept, so a default sample gets no envelope generators.
    uint8_t rates[6] = {63, 63, 63, 63, 63, 63};
};

// A patch file of one instrument with one layer per entry of layers.
std::vector<uint8_t> MakePatch(const std::vector<std::vector<PatSample>>& layers, const char* name = "Test")
{
    // The headers have fixed sizes: 129 bytes for the file, 63 for the instrument, 47 per layer
    // and 96 per sample, with the sample data straight after its header.
    std::vector<uint8_t> f(129, 0);
    // The text has a zero byte in the middle, so the length is given outright: 21 characters and
    // the closing zero.
    std::memcpy(f.data(), "GF1PATCH110\0ID#000002", 22);
    f[82] = 1;
    std::vector<uint8_t> ih(63, 0);
    // The name starts at byte 2 and the layer count sits at byte 22, so a name has to fit in the
    // 20 bytes between them.
    std::memcpy(ih.data() + 2, name, std::strlen(name));
    ih[22] = static_cast<uint8_t>(layers.size());
    f.insert(f.end(), ih.begin(), ih.end());
    for (const auto& samples : layers) {
        std::vector<uint8_t> lh(47, 0);
        lh[6] = static_cast<uint8_t>(samples.size());
        f.insert(f.end(), lh.begin(), lh.end());
        for (const PatSample& s : samples) {
            std::vector<uint8_t> h(96, 0);
            std::memcpy(h.data(), "smp", 3);
            // The size is in bytes, so a 16-bit sample of 4000 values is entered as 8000.
            Put32(h, 8, static_cast<uint32_t>(s.data.size()));
            Put32(h, 12, s.loopStart);
            Put32(h, 16, s.loopEnd);
            Put16(h, 20, 22050);
            Put32(h, 22, s.low);
            Put32(h, 26, s.high);
            Put32(h, 30, s.root);
            std::memcpy(h.data() + 37, s.rates, 6);
            h[55] = s.modes;
            f.insert(f.end(), h.begin(), h.end());
            f.insert(f.end(), s.data.begin(), s.data.end());
        }
    }
    return f;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // The folder is named after the file, so files with different names do not clear each other's
    // folder.
    const std::string path = testsupport::FreshTempDir("gus_" + name).string() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

int16_t WaveAt(const TSf2Riff& bank, size_t sample, size_t i) { return bank.AllSamples[sample].Wave.Values()[i]; }

} // namespace

TEST(GusFormulas, FindKey)
{
    // Values beyond either end are held at key 0 or 127. The last pair tells nearest in hertz from
    // nearest in pitch: halfway in pitch between keys 69 and 70 is about 452.89 Hz, so rounding by
    // pitch would give 70 for 453.081 Hz.
    const std::pair<uint32_t, int> cases[] = {
        {440000, 69}, {261626, 60}, {8176, 0}, {12543854, 127}, {1, 0}, {100000000, 127},
        // Halfway in hertz between keys 69 (440) and 70 (466.16): nearest by frequency.
        {453081, 69}, {453083, 70},
    };
    for (auto [freq, key] : cases)
        EXPECT_EQ(TGUSFile::FindKey(freq), key) << freq;
}

TEST(GusFormulas, EnvRate)
{
    // The low six bits of a rate are the mantissa, and the top two select a factor of 1, 8, 64 or
    // 512. Rate 0x85 has factor 64 and mantissa 5, so the time is 4096 x 64 / 5 x 22.41 us, about
    // 1.175 s, or 279 timecents. Times up to 2 ms become -12000.
    auto expected = [](int factor, int mantissa) {
        const double t = 4096.0 * factor / mantissa * 0.00002241;
        return t <= 0.002 ? -12000 : static_cast<int>(std::nearbyint(1200 * std::log2(t)));
    };
    EXPECT_EQ(TGUSFile::EnvRate(63), -12000);
    EXPECT_EQ(TGUSFile::EnvRate(0), -12000);    // no finite time
    EXPECT_EQ(TGUSFile::EnvRate(0x40), -12000); // the same with a factor
    EXPECT_EQ(TGUSFile::EnvRate(1), expected(1, 1));
    EXPECT_EQ(TGUSFile::EnvRate(0x41), expected(8, 1));
    EXPECT_EQ(TGUSFile::EnvRate(0x85), expected(64, 5));
    EXPECT_EQ(TGUSFile::EnvRate(0xC1), expected(512, 1));
    EXPECT_EQ(TGUSFile::EnvRate(0x3F + 0x40), expected(8, 63));
    EXPECT_EQ(TGUSFile::EnvRate(50), -12000); // 4096 / 50 x 22.41 us is below 2 ms
}

TEST(GusReader, SplitsOfASmallPatch)
{
    PatSample looped;
    looped.data.assign(4000 * 2, 0);
    for (size_t i = 0; i < 4000; ++i) {
        // A ramp from -16000 to 15992 stays within 16 bits and gives neighbouring samples
        // different values, so a shift by one sample would be noticed.
        const int16_t v = static_cast<int16_t>(i * 8 - 16000);
        looped.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
        looped.data[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    // Bit 0x01 marks 16-bit data and bit 0x04 a loop.
    looped.modes = 0x01 | 0x04;
    // Bytes 2000 to 6000 are samples 1000 to 3000 once divided by the two bytes per sample.
    looped.loopStart = 2000;
    looped.loopEnd = 6000;
    looped.low = 261626;
    looped.high = 440000;
    looped.root = 440000;
    // Entries 0, 1 and 3 are the attack, decay and release rates.
    looped.rates[0] = 0x41;
    looped.rates[1] = 63;
    looped.rates[3] = 0x85;

    PatSample unsigned8;
    unsigned8.data = {128, 255, 0, 129};
    unsigned8.modes = 0x02; // 8-bit unsigned
    PatSample signed8;
    signed8.data = {0, 127, 0x80, 0xFF};
    signed8.modes = 0x00;
    PatSample unsigned16;
    unsigned16.data = {0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00};
    unsigned16.modes = 0x03;

    // Two layers of two samples become one instrument. The samples are numbered across the layers:
    // looped 0, unsigned8 1, signed8 2, unsigned16 3.
    const std::string path = WriteFile("small.pat", MakePatch({{looped, unsigned8}, {signed8, unsigned16}}));
    TSf2Riff bank;
    ASSERT_EQ(ReadGusBank(path, bank), 0);
    ASSERT_EQ(bank.numPresets, 1);
    EXPECT_EQ(bank.Presets[0].Name, "Test");
    EXPECT_EQ(bank.Presets[0].Layers[1].InstData, &bank.INSTEX[0].InstDat);
    ASSERT_EQ(bank.AllSamples.size(), 4u);
    const RInstData& inst = bank.INSTEX[0].InstDat;
    // Split 0 comes before the zones, so four samples make five splits and sample n belongs to
    // split n + 1.
    ASSERT_EQ(inst.numSplits, 5);

    const RSampleData& s0 = bank.AllSamples[0];
    EXPECT_EQ(s0.NumSamples, 4000u);
    EXPECT_EQ(s0.Startloop, 1000u);
    EXPECT_EQ(s0.Endloop, 3000u);
    EXPECT_EQ(s0.OriginalKey, 69);
    EXPECT_EQ(s0.SampleRate, 22050u);
    EXPECT_EQ(WaveAt(bank, 0, 1), -16000 + 8);

    const RInstGenList& split = inst.SplitIGENs[1];
    EXPECT_EQ(split.Gens[gens::keyRange].Amount, PackRange(60, 69));
    EXPECT_EQ(split.Gens[gens::sampleModes].Amount, 1);
    EXPECT_EQ(split.Gens[gens::attackVolEnv].Amount, TGUSFile::EnvRate(0x41));
    EXPECT_FALSE(split.Gens[gens::decayVolEnv].IsSet); // rate 63
    EXPECT_EQ(split.Gens[gens::releaseVolEnv].Amount, TGUSFile::EnvRate(0x85));
    // These are the key range, loop mode, attack, release and sample number. The rates left at 63
    // add none.
    EXPECT_EQ(split.numGens, 5);
    EXPECT_FALSE(inst.SplitIGENs[2].Gens[gens::sampleModes].IsSet);
    EXPECT_EQ(inst.SplitIGENs[4].Gens[gens::sampleID].Amount, 3);

    // 8-bit data become 16-bit; unsigned data move to signed.
    EXPECT_EQ(bank.AllSamples[1].NumSamples, 4u);
    EXPECT_EQ(WaveAt(bank, 1, 0), 0);
    // Unsigned 255 is 127 above the midpoint of 128, and 127 x 256 = 32512. In the same way 0
    // becomes -128 x 256 = -32768.
    EXPECT_EQ(WaveAt(bank, 1, 1), 32512);
    EXPECT_EQ(WaveAt(bank, 1, 2), -32768);
    EXPECT_EQ(WaveAt(bank, 2, 1), 127 * 256);
    EXPECT_EQ(WaveAt(bank, 2, 2), -128 * 256);
    EXPECT_EQ(WaveAt(bank, 2, 3), -256);
    // The unsigned 16-bit midpoint 0x8000 maps to 0, and the extremes 0xFFFF and 0 map to 32767
    // and -32768.
    EXPECT_EQ(WaveAt(bank, 3, 0), 0);
    EXPECT_EQ(WaveAt(bank, 3, 1), 32767);
    EXPECT_EQ(WaveAt(bank, 3, 2), -32768);
    // Loading must also succeed for samples that were decoded during the read.
    EXPECT_TRUE(bank.LoadWaveData(0));
}

TEST(GusReader, BrokenFiles)
{
    TSf2Riff missing;
    EXPECT_EQ(ReadGusBank("/nonexistent/x.pat", missing), -4);

    // The patch is well formed apart from its first byte, so the refusal can come only from the
    // header check.
    auto wrong = MakePatch({{PatSample{}}});
    wrong[0] = 'X';
    TSf2Riff wrongHeader;
    EXPECT_EQ(ReadGusBank(WriteFile("wrong.pat", wrong), wrongHeader), -4);

    TSf2Riff noLayers;
    EXPECT_EQ(ReadGusBank(WriteFile("nolayers.pat", MakePatch({})), noLayers), -4);
    EXPECT_EQ(noLayers.numPresets, 0);
    EXPECT_TRUE(noLayers.Presets.empty());
    EXPECT_TRUE(noLayers.INSTEX.empty());

    // Data shorter than the header says: the sample keeps what is there.
    PatSample s;
    s.data.assign(100, 1);
    auto cut = MakePatch({{s}});
    // Of the 100 declared bytes 60 remain, which is 30 samples of 16 bits. The read still returns
    // 0.
    cut.resize(cut.size() - 40);
    TSf2Riff shortData;
    EXPECT_EQ(ReadGusBank(WriteFile("cut.pat", cut), shortData), 0);
    ASSERT_EQ(shortData.AllSamples.size(), 1u);
    EXPECT_EQ(shortData.AllSamples[0].NumSamples, 30u);

    // The file ends inside a sample header.
    auto headerCut = MakePatch({{s}});
    // The file stops 50 bytes into the 96-byte sample header. This gives -3, unlike the -4 for a
    // missing file, a wrong header or a patch without layers.
    headerCut.resize(129 + 63 + 47 + 50);
    TSf2Riff shortHeader;
    EXPECT_EQ(ReadGusBank(WriteFile("hcut.pat", headerCut), shortHeader), -3);

    // An empty name becomes the file name (at most 14 characters).
    TSf2Riff unnamed;
    ASSERT_EQ(ReadGusBank(WriteFile("a_rather_long_patch_name.pat", MakePatch({{s}}, "")), unnamed), 0);
    EXPECT_EQ(unnamed.Presets[0].Name, "a_rather_long_");
}

// Every freepats patch opens; headers read independently agree with the splits and samples.
TEST(GusReader, AllFreepats)
{
    const fs::path root = "/usr/share/midi/freepats";
    if (!fs::exists(root))
        GTEST_SKIP() << "freepats is not installed";
    int patches = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().extension() != ".pat")
            continue;
        ++patches;
        SCOPED_TRACE(e.path().string());
        TSf2Riff bank;
        ASSERT_EQ(ReadGusBank(e.path().string(), bank), 0);
        ASSERT_GE(bank.numPresets, 1);
        ASSERT_FALSE(bank.AllSamples.empty());

        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
        // First sample header of the first layer of the first instrument.
        const uint8_t* h = b.data() + 129 + 63 + 47;
        auto le32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
        // Sizes and loop points in the header are bytes, so 16-bit data is halved to get sample
        // counts.
        const uint32_t divisor = (h[55] & 1) ? 2 : 1;
        const RSampleData& s = bank.AllSamples[0];
        EXPECT_EQ(s.NumSamples, le32(h + 8) / divisor);
        EXPECT_EQ(s.Startloop, le32(h + 12) / divisor);
        EXPECT_EQ(s.Endloop, le32(h + 16) / divisor);
        EXPECT_EQ(s.OriginalKey, TGUSFile::FindKey(le32(h + 30)));
        EXPECT_EQ(s.Wave.Length(), s.NumSamples);
        const RInstGenList& split = bank.INSTEX[0].InstDat.SplitIGENs[1];
        EXPECT_EQ(split.Gens[gens::keyRange].Amount,
                  PackRange(TGUSFile::FindKey(le32(h + 22)), TGUSFile::FindKey(le32(h + 26))));
        EXPECT_EQ(split.Gens[gens::sampleModes].IsSet, (h[55] & 4) != 0);
        const int32_t attack = TGUSFile::EnvRate(h[37]);
        // A result of -12000 stands for no noticeable attack and leaves the generator unset.
        // Longer times must be stored exactly.
        EXPECT_EQ(split.Gens[gens::attackVolEnv].IsSet, attack >= -11999);
        if (attack >= -11999) {
            EXPECT_EQ(split.Gens[gens::attackVolEnv].Amount, attack);
        }
        // The header comparison above covers just the first sample. Here the loop points of every
        // sample are held to its length.
        for (const RSampleData& each : bank.AllSamples) {
            EXPECT_LE(each.Startloop, each.NumSamples);
            EXPECT_LE(each.Endloop, each.NumSamples);
        }
    }
    // The count belongs to the freepats set this test expects, so a set with more or fewer patches
    // fails here.
    EXPECT_EQ(patches, 128);
}

// Spot check of one known patch: the acoustic grand piano's root keys lie inside their ranges.
TEST(GusReader, FreepatsPianoSpotCheck)
{
    const fs::path piano = "/usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat";
    if (!fs::exists(piano))
        GTEST_SKIP() << "freepats is not installed";
    TSf2Riff bank;
    ASSERT_EQ(ReadGusBank(piano.string(), bank), 0);
    const RInstData& inst = bank.INSTEX[0].InstDat;
    // The extra split is split 0, which is why the loop starts at 1 and pairs split i with sample
    // i - 1.
    ASSERT_EQ(inst.numSplits, bank.AllSamples.size() + 1);
    for (size_t i = 1; i < inst.numSplits; ++i) {
        const int16_t range = inst.SplitIGENs[i].Gens[gens::keyRange].Amount;
        const RSampleData& s = bank.AllSamples[i - 1];
        EXPECT_LE(RangeLo(range), RangeHi(range));
        // A root key may lie up to an octave outside its range at either end.
        EXPECT_GE(s.OriginalKey + 12, RangeLo(range));
        EXPECT_LE(s.OriginalKey, RangeHi(range) + 12);
    }
}

namespace {

using testsupport::Fft;

// The left channel of a 16-bit WAV file and its rate.
std::vector<double> LeftChannel(const fs::path& path, uint32_t& rate)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    auto le32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    std::vector<double> out;
    int channels = 1;
    // The chunks start after the 12-byte RIFF header. The format chunk has to come before the
    // data, because its channel count sets the step between frames. Without one the rate is left
    // as the caller set it.
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const uint32_t size = le32(pos + 4);
        if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
            channels = b[pos + 10];
            rate = le32(pos + 12);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            // The end is the smaller of the chunk's end and the file's end, so a data size larger
            // than the file does not read past the buffer.
            for (size_t i = pos + 8; i + 2 * channels <= std::min<size_t>(b.size(), pos + 8 + size); i += 2 * channels)
                out.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
            break;
        }
        // Chunks are padded to an even length, so an odd size skips one more byte.
        pos += 8 + size + (size & 1);
    }
    return out;
}

} // namespace

// A note rendered from a freepats patch sounds at its pitch.
TEST(GusRender, NoteFromFreepatsPatchHasItsPitch)
{
    const fs::path render = testsupport::BinDir() / "cv2-render";
    const fs::path patch = "/usr/share/midi/freepats/Tone_000/079_Ocarina.pat";
    if (!fs::exists(render) || !fs::exists(patch))
        GTEST_SKIP() << "cv2-render or freepats is missing";
    const TBankFormat* format = FindBankFormatByExtension(".pat");
    if (!format || !format->Reader)
        GTEST_SKIP() << "patches are not opened through the bank constructor yet";
    const fs::path dir = testsupport::FreshTempDir("gus_render");
    testsupport::SmfBuilder smf(1, 96);
    // Key 69 is A4, 440 Hz, the reference for the deviation computed at the end.
    smf.AddTrack().Program(0, 0, 0).NoteOn(0, 0, 69, 100).NoteOff(288, 0, 69).EndOfTrack(96);
    smf.Write(dir / "a4.mid");
    // The paths are in single quotes so that spaces in them survive the shell.
    const std::string cmd = "'" + render.string() + "' --bank '" + patch.string() + "' -o '" + (dir / "a4.wav").string() +
                            "' '" + (dir / "a4.mid").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    uint32_t rate = 0;
    const std::vector<double> left = LeftChannel(dir / "a4.wav", rate);
    const size_t n = 32768;
    const size_t start = rate / 5; // past the attack
    ASSERT_GE(left.size(), start + n);
    // The samples are weighted with a Hann window, which fades both ends to zero. Without it the
    // cut edges would spread energy over distant bins and disturb the peak.
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = left[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (n - 1)));
    Fft(a);
    auto bin = [&](double hz) { return static_cast<size_t>(hz * n / rate); };
    // The search runs from 300 to 600 Hz, so the octave at 880 Hz cannot win even if it is louder
    // than the fundamental.
    size_t peak = bin(300);
    for (size_t k = bin(300); k < bin(600); ++k)
        if (std::abs(a[k]) > std::abs(a[peak]))
            peak = k;
    // A parabola through the logarithms of the peak and its two neighbours places the maximum
    // between bins. At 44100 Hz, for instance, bins are about 1.35 Hz apart, or 5.3 cents at 440
    // Hz, too coarse alone for the 5-cent limit.
    const double l = std::log(std::abs(a[peak - 1])), c = std::log(std::abs(a[peak])), r = std::log(std::abs(a[peak + 1]));
    const double hz = (static_cast<double>(peak) + 0.5 * (l - r) / (l - 2 * c + r)) * rate / n;
    EXPECT_NEAR(1200 * std::log2(hz / 440.0), 0.0, 5.0) << hz << " Hz";
}
