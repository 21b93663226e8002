// Preset lists and proposals, the drop-down's entries with override markers, plug-in program
// lists, the views' value texts and GIGA dimension choices, and the group editor's rows.
#include "banks/GeneratorView.h"
#include "banks/GroupEditor.h"
#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace banks;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Shows presets counted from 1 while the object lives. The option is global, so it must be off
// again for later tests, even when an assertion leaves the test early. The destructor sets false
// and not the earlier value, so scopes can't be nested.
struct DisplayOffsetScope
{
    explicit DisplayOffsetScope(bool on) { BankOptions().ChannelNumbers = on; }
    ~DisplayOffsetScope() { BankOptions().ChannelNumbers = false; }
};

// Presets are named from prefix, bank and preset, such as "Zz0_5", which lets a test see which
// bank a text came from. The name also picks the directory, so banks used together need different
// names.
std::shared_ptr<TSf2Riff> Bank(const std::string& name, const std::vector<std::pair<int, int>>& pairs,
                               const std::string& prefix = "N")
{
    const fs::path path = FreshTempDir("presetlists-" + name) / (name + ".sf2");
    WritePresetBank(path, pairs, prefix);
    return TSf2Riff::Create(path.string(), false, false);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(PresetLines, LinesReadBackWithTheDisplayOffset)
{
    auto bank = Bank("lines", {{0, 5}, {0, 0}, {8, 4}, {128, 0}}, "Zz");
    // The pairs are written out of order on purpose: the lines come back sorted by bank, then
    // preset.
    EXPECT_EQ(PresetLines(*bank, false, false),
              (std::vector<std::string>{"000:000 = Zz0_0", "000:005 = Zz0_5", "008:004 = Zz8_4",
                                        "128:000 = Zz128_0"}));
    // The second argument keeps only the drum bank.
    EXPECT_EQ(PresetLines(*bank, true, false), (std::vector<std::string>{"128:000 = Zz128_0"}));

    DisplayOffsetScope offset(true);
    const auto lines = PresetLines(*bank, false, false);
    // Only the preset number moves with the display offset; the bank is still 000.
    EXPECT_EQ(lines[1], "000:006 = Zz0_5");
    int b = -1, p = -1;
    ReadPresetLine("000:005 = x", b, p); // shown counting from 1: preset 4
    EXPECT_EQ(b, 0);
    EXPECT_EQ(p, 4);
    // Text without numbers gives bank 0 and preset -1, so callers have to test the preset and not
    // the bank.
    ReadPresetLine("abc", b, p);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(p, -1);
    // The search takes the real numbers, although the line itself now reads "008:005".
    EXPECT_EQ(FindPresetLine(lines, 8, 4), 2);
}

TEST(PresetLines, SortByNameKeepsTheLines)
{
    auto bank = TSf2Riff::Create("?Empty", false, false);
    // Only the first entry spells out the tuple type; the braced ones after it take their type
    // from there.
    for (auto [b, p, name] : {std::tuple{0, 0, "zither"}, {0, 1, "Alpha"}, {0, 2, "beta"}}) {
        RPresetData pd;
        pd.Bank = static_cast<uint8_t>(b);
        pd.Preset = static_cast<uint8_t>(p);
        pd.Name = name;
        bank->Presets.push_back(pd);
    }
    // The count is a field of its own and does not follow the vector, so it is set by hand after
    // filling Presets.
    bank->numPresets = 3;
    // Sorting moves whole lines: "zither" goes last but keeps its number 000:000.
    EXPECT_EQ(PresetLines(*bank, false, true),
              (std::vector<std::string>{"000:001 = Alpha", "000:002 = beta", "000:000 = zither"}));
}

// The picker's select and the pane's proposal, one table.
TEST(PresetLines, SelectionAndProposal)
{
    const std::vector<std::string> melodic = {"000:004 = a", "000:009 = b", "005:002 = c"};
    const std::vector<std::string> kits = {"128:000 = kit"};
    EXPECT_EQ(SelectPresetLine(melodic, 8, 4), 0);    // bank 8 not listed: bank 0
    EXPECT_EQ(SelectPresetLine(melodic, 128, 4), -1); // no fallback for drums
    struct Case
    {
        std::vector<std::string> lines;
        int bank0, preset0, bank, preset;
        bool drums;
        int line, outBank, outPreset;
    } cases[] = {
        {melodic, 8, 4, 8, 4, false, 0, 0, 4}, // proposed 8:4, only 0:4 exists
        {melodic, 0, 1, 5, 2, false, 2, 5, 2}, // the current proposal when the first fails
        {melodic, 3, 3, 3, 3, false, 0, 0, 4}, // neither, nor 0:0: the first preset
        {kits, 0, 5, 0, 5, true, 0, 128, 0},   // drums only: the kit
        {{}, 1, 1, 1, 1, false, -1, 0, 1},     // nothing listed
    };
    for (const Case& c : cases) {
        // Copies, because the call overwrites both with the preset it settled on. With an empty
        // list the bank becomes 0 and the preset stays as it was.
        int b = c.bank, p = c.preset;
        EXPECT_EQ(ProposePresetLine(c.lines, c.bank0, c.preset0, b, p, c.drums), c.line)
            << c.bank0 << ":" << c.preset0;
        EXPECT_EQ(b, c.outBank);
        EXPECT_EQ(p, c.outPreset);
    }
}

TEST(TrackPresetEntries, OverridesAreMarkedAndDrumTracksListDrumBanks)
{
    auto def = Bank("default", {{0, 5}, {0, 6}, {1, 0}, {128, 0}}, "Def");
    auto other = Bank("other", {{0, 5}}, "Other");
    TTrackPresetSources s;
    s.Source = def;
    s.DefaultBank = def;
    s.DefaultFile = def->FileName;
    // Only the other bank can be opened here; any other file name gives null.
    s.Open = [&](const std::string& file) { return file == other->FileName ? other : nullptr; };
    // The arguments are references that an override may replace. Returning false means that the
    // preset has no override.
    s.Override = [&](std::string& file, uint8_t& bank, uint8_t& preset) {
        if (bank == 0 && preset == 5) {
            file = other->FileName; // another file, same numbers
            return true;
        }
        if (bank == 0 && preset == 6) {
            file = def->FileName; // the default itself: no marker
            return true;
        }
        if (bank == 128) {
            file = def->FileName;
            return true;
        }
        return false;
    };
    std::vector<std::string> texts;
    for (const auto& e : TrackPresetEntries(s))
        texts.push_back(e.Text);
    // The arrow appears when the override leads to another file, even if the numbers are equal,
    // and the name then comes from that file. Presets 0:6 and 128:0 lead back to the default and
    // stay unmarked.
    EXPECT_EQ(texts, (std::vector<std::string>{"000:005->000:005 Other0_5", "000:006 Def0_6",
                                               "001:000 Def1_0", "128:000 Def128_0"}));
    // The same sources now list only the drum bank.
    s.DrumTrack = true;
    const auto drums = TrackPresetEntries(s);
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_EQ(drums[0].Text, "128:000 Def128_0");
    EXPECT_EQ(drums[0].Preset->Bank, 128);
}

namespace {

// A plug-in that names its programs by index up to a limit, then only through selection.
struct FakePrograms : IProgramSource
{
    int count = 128;
    // Larger than any count used here, so by default every program can be named by its index.
    int indexedUpTo = 1 << 30;
    int current = 7;
    // Records each SetProgram call, which lets a test prove that a listing did not switch
    // programs.
    std::vector<int> selected;
    int NumPrograms() override { return count; }
    bool ProgramNameIndexed(int index, std::string& name) override
    {
        // False tells the listing to select the program and ask for its name instead.
        if (index >= indexedUpTo) return false;
        name = "Prog " + std::to_string(index);
        return true;
    }
    int GetProgram() override { return current; }
    void SetProgram(int p) override
    {
        current = p;
        selected.push_back(p);
    }
    void EditIdle() override {}
    std::string GetProgramName() override { return "Sel " + std::to_string(current); }
    int kept = -1;
    void KeepCurrent() override { kept = current; }
    // Writes the field directly, so putting the old program back does not show up in the selected
    // list.
    void RestoreCurrent() override { current = kept; }
};

} // namespace

TEST(PluginPrograms, ListedByIndexOrBySelectionKeepingTheCurrentProgram)
{
    FakePrograms indexed;
    TProgramList list = ListPrograms(indexed);
    ASSERT_EQ(list.Entries.size(), 128u);
    EXPECT_EQ(list.Entries.front().Text, "000: Prog 0");
    EXPECT_EQ(list.Entries.back().Text, "127: Prog 127");
    EXPECT_EQ(list.Current, 7);
    // Names were available by index, so the plug-in's program was never touched.
    EXPECT_TRUE(indexed.selected.empty());

    FakePrograms mixed;
    mixed.count = 20;
    // Programs 0 to 4 are named by index; 5 to 19 have to be selected one after another.
    mixed.indexedUpTo = 5;
    mixed.current = 3;
    list = ListPrograms(mixed);
    ASSERT_EQ(list.Entries.size(), 20u);
    EXPECT_EQ(list.Entries[4].Text, "04: Prog 4");
    EXPECT_EQ(list.Entries[5].Text, "05: Sel 5");
    EXPECT_EQ(mixed.current, 3); // set again after the listing
    EXPECT_EQ(list.Current, 3);

    // The number's width follows the program count: two digits for 20, three for 128 and four for
    // 1001.
    FakePrograms many;
    many.count = 1001;
    EXPECT_EQ(ListPrograms(many).Entries[2].Text, "0002: Prog 2");
}

// The views' value texts, one table.
TEST(GeneratorView, ValueTexts)
{
    // The level decides what an amount means. In a split it is absolute: filter frequency 13500 is
    // 8.176 * 2^(13500/1200) = 19912 Hz. In a layer it is a factor, 2^11.25 = 2435.50. Times work
    // alike: 1200 is 2 seconds or a factor of 2.
    struct Case
    {
        int gen;
        int16_t amount;
        TGenLevel level;
        // Leading spaces are part of the expected text, since values are padded for alignment. The
        // amount -1 for sampleModes is shown unsigned, as 65535.
        const char* text;
    } cases[] = {
        {gens::attackVolEnv, 1200, TGenLevel::Split, "  2.00"},
        {gens::attackVolEnv, 1200, TGenLevel::Layer, "  2.00"},
        {gens::releaseVolEnv, 32767, TGenLevel::Split, "INF"},
        {gens::releaseVolEnv, -12000, TGenLevel::Split, " 0.001"},
        {gens::holdVolEnv, 8000, TGenLevel::Split, "   102"},
        {gens::initialFilterFc, 13500, TGenLevel::Split, "19912"},
        {gens::initialFilterFc, 13500, TGenLevel::Layer, "2435.50"},
        {gens::freqModLFO, 0, TGenLevel::Split, " 8.2"},
        {gens::pan, -250, TGenLevel::Split, " -25.0"},
        {gens::keyRange, PackRange(3, 64), TGenLevel::Layer, " 3-64"},
        {gens::initialAttenuation, 25, TGenLevel::Split, "   2.5"},
        {gens::initialAttenuation, 25, TGenLevel::Layer, "2.50"},
        {gens::reverbEffectsSend, 0, TGenLevel::Split, "  0"},
        {gens::reverbEffectsSend, 1000, TGenLevel::Split, "100"},
        {gens::reverbEffectsSend, 205, TGenLevel::Split, "  20.5"},
        {gens::modEnvToPitch, -300, TGenLevel::Split, "-300"},
        {gens::modEnvToPitch, 5, TGenLevel::Layer, "   5"},
        {gens::sampleModes, -1, TGenLevel::Split, "65535"},
        {gens::overridingRootKey, 60, TGenLevel::Split, "  60"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneratorValueText(c.gen, c.amount, c.level), c.text) << c.gen << " " << c.amount;
    // Row names carry the unit, so a layer row shows (X) for a factor where a split row shows
    // (Hz).
    EXPECT_EQ(GeneratorRowName(gens::attackVolEnv, TGenLevel::Layer), "Vol Env Attack  (X)");
    EXPECT_EQ(GeneratorRowName(gens::initialFilterFc, TGenLevel::Layer), "Filter Freq     (X)");
    EXPECT_EQ(GeneratorRowName(gens::initialFilterFc, TGenLevel::Split), "Filter Freq    (Hz)");
}

TEST(GeneratorView, HeaderBreaksAfterASeparatorBeyondTheMiddle)
{
    // Stands in for font metrics with 6 units per character, so a width of 60 holds 10 characters
    // and 90 holds 15.
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 6; };
    EXPECT_EQ(BreakHeader("3: Short", 60, width), (std::pair<std::string, std::string>{"3: Short", ""}));
    // All 17 characters need 102 units. The first 15 fit exactly and end in a separator, so the
    // break goes there.
    EXPECT_EQ(BreakHeader("3: Grand_Piano_C4", 90, width),
              (std::pair<std::string, std::string>{"3: Grand_Piano_", "C4"}));
    // The only separator lies in the first half: cut where the text stops fitting.
    EXPECT_EQ(BreakHeader("2: VeryLongSampleName", 60, width),
              (std::pair<std::string, std::string>{"2: VeryLon", "gSampleName"}));
}

TEST(GeneratorView, GigaDimensionTextsAndChoices)
{
    // Equal bounds are shown as one number. Key 25 is C#2 because octaves are counted from key 0
    // as C0: 25 = 2 * 12 + 1.
    EXPECT_EQ(GigaDimLevelText({gdKeyboard, 4, 2, 1, 25, 25}), "1: 25 (C#2)");
    EXPECT_EQ(GigaDimLevelText({gdVelocity, 3, 2, 2, 43, 85}), "2: 43-85");
    // For a stereo channel the text shows the level and not the bounds 0-127.
    EXPECT_EQ(GigaDimLevelText({gdStereoChannel, 2, 1, 1, 0, 127}), "1: 1-1");
    EXPECT_EQ(GigaDimLevelText({}), "");

    RPresetData preset;
    RInstData inst;
    // Two splits are needed because the dimensions are put on split 1, behind the global split.
    inst.SplitIGENs.resize(2);
    inst.SplitIGENs[1].Dims[0].dimtype = gdVelocity;
    inst.SplitIGENs[1].Dims[1].dimtype = gdLayer;
    auto choices = GigaDimChoices(preset, &inst);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_FALSE(HasOptionalGigaDims(choices));

    // Choices come from two places: the release trigger from the split's dimensions, mod wheel and
    // round robin from the preset's flags.
    inst.SplitIGENs[1].Dims[2].dimtype = gdReleaseTrigger;
    preset.HasModWheelDim = preset.HasRoundRobinDim = true;
    preset.UseModWheelDim = true;
    choices = GigaDimChoices(preset, &inst);
    std::vector<int> codes;
    for (const auto& c : choices)
        codes.push_back(c.Code);
    // The order is fixed and not the order of discovery: the release trigger comes last although
    // the split names it.
    EXPECT_EQ(codes, (std::vector<int>{gdVelocity, gdLayer, gdModWheel, gdRoundRobin, gdReleaseTrigger}));
    EXPECT_TRUE(choices[2].Enabled && choices[2].Checked);
    EXPECT_FALSE(choices[3].Enabled);
    EXPECT_TRUE(HasOptionalGigaDims(choices));
    choices[2].Checked = false;
    // Returns true only if a preset flag changed, so applying the same choices again gives false.
    EXPECT_TRUE(ApplyGigaDimChoices(preset, choices));
    EXPECT_FALSE(preset.UseModWheelDim);
    EXPECT_FALSE(ApplyGigaDimChoices(preset, choices));
}

TEST(GroupEditorRows, OpenAndSaveWriteTheSameText)
{
    const fs::path dir = FreshTempDir("group-editor-roundtrip");
    const std::string src = WritePresetBank(dir / "src.sf2", {{0, 0}, {0, 5}}).string();
    // A row holds its number, the file, the quoted name, bank:preset and the volume. The samples
    // include an apostrophe, a missing file and a plug-in, all of which must survive a read and a
    // write.
    const std::string text = "[Bank 0]\n"
                             "0=000|" +
                             src +
                             "|\"Piano's\"|000:005|80\n"
                             "1=004|/gone/missing.sf2|\"Lost\"|000:004|100\n"
                             "2=010|/x/synth.dll|\"VSTI\"|000:000|100\n"
                             "\n"
                             "[Bank 128]\n"
                             "0=006|" +
                             src + "|\"Kit\"|000:000|100\n";
    const fs::path file = dir / "g.sfgrp";
    std::ofstream(file) << text;

    TGroupRows rows;
    const auto read = rows.Read(file.string());
    EXPECT_EQ(read.Missing[0], 2); // the plug-in file too
    EXPECT_EQ(read.Missing[1], 0);
    // The only percussion row in the file is 006, so that is the first one in use.
    EXPECT_EQ(read.First[1], 6);
    const TGroupEditRow& lost = rows.Row(TGroupPool::Melodic, 4);
    EXPECT_TRUE(lost.Missing);
    // The row shows just the file name, yet the full path must be kept, or the comparison at the
    // end would fail.
    EXPECT_EQ(lost.FileName, "missing.sf2");
    EXPECT_EQ(rows.Row(TGroupPool::Melodic, 10).PresetName, "VSTI");
    EXPECT_EQ(rows.Row(TGroupPool::Melodic, 0).Volume, "80");
    EXPECT_TRUE(rows.RowsNeedingPreset(TGroupPool::Melodic).empty());

    const fs::path copy = dir / "copy.sfgrp";
    TRecordingNoticeSink notices;
    ASSERT_TRUE(WriteGroupFile(copy.string(), rows.RowsToWrite(TGroupPool::Melodic),
                               rows.RowsToWrite(TGroupPool::Percussion), notices));
    // Compares the whole text, so section order, the blank line between sections and number
    // padding count as well.
    EXPECT_EQ(ReadText(copy), text);
}

TEST(GroupEditorRows, CaptionsAndFolderImportPlaces)
{
    EXPECT_EQ(TGroupRows::Caption(TGroupPool::Melodic, 0), "000:000=Acoustic Grand");
    // Percussion rows are places in the kit list and not program numbers: row 6 stands for program
    // 25.
    EXPECT_EQ(TGroupRows::Caption(TGroupPool::Percussion, 6), "128:025=TR-909");
    {
        DisplayOffsetScope offset(true);
        EXPECT_EQ(TGroupRows::Caption(TGroupPool::Percussion, 6), "128:026=TR-909");
    }
    // A place can fail in two ways. Skip is set when the file's bank does not suit the pool and
    // skipBanks is on, as with 005-002 for melodic rows. Row -1 without Skip means that no row
    // fits: no number, 300 being out of range, or 3 having no kit. With skipBanks off, 005-002
    // goes to row 2.
    struct Case
    {
        const char* name;
        TGroupPool pool;
        bool skipBanks;
        bool skip;
        int row;
    } cases[] = {
        {"000-002ElectricPiano.sf2", TGroupPool::Melodic, true, false, 2},
        {"2_ElectricPiano.sf2", TGroupPool::Melodic, true, false, 2},
        {"005-002Piano.sf2", TGroupPool::Melodic, true, true, -1},
        {"005-002Piano.sf2", TGroupPool::Melodic, false, false, 2},
        {"128-025Kit.sf2", TGroupPool::Melodic, true, true, -1},
        {"128-025Kit.sf2", TGroupPool::Percussion, true, false, 6},
        {"000-025Kit.sf2", TGroupPool::Percussion, true, true, -1},
        {"25 Kit.sf2", TGroupPool::Percussion, true, false, 6},
        {"3 Kit.sf2", TGroupPool::Percussion, true, false, -1},
        {"Piano.sf2", TGroupPool::Melodic, true, false, -1},
        {"300Piano.sf2", TGroupPool::Melodic, true, false, -1},
        {"99999999999999-1x.sf2", TGroupPool::Melodic, false, false, 1},
    };
    for (const Case& c : cases) {
        // The last case has a bank number too large for 32 bits; parsing must cope with it and
        // still find preset 1.
        const TImportPlace place = FolderImportPlace(ParseFileNameNumbers(c.name), c.pool, c.skipBanks);
        EXPECT_EQ(place.Skip, c.skip) << c.name;
        EXPECT_EQ(place.Row, c.row) << c.name;
    }
}
