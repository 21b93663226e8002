// Group files: rows read into a composite bank, imports done once, refusals, and the writer.
#include "banks/GroupFile.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace banks;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Builds a small SoundFont as a source, writes group files whose rows point to it, and reads them
// into a composite bank. The checks follow a row from its text to a preset, then to the instrument
// and samples imported for it, and look at the questions put to the notice sink when a source
// fails. Other tests write a group file and read it back, and let group files refer to themselves
// or to each other. The path helpers work in the folder made by SetUp, which is created anew for
// each test.
class GroupFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = FreshTempDir("groupfile");
        source = (dir / "src1.sf2").string();
        Sf2Builder b;
        // S1 is used by both instruments and I1 by two presets, so an import that copied per row
        // or per zone would show up as extra entries.
        const int s1 = b.AddSample("S1", Sf2Builder::Sine(300, 30.0));
        const int s2 = b.AddSample("S2", Sf2Builder::Saw(200, 20));
        const int i1 = b.AddInstrument("I1", {SampleZone(s1, {KeyRange(0, 60)})});
        const int i2 = b.AddInstrument("I2", {SampleZone(s1, {KeyRange(0, 40)}), SampleZone(s2, {KeyRange(41, 127)})});
        b.AddPreset("P0", 0, 0, {InstZone(i1)});
        b.AddPreset("P5", 0, 5, {InstZone(i1)});
        b.AddPreset("Drums", 128, 0, {InstZone(i2)});
        b.Write(source);
    }
    std::string WriteGroup(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path) << text;
        return path;
    }
    // The sink is attached before the read because the questions asked during it are what the
    // tests inspect. The file type is set by hand afterwards, since the reader is called directly
    // here.
    int Read(const std::string& path, TSf2Riff& bank)
    {
        bank.FileName = path;
        bank.SetNotices(&notices);
        const int rc = ReadGroupFile(path, bank);
        bank.FileType = ftGroup;
        return rc;
    }
    // A format can be listed without a reader, so both are checked. Tests that need a nested file
    // opened by the bank constructor skip themselves when this is false.
    static bool Registered(const char* ext)
    {
        const TBankFormat* f = FindBankFormatByExtension(ext);
        return f && f->Reader;
    }
    fs::path dir;
    std::string source;
    TRecordingNoticeSink notices;
};

} // namespace

TEST_F(GroupFileTest, RowsImportsAndEntriesWithoutSource)
{
    // After the key a row holds the target program, the source file, the quoted name, the source
    // bank and program, and the volume in percent. In bank 128 the first number is a kit index
    // instead. The row with key 3 has no key 2 before it and gives no preset. The row with kit 99
    // is dropped too, but the rows after it are still read.
    const std::string path = WriteGroup("g.sfgrp", "[Bank 0]\n"
                                                   "0=000|" + source + "|\"Piano's one\"|000:000|80\n"
                                                   "1=001|" + source + "|\"Bar | Name\"|000:005|abc\n"
                                                   "3=003|" + source + "|\"Not read\"|000:000|100\n"
                                                   "[Bank 128]\n"
                                                   "0=002|" + source + "|\"Kit\"|128:000|100\n"
                                                   "1=099|" + source + "|\"Bad kit\"|128:000|100\n"
                                                   "2=000|/nonexistent/gone.sf2|\"Gone\"|000:000|100\n"
                                                   "3=000|/x/a_plugin_with_a_long_name.dll|\"Synth\"|000:000|100\n"
                                                   "4=001|" + source + "|\"Lost\"|000:042|100\n");
    TSf2Riff bank;
    ASSERT_EQ(Read(path, bank), 0);
    EXPECT_EQ(bank.INAM, "g.sfgrp");
    // Two presets come from bank 0 and four from bank 128, counting the placeholders for the
    // missing file, the plugin and the missing program.
    ASSERT_EQ(bank.numPresets, 6);
    const RPresetData* p = bank.Presets.data();

    EXPECT_EQ(p[0].Name, "Piano's one (src1.sf2)");
    EXPECT_EQ(p[0].Bank, 0);
    EXPECT_EQ(p[0].Preset, 0);
    ASSERT_TRUE(p[0].GroupSource);
    EXPECT_FLOAT_EQ(p[0].GroupSource->Volume, 0.8f);
    EXPECT_TRUE(p[0].GroupSource->Sf2);
    // The bar inside the quotes belongs to the name and does not split the row.
    EXPECT_EQ(p[1].Name, "Bar | Name (src1.sf2)");
    EXPECT_EQ(p[1].Preset, 1);
    EXPECT_EQ(p[1].GroupSource->Preset, 5);
    EXPECT_FLOAT_EQ(p[1].GroupSource->Volume, 1.0f); // unreadable volume
    // Kit 2 of the percussion sets is program 7.
    EXPECT_EQ(p[2].Name, "Kit (src1.sf2)");
    EXPECT_EQ(p[2].Bank, 128);
    EXPECT_EQ(p[2].Preset, 7);
    EXPECT_EQ(p[2].GroupSource->Bank, 128);
    EXPECT_EQ(p[3].Name, "NOT FOUND");
    // Layer slot 0 comes before the real zones, so a count of 1 means a preset with nothing to
    // play.
    EXPECT_EQ(p[3].numLayers, 1);
    // The text is 30 characters long: 6 for the prefix and the first 24 of the plugin path.
    EXPECT_EQ(p[4].Name, "VSTI: /x/a_plugin_with_a_long_");
    EXPECT_EQ(p[4].numLayers, 1);
    EXPECT_EQ(p[5].Name, "NOT FOUND");
    const std::vector<std::string> asked = notices.Questions();
    // The missing file and the missing program each raise a question. The plugin row and the bad
    // kit number pass without one.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Could not read SoundFont \"/nonexistent/gone.sf2\".\nIgnore and continue or Abort?");
    EXPECT_EQ(asked[1], "Could not find Program 000:042 for Preset Lost (src1.sf2).\nIgnore and continue or Abort?");

    // I1 is used by two rows but imported once; I2 shares S1 with it.
    ASSERT_EQ(bank.numInsts, 2);
    // INSTEX has one entry more than numInsts, here 3 for 2 instruments.
    ASSERT_EQ(bank.INSTEX.size(), 3u);
    EXPECT_EQ(bank.INSTEX[0].InstDat.Name, "I1");
    EXPECT_EQ(bank.INSTEX[1].InstDat.Name, "I2");
    ASSERT_EQ(bank.AllSamples.size(), 2u);
    EXPECT_EQ(p[0].Layers[1].InstIndex, 0);
    EXPECT_EQ(p[1].Layers[1].InstIndex, 0);
    EXPECT_EQ(p[2].Layers[1].InstIndex, 1);
    // The layer must point into the composite bank's own instrument list, not into the source's.
    EXPECT_EQ(p[2].Layers[1].InstData, &bank.INSTEX[1].InstDat);
    EXPECT_EQ(p[2].Layers[1].Gens[gens::instrument].Amount, 1);
    const RInstData& i2 = bank.INSTEX[1].InstDat;
    // Split 0 is not a zone, so the two zones of I2 are splits 1 and 2. Their sample numbers refer
    // to the composite bank: 0 is the shared S1 and 1 is S2.
    EXPECT_EQ(i2.SplitIGENs[1].Gens[gens::sampleID].Amount, 0);
    EXPECT_EQ(i2.SplitIGENs[2].Gens[gens::sampleID].Amount, 1);
    EXPECT_EQ(i2.SplitIGENs[2].Gens[gens::keyRange].Amount, PackRange(41, 127));

    // The samples play the source's data.
    TSf2Riff src(source, false, false);
    // S1 and S2 were imported in source order, so the same index names the same sample in both
    // banks.
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(bank.LoadWaveData(s));
        ASSERT_TRUE(src.LoadWaveData(s));
        const auto a = bank.AllSamples[static_cast<size_t>(s)].Wave.Values();
        const auto b = src.AllSamples[static_cast<size_t>(s)].Wave.Values();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << s;
        EXPECT_EQ(bank.AllSamples[static_cast<size_t>(s)].sampleFile->sFilename, source);
    }
}

// Abort keeps the presets read before the failing row; a one-preset source answers any numbers.
TEST_F(GroupFileTest, AbortKeepsThePresetsReadSoFar)
{
    const std::string single = (dir / "single.sf2").string();
    // The source's one preset is 000:000, while the row below asks for 000:002 and still gets it.
    WritePresetBank(single, {{0, 0}}, "Only");
    const std::string path = WriteGroup("abort.sfgrp", "[Bank 0]\n"
                                                       "0=000|" + source + "|\"First\"|000:005|100\n"
                                                       "1=002|" + single + "|\"Single\"|000:002|100\n"
                                                       "2=003|/nonexistent/gone.sf2|\"Gone\"|000:000|100\n"
                                                       "3=004|" + source + "|\"Never\"|000:000|100\n");
    notices.SetAbortAnswer(TAbortAnswer::Abort);
    TSf2Riff bank;
    ASSERT_EQ(Read(path, bank), 0);
    // First, Single and the placeholder of the failing row. The row after the abort adds nothing.
    ASSERT_EQ(bank.numPresets, 3);
    EXPECT_EQ(bank.Presets[0].Name, "First (src1.sf2)");
    EXPECT_EQ(bank.Presets[1].Name, "Single (single.sf2)");
    EXPECT_EQ(bank.Presets[1].numLayers, 2);
    EXPECT_EQ(bank.Presets[2].Name, "NOT FOUND");
    EXPECT_EQ(notices.Questions().size(), 1u);
}

TEST_F(GroupFileTest, WrittenFileReadsBack)
{
    // The file starts with a foreign section and an old percussion row, to show which of them
    // survives the save.
    const std::string path = WriteGroup("w.sfgrp", "[Other]\nkeep=1\n[Bank 128]\n0=000|" + source +
                                                       "|\"Old\"|128:000|100\n");
    // The rows are indexed by program, and those left at their defaults are not written.
    std::vector<TGroupRow> melodic(128);
    melodic[0] = {0, source, "It's | one", 0, 5, 70, {}};
    melodic[40] = {40, source, "Forty", 0, 0, 100, {}};
    // The bar in this path would be taken for a field separator, so the row cannot be stored and
    // is left out.
    melodic[41] = {41, "bad|path.sf2", "Skipped", 0, 0, 100, {}};
    ASSERT_TRUE(WriteGroupFile(path, melodic, std::vector<TGroupRow>(16), notices));

    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("0=000|" + source + "|\"It's | one\"|000:005|70\n"), std::string::npos) << text;
    // Keys are counted without gaps while the program has its own field, so program 40 gets key 1.
    // The reader depends on this, as it does not go past a missing key.
    EXPECT_NE(text.find("1=040|" + source + "|\"Forty\"|000:000|100\n"), std::string::npos) << text;
    EXPECT_NE(text.find("keep=1"), std::string::npos);
    // A section saved without rows is emptied, not left with its old rows.
    EXPECT_EQ(text.find("Old"), std::string::npos);

    TSf2Riff bank;
    ASSERT_EQ(Read(path, bank), 0);
    ASSERT_EQ(bank.numPresets, 2);
    EXPECT_EQ(bank.Presets[0].Name, "It's | one (src1.sf2)");
    EXPECT_EQ(bank.Presets[0].Preset, 0);
    EXPECT_EQ(bank.Presets[0].GroupSource->Preset, 5);
    EXPECT_FLOAT_EQ(bank.Presets[0].GroupSource->Volume, 0.7f);
    EXPECT_EQ(bank.Presets[1].Preset, 40);
    EXPECT_EQ(bank.Presets[1].Layers.size(), 2u);

    // A separate sink shows that the message comes from this failed write.
    TRecordingNoticeSink failed;
    EXPECT_FALSE(WriteGroupFile("/nonexistent/dir/x.sfgrp", melodic, {}, failed));
    EXPECT_TRUE(failed.HasText("Could not write to Group file - access forbidden"));
}

TEST_F(GroupFileTest, GroupFileNamingItselfIsRefused)
{
    const std::string self = (dir / "self.sfgrp").string();
    WriteGroup("self.sfgrp", "[Bank 0]\n0=000|" + self + "|\"Me\"|000:000|100\n1=001|" + source +
                                 "|\"Fine\"|000:000|100\n");
    TSf2Riff bank;
    // The row naming its own file costs only that row: it becomes a placeholder, the next one is
    // read, and the result is still 0.
    ASSERT_EQ(Read(self, bank), 0);
    ASSERT_EQ(bank.numPresets, 2);
    EXPECT_EQ(bank.Presets[0].Name, "NOT FOUND");
    EXPECT_EQ(bank.Presets[1].Name, "Fine (src1.sf2)");

    // Through another group file: a.sfgrp -> b.sfgrp -> a.sfgrp.
    if (!Registered(".sfgrp"))
        GTEST_SKIP() << "group files are not opened through the bank constructor yet";
    const std::string a = (dir / "a.sfgrp").string();
    const std::string b = (dir / "b.sfgrp").string();
    WriteGroup("a.sfgrp", "[Bank 0]\n0=000|" + b + "|\"B\"|000:001|100\n");
    // Reading a opens b, whose first row leads back to a. That row must be refused or the two
    // would open each other without end. The second row gives b the program 1 that a asks for.
    WriteGroup("b.sfgrp", "[Bank 0]\n0=000|" + a + "|\"A\"|000:000|100\n1=001|" + source + "|\"S\"|000:000|100\n");
    TSf2Riff outer;
    ASSERT_EQ(Read(a, outer), 0);
    ASSERT_EQ(outer.numPresets, 1);
    EXPECT_EQ(outer.Presets[0].Name, "B (b.sfgrp)");
    // The source bank stays reachable from the preset, so the refused row can be checked inside
    // it.
    auto inner = outer.Presets[0].GroupSource->Sf2;
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Presets[0].Name, "NOT FOUND");
    // The nested group's preset plays the source's sample through the outer bank too.
    ASSERT_EQ(outer.AllSamples.size(), 1u);
    EXPECT_TRUE(outer.LoadWaveData(0));
}

// Sources whose samples live in other files or were decoded while reading.
TEST_F(GroupFileTest, SamplesOfPatchSources)
{
    const fs::path piano = "/usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat";
    if (!fs::exists(piano))
        GTEST_SKIP() << "freepats is not installed";
    if (!Registered(".pat"))
        GTEST_SKIP() << "patches are not opened through the bank constructor yet";
    const std::string path =
        WriteGroup("pat.sfgrp", "[Bank 0]\n0=000|" + piano.string() + "|\"Piano\"|000:000|100\n");
    TSf2Riff bank;
    ASSERT_EQ(Read(path, bank), 0);
    // The patch's own samples are compared without a LoadWaveData call, as reading the patch has
    // already decoded them. The composite bank has to load its sample first.
    TSf2Riff src(piano.string(), false, false);
    ASSERT_EQ(bank.AllSamples.size(), src.AllSamples.size());
    ASSERT_TRUE(bank.LoadWaveData(0));
    const auto a = bank.AllSamples[0].Wave.Values();
    const auto b = src.AllSamples[0].Wave.Values();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}
