// The synth panel's chains below the window: instances handed out and numbered, slots added and
// dropped, default chains in the settings file, and the programs an
// arrangement keeps in its older sections (parameter values and program files).
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstEditorLink.h"
#include "rack_fixture.h"

#include <cstring>

using namespace playback::vst;
using vsttest::Fixture;
using vsttest::Rack;

namespace {

// Works on the effect chains of a rack whose catalogue lists two effects and one instrument. An
// effect travels from FindEffect, which hands out an instance, through AddVSTEffect into the chain
// of a bus; dropping it leaves the instance in the host until the unused ones are removed.
// DropEffect, MoveEffect and AssignBusToSelectedTracks work on CurrentBus, so tests set it first.
// Default chains and older program sections are then read from files into the same buses and
// instances.
class VstChains : public vsttest::VstTest
{
  protected:
    // Named after the running test, so tests do not share a folder. The members are initialised in
    // this order: rack needs dir, and buses refers into rack.
    std::filesystem::path dir =
        testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Rack rack{dir, {Fixture("gain"), Fixture("noreplace")}, {Fixture("synth")}};
    TVstBuses& buses = *rack.buses;

    // Gives null, and leaves the chain alone, when the catalogue does not list the file. The
    // instance belongs to the list of the host, not to the caller.
    TVstPlugIn* Add(int bus, const std::string& file)
    {
        std::string name;
        TVstPlugIn* p = rack.catalogue->FindEffect(file, bus, name);
        if (p) buses.AddVSTEffect(bus, name, false, true, -1, -1, 0, true, true, p);
        return p;
    }
};

} // namespace

TEST_F(VstChains, InstancesAreReusedWhenIdleAndNumberedPerFile)
{
    TVstPlugIn* a = Add(1, Fixture("gain"));
    // The first instance sits in the chain of bus 1, so a second one is created, and it gets
    // number 2 because it comes from the same file.
    TVstPlugIn* b = Add(2, Fixture("gain"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "the first one is in use";
    EXPECT_EQ(a->Instance, 1);
    EXPECT_EQ(b->Instance, 2);
    EXPECT_EQ(buses.Chain(1)[0].replace, true);
    // A plug-in that cannot replace mixes, whatever was asked.
    TVstPlugIn* mix = Add(1, Fixture("noreplace"));
    ASSERT_TRUE(mix);
    EXPECT_FALSE(buses.Chain(1)[1].replace);
    // Dropped from its only chain, the first instance is idle and handed out again.
    buses.CurrentBus = 1;
    // The result is the row to select next. Row 0 was dropped, the noreplace effect moved into its
    // place, so it is 0 again.
    EXPECT_EQ(buses.DropEffect(0), 0) << "the row after it moves up";
    EXPECT_FALSE(a->inUse);
    // b is still busy on bus 2, which leaves a as the one idle instance of this file.
    EXPECT_EQ(Add(3, Fixture("gain")), a);
    // An instance in two chains stays in use when dropped from one.
    buses.AddVSTEffect(4, "", false, false, -1, -1, 0, true, true, b);
    buses.CurrentBus = 2;
    EXPECT_EQ(buses.DropEffect(0), -1) << "the chain is empty";
    // The instance is still in the chain of bus 4; inUse is cleared when no chain holds it any
    // more.
    EXPECT_TRUE(b->inUse);
    EXPECT_EQ(buses.Chain(4).size(), 1u);
    // A file that is not in the catalogue gives no instance.
    const std::string unlisted = Fixture("wide");
    EXPECT_EQ(buses.GetVSTEffect(unlisted, -1, 0, -1), nullptr);
    // These are a, b and the noreplace instance: the third gain came from reuse, and the unlisted
    // file added none.
    EXPECT_EQ(rack.host.VstPlugIns().Count(), 3);
}

TEST_F(VstChains, DroppingTheLastRowSelectsTheNewLastAndUnusedInstancesGo)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Add(1, Fixture("gain")));
    buses.CurrentBus = 1;
    // Rows 0 to 2 existed and the last one went, so the new last row is 1.
    EXPECT_EQ(buses.DropEffect(2), 1);
    // The result is the row where the effect now stands.
    EXPECT_EQ(buses.MoveEffect(1, true), 0);
    EXPECT_EQ(buses.MoveEffect(0, true), -1) << "the first row does not move up";
    // Dropping takes an effect out of its chain but does not delete the instance; RemoveVSTNotUsed
    // does that, so the count falls to 2 only after it.
    EXPECT_EQ(rack.host.VstPlugIns().Count(), 3);
    buses.RemoveVSTNotUsed();
    EXPECT_EQ(rack.host.VstPlugIns().Count(), 2);
    // "Assign Bus" with MainEx current assigns the main route.
    buses.hooks.isTrackSelected = [](int t) { return t == 1; };
    song::NumTracks = 1;
    song::Tracks[1].MidiChnl = 5;
    buses.MidiChnlToVSTBus[5] = 3;
    buses.CurrentBus = kMainExBus;
    EXPECT_TRUE(buses.AssignBusToSelectedTracks());
    EXPECT_EQ(buses.MidiChnlToVSTBus[5], 0);
    // The song is global, so the track count is put back for the tests that follow.
    song::NumTracks = 0;
}

TEST_F(VstChains, EditsAreRefusedDuringAPerChannelRender)
{
    struct NotAllowedUi : vsttest::RecordingUi
    {
        // Puts refusals into the same list as the other messages, so their wording can be
        // compared.
        void NotAllowed(std::string_view text) override { boxes.emplace_back(text); }
    } refused;
    SetVstUi(&refused);
    buses.hooks.refuseEdits = [] { return true; };
    TVstPlugIn* p = buses.GetVSTEffect(Fixture("gain"), -1, 0, -1);
    EXPECT_FALSE(buses.AddVSTEffect(1, "", false, false, -1, -1, 0, true, true, p));
    EXPECT_FALSE(buses.SetBypassAll(true));
    EXPECT_EQ(refused.boxes,
              (std::vector<std::string>{"Cannot add effects now!", "Cannot change 'Bypass All' state now!"}));
    // The UI object is local to this test, so the global pointer must be cleared before it goes
    // out of scope.
    SetVstUi(nullptr);
}

TEST(VstDefaultValues, Parse)
{
    // A value is the path, "?", the active digit, then optional parts: a quote mark with the
    // program, "^" with the replace digit, ";" with left and top. The first case reads as active,
    // program 3, no replace, position 120,80. A missing position gives -1,-1, but one that is no
    // number gives 0,0.
    struct Case
    {
        const char* value;
        bool active;
        int program;
        bool replace;
        int left, top;
    } cases[] = {
        {"/p/a.so?1\"3^0;120,80", true, 3, false, 120, 80},
        {"/p/a.so?0", false, 0, true, -1, -1}, // no "^": replace
        {"/p/a.so?1^1;640,1024", true, 0, true, 640, 1024},
        {"/p/a.so?1\"x^1", true, 0, true, -1, -1},          // a program that is no number
        {"/p/a.so?1^0;7,123456", true, 0, false, 7, 12345}, // at most five characters of top
        {"/p/a.so?1^0;7,8?junk", true, 0, false, 7, 8},
        {"/p/a.so?1^0;a,b", true, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const DefaultEffectValue v = ParseDefaultEffect(c.value);
        EXPECT_EQ(v.path, "/p/a.so");
        EXPECT_EQ(v.active, c.active);
        EXPECT_EQ(v.program, c.program);
        EXPECT_EQ(v.replace, c.replace);
        EXPECT_EQ(v.left, c.left);
        EXPECT_EQ(v.top, c.top);
    }
}

TEST_F(VstChains, DefaultChainsRoundTripWithTwoInstancesOfOneFile)
{
    TVstPlugIn* a = Add(1, Fixture("gain"));
    TVstPlugIn* b = Add(1, Fixture("gain"));
    ASSERT_TRUE(a && b);
    // The two instances are made different in program, check mark and position, so that a mix-up
    // between them would show after reading.
    b->SetProgram(2);
    buses.Chain(1)[0].chk = false;
    buses.Chain(1)[1].xpos = 640, buses.Chain(1)[1].ypos = 1024;
    buses.UseMode = kUseToFile;
    buses.CurrentBus = kMainBus;
    // The main bus is current, which is no aux bus, so nothing is saved: the call fails and leaves
    // no section behind.
    EXPECT_FALSE(SaveFxDefault(buses, rack.SettingsFile(), DefaultChains::CurrentAux));
    EXPECT_FALSE(platform::MemIniFile(rack.SettingsFile()).SectionExists("Default VST Bus Effects1"));
    ASSERT_TRUE(SaveFxDefault(buses, rack.SettingsFile(), DefaultChains::All));

    platform::MemIniFile ini(rack.SettingsFile());
    const std::string gain = Fixture("gain");
    // Keys must differ within a section, hence " #2" for the second instance. The first value is
    // short because program and position were never set: "?0^1" is unchecked and replacing. The
    // second adds program 2 and the position.
    EXPECT_EQ(ini.ReadSectionPairs("Default VST Bus Effects1"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"cvtest-gain", gain + "?0^1"}, {"cvtest-gain #2", gain + "?1\"2^1;640,1024"}}));
    EXPECT_EQ(ini.ReadSectionPairs("Default VST MX Effects"),
              (std::vector<std::pair<std::string, std::string>>{{"Use mode", "2"}}));
    EXPECT_TRUE(ini.ReadSection("Default VST Bus Effects16").empty());
    // A key starting with "?" is dropped, an unlisted plug-in is reported and not loaded.
    ini.WriteString("Default VST Bus Effects2", "?old", "x");
    ini.WriteString("Default VST Bus Effects2", "other", Fixture("wide") + "?1^1");
    // ReadVSTDefaults opens the file by its name, so the added keys must be on disk first.
    ini.UpdateFile();

    // First the instances are marked as unused, then they are deleted, so what the chains hold
    // later comes from the file. a and b must not be used from here on.
    buses.ClearVSTUsage();
    buses.RemoveVSTNotUsed();
    // Both are set to values that differ from the saved state: the use mode must come back from
    // the file, while the current bus must stay 7.
    buses.UseMode = kUseForBoth;
    buses.CurrentBus = 7;
    struct InfoUi : vsttest::RecordingUi
    {
        void InfoBox(std::string_view text) override { boxes.emplace_back(text); }
    } info;
    SetVstUi(&info);
    ReadVSTDefaults(buses, rack.SettingsFile());
    SetVstUi(nullptr);
    EXPECT_EQ(buses.CurrentBus, 7) << "the panel shows the bus it showed";
    EXPECT_EQ(buses.UseMode, kUseToFile);
    ASSERT_EQ(buses.Chain(1).size(), 2u);
    EXPECT_FALSE(buses.Chain(1)[0].chk);
    EXPECT_EQ(buses.Chain(1)[1].eff->GetProgram(), 2);
    EXPECT_EQ(buses.Chain(1)[1].xpos, 640);
    EXPECT_EQ(buses.Chain(1)[1].ypos, 1024);
    EXPECT_NE(buses.Chain(1)[0].eff, buses.Chain(1)[1].eff);
    EXPECT_TRUE(buses.Chain(2).empty());
    ASSERT_EQ(info.boxes.size(), 1u);
    EXPECT_NE(info.boxes[0].find(Fixture("wide")), std::string::npos);
    // The entry of the unlisted plug-in is kept in the file, although it was not loaded; the
    // "?old" key is deleted.
    EXPECT_EQ(platform::MemIniFile(rack.SettingsFile()).ReadSection("Default VST Bus Effects2"),
              std::vector<std::string>{"other"});
}

// The older "VST-" sections of an arrangement: parameter values per program, or a program file.
TEST_F(VstChains, OlderProgramSectionsAreRestored)
{
    TVstPlugIn* gain = Add(1, Fixture("gain"));
    TVstPlugIn* synth = rack.LoadInstrument(Fixture("synth"));
    ASSERT_TRUE(gain && synth);
    // A program file of the synth's program 2, then that program changed.
    synth->SetProgram(2);
    void* data = nullptr;
    const intptr_t size = synth->GetChunk(&data, true);
    // Copied at once, because the chunk lies in memory that the plug-in owns and may change with
    // its next call.
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const std::string fxp = (dir / "prog2.fxp").string();
    ASSERT_TRUE(synth->SavePreset(fxp));
    // Program 2 is overwritten with sevens and program 0 selected, so neither the data nor the
    // program can match later unless the file was read.
    std::vector<uint8_t> other(saved.size(), 7);
    synth->SetChunk(other.data(), int32_t(other.size()), true);
    synth->SetProgram(0);

    const std::string arrFile = (dir / "song.c2arr").string();
    {
        platform::MemIniFile arr(arrFile);
        // The section name carries the identifier and the instance number, the key a program
        // number and its name. Values are thousandths: 500 becomes 0.5 and 250 becomes 0.25. A key
        // without a leading number, like the next one, is skipped.
        arr.WriteString("VST-" + gain->uID() + "-1", "002 Strings", "500;250;900");
        arr.WriteString("VST-" + gain->uID() + "-1", "abc Skipped", "100");
        arr.WriteString("VST-" + synth->uID(), "2", "<Pad>,<" + fxp + ">");
        // The file for program 3 does not exist, so the synth must end on program 2.
        arr.WriteString("VST-" + synth->uID(), "3", "<Gone>,<" + (dir / "missing.fxp").string() + ">");
        arr.UpdateFile();
    }
    buses.hooks.arrangementFile = [&] { return arrFile; };
    buses.ReadSavedProgsFile(gain);
    EXPECT_EQ(gain->GetProgram(), 2);
    EXPECT_EQ(gain->GetProgramName(), "Strings");
    EXPECT_FLOAT_EQ(gain->GetParameter(0), 0.5f);
    EXPECT_FLOAT_EQ(gain->GetParameter(1), 0.25f);

    buses.ReadSavedProgsFile(synth);
    EXPECT_EQ(synth->GetProgram(), 2);
    data = nullptr;
    const intptr_t now = synth->GetChunk(&data, true);
    ASSERT_EQ(now, size);
    EXPECT_EQ(std::memcmp(data, saved.data(), saved.size()), 0) << "the chunk of the program file";

    // Per-program sections of the editor window win over the older ones.
    struct Stored : VstEditorLink
    {
        int ReadSavedProg(TVstPlugIn&, int program, const platform::MemIniFile&, int) override
        {
            // With this answer for program 0 the older section is left unread. Otherwise it would
            // move the plug-in to program 2, as it did above.
            return program == 0 ? 0 : 1;
        }
    } link;
    SetEditorLink(&link);
    // The first read left the plug-in on program 2, so it is set back to tell the two outcomes
    // apart.
    gain->SetProgram(0);
    buses.ReadSavedProgsFile(gain);
    SetEditorLink(nullptr);
    EXPECT_EQ(gain->GetProgram(), 0);
}
