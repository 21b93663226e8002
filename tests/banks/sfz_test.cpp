// SFZ instruments: opcode mappings, sections, sample resolution and Ogg Vorbis samples.
#include "banks/SfzReader.h"
#include "platform/DynLib.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace banks;
namespace fs = std::filesystem;

namespace {

// A 16-bit PCM WAV file with a LIST chunk before the data.
void WriteWav(const fs::path& path, int channels, int frames, uint32_t rate = 22050)
{
    // The output stream does not create folders, so the parents are made first. This lets a test
    // write straight to a subfolder such as dir/kit.
    fs::create_directories(path.parent_path());
    std::vector<uint8_t> b;
    // Both integer writers put the lowest byte first, as RIFF requires, whatever the byte order of
    // the host.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
    };
    // Copies exactly four bytes, so a tag must have four characters; this is why "fmt " carries
    // its trailing space.
    auto id = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * 2);
    id("RIFF");
    // The RIFF size counts what follows the size field: 4 for "WAVE", 8 + 16 for the fmt chunk, 8
    // + 6 for LIST, 8 for the data header, then the samples. It must be changed together with any
    // chunk below.
    u32(4 + 24 + 14 + 8 + dataBytes);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    // Bytes per second, then bytes per frame below. Mono at 22050 Hz gives 44100 and 2; stereo
    // gives 88200 and 4.
    u32(rate * static_cast<uint32_t>(channels) * 2);
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    id("LIST");
    // Six bytes: the "INFO" tag and two zero bytes. An even size needs no padding, so the data
    // chunk follows directly.
    u32(6);
    id("INFO");
    u16(0);
    id("data");
    u32(dataBytes);
    // Each stored value is three times its index, counted across the channels, so a test can
    // predict any sample: index 10 holds 30. The cast keeps the low 16 bits when the product grows
    // larger.
    for (int i = 0; i < frames * channels; ++i)
        u16(static_cast<uint16_t>(i * 3));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

// Gives each test an emptied folder with a one-channel, 1000-frame a.wav. Tests that need other
// samples write them before calling Read, since the reader looks for the files while it parses.
class SfzTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = testsupport::FreshTempDir("sfz");
        WriteWav(dir / "a.wav", 1, 1000);
    }
    // Reads SFZ text written to dir/name.
    int Read(const std::string& text, TSf2Riff& bank, const std::string& name = "inst.sfz")
    {
        // The temporary stream closes here, before the reader opens the same file.
        std::ofstream(dir / name) << text;
        // The full path is stored in the bank first and then passed to the reader; sample names in
        // the text are resolved from the folder of this file.
        bank.FileName = (dir / name).string();
        const int rc = ReadSFZFile(bank.FileName, bank);
        // The type is set after the read and whatever its result, so the caller must check the
        // returned code; 0 means success.
        bank.FileType = ftSfz;
        return rc;
    }
    // Split 0 is the global one and the regions follow from 1. The bounds-checked at() turns a
    // missing split into a test failure by exception instead of a stray read.
    const RInstGenList& Split(const TSf2Riff& bank, size_t i) { return bank.INSTEX[0].InstDat.SplitIGENs.at(i); }
    fs::path dir;
};

// One row of the mapping table: the opcodes put into a region, the generator to look at and the
// value it must hold.
struct GenCase
{
    const char* opcodes;
    int gen;
    std::optional<int> amount; // nullopt: left unset
};

} // namespace

// Checks single opcodes against the generator they end up in. A value equal to the generator's
// default must leave the slot unset, which is why several rows expect nullopt instead of a number.
TEST_F(SfzTest, OpcodeMappings)
{
    // Times become timecents, 1200 * log2(seconds): 2 s gives 1200 and 0.25 s gives -2400, with a
    // comma accepted as decimal sign. Cutoff is counted in cents above 8.176 Hz, so 1000 Hz gives
    // 8321. Volume sustain is attenuation in centibels: 50 % is about 6 dB, hence 60, while the
    // modulation sustain is the missing share in tenths of a percent, so 25 gives 750. Pan is
    // multiplied by 5 and cut to an integer: 33.3 gives 166. Tune is limited to 99.
    const GenCase cases[] = {
        {"tune=-12", gens::fineTune, -12},
        {"tune=500", gens::fineTune, 99},
        {"pan=-100", gens::pan, -500},
        {"pan=33.3", gens::pan, 166},
        {"ampeg_delay=0.5", gens::delayVolEnv, -1200},
        {"ampeg_attack=2", gens::attackVolEnv, 1200},
        {"ampeg_hold=1", gens::holdVolEnv, 0},
        {"ampeg_decay=,25", gens::decayVolEnv, -2400},
        {"ampeg_release=0.0005", gens::releaseVolEnv, std::nullopt}, // -12000, the default
        {"ampeg_release=4", gens::releaseVolEnv, 2400},
        {"ampeg_vel2attack=1", gens::unused18, 0},
        {"ampeg_sustain=50", gens::sustainVolEnv, 60},
        {"ampeg_sustain=0", gens::sustainVolEnv, std::nullopt},
        {"ampeg_sustain=1", gens::sustainVolEnv, 400},
        {"amp_veltrack=50", gens::velocity, 50},
        {"amp_veltrack=x", gens::velocity, std::nullopt},
        {"transpose=-2", gens::coarseTune, -2},
        {"cutoff=1000", gens::initialFilterFc, 8321},
        {"fil_type=lpf_1p cutoff=1000", gens::initialFilterFc, 8321},
        {"fil_type=hpf_2p cutoff=1000", gens::initialFilterFc, std::nullopt},
        {"cutoff=0.5", gens::initialFilterFc, std::nullopt},
        {"resonance=2.5", gens::initialFilterQ, 25},
        {"loop_mode=loop_continuous", gens::sampleModes, 1},
        {"loop_mode=loop_sustain", gens::sampleModes, 3},
        {"loop_mode=one_shot", gens::sampleModes, std::nullopt},
        {"volume=-6", gens::initialAttenuation, 150},
        {"amplfo_delay=0.25", gens::delayModLFO, -2400},
        {"amplfo_freq=8.176", gens::freqModLFO, std::nullopt}, // 0 cents, the default
        {"amplfo_freq=16.352", gens::freqModLFO, 1200},
        {"amplfo_freq=0", gens::freqModLFO, std::nullopt},
        {"amplfo_depth=3", gens::modLfoToVolume, 30},
        {"amplfo_depth=x", gens::modLfoToVolume, 10},
        {"pitch_keytrack=0", gens::scaleTuning, 0},
        {"pitch_keytrack=100", gens::scaleTuning, std::nullopt},
        {"offset=200", gens::startAddrsOffset, 200},
        {"pitcheg_delay=2", gens::delayModEnv, 1200},
        {"fileg_attack=2", gens::attackModEnv, 1200},
        {"pitcheg_hold=2", gens::holdModEnv, 1200},
        {"fileg_decay=2", gens::decayModEnv, 1200},
        {"pitcheg_sustain=25", gens::sustainModEnv, 750},
        {"fileg_sustain=100", gens::sustainModEnv, std::nullopt},
        {"fileg_release=2", gens::releaseModEnv, 1200},
        {"pitcheg_depth=1200", gens::modEnvToPitch, 1200},
        {"fileg_depth=-3000", gens::modEnvToFilterFc, -3000},
        {"fileg_vel2attack=2", gens::unused19, 1200},
        {"pitchlfo_delay=2", gens::delayVibLFO, 1200},
        {"pitchlfo_freq=16.352", gens::freqVibLFO, 1200},
        {"pitchlfo_depth=50", gens::vibLfoToPitch, 50},
        {"group=3", gens::exclusiveClass, 3},
        {"off_by=4", gens::exclusiveClass, 4},
        {"lokey=c4 hikey=e4", gens::keyRange, PackRange(60, 64)},
        {"lokey=36 hikey=G9", gens::keyRange, PackRange(36, 127)},
        {"key=a#3", gens::keyRange, PackRange(58, 58)},
        {"hikey=db4", gens::keyRange, PackRange(0, 0)}, // flats are not note names here
        {"lovel=10 hivel=100", gens::velRange, PackRange(10, 100)},
        {"unknown_opcode=7 tune=3", gens::fineTune, 3},
    };
    for (const GenCase& c : cases) {
        // Adds the row's opcodes to any failure message, since all the rows fail at the same
        // statements.
        SCOPED_TRACE(c.opcodes);
        // A new bank for each row, so no split or sample is carried over from the row before.
        TSf2Riff bank;
        ASSERT_EQ(Read(std::string("<region> sample=a.wav ") + c.opcodes + "\n", bank), 0);
        // The global split and the one region. This has to be an ASSERT because split 1 is read
        // next.
        ASSERT_EQ(bank.INSTEX[0].InstDat.numSplits, 2);
        const TGenSlot& slot = Split(bank, 1).Gens[static_cast<size_t>(c.gen)];
        // Whether the slot is set is checked apart from its value: a set slot holding the default
        // and an unset slot are different results.
        EXPECT_EQ(slot.IsSet, c.amount.has_value());
        if (c.amount) {
            EXPECT_EQ(slot.Amount, *c.amount);
        }
    }
}

// Follows one small instrument through the whole bank structure: one preset at 0:0, its layers,
// the instrument, its splits and the sample they share.
TEST_F(SfzTest, BankShapeAndSplitFields)
{
    TSf2Riff bank;
    // tune=5 stands in a control section before the first region, loop points and root key are
    // given by the first region, and the second region repeats the same sample with other values.
    ASSERT_EQ(Read("// a comment\n"
                   "<control>\n"
                   "  tune=5\n"
                   "<region> sample=a.wav seq_length=3 seq_position=2 fil_veltrack=2400\n"
                   "  loop_start=100 loop_end=900 pitch_keycenter=c5\n"
                   "<region> sample=a.wav pitch_keycenter=d5 key=d5 loop_start=1\n",
                   bank, "My Instrument.sfz"),
              0);
    ASSERT_EQ(bank.numPresets, 1);
    const RPresetData& p = bank.Presets[0];
    // The preset takes the file name with its extension, spaces included.
    EXPECT_EQ(p.Name, "My Instrument.sfz");
    EXPECT_EQ(p.Bank, 0);
    EXPECT_EQ(p.Preset, 0);
    // Layer 0 is followed by one layer for the instrument; the check guards the index used next.
    ASSERT_EQ(p.numLayers, 2);
    // Compares addresses: the layer must point at the instrument data held by the bank, not at a
    // copy of it.
    EXPECT_EQ(p.Layers[1].InstData, &bank.INSTEX[0].InstDat);
    // A closing "EOI" record follows the one real instrument, as in the instrument list of an SF2
    // file.
    ASSERT_EQ(bank.INSTEX.size(), 2u);
    EXPECT_EQ(bank.INSTEX[1].InstDat.Name, "EOI");

    // The control section before any region fills the global split.
    EXPECT_EQ(Split(bank, 0).Gens[gens::fineTune].Amount, 5);
    const RInstGenList& s1 = Split(bank, 1);
    // Sequence values are stored one lower than written: length 3 becomes 2 and position 2 becomes
    // 1.
    EXPECT_EQ(s1.SeqLength, 2);
    EXPECT_EQ(s1.SeqPosition, 1);
    // fil_veltrack has no generator of its own; it becomes the split's single modulator.
    ASSERT_EQ(s1.numMods, 1);
    // Destination and source are the search key; source 2 is note-on velocity in the SF2
    // controller list. FindModulator returns the position in the split and fills in the amount.
    TDecodedModulator m;
    m.Destination = gens::initialFilterFc;
    m.SrcIndex = 2;
    EXPECT_EQ(FindModulator(s1, m, nullptr), 0);
    EXPECT_EQ(m.Amount, 2400);
    EXPECT_EQ(s1.Gens[gens::sampleID].Amount, 0);

    // Both regions share the sample; only the first sets its root key and loop.
    ASSERT_EQ(bank.AllSamples.size(), 1u);
    const RSampleData& s = bank.AllSamples[0];
    EXPECT_EQ(s.OriginalKey, 72);
    EXPECT_EQ(s.Startloop, 100u);
    EXPECT_EQ(s.Endloop, 900u);
    // The root key is also kept per split, so the second region can play the shared sample from d5
    // = 74 while the sample itself stays at c5 = 72.
    EXPECT_EQ(s1.Gens[gens::overridingRootKey].Amount, 72);
    const RInstGenList& s2 = Split(bank, 2);
    EXPECT_EQ(s2.Gens[gens::overridingRootKey].Amount, 74);
    // A single key opcode sets both ends of the range.
    EXPECT_EQ(s2.Gens[gens::keyRange].Amount, PackRange(74, 74));
    EXPECT_EQ(s2.Gens[gens::sampleID].Amount, 0);

    // These values come from the WAV header. The frame count is right only if the LIST chunk
    // before the data was stepped over.
    EXPECT_EQ(s.sampleFile->Ftype, TFileTypes::WAV);
    EXPECT_EQ(s.NumSamples, 1000u);
    EXPECT_EQ(s.SampleRate, 22050u);
    EXPECT_EQ(s.SampleType, stMono);
    EXPECT_EQ(s.Name, "a");
    ASSERT_TRUE(bank.LoadWaveData(0));
    EXPECT_EQ(bank.AllSamples[0].Wave.Values()[10], 30);
}

// Shows what a region inherits from its group and which regions make no split at all.
TEST_F(SfzTest, GroupsAndSkippedRegions)
{
    WriteWav(dir / "b.wav", 2, 500);
    TSf2Riff bank;
    // Traced: the first two regions make splits 1 and 2. The release-triggered region is dropped.
    // The new group discards the old one together with b.wav, so its first region has no sample
    // and is dropped too. The last region makes split 3 with tune=1 from that group, since the
    // global header between them does not replace it.
    ASSERT_EQ(Read("<group> sample=b.wav pitch_keytrack=0 tune=7\n"
                   "<region> lokey=10\n"
                   "<region> pitch_keytrack=100 sample=a.wav\n"
                   "<region> trigger=release lokey=20\n"
                   "<group> tune=1\n"
                   "<region> lokey=30\n" // no sample of its own or of its group
                   "<global> tune=9\n"
                   "<region> sample=a.wav\n"
                   "<curve> v000=0\n"
                   "<effect> type=lofi\n"
                   "<master> ampeg_attack=3\n",
                   bank),
              0);
    const RInstData& inst = bank.INSTEX[0].InstDat;
    // The global split and the three regions that were kept.
    ASSERT_EQ(inst.numSplits, 4);
    // With lokey alone the upper end stays at 127.
    EXPECT_EQ(Split(bank, 1).Gens[gens::keyRange].Amount, PackRange(10, 127));
    EXPECT_EQ(Split(bank, 1).Gens[gens::fineTune].Amount, 7);
    // Setting a generator back to its default keeps the group's value.
    EXPECT_EQ(Split(bank, 2).Gens[gens::scaleTuning].Amount, 0);
    EXPECT_TRUE(Split(bank, 2).Gens[gens::scaleTuning].IsSet);
    // The last region: group tune=1; the unknown headers' opcodes do not reach it.
    EXPECT_EQ(Split(bank, 3).Gens[gens::fineTune].Amount, 1);
    EXPECT_FALSE(Split(bank, 3).Gens[gens::attackVolEnv].IsSet);

    // Samples are numbered in order of first use: b.wav comes from the first region, a.wav from
    // the second, and the last region reuses a.wav.
    ASSERT_EQ(bank.AllSamples.size(), 2u);
    const RSampleData& b = bank.AllSamples[0];
    EXPECT_EQ(b.SampleType, stStereoInterleaved);
    // Counts the values of both channels, 500 frames * 2, while SmplSize is the bytes of one
    // frame, 2 channels * 2 bytes.
    EXPECT_EQ(b.NumSamples, 1000u);
    EXPECT_EQ(b.sampleFile->SmplSize, 4);
    EXPECT_TRUE(b.sampleFile->IsStereo);
}

// Sample names are matched without regard to case and with backslashes as separators, also where
// the file system itself distinguishes case.
TEST_F(SfzTest, SamplePaths)
{
    WriteWav(dir / "Samples" / "Piano C4.wav", 1, 10);
    WriteWav(dir / "kit" / "Snare_Hit-Long_Name_Here.WAV", 1, 10);
    TSf2Riff bank;
    // The default path affects the regions after it, so the first sample is looked up from the
    // instrument's folder and the other two from kit. The space inside the first name belongs to
    // the value.
    ASSERT_EQ(Read("<region> sample=samples\\PIANO c4.wav\n"
                   "<control> default_path=KIT\\\n"
                   "<region> sample=snare_hit-long_name_here.wav\n"
                   "<region> sample=missing.wav\n",
                   bank),
              0);
    // A sample that is not found still gets its entry, which keeps the sample indexes of the
    // splits valid.
    ASSERT_EQ(bank.AllSamples.size(), 3u);
    const auto& s0 = bank.AllSamples[0];
    EXPECT_EQ(s0.sampleFile->Ftype, TFileTypes::WAV);
    EXPECT_EQ(fs::path(s0.sampleFile->sFilename), dir / "Samples" / "Piano C4.wav");
    EXPECT_EQ(s0.NumSamples, 10u);
    const auto& s1 = bank.AllSamples[1];
    EXPECT_EQ(s1.sampleFile->Ftype, TFileTypes::WAV);
    EXPECT_EQ(fs::path(s1.sampleFile->sFilename), dir / "kit" / "Snare_Hit-Long_Name_Here.WAV");
    // The spelling comes from the file on disk, not from the opcode. Without separators the name
    // has 20 characters, so just the "t" of "Hit" is lost.
    EXPECT_EQ(s1.Name, "SnareHiLongNameHere"); // separators removed, then the first 7 and last 12 kept
    EXPECT_EQ(s1.Name.size(), 19u);
    const auto& s2 = bank.AllSamples[2];
    // A missing file is marked offline and gets 44100 Hz as a stand-by rate; loading its data
    // reports failure.
    EXPECT_EQ(s2.sampleFile->Ftype, TFileTypes::OFFLINE);
    EXPECT_EQ(s2.SampleRate, 44100u);
    EXPECT_FALSE(bank.LoadWaveData(2));
}

TEST_F(SfzTest, MissingFileAndKeyNames)
{
    TSf2Riff bank;
    // The reader is called directly, because Read would create the file first.
    EXPECT_EQ(ReadSFZFile((dir / "none.sfz").string(), bank), -4);
    // A name gives (octave + 1) * 12 plus the note: f#2 is 36 + 6 = 42. Plain numbers are limited
    // to 0..255, not to 127, and names that cannot be read give 0.
    const std::pair<const char*, int> keys[] = {{"c-1", 0}, {"C4", 60}, {"g9", 127}, {"f#2", 42},
                                                {"300", 255}, {"-5", 0}, {"h2", 0}, {"cb4", 0}};
    for (auto [name, key] : keys)
        EXPECT_EQ(SfzKeyNumber(name), key) << name;
}

// Ogg Vorbis samples decode through libvorbisfile to the same values as the Vorbis tools' decoder.
TEST_F(SfzTest, OggSamples)
{
    // The shell returns nonzero when one of the tools is absent, and the test is then skipped, not
    // failed.
    if (std::system("command -v sox >/dev/null && command -v oggenc >/dev/null && command -v oggdec >/dev/null"))
        GTEST_SKIP() << "sox and vorbis-tools are needed";
    const std::string wav = (dir / "src.wav").string();
    // 0.2 s of stereo at 44100 Hz, with a different tone in each channel so that swapped channels
    // would show in the comparison.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 0.2 sine 440 sine 660 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("oggenc -Q -o '" + (dir / "Tone.ogg").string() + "' '" + wav + "'").c_str()), 0);
    // -R writes bare samples without a header, so the file can be compared byte for byte with the
    // decoded values.
    ASSERT_EQ(std::system(("oggdec -Q -R -o '" + (dir / "ref.raw").string() + "' '" + (dir / "Tone.ogg").string() + "'").c_str()), 0);
    std::ifstream in(dir / "ref.raw", std::ios::binary);
    std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};

    TSf2Riff bank;
    // An Ogg named directly, and a ".wav" name whose file exists only as ".ogg".
    ASSERT_EQ(Read("<region> sample=tone.ogg\n<region> sample=Tone.wav\n", bank), 0);
    // Both names lead to Tone.ogg on disk, so the two regions share one sample.
    ASSERT_EQ(bank.AllSamples.size(), 1u);
    const RSampleData& s = bank.AllSamples[0];
    ASSERT_EQ(s.sampleFile->Ftype, TFileTypes::OGG);
    EXPECT_EQ(s.SampleType, stStereoInterleaved);
    EXPECT_EQ(s.SampleRate, 44100u);
    // Two bytes per value, both channels counted.
    EXPECT_EQ(s.NumSamples, raw.size() / 2);
    ASSERT_TRUE(bank.LoadWaveData(0));
    const auto values = bank.AllSamples[0].Wave.Values();
    // Must hold before the comparison below, which reads raw.size() bytes from both buffers.
    ASSERT_EQ(values.size() * 2, raw.size());
    EXPECT_EQ(std::memcmp(values.data(), raw.data(), raw.size()), 0);
    // Nothing is written beside the instrument.
    EXPECT_FALSE(fs::exists(dir / "Tone.wav"));
    // Both spellings are checked because they can be two different files.
    EXPECT_FALSE(fs::exists(dir / "tone.wav"));

    // Not an Ogg stream: the error, and the sample stays silent.
    std::ofstream(dir / "bad.ogg") << "garbage";
    // Declared before the bank, so it is destroyed after the bank that was given its address.
    TRecordingNoticeSink notices;
    TSf2Riff bad;
    bad.SetNotices(&notices);
    // A sample that cannot be decoded does not fail the instrument: the read still returns 0.
    ASSERT_EQ(Read("<region> sample=bad.ogg\n", bad), 0);
    EXPECT_EQ(bad.AllSamples[0].sampleFile->Ftype, TFileTypes::OFFLINE);
    EXPECT_TRUE(notices.HasText("Reading SFZ-file: Could not convert OGG to WAV!"));

    // Without libvorbisfile: one error for the read, every Ogg sample silent.
    fs::copy_file(dir / "Tone.ogg", dir / "other.ogg");
    // The hiding stays in force until it is reset, so it covers just this one read.
    platform::DynLib::SetHidden({"vorbisfile.dll"});
    TRecordingNoticeSink noLibrary;
    TSf2Riff silent;
    silent.SetNotices(&noLibrary);
    // The result is kept and asserted after the reset. An ASSERT here would leave the test early,
    // with the library still hidden for later tests.
    const int rc = Read("<region> sample=tone.ogg\n<region> sample=other.ogg\n", silent);
    platform::DynLib::SetHidden({});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(silent.AllSamples.size(), 2u);
    EXPECT_EQ(silent.AllSamples[0].sampleFile->Ftype, TFileTypes::OFFLINE);
    EXPECT_EQ(silent.AllSamples[1].sampleFile->Ftype, TFileTypes::OFFLINE);
    const auto boxes = noLibrary.Boxes();
    // Two different Ogg files were refused, yet the user gets one box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Library file required for converting OGG to WAV may be missing\n"
                        "or could not be loaded: \"ogg.dll\", \"vorbis.dll\", \"vorbisfile.dll\"");
}
