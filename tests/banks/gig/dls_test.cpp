// The DLS reader on files built here, checked against libgig's reading of the same files (the
// library behind dlsdump): instruments, bank and program numbers, regions, loops, articulation.
#include "banks/DlsReader.h"
#include "giga_support.h"
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <libgig/DLS.h>

#include <cstdio>

using namespace banks;
using namespace gigtest;

namespace {

using Bytes = std::vector<uint8_t>;

// A loop is stored as start and length, not as start and end. Without one the loop count is 0 and
// the chunk stops after its 20-byte header, so start and len are ignored.
Bytes Wsmp(uint16_t unity, int16_t fine, int32_t atten, bool loop, uint32_t start = 0, uint32_t len = 0)
{
    Bytes b;
    Riff::Put32(b, 20);
    Riff::Put16(b, unity);
    Riff::Put16(b, static_cast<uint16_t>(fine));
    Riff::Put32(b, static_cast<uint32_t>(atten));
    Riff::Put32(b, 0);
    Riff::Put32(b, loop ? 1 : 0);
    if (loop) {
        for (uint32_t v : {16u, 0u, start, len})
            Riff::Put32(b, v);
    }
    return Riff::Chunk("wsmp", b);
}

// The bank word carries more than a number: bits 8 and up hold the MSB, so 1u << 8 is bank 1, and
// bit 31 marks a drum instrument.
Bytes Insh(uint32_t regions, uint32_t bank, uint32_t program)
{
    Bytes b;
    for (uint32_t v : {regions, bank, program})
        Riff::Put32(b, v);
    return Riff::Chunk("insh", b);
}

// Both ends of each range belong to it. The two zeros at the end are the options and the key
// group.
Bytes Rgnh(uint16_t keyLo, uint16_t keyHi, uint16_t velLo = 0, uint16_t velHi = 127)
{
    Bytes b;
    for (uint16_t v : {keyLo, keyHi, velLo, velHi, uint16_t(0), uint16_t(0)})
        Riff::Put16(b, v);
    return Riff::Chunk("rgnh", b);
}

// The index is a position in the pool table, not in the wave pool; the ptbl cue found there leads
// on to the wave.
Bytes Wlnk(uint32_t index)
{
    Bytes b;
    Riff::Put16(b, 0);
    Riff::Put16(b, 0);
    Riff::Put32(b, 1);
    Riff::Put32(b, index);
    return Riff::Chunk("wlnk", b);
}

// Each block takes 12 bytes: four 16-bit fields and a signed 32-bit scale. The leading 8 is the
// size of the header, after which the blocks begin.
Bytes Art1(const std::vector<connblock_t>& blocks)
{
    Bytes b;
    Riff::Put32(b, 8);
    Riff::Put32(b, static_cast<uint32_t>(blocks.size()));
    for (const auto& c : blocks) {
        for (uint16_t v : {c.source, c.ctrl, c.dest, c.trans})
            Riff::Put16(b, v);
        Riff::Put32(b, static_cast<uint32_t>(c.scale));
    }
    return Riff::List("lart", {Riff::Chunk("art1", b)});
}

// The byte rate and frame size are derived: 2 channels of 16 bits at 44100 give 176400 bytes a
// second and 4 bytes a frame. A size above 16 pads the chunk with zeros, which one of the broken
// files uses.
Bytes Fmt(uint16_t channels, uint32_t rate, uint16_t bits, std::size_t size = 16)
{
    Bytes b;
    Riff::Put16(b, 1);
    Riff::Put16(b, channels);
    Riff::Put32(b, rate);
    Riff::Put32(b, rate * channels * bits / 8);
    Riff::Put16(b, static_cast<uint16_t>(channels * bits / 8));
    Riff::Put16(b, bits);
    b.resize(size, 0);
    return Riff::Chunk("fmt ", b);
}

// The eighth word is the loop count, 1, and the loop's start and end follow in its record. Unlike
// Wsmp this takes an end: 200 written here is expected back as Endloop 200.
Bytes Smpl(uint32_t unity, uint32_t start, uint32_t end)
{
    Bytes b;
    for (uint32_t v : {0u, 0u, 0u, unity, 0u, 0u, 0u, 1u, 0u, 0u, 0u, start, end, 0u, 0u})
        Riff::Put32(b, v);
    return Riff::Chunk("smpl", b);
}

Bytes Data16(const std::vector<int16_t>& values)
{
    Bytes b;
    for (int16_t v : values)
        Riff::Put16(b, static_cast<uint16_t>(v));
    return Riff::Chunk("data", b);
}

Bytes Info(const char* id, const std::string& text)
{
    return Riff::List("INFO", {Riff::Chunk(id, Riff::Text(text))});
}

// The values run from -15000 up to 14999 at most, so they fit 16 bits and take both signs. With
// 128 values and step 301 the ramp wraps: the last is 38227 % 30000 - 15000 = -6773.
std::vector<int16_t> Ramp(int n, int step)
{
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<int16_t>((i * step) % 30000 - 15000));
    return v;
}

// Piano: melodic, bank MSB 1, program 5, articulation on the instrument; one region with its own
// sample parameters and a loop 40000 frames after the wave's, one taking the wave's. Kit: a drum
// instrument whose region has its own articulation and plays an 8-bit wave.
Bytes TwoInstrumentDls()
{
    using namespace dlsconn;
    // Scales are fixed point with 16 fractional bits, so -3000 * 65536 is -3000. Key-number scales
    // are divided by a further 128 and change sign: -10 * 8388608 is -1280 in whole units and
    // becomes 10. Sustain is in tenths of a percent: 500 is half level, about 6 dB down, hence the
    // 60 expected later.
    const std::vector<connblock_t> pianoArt = {
        {SrcNone, 0, DstEg1Attack, 0, -3000 * 65536},
        {SrcNone, 0, DstEg1Sustain, 0, 500 * 65536},
        {SrcKeyNumber, 0, DstEg1Decay, 0, -10 * 8388608},
        {SrcLfo, 0, DstPitch, 0, 50 * 65536},
        {SrcLfo, 0x81, DstPitch, 0, 70 * 65536}, // through a controller: not a generator
        {SrcKeyOnVelocity, 0, DstEg1Attack, 0, 1200 * 65536},
        {12, 0, DstAttenuation, 0, 65536}, // a source the reader does not know
    };
    // The articulation list stands beside the region list, so it applies to the whole instrument
    // and is looked for in the global split. The regions differ on purpose: the first brings its
    // own wsmp, while the second has none and limits the velocity instead.
    Bytes piano = Riff::List(
        "ins ",
        {Insh(2, 1u << 8, 5),
         Riff::List("lrgn",
                    {Riff::List("rgn ", {Rgnh(0, 59), Wsmp(62, 300, 6553600, true, 40100, 100), Wlnk(0)}),
                     Riff::List("rgn ", {Rgnh(60, 127, 64, 127), Wlnk(1)})}),
         Art1(pianoArt), Info("INAM", "Piano")});
    // The articulation sits inside the region here, so the pan value has to land in that region's
    // split.
    Bytes kit = Riff::List(
        "ins ", {Insh(1, 0x80000000u, 0),
                 Riff::List("lrgn", {Riff::List("rgn ", {Rgnh(36, 36), Wlnk(2),
                                                         Art1({{SrcNone, 0, DstPan, 0, 100 * 65536}})})}),
                 Info("INAM", "Kit")});
    Bytes wave0 = Riff::List(
        "wave", {Fmt(1, 22050, 16), Data16(Ramp(300, 97)), Smpl(60, 100, 200), Info("INAM", "Ramp")});
    // The data comes before the format in this wave, so its samples cannot be interpreted until
    // the whole list has been read. 128 values in two channels are 64 frames, which leaves room
    // for the loop from 10 to 50.
    Bytes wave1 = Riff::List("wave", {Info("INAM", "Stereo"), Data16(Ramp(128, 301)), Fmt(2, 44100, 16),
                                      Wsmp(72, -5, 0, true, 10, 40)});
    Bytes eight = Riff::Chunk("data", Bytes(50, 0x80));
    Bytes wave2 = Riff::List("wave", {Fmt(1, 8000, 8), eight, Info("INAM", "Eight")});
    Bytes colh;
    Riff::Put32(colh, 2);
    Bytes ptbl;
    // Pool-table cues: each wave's offset inside the wave pool.
    const auto size0 = static_cast<uint32_t>(wave0.size()), size1 = static_cast<uint32_t>(wave1.size());
    // 8 is the header size and 3 the number of cues. The offsets are sums of the sizes of the
    // waves before, so they hold only while wvpl lists the waves in this same order; Wlnk(2)
    // reaches wave2 at size0 + size1.
    for (uint32_t v : {8u, 3u, 0u, size0, size0 + size1})
        Riff::Put32(ptbl, v);
    return Riff::List("DLS ",
                      {Riff::Chunk("colh", colh), Riff::List("lins", {piano, kit}), Riff::Chunk("ptbl", ptbl),
                       Riff::List("wvpl", {wave0, wave1, wave2}),
                       Riff::List("INFO", {Riff::Chunk("ICOP", Riff::Text("Copy")),
                                           Riff::Chunk("INAM", Riff::Text("Ignored"))})},
                      "RIFF");
}

// The directory is made afresh on each call, so a path from an earlier call with the same test
// name should not be used again. The file name matters too: the bank's INAM is taken from it.
std::filesystem::path WriteFixture(const std::string& test, const Bytes& bytes,
                                   const std::string& name = "Two.dls")
{
    auto path = testsupport::FreshTempDir("dls-" + test) / name;
    WriteFile(path, bytes);
    return path;
}

} // namespace

TEST(DlsReader, AgreesWithLibgigOnInstrumentsRegionsAndLoops)
{
    const auto path = WriteFixture("oracle", TwoInstrumentDls());
    int rc = 0;
    auto bank = OpenWith(ReadDlsBank, path.string(), ftDls, &rc);
    ASSERT_EQ(rc, 0);

    // The DLS::File works on the RIFF::File it is given, so riff is declared first and destroyed
    // last.
    RIFF::File riff(path.string());
    DLS::File oracle(&riff);
    ASSERT_EQ(static_cast<int>(oracle.Instruments), bank->numPresets);
    int i = 0;
    for (DLS::Instrument* in = oracle.GetFirstInstrument(); in; in = oracle.GetNextInstrument(), ++i) {
        SCOPED_TRACE(in->pInfo->Name);
        const RPresetData& p = bank->Presets.at(static_cast<std::size_t>(i));
        EXPECT_EQ(p.Name, in->pInfo->Name);
        EXPECT_EQ(p.Preset, in->MIDIProgram);
        // The file marks a drum instrument with a flag, which the bank turns into bank number 128;
        // other instruments keep the coarse bank number.
        EXPECT_EQ(p.Bank, in->IsDrum ? 128 : in->MIDIBankCoarse);
        const RInstData& inst = InstOf(*bank, p);
        ASSERT_EQ(inst.numSplits, in->Regions + 1); // global split first
        int r = 1;
        for (DLS::Region* rg = in->GetFirstRegion(); rg; rg = in->GetNextRegion(), ++r) {
            const RInstGenList& split = inst.SplitIGENs.at(static_cast<std::size_t>(r));
            EXPECT_TRUE(KeyInSplitRange(split, rg->KeyRange.low) &&
                        KeyInSplitRange(split, rg->KeyRange.high));
            // Both ends of the range must be in and the key just below it out. For a range that
            // starts at 0 there is no key below, so the check is passed over.
            EXPECT_FALSE(rg->KeyRange.low > 0 && KeyInSplitRange(split, rg->KeyRange.low - 1));
            EXPECT_TRUE(VelInSplitRange(split, rg->VelocityRange.low));
            EXPECT_FALSE(rg->VelocityRange.low > 0 && VelInSplitRange(split, rg->VelocityRange.low - 1));
            const RSampleData* s = bank->GetRSampleDataPtr(GenOr(split, gens::sampleID), false);
            ASSERT_NE(s, nullptr);
            // The name shows that the region reached the right wave: the reader has to follow wlnk
            // through the pool table to the same sample that libgig finds.
            EXPECT_EQ(s->Name, rg->GetSample()->pInfo->Name);
            EXPECT_EQ(s->SampleRate, rg->GetSample()->SamplesPerSecond);
        }
    }
    EXPECT_EQ(bank->ICOP, "Copy");
    EXPECT_EQ(bank->INAM, "Two"); // the file's own name, not the file-level INAM
}

TEST(DlsReader, RegionsLoopsAndArticulationBecomeGenerators)
{
    auto bank = OpenWith(ReadDlsBank, WriteFixture("gens", TwoInstrumentDls()).string(), ftDls);
    ASSERT_EQ(bank->FileType, ftDls);
    const RInstData& piano = InstOf(*bank, bank->Presets[0]);
    // Split 0 is the global one and holds the instrument's articulation; the regions follow from 1
    // in file order, so 1 is the region with its own wsmp and 2 the one that takes the wave's.
    const RInstGenList& global = piano.SplitIGENs[0];
    struct Case
    {
        const RInstGenList* split;
        int gen;
        int16_t value;
    };
    const RInstGenList& own = piano.SplitIGENs[1];
    const RInstGenList& inherited = piano.SplitIGENs[2];
    const RInstGenList& drum = InstOf(*bank, bank->Presets[1]).SplitIGENs[1];
    // The region's loop starts at 40100 and the wave's at 100. The difference, 40000, is split
    // into one coarse step of 32768 and a fine rest of 7232. The ends, 40200 and 200, differ by
    // the same amount. modLfoToPitch is 50, from the plain block, and neither replaced by nor
    // added to the 70 that goes through a controller.
    const Case cases[] = {
        {&global, gens::attackVolEnv, -3000},
        {&global, gens::sustainVolEnv, 60},
        {&global, gens::keynumToVolEnvDecay, 10},
        {&global, gens::modLfoToPitch, 50},
        {&global, gens::unused18, 1200},
        {&own, gens::overridingRootKey, 62},
        {&own, gens::fineTune, 127},
        {&own, gens::initialAttenuation, 10},
        {&own, gens::sampleModes, 1},
        {&own, gens::startloopAddrsOffset, 7232},
        {&own, gens::startloopAddrsCoarseOffset, 1},
        {&own, gens::endloopAddrsOffset, 7232},
        {&own, gens::endloopAddrsCoarseOffset, 1},
        {&inherited, gens::fineTune, -5},
        {&inherited, gens::sampleModes, 1},
        {&inherited, gens::startloopAddrsOffset, 0},
        {&inherited, gens::velRange, PackRange(64, 127)},
        {&drum, gens::pan, 100},
        {&drum, gens::keyRange, PackRange(36, 36)},
        {&drum, gens::sampleModes, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenOr(*c.split, c.gen), c.value) << "generator " << c.gen;
    // Not set: controller-driven LFO, the unknown source, the inherited root equal to the wave's.
    for (int gen : {gens::initialAttenuation, gens::modLfoToVolume})
        EXPECT_FALSE(global.Gens[static_cast<std::size_t>(gen)].IsSet) << gen;
    EXPECT_FALSE(inherited.Gens[gens::overridingRootKey].IsSet);
    // This region uses the wave's own loop, so there is no distance that would need a coarse step.
    EXPECT_FALSE(inherited.Gens[gens::startloopAddrsCoarseOffset].IsSet);
    // The region covers velocities 0 to 127, and a full range is left out instead of being written
    // as a generator.
    EXPECT_FALSE(own.Gens[gens::velRange].IsSet);
}

TEST(DlsReader, SamplesKeepLoopsAndDecodeFromTheFile)
{
    auto bank = OpenWith(ReadDlsBank, WriteFixture("samples", TwoInstrumentDls()).string(), ftDls);
    ASSERT_EQ(bank->AllSamples.size(), 3u);
    const RSampleData& ramp = bank->AllSamples[0];
    EXPECT_EQ(ramp.Startloop, 100u);
    EXPECT_EQ(ramp.Endloop, 200u);
    EXPECT_EQ(ramp.OriginalKey, 60);
    EXPECT_EQ(ramp.SampleType, stMono);
    const RSampleData& stereo = bank->AllSamples[1];
    EXPECT_EQ(stereo.SampleType, stStereoInterleaved);
    EXPECT_EQ(stereo.NumSamples, 128u); // values, two per frame
    EXPECT_EQ(stereo.OriginalKey, 72);
    EXPECT_EQ(stereo.Correction, -5);
    EXPECT_EQ(stereo.Startloop, 10u);
    // wsmp gives start 10 and length 40, so the end is 50, counted in frames, unlike NumSamples
    // above.
    EXPECT_EQ(stereo.Endloop, 50u);

    // The samples' numbers are known once the bank is open, but the wave itself is read from the
    // file by LoadWaveData, so Wave is looked at after it.
    ASSERT_TRUE(bank->LoadWaveData(0));
    const auto values = bank->AllSamples[0].Wave.Values();
    EXPECT_EQ(std::vector<int16_t>(values.begin(), values.end()), Ramp(300, 97));
    ASSERT_TRUE(bank->LoadWaveData(1));
    // The two channels stay interleaved: value 5 is the right half of frame 2, 5 * 301 - 15000 =
    // -13495.
    EXPECT_EQ(bank->AllSamples[1].Wave.Values()[5], Ramp(128, 301)[5]);
    // An 8-bit wave would play as noise when read as 16-bit: it stays silent.
    EXPECT_EQ(bank->AllSamples[2].NumSamples, 0u);
}

TEST(DlsReader, DlsdumpListsWhatWeRead)
{
    const auto path = WriteFixture("dump", TwoInstrumentDls());
    const std::string out = testsupport::RunCommand("dlsdump '" + path.string() + "' 2>&1");
    if (out.empty()) GTEST_SKIP() << "dlsdump not available";
    auto bank = OpenWith(ReadDlsBank, path.string(), ftDls);
    // The quotes are part of the search, so a name has to match in full and is not found inside a
    // longer word.
    for (const RPresetData& p : bank->Presets)
        EXPECT_NE(out.find("\"" + p.Name + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("KeyRange=0-59, VelocityRange=0-127"), std::string::npos) << out;
    EXPECT_NE(out.find("KeyRange=60-127, VelocityRange=64-127"), std::string::npos) << out;
    EXPECT_NE(out.find("MIDIProgram=5"), std::string::npos) << out;
}

TEST(DlsReader, ReadsWhatLibgigWrites)
{
    // libgig writes a wave's data before its format and an instrument's header after its regions.
    const auto path = testsupport::FreshTempDir("dls-libgig") / "Written.dls";
    const std::vector<int16_t> values = Ramp(100, 211);
    {
        // The inner scope destroys the library's file object, and so closes the file, before the
        // reader opens the same path.
        DLS::File f;
        DLS::Sample* s = f.AddSample();
        s->pInfo->Name = "Wave";
        s->Channels = 1;
        s->SamplesPerSecond = 32000;
        s->BitDepth = 16;
        s->FrameSize = 2;
        s->Resize(values.size());
        // The two instruments share one wave but differ in bank, program and drum flag. The drum
        // region covers the single key 35, the narrowest range there is.
        for (int k = 0; k < 2; ++k) {
            DLS::Instrument* in = f.AddInstrument();
            in->pInfo->Name = k == 0 ? "Strings" : "Drums";
            in->MIDIBankCoarse = k == 0 ? 2 : 0;
            in->MIDIProgram = k == 0 ? 48 : 0;
            in->IsDrum = k == 1;
            DLS::Region* r = in->AddRegion();
            r->SetSample(s);
            r->SetKeyRange(k == 0 ? 30 : 35, k == 0 ? 90 : 35);
        }
        // Save has to come before Write: Resize only sets the size to come, and the space for the
        // wave exists in the file once it has been saved.
        f.Save(path.string());
        s->Write(const_cast<int16_t*>(values.data()), values.size());
    }
    // Starts at a value that is no success code, so the 0 below must have come from the reader.
    int rc = -99;
    auto bank = OpenWith(ReadDlsBank, path.string(), ftDls, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(bank->numPresets, 2);
    const struct
    {
        const char* name;
        uint8_t bank, program, keyLo, keyHi;
    } expected[] = {{"Strings", 2, 48, 30, 90}, {"Drums", 128, 0, 35, 35}};
    for (int k = 0; k < 2; ++k) {
        const RPresetData& p = bank->Presets[static_cast<std::size_t>(k)];
        EXPECT_EQ(p.Name, expected[k].name);
        EXPECT_EQ(p.Bank, expected[k].bank);
        EXPECT_EQ(p.Preset, expected[k].program);
        const RInstData& inst = InstOf(*bank, p);
        ASSERT_EQ(inst.numSplits, 2);
        EXPECT_EQ(GenOr(inst.SplitIGENs[1], gens::keyRange), PackRange(expected[k].keyLo, expected[k].keyHi));
        // Both regions point at sample 0: a wave used by two instruments is loaded as one sample,
        // not copied for each.
        EXPECT_EQ(GenOr(inst.SplitIGENs[1], gens::sampleID), 0);
    }
    ASSERT_EQ(bank->AllSamples.size(), 1u);
    EXPECT_EQ(bank->AllSamples[0].Name, "Wave");
    EXPECT_EQ(bank->AllSamples[0].SampleRate, 32000u);
    ASSERT_TRUE(bank->LoadWaveData(0));
    const auto wave = bank->AllSamples[0].Wave.Values();
    EXPECT_EQ(std::vector<int16_t>(wave.begin(), wave.end()), values);
}

TEST(DlsReader, AddBlockTable)
{
    using namespace dlsconn;
    struct Case
    {
        connblock_t block;
        int gen; // -1: no generator
        int16_t value;
    };
    // Fractions are cut toward zero: -1000 * 65536 - 5 gives -1000, where an arithmetic shift
    // would give -1001. Full sustain, 1000 * 65536, is 0 attenuation, and the smallest scale above
    // zero stops at 1440. A zero sustain depends on the envelope: EG1 gets no generator, EG2 gets
    // 1440. For the key number, 16777216 is 256 in whole units; divided by 128 and negated it is
    // -2.
    const Case cases[] = {
        {{SrcNone, 0, DstAttenuation, 0, 96 * 65536}, gens::initialAttenuation, 96},
        {{SrcNone, 0, DstPan, 0, -250 * 65536}, gens::pan, -250},
        {{SrcNone, 0, DstLfoFrequency, 0, -1000 * 65536 - 5}, gens::freqModLFO, -1000}, // toward zero
        {{SrcNone, 0, DstVibStartDelay, 0, -7000 * 65536}, gens::delayVibLFO, -7000},
        {{SrcNone, 0, DstEg1Sustain, 0, 65536000}, gens::sustainVolEnv, 0},
        {{SrcNone, 0, DstEg1Sustain, 0, 1}, gens::sustainVolEnv, 1440},
        {{SrcNone, 0, DstEg1Sustain, 0, 0}, -1, 0},
        {{SrcNone, 0, DstEg2Sustain, 0, 0}, gens::sustainModEnv, 1440},
        {{SrcNone, 0, DstEg2Hold, 0, 100 * 65536}, gens::holdModEnv, 100},
        {{SrcNone, 0, DstFilterCutoff, 0, 9000 * 65536}, gens::initialFilterFc, 9000},
        {{SrcLfo, 0, DstAttenuation, 0, 30 * 65536}, gens::modLfoToVolume, 30},
        {{SrcKeyOnVelocity, 0, DstEg2Attack, 0, 400 * 65536}, gens::unused19, 400},
        {{SrcKeyNumber, 0, DstEg2Hold, 0, 16777216}, gens::keynumToModEnvHold, -2},
        {{SrcKeyNumber, 0, DstPitch, 0, 100 * 65536}, gens::scaleTuning, 100},
        {{SrcEg2, 0, DstPitch, 0, 700 * 65536}, gens::modEnvToPitch, 700},
        {{SrcVibrato, 0, DstPitch, 0, 20 * 65536}, gens::vibLfoToPitch, 20},
        {{SrcVibrato, 0, DstAttenuation, 0, 10 * 65536}, gens::vibLfoToVolume, 10},
        {{SrcEg1, 0, DstPitch, 0, 65536}, -1, 0},
        {{SrcVibrato, 1, DstPitch, 0, 65536}, -1, 0},
    };
    for (const Case& c : cases) {
        TGenPairs g;
        AddBlock(c.block, g);
        // A block with no matching generator must add nothing at all, not a pair with value 0,
        // which could override a default.
        if (c.gen < 0) {
            EXPECT_TRUE(g.empty()) << c.block.source << "/" << c.block.dest;
            continue;
        }
        // A fatal check, since the lines below read g[0] and an empty list has none.
        ASSERT_EQ(g.size(), 1u) << c.block.source << "/" << c.block.dest;
        EXPECT_EQ(g[0].sfGenOper, c.gen);
        EXPECT_EQ(g[0].genAmount.shAmount, c.value) << "generator " << c.gen;
    }
}

TEST(DlsReader, BrokenFilesGiveTheirCodes)
{
    auto withInsh = [](Bytes insh) {
        return Riff::List("DLS ", {Riff::List("lins", {Riff::List("ins ", {insh})})}, "RIFF");
    };
    Bytes shortInsh = Riff::Chunk("insh", Bytes(10, 0));
    Bytes deep = Riff::Chunk("colh", Bytes(4, 0));
    // Twelve lists around the colh chunk and the DLS form outside them make 13 levels. Each list
    // is well formed, so the depth alone is what gets the file refused.
    for (int i = 0; i < 12; ++i)
        deep = Riff::List("deep", {deep});
    deep = Riff::List("DLS ", {deep}, "RIFF");
    Bytes wideFmt =
        Riff::List("DLS ", {Riff::List("wvpl", {Riff::List("wave", {Fmt(1, 100, 16, 40)})})}, "RIFF");
    Bytes good = TwoInstrumentDls();
    struct Case
    {
        const char* what;
        Bytes bytes;
        int code;
    };
    // A wrong form gives -4, a file that ends inside the RIFF header -3, and a chunk or nesting
    // the reader does not accept -2. The cut file still gives 0: its RIFF header promises 20 bytes
    // more than there are, but the cut falls in the closing INFO list, after the instruments and
    // waves.
    const Case cases[] = {
        {"not riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'D', 'L', 'S', ' '}, -4},
        {"four bytes", Bytes{'R', 'I', 'F', 'F'}, -3},
        {"insh of 10 bytes", withInsh(shortInsh), -2},
        {"lists 13 deep", deep, -2},
        {"extensible fmt", wideFmt, -2},
        {"cut at the end", Bytes(good.begin(), good.end() - 20), 0},
    };
    for (const Case& c : cases) {
        int rc = 0;
        auto bank = OpenWith(ReadDlsBank, WriteFixture("broken", c.bytes).string(), ftDls, &rc);
        EXPECT_EQ(rc, c.code) << c.what;
    }
    TSf2Riff bank;
    // Called directly, a file that cannot be opened returns the same -4 as one that is not RIFF,
    // so the code alone does not tell the two apart.
    EXPECT_EQ(ReadDlsBank("/nonexistent/x.dls", bank), -4);
}

TEST(DlsReader, ThroughTheBankConstructor)
{
    const TBankFormat* format = FindBankFormatByExtension(".dls");
    if (!format || !format->Reader) GTEST_SKIP() << "the DLS reader is not in the format table yet";
    // The extension is in capitals here while the table was asked for ".dls", so choosing the
    // reader must not depend on case.
    auto bank =
        TSf2Riff::Create(WriteFixture("create", TwoInstrumentDls(), "Two.DLS").string(), false, false);
    EXPECT_EQ(bank->FileType, ftDls);
    EXPECT_EQ(bank->numPresets, 2);
    // With the last argument true the bank is opened for listing: the preset headers are filled,
    // two and a terminal, but no Presets are built from them.
    auto listed = TSf2Riff::Create(bank->FileName, false, true);
    ASSERT_EQ(listed->PHDR.size(), 3u); // raw headers kept, terminal included
    EXPECT_TRUE(listed->Presets.empty());
}
