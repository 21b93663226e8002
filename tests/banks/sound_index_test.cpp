// The sound-file index: cache lines, the folder scan over real files, the cache across runs, the
// history and the searches, and the scan beside readers on other threads.
#include "banks/Alternatives.h"
#include "banks/ManagerList.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "platform/IniFile.h"
#include "platform/MessageBus.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using banks::TBankPreset;
using banks::TFilePresets;
using banks::TSoundFileIndex;

// Files from the system's sound packages. The tests link to them, copy them or cut them short, and
// do not change them.
const fs::path kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const fs::path kSf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
const fs::path kPat = "/usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat";

// Binary mode keeps the bytes as given, which matters because WriteRandom and CopyPrefix write
// through here too.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The generator is seeded by the caller, so the same junk is written at each run and a failure can
// be repeated.
void WriteRandom(const fs::path& path, size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    WriteText(path, bytes);
}

void CopyPrefix(const fs::path& from, const fs::path& to, size_t size)
{
    std::ifstream in(from, std::ios::binary);
    // The buffer is filled with zeros first, so the target has exactly the requested size even
    // when the source is shorter.
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    WriteText(to, bytes);
}

// "f1000.sf2": built step by step (GCC 12 warns falsely about "x" + std::to_string(i)).
std::string Numbered(const char* prefix, int i)
{
    std::string name = prefix;
    name += std::to_string(i);
    name += ".sf2";
    return name;
}

// Takes plain ints so that the expected lists stay readable. The casts keep the low 8 bits, so
// banks and presets must lie in 0..255.
std::vector<TBankPreset> Pairs(std::initializer_list<std::pair<int, int>> pairs)
{
    std::vector<TBankPreset> out;
    for (auto [b, p] : pairs)
        out.push_back({static_cast<uint8_t>(b), static_cast<uint8_t>(p)});
    return out;
}

// Keyed by the bare file name. Two entries with the same name in different folders would share a
// key, the later one winning, so tests that count the result give their files distinct names.
std::map<std::string, TFilePresets> ByName(const std::vector<TFilePresets>& entries)
{
    std::map<std::string, TFilePresets> out;
    for (const auto& e : entries)
        out[fs::path(e.FileName).filename().string()] = e;
    return out;
}

// Covers the text form in both directions: what is written for an entry, and what is still
// recovered from a damaged line.
TEST(SoundIndexCache, LinesReadAndWrittenAsStored)
{
    // The example of the stored format: the bank is written again only where it changes.
    const TFilePresets example{"/sf/a.sf2", Pairs({{0, 0}, {0, 1}, {128, 0}})};
    // Path, number of pairs, then the pairs. 0:1 is written as plain 1 because bank 0 is still in
    // force; 128:0 names its bank again.
    EXPECT_EQ(banks::FormatCacheLine(example), "/sf/a.sf2|3|0:0|1|128:0|");
    EXPECT_EQ(banks::ParseCacheLine("/sf/a.sf2|3|0:0|1|128:0|"), example);
    // An entry without presets is stored as well, so the file counts as known and is not opened at
    // the next scan.
    EXPECT_EQ(banks::FormatCacheLine({"/sf/empty.sf2", {}}), "/sf/empty.sf2|0|");
    EXPECT_FALSE(banks::FormatCacheLine({"/sf/a|b.sf2", {}})); // would read back as another path
    EXPECT_FALSE(banks::FormatCacheLine({"/sf/a\nb.sf2", {}}));

    // Reading stops at the first field it cannot use and keeps the pairs before it. A preset
    // without a bank gets 255 until a bank has been named.
    const struct
    {
        const char* line;
        std::vector<TBankPreset> pairs;
    } cases[] = {
        {"/f|3|0:0|1|128:0|", Pairs({{0, 0}, {0, 1}, {128, 0}})},
        {"/f|2|5|6|", Pairs({{255, 5}, {255, 6}})},   // no bank seen yet
        {"/f|5|0:1||2|", Pairs({{0, 1}})},            // an empty field ends the pairs
        {"/f|3|0:1|8:|9|", Pairs({{0, 1}})},          // a broken pair ends the line
        {"/f|2|0:1|2|3|4|", Pairs({{0, 1}, {0, 2}})}, // no more than counted
        {"/f|9|0:1|", Pairs({{0, 1}})},               // fewer than counted
        {"/f|x|0:1|", {}},
        {"/f|2000000000|1:2|", Pairs({{1, 2}})}, // a huge count allocates nothing
        {"/f", {}},
        {"/f|3|0:300|", {}},
    };
    for (const auto& c : cases) {
        const TFilePresets e = banks::ParseCacheLine(c.line);
        // The path is kept whatever follows it, even when the count is missing or not a number.
        EXPECT_EQ(e.FileName, "/f") << c.line;
        EXPECT_EQ(e.Presets, c.pairs) << c.line;
    }
}

// Each test gets its own folder, settings file, message bus and index. The default SoundFont is a
// global, so it is cleared on both sides of a test.
class SoundIndexTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Installed before any scan can start, because the scan reports its end through the bus.
        platform::SetBus(&bus);
        dir = testsupport::FreshTempDir("tree");
        ini = (dir / "Corvalune.ini").string();
        index->SetSettingsFile(ini);
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
    }
    void TearDown() override
    {
        // The scan thread has to stop before the bus is taken away, or it could post to a bus that
        // is no longer there.
        index->CancelScan();
        platform::SetBus(nullptr);
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
    }

    // An ASSERT in a helper leaves just the helper; the test goes on with the failure recorded.
    void SetFolder(const fs::path& folder, int value)
    {
        ASSERT_TRUE(banks::WriteSoundFolder(ini, folder.string(), value));
    }
    // Blocks until the scan has ended, so the index can be checked without a race.
    void Scan()
    {
        index->StartScan();
        index->WaitScanDone();
    }
    // A fresh index over the same settings file, as at the next start of the program.
    void Restart()
    {
        // The new index knows nothing of the old one. What it finds must have reached the settings
        // file, so a test saves before it calls this.
        index = std::make_unique<TSoundFileIndex>();
        index->SetSettingsFile(ini);
        index->LoadCache();
    }
    std::vector<std::string> BadKeys() const
    {
        // Reads the file from disk at each call, so it shows what was really stored and not what
        // the index holds in memory.
        return platform::MemIniFile(ini).ReadSection(banks::kBadSfFiles);
    }

    platform::QueueMessageBus bus;
    fs::path dir;
    std::string ini;
    // Declared last and therefore destroyed first, while the bus and the paths still exist.
    std::unique_ptr<TSoundFileIndex> index = std::make_unique<TSoundFileIndex>();
};

// Runs one folder tree with good, refused and irrelevant files through scan, save and restart.
TEST_F(SoundIndexTest, ScansRealFilesAndKeepsWhatFails)
{
    // A missing system file stops the test here; otherwise the links below would dangle and the
    // counts would mislead.
    ASSERT_TRUE(fs::exists(kTimGM) && fs::exists(kPat) && fs::exists(kSf3));
    const fs::path sf = dir / "sf";
    fs::create_directories(sf / "sub" / "deeper");
    // Links to files are followed, while the link to a folder made below is not.
    fs::create_symlink(kTimGM, sf / "TimGM6mb.sf2");
    fs::create_symlink(kPat, sf / "sub" / "piano.PAT");
    fs::create_symlink(kSf3, sf / "lite.sf3"); // not a type the scan looks at
    fs::copy_file(kSf3, sf / "renamed.sf2");   // compressed samples: refused
    testsupport::WritePresetBank(sf / "sub" / "deeper" / "msb.sf2", {{16384, 3}, {0, 200}, {0, 2}});
    WriteText(sf / "sub" / "inst.sfz", "<region> sample=x.wav\n");
    // The first 3000 bytes of a real SoundFont: the header is valid but the contents break off.
    CopyPrefix(kTimGM, sf / "truncated.sf2", 3000);
    WriteRandom(sf / "noise.dls", 5000, 1);
    WriteRandom(sf / "sub" / "noise.pat", 700, 2);
    WriteText(sf / "readme.txt", "not a sound file");
    fs::create_directory_symlink(sf, sf / "sub" / "loop"); // a loop when links were followed
    SetFolder(sf, banks::ffSubfolders);

    Scan();
    EXPECT_TRUE(index->HaveList());
    EXPECT_FALSE(index->Working());
    auto entries = ByName(index->Index());
    // TimGM6mb.sf2, piano.PAT, msb.sf2 and inst.sfz. The map is not const because the lookups
    // below use its [] operator.
    ASSERT_EQ(entries.size(), 4u) << "each file once, nothing through the loop";

    const TFilePresets& tim = entries["TimGM6mb.sf2"];
    EXPECT_EQ(tim.FileName, (sf / "TimGM6mb.sf2").string());
    // The same file is opened directly, so the expected preset count does not depend on the
    // installed version of the bank.
    auto bank = banks::TSf2Riff::Create(kTimGM.string(), false, true);
    EXPECT_EQ(static_cast<int>(tim.Presets.size()), bank->numPresets);
    // Index entries are ordered by bank and then by preset, whatever the order in the file.
    EXPECT_TRUE(std::is_sorted(tim.Presets.begin(), tim.Presets.end(), [](auto a, auto b) {
        return a.Bank != b.Bank ? a.Bank < b.Bank : a.Preset < b.Preset;
    }));
    // Since the list is sorted, its last entry shows that the drum kits in bank 128 are included.
    EXPECT_EQ(tim.Presets.back().Bank, 128);
    EXPECT_EQ(entries["piano.PAT"].Presets, Pairs({{0, 0}}));
    // Bank 16384 is bank 128 in its MSB form; program 200 has no MIDI program to answer.
    EXPECT_EQ(entries["msb.sf2"].Presets, Pairs({{0, 2}, {128, 3}}));
    // An SFZ file counts as one preset at 0:0. Its sample x.wav does not exist, which does not
    // keep it out of the index.
    EXPECT_EQ(entries["inst.sfz"].Presets, Pairs({{0, 0}}));

    // The bad files wait for the GUI thread to store them.
    EXPECT_TRUE(BadKeys().empty());
    // The index itself already knows the bad file, before anything has been written.
    EXPECT_TRUE(index->IsBadFile((sf / "noise.dls").string()));
    // Writes the waiting names to the settings file from the calling thread.
    index->FlushBadFiles();
    std::vector<std::string> bad = BadKeys();
    // Sorted because the order in which the scan meets the files is not fixed.
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(bad, (std::vector<std::string>{(sf / "noise.dls").string(), (sf / "renamed.sf2").string(),
                                             (sf / "sub" / "noise.pat").string(),
                                             (sf / "truncated.sf2").string()}));
    EXPECT_EQ(platform::MemIniFile(ini).ReadString(banks::kBadSfFiles, (sf / "noise.dls").string(), ""), "1");

    const auto messages = bus.TakeAll();
    ASSERT_FALSE(messages.empty());
    // The end message is the last one posted and carries the number of sound files seen: 4 indexed
    // and 4 bad. lite.sf3 and readme.txt are not counted.
    EXPECT_EQ(messages.back().msg, banks::WM_SCANDONE);
    EXPECT_EQ(messages.back().target, platform::WindowId::SoundFileManager);
    EXPECT_EQ(messages.back().wParam, 8); // every sound file seen once
    EXPECT_EQ(index->Progress().Folder, sf.string());

    // The next start: the cache answers at once and nothing known or bad is opened again.
    ASSERT_TRUE(index->SaveKnowSf2FolderFiles());
    // From here the index has just the settings file to go by: the saved entries and the flushed
    // bad names.
    Restart();
    EXPECT_TRUE(index->HaveList());
    EXPECT_EQ(index->IndexSize(), 4u);
    EXPECT_EQ(ByName(index->Index())["msb.sf2"], entries["msb.sf2"]);
    Scan();
    // The second scan still walks over the 8 files, but each is either cached or listed as bad, so
    // none is opened.
    EXPECT_EQ(index->Progress().FilesSeen, 8);
    EXPECT_EQ(index->Progress().FilesOpened, 0);
}

// The number stored for a folder is a set of flags. 0 means the folder alone, and the hidden flag
// wins over the subfolder flag.
TEST_F(SoundIndexTest, FolderValuesDecideWhatIsScanned)
{
    const fs::path a = dir / "a", b = dir / "b", c = dir / "c";
    // The one bank that should be found. below.sf2 lies in a subfolder of a folder scanned flat,
    // and the other two are in hidden folders.
    testsupport::WritePresetBank(a / "top.sf2", {{0, 1}});
    fs::create_directories(a / "inner");
    testsupport::WritePresetBank(a / "inner" / "below.sf2", {{0, 2}});
    fs::create_directories(b);
    testsupport::WritePresetBank(b / "hidden.sf2", {{0, 3}});
    fs::create_directories(c / "inner");
    testsupport::WritePresetBank(c / "inner" / "hiddensub.sf2", {{0, 4}});
    SetFolder(a, 0);
    SetFolder(b, banks::ffHidden);
    SetFolder(c, banks::ffHidden | banks::ffSubfolders);
    // The sort order is stored in the same section as the folders, so the scan must not take this
    // key for a folder name.
    platform::IniFile(ini).WriteString(banks::kSoundFileFolders, banks::kSortTypeKey, "2");
    // A folder that does not exist is passed over without ending the scan.
    SetFolder(dir / "gone", 0);
    Scan();
    auto names = ByName(index->Index());
    EXPECT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.contains("top.sf2"));

    // Folders the settings file cannot hold as keys are refused.
    EXPECT_FALSE(banks::WriteSoundFolder(ini, (dir / "x=y").string(), 0));
    // An equals sign would end the key early and a leading bracket would read as a section header,
    // so neither folder could be read back.
    EXPECT_FALSE(banks::WriteSoundFolder(ini, "[odd", 0));
}

TEST_F(SoundIndexTest, WithoutFoldersTheDefaultSoundFontsFolderIsScannedFlat)
{
    // Just the path is set, with no folder in the settings; the scan then takes the folder of this
    // file.
    banks::DefaultSf2File = testsupport::WritePresetBank(dir / "def" / "default.sf2", {{0, 0}}).string();
    testsupport::WritePresetBank(dir / "def" / "other.sf2", {{1, 1}});
    testsupport::WritePresetBank(dir / "def" / "sub" / "deep.sf2", {{2, 2}});
    Scan();
    auto names = ByName(index->Index());
    // default.sf2 and other.sf2. deep.sf2 is left out because the subfolder is not entered.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains("other.sf2"));
}

// The prefix given to each bank shows up in its preset names, so the name found tells which file
// answered: D is the default, H the history, L the later of two files with 0:7.
TEST_F(SoundIndexTest, SearchesDefaultThenHistoryThenIndex)
{
    const fs::path sf = dir / "sf";
    const std::string inIndex =
        testsupport::WritePresetBank(sf / "a_index->sf2", {{8, 4}, {0, 9}}, "I").string();
    const std::string gone = testsupport::WritePresetBank(sf / "b_gone.sf2", {{0, 7}}, "G").string();
    const std::string late = testsupport::WritePresetBank(sf / "c_late.sf2", {{0, 7}}, "L").string();
    const std::string hist = testsupport::WritePresetBank(dir / "h" / "hist.sf2", {{8, 4}}, "H").string();
    banks::DefaultSf2File = testsupport::WritePresetBank(dir / "def.sf2", {{0, 9}}, "D").string();
    banks::DefaultSf2 = banks::TSf2Riff::Create(banks::DefaultSf2File, false, false);
    SetFolder(sf, 0);
    // Written before the scan, because the history is filled from these settings.
    platform::IniFile(ini).WriteString(banks::kLastSf2Files, "0", hist);

    std::map<std::string, std::shared_ptr<banks::TSf2Riff>> opened;
    // Keeps each bank it opens, so a file is opened once, and the map doubles as a record of which
    // files were asked for.
    index->SetBankOpener([&](const std::string& file) {
        auto& bank = opened[file];
        if (!bank) bank = banks::TSf2Riff::Create(file, false, false);
        return bank;
    });
    Scan();
    // Afterwards the history holds the one stored file together with its presets.
    ASSERT_EQ(index->History().size(), 1u);
    EXPECT_EQ(index->History()[0].Presets, Pairs({{8, 4}}));

    // Gives the preset's name, or "nil" when no source has it, so that a failed search shows in
    // the comparison instead of crashing.
    auto nameOf = [&](int bank, int preset) {
        banks::RPresetDataPtr p = index->FindDefBankPreset(bank, preset);
        return p ? p->Name : std::string("nil");
    };
    EXPECT_EQ(nameOf(0, 9), "D0_9"); // the default SoundFont first
    EXPECT_EQ(nameOf(8, 4), "H8_4"); // the history before the index
    // Removed after the scan, so the index still lists it for 0:7. The search has to notice this
    // and go on to c_late.sf2.
    fs::remove(gone);
    EXPECT_EQ(nameOf(0, 7), "L0_7"); // a vanished file does not end the search
    EXPECT_EQ(nameOf(5, 5), "nil");
    // The vanished file is passed over before the opener is called for it.
    EXPECT_FALSE(opened.contains(gone));

    // Known files do not join the history; others do, in header order, once.
    index->AddToHistoryList(inIndex);
    index->AddToHistoryList(hist);
    const std::string extra =
        testsupport::WritePresetBank(dir / "h" / "extra.sf2", {{3, 9}, {1, 2}}).string();
    index->AddToHistoryList(extra);
    ASSERT_EQ(index->History().size(), 2u);
    // A history entry keeps the order of the file's headers, 3:9 before 1:2, whereas scanned
    // entries are sorted.
    EXPECT_EQ(index->History()[1].Presets, Pairs({{3, 9}, {1, 2}}));
}

// Ends a scan part way, as when the program closes, and checks that the next start continues from
// there.
TEST_F(SoundIndexTest, CloseDuringAFirstScanKeepsWhatWasIndexed)
{
    const fs::path sf = dir / "many";
    // Enough files that the scan should still be busy when the fifth has been indexed.
    const int files = 400;
    for (int i = 0; i < files; ++i)
        testsupport::WritePresetBank(sf / Numbered("f", 1000 + i), {{0, i % 128}});
    SetFolder(sf, 0);
    index->StartScan();
    // Waits for real progress, so there is something to save. It yields because no signal marks a
    // partial scan.
    while (index->IndexSize() < 5)
        std::this_thread::yield();
    // No scan may be running once the save returns; otherwise the index could grow past what was
    // written.
    ASSERT_TRUE(index->SaveKnowSf2FolderFiles());
    EXPECT_FALSE(index->Working());
    // Read after the save, when the number can no longer change. The scan may have indexed more
    // than five by then.
    const size_t first = index->IndexSize();
    EXPECT_GE(first, 5u);
    // One key per indexed file, so the stored count must match the one in memory.
    EXPECT_EQ(platform::MemIniFile(ini).ReadSection(banks::kKnownSf2Files).size(), first);

    // The rest is scanned at the next start; nothing indexed before is opened again.
    Restart();
    EXPECT_EQ(index->IndexSize(), first);
    Scan();
    EXPECT_EQ(index->IndexSize(), static_cast<size_t>(files));
    // With 150 files saved, for example, the second scan would open the other 250.
    EXPECT_EQ(index->Progress().FilesOpened, files - static_cast<int>(first));
}

// The rows of the manager's list are read from preset headers, which are cached per file so that a
// second list does not open the files again.
TEST_F(SoundIndexTest, ManagerListComesFromTheHeaderCache)
{
    const fs::path sf = dir / "sf";
    // Built to test the filter: 8:25 appears twice and must give one row, 0:3 is another preset
    // and 128:25 is a drum kit.
    testsupport::WritePresetBank(sf / "a.sf2", {{0, 25}, {8, 25}, {8, 25}, {0, 3}, {128, 25}}, "A");
    testsupport::WritePresetBank(sf / "sub" / "b.sf2", {{1, 25}});
    testsupport::WritePresetBank(sf / "c.sf2", {{128, 25}, {16384, 0}});
    // Cut to 100 bytes, so the scan records it as bad before any list is built.
    CopyPrefix(kTimGM, sf / "bad.sf2", 100);
    SetFolder(sf, 0);
    Scan();

    banks::TPresetHeaderCache cache;
    // Builds one list with the shared cache. The rows can arrive in several batches, so they are
    // appended, not assigned.
    auto build = [&](int preset, bool melodic, bool subfolders) {
        std::vector<banks::TManagerRow> rows;
        banks::TListRequest request{{{sf.string(), subfolders ? 1 : 0}}, preset, melodic};
        banks::BuildManagerList(request, cache, *index, {}, [&](std::vector<banks::TManagerRow> r) {
            rows.insert(rows.end(), r.begin(), r.end());
        });
        return rows;
    };
    auto rows = build(25, true, false);
    // 0:25 and 8:25 of a.sf2. b.sf2 would match too, but its subfolder was not asked for.
    ASSERT_EQ(rows.size(), 2u); // a folder without its subfolders
    EXPECT_EQ(rows[0].Bank, 0);
    EXPECT_EQ(rows[0].PresetName, "A0_25");
    EXPECT_EQ(rows[0].FileName, "a.sf2");
    EXPECT_EQ(rows[1].Bank, 8);
    EXPECT_EQ(rows[1].Path, (sf / "a.sf2").string());
    // Just a.sf2 and c.sf2 were opened.
    EXPECT_EQ(cache.Opened(), 2); // the bad file was known from the scan

    // For drum kits the bank must be 128: a.sf2 and c.sf2 qualify, b.sf2 has 25 in bank 1 and does
    // not.
    auto kits = build(25, false, true);
    ASSERT_EQ(kits.size(), 2u);
    EXPECT_EQ(kits[0].FileName, "a.sf2");
    EXPECT_EQ(kits[1].FileName, "c.sf2");
    // 16384 is 128 * 128, the form with the bank number in the high byte, and is treated like bank
    // 128.
    EXPECT_EQ(build(0, false, false).size(), 1u); // 16384:0 is kit 0
    EXPECT_EQ(cache.Opened(), 3);                 // only the subfolder's file was new

    // A file changed on disk is read again.
    testsupport::WritePresetBank(sf / "a.sf2", {{2, 25}}, "New");
    // The rewrite can fall within the same time step of the file system, so the time is moved
    // forward by five seconds to make the change visible to the cache.
    fs::last_write_time(sf / "a.sf2", fs::last_write_time(sf / "a.sf2") + std::chrono::seconds(5));
    rows = build(25, true, false);
    // One row from the new contents; the old rows for banks 0 and 8 are gone.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].PresetName, "New2_25");
}

// Each item joins a path, its opened bank and its presets. Loading, adding, dropping and saving
// must not shift these against each other.
TEST(SoundIndexAlternatives, ListFilesAndPairsStayTogether)
{
    const fs::path dir = testsupport::FreshTempDir("alt");
    const std::string ini = (dir / "Corvalune.ini").string();
    // Two files with the same name and different presets, so a lookup by name alone would mix them
    // up.
    const std::string a = testsupport::WritePresetBank(dir / "x" / "same.sf2", {{0, 1}}).string();
    const std::string b = testsupport::WritePresetBank(dir / "y" / "same.sf2", {{0, 2}, {0, 3}}).string();
    const std::string gm = testsupport::WritePresetBank(dir / "gm.sf2", {{0, 0}}).string();
    // Forty bytes are too few for a bank, so opening it fails.
    CopyPrefix(a, dir / "broken.sf2", 40);
    {
        // The inner block ends this copy of the settings before the list reads the file;
        // UpdateFile is what puts the values on disk.
        platform::MemIniFile settings(ini);
        settings.WriteString(banks::kDefSf2Alternatives, "0", a);
        // The gaps in the numbering are deliberate: keys 0, 3, 4 and 5 must still load in order.
        settings.WriteString(banks::kDefSf2Alternatives, "3", (dir / "missing.sf2").string());
        settings.WriteString(banks::kDefSf2Alternatives, "4", (dir / "broken.sf2").string());
        settings.WriteString(banks::kDefSf2Alternatives, "5", b);
        settings.UpdateFile();
    }
    banks::TSf2Alternatives list;
    list.Load(ini, gm, "/other/default.sf2");
    // The built-in bank goes to the end because another file is the default here.
    EXPECT_EQ(list.Files(), (std::vector<std::string>{a, b, gm}));
    // A file that does not open leaves the settings; a missing one stays for a later run.
    EXPECT_FALSE(platform::MemIniFile(ini).ValueExists(banks::kDefSf2Alternatives, "4"));
    EXPECT_TRUE(platform::MemIniFile(ini).ValueExists(banks::kDefSf2Alternatives, "3"));
    // Same names in two folders are two files.
    EXPECT_EQ(list.GetSf2Riff(b)->FileName, b);
    EXPECT_EQ(list.GetSf2Riff(a)->FileName, a);
    // A bare name finds nothing; the full path is needed.
    EXPECT_EQ(list.GetSf2Riff("same.sf2"), nullptr);

    // A file already in the list is refused.
    EXPECT_FALSE(list.Add(a));
    // Removes a, so b and gm.sf2 move up and the new file lands at index 2.
    list.Drop(0);
    const std::string c = testsupport::WritePresetBank(dir / "c.sf2", {{4, 4}}).string();
    EXPECT_TRUE(list.Add(c));
    ASSERT_EQ(list.Items().size(), 3u);
    // After the removal each item must still hold the bank of its own path.
    for (const auto& item : list.Items())
        EXPECT_EQ(item.Sf2->FileName, item.File);
    EXPECT_EQ(list.Items()[2].Presets, Pairs({{4, 4}}));
    ASSERT_TRUE(list.Save(ini));
    banks::TSf2Alternatives again;
    again.Load(ini, gm, gm); // the built-in bank is the default: not added
    // gm.sf2 keeps the middle place it was saved in, so it comes from the settings and is not
    // appended a second time.
    EXPECT_EQ(again.Files(), (std::vector<std::string>{b, gm, c}));

    // Saving an empty list has to clear the stored entries too, or the next load would bring them
    // back.
    while (!list.Items().empty())
        list.Drop(0);
    ASSERT_TRUE(list.Save(ini));
    again.Load(ini, "", "");
    EXPECT_TRUE(again.Files().empty());
}

// Compares the whole text, so the order of the lines and the missing line break at the end are
// part of the check.
TEST(SoundIndexInfo, InformationTextOfABank)
{
    const fs::path dir = testsupport::FreshTempDir("info");
    testsupport::Sf2Builder b;
    b.Info("INAM", "My Bank").Info("ICOP", "Nobody").Version(2, 4);
    const int s = b.AddSample("s", testsupport::Sf2Builder::Sine(100, 20.0));
    // The smallest bank with something to count: one sample, one instrument and one preset.
    b.AddPreset("P", 0, 0, {testsupport::InstZone(b.AddInstrument("i", {testsupport::SampleZone(s)}))});
    b.Write(dir / "i.sf2");
    auto bank = banks::TSf2Riff::Create((dir / "i.sf2").string(), false, true);
    EXPECT_EQ(banks::SoundFontInfoText(*bank), "File = " + (dir / "i.sf2").string() +
                                                   "\nInternal name = My Bank\nSF spec version = 2.4\n"
                                                   "Copyright = Nobody\nNumber of presets = 1");
}

// ---- threads ------------------------------------------------------------------------------------

class SoundIndexThreads : public SoundIndexTest
{
};

// Readers use the index while scans are started over and over. Most calls drop their result, since
// the aim is that they neither crash nor block; the final counts show that no entry was lost or
// doubled.
TEST_F(SoundIndexThreads, ReadWhileScansRestart)
{
    const fs::path sf = dir / "sf";
    for (int i = 0; i < 120; ++i)
        testsupport::WritePresetBank(sf / Numbered("t", i), {{i % 3, i % 128}, {0, 1}});
    // Gives the readers a file to ask about and the flush something to write.
    WriteRandom(sf / "bad.sf2", 300, 3);
    SetFolder(sf, 0);
    // Called from several reader threads at once, so it keeps no shared state and opens a new bank
    // each time.
    index->SetBankOpener([](const std::string& file) { return banks::TSf2Riff::Create(file, false, true); });

    index->StartScan(); // readers that find no scan and no list do not wait
    // Atomic because this thread writes it while the readers test it.
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    // r is captured by value, since the loop variable changes and is gone while the threads still
    // run; the rest outlives them because they are joined below.
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            while (!done) {
                (void)index->FindDefBankPreset(r, 1, false);
                (void)index->Index();
                (void)index->Progress();
                (void)index->IsBadFile((sf / "bad.sf2").string());
                // This file lies in the scanned folder, so adding it must leave the history empty.
                index->AddToHistoryList((sf / "t5.sf2").string());
                // One reader also builds lists. Its cache is local to the pass, so the index is
                // what the threads share.
                if (r == 0) {
                    banks::TPresetHeaderCache cache;
                    banks::BuildManagerList({{{sf.string(), 0}}, 1, true}, cache, *index, {},
                                            [](std::vector<banks::TManagerRow>) {});
                }
            }
        });
    // Each round starts a scan while the one before may still be running. The pause lets it get
    // part of the way, and the flush runs on this thread in the role of the GUI thread.
    for (int round = 0; round < 4; ++round) {
        index->StartScan();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        index->FlushBadFiles();
    }
    // The last scan ends before the readers are told to stop, so they overlap with it to its end.
    // Every thread must then be joined, because destroying a running std::thread ends the program.
    index->WaitScanDone();
    done = true;
    for (auto& t : readers)
        t.join();
    // 120 good banks, without bad.sf2: repeated scans neither add a file twice nor drop one.
    EXPECT_EQ(index->IndexSize(), 120u);
    EXPECT_TRUE(index->History().empty()); // indexed by the time the readers were let through
    EXPECT_TRUE(index->HaveList());
}

} // namespace
