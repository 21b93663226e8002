// The SoundFont 2 reader on small banks built in code: zone structure, numbering rules, the
// sm24 and ROM cases, and broken files.
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace banks;
using namespace testsupport;

namespace {

// Builds small SoundFont banks with Sf2Builder, writes them to temporary directories, opens them
// with TSf2Riff and checks the model the reader made of them. SmallBank is the common starting
// point that several tests cut, damage or rewrite, while WriteBytes puts raw bytes on disk where
// the builder would not produce them. Of the two flags given to the reader, the first governs the
// ROM warning and the second stops after the raw headers; messages land in the notice sink passed
// last. Sample values are decoded on request, so a test that needs them queries a preset or sample
// first.
std::filesystem::path TempFile(const std::string& test, const std::string& name)
{
    return FreshTempDir("sf2reader-" + test) / name;
}

// Truncates whatever the path held before, so a test may write shorter and shorter contents to one
// path without old bytes remaining at the end.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A small bank: a piano with a global zone, a drum kit without one.
Sf2Builder SmallBank()
{
    // The order of the calls fixes the indices the tests rely on: Sine is sample 0 and Saw sample
    // 1, Piano is instrument 0 and Kit instrument 1, Grand is preset 0 and Drums preset 1.
    Sf2Builder b;
    int sine = b.AddSample("Sine", Sf2Builder::Sine(400, 40.0), 100, 380, 69, -5);
    int saw = b.AddSample("Saw", Sf2Builder::Saw(300, 30), 10, 290, 60, 7);
    // The first zone has a generator but names no sample, which makes it the global zone. The two
    // after it carry the velocity cases: a full 0..127 range and one whose top, 200, lies above
    // the legal 127.
    int piano = b.AddInstrument("Piano", {{{Gen(gens::attackVolEnv, -3000)}, {}},
                                          SampleZone(sine, {KeyRange(0, 63), VelRange(0, 127)}),
                                          SampleZone(saw, {KeyRange(64, 127), VelRange(10, 200)})});
    int kit = b.AddInstrument("Kit", {SampleZone(saw, {KeyRange(35, 35)})});
    b.AddPreset("Grand", 0, 0, {{{Gen(gens::pan, 100)}, {}}, InstZone(piano, {VelRange(0, 127)})});
    b.AddPreset("Drums", 128, 0, {InstZone(kit)});
    return b;
}

} // namespace

// Follows SmallBank through resolution. Index 0 of each split or layer list is the global zone, so
// the file's first real zone is found at index 1 whether or not the file had a global zone.
TEST(Sf2Reader, ResolvesGlobalZonesAndRanges)
{
    auto path = SmallBank().Write(TempFile("zones", "small.sf2"));
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    // The counts are asserted, not just expected, because the lines below index straight into the
    // arrays; going on after a failed open would read past their ends.
    ASSERT_EQ(bank.FileType, ftSf2);
    ASSERT_EQ(bank.numPresets, 2);
    ASSERT_EQ(bank.numInsts, 2);

    // The file's own global zones become split 0 / layer 0.
    const RInstData& piano = bank.INSTEX[0].InstDat;
    EXPECT_EQ(piano.Name, "Piano");
    ASSERT_EQ(piano.numSplits, 3);
    EXPECT_TRUE(piano.SplitIGENs[0].Gens[gens::attackVolEnv].IsSet);
    EXPECT_FALSE(piano.SplitIGENs[0].Gens[gens::sampleID].IsSet);
    // A velocity range of 0..127 in an instrument zone is not stored; one above 127 is cut.
    EXPECT_FALSE(piano.SplitIGENs[1].Gens[gens::velRange].IsSet);
    // The zone was built with a key range, a velocity range and a sample; dropping the full
    // velocity range leaves two, so numGens counts what is stored and not what the file listed.
    EXPECT_EQ(piano.SplitIGENs[1].numGens, 2); // key range and sample
    EXPECT_EQ(piano.SplitIGENs[2].Gens[gens::velRange].Amount, PackRange(10, 127));

    // Zones without a global zone get an empty one inserted.
    const RInstData& kit = bank.INSTEX[1].InstDat;
    ASSERT_EQ(kit.numSplits, 2);
    EXPECT_EQ(kit.SplitIGENs[0].numGens, 0);
    EXPECT_EQ(kit.SplitIGENs[1].Gens[gens::keyRange].Amount, PackRange(35, 35));

    const RPresetData& grand = bank.Presets[0];
    EXPECT_EQ(grand.Owner, &bank);
    ASSERT_EQ(grand.numLayers, 2);
    // A layer without an instrument has InstIndex -1, which is how the global layer is told from
    // the playable ones.
    EXPECT_EQ(grand.Layers[0].InstIndex, -1);
    EXPECT_TRUE(grand.Layers[0].Gens[gens::pan].IsSet);
    // Compares addresses, not contents: a layer points at the bank's own instrument entry, so the
    // entries in INSTEX must stay where they are as long as layers refer to them.
    EXPECT_EQ(grand.Layers[1].InstData, &bank.INSTEX[0].InstDat);
    // Presets keep a full velocity range.
    EXPECT_TRUE(grand.Layers[1].Gens[gens::velRange].IsSet);

    const RPresetData& drums = bank.Presets[1];
    EXPECT_EQ(drums.Bank, 128);
    ASSERT_EQ(drums.numLayers, 2);
    EXPECT_EQ(drums.Layers[0].InstIndex, -1);
    EXPECT_EQ(drums.Layers[0].numGens, 0);
    EXPECT_EQ(drums.Layers[1].InstIndex, 1);

    const RSampleData& sine = bank.AllSamples[0];
    EXPECT_EQ(sine.NumSamples, 400u);
    EXPECT_EQ(sine.Startloop, 100u);
    EXPECT_EQ(sine.Endloop, 380u);
    EXPECT_EQ(sine.Correction, -5);
    EXPECT_EQ(sine.SampleLink, NoSampleLink);
    EXPECT_FALSE(sine.Wave.Loaded()); // decoded on demand only
    // The raw record arrays are emptied once zones are resolved; only opening with the second flag
    // set keeps them, as JustOpenKeepsRawHeaders checks.
    EXPECT_TRUE(bank.PHDR.empty() && bank.IGEN.empty() && bank.SHDR.empty());
}

TEST(Sf2Reader, BankAndProgramNumbers)
{
    struct Case
    {
        uint16_t wBank, wPreset;
        // Expected values follow two rules. A bank number too large for a byte is shifted down by
        // seven bits, so 16384 becomes 16384 / 128 = 128. A program number keeps its low byte, so
        // 300 becomes 300 - 256 = 44. Numbers that fit a byte pass unchanged.
        uint8_t bank, program;
    } cases[] = {{0, 5, 0, 5}, {128, 0, 128, 0}, {16384, 3, 128, 3}, {1, 300, 1, 44}, {8, 127, 8, 127}};
    Sf2Builder b;
    int s = b.AddSample("S", Sf2Builder::Sine(64, 16.0));
    int inst = b.AddInstrument("I", {SampleZone(s)});
    for (const auto& c : cases)
        b.AddPreset("P", c.wBank, c.wPreset, {InstZone(inst)});
    auto path = b.Write(TempFile("numbers", "numbers.sf2"));
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    ASSERT_EQ(bank.numPresets, static_cast<int>(std::size(cases)));
    // Pairing by index works because presets stay in file order; the cases are deliberately not
    // sorted by bank, so a reader that sorted them would fail here.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bank.Presets[i].Bank, cases[i].bank) << i;
        EXPECT_EQ(bank.Presets[i].Preset, cases[i].program) << i;
    }
}

// Generators are stored in slots by number, so a repeat overwrites the earlier value, while
// modulators are kept as a list in which identical entries both survive.
TEST(Sf2Reader, RepeatedAndUnknownGeneratorsAndModulators)
{
    Sf2Builder b;
    int s = b.AddSample("S", Sf2Builder::Sine(64, 16.0));
    Sf2Mod mod{0x0502, gens::initialAttenuation, 960, 0, 0};
    int inst = b.AddInstrument(
        "I", {SampleZone(s, {Gen(gens::pan, 10), Gen(gens::pan, -20), Gen(60, 5), Gen(200, 1)}, {mod, mod})});
    b.AddPreset("P", 0, 0, {InstZone(inst, {Gen(59, 1)})});
    auto path = b.Write(TempFile("gens", "gens.sf2"));
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    const RInstGenList& split = bank.INSTEX[0].InstDat.SplitIGENs[1];
    EXPECT_EQ(split.Gens[gens::pan].Amount, -20); // the last one wins
    EXPECT_EQ(split.numGens, 2);                  // pan once and the sample
    ASSERT_EQ(split.numMods, 2);
    EXPECT_EQ(split.Mods[1].sfModSrcOper, 0x0502);
    EXPECT_EQ(split.Mods[1].modAmount, 960);
    // Generator 59 is dropped here as well, which leaves the instrument as the only one counted in
    // the layer.
    EXPECT_EQ(bank.Presets[0].Layers[1].numGens, 1);
}

// The warning is given per bank and not per sample: two ROM samples must still produce a single
// box.
TEST(Sf2Reader, RomSamplesWarnOnceAndStaySilent)
{
    Sf2Builder b;
    int rom1 = b.AddRomSample("Piano", 0, 1000);
    // This name already has the marker that the reader puts before ROM sample names. It must come
    // out unchanged, while plain "Piano" gains the prefix.
    int rom2 = b.AddRomSample("!ROM: Bass", 1000, 2000);
    int inst = b.AddInstrument("I", {SampleZone(rom1), SampleZone(rom2)});
    b.AddPreset("P", 0, 0, {InstZone(inst)});
    auto path = b.Write(TempFile("rom", "rom.sf2"));

    TRecordingNoticeSink notices;
    TSf2Riff bank(path.string(), true, false, &notices);
    ASSERT_EQ(bank.FileType, ftSf2);
    ASSERT_EQ(notices.Boxes().size(), 1u);
    EXPECT_EQ(notices.Boxes()[0], "The SoundFont \"" + bank.FileName +
                                      "\" contains ROM samples and will not perform as expected.");
    EXPECT_EQ(bank.AllSamples[0].Name, "!ROM: Piano");
    EXPECT_EQ(bank.AllSamples[1].Name, "!ROM: Bass");
    EXPECT_EQ(bank.AllSamples[0].NumSamples, 1000u);
    // The header gives a length of 1000, but the values are not in the file, so loading reports
    // failure. A nonzero NumSamples therefore does not promise that a wave can be loaded.
    EXPECT_FALSE(bank.LoadWaveData(0));

    TRecordingNoticeSink quiet;
    TSf2Riff noAlarm(path.string(), false, false, &quiet);
    EXPECT_TRUE(quiet.Boxes().empty());
}

// The version decides whether an sm24 chunk is acceptable: under 2.04 it may be present, absent or
// even wrongly sized and the bank still opens, while under 2.01 its presence makes the file
// unreadable.
TEST(Sf2Reader, Sm24Chunk)
{
    struct Case
    {
        const char* name;
        uint16_t minor;
        bool sm24;
        std::optional<uint32_t> sm24Size;
        uint8_t fileType;
        const char* box; // expected message box, or empty
    } cases[] = {
        {"2.04 with sm24", 4, true, {}, ftSf2, ""},
        {"2.04 with a wrongly sized sm24", 4, true, 10, ftSf2, "SF2: Aargghhh!!!"},
        {"2.04 without sm24", 4, false, {}, ftSf2, ""},
        {"2.01 with sm24", 1, true, {}, ftUnreadable, "Error in file \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sf2Builder b;
        b.Version(2, c.minor).Sm24(c.sm24, c.sm24Size);
        auto data = Sf2Builder::Saw(501, 50);
        int s = b.AddSample("S", data);
        b.AddPreset("P", 0, 0, {InstZone(b.AddInstrument("I", {SampleZone(s)}))});
        auto path = b.Write(TempFile("sm24", "sm24.sf2"));
        TRecordingNoticeSink notices;
        TSf2Riff bank(path.string(), true, false, &notices);
        EXPECT_EQ(bank.FileType, c.fileType);
        auto boxes = notices.Boxes();
        // An empty string in the table means that no box may appear. The streamed boxes.front() is
        // evaluated only when the expectation fails, so it never touches an empty list.
        if (*c.box == 0) {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // Only the start of the text is compared, since rfind with position 0 succeeds at 0 or
            // not at all. The error for the refused file goes on after the opening quote, so
            // equality would not match.
            EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
        }
        if (bank.FileType == ftSf2) {
            // Samples always play as 16-bit: the low bytes are never mixed in.
            RSampleDataPtr sp = bank.GetRSampleDataPtr(0, true);
            ASSERT_NE(sp, nullptr);
            EXPECT_EQ(std::vector<int16_t>(sp->Wave.Values().begin(), sp->Wave.Values().end()), data);
        }
    }
}

TEST(Sf2Reader, FileLevelFailures)
{
    auto dir = FreshTempDir("sf2reader-failures");
    // A complete 12-byte header whose form type is right and whose first tag is not, so the
    // refusal can only come from the tag.
    WriteBytes(dir / "notriff.sf2", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 's', 'f', 'b', 'k'});
    Sf2Builder wrongForm;
    wrongForm.FormType("WAVE");
    wrongForm.Write(dir / "wave.sf2");
    Sf2Builder sf2;
    // A preset without zones is the smallest bank needed here, and it still counts as a preset, as
    // the numPresets of 1 at the end confirms.
    sf2.AddPreset("P", 0, 0, {});
    sf2.Write(dir / "noext.sf2");
    sf2.Write(dir / "UPPER.SF2");

    struct Case
    {
        std::string file;
        bool romAlarm;
        uint8_t fileType;
        // The wave.sf2 case turns the ROM alarm off and still expects a box, so that flag does not
        // silence format errors. bank.xyz is never written, yet its message is about the format:
        // the extension is judged before the file's absence matters.
        std::string box;
    } cases[] = {
        {"missing.sf2", true, ftUnreadable, ""},
        {"notriff.sf2", true, ftUnreadable, ""},
        {"wave.sf2", false, ftUnreadable, "This is not a standard SoundFont file. It cannot be used"},
        {"noext", true, ftSf2, ""}, // read as noext.sf2
        {"UPPER.SF2", true, ftSf2, ""},
        {"bank.xyz", true, ftUnreadable, "Unknown file format: " + (dir / "bank.xyz").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TRecordingNoticeSink notices;
        TSf2Riff bank((dir / c.file).string(), c.romAlarm, false, &notices);
        EXPECT_EQ(bank.FileType, c.fileType);
        auto boxes = notices.Boxes();
        if (c.box.empty())
            EXPECT_TRUE(boxes.empty());
        else
            EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    }
    TSf2Riff noExt((dir / "noext").string(), true, false, &SilentNotices());
    // FileName holds the completed name, not the one passed in, so code that later uses it finds
    // the file that was really read.
    EXPECT_EQ(noExt.FileName, (dir / "noext.sf2").string());
    EXPECT_EQ(noExt.numPresets, 1);
}

TEST(Sf2Reader, FormatsWithoutAReaderAreRefused)
{
    // Each extension the model knows is dispatched through the format table.
    for (const auto& f : BankFormats()) {
        SCOPED_TRACE(f.Extension);
        // Comparing the address shows that no two rows share an extension: a duplicate would make
        // the search return the earlier row.
        EXPECT_EQ(FindBankFormatByExtension(f.Extension), &f);
        // Formats with a reader are left out here, so a row that gains one drops out of the
        // refusal check by itself and needs tests of its own.
        if (f.FileType == ftSf2 || f.Reader) continue;
        auto path = FreshTempDir("sf2reader-noreader") / (std::string("bank") + f.Extension);
        // The file has to exist so that the refusal is due to the format and not to a failed open.
        WriteBytes(path, {0, 1, 2, 3});
        TRecordingNoticeSink notices;
        TSf2Riff bank(path.string(), true, false, &notices);
        EXPECT_EQ(bank.FileType, ftUnreadable);
        EXPECT_TRUE(notices.HasText("Unknown file format: "));
    }
}

TEST(Sf2Reader, NewEmptyBank)
{
    auto dir = FreshTempDir("sf2reader-new");
    const std::string name = (dir / "fresh.sf2").string();
    // A leading question mark asks for a new bank instead of a file to read. It is stripped from
    // the name, and since fresh.sf2 was never written, all the values below come from the reader's
    // defaults.
    TSf2Riff bank("?" + name, true, false, &SilentNotices());
    EXPECT_EQ(bank.FileType, ftSf2);
    EXPECT_EQ(bank.FileName, name);
    EXPECT_EQ(bank.INAM, name);
    EXPECT_EQ(bank.ISFT, "Corvalune Quillet");
    EXPECT_EQ(bank.ISNG, "E-mu 10K1");
    EXPECT_EQ(bank.ifil.wMajor, 2);
    EXPECT_EQ(bank.ifil.wMinor, 1);
    EXPECT_EQ(bank.numPresets, 0);
    EXPECT_TRUE(bank.Presets.empty());
    EXPECT_TRUE(bank.AllSamples.empty());
    EXPECT_EQ(bank.numInsts, 0);
}

TEST(Sf2Reader, JustOpenKeepsRawHeaders)
{
    auto path = SmallBank().Write(TempFile("justopen", "small.sf2"));
    TSf2Riff bank(path.string(), true, true, &SilentNotices());
    EXPECT_EQ(bank.FileType, ftSf2);
    EXPECT_TRUE(bank.Presets.empty());
    ASSERT_EQ(bank.PHDR.size(), 3u); // two presets and the terminal record
    // The raw record holds the name as a fixed field of 20 bytes, so the width is passed along
    // rather than relying on a terminating zero.
    EXPECT_EQ(NameFromField(bank.PHDR[1].achPresetName, 20), "Drums");
    EXPECT_EQ(bank.PHDR[1].wBank, 128);
}

// The reader takes pdta sub-chunks in sequence and stops at one it does not know. What came before
// "junk" stays usable and what follows is treated as absent, without the file being refused.
TEST(Sf2Reader, ForeignPdtaChunkEndsTheList)
{
    Sf2Builder b = SmallBank();
    b.RawPdta("junk", {1, 2, 3, 4});
    b.PdtaOrder({"phdr", "pbag", "pmod", "pgen", "junk", "inst", "ibag", "imod", "igen", "shdr"});
    auto path = b.Write(TempFile("foreign", "foreign.sf2"));
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    ASSERT_EQ(bank.FileType, ftSf2);
    EXPECT_EQ(bank.numPresets, 2);
    EXPECT_EQ(bank.numInsts, 0);
    EXPECT_TRUE(bank.AllSamples.empty());
    // Layers naming instruments that were never read point nowhere.
    for (const auto& p : bank.Presets)
        for (const auto& l : p.Layers)
            EXPECT_EQ(l.InstData, nullptr);
    RPresetDataPtr pd = nullptr;
    // The preset is still found although its layers have no instrument, so a caller must check
    // InstData before following it.
    EXPECT_TRUE(bank.GetRPresetData(0, 0, true, true, pd, false));
}

// Each block damages one part of a bank and has its own scope. The first four must leave a usable
// bank with only the damaged part lost; the last one makes the whole file unreadable.
TEST(Sf2Reader, WrongSizesAndBrokenHeaders)
{
    // A phdr shorter than one record: no presets.
    {
        Sf2Builder b = SmallBank();
        // A preset header record takes 38 bytes, so 30 cannot hold even one. The instruments do
        // not depend on it and are still resolved.
        b.RawPdta("phdr", std::vector<uint8_t>(30, 0));
        auto path = b.Write(TempFile("short-phdr", "b.sf2"));
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        EXPECT_EQ(bank.FileType, ftSf2);
        EXPECT_EQ(bank.numPresets, 0);
        EXPECT_EQ(bank.numInsts, 2);
    }
    // An igen with bytes after its last whole record: the tail is skipped and the next chunks read.
    {
        Sf2Builder c = SmallBank();
        // Opening a reference copy with the second flag set is what keeps IGEN filled. Its records
        // are copied out byte for byte, which requires the record struct to have exactly the
        // layout of the file.
        TSf2Riff ref(SmallBank().Write(TempFile("igen-ref", "r.sf2")).string(), true, true, &SilentNotices());
        std::vector<uint8_t> igen(reinterpret_cast<const uint8_t*>(ref.IGEN.data()),
                                  reinterpret_cast<const uint8_t*>(ref.IGEN.data() + ref.IGEN.size()));
        igen.push_back(0xAB);
        igen.push_back(0xCD);
        c.RawPdta("igen", igen);
        auto path = c.Write(TempFile("igen-tail", "b.sf2"));
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        EXPECT_EQ(bank.numInsts, 2);
        // The samples come from a chunk after igen, so finding both shows that the reader skipped
        // the two extra bytes and did not start the next chunk inside them.
        EXPECT_EQ(bank.AllSamples.size(), 2u);
        EXPECT_EQ(bank.INSTEX[0].InstDat.numSplits, 3);
    }
    // A sub-chunk claiming more than the list holds is cut to what remains.
    {
        Sf2Builder b = SmallBank();
        // Only the size field is changed, not the data. Being the last sub-chunk, shdr is cut to
        // its real contents and both samples survive.
        b.PdtaSizeField("shdr", 1000000);
        auto path = b.Write(TempFile("big-shdr", "b.sf2"));
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        EXPECT_EQ(bank.FileType, ftSf2);
        EXPECT_EQ(bank.AllSamples.size(), 2u);
    }
    // Sample headers pointing outside the sample data, or ending before they start: silent.
    {
        Sf2Builder b;
        Sf2SampleSpec past;
        past.name = "Past";
        past.data = Sf2Builder::Sine(100, 10.0);
        Sf2SampleSpec backwards = past;
        backwards.name = "Backwards";
        backwards.start = 50;
        backwards.end = 10;
        past.end = 5000000;
        int s1 = b.AddSample(past);
        int s2 = b.AddSample(backwards);
        b.AddPreset("P", 0, 0,
                    {InstZone(b.AddInstrument("I", {SampleZone(s1), SampleZone(s2), SampleZone(77)}))});
        auto path = b.Write(TempFile("bad-samples", "b.sf2"));
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        // Both bad headers keep their places with a length of 0 instead of being removed, since
        // zones refer to samples by index and a removal would shift the later ones.
        ASSERT_EQ(bank.AllSamples.size(), 2u);
        EXPECT_EQ(bank.AllSamples[0].NumSamples, 0u);
        EXPECT_EQ(bank.AllSamples[1].NumSamples, 0u);
        RPresetDataPtr pd = nullptr;
        EXPECT_TRUE(
            bank.GetRPresetData(0, 0, true, false, pd, false)); // a sampleID past the samples is ignored
        EXPECT_EQ(bank.GetRSampleDataPtr(77, true), nullptr);
        // The preset query above loaded its samples, the unusable ones included. Loaded() can thus
        // be true with a length of 0, so it does not promise that there are values to read.
        EXPECT_TRUE(bank.AllSamples[0].Wave.Loaded());
        EXPECT_EQ(bank.AllSamples[0].Wave.Length(), 0u);
    }
    // An INFO list whose size does not add up.
    {
        auto bytes = SmallBank().Build();
        // Twelve bytes of RIFF header and the four of the LIST tag come first, which puts the size
        // field at offset 16. Setting its low two bytes makes the size at least 65535.
        bytes[16] = 0xFF; // INFO list size, low byte
        bytes[17] = 0xFF;
        auto path = TempFile("info-size", "b.sf2");
        WriteBytes(path, bytes);
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        EXPECT_EQ(bank.FileType, ftUnreadable);
    }
}

TEST(Sf2Reader, TruncatedFilesNeverCrash)
{
    auto bytes = SmallBank().Build();
    auto path = TempFile("truncated", "t.sf2");
    // Cuts at every byte for the first 200, then at every seventh. As 7 is odd, the later cuts
    // drift through the records instead of always falling on the same field.
    for (std::size_t len = 0; len < bytes.size(); len += (len < 200 ? 1 : 7)) {
        WriteBytes(path,
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len)));
        TSf2Riff bank(path.string(), true, false, &SilentNotices());
        if (bank.FileType == ftUnreadable) continue;
        // Whatever was read must be consistent enough to query and decode.
        RPresetDataPtr pd = nullptr;
        // The result is ignored on purpose: a shortened file may have lost the preset, and the
        // point is only that the query returns.
        bank.GetRPresetData(0, 0, true, true, pd, true);
        for (int i = 0; i < bank.NumWavSamples(); ++i)
            bank.GetRSampleDataPtr(i, true);
    }
}

// Samples are shown where the bank file's mapped pages hold them (copied only where a wave lies
// too near either end of the file, and always under the address checker): the values, copies of
// them and edits must behave as copied values do, and a file shortened under them must not end
// the program.
TEST(Sf2Reader, SamplesReadInPlace)
{
    Sf2Builder b;
    std::vector<std::vector<int16_t>> data;
    for (int i = 0; i < 4; ++i) {
        // Lengths run from 3000 to 3300 and the second argument differs too, so a sample shown at
        // the wrong offset cannot match another one's data.
        data.push_back(Sf2Builder::Saw(3000 + 100 * std::size_t(i), 40 + i));
        b.AddSample("S" + std::to_string(i), data.back());
    }
    b.AddPreset("P", 0, 0, {InstZone(b.AddInstrument("I", {SampleZone(0)}))});
    auto path = b.Write(TempFile("inplace", "p.sf2"));
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    ASSERT_EQ(bank.NumWavSamples(), 4);
    bool anyView = false;
    for (int i = 0; i < 4; ++i) {
        const RSampleData& s = *bank.GetRSampleDataPtr(i, true);
        EXPECT_EQ(std::vector<int16_t>(s.Wave.Values().begin(), s.Wave.Values().end()), data[std::size_t(i)]);
        anyView |= s.Wave.IsView();
    }
    if (!anyView) GTEST_SKIP() << "no sample shown in place (the address checker's build copies them)";

    // Picks a sample from the middle of the file, since those near its ends may have been copied
    // and would not exercise the change from view to own memory.
    const int view = bank.AllSamples[1].Wave.IsView() ? 1 : 2;
    ASSERT_TRUE(bank.AllSamples[std::size_t(view)].Wave.IsView());
    // The copy has to be taken before Edit(), which replaces the view with memory of the sample's
    // own; taken afterwards, it would not show that a copied view is untouched by the edit.
    const RSampleData copy = bank.AllSamples[std::size_t(view)];
    const std::span<int16_t> edited = bank.AllSamples[std::size_t(view)].Wave.Edit();
    EXPECT_FALSE(bank.AllSamples[std::size_t(view)].Wave.IsView());
    ASSERT_EQ(edited.size(), data[std::size_t(view)].size());
    edited[0] = 1234;
    EXPECT_EQ(copy.Wave.Values()[0], data[std::size_t(view)][0]); // the copy and the file keep theirs
    // A second reader opens the file afresh, so its value shows what is on disk and not what the
    // first bank holds.
    TSf2Riff again(path.string(), true, false, &SilentNotices());
    EXPECT_EQ(again.GetRSampleDataPtr(view, true)->Wave.Values()[0], data[std::size_t(view)][0]);

    // another program shortens the file to its first page
    std::filesystem::resize_file(path, 4096);
    const RSampleData& last = *bank.GetRSampleDataPtr(3, true);
    ASSERT_TRUE(last.Wave.IsView());
    int64_t sum = 0;
    for (int16_t v : last.Wave.Values())
        sum += v;
    // Touching mapped pages beyond the end of a file normally raises a signal; here they must read
    // as zeros.
    EXPECT_EQ(sum, 0);
}

// Reopen() reads the same path again into the same object, so the model has to be rebuilt in full,
// with Updated telling that it happened.
TEST(Sf2Reader, ReopenReadsTheChangedFile)
{
    auto path = TempFile("reopen", "r.sf2");
    SmallBank().Write(path);
    TSf2Riff bank(path.string(), true, false, &SilentNotices());
    ASSERT_EQ(bank.numPresets, 2);
    EXPECT_FALSE(bank.Updated);

    Sf2Builder changed = SmallBank();
    changed.AddPreset("Extra", 0, 1, {});
    changed.Write(path);
    bank.Reopen();
    EXPECT_TRUE(bank.Updated);
    EXPECT_EQ(bank.FileType, ftSf2);
    ASSERT_EQ(bank.numPresets, 3);
    EXPECT_EQ(bank.Presets[2].Name, "Extra");
    // The layer must point into the instruments as they are after the reload; a pointer left from
    // the first read would fail this comparison.
    EXPECT_EQ(bank.Presets[0].Layers[1].InstData, &bank.INSTEX[0].InstDat);
}
