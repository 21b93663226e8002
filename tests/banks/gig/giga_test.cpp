// The GIGA reader on files written by libgig, checked against libgig's own reading of them (the
// library behind gigdump) and against gigextract's samples.
#include "banks/GigaReader.h"
#include "engine/Voices.h"
#include "giga_support.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <libgig/gig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace banks;
using namespace gigtest;

namespace {

// The length must equal the 200 frames MakeGig gives the sample, since the whole vector is written
// into it. A step of 0.3 radians makes about 21 frames per period, and the amplitude of 12000
// stays within 16 bits.
std::vector<int16_t> MonoData()
{
    std::vector<int16_t> v(200);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(std::lround(12000 * std::sin(static_cast<double>(i) * 0.3)));
    return v;
}

// 24-bit little-endian stereo frames.
std::vector<uint8_t> StereoData24()
{
    // 100 frames of two channels at 3 bytes make 600 bytes, matching FrameSize 6 in MakeGig. Frame
    // 0 holds -4000000 on the left, stored as 00 F7 C2. ReadWav16 keeps its upper two bytes, C2F7,
    // which is -15625, or -4000000 / 256.
    std::vector<uint8_t> v;
    for (int i = 0; i < 100; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            // The two channels run 3000000 apart, so swapped or mixed channels would show in a
            // comparison. Values stay between -4000000 and 2960000, inside the signed 24-bit
            // range.
            const int32_t s = (i * 40000 + ch * 3000000) % 8000000 - 4000000;
            for (int b = 0; b < 3; ++b)
                v.push_back(static_cast<uint8_t>(s >> (8 * b)));
        }
    return v;
}

// Call this after the region's last AddDim: the loop reaches just the dimension regions that exist
// at that moment. The values are picked for easy conversion: attack 0.5 s is -1200 timecents,
// decay 0.25 s is -2400 and release 1 s is 0.
void SetEnvelopes(gig::Region* r, gig::Sample* s)
{
    for (uint k = 0; k < r->DimensionRegions; ++k) {
        gig::DimensionRegion* d = r->pDimensionRegions[k];
        d->pSample = s;
        d->EG1Attack = 0.5;
        d->EG1Decay1 = 0.25;
        // Sustain is in thousandths, so 500 is half level, about 60 centibels of attenuation.
        d->EG1Sustain = 500;
        d->EG1Release = 1.0;
        if (s->Channels == 1) {
            // The mono sample loops 20..150 in the sample and 30..150 in its regions.
            DLS::sample_loop_t loop{sizeof(DLS::sample_loop_t), 0, 30, 121};
            // The loop record holds a start and a length: 30 + 121 - 1 gives 150 as the last
            // looped frame. It ends where the sample's own loop ends but starts 10 frames later,
            // so a reader using the wrong loop is noticed.
            d->AddSampleLoop(&loop);
        }
    }
}

// A mono 16-bit wave at 44100 Hz with its root key and a loop (first and last frame).
gig::Sample* AddLoopedMono(gig::File& f, const char* name, uint32_t unity, uint32_t loopStart,
                           uint32_t loopEnd, std::size_t frames)
{
    gig::Sample* s = AddMonoSample(f, name, static_cast<unsigned>(frames));
    s->MIDIUnityNote = unity;
    s->Loops = 1;
    s->LoopStart = loopStart;
    s->LoopEnd = loopEnd;
    // Both ends belong to the loop, hence the + 1: a loop of 20..150 has 131 frames.
    s->LoopSize = loopEnd - loopStart + 1;
    return s;
}

// Version 3: "Velo" (velocity dimension of 3 zones on 2 bits over a mono sample; a stereo region
// split by channel), "Empty" (no sample anywhere), "Switch" (key switch of 4 zones from key 24,
// mod wheel of 2 zones). Version 2: "Even" (velocity of 4 zones with set upper limits, mod wheel).
std::filesystem::path MakeGig(const std::string& name, bool version2)
{
    // The directory is named after the fixture, so tests that run side by side need different
    // names.
    const auto path = testsupport::FreshTempDir("giga-" + name) / (name + ".gig");
    gig::File f;
    if (version2) *f.pVersion = gig::File::VERSION_2;
    f.pInfo->Name = "Fixture";
    gig::Sample* mono = AddLoopedMono(f, "MonoA", 62, 20, 150, 200);
    gig::Sample* stereo = f.AddSample();
    stereo->pInfo->Name = "StereoB";
    stereo->Channels = 2;
    stereo->SamplesPerSecond = 48000;
    stereo->BitDepth = 24;
    stereo->FrameSize = 6;
    stereo->Resize(100);

    if (!version2) {
        gig::Instrument* velo = f.AddInstrument();
        velo->pInfo->Name = "Velo";
        velo->MIDIBankFine = 3;
        velo->MIDIProgram = 7;
        gig::Region* r = velo->AddRegion();
        r->SetKeyRange(0, 63);
        r->SetSample(mono);
        // Three zones need 2 bits, which can address four combinations. The unused fourth is what
        // GetsSplit and the edge case test look at.
        AddDim(r, gig::dimension_velocity, 2, 3);
        SetEnvelopes(r, mono);
        gig::Region* r2 = velo->AddRegion();
        r2->SetKeyRange(64, 127);
        r2->SetSample(stereo);
        // With this region's channel dimension, "Velo" has splits 1 to 3 for velocity and 4 and 5
        // for the two channels. DimensionEdgeCases relies on this order.
        AddDim(r2, gig::dimension_samplechannel, 1, 2);
        SetEnvelopes(r2, stereo);

        gig::Instrument* empty = f.AddInstrument();
        empty->pInfo->Name = "Empty";
        empty->MIDIProgram = 8;
        // The region gets no sample, which is what makes the reader drop the instrument. Its place
        // between the other two shows that later presets move up.
        empty->AddRegion();

        gig::Instrument* sw = f.AddInstrument();
        sw->pInfo->Name = "Switch";
        sw->MIDIProgram = 9;
        // Keys 24 to 27 are four keys, one for each zone of the keyboard dimension below.
        sw->DimensionKeyRange.low = 24;
        sw->DimensionKeyRange.high = 27;
        gig::Region* r3 = sw->AddRegion();
        r3->SetSample(mono);
        // Dimensions take index bits in the order they are added: the key switch has bits 0 and 1,
        // the mod wheel bit 2. Dimension region 5 is therefore key zone 1 with wheel zone 1,
        // counted from 0.
        AddDim(r3, gig::dimension_keyboard, 2, 4);
        AddDim(r3, gig::dimension_modwheel, 1, 2);
        SetEnvelopes(r3, mono);
    } else {
        gig::Instrument* even = f.AddInstrument();
        even->pInfo->Name = "Even";
        even->MIDIProgram = 1;
        gig::Region* r = even->AddRegion();
        r->SetSample(mono);
        AddDim(r, gig::dimension_velocity, 2, 4);
        AddDim(r, gig::dimension_modwheel, 1, 2);
        SetEnvelopes(r, mono);
        // Velocity was added first and fills the low two bits of k, so k & 3 is its zone whatever
        // the wheel bit says. For k = 6 that is zone 2, limit 90.
        const uint8_t limits[4] = {30, 60, 90, 127};
        for (uint k = 0; k < r->DimensionRegions; ++k)
            r->pDimensionRegions[k]->VelocityUpperLimit = limits[k & 3];
    }
    // Save has to come before the writes below: Resize merely sets the size, and Save makes the
    // room in the file that Write then fills.
    f.Save(path.string());
    const auto monoData = MonoData();
    mono->Write(const_cast<int16_t*>(monoData.data()), monoData.size());
    auto stereoData = StereoData24();
    // The count is in frames, not bytes: 100 frames cover the 600 bytes.
    stereo->Write(stereoData.data(), 100);
    return path;
}

// One octave of time is 1200 timecents, with 1 s as zero. The argument must be above zero, as the
// logarithm has no finite value there.
int Timecents(double seconds)
{
    return static_cast<int>(std::lround(1200.0 * std::log2(seconds)));
}

// The dimension regions libgig keeps that get a split: those inside their stored zone counts.
bool GetsSplit(const gig::Region* r, uint k)
{
    // The position of the current dimension's bits within k; it grows by each dimension's width,
    // so definitions must be walked in stored order.
    uint bit = 0;
    for (uint d = 0; d < r->Dimensions; ++d) {
        const gig::dimension_def_t& def = r->pDimensionDefinitions[d];
        const uint level = (k >> bit) & ((1u << def.bits) - 1);
        // For the velocity dimension of "Velo", k = 3 gives level 3, which is not below its 3
        // zones, so no split is expected. The channel dimension is exempt from this check.
        if (def.dimension != gig::dimension_samplechannel && level >= def.zones) return false;
        bit += def.bits;
    }
    return true;
}

} // namespace

// Walks libgig's instruments, regions and dimension regions in file order, with one running index
// for presets and one for splits. An extra, missing or reordered entry on the reader's side breaks
// the pairing or the final counts.
TEST(GigaReader, AgreesWithLibgigOnInstrumentsRegionsAndEnvelopes)
{
    const auto path = MakeGig("v3", false);
    // A start value that differs from the 0 expected below, so success can't be reported by an
    // untouched variable.
    int rc = -99;
    auto bank = OpenWith(ReadGigaBank, path.string(), ftGiga, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(bank->ifil.wMinor, 3);

    RIFF::File riff(path.string());
    gig::File oracle(&riff);
    std::size_t kept = 0;
    for (gig::Instrument* in = oracle.GetFirstInstrument(); in; in = oracle.GetNextInstrument()) {
        // Skipping here without advancing kept mirrors the reader, whose presets and instrument
        // indexes are numbered without gaps.
        if (!in->GetFirstRegion() || !in->GetFirstRegion()->GetSample()) continue; // dropped: no samples
        SCOPED_TRACE(in->pInfo->Name);
        ASSERT_LT(kept, bank->Presets.size());
        const RPresetData& p = bank->Presets[kept];
        const RInstData& inst = InstOf(*bank, p);
        EXPECT_EQ(inst.Indx, kept);
        ++kept;
        EXPECT_EQ(p.Name, in->pInfo->Name);
        EXPECT_EQ(p.Bank, in->MIDIBankFine);
        EXPECT_EQ(p.Preset, in->MIDIProgram);
        // Splits that stand for dimension regions start at 1; entry 0 is not compared with any.
        std::size_t s = 1;
        for (gig::Region* r = in->GetFirstRegion(); r; r = in->GetNextRegion()) {
            for (uint k = 0; k < r->DimensionRegions; ++k) {
                if (!GetsSplit(r, k)) continue;
                SCOPED_TRACE(k);
                ASSERT_LT(s, inst.SplitIGENs.size());
                const RInstGenList& split = inst.SplitIGENs[s++];
                const gig::DimensionRegion* d = r->pDimensionRegions[k];
                EXPECT_EQ(bank->AllSamples.at(static_cast<std::size_t>(GenOr(split, gens::sampleID))).Name,
                          d->pSample->pInfo->Name);
                EXPECT_TRUE(KeyInSplitRange(split, r->KeyRange.low) &&
                            KeyInSplitRange(split, r->KeyRange.high));
                // One timecent of slack allows for rounding differences in the conversion.
                EXPECT_NEAR(GenOr(split, gens::attackVolEnv), Timecents(d->EG1Attack), 1);
                EXPECT_NEAR(GenOr(split, gens::decayVolEnv), Timecents(d->EG1Decay1), 1);
                EXPECT_NEAR(GenOr(split, gens::releaseVolEnv), Timecents(d->EG1Release), 1);
                // Attenuation in centibels: for 500 of 1000, -200 * log10(0.5) is 60.2, rounded to
                // 60.
                EXPECT_EQ(GenOr(split, gens::sustainVolEnv),
                          -std::lround(200 * std::log10(d->EG1Sustain / 1000.0)));
                uint bit = 0;
                for (uint dim = 0; dim < r->Dimensions; ++dim) {
                    const gig::dimension_def_t& def = r->pDimensionDefinitions[dim];
                    const TGigaDimData& ours = split.Dims[dim];
                    EXPECT_EQ(ours.dimtype, def.dimension);
                    EXPECT_EQ(ours.zones, def.zones);
                    EXPECT_EQ(ours.bitzones, 1u << def.bits);
                    // The reader counts levels from 1, the index bits from 0. In "Switch", k = 5
                    // gives key level 2 and wheel level 2.
                    EXPECT_EQ(ours.level, ((k >> bit) & ((1u << def.bits) - 1)) + 1);
                    // The keyboard dimension is left out because its hi is not compared with
                    // libgig's stored limit; DimensionEdgeCases checks its key numbers through lo
                    // instead.
                    if (def.dimension != gig::dimension_keyboard) {
                        EXPECT_EQ(ours.hi, d->DimensionUpperLimits[dim]);
                    }
                    bit += def.bits;
                }
            }
        }
        // Splits left over after the walk would mean the reader made one for an unused
        // combination.
        EXPECT_EQ(s, inst.SplitIGENs.size());
    }
    EXPECT_EQ(kept, bank->Presets.size());
    EXPECT_EQ(bank->IPRD, "GigaSampler");
    EXPECT_EQ(bank->INAM, "Fixture");
}

TEST(GigaReader, DimensionEdgeCases)
{
    auto bank = OpenWith(ReadGigaBank, MakeGig("edges", false).string(), ftGiga);
    ASSERT_EQ(bank->FileType, ftGiga);
    // The instrument without samples is dropped; the one after it moves up.
    ASSERT_EQ(bank->numPresets, 2);
    EXPECT_EQ(bank->Presets[1].Name, "Switch");
    // The instrument list ends with a terminator record, so its size is not the number of playable
    // instruments.
    EXPECT_EQ(bank->INSTEX.back().achInstName, std::string("EOI"));

    // Velocity: 3 zones on 2 bits give 4 combinations, the fourth gets no split; each zone's range
    // runs from the previous upper limit + 1.
    const RInstData& velo = InstOf(*bank, bank->Presets[0]);
    // One leading entry, three velocity zones and two channels.
    ASSERT_EQ(velo.numSplits, 1 + 3 + 2);
    int expectedLo = 0;
    for (int s = 1; s <= 3; ++s) {
        const TGigaDimData& v = velo.SplitIGENs[static_cast<std::size_t>(s)].Dims[0];
        EXPECT_EQ(v.level, s);
        EXPECT_EQ(v.lo, expectedLo);
        // A split without a velocity range counts as 0 to 127, so the comparison also holds for a
        // full range left unset.
        const int16_t vel =
            GenOr(velo.SplitIGENs[static_cast<std::size_t>(s)], gens::velRange, PackRange(0, 127));
        EXPECT_EQ(RangeLo(vel), v.lo);
        EXPECT_EQ(RangeHi(vel), v.hi);
        expectedLo = v.hi + 1;
    }
    EXPECT_EQ(velo.SplitIGENs[3].Dims[0].hi, 127);
    // The stereo region splits hard left and hard right.
    EXPECT_EQ(GenOr(velo.SplitIGENs[4], gens::pan), -500);
    // Channel splits 4 and 5 sit at the two ends of the pan range, in units of 0.1 percent.
    EXPECT_EQ(GenOr(velo.SplitIGENs[5], gens::pan), 500);
    // Regions loop by their own sample parameters: offsets from the sample's loop, the end
    // against the sample's inclusive loop end.
    EXPECT_EQ(GenOr(velo.SplitIGENs[1], gens::sampleModes), 1);
    // The region's loop start less the sample's: 30 - 20.
    EXPECT_EQ(GenOr(velo.SplitIGENs[1], gens::startloopAddrsOffset), 10);
    EXPECT_FALSE(velo.SplitIGENs[1].Gens[gens::endloopAddrsOffset].IsSet); // 30 + 121 = 150 + 1
    // SetEnvelopes adds a loop record for mono samples alone, so the stereo splits must not loop.
    EXPECT_EQ(GenOr(velo.SplitIGENs[4], gens::sampleModes), 0);

    // Key switch from 24: zone levels 1-4 get lo 24-27, the preset starts at 24.
    const RPresetData& sw = bank->Presets[1];
    EXPECT_TRUE(sw.HasKeyboardDim);
    EXPECT_TRUE(sw.UseKeyboardDim);
    EXPECT_TRUE(sw.HasModWheelDim);
    EXPECT_TRUE(sw.UseModWheelDim);
    EXPECT_FALSE(sw.HasRoundRobinDim);
    EXPECT_EQ(sw.KeySwitch, 24);
    EXPECT_EQ(sw.KeySwitchLo, 24);
    EXPECT_EQ(sw.KeySwitchHi, 27);
    const RInstData& swi = InstOf(*bank, sw);
    ASSERT_EQ(swi.numSplits, 1 + 8);
    for (int s = 1; s <= 8; ++s) {
        const TGigaDimData& key = swi.SplitIGENs[static_cast<std::size_t>(s)].Dims[0];
        EXPECT_EQ(key.dimtype, 133);
        // Each level is one key: level 3 is key 26, with either wheel zone.
        EXPECT_EQ(key.lo, 24 + key.level - 1);
    }
}

// Compares decoded values with an independent decoder's output, and skips the test when the tool
// is missing or exits with an error.
TEST(GigaReader, SamplesDecodeAsGigextractWritesThem)
{
    const auto path = MakeGig("extract", false);
    const auto out = testsupport::FreshTempDir("giga-extract-out");
    const std::string cmd = "gigextract '" + path.string() + "' '" + out.string() + "' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "gigextract not available";
    auto bank = OpenWith(ReadGigaBank, path.string(), ftGiga);
    ASSERT_EQ(bank->AllSamples.size(), 2u);
    // The tool numbers its files from 1, while LoadWaveData takes an index from 0; the order is
    // that of the samples in the file.
    const char* files[] = {"1_MonoA.wav", "2_StereoB.wav"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        ASSERT_TRUE(bank->LoadWaveData(i));
        const auto ours = bank->AllSamples[static_cast<std::size_t>(i)].Wave.Values();
        const auto theirs = ReadWav16(out / files[i]);
        // ReadWav16 returns an empty vector for a file it can't open, and two empty vectors would
        // compare as equal.
        ASSERT_FALSE(theirs.empty());
        // For the 24-bit sample this covers the upper 16 bits of each value, as ReadWav16 drops
        // the lowest byte.
        EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.end()), theirs);
    }
    const RSampleData& mono = bank->AllSamples[0];
    EXPECT_EQ(mono.NumSamples, 200u);
    EXPECT_EQ(mono.OriginalKey, 62);
    EXPECT_EQ(mono.Startloop, 20u);
    // The loop end is inclusive, the same frame that was set on the sample.
    EXPECT_EQ(mono.Endloop, 150u);
    const RSampleData& stereo = bank->AllSamples[1];
    EXPECT_EQ(stereo.NumSamples, 100u); // frames
    // Bytes for one channel's value, so a stereo frame takes twice this.
    EXPECT_EQ(stereo.SmplSize, 3);
    EXPECT_EQ(stereo.SampleType, stStereoInterleaved);
    EXPECT_EQ(stereo.SampleRate, 48000u);
}

TEST(GigaReader, OlderFilesSplitControllersEvenlyAndVelocityByLimits)
{
    int rc = -99;
    auto bank = OpenWith(ReadGigaBank, MakeGig("v2", true).string(), ftGiga, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(bank->ifil.wMinor, 3);
    ASSERT_EQ(bank->numPresets, 1);
    const RInstData& inst = InstOf(*bank, bank->Presets[0]);
    ASSERT_EQ(inst.numSplits, 1 + 8);
    // The upper limits are those MakeGig sets; each lower limit is the previous upper one plus 1,
    // and the first is 0.
    const uint8_t velLo[4] = {0, 31, 61, 91}, velHi[4] = {30, 60, 90, 127};
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        const RInstGenList& split = inst.SplitIGENs[static_cast<std::size_t>(s)];
        const TGigaDimData& vel = split.Dims[0];
        const TGigaDimData& wheel = split.Dims[1];
        ASSERT_EQ(vel.dimtype, 130);
        ASSERT_EQ(wheel.dimtype, 1);
        EXPECT_EQ(vel.lo, velLo[vel.level - 1]);
        EXPECT_EQ(vel.hi, velHi[vel.level - 1]);
        // The fixture sets no limits for the wheel, so the expected boundary between its two
        // zones, 64 to 65, comes from the reader's division.
        EXPECT_EQ(wheel.lo, wheel.level == 1 ? 0 : 65);
        EXPECT_EQ(wheel.hi, wheel.level == 1 ? 64 : 127);
    }
    EXPECT_TRUE(bank->Presets[0].HasModWheelDim);
}

TEST(GigaReader, BrokenFilesAndNames)
{
    const auto good = MakeGig("broken", false);
    const std::vector<uint8_t> bytes = ReadFileBytes(good);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        int code;
    };
    // Each case pairs bytes with the expected return code. A cut file still returns 0: losing its
    // tail is no error for the reader, unlike a wrong or incomplete header.
    const Case cases[] = {
        {"not riff", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'D', 'L', 'S', ' '}, -4},
        {"short header", {'R', 'I', 'F', 'F', 0}, -3},
        {"cut in half",
         std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)), 0},
    };
    for (const Case& c : cases) {
        const auto path = testsupport::FreshTempDir("giga-broken-case") / "x.gig";
        WriteFile(path, c.data);
        TSf2Riff bank;
        EXPECT_EQ(ReadGigaBank(path.string(), bank), c.code) << c.what;
    }
    TSf2Riff bank;
    // A file that can't be opened gives the same code as one that is not RIFF, so callers can't
    // tell the two apart by it.
    EXPECT_EQ(ReadGigaBank("/nonexistent/y.gig", bank), -4);

    // Codes with no name, such as 3 and 200, come back as their decimal number.
    const std::pair<int, const char*> names[] = {{0, "None"},
                                                 {1, "Modulation wheel"},
                                                 {67, "Soft pedal"},
                                                 {95, "Effect 5 depth"},
                                                 {128, "Stereo channel"},
                                                 {133, "Keyboard (note)"},
                                                 {137, "Round robin KB"},
                                                 {3, "3"},
                                                 {200, "200"}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(GetDimensionString(code), name);
}

// Three regions hold pan right, left and centre. Their key ranges 0-39, 40-79 and 80-119 don't
// overlap, and without added dimensions each yields one split, which gives 4 with the leading
// entry. No wave data is written, since only articulation is read.
TEST(GigaReader, PanAndKeyTrackingFromTheArticulation)
{
    const auto path = testsupport::FreshTempDir("giga-pan") / "pan.gig";
    {
        gig::File f;
        gig::Sample* s = f.AddSample();
        s->Channels = 1;
        s->SamplesPerSecond = 44100;
        s->BitDepth = 16;
        s->FrameSize = 2;
        s->Resize(10);
        gig::Instrument* in = f.AddInstrument();
        const struct
        {
            int8_t pan;
            bool pitchTrack;
        } regions[] = {{32, false}, {-32, true}, {0, true}};
        for (int i = 0; i < 3; ++i) {
            gig::Region* r = in->AddRegion();
            r->SetKeyRange(static_cast<uint16_t>(40 * i), static_cast<uint16_t>(40 * i + 39));
            r->SetSample(s);
            r->pDimensionRegions[0]->pSample = s;
            r->pDimensionRegions[0]->Pan = regions[i].pan;
            r->pDimensionRegions[0]->PitchTrack = regions[i].pitchTrack;
        }
        f.Save(path.string());
    }
    auto bank = OpenWith(ReadGigaBank, path.string(), ftGiga);
    ASSERT_EQ(bank->numPresets, 1);
    const RInstData& inst = InstOf(*bank, bank->Presets[0]);
    ASSERT_EQ(inst.numSplits, 4);
    // Pan 32 becomes 256 but -32 becomes -248: the mapping is not symmetric about the centre, so
    // don't expect mirrored values.
    EXPECT_EQ(GenOr(inst.SplitIGENs[1], gens::pan), 256); // right
    EXPECT_EQ(GenOr(inst.SplitIGENs[1], gens::scaleTuning), 0);
    EXPECT_EQ(GenOr(inst.SplitIGENs[2], gens::pan), -248); // left
    // Key tracking that is on, like a centred pan, leaves its generator unset; only the departure
    // from the default is stored.
    EXPECT_FALSE(inst.SplitIGENs[2].Gens[gens::scaleTuning].IsSet);
    EXPECT_FALSE(inst.SplitIGENs[3].Gens[gens::pan].IsSet);
}

TEST(GigaReader, CompressedSamplesStaySilent)
{
    const auto path = MakeGig("compressed", false);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Turn the first wave's group-index chunk into a compression chunk saying "compressed".
    const char tag[] = "3gix";
    auto it = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(it, bytes.end());
    // Only the four name bytes change, so every chunk size stays valid. The body starts at offset
    // 8, after name and size, and its first 16-bit value becomes 1.
    std::copy_n("ewav", 4, it);
    it[8] = 1;
    it[9] = 0;
    WriteFile(path, bytes);
    auto bank = OpenWith(ReadGigaBank, path.string(), ftGiga);
    ASSERT_EQ(bank->AllSamples.size(), 2u);
    EXPECT_EQ(bank->AllSamples[0].NumSamples, 0u); // not played as if it were PCM
    // The second wave keeps its own chunk, so one compressed sample must not affect the others.
    EXPECT_EQ(bank->AllSamples[1].NumSamples, 100u);
}

TEST(GigaReader, AHugeSampleParameterSizeMeansNoLoopRecord)
{
    const auto path = MakeGig("wsmp-size", false);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    // A sample-parameter chunk whose header claims almost 4 GiB and one loop: the loop record would
    // lie far beyond the chunk, so there is none (the same as in a DLS file).
    const char tag[] = "wsmp";
    auto it = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
    ASSERT_NE(it, bytes.end());
    // The size is 8 short of 2^32, so adding 8 or more to it in 32 bits wraps round to a small
    // offset that looks valid.
    const uint32_t cbSize = 0xFFFFFFF8u, loops = 1;
    for (int b = 0; b < 4; ++b) {
        it[8 + b] = static_cast<uint8_t>(cbSize >> (8 * b));
        // Offset 8 skips the chunk header and 16 more bytes lead to the loop count, the last field
        // before the loop records.
        it[8 + 16 + b] = static_cast<uint8_t>(loops >> (8 * b));
    }
    WriteFile(path, bytes);
    TSf2Riff bank;
    EXPECT_EQ(ReadGigaBank(path.string(), bank), 0);
    // The file must still load whole, with "Velo" and "Switch" both present.
    EXPECT_EQ(bank.numPresets, 2);
}

TEST(GigaReader, ThroughTheBankConstructor)
{
    const TBankFormat* format = FindBankFormatByExtension(".gig");
    if (!format || !format->Reader) GTEST_SKIP() << "the GIGA reader is not in the format table yet";
    auto bank = TSf2Riff::Create(MakeGig("create", false).string(), false, true);
    EXPECT_EQ(bank->FileType, ftGiga);
    ASSERT_EQ(bank->PHDR.size(), bank->Presets.size());
    // The second header is "Switch", program 9, because "Empty" with program 8 was dropped.
    EXPECT_EQ(bank->PHDR[1].wPreset, 9);
}

TEST(GigaReader, ARegionWithoutItsOwnSampleParametersLoopsAtTheWavesRoot)
{
    // A sine of 100 frames per period, root key 67 and a loop over whole periods, all in the
    // wave; the dimension region's own sample parameters are taken out of the file.
    const auto path = testsupport::FreshTempDir("giga-wave-params") / "w.gig";
    std::vector<int16_t> data(2000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * double(i) / 100.0)));
    {
        gig::File f;
        // The loop has 1799 - 200 + 1 = 1600 frames, exactly 16 periods, so the jump back keeps
        // the phase and the tone has no break.
        gig::Sample* s = AddLoopedMono(f, "Sine", 67, 200, 1799, data.size());
        gig::Instrument* in = f.AddInstrument();
        in->pInfo->Name = "Wave";
        gig::Region* r = in->AddRegion();
        r->SetSample(s);
        r->pDimensionRegions[0]->pSample = s;
        f.Save(path.string());
        s->Write(data.data(), data.size());
    }
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    const char list[] = "3ewl", wsmp[] = "wsmp";
    auto it = std::search(bytes.begin(), bytes.end(), list, list + 4);
    ASSERT_NE(it, bytes.end());
    // Searching on from the list's tag, not from the start of the file, avoids renaming a chunk of
    // the same name that lies earlier.
    it = std::search(it, bytes.end(), wsmp, wsmp + 4);
    ASSERT_NE(it, bytes.end());
    std::copy_n("xsmp", 4, it); // an unknown chunk: the region has no parameters of its own
    WriteFile(path, bytes);

    auto bank = OpenWith(ReadGigaBank, path.string(), ftGiga);
    ASSERT_EQ(bank->Presets.size(), 1u);
    const RInstGenList& split = InstOf(*bank, bank->Presets[0]).SplitIGENs.at(1);
    EXPECT_EQ(GenOr(split, gens::sampleModes), 1);
    // -9999 is GenOr's fallback and means that the generator is not set.
    EXPECT_EQ(GenOr(split, gens::overridingRootKey), -9999); // the wave's own root, 67

    // Key 67 sounds at the wave's pitch and goes on past the wave's end.
    engine::VoiceEngine e(44100);
    engine::NoteOnEvent ev;
    ev.Note = 67;
    ev.Vel = 127;
    engine::WNoteWaveRec* wtr = nullptr;
    ASSERT_EQ(e.StartNote(ev, &bank->Presets[0], false, true, 1.0f, 0, wtr), 1);
    ASSERT_TRUE(wtr->WDoLoop);
    // Note and root key are both 67 and both rates are 44100, so this is the step for unshifted
    // playback.
    EXPECT_EQ(wtr->cWShiftFactor, 32768u);
    e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    // Four times the wave's 2000 frames, so sound near the end can come only from looping.
    std::vector<float> l(8000), r(8000);
    engine::ChannelOut out;
    out.L[0] = l.data();
    out.R[0] = r.data();
    // Rendering in four blocks also makes the voice carry its position across calls.
    for (int from = 0; from < 8000; from += 2000)
        e.RenderVoices(0, 1, out, from, from + 2000);
    float tail = 0;
    for (int i = 7000; i < 8000; ++i)
        tail = std::max(tail, std::fabs(l[std::size_t(i)]));
    EXPECT_GT(tail, 100.0f);
    int crossings = 0; // 10 periods of 100 frames in 1000 frames: 20 sign changes
    for (int i = 7001; i < 8000; ++i)
        crossings += (l[std::size_t(i)] >= 0) != (l[std::size_t(i - 1)] >= 0);
    // A shift of an octave up would give about 40 changes. The slack of 1 covers where the window
    // cuts the first and last period.
    EXPECT_NEAR(crossings, 20, 1);
}
