// The .404 patch reader on files written here: single patches, banks with key maps, stereo
// zones, the parameter conversions and broken files.
#include "banks/Patch404Reader.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace banks;

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first whatever the host's byte order is: 22050 (0x5622) becomes 22 56 00 00.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutFloat(Bytes& b, float f)
{
    // memcpy takes the float's bit pattern without breaking the aliasing rules. Put32 then fixes
    // the byte order.
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}
// A text field has a fixed size: longer text is cut and shorter text is padded with zeros. Text
// that fills the field gets no closing zero.
void PutText(Bytes& b, const char* s, std::size_t size)
{
    std::size_t n = std::strlen(s);
    b.insert(b.end(), s, s + std::min(n, size));
    b.insert(b.end(), size - std::min(n, size), 0);
}
void PutSig(Bytes& b, const char* sig)
{
    // Signatures are exactly 8 bytes with no terminator, so sig must point to at least 8
    // characters.
    b.insert(b.end(), sig, sig + 8);
}

// Key and velocity bounds are inclusive. The sample number is a zero-based index into the samples
// written after the zones.
struct Zone
{
    uint8_t keyLo, keyHi, velLo, velHi;
    uint16_t sample;
};
struct Sample
{
    const char* name;
    std::vector<int16_t> values; // length + 2 values are stored
    uint8_t root = 60;
    int8_t fine = 0;
    bool stereo = false;
    // Zero-based index of the other half of a stereo pair. Both halves name each other: sample 1
    // has partner 2 and sample 2 has partner 1.
    uint16_t partner = 0;
    float pan = 0.5f, volume = 1.0f;
};

void PutZones(Bytes& b, const std::vector<Zone>& zones)
{
    for (const Zone& z : zones) {
        // The record starts zeroed and the fields are placed by the reader's own offsets, so bytes
        // without a field here stay 0.
        Bytes r(p404::ZoneSize, 0);
        r[p404::ZoneKeyLo] = z.keyLo;
        r[p404::ZoneKeyHi] = z.keyHi;
        r[p404::ZoneVelLo] = z.velLo;
        r[p404::ZoneVelHi] = z.velHi;
        r[p404::ZoneSample] = static_cast<uint8_t>(z.sample);
        r[p404::ZoneSample + 1] = static_cast<uint8_t>(z.sample >> 8);
        b.insert(b.end(), r.begin(), r.end());
    }
}

void PutSamples(Bytes& b, const std::vector<Sample>& samples)
{
    for (const Sample& s : samples) {
        Bytes h;
        PutText(h, s.name, 256);
        Put32(h, 22050);
        // The stored length leaves out the two extra values, so eight values give 6. A sample
        // needs at least two values, or the unsigned subtraction wraps.
        Put32(h, static_cast<uint32_t>(s.values.size() - 2));
        Put32(h, 2);
        Put32(h, 6);
        h.push_back(s.root);
        h.push_back(static_cast<uint8_t>(s.fine));
        h.push_back(1); // looped
        h.push_back(1); // key tracking
        h.push_back(s.stereo ? 1 : 0);
        h.push_back(static_cast<uint8_t>(s.partner));
        h.push_back(static_cast<uint8_t>(s.partner >> 8));
        PutFloat(h, s.pan);
        PutFloat(h, s.volume);
        // Fills the header to its fixed size, because the wave data has to start directly behind
        // it.
        h.resize(p404::SampleHeaderSize, 0);
        b.insert(b.end(), h.begin(), h.end());
        for (int16_t v : s.values) {
            b.push_back(static_cast<uint8_t>(v));
            // The value is made unsigned before the shift, so a negative one keeps its two's
            // complement bytes: -10 is 0xFFF6, written as F6 FF.
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
}

using Params = std::array<float, 35>;

Params Centred()
{
    Params p;
    p.fill(0.5f);
    return p;
}

// One mono sample and a stereo pair. The left half has volume 0, where a logarithm has no finite
// result, so it covers the full attenuation case.
std::vector<Sample> ThreeSamples()
{
    return {{"Mono", {1, 2, 3, 4, 5, 6, 7, 8}},
            {"Right", {10, 20, 30, 40, 50}, 62, -3, true, 2, 0.8f, 0.5f},
            {"Left", {-10, -20, -30, -40, -50}, 62, -3, true, 1, 0.2f, 0.0f}};
}

// The order of the blocks is the format: both record counts stand before the zones, the zones
// before the samples, and a closing signature ends the file. BrokenFiles relies on that signature
// being the last 8 bytes.
Bytes SinglePatch(const Params& params, const std::vector<Zone>& zones, const std::vector<Sample>& samples)
{
    Bytes b;
    PutSig(b, p404::SingleSignature);
    // The number of parameters that follow; it has to equal the size of Params.
    Put32(b, 35);
    PutText(b, "Lead Patch", 256);
    for (float f : params)
        PutFloat(b, f);
    PutSig(b, p404::SingleSignature);
    PutSig(b, p404::SectionR);
    Put32(b, static_cast<uint32_t>(zones.size()));
    Put32(b, static_cast<uint32_t>(samples.size()));
    PutZones(b, zones);
    PutSamples(b, samples);
    PutSig(b, p404::SectionA);
    return b;
}

// Three synth patches on key maps 0, 1 and 15; only two key maps exist.
Bytes Bank()
{
    Bytes b;
    PutSig(b, p404::BankSignature);
    for (uint32_t v : {1u, 3u, 0u, 2u, 0u, 0u, 35u, 0u, 0u}) // multis, synths, fx, timbres, ...
        Put32(b, v);
    PutText(b, "Multi", 256);
    // 132 zero bytes lie between the multi's name and the first synth name. Another length would
    // shift everything behind them.
    b.insert(b.end(), 64 + 2 * 32 + 4, 0);
    for (const char* name : {"Pad", "Bass", "Lost"})
        PutText(b, name, 256);
    // The first parameter chooses the key map in steps of 1/15, so 0, 1/15 and 1 give maps 0, 1
    // and 15. All names come before all parameter sets.
    for (float p0 : {0.0f, 1.0f / 15, 1.0f}) {
        Params p = Centred();
        p[0] = p0;
        for (float f : p)
            PutFloat(b, f);
    }
    PutSig(b, p404::BankSignature);
    PutSig(b, p404::SectionA);
    Put32(b, 3); // zones
    Put32(b, 3); // samples
    // Two pairs, one for each key map. The second number of a pair is its zone count: 1 and 2,
    // together the 3 zones written next.
    for (uint32_t v : {7u, 1u, 9u, 2u})
        Put32(b, v);
    // Zones are handed out in order: the first belongs to key map 0, the other two to key map 1.
    PutZones(b, {{36, 60, 0, 127, 0}, {0, 47, 0, 127, 0}, {48, 127, 0, 127, 1}});
    PutSamples(b, ThreeSamples());
    PutSig(b, p404::SectionR);
    return b;
}

std::string Write(const std::string& test, const Bytes& b)
{
    auto path = testsupport::FreshTempDir("p404-" + test) / "patch.404";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return path.string();
}

// Returns the bank even when reading fails, so that callers can check what a failed read leaves
// behind. The result code is optional.
std::shared_ptr<TSf2Riff> Read(const std::string& path, int* rc = nullptr)
{
    auto bank = std::make_shared<TSf2Riff>();
    bank->FileName = path;
    const int r = Read404Bank(path, *bank);
    if (rc) *rc = r;
    bank->FileType = ft404;
    return bank;
}

// An unset generator gives -9999, which keeps it apart from one stored as 0. Don't use that number
// as an expected amount.
int16_t G(const RInstGenList& split, int gen)
{
    return split.Gens[static_cast<std::size_t>(gen)].IsSet ? split.Gens[static_cast<std::size_t>(gen)].Amount
                                                           : -9999;
}

} // namespace

TEST(P404Reader, SinglePatchWithAStereoZone)
{
    int rc = -99;
    auto bank = Read(
        Write("single", SinglePatch(Centred(), {{40, 50, 0, 127, 0}, {60, 72, 10, 100, 1}}, ThreeSamples())),
        &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(bank->numPresets, 1);
    const RPresetData& p = bank->Presets[0];
    EXPECT_EQ(p.Preset, 0);
    EXPECT_EQ(p.Bank, 0);
    EXPECT_EQ(p.Name, "Lead Patch");
    // The layer's range spans all its zones: 40-50 and 60-72 give 40-72, including the gap between
    // them.
    EXPECT_EQ(p.Layers[1].KeyLo, 40);
    EXPECT_EQ(p.Layers[1].KeyHi, 72);
    const RInstData& inst = *p.Layers[1].InstData;
    // Global split, the mono zone, the stereo zone and its partner.
    ASSERT_EQ(inst.numSplits, 4);
    // The zone names only sample 1. Its partner, sample 2, gets a split of its own with the same
    // key and velocity ranges.
    EXPECT_EQ(G(inst.SplitIGENs[3], gens::sampleID), 2);
    EXPECT_EQ(G(inst.SplitIGENs[3], gens::keyRange), PackRange(60, 72));
    EXPECT_EQ(G(inst.SplitIGENs[3], gens::velRange), PackRange(10, 100));
    // Pan is the distance from the centre in thousandths: (0.8 - 0.5) * 1000 = 300, and 0.2 gives
    // -300.
    EXPECT_EQ(G(inst.SplitIGENs[2], gens::pan), 300);
    EXPECT_EQ(G(inst.SplitIGENs[3], gens::pan), -300);
    EXPECT_EQ(G(inst.SplitIGENs[2], gens::initialAttenuation), 100);  // -332.19 log10(0.5)
    EXPECT_EQ(G(inst.SplitIGENs[3], gens::initialAttenuation), 1440); // silent half: full attenuation
    EXPECT_EQ(G(inst.SplitIGENs[2], gens::fineTune), -3);
    EXPECT_EQ(G(inst.SplitIGENs[2], gens::overridingRootKey), 62);
    EXPECT_EQ(G(inst.SplitIGENs[2], gens::scaleTuning), 100);
    // The total catches a generator added beyond those compared one by one.
    EXPECT_EQ(inst.SplitIGENs[2].numGens, 9);

    ASSERT_EQ(bank->AllSamples.size(), 3u);
    EXPECT_EQ(bank->AllSamples[1].SampleType, stRight);
    EXPECT_EQ(bank->AllSamples[1].SampleLink, 2);
    EXPECT_EQ(bank->AllSamples[2].SampleType, stLeft);
    EXPECT_EQ(bank->AllSamples[0].SampleType, stMono);
    EXPECT_EQ(bank->AllSamples[0].NumSamples, 7u); // length + 1
    EXPECT_EQ(bank->AllSamples[0].Startloop, 2u);
    ASSERT_TRUE(bank->LoadWaveData(1));
    // Five values are stored, so the length is 3 and length + 1 = 4 values are loaded; the final
    // 50 is left out.
    const auto wave = bank->AllSamples[1].Wave.Values();
    EXPECT_EQ(std::vector<int16_t>(wave.begin(), wave.end()), (std::vector<int16_t>{10, 20, 30, 40}));
}

TEST(P404Reader, ParametersBecomeGlobalGenerators)
{
    Params p = Centred();
    p[6] = 0.1f; // filter type 1
    p[7] = 0.5f;
    p[8] = 0.5f;
    p[9] = 0.75f;
    p[1] = 0.75f;
    p[2] = 0.25f;
    p[27] = 0.0f;
    p[28] = 0.5f;
    p[14] = 0.5f;
    p[16] = 0.0f;
    p[22] = 0.3f;
    auto bank = Read(Write("params", SinglePatch(p, {{0, 127, 0, 127, 0}}, ThreeSamples())));
    ASSERT_EQ(bank->numPresets, 1);
    const RInstGenList& g = bank->Presets[0].Layers[1].InstData->SplitIGENs[0];
    // Seconds to timecents: 0.25 * 4.999 + 0.001 = 1.25075 s gives 387.
    auto tc = [](double t) { return static_cast<int16_t>(std::nearbyint(1200 * std::log2(t))); };
    // Hertz to absolute cents, counted from 8.176 Hz. The filter frequency lies 62 semitones above
    // 16.3516 Hz, which gives 7400.
    auto abs = [](double f) { return static_cast<int16_t>(std::nearbyint(1200 * std::log2(f / 8.176))); };
    const std::pair<int, int16_t> expected[] = {
        {gens::freqModLFO, abs(0.25 * 19.99 + 0.01)},
        {gens::initialFilterFc, abs(16.3516 * std::pow(2.0, 0.5 * 124 / 12))},
        {gens::initialFilterQ,
         static_cast<int16_t>(std::nearbyint(200 * std::log10(0.125 * 199.2929 + 0.7071)))},
        {gens::modLfoToFilterFc, 6000},
        {gens::coarseTune, 6},
        {gens::fineTune, -50},
        {gens::attackVolEnv, tc(0.25 * 4.999 + 0.001)},
        {gens::decayVolEnv, tc(0.25 * 7.999 + 0.001)},
        {gens::sustainVolEnv, 1440},
        {gens::sustainModEnv, 300},
    };
    for (const auto& [gen, value] : expected)
        EXPECT_EQ(G(g, gen), value) << "generator " << gen;
    // Parameters exactly 0.5 leave their generators unset.
    for (int gen : {gens::modEnvToFilterFc, gens::modLfoToPitch, gens::modEnvToPitch})
        EXPECT_FALSE(g.Gens[static_cast<std::size_t>(gen)].IsSet) << gen;

    // With everything centred, tuning and LFO rate must be left out of the global split, not
    // written as zeros.
    auto centred = Read(Write("centred", SinglePatch(Centred(), {{0, 127, 0, 127, 0}}, ThreeSamples())));
    const RInstGenList& c = centred->Presets[0].Layers[1].InstData->SplitIGENs[0];
    for (int gen : {gens::coarseTune, gens::fineTune, gens::freqModLFO})
        EXPECT_FALSE(c.Gens[static_cast<std::size_t>(gen)].IsSet) << gen;
}

TEST(P404Reader, BankKeepsPatchesWithAKeyMap)
{
    int rc = -99;
    auto bank = Read(Write("bank", Bank()), &rc);
    ASSERT_EQ(rc, 0);
    // "Lost" asks for key map 15, which does not exist, so it is dropped without failing the whole
    // bank.
    ASSERT_EQ(bank->numPresets, 2);
    EXPECT_EQ(bank->numInsts, 2);
    EXPECT_EQ(bank->INSTEX.size(), 3u);
    EXPECT_EQ(bank->Presets[0].Name, "Pad");
    EXPECT_EQ(bank->Presets[1].Name, "Bass");
    EXPECT_EQ(bank->Presets[1].Preset, 1);
    EXPECT_EQ(bank->Presets[0].Layers[1].InstData->numSplits, 2);     // key map 0: one zone
    // The global split, the mono zone and the two halves of the stereo zone.
    EXPECT_EQ(bank->Presets[1].Layers[1].InstData->numSplits, 1 + 3); // key map 1: a mono and a stereo zone
    EXPECT_EQ(bank->Presets[0].Layers[1].KeyLo, 36);
    EXPECT_EQ(bank->Presets[0].Layers[1].KeyHi, 60);
}

TEST(P404Reader, BrokenFiles)
{
    Bytes good = SinglePatch(Centred(), {{0, 127, 0, 127, 0}}, ThreeSamples());
    Bytes badSig = good;
    badSig[7] = 'X';
    Bytes badEnd = good;
    // Hits the closing signature, so the error shows only after presets and samples have been
    // read; the bank must still end up without presets.
    badEnd[badEnd.size() - 1] = 'Z';
    Bytes hugeCount = Bank();
    // The fourth count starts 12 bytes behind the signature. Changing its lowest and highest bytes
    // turns 2 into 0x7F0000FF, still positive as a signed number but far more than the file can
    // hold.
    hugeCount[8 + 12] = 0xFF; // timbres
    hugeCount[8 + 15] = 0x7F;
    // 300 bytes end inside the parameters, which start at 268. Cutting 30 bytes removes the
    // closing signature, the last sample's 10 data bytes and the end of its header.
    const std::pair<Bytes, int> cases[] = {
        {badSig, -4},
        {badEnd, -4},
        {Bytes(good.begin(), good.begin() + 300), -3},
        {Bytes(good.begin(), good.end() - 30), -3},
        {hugeCount, -3},
    };
    for (const auto& [bytes, code] : cases) {
        int rc = 0;
        auto bank = Read(Write("broken", bytes), &rc);
        EXPECT_EQ(rc, code);
        EXPECT_TRUE(bank->Presets.empty());
    }
    TSf2Riff bank;
    // A file that can't be opened gives the same code as a wrong signature.
    EXPECT_EQ(Read404Bank("/nonexistent/z.404", bank), -4);
}
