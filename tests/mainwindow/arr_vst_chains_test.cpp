// Effect chains in the arrangement: every slot field, two instances of one plug-in, the use mode
// and the bypass written, read back and written again the same; keys and older entry values; a
// plug-in outside the catalogue is not loaded.
#include "mainwindow/ArrVstChains.h"
#include "platform/IniFile.h"
#include "playback/vst/rack_fixture.h"

using namespace playback::vst;
using mainwindow::GetEffectsDetails;
using mainwindow::GetInstance;
using vsttest::Fixture;

namespace {

// Sections and keys come out in the order the ini object lists them, so comparing two of these
// texts also compares order.
std::string Text(const platform::MemIniFile& ini)
{
    std::string text;
    for (const auto& s : ini.ReadSections()) {
        text += "[" + s + "]\n";
        for (const auto& [k, v] : ini.ReadSectionPairs(s))
            text += k + "=" + v + "\n";
    }
    return text;
}

} // namespace

TEST(ArrVstChains, KeysAndEntryValues)
{
    EXPECT_EQ(GetInstance("Delay(2)"), 2);
    EXPECT_EQ(GetInstance("Chorus[3]"), 3);
    EXPECT_EQ(GetInstance("Chorus"), 1);
    // With several bracketed numbers the last one counts, and it may have more than one digit.
    EXPECT_EQ(GetInstance("A(1) B(12)"), 12);
    // The entries cover a six-field form split by question marks and an older one with mixed
    // separators, where 1"4^0;10,20 reads as active, program 4, no replace, position 10,20. A
    // number that does not parse becomes 0, while a position that is absent becomes -1.
    struct Case
    {
        const char* value;
        const char* file;
        int active, program;
        bool replace;
        int left, top;
    } cases[] = {
        {"/v/r.so?1?3?0?120?80", "/v/r.so", 1, 3, false, 120, 80},
        {"/v/r.so?1?x?1?a?80", "/v/r.so", 1, 0, true, 0, 80},
        {"/v/r.so?1?3?0?120?80?1", "/v/r.so", 1, 0, true, -1, -1}, // seven fields: the older form
        {"/v/r.so?1\"4^0;10,20", "/v/r.so", 1, 4, false, 10, 20},
        {"/v/r.so?x", "/v/r.so", 0, 0, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string value = c.value;
        // The call also shortens its argument to the bare file path, which is why a modifiable
        // copy is passed and checked afterwards.
        const auto d = GetEffectsDetails(value);
        EXPECT_EQ(value, c.file);
        EXPECT_EQ(d.active, c.active);
        EXPECT_EQ(d.programNr, c.program);
        EXPECT_EQ(d.replace, c.replace);
        EXPECT_EQ(d.left, c.left);
        EXPECT_EQ(d.top, c.top);
    }
}

TEST(ArrVstChains, ChainsRoundTripAndUnlistedPlugInsStayUnloaded)
{
    const auto dir = testsupport::FreshTempDir("arr_vst_chains");
    // Only these two plug-ins are in the catalogue; "wide" is left out so that its entry can be
    // refused later.
    vsttest::Rack rack(dir, {Fixture("gain"), Fixture("noreplace")});
    TVstBuses& buses = *rack.buses;
    TVstPlugIn* a = rack.AddEffect(1, Fixture("gain"));
    TVstPlugIn* b = rack.AddEffect(1, Fixture("gain"), false);
    TVstPlugIn* c = rack.AddEffect(kMainExBus, Fixture("noreplace"));
    ASSERT_TRUE(a && b && c);
    b->SetProgram(2);
    buses.Chain(1)[0].chk = false;
    buses.Chain(1)[1].xpos = 120, buses.Chain(1)[1].ypos = 80;
    buses.Chain(1)[1].visible = true;
    buses.UseMode = kUseToFile;
    buses.BypassAll = true;

    platform::MemIniFile first((dir / "song.c2arr").string());
    // A leftover entry for a bus without effects: saving has to clear it, or the plug-in would
    // come back on the next read.
    first.WriteString("VST Bus20 Effects", "Old(1)", "stale");
    mainwindow::SaveVSTConfig(buses, first);
    first.WriteBool("VST Effects", "Bypass all", true);
    const std::string gain = Fixture("gain");
    // After the path come active, program, replace, left, top and visible. The first slot was
    // unchecked, giving 0?0?1?0?0?0; the second has program 2, no replace, position 120,80 and an
    // open window, giving 1?2?0?120?80?1.
    EXPECT_EQ(first.ReadSectionPairs("VST Bus1 Effects"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"cvtest-gain(1)", gain + "?0?0?1?0?0?0"}, {"cvtest-gain(2)", gain + "?1?2?0?120?80?1"}}));
    EXPECT_EQ(first.ReadString("VST Main X Effects", "Use mode", ""), "2");
    EXPECT_TRUE(first.ReadSection("VST Bus20 Effects").empty());
    // An entry for a plug-in outside the catalogue.
    first.WriteString("VST Bus2 Effects", "Wide(1)", Fixture("wide") + "?1?0?1?0?0?0");

    // Usage is cleared first so that the removal finds every plug-in unused. Bypass and use mode
    // are then set to the opposite of what was saved, so the checks pass only if the read restores
    // them.
    buses.ClearVSTUsage();
    buses.RemoveVSTNotUsed();
    buses.BypassAll = false;
    buses.UseMode = kUseForBoth;
    mainwindow::ReadVSTEffects(buses, first);
    EXPECT_TRUE(buses.BypassAll);
    EXPECT_EQ(buses.UseMode, kUseToFile);
    EXPECT_EQ(buses.CurrentBus, kMainBus);
    ASSERT_EQ(buses.Chain(1).size(), 2u);
    // Both slots name the same plug-in file, yet each needs its own instance, or program and
    // window state would be shared.
    EXPECT_NE(buses.Chain(1)[0].eff, buses.Chain(1)[1].eff);
    EXPECT_EQ(buses.Chain(1)[1].eff->Instance, 2);
    EXPECT_TRUE(buses.Chain(1)[1].visible);
    EXPECT_TRUE(buses.Chain(2).empty());
    EXPECT_EQ(rack.host.VstPlugIns().Count(), 3) << "the unlisted plug-in was not loaded";

    // The refused plug-in is in no chain, so the second save cannot write it; its entry has to go
    // before the texts are compared.
    first.EraseSection("VST Bus2 Effects");
    platform::MemIniFile second((dir / "again.c2arr").string());
    mainwindow::SaveVSTConfig(buses, second);
    second.WriteBool("VST Effects", "Bypass all", buses.BypassAll);
    // The emptied section could still show as a bare heading in the first text, which the second
    // file never had.
    first.EraseSection("VST Bus20 Effects");
    EXPECT_EQ(Text(second), Text(first));
}
