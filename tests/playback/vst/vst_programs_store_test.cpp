// The programs an instance keeps: the block form of stored program data, sections restored into
// a fresh instance (parameter and chunk plug-ins), damaged sections refused, default program files,
// renames, and deleting what an arrangement stores.
#include "VstFixtures.h"
#include "platform/IniFile.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstPrograms.h"
#include "support/test_paths.h"

#include <filesystem>

namespace {

using namespace playback::vst;
using vsttest::Fixture;

// Follows program data from a live plug-in into the sections of an in-memory arrangement and back
// into a second, freshly loaded instance. CheckChanged takes a reference at its first look and
// reports differences later; MarkChanged flags a program directly. SaveProgsNow then writes what
// is flagged, and ReadSavedProg restores one program and reports how that went. Other tests write
// the sections by hand, to reach damaged data, default program files and older keys.
class ProgramStore : public vsttest::VstTest
{
  protected:
    TVstPlugIn& Load(const std::string& name)
    {
        TVstPlugIn& p = host.VstPlugIns().Add();
        // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_TRUE(p.Load(Fixture(name)));
        EXPECT_TRUE(p.Open());
        // Must match the instance number in the section names the tests build, or saved programs
        // would not be found.
        p.Instance = 1;
        // Uses the plug-in's own program count, so it has to come after the load.
        p.Programs.Bind(p.numPrograms());
        return p;
    }
    // The section the gain fixture's program n is stored in (no catalogue: the file's stem).
    static std::string GainSection(int n) { return ProgramSection("cvtest-gain", 1, n); }

    TVstHost host;
    platform::MemIniFile arr = platform::MemIniFile::FromText("");
};

TEST(ProgramBlocks, SizesFollowTheFourKilobyteRule)
{
    // The cases fit size / 4096 + 1 blocks of equal size, with the remainder in the last. For
    // 10000 that is 2 + 1 = 3 blocks of 3333, the last one 3334; 4096 already makes two. Size 0
    // still gives one block, of 0.
    const std::vector<std::pair<size_t, std::vector<size_t>>> cases = {
        {10000, {3333, 3333, 3334}}, {4095, {4095}},          {4096, {2048, 2048}},
        {8191, {4095, 4096}},        {12288, {3072, 3072, 3072, 3072}}, {0, {0}},
        {8, {8}},
    };
    for (const auto& [size, sizes] : cases)
        EXPECT_EQ(ProgramBlockSizes(size), sizes) << size;
}

TEST(ProgramBlocks, ProposedFileNamesReplaceWhatFileNamesCannotHold)
{
    // Each forbidden character has its own substitute: the slash becomes # and the question mark
    // ¿.
    EXPECT_EQ(ProposedFxpName("Echo", "A/B?"), "Echo-(A#B¿)");
    EXPECT_EQ(ProposedFxpName("x", "*:\"\\<>"), "x-(¤;~_«»)");
}

TEST_F(ProgramStore, ChangedParametersAreStoredAndRestoredIntoANewInstance)
{
    TVstPlugIn& a = Load("gain");
    a.SetProgram(1);
    a.Programs.shown = 1;
    EXPECT_FALSE(a.Programs.CheckChanged(a, 1)) << "the first look takes the reference";
    a.SetParameter(0, 0.25f);
    a.SetParameter(1, 0.75f);
    EXPECT_TRUE(a.Programs.CheckChanged(a, 1));
    a.Programs.SaveProgsNow(a, arr);
    EXPECT_FALSE(a.Programs.AnyChanged());
    EXPECT_EQ(arr.ReadString(GainSection(1), "Blocks", ""), "8");
    EXPECT_EQ(arr.ReadString(GainSection(1), "Name", ""), "Half");
    // Two little-endian floats as hex: 0.25 is 3E800000 and is stored as 0000803E, 0.75 is
    // 3F400000 and is stored as 0000403F. Together they are the 8 bytes named in Blocks.
    EXPECT_EQ(arr.ReadString(GainSection(1), "Block0", ""), "0000803E0000403F");

    TVstPlugIn& b = Load("gain");
    EXPECT_EQ(b.Programs.ReadSavedProg(b, 1, arr, 1, false), kProgramRestored);
    EXPECT_EQ(b.GetProgram(), 1);
    EXPECT_EQ(b.GetParameter(0), 0.25f);
    EXPECT_EQ(b.GetParameter(1), 0.75f);
    EXPECT_TRUE(b.Programs[1].user);
    EXPECT_EQ(b.Programs[1].defFxp, kProgramDataInArrangement);
    // Only program 1 was changed, so saving wrote nothing for program 0.
    EXPECT_EQ(b.Programs.ReadSavedProg(b, 0, arr, 1, false), kNoStoredProgram);
    EXPECT_EQ(b.Programs[0].defFxp, kDefaultProgramData);
}

TEST_F(ProgramStore, ChunksRoundTripExactlyInBlocks)
{
    TVstPlugIn& a = Load("synth");
    ASSERT_TRUE(a.hasProgChunks);
    a.SetProgram(2);
    a.Programs.shown = 2;
    // The reference has to be taken before the chunk is set, otherwise the new chunk would itself
    // become the reference and no change would be seen.
    a.Programs.CheckChanged(a, 2);
    std::vector<uint8_t> chunk(10000);
    // The bytes repeat every 256, and 3333 is not a multiple of that, so blocks joined in the
    // wrong order would not compare equal.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i * 7 + 3);
    a.SetChunk(chunk.data(), int32_t(chunk.size()), true);
    ASSERT_TRUE(a.Programs.CheckChanged(a, 2));
    a.Programs.SaveProgsNow(a, arr);
    const std::string section = ProgramSection("cvtest-synth", 1, 2);
    EXPECT_EQ(arr.ReadString(section, "Blocks", ""), "3333,3333,3334");

    TVstPlugIn& b = Load("synth");
    ASSERT_EQ(b.Programs.ReadSavedProg(b, 2, arr, 1, false), kProgramRestored);
    void* data = nullptr;
    const intptr_t size = b.GetChunk(&data, true);
    ASSERT_EQ(size, intptr_t(chunk.size()));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), chunk);
}

TEST_F(ProgramStore, DamagedSectionsAreRefusedAndLeaveTheProgramAlone)
{
    struct Case
    {
        const char* what;
        std::string lines;
        int result;
    };
    // Three outcomes: sizes that are empty or add up to 0 count as nothing stored, unreadable or
    // incomplete data is refused, and surplus data is accepted. In the last case 12 bytes hold
    // three floats, of which the fixture's two parameters take the first two.
    const std::vector<Case> cases = {
        {"empty blocks", "Name=x\nBlocks=\n", kNoStoredProgram},
        {"blocks adding up to 0", "Name=x\nBlocks=0,0\n", kNoStoredProgram},
        {"gigabytes", "Name=x\nBlocks=2000000000,2000000000\nBlock0=00\n", kProgramNotRestored},
        {"a size beyond any integer", "Name=x\nBlocks=99999999999999999999999\n", kProgramNotRestored},
        {"unreadable size", "Name=x\nBlocks=8a\nBlock0=0000803E0000403F\n", kProgramNotRestored},
        {"odd hex", "Name=x\nBlocks=4\nBlock0=0000803E0\n", kProgramNotRestored},
        {"no hex", "Name=x\nBlocks=4\nBlock0=0000803G\n", kProgramNotRestored},
        {"short block", "Name=x\nBlocks=8\nBlock0=0000803E\n", kProgramNotRestored},
        {"missing block", "Name=x\nBlocks=4,4\nBlock0=0000803E\n", kProgramNotRestored},
        {"more data than parameters", "Name=x\nBlocks=12\nBlock0=0000803E0000403F0000803F\n", kProgramRestored},
    };
    for (const Case& c : cases) {
        TVstPlugIn& p = Load("gain");
        // 0.5 is neither the fixture's default of 1 nor the stored 0.25, so the check below tells
        // an untouched program from a reset or a restored one.
        p.SetParameter(0, 0.5f);
        const std::string text = std::string("[").append(GainSection(0)).append("]\n").append(c.lines);
        const auto ini = platform::MemIniFile::FromText(text);
        EXPECT_EQ(p.Programs.ReadSavedProg(p, 0, ini, 1, false), c.result) << c.what;
        if (c.result == kProgramRestored) {
            EXPECT_EQ(p.GetParameter(0), 0.25f) << c.what;
        } else {
            EXPECT_EQ(p.GetParameter(0), 0.5f) << c.what;
            EXPECT_FALSE(p.Programs[0].user) << c.what;
        }
        if (c.result == kNoStoredProgram) {
            EXPECT_EQ(p.Programs[0].defFxp, kDefaultProgramData) << c.what;
        }
    }
}

TEST_F(ProgramStore, ADefaultProgramFileComesBeforeTheSectionAndAMissingOneIsForgotten)
{
    const auto dir = testsupport::FreshTempDir("program-store-fxp");
    TVstPlugIn& a = Load("gain");
    a.SetProgram(2);
    // The file gets 0.125 and the section 0.25, so the restored value shows which of them was
    // read.
    a.SetParameter(0, 0.125f);
    const std::string fxp = (dir / "gain.fxp").string();
    ASSERT_TRUE(a.SavePreset(fxp));
    // The fields are separated by bars, but the name comes last and may contain bars itself:
    // everything after the second one belongs to it.
    arr.WriteString(DefaultFxpSection("cvtest-gain", 1), "2", "1|" + fxp + "|My|Name");
    arr.WriteString(GainSection(2), "Name", "Stored");
    arr.WriteString(GainSection(2), "Blocks", "8");
    arr.WriteString(GainSection(2), "Block0", "0000803E0000403F");

    TVstPlugIn& b = Load("gain");
    EXPECT_EQ(b.Programs.ReadSavedProg(b, 2, arr, 1, false), kProgramRestored);
    EXPECT_EQ(b.GetParameter(0), 0.125f) << "the program file, not the section";
    EXPECT_EQ(b.GetProgramName(), "My|Name");
    EXPECT_EQ(b.Programs[2].defFxp, fxp);

    // The key still names the file, which is now gone, so the restore has to fall back to the
    // section.
    std::filesystem::remove(fxp);
    TVstPlugIn& c = Load("gain");
    EXPECT_EQ(c.Programs.ReadSavedProg(c, 2, arr, 1, false), kProgramRestored) << "the section then";
    EXPECT_EQ(c.GetParameter(0), 0.25f);
    arr.EraseSection(GainSection(2));
    TVstPlugIn& d = Load("gain");
    EXPECT_EQ(d.Programs.ReadSavedProg(d, 2, arr, 1, false), kNoStoredProgram);
    EXPECT_EQ(d.Programs[2].defFxp, kDefaultProgramData);
}

TEST_F(ProgramStore, ARenameAloneIsStoredAndAnEmptyNameReadsBackEmpty)
{
    TVstPlugIn& a = Load("gain");
    a.Programs.CheckChanged(a, 0);
    a.SetProgramName("Renamed & more");
    // No parameter changes here; the rename is flagged by hand so that saving writes the program.
    a.Programs.MarkChanged(0);
    a.Programs.SaveProgsNow(a, arr);
    EXPECT_EQ(arr.ReadString(GainSection(0), "Name", ""), "Renamed & more");

    a.SetProgram(1);
    a.Programs.shown = 1;
    a.Programs.CheckChanged(a, 1);
    a.SetProgramName("");
    a.Programs.MarkChanged(1);
    a.Programs.SaveProgsNow(a, arr);
    // An empty name is stored as this marker, which reading turns back into an empty name.
    EXPECT_EQ(arr.ReadString(GainSection(1), "Name", ""), "!NEW");
    TVstPlugIn& b = Load("gain");
    ASSERT_EQ(b.Programs.ReadSavedProg(b, 1, arr, 1, false), kProgramRestored);
    EXPECT_EQ(b.GetProgramName(), "");
    ASSERT_EQ(b.Programs.ReadSavedProg(b, 0, arr, 1, false), kProgramRestored);
    EXPECT_EQ(b.GetProgramName(), "Renamed & more");
}

TEST_F(ProgramStore, DeletingTakesTheSectionThenTheDefaultFileThenTheOlderKeys)
{
    TVstPlugIn& p = Load("gain");
    const std::string fxpSection = DefaultFxpSection("cvtest-gain", 1);
    // The older section mixes programs: the keys "000 Old" and "0" belong to program 0, "001
    // Other" to program 1.
    const std::string older = OlderProgramSection(p, true);
    arr.WriteString(GainSection(0), "Blocks", "0");
    arr.WriteString(fxpSection, "0", "1|/x.fxp|n");
    arr.WriteString(older, "000 Old", "500;500");
    arr.WriteString(older, "0", "<n>,</x.fxp>");
    arr.WriteString(older, "001 Other", "1");
    p.Programs[0].user = true;
    // Each call removes one layer only, the one that would otherwise be found first. The default
    // file's key must therefore survive this call, and the older keys the next one.
    p.Programs.DeleteStored(p, arr, 0, 1);
    EXPECT_FALSE(arr.SectionExists(GainSection(0)));
    EXPECT_TRUE(arr.ValueExists(fxpSection, "0"));
    EXPECT_FALSE(p.Programs[0].user);
    p.Programs.DeleteStored(p, arr, 0, 1);
    EXPECT_FALSE(arr.ValueExists(fxpSection, "0"));
    EXPECT_EQ(arr.ReadSection(older).size(), 3u);
    p.Programs.DeleteStored(p, arr, 0, 1);
    // Both keys of program 0 go together, and the key of program 1 stays.
    EXPECT_EQ(arr.ReadSection(older), std::vector<std::string>{"001 Other"});
}

TEST_F(ProgramStore, WithoutWindowsTheLinkRestoresAndResetsThroughTheStore)
{
    TVstPlugIn& a = Load("gain");
    a.Programs.CheckChanged(a, 0);
    a.SetParameter(0, 0.75f);
    a.Programs.CheckChanged(a, 0);
    EditorLink().SaveProgsNow(a, arr);
    TVstPlugIn& b = Load("gain");
    EXPECT_EQ(EditorLink().ReadSavedProg(b, 0, arr, 1), kProgramRestored);
    EXPECT_EQ(b.GetParameter(0), 0.75f);
    // The path is only recorded as the program's default; the file does not exist.
    EditorLink().ResetVSTProg(b, 0, "/some/file.fxp");
    EXPECT_EQ(b.Programs[0].defFxp, "/some/file.fxp");
    EXPECT_FALSE(EditorLink().HasUnsavedProgs(b)) << "no arrangement is loaded";
}

} // namespace
