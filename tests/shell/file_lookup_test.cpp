// The MIDI-to-arrangement lookup, the browser's "Arrangement" column, the folder history of the
// file dialogs and the search for lost MIDI files, all on temporary trees.
#include "platform/IniFile.h"
#include "shell/ArrLookup.h"
#include "shell/FolderHistory.h"
#include "shell/LostFiles.h"
#include "banks/Sf2Pool.h"
#include "mainwindow/OpenFile.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace shell;
namespace fs = std::filesystem;

namespace {

// The test that uses this bank first checks that the file exists and skips that part on systems
// without it.
constexpr const char* kGmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Creates missing parent folders. A file that already exists is replaced, not extended.
void Touch(const fs::path& p, const std::string& text = "x")
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Writes just the two entries these tests depend on: the path of the MIDI file, and the flag that
// says whether the arrangement holds the MIDI data itself.
void WriteArr(const fs::path& p, const std::string& midi, bool midiData = false)
{
    Touch(p, "[File]\nHas midi data=" + std::string(midiData ? "1" : "0") + "\n[Arrangement]\nMidi file=" + midi +
                 "\n");
}

// Reads the file from disk again, so it shows what was really written back to the arrangement.
std::string ReadMidiFile(const fs::path& arr)
{
    return platform::MemIniFile(arr.string()).ReadString("Arrangement", "Midi file", "");
}

// Points the global ArrPath at a new tree and empties both lookups, since entries left by an
// earlier test would answer for files that are gone. The destructor resets only the path.
struct LookupTree
{
    fs::path dir;
    explicit LookupTree(const std::string& name) : dir(testsupport::FreshTempDir(name))
    {
        song::ArrPath = (dir / "arr").string() + "/";
        fs::create_directories(dir / "arr");
        ArrLookup1.Clear();
        ArrLookup2.Clear();
    }
    ~LookupTree() { song::ArrPath.clear(); }
    std::string P(const std::string& rel) const { return (dir / rel).string(); }
};

} // namespace

TEST(ArrLookup, VersionTwoFirstCaseIgnoredAndBesideTheMidiFile)
{
    LookupTree t("arr_lookup");
    for (const char* f : {"songs/a.mid", "songs/b.mid", "songs/c.mid", "songs/d.mid", "songs/e.mid"})
        Touch(t.P(f));
    WriteArr(t.P("arr/a1.cvarr"), t.P("songs/a.mid"));
    WriteArr(t.P("arr/sub/a2.c2arr"), t.P("songs/a.mid"));
    WriteArr(t.P("arr/b.c2arr"), t.P("songs/b.mid"), true);
    WriteArr(t.P("arr/gone.c2arr"), t.P("songs/missing.mid"));
    WriteArr(t.P("arr/none.c2arr"), "");
    // This one lies outside the arr folder, so the scan does not see it and only the search beside
    // the MIDI file can find it.
    Touch(t.P("songs/c.c2arr"), "[File]\nHas midi data=1\n");
    FindArrFiles();
    EXPECT_EQ(ArrLookup2.ArrFiles.size(), 2u); // missing and empty MIDI names are left out
    // The two lookups are split by extension: a2 and b, both .c2arr, are in the second, and
    // a1.cvarr is in the first.
    EXPECT_EQ(ArrLookup1.ArrFiles.size(), 1u);

    // Both a1.cvarr and a2.c2arr name a.mid. The .c2arr wins, even from a subfolder.
    EXPECT_EQ(FindArrFile(t.P("songs/a.mid")), t.P("arr/sub/a2.c2arr"));
    std::string upper = t.P("songs/B.MID");
    EXPECT_EQ(FindArrFile(upper), t.P("arr/b.c2arr"));
    EXPECT_EQ(FindArrFile(t.P("songs/c.mid")), t.P("songs/c.c2arr")); // found beside it, then cached
    EXPECT_EQ(ArrLookup2.ArrFiles.size(), 3u);
    EXPECT_EQ(FindArrFile(t.P("songs/d.mid")), "");

    struct Case
    {
        std::string path;
        bool folder;
        std::string column;
    };
    // "-" marks folders and files that are not MIDI files, and an empty text marks a MIDI file
    // without an arrangement. A trailing "@" shows that the arrangement has "Has midi data" set.
    const Case cases[] = {
        {t.P("songs"), true, "-"},
        {t.P("songs/a.mid"), false, "a2.c2arr"},
        {t.P("songs/b.mid"), false, "b.c2arr@"},
        {t.P("songs/c.mid"), false, "c.c2arr@"},
        {t.P("songs/d.mid"), false, ""},
        {t.P("arr/b.c2arr"), false, "-"},
        {t.P("songs/x.wav"), false, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrangementColumnText(c.path, c.folder), c.column) << c.path;
}

TEST(FolderHistory, LoadCleansTheSectionAndRewritesCurrentFirst)
{
    const auto dir = testsupport::FreshTempDir("folder_history");
    for (const char* f : {"one", "two", "three", "arr", "midi"})
        fs::create_directories(dir / f);
    const std::string d = dir.string() + "/";
    const std::string ini = d + "Corvalune.ini";
    // Entry 3 repeats entry 1 without the final slash, entry 2 names a folder that does not exist,
    // and the SF2 section is empty on purpose for the last part of the test.
    Touch(ini, "[FolderHistory MIDI]\n0=Download folder\n1=" + d + "one/\n2=" + d + "gone\n3=" + d + "one\n4=" + d +
                   "two\n5=x\n[FolderHistory SF2]\n[Files]\nMidiPath=" + d + "midi\nExplorer=" + d + "three\n");
    FolderHistory h;
    ASSERT_TRUE(h.SetFolderHistory(hoOpenMidi, ini, d + "arr/"));
    // The final slash is dropped before folders are compared, so "one/" and "one" count once. The
    // arrangement folder passed in is added at the end.
    EXPECT_EQ(h.Folders(), (std::vector<std::string>{d + "one", d + "two", d + "arr"}));
    EXPECT_EQ(h.Current(), 0);
    EXPECT_FALSE(h.SetFolderHistory(hoOpenMidi, ini, d + "arr/")) << "the same owner twice leaves the list";
    const auto pairs = platform::MemIniFile(ini).ReadSectionPairs("FolderHistory MIDI");
    EXPECT_EQ(pairs.size(), 3u); // Download, the missing folder and the repeat are gone; "x" stays
    // A root keeps its separator, because without it "/" would be empty and "C:\" would no longer
    // mean the root of the drive.
    EXPECT_EQ(HistoryFolderName("/"), "/");
    EXPECT_EQ(HistoryFolderName("C:\\"), "C:\\");
    EXPECT_EQ(HistoryFolderName("C:\\Music\\"), "C:\\Music");

    // The chosen folder is written first at the next load of any MIDI owner.
    h.SelectHistoryFolder(d + "TWO/");
    // "TWO/" matches "two": letter case and the final slash do not count.
    EXPECT_EQ(h.Current(), 1);
    h.SelectHistoryFolder(d + "two/deeper");
    EXPECT_EQ(h.Current(), 1);
    h.SaveFolderHistory(ini);
    FolderHistory next;
    // A different owner, but it reads the same MIDI section, so it sees the choice that the first
    // one saved.
    next.SetFolderHistory(hoSaveArrangement, ini, d + "arr/");
    EXPECT_EQ(next.Folders().front(), d + "two");

    // An empty section starts from MidiPath and Explorer; SF2 owners get no arrangement folder.
    FolderHistory sf2;
    sf2.SetFolderHistory(hoAssignSoundFont, ini, d + "arr/");
    EXPECT_EQ(sf2.Folders(), (std::vector<std::string>{d + "midi", d + "three"}));
    sf2.Add(d + "one/", ini);
    // Add writes to the file at once. Two folders were listed, so the new one gets key 2.
    EXPECT_EQ(platform::MemIniFile(ini).ReadString("FolderHistory SF2", "2", ""), d + "one");
    sf2.Remove();
    EXPECT_EQ(sf2.Folders().size(), 2u);
    EXPECT_EQ(sf2.Current(), 0);
}

TEST(FolderHistory, SearchForFileTakesTheFirstFolderThatHoldsIt)
{
    const auto dir = testsupport::FreshTempDir("folder_search");
    const std::string d = dir.string() + "/";
    for (const char* f : {"a/x.txt", "b/bank.sf2", "c/bank.sf2"})
        Touch(dir / f);
    const std::string ini = d + "Corvalune.ini";
    Touch(ini, "[FolderHistory SF2]\n0=" + d + "a\n1=" + d + "b\n2=" + d + "c\n");
    FolderHistory h;
    h.SetFolderHistory(hoAssignSoundFont, ini, "");
    // Only the name after the last separator is searched for, and a backslash counts as one. Both
    // b and c hold the file; b comes first in the list.
    EXPECT_EQ(h.SearchForFile("C:\\Banks\\bank.sf2"), d + "b/bank.sf2");
    // A file found nowhere keeps the path it came with.
    EXPECT_EQ(h.SearchForFile("/old/none.sf2"), "/old/none.sf2");
    EXPECT_EQ(h.SearchForFile(""), "");
}

TEST(FolderHistory, BrowserFavourites)
{
    const auto dir = testsupport::FreshTempDir("favourites");
    const std::string d = dir.string() + "/";
    fs::create_directories(dir / "one");
    // "one\" and "ONE" are the same folder once the final separator and letter case are ignored,
    // and "gone" does not exist, so one entry remains.
    auto ini = platform::MemIniFile::FromText("[FolderHistory MIDI]\n0=" + d + "one\\\n1=" + d + "ONE\n2=" + d +
                                              "gone\n");
    EXPECT_EQ(LoadFavouriteFolders(ini, "FolderHistory MIDI"), std::vector<std::string>{d + "one"});
    EXPECT_EQ(ini.ReadSection("FolderHistory MIDI"), std::vector<std::string>{"0"});
    AddFavouriteFolder(ini, "FolderHistory MIDI", "/tmp");
    AddFavouriteFolder(ini, "FolderHistory MIDI", "/tmp");
    EXPECT_EQ(ini.ReadString("FolderHistory MIDI", "1", ""), "/tmp");
    // The second add of the same folder changed nothing: keys 0 and 1 are all there is.
    EXPECT_EQ(ini.ReadSection("FolderHistory MIDI").size(), 2u);
    RemoveFavouriteFolder(ini, "FolderHistory MIDI", "/TMP");
    EXPECT_FALSE(ini.ValueExists("FolderHistory MIDI", "1"));
}

TEST(LostFiles, MovedFilesAreFoundAndLostOnesHidden)
{
    const auto dir = testsupport::FreshTempDir("lost_files");
    const std::string d = dir.string() + "/";
    // A real, short MIDI file is built because the arrangement that refers to it is opened further
    // down.
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    fs::create_directories(dir / "music/deep");
    smf.Write(dir / "music/deep/Moved.MID");
    fs::create_directories(dir / "music/other");
    smf.Write(dir / "music/other/moved.mid"); // the same name: the first one found is used
    Touch(dir / "music/here.mid");
    // A path from another system: only its last part, moved.mid, can be matched, and without
    // regard to case, as one file on disk is called Moved.MID.
    WriteArr(dir / "arr/moved.c2arr", "C:\\Old\\moved.mid");
    WriteArr(dir / "arr/a=b.c2arr", d + "old/nowhere.mid");
    WriteArr(dir / "arr/sub/ok.cvarr", d + "music/here.mid");
    // Its MIDI path does not exist either, but the data is inside the arrangement, so it is
    // reported as "@ARR" and not as lost.
    WriteArr(dir / "arr/data.c2arr", d + "old/x.mid", true);
    // Occupies the name that hiding a=b.c2arr needs, so the first attempt has to fail.
    Touch(dir / "arr/a=b.c2arr.bad", "already there");
    Touch(dir / "arr/readme.txt");

    const LostFileSearch s = SearchLostMidiFiles(d + "arr/", d + "music");
    // The four arrangements; neither readme.txt nor the .bad file is listed.
    ASSERT_EQ(s.rows.size(), 4u);
    std::map<std::string, std::string> status;
    for (const auto& r : s.rows)
        status[r.caption] = r.status;
    EXPECT_EQ(status["moved.c2arr"], "FOUND");
    // The "=" of the file name appears as the character » in the caption, written here as its two
    // UTF-8 bytes. The literal is split because the b after it would otherwise be read as another
    // hex digit.
    EXPECT_EQ(status["a\xC2\xBB" "b.c2arr"], "LOST");
    EXPECT_EQ(status["ok.cvarr"], " - OK -");
    EXPECT_EQ(status["data.c2arr"], "@ARR");
    const std::string found = ReadMidiFile(dir / "arr/moved.c2arr");
    // Which of the two files is met first depends on the order of the folder search, so both
    // spellings are accepted. The first letter is left out because it differs as well.
    EXPECT_TRUE(found.ends_with("oved.MID") || found.ends_with("oved.mid"));
    EXPECT_TRUE(fs::exists(found));
    // The arrangement opens with its MIDI file again.
    if (fs::exists(kGmBank)) {
        banks::DefaultSf2File = kGmBank;
        song::ArrPath = d + "arr/";
        mainwindow::SongFiles = {};
        mainwindow::SongFiles.MidiFileName = d + "arr/moved.c2arr";
        EXPECT_EQ(mainwindow::OpenFile(true), 0);
        // The path written back into the arrangement is the one that gets loaded.
        EXPECT_EQ(song::MidiIO->Filename, found);
        song::ArrPath.clear();
    }
    EXPECT_EQ(s.BadArrs, std::vector<std::string>{d + "arr/a=b.c2arr"});

    // A ".bad" name that exists is never overwritten; once free, the rename happens.
    EXPECT_EQ(HideLostArrangements(s.BadArrs), s.BadArrs);
    // HideLostArrangements returns the files it could not rename. With the target name free, the
    // same list comes back empty.
    fs::remove(dir / "arr/a=b.c2arr.bad");
    EXPECT_TRUE(HideLostArrangements(s.BadArrs).empty());
    EXPECT_TRUE(fs::exists(dir / "arr/a=b.c2arr.bad"));
    const LostFileSearch again = SearchLostMidiFiles(d + "arr/", d + "music");
    // The renamed file no longer ends in .c2arr, so it drops out of the search and three rows
    // remain.
    EXPECT_EQ(again.rows.size(), 3u);
    EXPECT_TRUE(again.BadArrs.empty());
}
