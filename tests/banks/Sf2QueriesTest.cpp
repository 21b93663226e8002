// Preset lookup, generator and range queries, modulators, preset lists and sample decoding.
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace banks;
using namespace testsupport;

namespace {

// A bank with the given bank:program presets, each with one sine sample of its own.
std::unique_ptr<TSf2Riff> BankWith(const std::vector<std::pair<uint16_t, uint16_t>>& presets,
                                   const std::string& dirName)
{
    Sf2Builder b;
    for (const auto& [bank, program] : presets) {
        const std::string name = std::to_string(bank) + ":" + std::to_string(program);
        int s = b.AddSample(name, Sf2Builder::Sine(200 + program, 20.0 + program));
        b.AddPreset(name, bank, program, {InstZone(b.AddInstrument(name, {SampleZone(s)}))});
    }
    auto path = b.Write(FreshTempDir(dirName) / "bank.sf2");
    return std::make_unique<TSf2Riff>(path.string(), true, false, &SilentNotices());
}

// Result and preset are reported apart because they are independent: a false result can still come
// with a preset.
std::string Found(TSf2Riff& bank, uint16_t b, uint16_t p, bool optional)
{
    RPresetDataPtr pd = nullptr;
    bool ok = bank.GetRPresetData(b, p, false, false, pd, optional);
    return std::string(ok ? "true " : "false ") + (pd ? pd->Name : "nil");
}

} // namespace

TEST(Sf2Queries, GetRPresetDataLookupAndFallback)
{
    auto bank = BankWith({{0, 0}, {0, 5}, {8, 5}, {128, 0}, {128, 5}, {128, 16}}, "queries-lookup");
    struct Case
    {
        // With optional set, a missing preset is looked for under the same program in bank 0, so
        // 3:5 gives 0:5. Bank 130 falls back to the kits of bank 128 instead: 130:5 gives 128:5,
        // and 130:7, for which there is no such kit, gives 128:0. 8:6 finds nothing, as bank 0 has
        // no program 6.
        uint16_t b, p;
        bool optional;
        const char* expected;
    } cases[] = {
        {8, 5, false, "true 8:5"},    {8, 6, false, "false nil"},      {8, 6, true, "false nil"},
        {3, 5, true, "true 0:5"},     {130, 5, true, "true 128:5"},    {130, 7, true, "true 128:0"},
        {128, 7, false, "false nil"}, {128, 16, false, "true 128:16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Found(*bank, c.b, c.p, c.optional), c.expected) << c.b << ":" << c.p << " " << c.optional;

    auto single = BankWith({{0, 10}}, "queries-single");
    EXPECT_EQ(Found(*single, 0, 10, false), "true 0:10");
    EXPECT_EQ(Found(*single, 5, 3, false), "false 0:10"); // answers through PD, result false
    EXPECT_EQ(Found(*single, 0, 3, true), "false 0:10");
}

TEST(Sf2Queries, GetSampleDataDecodesThePresetsSamples)
{
    auto bank = BankWith({{0, 0}, {0, 1}}, "queries-decode");
    RPresetDataPtr pd = nullptr;
    // This lookup passes true where Found passes false, and the samples of the preset it finds are
    // decoded with it; sample 0 belongs to preset 0:0 and stays unloaded.
    ASSERT_TRUE(bank->GetRPresetData(0, 1, true, false, pd, false));
    EXPECT_FALSE(bank->AllSamples[0].Wave.Loaded());
    ASSERT_TRUE(bank->AllSamples[1].Wave.Loaded());
    auto expected = Sf2Builder::Sine(201, 21.0);
    auto got = bank->AllSamples[1].Wave.Values();
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.end()), expected);
}

TEST(Sf2Queries, GeneratorsAndRanges)
{
    RInstGenList split;
    // The 5 is there to be overwritten: an unset generator gives false and 0. A range is
    // different, since unset it still gives true and the full 0 to 127.
    int16_t amount = 5;
    EXPECT_FALSE(GetSplitGen(split, gens::pan, amount));
    EXPECT_EQ(amount, 0);
    EXPECT_TRUE(GetSplitGen(split, gens::keyRange, amount));
    EXPECT_EQ(amount, PackRange(0, 127));
    EXPECT_FALSE(GetSplitGen(split, 59, amount));
    EXPECT_TRUE(KeyInSplitRange(split, 0));
    EXPECT_TRUE(VelInSplitRange(split, 127));

    split.Gens[gens::pan] = {true, -250};
    split.Gens[gens::keyRange] = {true, PackRange(40, 60)};
    split.Gens[gens::velRange] = {true, PackRange(1, 64)};
    EXPECT_TRUE(GetSplitGen(split, gens::pan, amount));
    EXPECT_EQ(amount, -250);
    for (auto [key, in] : {std::pair{39, false}, {40, true}, {60, true}, {61, false}})
        EXPECT_EQ(KeyInSplitRange(split, key), in) << key;
    for (auto [vel, in] : {std::pair{0, false}, {1, true}, {64, true}, {65, false}})
        EXPECT_EQ(VelInSplitRange(split, vel), in) << vel;

    RPresetLayersData layer;
    EXPECT_TRUE(GetLayerGen(layer, gens::velRange, amount));
    EXPECT_EQ(amount, PackRange(0, 127));
    EXPECT_FALSE(GetLayerGen(layer, gens::coarseTune, amount));
}

TEST(Sf2Queries, GeneratorTable)
{
    EXPECT_EQ(GeneratorLimits.size(), 59u);
    EXPECT_EQ(GeneratorLimits[gens::initialFilterFc].Min, -1500);
    EXPECT_EQ(GeneratorLimits[gens::initialFilterFc].Default, 13508);
    // A range packs its low end in the low byte and its high end in the high byte, so the full
    // range is 127 * 256 + 0 = 32512.
    EXPECT_EQ(GeneratorLimits[gens::keyRange].Default, 32512);
    EXPECT_EQ(GeneratorLimits[gens::overridingRootKey].Default, -1);
    EXPECT_EQ(GeneratorLimits[gens::velocity].Default, 100);
    EXPECT_STREQ(GeneratorNames[gens::sustainVolEnv], "Vol Env Sustain(dB)");
    EXPECT_STREQ(GeneratorNames[gens::playToEnd], "Play To End     (?)");
    EXPECT_EQ(ClampGenerator(gens::pan, 1000), 500);
    EXPECT_EQ(ClampGenerator(gens::attackVolEnv, -32768), -12000);
    EXPECT_EQ(ClampGenerator(gens::sampleID, 300), 300); // references are not clamped
    EXPECT_EQ(ClampGenerator(gens::keyRange, PackRange(10, 20)), PackRange(10, 20));
}

TEST(Sf2Queries, FindAndSetModulators)
{
    RInstGenList global, split;
    TDecodedModulator m;
    m.Destination = gens::initialFilterFc;
    m.SrcIndex = 1; // mod wheel
    m.SrcCC = true;
    m.SrcCurve = 1;
    m.SrcDirPol = 2;
    m.AmtSrcIndex = 2;
    m.AmtSrcCurve = 3;
    m.Amount = -2400;

    // The second argument is an entry's position, or -1 to search for a match. Position 1 would
    // leave a gap in the empty list and is refused.
    EXPECT_EQ(SetSplitModulator(split, 1, m, false), -1); // beyond numMods
    // True as the last argument allows replacing only, so with nothing to replace the list stays
    // empty.
    EXPECT_EQ(SetSplitModulator(split, -1, m, true), -1);
    EXPECT_EQ(SetSplitModulator(split, -1, m, false), 0);
    ASSERT_EQ(split.numMods, 1);
    // The source word holds the curve from bit 10, direction and polarity from bit 8, the
    // controller flag in bit 7 and the index below: 1024 + 512 + 128 + 1 = 1665. The amount source
    // has no flag set, which gives 3072 + 2 = 3074.
    EXPECT_EQ(split.Mods[0].sfModSrcOper, 1 * 1024 + 2 * 256 + 128 + 1);
    EXPECT_EQ(split.Mods[0].sfModAmtSrcOper, 3 * 1024 + 2);
    EXPECT_EQ(split.Mods[0].sfModDestOper, gens::initialFilterFc);

    // The same destination and source replaces; another source appends.
    m.Amount = 100;
    EXPECT_EQ(SetSplitModulator(split, -1, m, false), 0);
    EXPECT_EQ(split.Mods[0].modAmount, 100);
    TDecodedModulator other = m;
    other.SrcIndex = 2;
    // Position 1 equals numMods here, so the new source is appended; the same position was refused
    // while the list was empty.
    EXPECT_EQ(SetSplitModulator(split, 1, other, false), 1);
    EXPECT_EQ(split.numMods, 2);
    EXPECT_EQ(SetSplitModulator(split, 0, other, false), -1); // matches entry 1, not 0
    EXPECT_EQ(SetSplitModulator(split, -1, other, true), 1);

    TDecodedModulator query;
    query.Destination = gens::initialFilterFc;
    query.SrcIndex = 1;
    query.SrcCC = true;
    // The query carries just destination, source index and controller flag; a match fills in the
    // amount, the curves and the amount source.
    ASSERT_EQ(FindModulator(split, query, &global), 0);
    EXPECT_EQ(query.Amount, 100);
    EXPECT_EQ(query.SrcCurve, 1);
    EXPECT_EQ(query.SrcDirPol, 2);
    EXPECT_EQ(query.AmtSrcIndex, 2);
    EXPECT_EQ(query.AmtSrcCurve, 3);

    // Not in the split: the global split is searched.
    TDecodedModulator g = m;
    g.Destination = gens::pan;
    g.Amount = 7;
    SetSplitModulator(global, -1, g, false);
    TDecodedModulator q2;
    q2.Destination = gens::pan;
    q2.SrcIndex = 1;
    q2.SrcCC = true;
    // The 0 is a position in the global list, not in split, whose entry 0 has another destination.
    // The return value alone doesn't tell the two apart.
    EXPECT_EQ(FindModulator(split, q2, &global), 0);
    EXPECT_EQ(q2.Amount, 7);
    q2.SrcCC = false;
    EXPECT_EQ(FindModulator(split, q2, &global), -1);
}

TEST(Sf2Queries, PresetNamesAndDrumKits)
{
    auto bank = BankWith({{0, 0}, {128, 0}, {1, 4}, {128, 25}, {128, 40}}, "queries-names");
    std::vector<TPresetNameItem> list;
    EXPECT_EQ(bank->GetPresetNames(list, false), 5);
    EXPECT_EQ(list[2].Text, "001:004 = 1:4");
    EXPECT_EQ(list[2].Value, 1 + 65536 * 4);
    EXPECT_EQ(bank->GetPresetNames(list, true), 3);
    EXPECT_EQ(list[1].Text, "128:025 = 128:25");
    // The option raises the shown program number by one, 025 to 026, while the name after the
    // equals sign stays. It is shared by later tests too, so it is put back below.
    BankOptions().ChannelNumbers = true;
    bank->GetPresetNames(list, true);
    EXPECT_EQ(list[1].Text, "128:026 = 128:25");
    BankOptions().ChannelNumbers = false;

    auto melodic = BankWith({{0, 0}, {0, 1}}, "queries-melodic");
    EXPECT_EQ(melodic->GetPresetNames(list, true), 2); // no kits: DrumsOnly is dropped

    EXPECT_EQ(bank->GetPresetName(1, 4), "1:4");
    EXPECT_EQ(bank->GetPresetName(1, 5), "");
    auto single = BankWith({{3, 3}}, "queries-single-name");
    EXPECT_EQ(single->GetPresetName(0, 0), "3:3");

    struct Case
    {
        // The nearest kit wins, with kits at 0, 25 and 40: 12 is 12 from 0 and 13 from 25, so it
        // goes to 0, while 13 goes to 25. 33 is 7 from 40 and 8 from 25, so it goes to 40. Beyond
        // the last kit, 127 gives 40.
        uint8_t in, out;
    } cases[] = {{25, 25}, {24, 25}, {12, 0}, {13, 25}, {33, 40}, {127, 40}};
    for (const auto& c : cases) {
        uint8_t p = c.in;
        bank->FindClosestDrumPatch(p);
        EXPECT_EQ(p, c.out) << int(c.in);
    }
    uint8_t p = 99;
    // Without a kit in the bank the number is left alone; p is still 99 when the next bank turns
    // it into its single kit, 8.
    melodic->FindClosestDrumPatch(p);
    EXPECT_EQ(p, 99);
    auto oneKit = BankWith({{0, 0}, {128, 8}}, "queries-onekit");
    oneKit->FindClosestDrumPatch(p);
    EXPECT_EQ(p, 8);
}

// Samples kept in files of their own, in every stored width.
TEST(Sf2Queries, ExternalSampleFileConversion)
{
    auto dir = FreshTempDir("queries-external");
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write("HEADER", 6); // data start after a few bytes
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    auto floatBytes = [](std::initializer_list<float> values) {
        std::vector<uint8_t> out(values.size() * 4);
        std::memcpy(out.data(), std::data(values), out.size());
        return out;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // NumSmpls counts values over both channels, while SmplSize is the bytes of a whole frame:
        // one stereo 16-bit frame has NumSmpls 2 and SmplSize 4.
        uint32_t numSmpls;
        uint8_t smplSize;
        bool stereo;
        // Stored widths become 16-bit values. 8-bit is centred at 128, so 255 gives 127 * 256 =
        // 32512. 24-bit loses its lowest byte, so 00 34 12 gives 0x1234. Floats are scaled by
        // 32767, rounded and limited: 0.5 gives 16383.5 and then 16384, and 2.0 gives 32767. The
        // unsupported width 5 loads as silence.
        std::vector<int16_t> expected;
    } cases[] = {
        {"u8", {128, 255, 0}, 3, 1, false, {0, 32512, -32768}},
        {"s16", {0x34, 0x12, 0xFF, 0xFF}, 2, 2, false, {0x1234, -1}},
        {"s24", {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x34, 0x12}, 3, 3, false, {-1, -32768, 0x1234}},
        {"f32", floatBytes({0.5f, -1.0f, 2.0f}), 3, 4, false, {16384, -32767, 32767}},
        {"u8 stereo", {128, 255}, 2, 2, true, {0, 32512}},
        {"s16 stereo", {1, 0, 2, 0}, 2, 4, true, {1, 2}},
        {"s24 stereo", {0, 1, 0, 0, 2, 0}, 2, 6, true, {1, 2}},
        {"f32 stereo", floatBytes({0.25f, -0.25f}), 2, 8, true, {8192, -8192}},
        {"width 5", {1, 2, 3, 4, 5}, 1, 5, false, {0}},
    };
    TSf2Riff bank;
    bank.FileType = ftSfz;
    for (const auto& c : cases) {
        RSampleData& s = bank.AllSamples.emplace_back();
        s.sampleFile = std::make_unique<TsampleFile>();
        s.sampleFile->FPos = 6;
        s.sampleFile->NumSmpls = c.numSmpls;
        s.sampleFile->SmplSize = c.smplSize;
        s.sampleFile->IsStereo = c.stereo;
        s.sampleFile->sFilename = write(c.name, c.bytes);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(bank.LoadWaveData(static_cast<int>(i)));
        auto v = bank.AllSamples[i].Wave.Values();
        EXPECT_EQ(std::vector<int16_t>(v.begin(), v.end()), cases[i].expected);
        EXPECT_EQ(bank.AllSamples[i].NumSamples, cases[i].numSmpls);
    }

    // A missing file, an offline sample and a header promising more than the file holds stay silent.
    RSampleData& offline = bank.AllSamples.emplace_back();
    offline.sampleFile = std::make_unique<TsampleFile>(*bank.AllSamples[1].sampleFile);
    offline.sampleFile->Ftype = TFileTypes::OFFLINE;
    RSampleData& missing = bank.AllSamples.emplace_back();
    missing.sampleFile = std::make_unique<TsampleFile>(*bank.AllSamples[1].sampleFile);
    missing.sampleFile->sFilename = (dir / "gone.wav").string();
    RSampleData& huge = bank.AllSamples.emplace_back();
    huge.sampleFile = std::make_unique<TsampleFile>(*bank.AllSamples[1].sampleFile);
    // At two bytes a value this claims 8589934560 bytes, far beyond the few in the file.
    huge.sampleFile->NumSmpls = 0xFFFFFFF0u;
    const int n = bank.NumWavSamples();
    for (int i = n - 3; i < n; ++i) {
        EXPECT_FALSE(bank.LoadWaveData(i)) << i;
        EXPECT_FALSE(bank.AllSamples[static_cast<std::size_t>(i)].Wave.Loaded());
    }
}

TEST(Sf2Queries, StereoSfzSampleWaveLength)
{
    // 1000 stereo 16-bit frames: 2000 values, each stored once (no silent second half).
    auto dir = FreshTempDir("queries-stereo");
    std::vector<int16_t> values(2000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(i + 1);
    {
        std::ofstream out(dir / "st.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()), 4000);
    }
    TSf2Riff bank;
    bank.FileType = ftSfz;
    RSampleData& s = bank.AllSamples.emplace_back();
    s.SampleType = stStereoInterleaved;
    s.sampleFile = std::make_unique<TsampleFile>();
    // 2000 values of 2 bytes are the 4000 bytes written. Multiplying NumSmpls by the frame size of
    // 4 would ask for 8000, twice the file.
    s.sampleFile->NumSmpls = 2000;
    s.sampleFile->SmplSize = 4;
    s.sampleFile->IsStereo = true;
    s.sampleFile->sFilename = (dir / "st.raw").string();
    RSampleDataPtr p = bank.GetRSampleDataPtr(0, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->NumSamples, 2000u);
    auto wave = p->Wave.Values();
    ASSERT_EQ(wave.size(), 2000u);
    EXPECT_EQ(wave[0], 1);
    EXPECT_EQ(wave[1999], 2000);
}

TEST(Sf2QueriesThreads, ConcurrentDecodeGivesOneWave)
{
    auto bank = BankWith({{0, 0}, {0, 1}, {0, 2}}, "queries-threads");
    std::vector<const int16_t*> seen(8 * 3);
    std::vector<std::thread> threads;
    // Threads write to separate slots t * 3 + i of a vector sized beforehand, so seen needs no
    // lock. t is captured by value because the loop goes on changing it.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                RSampleDataPtr s = bank->GetRSampleDataPtr(i, true);
                seen[static_cast<std::size_t>(t * 3 + i)] = s->Wave.Data();
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(seen[static_cast<std::size_t>(t * 3 + i)], nullptr);
            // Equal addresses mean that the threads got one buffer and no late decode replaced it.
            EXPECT_EQ(seen[static_cast<std::size_t>(t * 3 + i)],
                      bank->AllSamples[static_cast<std::size_t>(i)].Wave.Data());
        }
}
