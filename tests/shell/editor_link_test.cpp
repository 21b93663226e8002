// The companion-editor link applied to a bank: every notice with its blocks, the sample-data
// transfer, notices kept while an engine plays, malformed blocks refused, and the edited bank saved
// and listed by sf2dump.
#include "banks/Sf2Riff.h"
#include "shell/EditorLink.h"
#include "song/TrackTable.h"
#include "support/RunCommand.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <map>

using namespace shell;
using testsupport::Gen;
using testsupport::Sf2Builder;

namespace {

// Blocks in the editor's layout.
class Block
{
  public:
    // Each writer appends at the end of b and returns the block, so the order of calls in a chain
    // is the byte order of the finished block.
    Block& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 is stored as 34 12. U32 builds on this with its low word first, so
    // 32-bit values are little-endian as well.
    Block& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    // The cast keeps the bit pattern of negative values: -3 goes out as FD FF.
    Block& I16(int16_t v) { return U16(uint16_t(v)); }
    Block& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    // A short string in a field of `field` bytes (the length byte may lie).
    Block& Name(const std::string& s, size_t field = 31, int length = -1)
    {
        // The start is kept because the field size counts from the length byte, not from the start
        // of the block. Name("x") gives 01 78 and 29 zeros, 31 bytes in all, so a default field
        // has room for 30 characters. A longer text is cut by the resize, while its length byte
        // still tells the full size.
        const size_t start = b.size();
        U8(uint8_t(length >= 0 ? length : int(s.size())));
        b.insert(b.end(), s.begin(), s.end());
        b.resize(start + field, 0);
        return *this;
    }
    // 59 slots, those in `set` set.
    Block& Slots(const std::map<int, int16_t>& set)
    {
        // One slot is a set flag and a 16-bit amount, 3 bytes, so the table takes 59 * 3 = 177
        // bytes. Slots missing from the map are still written, as zeros, because a slot's position
        // is its generator number.
        for (int g = 0; g < 59; ++g) {
            const auto it = set.find(g);
            U8(it != set.end() ? 1 : 0).I16(it != set.end() ? it->second : 0);
        }
        return *this;
    }
    // The size is the total length of the block, not the number of bytes to add. Pad(400) after 37
    // bytes adds 363, and a block that is already longer would be cut.
    Block& Pad(size_t size)
    {
        b.resize(size, 0);
        return *this;
    }
    std::vector<uint8_t> b;
};

// The shared memory as the editor leaves it: the last block written.
class FakeBlocks : public SharedBlockSource
{
  public:
    // Hands out a copy of the first `size` bytes. A block shorter than that gives no result at
    // all, not a partial one; a longer block is fine, so tests may pad freely.
    std::optional<std::vector<uint8_t>> Read(size_t size) override
    {
        if (!present || block.size() < size) return std::nullopt;
        return std::vector<uint8_t>(block.begin(), block.begin() + long(size));
    }
    std::vector<uint8_t> block;
    bool present = true;
};

// Stands in for the application around the link: the answers come from plain fields a test can
// set, and the calls are recorded for the checks.
class Host : public EditorLinkHost
{
  public:
    bool AskRestoreOriginal() override { return restore; }
    // The same bank comes back whatever the path is, so a test has to look at `opened` to learn
    // which file was asked for.
    std::shared_ptr<banks::TSf2Riff> OpenBank(const std::string& file) override
    {
        opened.push_back(file);
        return bank;
    }
    // Both kinds of repaint share one counter: units for plain repaints, tens for those with the
    // preset column. One of the latter and two plain ones make 12.
    void Repaint(bool presetColumn) override { repaints += presetColumn ? 10 : 1; }
    bool EnginePlaying() override { return playing; }
    void Log(const std::string& line) override { log.push_back(line); }

    std::shared_ptr<banks::TSf2Riff> bank;
    std::vector<std::string> opened, log;
    bool restore = false, playing = false;
    int repaints = 0;
};

// The starting point of every fixture test: samples 0 and 1, one instrument that uses both, and
// presets 0:0 and 0:5 that share this instrument. The tests refer to these numbers directly, so
// adding or reordering entries here changes what their notices hit.
std::filesystem::path SmallBank(const std::filesystem::path& dir)
{
    Sf2Builder b;
    const int s0 = b.AddSample("Sine", Sf2Builder::Sine(2000, 100), 100, 1900, 60);
    const int s1 = b.AddSample("Saw", Sf2Builder::Saw(1000, 50), 10, 900, 72);
    const int i0 = b.AddInstrument("Lead", {testsupport::SampleZone(s0, {Gen(48, 100)}),
                                            testsupport::SampleZone(s1, {testsupport::KeyRange(72, 127)})});
    b.AddPreset("Lead", 0, 0, {testsupport::InstZone(i0)});
    b.AddPreset("Other", 0, 5, {testsupport::InstZone(i0)});
    return b.Write(dir / "bank.sf2");
}

// The bank in memory written as a SoundFont again (for sf2dump).
std::filesystem::path SaveBank(banks::TSf2Riff& bank, const std::filesystem::path& file)
{
    Sf2Builder b;
    for (int i = 0; i < bank.NumWavSamples(); ++i) {
        // The wave is loaded before Wave.Values() is read below.
        bank.LoadWaveData(i);
        const banks::RSampleData& s = bank.AllSamples[size_t(i)];
        testsupport::Sf2SampleSpec spec;
        spec.name = s.Name;
        const auto values = s.Wave.Values();
        spec.data.assign(values.begin(), values.end());
        // An empty or one-value wave is filled up with zeros to two values.
        if (spec.data.size() < 2) spec.data.resize(2);
        // Loop points come from the header and can be set by a notice without new wave data, so
        // they are limited to the data really present. A loop end of 2980 over 2000 values is
        // written as 2000.
        spec.loopStart = std::min<uint32_t>(s.Startloop, uint32_t(spec.data.size()));
        spec.loopEnd = std::min<uint32_t>(s.Endloop, uint32_t(spec.data.size()));
        spec.rate = s.SampleRate;
        spec.key = s.OriginalKey;
        b.AddSample(spec);
    }
    // Collects the set generators in ascending order. `skip` leaves out the one that SampleZone or
    // InstZone already receives as its own index argument, which would otherwise be given twice;
    // -1 matches no generator and keeps them all.
    auto gens = [](const banks::TGenSlots& slots, int skip) {
        std::vector<testsupport::Sf2Gen> out;
        for (int g = 0; g < 59; ++g)
            if (slots[size_t(g)].IsSet && g != skip)
                out.push_back({uint16_t(g), uint16_t(slots[size_t(g)].Amount)});
        return out;
    };
    // Counts with numInsts and not INSTEX.size(), because INSTEX has one more, terminal entry at
    // its end that is no instrument.
    for (int i = 0; i < bank.numInsts; ++i) {
        const banks::RInstData& inst = bank.INSTEX[size_t(i)].InstDat;
        std::vector<testsupport::Sf2Zone> zones;
        // A split with a sampleID becomes a sample zone. One without it is kept only in first
        // place and with generators, as the instrument's global zone; other splits without a
        // sample are dropped.
        for (size_t z = 0; z < inst.SplitIGENs.size(); ++z) {
            const auto& split = inst.SplitIGENs[z];
            if (split.Gens[banks::gens::sampleID].IsSet)
                zones.push_back(testsupport::SampleZone(split.Gens[banks::gens::sampleID].Amount,
                                                        gens(split.Gens, banks::gens::sampleID)));
            else if (z == 0 && split.numGens > 0)
                zones.push_back({gens(split.Gens, -1), {}});
        }
        b.AddInstrument(inst.Name, zones);
    }
    // Layers without an instrument (a negative InstIndex) are left out, so their generators do not
    // reach the saved file.
    for (const banks::RPresetData& p : bank.Presets) {
        std::vector<testsupport::Sf2Zone> zones;
        for (const auto& layer : p.Layers)
            if (layer.InstIndex >= 0)
                zones.push_back(
                    testsupport::InstZone(layer.InstIndex, gens(layer.Gens, banks::gens::instrument)));
        b.AddPreset(p.Name, p.Bank, p.Preset, zones);
    }
    return b.Write(file);
}

// Every test gets its own folder, bank file, host and link, so edits to a bank do not carry over
// from one test to the next. The song tables are global and lie outside this protection.
class EditorLink : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = testsupport::FreshTempDir("editor_link");
        bankFile = SmallBank(dir);
        host.bank = banks::TSf2Riff::Create(bankFile.string(), false, false);
        ASSERT_EQ(host.bank->NumWavSamples(), 2);
        // The bank is linked directly here, so a test can start with any notice and needs no
        // WM_EDITOR_SETSF2 first.
        link.QuilletSf2 = host.bank;
    }
    // Replaces the shared block and then delivers the notice at once, as the editor would. w and l
    // are passed as given and never derived from the block, which lets a test announce a size that
    // differs from the real one.
    int32_t Send(uint32_t msg, uint32_t w, uint32_t l, const Block& block = {})
    {
        blocks.block = block.b;
        return link.Handle(msg, w, l);
    }
    banks::TSf2Riff& Bank() { return *host.bank; }

    std::filesystem::path dir, bankFile;
    Host host;
    FakeBlocks blocks;
    // Must stay below host and blocks: members are built in the order of declaration, and the link
    // takes both in its constructor.
    TEditorLink link{host, blocks};
};

// Builds the 104-byte header block: 55 bytes for the sample (24 bytes of numbers and a 31-byte
// name) and 49 for its partner (18 and 31). The default link of 65535 means no partner; read as a
// signed word it is -1.
Block SampleHeader(uint16_t index, const std::string& name, uint32_t length, uint16_t link = 65535,
                   int16_t type = 1, const std::string& linkedName = "")
{
    Block b;
    b.U32(length)
        .U32(10)
        .U32(length - 10)
        .U32(22050)
        .U16(index)
        .U16(link)
        .U8(uint8_t(-3))
        .I16(type)
        .U8(64)
        .Name(name);
    // The partner's record mirrors the first: index and link change places, and the type becomes
    // the opposite side, 4 for a type of 2 and otherwise 2.
    b.U32(length)
        .U32(20)
        .U32(length - 20)
        .I16(int16_t(link))
        .I16(int16_t(index))
        .I16(type == 2 ? 4 : 2)
        .Name(linkedName);
    return b;
}

} // namespace

// One continuous scenario in which later steps use what earlier ones made: sample 2, instrument 1
// and presets 1:7 and 0:9. Moving or removing a step shifts the indices and counts expected
// further down.
TEST_F(EditorLink, EveryNoticeAppliesToTheBank)
{
    // 1057: "empty" does nothing; action 1 links the pool's bank of the file.
    link.QuilletSf2.reset();
    // The name is still logged, which shows that the notice was read and then ignored, not
    // refused.
    EXPECT_EQ(Send(WM_EDITOR_SETSF2, 256, 1, Block().Name("empty", 256)), 0);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(host.log.back(), "SETSF2: 1 empty");
    Send(WM_EDITOR_SETSF2, 256, 1, Block().Name(bankFile.string(), 256));
    ASSERT_EQ(host.opened, std::vector<std::string>{bankFile.string()});
    ASSERT_EQ(link.QuilletSf2, host.bank);

    // 1059: a header for a new sample appends one, its partner takes the second half.
    Send(WM_EDITOR_SMPLDATA, 104, 0, SampleHeader(2, "Fresh", 3000, 0, 4, "SineR"));
    // Index 2 equals the old sample count, and that is what makes the header an append instead of
    // a change.
    ASSERT_EQ(Bank().NumWavSamples(), 3);
    EXPECT_EQ(Bank().AllSamples[2].Name, "Fresh");
    EXPECT_EQ(Bank().AllSamples[2].NumSamples, 3000u);
    // The correction travels as one byte, 253, and has to be read back as signed.
    EXPECT_EQ(Bank().AllSamples[2].Correction, -3);
    EXPECT_EQ(Bank().AllSamples[2].SampleLink, 0);
    EXPECT_EQ(Bank().AllSamples[0].Name, "SineR");
    EXPECT_EQ(Bank().AllSamples[0].SampleType, 2);
    EXPECT_EQ(host.log.back(), "SMPLDATA: 2 = Fresh");
    EXPECT_TRUE(Bank().FChanged);

    // 1058 + 1067: 3000 samples in two blocks; a third block is ignored.
    EXPECT_EQ(Send(WM_EDITOR_INITWAVEDATA, 2u << 16 | 2, 3000, Block().Pad(4096)), 1);
    Block data;
    // 2048 values of 2 bytes fill one block of 4096 bytes exactly.
    for (int i = 0; i < 2048; ++i)
        data.I16(int16_t(i));
    // w is the number of the block, counted from 1, and l the number of samples in it.
    EXPECT_EQ(Send(WM_EDITOR_MOREWAVEDATA, 1, 2048, data), 1);
    Block rest;
    for (int i = 0; i < 2048; ++i)
        rest.I16(int16_t(-i));
    EXPECT_EQ(Send(WM_EDITOR_MOREWAVEDATA, 2, 2048, rest), 1); // only 952 fit
    EXPECT_EQ(Send(WM_EDITOR_MOREWAVEDATA, 3, 2048, rest), 0);
    const auto wave = Bank().AllSamples[2].Wave.Values();
    ASSERT_EQ(wave.size(), 3000u);
    // Checks both sides of the seam. Value 2047 is the last of the first block, value 2048 is the
    // first of the second (-0), and the last one kept is 2999 - 2048 = 951 into the second block,
    // so -951.
    EXPECT_EQ(wave[2047], 2047);
    EXPECT_EQ(wave[2048], 0);
    EXPECT_EQ(wave[2999], -951);
    // The log still ends with block 2, so the surplus third block left no line.
    EXPECT_EQ(host.log.back(), "MORE WAVEDATA: 2, 2048");

    // 1060: one generator, then all of a split.
    auto& split1 = Bank().INSTEX[0].InstDat.SplitIGENs[1];
    // The 9-byte form carries a single generator: instrument, split and generator as words, a set
    // flag and the amount, 2 + 2 + 2 + 1 + 2 bytes.
    Send(WM_EDITOR_SPLITDATA, 9, 0, Block().U16(0).U16(1).U16(8).U8(1).I16(5000));
    EXPECT_TRUE(split1.Gens[8].IsSet);
    EXPECT_EQ(split1.Gens[8].Amount, 5000);
    EXPECT_EQ(host.log.back(), "SPLITDATA: 0 1 1");
    // The 181-byte form is two index words and the whole slot table, 4 + 177 bytes. It replaces
    // the split's generators instead of merging them, so numGens ends at the two slots sent as
    // set.
    Send(WM_EDITOR_SPLITDATA, 181, 0, Block().U16(0).U16(2).Slots({{53, 2}, {17, 250}}));
    const auto& split2 = Bank().INSTEX[0].InstDat.SplitIGENs[2];
    EXPECT_EQ(split2.Gens[53].Amount, 2);
    EXPECT_EQ(split2.Gens[17].Amount, 250);
    EXPECT_FALSE(split2.Gens[43].IsSet);
    EXPECT_EQ(split2.numGens, 2);

    // 1061: a new instrument (the terminal entry stays last), then a replaced one.
    Block inst;
    // An instrument block starts with 37 bytes: index, name and a 32-bit split count. Each split
    // follows with two words, the second being its modulator count, the 177-byte slot table and 10
    // bytes for each modulator. The two splits here take 181 and 191 bytes, so w announces 409.
    inst.U16(1).Name("Pad").U32(2);
    inst.U16(0).U16(0).Slots({{48, 200}});
    inst.U16(2).U16(1).Slots({{53, 2}, {43, int16_t(0x7F00)}}).U16(1).U16(2).I16(-300).U16(0).U16(0);
    Send(WM_EDITOR_INSTRDATA, uint32_t(inst.b.size()), 0, inst);
    ASSERT_EQ(Bank().numInsts, 2);
    // Two instruments and the terminal entry.
    ASSERT_EQ(Bank().INSTEX.size(), 3u);
    EXPECT_EQ(Bank().INSTEX[1].InstDat.Name, "Pad");
    EXPECT_STREQ(Bank().INSTEX[1].achInstName, "Pad");
    EXPECT_EQ(Bank().INSTEX[1].InstDat.SplitIGENs.size(), 2u);
    EXPECT_EQ(Bank().INSTEX[1].InstDat.SplitIGENs[1].Mods.size(), 1u);
    EXPECT_EQ(Bank().INSTEX[1].InstDat.SplitIGENs[1].Mods[0].modAmount, -300);
    // The presets still reach their instrument after INSTEX grew.
    ASSERT_EQ(Bank().Presets[0].Layers.back().InstData, &Bank().INSTEX[0].InstDat);

    // 1062: a layer generator of preset 0:0 (its instrument changes to the new one).
    banks::RPresetDataPtr lead = nullptr;
    ASSERT_TRUE(Bank().GetRPresetData(0, 0, false, false, lead, false));
    const uint16_t layer = uint16_t(lead->Layers.size() - 1);
    // Also a 9-byte form, but with bank and preset as single bytes before the layer. Generator 41
    // is the layer's instrument, so setting it has to move both InstIndex and the InstData
    // pointer; changing one alone would leave the layer pointing at its old instrument.
    Send(WM_EDITOR_LAYERGEN, 9, 0, Block().U8(0).U8(0).U16(layer).U16(41).U8(1).I16(1));
    EXPECT_EQ(lead->Layers[layer].InstIndex, 1);
    EXPECT_EQ(lead->Layers[layer].InstData, &Bank().INSTEX[1].InstDat);

    // 1063: a new preset 1:7; one that exists is left alone.
    Block preset;
    // A range amount holds its low end in the low byte and its high end in the high byte: 0x5030
    // gives keys 0x30 to 0x50.
    preset.U8(1).U8(7).Name("Pad Preset").U32(1).U16(1).U16(1).U16(0).Slots({{43, int16_t(0x5030)}});
    Send(WM_EDITOR_PRESETDATA, uint32_t(preset.b.size()), 0, preset);
    banks::RPresetDataPtr pad = nullptr;
    ASSERT_TRUE(Bank().GetRPresetData(1, 7, false, false, pad, false));
    EXPECT_EQ(pad->Name, "Pad Preset");
    EXPECT_EQ(pad->Layers[0].InstIndex, 1);
    EXPECT_EQ(pad->Layers[0].KeyLo, 0x30);
    EXPECT_EQ(pad->Layers[0].KeyHi, 0x50);
    Block again;
    again.U8(0).U8(0).Name("Intruder").U32(0);
    Send(WM_EDITOR_PRESETDATA, uint32_t(again.b.size()), 0, again);
    ASSERT_TRUE(Bank().GetRPresetData(0, 0, false, false, lead, false));
    EXPECT_EQ(lead->Name, "Lead");

    // 1068: renumbering; a preset that does not exist changes nothing.
    Send(WM_EDITOR_RENUMPRESET, 0u << 16 | 5, 0u << 16 | 9);
    // Both parameters hold a preset number as bank << 16 | preset, the old one in w and the new
    // one in l, so 0:5 has become 0:9.
    EXPECT_TRUE(Bank().PresetExists(0, 9));
    EXPECT_FALSE(Bank().PresetExists(0, 5));
    Send(WM_EDITOR_RENUMPRESET, 3u << 16 | 3, 0u << 16 | 1);
    EXPECT_FALSE(Bank().PresetExists(0, 1));

    // 1069: renames of a sample, an instrument and a preset.
    host.repaints = 0;
    // The high word of l chooses the kind: 0 for a sample, 1 for an instrument, 2 for a preset.
    // Samples and instruments take their index from the low word; a preset is named by bank and
    // number in w.
    Send(WM_EDITOR_RENAME, 0, 0u << 16 | 1, Block().Name("Sawtooth"));
    Send(WM_EDITOR_RENAME, 0, 1u << 16 | 0, Block().Name("Lead Instrument"));
    Send(WM_EDITOR_RENAME, 0u << 16 | 9, 2u << 16 | 0, Block().Name("Renumbered"));
    EXPECT_EQ(Bank().AllSamples[1].Name, "Sawtooth");
    EXPECT_EQ(Bank().INSTEX[0].InstDat.Name, "Lead Instrument");
    // The instrument's name is held twice, in InstDat and in achInstName, and a rename has to
    // change both.
    EXPECT_STREQ(Bank().INSTEX[0].achInstName, "Lead Instrument");
    EXPECT_EQ(Bank().GetPresetName(0, 9), "Renumbered");
    EXPECT_EQ(host.repaints, 12);

    // The edited bank written out and listed by an independent reader.
    const auto saved = SaveBank(Bank(), dir / "edited.sf2");
    // The listing has to come before the deletes below, since "Fresh", "Pad" and "Pad Preset" are
    // gone after them.
    int status = 0;
    // Error output is joined to the dump, and the quotes keep a path with spaces in one piece.
    const std::string dump = testsupport::RunCommand("sf2dump '" + saved.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << "sf2dump (gigtools) must be installed";
    for (const char* name :
         {"Sawtooth", "Fresh", "SineR", "Lead Instrument", "Pad", "Renumbered", "Pad Preset"})
        EXPECT_NE(dump.find(name), std::string::npos) << name;
    EXPECT_NE(dump.find("Preset: 9, Bank: 0"), std::string::npos);
    EXPECT_NE(dump.find("Preset: 7, Bank: 1"), std::string::npos);

    // 1064, 1065, 1066: deletes.
    Send(WM_EDITOR_DELPRESET, 1u << 16 | 7, 0);
    EXPECT_FALSE(Bank().PresetExists(1, 7));
    EXPECT_EQ(host.log.back(), "DELPRESET: 1:7");
    Send(WM_EDITOR_DELINSTR, 1, 0);
    EXPECT_EQ(Bank().numInsts, 1);
    // The log gives the index and the count from before the delete: instrument 1 of 2, while
    // numInsts is already 1. The sample line below follows the same form.
    EXPECT_EQ(host.log.back(), "DELINSTR: 1/2");
    Send(WM_EDITOR_DELSMPL, 2, 0);
    EXPECT_EQ(Bank().NumWavSamples(), 2);
    EXPECT_EQ(host.log.back(), "DELSMPL: 2/3");

    // 1057 action 0 restores only when the user agrees; action 2 always.
    Send(WM_EDITOR_SETSF2, 256, 0, Block().Name(bankFile.string(), 256));
    // With host.restore still false the rename survives. "Saw" can come back later because
    // SaveBank wrote to edited.sf2 and left bank.sf2 as it was.
    EXPECT_EQ(Bank().AllSamples[1].Name, "Sawtooth");
    host.restore = true;
    Send(WM_EDITOR_SETSF2, 256, 0, Block().Name(bankFile.string(), 256));
    EXPECT_EQ(Bank().AllSamples[1].Name, "Saw");
}

// Each case must give 0 as its reply, leave the compared parts of the bank as they were and not
// mark the bank as changed.
TEST_F(EditorLink, MalformedBlocksChangeNothing)
{
    struct Case
    {
        const char* what;
        uint32_t msg, w, l;
        Block block;
    };
    Block longName;
    // The length byte claims 31 characters, but a 31-byte field holds only 30 after it.
    longName.Name("x", 31, 31);
    Block longFile;
    longFile.Name("abc", 256, 255); // 255 characters would end past the field
    Block manySplits;
    // 1000 splits would need at least 181,000 bytes. After the 37 bytes of the head only 363
    // remain, enough for two.
    manySplits.U16(0).Name("Many").U32(1000).Pad(400);
    Block manyMods;
    // 60000 modulators of 10 bytes are announced and none follow the slot table.
    manyMods.U16(0).Name("Mods").U32(1).U16(0).U16(60000).Slots({});
    Block manyLayers;
    // Preset 2:2 does not exist in the bank, so the notice cannot be passed over as a preset
    // already there; the layer count has to be what stops it.
    manyLayers.U8(2).U8(2).Name("Layers").U32(70000).Pad(300);
    Block badGen;
    // The last slot is 58, so 59 is the first number past the table.
    badGen.U16(0).U16(1).U16(59).U8(1).I16(7);
    Block badLayerGen;
    badLayerGen.U8(0).U8(0).U16(1).U16(60).U8(1).I16(7);
    Block badSplit;
    badSplit.U16(0).U16(9).U16(8).U8(1).I16(7);
    const Case cases[] = {
        {"split block of 10 bytes", WM_EDITOR_SPLITDATA, 10, 0, Block().Pad(10)},
        {"file block of 255 bytes", WM_EDITOR_SETSF2, 255, 2, Block().Pad(256)},
        {"file name past its field", WM_EDITOR_SETSF2, 256, 2, longFile},
        {"sample header of 103 bytes", WM_EDITOR_SMPLDATA, 103, 0, SampleHeader(0, "x", 100)},
        {"name of 31 characters", WM_EDITOR_RENAME, 0, 0, longName},
        {"sample name of 31 characters", WM_EDITOR_SMPLDATA, 104, 0,
         [] {
             // Offset 24 is the length byte of the first name: four 32-bit values, two words, a
             // byte, a word and a byte come before it (16 + 4 + 1 + 2 + 1).
             Block b = SampleHeader(0, "y", 100);
             b.b[24] = 31;
             return b;
         }()},
        {"more splits than the block holds", WM_EDITOR_INSTRDATA, 400, 0, manySplits},
        {"more modulators than the block holds", WM_EDITOR_INSTRDATA, uint32_t(manyMods.b.size()), 0,
         manyMods},
        {"more layers than the block holds", WM_EDITOR_PRESETDATA, 300, 0, manyLayers},
        {"generator 59", WM_EDITOR_SPLITDATA, 9, 0, badGen},
        {"layer generator 60", WM_EDITOR_LAYERGEN, 9, 0, badLayerGen},
        {"split beyond the instrument", WM_EDITOR_SPLITDATA, 9, 0, badSplit},
        {"instrument block of 3 bytes", WM_EDITOR_INSTRDATA, 3, 0, Block().Pad(3)},
        {"instrument block beyond the limit", WM_EDITOR_INSTRDATA, 32u << 20, 0, Block().Pad(64)},
        {"transfer of an index equal to the count", WM_EDITOR_INITWAVEDATA, 2u << 16 | 1, 100,
         Block().Pad(4096)},
        {"transfer of too many samples", WM_EDITOR_INITWAVEDATA, 0u << 16 | 1, (1u << 25) + 1,
         Block().Pad(4096)},
        {"transfer without blocks", WM_EDITOR_INITWAVEDATA, 0u << 16 | 0, 100, Block().Pad(4096)},
        {"more data without a transfer", WM_EDITOR_MOREWAVEDATA, 1, 2048, Block().Pad(4096)},
        {"renumbering a preset that does not exist", WM_EDITOR_RENUMPRESET, 4u << 16 | 4, 0, {}},
        {"rename of kind 3", WM_EDITOR_RENAME, 0, 3u << 16, Block().Name("z")},
        {"rename of a sample beyond the count", WM_EDITOR_RENAME, 0, 0u << 16 | 9, Block().Name("z")},
        {"an unknown message", 1070, 0, 0, Block().Pad(64)},
        {"a shared block shorter than announced", WM_EDITOR_SMPLDATA, 104, 0, Block().Pad(50)},
    };
    // The cases share one bank that is not rebuilt in between, so `before` is taken anew for each
    // one.
    for (const Case& c : cases) {
        Bank().FChanged = false;
        // Puts the comparable state into one string: sample names, preset names and numbers,
        // instrument names with their split counts, and the generator amounts of split 1 of
        // instrument 0, the split that the generator 59 block aims at.
        const auto names = [&] {
            std::string s;
            for (const auto& smp : Bank().AllSamples)
                s += smp.Name + "|";
            for (const auto& p : Bank().Presets)
                s += p.Name + std::to_string(p.Bank) + ":" + std::to_string(p.Preset) + "|";
            for (const auto& i : Bank().INSTEX)
                s += i.InstDat.Name + std::to_string(i.InstDat.SplitIGENs.size()) + "|";
            for (const auto& g : Bank().INSTEX[0].InstDat.SplitIGENs[1].Gens)
                s += std::to_string(g.Amount) + ",";
            return s;
        };
        const std::string before = names();
        EXPECT_EQ(Send(c.msg, c.w, c.l, c.block), 0) << c.what;
        EXPECT_EQ(names(), before) << c.what;
        EXPECT_FALSE(Bank().FChanged) << c.what;
    }
    // Without the shared block nothing happens.
    blocks.present = false;
    // Calls Handle directly with parameters that would start a valid transfer, so the failing Read
    // is the only reason for the 0.
    EXPECT_EQ(link.Handle(WM_EDITOR_INITWAVEDATA, 0u << 16 | 1, 100), 0);
}

// While an engine plays the bank must not change, yet the editor needs its reply at once. Replies
// are therefore given on arrival, and the changes wait for ApplyPending.
TEST_F(EditorLink, NoticesWaitWhileAnEnginePlays)
{
    host.playing = true;
    EXPECT_EQ(Send(WM_EDITOR_RENAME, 0, 0, Block().Name("Later")), 0);
    EXPECT_EQ(Send(WM_EDITOR_INITWAVEDATA, 0u << 16 | 1, 4, Block().Pad(4096)), 1);
    Block data;
    data.I16(1).I16(2).I16(3).I16(4).Pad(4096);
    // The reply already follows the waiting transfer: block 1 of 1 is accepted, and block 2 on the
    // next line is refused because only one was announced.
    EXPECT_EQ(Send(WM_EDITOR_MOREWAVEDATA, 1, 4, data), 1);
    EXPECT_EQ(Send(WM_EDITOR_MOREWAVEDATA, 2, 4, data), 0);
    EXPECT_EQ(Send(WM_EDITOR_INITWAVEDATA, 9u << 16 | 1, 4, Block().Pad(4096)), 0);
    // All five notices are counted, including the two that were answered with 0.
    EXPECT_EQ(link.PendingCount(), 5u);
    EXPECT_EQ(Bank().AllSamples[0].Name, "Sine");
    EXPECT_FALSE(Bank().FChanged);

    link.ApplyPending(); // still playing: nothing
    EXPECT_EQ(link.PendingCount(), 5u);
    host.playing = false;
    link.ApplyPending();
    EXPECT_EQ(link.PendingCount(), 0u);
    // Every Send overwrote the shared block, so the name and the wave can only come out right if
    // each notice kept its own copy of the data.
    EXPECT_EQ(Bank().AllSamples[0].Name, "Later");
    const auto wave = Bank().AllSamples[0].Wave.Values();
    ASSERT_EQ(wave.size(), 4u);
    EXPECT_EQ(wave[3], 4);
}

// A track holds a plain pointer into the bank's Presets array. Growing the array or deleting from
// it can move the entries, so the link has to set the tracks' pointers again after each such
// change.
TEST_F(EditorLink, TracksKeepTheirPresetsWhenPresetsMove)
{
    // Tracks are counted from 1 here, so entry 1 is the only track in use.
    song::NumTracks = 1;
    song::Tracks[1].Progs.clear();
    song::TProgsRec prog;
    prog.Sf2 = host.bank;
    ASSERT_TRUE(Bank().GetRPresetData(0, 5, false, false, prog.PPreset, false));
    song::Tracks[1].Progs.push_back(prog);
    // Enough added presets to move the array, then the first preset deleted (the last moves in).
    for (int p = 10; p < 40; ++p) {
        Block preset;
        std::string name = std::to_string(p);
        name.insert(name.begin(), 'P');
        // Presets 3:10 to 3:39, named P10 to P39, without layers: 37 bytes each.
        preset.U8(3).U8(uint8_t(p)).Name(name).U32(0);
        Send(WM_EDITOR_PRESETDATA, uint32_t(preset.b.size()), 0, preset);
    }
    Send(WM_EDITOR_DELPRESET, 0u << 16 | 0, 0);
    const banks::RPresetDataPtr now = song::Tracks[1].Progs[0].PPreset;
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Name, "Other");
    // The name alone would not prove the pointer good, as an outdated one might still show the old
    // text. It must also lie inside the present array.
    EXPECT_GE(now, Bank().Presets.data());
    EXPECT_LT(now, Bank().Presets.data() + Bank().Presets.size());
    Send(WM_EDITOR_DELPRESET, 0u << 16 | 5, 0);
    // Once the preset itself is deleted, the track is left with a null pointer and not with
    // whichever preset took its place.
    EXPECT_EQ(song::Tracks[1].Progs[0].PPreset, nullptr);
    // These tables outlive the test, and the entry also shares ownership of the bank, so it is
    // removed here.
    song::Tracks[1].Progs.clear();
    song::NumTracks = 0;
}

TEST(EditorLinkRequests, OpenAndCloseLines)
{
    EXPECT_EQ(TEditorLink::OpenRequest("/b/x.sf2", 128, 5, "/run/editor.sock"),
              (std::vector<std::string>{"/b/x.sf2", "128", "5", "/run/editor.sock"}));
    EXPECT_EQ(TEditorLink::CloseRequest("/b/x.sf2"), (std::vector<std::string>{"/b/x.sf2", "close"}));
    // The first byte is the length and 30 the limit; bytes after the text are ignored. The next
    // two calls give no result: one claims 4 characters with 3 present, the other has no length
    // byte at all.
    EXPECT_EQ(ReadShortString(std::vector<uint8_t>{3, 'a', 'b', 'c', 0}, 30), "abc");
    EXPECT_FALSE(ReadShortString(std::vector<uint8_t>{4, 'a', 'b', 'c'}, 30));
    EXPECT_FALSE(ReadShortString(std::vector<uint8_t>{}, 30));
}
