// The default-bank override table: the instrument table, lookups, stored user rows and changes of
// the default SoundFont.
#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "platform/IniFile.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using banks::TBanksPresets;

// "P0_25": built step by step (GCC 12 warns falsely about a chain of string additions).
std::string PresetName(const char* prefix, int bank, int preset)
{
    std::string name = prefix;
    name += std::to_string(bank);
    name += '_';
    name += std::to_string(preset);
    return name;
}

std::string WriteBank(const fs::path& path, const std::vector<std::pair<int, int>>& pairs)
{
    testsupport::Sf2Builder b;
    int s = b.AddSample("s", testsupport::Sf2Builder::Sine(500, 50.0));
    int inst = b.AddInstrument("i", {testsupport::SampleZone(s)});
    for (auto [bank, preset] : pairs)
        b.AddPreset(PresetName("N", bank, preset), static_cast<uint16_t>(bank), static_cast<uint16_t>(preset),
                    {testsupport::InstZone(inst)});
    b.Write(path);
    return path.string();
}

constexpr const char* kHeader = "# a\n# b\n# c\n# d\n";

class OverridesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        settings = (dir / "Corvalune.ini").string();
        defA = WriteBank(dir / "A.sf2", {{0, 0}, {0, 4}, {8, 4}, {128, 0}, {128, 16}, {128, 25}});
        banks::DefaultSf2File = defA;
        banks::DefaultSf2 = banks::TSf2Riff::Create(defA, false, false);
        table.SetSettingsFile(settings);
    }
    void TearDown() override
    {
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
    }

    struct Answer
    {
        bool ok;
        std::string file;
        int bank, preset;
    };
    Answer Ask(int bank, int preset) const
    {
        std::string file = "unchanged";
        uint8_t b = static_cast<uint8_t>(bank), p = static_cast<uint8_t>(preset);
        int8_t volume = 42;
        bool ok = table.GetSfOverride(file, b, p, volume);
        EXPECT_EQ(volume, 42); // never changed
        return {ok, file, b, p};
    }

    fs::path dir;
    std::string settings, defA;
    banks::TSf2OverrideTable table;
};

TEST_F(OverridesTest, InstrumentTableLines)
{
    table.LoadInstrumentTable(std::string("0, 1, 0, 0, Skipped: header line\n# b\n# c\n# d\n") +
                              "# PIANO\n\n0, 1, 0, 0, Acoustic Grand\n"
                              "4, 1, 0, 1, Grand PianoK\n"
                              "0, 2, 0\n"           // too few fields
                              "0, 129, 0, 0, Far\n" // no such program
                              "1, x, 8, 0, Bad\n"   // not a number
                              "5, 128, 128, 0, CM 64/32 with a name longer than thirty characters\n");
    auto rows = table.Rows(0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].MidiName, "Acoustic Grand");
    EXPECT_EQ(rows[1].Group, banks::grXG);
    EXPECT_EQ(rows[1].RowBank(), 1); // XG rows answer for their LSB
    ASSERT_EQ(table.Rows(127).size(), 1u);
    EXPECT_EQ(table.Rows(127)[0].MidiName.size(), 30u);
    EXPECT_EQ(table.Rows(127)[0].RowBank(), 128);
    EXPECT_TRUE(table.Rows(1).empty());
}

TEST_F(OverridesTest, ShippedAndBuiltInTablesHoldEveryVariant)
{
    std::ifstream in(testsupport::SourceDir() / "data" / "GM,GS,XG.txt", std::ios::binary);
    const std::string shipped(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(banks::TSf2OverrideTable::BuiltInInstrumentTable(), shipped);
    table.LoadInstrumentTable(shipped);
    std::array<int, 7> perGroup{};
    for (int p = 0; p < 128; ++p)
        for (const auto& row : table.Rows(p))
            ++perGroup[row.Group];
    // GM, GS, SC-88, MT-32, XG, percussion kits
    EXPECT_EQ(perGroup, (std::array<int, 7>{128, 98, 190, 128, 310, 16, 0}));
    auto has = [&](int program, int group, int msb, int lsb, const char* name) {
        for (const auto& row : table.Rows(program - 1))
            if (row.Group == group && row.BankH == msb && row.BankL == lsb) return row.MidiName == name;
        return false;
    };
    EXPECT_TRUE(has(1, 0, 0, 0, "Acoustic Grand"));
    EXPECT_TRUE(has(1, 1, 8, 0, "Piano 1w"));
    EXPECT_TRUE(has(1, 3, 127, 0, "Acoustic Piano 1"));
    EXPECT_TRUE(has(1, 4, 0, 1, "Grand PianoK"));
    EXPECT_TRUE(has(1, 4, 0, 40, "PianoStr"));
    EXPECT_TRUE(has(1, 5, 128, 0, "Standard 1"));
    EXPECT_TRUE(has(128, 5, 128, 0, "CM 64/32"));
    EXPECT_EQ(table.Rows(3)[0].MidiName, "Honky-tonk");
    EXPECT_EQ(table.Rows(101)[0].MidiName, "FX 6 (goblin)");
}

TEST_F(OverridesTest, LookupRules)
{
    table.LoadInstrumentTable(std::string(kHeader) +
                              "0, 1, 0, 0, Piano\n"
                              "0, 5, 0, 0, EPiano\n4, 5, 0, 8, XG EP\n1, 5, 8, 0, GS EP\n"
                              "0, 6, 0, 0, Harpsichord\n2, 6, 3, 0, SC Harp\n1, 6, 3, 0, GS Harp\n");
    table.ReadOverrides("", {});
    // GM row filled from the default SoundFont.
    Answer a = Ask(0, 0);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.file, defA);
    EXPECT_EQ(a.bank, 0);
    EXPECT_EQ(a.preset, 0);
    // Bank 8 program 4: the XG row comes first and matches on its LSB; the default holds 8:4.
    a = Ask(8, 4);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.file, defA);
    EXPECT_EQ(a.bank, 8);
    // Bank 3 program 5: the first row of that bank is empty, a later one is not consulted.
    auto rows = table.Rows(5);
    rows[2].SoundFont = "/other.sf2";
    table.SetRow(5, 2, rows[2]);
    a = Ask(3, 5);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.file, "unchanged");
    EXPECT_EQ(a.bank, 3);
    EXPECT_EQ(a.preset, 5);
    // Bank 5, nothing at all: arguments unchanged.
    EXPECT_FALSE(Ask(5, 40).ok);
    // Bank 130: bank 128 of the default with its nearest kit.
    a = Ask(130, 20);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.file, defA);
    EXPECT_EQ(a.bank, 128);
    EXPECT_EQ(a.preset, 16);
    // Disabled: only the user's rows answer.
    rows[1].SoundFont = "/user.sf2";
    rows[1].Defined = true;
    table.SetRow(5, 1, rows[1]);
    table.SetDisabled(true);
    EXPECT_FALSE(Ask(0, 0).ok);
    EXPECT_EQ(Ask(3, 5).file, "/user.sf2");
}

TEST_F(OverridesTest, UserRowsStoredAndReadBack)
{
    const std::string b = WriteBank(dir / "B.sf2", {{0, 12}, {2, 12}});
    table.LoadInstrumentTable(std::string(kHeader) + "0, 13, 0, 0, Marimba\n1, 13, 8, 0, Marimba GS\n");
    {
        platform::MemIniFile ini(settings);
        ini.WriteString("Bank 12 Override", "1-0-8", b + "|Mar|2|12|-3");
        ini.WriteString("Bank 12 Override", "9-9-9", "stale|x|0|0|0"); // a row that no longer exists
        ini.WriteString("Bank 12 Override", "0-0-0", "too|few|fields");
        ini.WriteString("Def Sf2 Alternatives", "0", "/keep/me.sf2");
        ASSERT_TRUE(ini.UpdateFile());
    }
    table.ReadOverrides("", {});
    auto rows = table.Rows(12);
    EXPECT_FALSE(rows[0].Defined);
    ASSERT_TRUE(rows[1].Defined);
    EXPECT_EQ(rows[1].SoundFont, b);
    EXPECT_EQ(rows[1].Volume, -3);
    Answer a = Ask(8, 12);
    EXPECT_EQ(a.file, b);
    EXPECT_EQ(a.bank, 2);

    // Clearing the row and saving: the user row and the stale key are gone, the alternatives stay.
    rows[1].Defined = false;
    table.SetRow(12, 1, rows[1]);
    ASSERT_TRUE(table.SaveOverrides());
    platform::MemIniFile after(settings);
    EXPECT_TRUE(after.ReadSection("Bank 12 Override").empty());
    EXPECT_EQ(after.ReadString("Def Sf2 Alternatives", "0", ""), "/keep/me.sf2");
    EXPECT_EQ(after.ReadString("Bank 0 Override", "Disabled", ""), "0");
}

TEST_F(OverridesTest, AlternativesAndChangeOfDefault)
{
    const std::string alt = WriteBank(dir / "Alt.sf2", {{0, 7}, {3, 7}, {128, 40}});
    const std::string defB = WriteBank(dir / "B.sf2", {{0, 0}, {0, 7}});
    table.LoadInstrumentTable(std::string(kHeader) + "0, 1, 0, 0, Piano\n0, 8, 0, 0, Clav\n");
    table.ReadOverrides("", {{alt}, {}, {}});
    // "No Group" rows for variants only the alternative has; the GM row of program 7 from it.
    auto rows7 = table.Rows(7);
    ASSERT_EQ(rows7.size(), 2u);
    EXPECT_EQ(rows7[1].Group, banks::grNG);
    EXPECT_EQ(rows7[1].SoundFont, alt);
    EXPECT_EQ(rows7[0].SoundFont, alt);
    EXPECT_EQ(table.Rows(40).at(0).Group, banks::grPE);
    // Read again: nothing added twice.
    table.ReadOverrides("", {{alt}, {}, {}});
    EXPECT_EQ(table.Rows(7).size(), 2u);

    // The default moves from A to B: rows of A whose preset B holds move; the others stay on A.
    table.LoadInstrumentTable(std::string(kHeader) + "0, 1, 0, 0, Piano\n0, 5, 0, 0, EP\n");
    table.ReadOverrides("", {});
    EXPECT_EQ(table.Rows(4)[0].SoundFont, defA);
    banks::DefaultSf2File = defB;
    banks::DefaultSf2 = banks::TSf2Riff::Create(defB, false, false);
    table.ChangeDefaultSoundFont(defA);
    EXPECT_EQ(table.Rows(0)[0].SoundFont, defB);
    EXPECT_EQ(table.Rows(0)[0].PresetName, "N0_0");
    EXPECT_EQ(table.Rows(4)[0].SoundFont, defA);
    EXPECT_FALSE(table.Changed());
}

} // namespace
