// The catalogue: the settings sections read back, folder scans through the probe (subfolders,
// links, bad plug-ins), drops and removals, lookups.
#include "VstFixtures.h"
#include "platform/IniFile.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstUi.h"
#include "support/test_paths.h"

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace playback::vst;
using vsttest::Fixture;
namespace fs = std::filesystem;

namespace {

using vsttest::RecordingUi;

// Runs the catalogue on real plug-in fixtures that are copied into a fresh temporary folder, next
// to the settings file the catalogue reads and writes. A test puts files in place, fills the rows
// by a scan, a load or an add, and then compares three views: the rows in memory, the settings
// file read again from disk, and the messages collected in ui.boxes. A second catalogue built on
// the same host and settings file plays the part of a restart. The recording UI is installed
// through a global pointer, so SetUp and TearDown must stay a pair.
class VstCatalogueTest : public vsttest::VstTest
{
  protected:
    void SetUp() override
    {
        VstTest::SetUp();
        SetVstUi(&ui);
        // The order matters: the settings path is made from dir, and the catalogue is built with
        // that path, which is why it is held by pointer and created here.
        dir = testsupport::FreshTempDir("catalogue");
        ini = (dir / "Corvalune.ini").string();
        catalogue = std::make_unique<TVstCatalogue>(host, ini);
        // Short, so that a hanging plug-in costs the test little; long enough for a probe built with
        // the sanitizers to start, or to write its crash report and end, on a loaded machine.
        catalogue->probeLimit = std::chrono::milliseconds(20000);
    }
    // TearDown runs before the members are destroyed, so the global pointer to ui is cleared while
    // ui still exists.
    void TearDown() override { SetVstUi(nullptr); }

    // Copies a fixture into the test folder under a name of our choice.
    std::string Put(const std::string& fixture, const fs::path& to)
    {
        // The target may name subfolders that are not there yet, and a name may be put twice. The
        // returned string is the full path, the form used as a key in the settings file and as the
        // last sub-item of a row.
        fs::create_directories((dir / to).parent_path());
        fs::copy_file(Fixture(fixture), dir / to, fs::copy_options::overwrite_existing);
        return (dir / to).string();
    }
    // Keeps the order of the rows, so a comparison with a list checks the order as well as the
    // names.
    std::vector<std::string> Captions(VstKind kind) const
    {
        std::vector<std::string> out;
        for (const TVstRow& r : catalogue->Rows(kind))
            out.push_back(r.Caption);
        return out;
    }
    // Builds a new reader at each call, so a test sees what the catalogue has written to disk and
    // not what it holds in memory.
    platform::MemIniFile Settings() const { return platform::MemIniFile(ini); }

    RecordingUi ui;
    // Declared before catalogue, which is built on it, so that it is destroyed after it.
    TVstHost host;
    fs::path dir;
    std::string ini;
    std::unique_ptr<TVstCatalogue> catalogue;
};

TEST(VstCatalogueText, IdentifiersAsFourCharacters)
{
    // The highest byte comes first: 0x41, 0x62, 0x63, 0x64 give "A", "b", "c", "d".
    EXPECT_EQ(TVstCatalogue::LongToFourChars(0x41626364), "Abcd");
    // The zero byte and 0xFF become "?", the two bytes between them stay.
    EXPECT_EQ(TVstCatalogue::LongToFourChars(int32_t(0x006263FF)), "?bc?");
    // The edges of the range that is kept: 0x1F and 0x80 are replaced, 0x20 (a space) and 0x7F are
    // not.
    EXPECT_EQ(TVstCatalogue::LongToFourChars(int32_t(0x1F20807F)), "? ?\x7F");
}

TEST_F(VstCatalogueTest, StoredValuesReadBackAndBrokenEntriesAreDropped)
{
    // These three exist on disk before the lists are loaded; an entry whose file is missing would
    // be dropped.
    const std::string a = Put("gain", "a.so"), b = Put("gain", "b.so"), c = Put("synth", "c.so");
    {
        // The block ends the life of this writer before the catalogue opens the same file.
        platform::IniFile s(ini);
        // The key is the path and the value holds five fields, each led by ";-". The row gets the
        // fields in this order and the path after them.
        s.WriteString("VST Effects", a, ";-Abcd;-1100;-My 'Q' Verb;-Acme;-Verb Pro");
        s.WriteString("VST Effects", b, ";-Wxyz;-1;-Semi;colon;-Acme;-Prod;-extra");
        // Neither gone.so nor short.so was put on disk, and the value of short.so also stops after
        // three fields.
        s.WriteString("VST Effects", (dir / "gone.so").string(), ";-Gone;-1;-x;-y;-z");
        s.WriteString("VST Effects", (dir / "short.so").string(), ";-Shrt;-1;-x");
        // A setting that shares the section with the plug-in entries. It must not be counted as an
        // instrument, and it must survive when the section is rewritten.
        s.WriteString("VST Instruments", "New instances", "1");
        s.WriteString("VST Instruments", c, ";-CvSy;-2400;-CV Synth;-Corvalune Tests;-Synth Fixture");
        s.WriteString("VST Folders", (dir / "fx").string(), "1");
        s.WriteString("VSTI Folders", (dir / "inst").string(), "0");
    }
    catalogue->LoadVstLists();
    ASSERT_EQ(catalogue->NumVSTeffs, 2);
    const TVstRow& first = catalogue->Rows(VstKind::Effects)[0];
    EXPECT_EQ(first.Caption, "a");
    EXPECT_EQ(first.SubItems,
              (std::vector<std::string>{"Abcd", "1100", "My 'Q' Verb", "Acme", "Verb Pro", a}));
    // An unescaped ";" in a name splits it and shifts what follows.
    const TVstRow& second = catalogue->Rows(VstKind::Effects)[1];
    // Each ";" ends a field and the character after it is skipped, normally the "-". In
    // "Semi;colon" that character is the "c", which leaves "olon" as a field of its own.
    EXPECT_EQ(second.SubItems[2], "Semi");
    EXPECT_EQ(second.SubItems[3], "olon");
    EXPECT_EQ(second.SubItems.size(), 7u);
    EXPECT_EQ(catalogue->NumVSTInst, 1);
    EXPECT_EQ(catalogue->Folders(VstKind::Effects)[0].Text, (dir / "fx").string() + "/*/*/...");
    EXPECT_EQ(catalogue->Folders(VstKind::Effects)[0].Number, 1);
    EXPECT_EQ(catalogue->Folders(VstKind::Instruments)[0].Text, (dir / "inst").string());
    // The dropped entries are gone from the file; everything else is kept as it was.
    const platform::MemIniFile s = Settings();
    EXPECT_EQ(s.ReadSection("VST Effects"), (std::vector<std::string>{a, b}));
    // The stored text stays as it was written; the split fields are not written back over it.
    EXPECT_EQ(s.ReadString("VST Effects", b, ""), ";-Wxyz;-1;-Semi;colon;-Acme;-Prod;-extra");
    EXPECT_EQ(s.ReadString("VST Instruments", "New instances", ""), "1");
}

TEST_F(VstCatalogueTest, ScanSplitsByKindSkipsLinksAndBadFilesAndReadsBackTheSame)
{
    Put("gain", "plugins/gain.so");
    Put("synth", "plugins/sub/synth.SO"); // upper-case extension counts
    Put("mainonly", "plugins/sub/deeper/mainonly.so");
    Put("noentry", "plugins/noentry.so");       // not a plug-in: skipped quietly
    Put("gain", "plugins/notes.txt");           // not a plug-in file name
    Put("gain", "plugins/folder.so/inside.so"); // a folder named like a plug-in is not entered
    // The link leads back to a folder above itself, so a scan that followed it would meet the same
    // plug-ins again and again.
    fs::create_directory_symlink(dir / "plugins", dir / "plugins/sub/loop");
    // This instrument can be reached through the link alone. If links were followed, "linked"
    // would show up among the instruments below.
    Put("synth127", "elsewhere/linked.so");
    fs::create_directory_symlink(dir / "elsewhere", dir / "plugins/link");

    // True walks the subfolders, which is how mainonly.so is found two levels down. The last
    // argument picks the kinds: 3 takes effects and instruments, 1 effects alone.
    catalogue->ScanVstFolder((dir / "plugins").string(), "", true, false, 3);
    EXPECT_EQ(Captions(VstKind::Effects), (std::vector<std::string>{"gain", "mainonly"}));
    EXPECT_EQ(Captions(VstKind::Instruments), (std::vector<std::string>{"synth"}));
    // noentry.so brings no message in a folder scan. Named as a single file, the same fixture does
    // bring one, as the test of single files shows.
    EXPECT_TRUE(ui.boxes.empty());
    const TVstRow& gain = catalogue->Rows(VstKind::Effects)[0];
    EXPECT_EQ(gain.SubItems, (std::vector<std::string>{"CvGn", "2400", "CV Gain", "Corvalune Tests",
                                                       "Gain Fixture", (dir / "plugins/gain.so").string()}));

    // A second scan loads nothing again; only the effects page's kinds add effects.
    catalogue->ScanVstFolder((dir / "plugins").string(), "", true, false, 1);
    EXPECT_EQ(catalogue->NumVSTeffs, 2);

    // A restart reads the same rows.
    TVstCatalogue again(host, ini);
    again.LoadVstLists();
    ASSERT_EQ(again.Rows(VstKind::Effects).size(), 2u);
    EXPECT_EQ(again.Rows(VstKind::Effects)[0].SubItems, gain.SubItems);
    EXPECT_EQ(again.Rows(VstKind::Instruments)[0].SubItems,
              catalogue->Rows(VstKind::Instruments)[0].SubItems);

    // A deleted plug-in file is dropped at the next start, and its section rewritten.
    fs::remove(dir / "plugins/gain.so");
    // The file is missed when the lists are loaded, not when it is deleted, so a new catalogue is
    // needed to see the row go.
    TVstCatalogue third(host, ini);
    third.LoadVstLists();
    EXPECT_EQ(third.NumVSTeffs, 1);
    EXPECT_EQ(Settings().ReadSection("VST Effects"),
              (std::vector<std::string>{(dir / "plugins/sub/deeper/mainonly.so").string()}));
}

TEST_F(VstCatalogueTest, CrashingAndHangingPlugInsLandInTheBadListsAndTheScanGoesOn)
{
    const std::string crash = Put("crash", "bad/crash.so"), hang = Put("hang", "bad/hang.so");
    Put("gain", "bad/good.so");
    const auto start = std::chrono::steady_clock::now();
    // All three files are probed in one scan; good.so must be listed although its neighbours crash
    // and hang.
    catalogue->ScanVstFolder((dir / "bad").string(), "", false, false, 1);
    // The hanging probe may take the full 20 seconds of probeLimit; the rest of the minute is room
    // for the other two on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60))
        << "the hanging probe was ended";
    EXPECT_EQ(Captions(VstKind::Effects), std::vector<std::string>{"good"});
    const platform::MemIniFile s = Settings();
    EXPECT_EQ(s.ReadString("Bad VST Effects", crash, ""), "crashed");
    EXPECT_EQ(s.ReadString("Bad VST Effects", hang, ""), "timed out");
    EXPECT_FALSE(s.ValueExists("Bad VST Instruments", crash)) << "only the page that scanned";
    ASSERT_EQ(ui.boxes.size(), 1u) << "one message names them all";
    EXPECT_NE(ui.boxes[0].find(crash), std::string::npos);
    EXPECT_NE(ui.boxes[0].find(hang), std::string::npos);

    // The next scan does not touch them again.
    ui.boxes.clear();
    catalogue->ScanVstFolder((dir / "bad").string(), "", false, true, 1);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(VstCatalogueTest, SingleFilesInstrumentsAndTheClassifier)
{
    const std::string gain = Put("gain", "one/gain.so"), synth = Put("synth", "one/synth.so");
    const std::string none = Put("noentry", "one/none.so");
    // With a file name given, that file alone is looked at: gain.so in the same folder is still
    // unlisted further down.
    catalogue->ScanVstFolder((dir / "one").string(), "none.so", false, true, 1);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Invalid VST file: " + none});

    // The classifier has three answers: 1 for an instrument, 0 for an effect, and -1 for an empty
    // name or a file that is no plug-in.
    EXPECT_EQ(catalogue->IsVSTInstrument(""), -1);
    EXPECT_EQ(catalogue->IsVSTInstrument(gain), 0) << "probed";
    EXPECT_EQ(catalogue->IsVSTInstrument(synth), 1);
    EXPECT_EQ(catalogue->IsVSTInstrument(none), -1);
    EXPECT_EQ(host.VstPlugIns().Count(), 0) << "classifying loads nothing here";

    ui.boxes.clear();
    // An effect is refused here with a message and a null result, although the file itself is a
    // valid plug-in.
    EXPECT_EQ(catalogue->AddVstInstrumentFile(gain), nullptr);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"Invalid VST Instrument file: " + gain});
    TVstPlugIn* added = catalogue->AddVstInstrumentFile(synth);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isSynth);
    EXPECT_EQ(catalogue->NumVSTInst, 1);
    EXPECT_EQ(catalogue->AddVstInstrumentFile(synth), nullptr) << "listed already";
    EXPECT_EQ(catalogue->GetVSTIByName(synth), added);
    // The argument is the row, and the instance just added is counted for it.
    EXPECT_EQ(catalogue->GetVSTINumInstances(0), 1);
    EXPECT_EQ(catalogue->GetVSTiName(added), "synth");
    // A row is found by its caption or by its full path; -1 means that neither matches.
    EXPECT_EQ(catalogue->SelVSTInstrumentRow("synth"), 0);
    EXPECT_EQ(catalogue->SelVSTInstrumentRow(synth), 0);
    EXPECT_EQ(catalogue->SelVSTInstrumentRow("other"), -1);
    EXPECT_EQ(catalogue->IsVSTInstrument(synth), 1);

    // Files named by other files are looked up, never loaded.
    EXPECT_EQ(catalogue->GetEffectUID(gain), "");
    std::string name;
    EXPECT_EQ(catalogue->FindEffect(gain, 1, name), nullptr);
    catalogue->ScanVstFolder((dir / "one").string(), "gain.so", false, true, 1);
    EXPECT_EQ(catalogue->GetEffectUID(gain), "CvGn");
}

TEST_F(VstCatalogueTest, InstanceNamesAndPaths)
{
    // Nothing is loaded in this test: the names and paths come from the file name and instance
    // number set here.
    TVstPlugIn& p = host.VstPlugIns().Add();
    p.SetDLLFileName("/x/plugins/Verb.so");
    p.Instance = 2;
    EXPECT_EQ(catalogue->GetEffectName(&p, true), "Verb [2]");
    EXPECT_EQ(catalogue->GetEffectName(&p, false), "Verb");
    EXPECT_EQ(catalogue->GetEffectPath(&p), "/x/plugins/");
    EXPECT_EQ(catalogue->GetVSTiName(&p), "???");
    EXPECT_EQ(catalogue->GetVSTiFileName(nullptr), "???");
    EXPECT_EQ(catalogue->GetEffectPath(nullptr), "???");
    EXPECT_EQ(catalogue->GetEffectName(nullptr, true), "");
    p.SetDisplayName("Renamed");
    // The answer is empty, although a DLL file name was set above.
    EXPECT_EQ(catalogue->GetEffectFileName(&p), "");
}

TEST_F(VstCatalogueTest, DroppingFoldersAndRemovingRows)
{
    // One effect and one instrument lie directly in the folder, and one of each in its subfolder,
    // so that the two ways of dropping give different results.
    Put("gain", "tree/a.so");
    Put("mainonly", "tree/sub/b.so");
    Put("synth", "tree/s.so");
    Put("synth127", "tree/sub/t.so");
    const std::string tree = (dir / "tree").string();
    catalogue->AddFolder(VstKind::Effects, tree, true);
    // The same folder is registered on both pages, recursive for effects and not for instruments.
    // This flag later decides how far DropFolder reaches; the scan below takes its own flag and
    // goes through the subfolders for both kinds.
    catalogue->AddFolder(VstKind::Instruments, tree, false);
    EXPECT_EQ(Settings().ReadString("VST Folders", tree, ""), "1");
    EXPECT_EQ(catalogue->Folders(VstKind::Effects)[0].Text, tree + "/*/*/...");
    catalogue->ScanVstFolder(tree, "", true, false, 3);
    ASSERT_EQ(catalogue->NumVSTeffs, 2);
    ASSERT_EQ(catalogue->NumVSTInst, 2);

    // Not recursive: only the plug-ins directly in the folder.
    catalogue->DropFolder(VstKind::Instruments, 0);
    EXPECT_EQ(Captions(VstKind::Instruments), std::vector<std::string>{"t"});
    EXPECT_FALSE(Settings().ValueExists("VSTI Folders", tree));
    // Recursive: those below it too.
    catalogue->DropFolder(VstKind::Effects, 0);
    EXPECT_EQ(catalogue->NumVSTeffs, 0);
    EXPECT_TRUE(Settings().ReadSection("VST Effects").empty());

    catalogue->RemoveAllInstruments();
    EXPECT_EQ(catalogue->NumVSTInst, 0);
    EXPECT_TRUE(Settings().ReadSection("VST Instruments").empty());
}

TEST_F(VstCatalogueTest, RemovingAnEffectDeletesItsLoadedInstances)
{
    const std::string gain = Put("gain", "fx/gain.so");
    catalogue->ScanVstFolder((dir / "fx").string(), "", false, false, 1);
    TVstPlugIn& p = host.VstPlugIns().Add();
    // Open is tried only after Load has succeeded.
    ASSERT_TRUE(p.Load(gain) && p.Open());
    int dropped = 0;
    // Called once for the one loaded instance of the removed row. That instance is deleted from
    // the host as well, so p must not be used after RemoveEffects.
    catalogue->DropEffectFromAllBuses = [&](TVstPlugIn&) { ++dropped; };
    catalogue->RemoveEffects({0});
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(host.VstPlugIns().Count(), 0);
    EXPECT_EQ(catalogue->NumVSTeffs, 0);
}

// Debian's plug-in folders: every plug-in listed and split by kind, the core library left out.
TEST_F(VstCatalogueTest, DebianFoldersSlow)
{
    SKIP_WITHOUT(std::string(vsttest::kLspFolder) + "comp-delay-mono.so");
    SKIP_WITHOUT(std::string(vsttest::kLxvstFolder) + "DragonflyRoomReverb-vst.so");
    // Each of Debian's plug-ins is probed in well under the program's limit; on a loaded machine a
    // large one may need more, and a plug-in left out here would fail the count below.
    catalogue->probeLimit = 6 * kProbeTimeLimit;
    catalogue->ScanVstFolder(vsttest::kVstFolder, "", true, false, 3);
    catalogue->ScanVstFolder(vsttest::kLxvstFolder, "", true, false, 3);
    // Counts the files of the folder apart from the shared core library, whose name starts with
    // "lsp-plugins-vst2-". Each of them must give exactly one row.
    size_t lspShims = 0;
    for (const auto& entry : fs::directory_iterator(vsttest::kLspFolder))
        if (!entry.path().filename().string().starts_with("lsp-plugins-vst2-")) ++lspShims;
    auto listed = [&](VstKind kind, const std::string& caption) {
        for (const TVstRow& r : catalogue->Rows(kind))
            if (r.Caption == caption) return true;
        return false;
    };
    // Both kinds are added up, because this folder holds effects (comp-delay-mono) as well as
    // instruments (multisampler-x12).
    size_t lspRows = 0;
    for (VstKind kind : {VstKind::Effects, VstKind::Instruments})
        for (const TVstRow& r : catalogue->Rows(kind)) {
            EXPECT_FALSE(r.SubItems[2].empty()) << r.Path();
            EXPECT_FALSE(r.SubItems[3].empty()) << r.Path();
            if (r.Path().starts_with(vsttest::kLspFolder)) ++lspRows;
        }
    EXPECT_EQ(lspRows, lspShims);
    EXPECT_FALSE(listed(VstKind::Effects, "lsp-plugins-vst2-1.2.5"));
    for (const char* effect :
         {"DragonflyHallReverb-vst", "DragonflyRoomReverb-vst", "MVerb-vst", "ZynReverb", "comp-delay-mono"})
        EXPECT_TRUE(listed(VstKind::Effects, effect)) << effect;
    for (const char* synth : {"amsynth_vst", "ZynAddSubFX", "Kars-vst", "Nekobi-vst", "multisampler-x12"})
        EXPECT_TRUE(listed(VstKind::Instruments, synth)) << synth;
    // The rows written for real plug-ins must all be accepted when they are read back, so the
    // counts have to agree.
    TVstCatalogue again(host, ini);
    again.LoadVstLists();
    EXPECT_EQ(again.NumVSTeffs, catalogue->NumVSTeffs);
    EXPECT_EQ(again.NumVSTInst, catalogue->NumVSTInst);
}

} // namespace
