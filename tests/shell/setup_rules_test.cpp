// The settings window's rules: the MIDI-input slot table, the wave rows, the driver's output pairs,
// the test tone's sweep, the keys "&Save" writes, reset/restore/copy of the settings file and the
// move of arrangements to a new folder.
#include "platform/IniFile.h"
#include "shell/SettingsFile.h"
#include "shell/SettingsKeys.h"
#include "shell/SetupRules.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

using namespace shell;
namespace fs = std::filesystem;

namespace {

// Checks the settings window's rules as plain functions on device names, settings in memory and
// temporary folders. The file tests plant text with WriteText, which creates missing parent
// folders, run one operation and use ReadText to see whose content ended up where. Several tests
// build on their own earlier steps: the slot list is selected again and again, the tone goes on
// from its last frame, and the restore needs the backup made by the reset. Their steps cannot be
// reordered freely.
void WriteText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A file that cannot be opened gives an empty string, not an error, so comparing with the expected
// text also fails when the file is missing.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SetupRules, MidiInputSlotTable)
{
    const std::vector<std::string> devices = {"Keys", "Pads", "A very long device name that goes on and on"};
    // Row 0 is "[NONE]", so a device's row is its port plus one. The first port is 1, which puts
    // the suffix for slots 0..15 on "Pads" in row 2; the second is 0, which gives "Keys" in row 1
    // the other range.
    MidiInputRows list = BuildMidiInputRows(devices, 1, 0);
    ASSERT_EQ(list.rows.size(), 4u);
    EXPECT_EQ(list.rows[0], "[NONE]");
    EXPECT_EQ(list.rows[1], "Keys -> Slot 16..32");
    EXPECT_EQ(list.rows[2], "Pads -> Slot 0..15");
    // Names are cut to 32 characters. The suffix comes after the cut, as the third case below
    // shows, so it is never cut off.
    EXPECT_EQ(list.rows[3], devices[2].substr(0, 32));

    struct Case
    {
        // Row numbers in any order. They are taken in list order, so {3, 1, 2} starts with rows 1
        // and 2, which are ports 0 and 1; row 0 stands for no device and uses up no port.
        std::vector<int> selected;
        int port0, port1;
        std::vector<std::string> rows;
    };
    const std::string longRow = devices[2].substr(0, 32);
    const Case cases[] = {
        // Three rows selected: only the first two in list order are ports.
        {{3, 1, 2}, 0, 1, {"[NONE]", "Keys -> Slot 0..15", "Pads -> Slot 16..32", longRow}},
        // "[NONE]" alone: no port, no suffix anywhere.
        {{0}, -1, -1, {"[NONE]", "Keys", "Pads", longRow}},
        {{0, 3}, 2, -1, {"[NONE]", "Keys", "Pads", longRow + " -> Slot 0..15"}},
        {{}, -1, -1, {"[NONE]", "Keys", "Pads", longRow}},
    };
    for (const Case& c : cases) {
        // The same list is used for each case, so suffixes of the previous selection must be gone
        // before new ones are added.
        SelectMidiInputRows(list, c.selected);
        EXPECT_EQ(list.port0, c.port0);
        EXPECT_EQ(list.port1, c.port1);
        EXPECT_EQ(list.rows, c.rows);
    }

    // One device: no second port whatever was stored; none: no rows and no ports.
    EXPECT_EQ(BuildMidiInputRows({"Keys"}, 0, 1).port1, -1);
    EXPECT_TRUE(BuildMidiInputRows({}, 0, 1).rows.empty());
    EXPECT_EQ(BuildMidiInputRows({}, 0, 1).port0, -1);
}

TEST(SetupRules, WaveRows)
{
    const std::vector<std::string> devices = {"default", "null", "hw:0"};
    struct Case
    {
        int stored;
        std::string name;
        int row, port;
    };
    // Row 0 means no device, so the row is the port plus one. Stored numbers outside the list,
    // such as 7 or -5, give row 0 and port -1. An unknown name falls back to the number: "gone"
    // with 2 gives row 3.
    const Case cases[] = {
        {1, "", 2, 1},     {-1, "", 0, -1},   {7, "", 0, -1},
        {-5, "", 0, -1},   {0, "hw:0", 3, 2}, // the name wins over a different number
        {2, "gone", 3, 2},
    };
    for (const Case& c : cases) {
        // The last argument is the port reported when there are no devices at all, as the checks
        // after the loop show. With devices present, a bad number gives -1, not this -2.
        const WaveRowChoice w = ChooseWaveRow(devices, c.stored, c.name, -2);
        EXPECT_EQ(w.row, c.row) << c.stored << c.name;
        EXPECT_EQ(w.port, c.port) << c.stored << c.name;
    }
    EXPECT_EQ(ChooseWaveRow({}, 0, "", -2).port, -2);
    EXPECT_EQ(ChooseWaveRow({}, 0, "", -1).port, -1);
    EXPECT_EQ(ChooseWaveRow({}, 0, "", -2).row, -1);
}

TEST(SetupRules, ChannelPairs)
{
    // Outputs are paired in order, and the fifth has no partner, so it is left out.
    EXPECT_EQ(ChannelPairs({"out_1", "out_2", "out_3", "out_4", "out_5"}),
              (std::vector<std::string>{"out_1 / out_2", "out_3 / out_4"}));
    EXPECT_TRUE(ChannelPairs({"mono"}).empty());
}

TEST(SetupRules, TestToneSweep)
{
    TestToneSweep sweep;
    // Each frame takes two samples, left and right, side by side: frame 1 is at block[2] and
    // block[3].
    std::vector<int16_t> block(2 * 1024);
    sweep.Fill(block.data(), 1024);
    EXPECT_EQ(block[0], 0);
    // sin(1/24) * 5000 is about 208.3, stored as 208.
    EXPECT_EQ(block[2], int16_t(std::nearbyint(std::sin(1 / 24.0) * 5000)));
    EXPECT_EQ(block[2], block[3]);
    // The sweep goes on across buffers: the next block continues k and P.
    double period = 24.0;
    // The period shrinks once per frame, from 24 to about 23.83 after 1024 frames. Multiplying
    // step by step, instead of using a power, keeps the rounding close to that of a sweep computed
    // frame by frame.
    for (int i = 0; i < 1024; ++i)
        period *= 0.999993;
    sweep.Fill(block.data(), 1);
    // A sweep that started again would give 0 here, as in the first frame of the first block.
    EXPECT_EQ(block[0], int16_t(std::nearbyint(std::sin(1024 / period) * 5000)));
    // Counts frames, not samples: 1024 + 1.
    EXPECT_EQ(sweep.Frames(), 1025u);
}

TEST(SetupRules, SaveWritesExactlyTheCatalogueKeys)
{
    auto ini = platform::MemIniFile::FromText("");
    SetupSaveValues v;
    // With both rows selected and a MIDI device named, the keys that are written only on a
    // condition appear too, as the full comparison below needs.
    v.hasAudioOutputRow = v.hasAudioInputRow = true;
    v.audioOutputPortName = "default";
    v.defaultMidiOutAlways = true;
    v.defaultMidiOutName = "Synth";
    v.channelNumbersFromOne = true;
    v.asioDriverIndex = 0;
    ASSERT_TRUE(WriteSetupKeys(ini, v));

    std::set<std::pair<std::string, std::string>> written;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section)) {
            const SettingKey* k = FindSetting(section, key);
            // Must stop the test on failure, because the pointer is used on the next line.
            ASSERT_NE(k, nullptr) << section << "/" << key;
            // Stores the catalogue's own spelling, so a difference in letter case between file and
            // catalogue does not matter.
            written.emplace(std::string(k->section), std::string(k->key));
        }
    std::set<std::pair<std::string, std::string>> expected;
    for (const SettingKey* k : SettingsCatalogue())
        if (k->writer == SettingWriter::SaveButton)
            expected.emplace(std::string(k->section), std::string(k->key));
    // Works both ways: a key marked for the save button but not written fails, and so does a
    // written key that is not marked for it.
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ini.ReadString("Options", "Midi Channel Base", ""), "1");
    // The stored number is one above the driver index: index 0 is written as 1.
    EXPECT_EQ(ini.ReadString("Options", "ASIOOutputPort", ""), "1");
    EXPECT_EQ(ini.ReadString("Default MIDI Out Port", "Port name", ""), "Synth");

    // Without a selected row or device, the names are left alone.
    auto bare = platform::MemIniFile::FromText("");
    WriteSetupKeys(bare, SetupSaveValues{});
    EXPECT_FALSE(bare.ValueExists("Options", "AudioOutputPortName"));
    EXPECT_FALSE(bare.ValueExists("Default MIDI Out Port", "Port name"));
    EXPECT_EQ(bare.ReadString("Default MIDI Out Port", "Use always", ""), "0");
}

TEST(SetupRules, ResetRestoreAndCopy)
{
    const fs::path dir = testsupport::FreshTempDir("setup_reset");
    const fs::path ini = dir / "Corvalune.ini";
    WriteText(ini, "[Options]\nA=1\n");
    // An older backup is in place, so the check after the reset shows that it is replaced.
    WriteText(dir / "Corvalune_ini.bak", "[Options]\nOld=1\n");

    ASSERT_TRUE(ResetSettingsFile(ini.string()));
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_EQ(ReadText(dir / "Corvalune_ini.bak"), "[Options]\nA=1\n");

    // The settings file is gone: Restore looks in the application-data folder.
    EXPECT_EQ(RestoreSettingsFile(ini.string(), dir.string() + "/"), RestoreResult::Restored);
    EXPECT_EQ(ReadText(ini), "[Options]\nA=1\n");
    // Restoring copies the backup and leaves it there, so it can be used again.
    EXPECT_TRUE(fs::exists(dir / "Corvalune_ini.bak"));

    const fs::path other = testsupport::FreshTempDir("setup_reset_none");
    EXPECT_EQ(RestoreSettingsFile((other / "Corvalune.ini").string(), other.string() + "/"),
              RestoreResult::NoBackup);
    // Without a settings file there is nothing to reset, which is reported as a failure.
    EXPECT_FALSE(ResetSettingsFile((other / "Corvalune.ini").string()));

    ASSERT_TRUE(CopySettingsFile(ini.string(), (other / "Corvalune.ini").string()));
    EXPECT_EQ(ReadText(other / "Corvalune.ini"), "[Options]\nA=1\n");
    EXPECT_FALSE(CopySettingsFile((other / "missing.ini").string(), ini.string()));
    // The target folder is not created by the copy.
    EXPECT_FALSE(CopySettingsFile(ini.string(), (other / "no/such/dir/Corvalune.ini").string()));
}

TEST(SetupRules, ArrangementMovesNeverOverwrite)
{
    const fs::path from = testsupport::FreshTempDir("arr_from");
    const fs::path to = testsupport::FreshTempDir("arr_to");
    WriteText(from / "a.c2arr", "a");
    // Covers a subfolder, which must be kept under the new folder, and an extension in capitals.
    WriteText(from / "sub" / "b.C2ARR", "b");
    WriteText(from / "keep.txt", "t");
    WriteText(from / "clash.c2arr", "new");
    WriteText(to / "clash.c2arr", "old");

    const ArrangementMoves m = MoveArrangements(from.string(), to.string());
    // a.c2arr and sub/b.C2ARR. The text file is not an arrangement, so it counts neither as moved
    // nor as skipped.
    EXPECT_EQ(m.moved.size(), 2u);
    ASSERT_EQ(m.skipped.size(), 1u);
    EXPECT_EQ(ReadText(to / "a.c2arr"), "a");
    EXPECT_EQ(ReadText(to / "sub" / "b.C2ARR"), "b");
    EXPECT_EQ(ReadText(to / "clash.c2arr"), "old");
    EXPECT_EQ(ReadText(from / "clash.c2arr"), "new");
    EXPECT_TRUE(fs::exists(from / "keep.txt"));

    // A new folder inside the old one: what is already there is not moved again.
    WriteText(from / "c.c2arr", "c");
    const ArrangementMoves inner = MoveArrangements(from.string(), (from / "inner").string());
    EXPECT_EQ(ReadText(from / "inner" / "c.c2arr"), "c");
    // This file stayed behind in the first move. The new folder has no file of that name, so now
    // it can go.
    EXPECT_EQ(ReadText(from / "inner" / "clash.c2arr"), "new");
    EXPECT_TRUE(inner.skipped.empty());
}

TEST(SetupRules, RelativeDisplay)
{
    // The root of the path is put in brackets, be it a drive or a mount point; a path without a
    // root is returned unchanged.
    EXPECT_EQ(RelativeDisplay("C:\\Songs\\x.mid"), "[C:]\\Songs\\x.mid");
    EXPECT_EQ(RelativeDisplay("songs/x.mid"), "songs/x.mid");
    // Relies on /proc being a mount point of its own, as on Linux.
    EXPECT_EQ(MountPointOf("/proc/self"), "/proc");
    EXPECT_EQ(RelativeDisplay("/proc/self/status"), "[/proc]/self/status");
}
