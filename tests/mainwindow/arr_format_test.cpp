// Value encodings of the arrangement file, read and written.
#include "mainwindow/ArrFormat.h"
#include "platform/IniFile.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

using namespace mainwindow;

namespace {

// Both channels are 2, so a 2 in a result means the channel item left the track alone. With the
// two equal, FormatExtras writes -1 for the channel.
song::TrackInfoRec FreshTrack()
{
    song::TrackInfoRec t;
    t.ResetForOpen(1);
    t.MidiChnl = t.DefMidiChnl = 2;
    return t;
}

} // namespace

TEST(ArrVersion, FileKindAndVersionKey)
{
    struct Case
    {
        const char* file;
        const char* text;
        int expected;
    } cases[] = {
        {"a.c2arr", "[File]\nVersion=950\n", 2000}, // the new kind ignores the key
        {"a.C2ARR", "", 2000},
        {"a.cvarr", "[File]\nVersion=1030\n", 1030},
        {"a.cvarr", "[file]\nversion=974\n", 974}, // names without letter case
        {"a.cvarr", "[File]\nVersion=\n", 0},      // empty: every migration
        {"a.cvarr", "[File]\nVersion=abc\n", 0},
        {"a.cvarr", "[Arrangement]\n", 2015}, // missing: the running version
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(c.text);
        EXPECT_EQ(ArrangementVersion(ini, c.file, 2015), c.expected) << c.file << " " << c.text;
    }
    // Dropping the dots gives the same number that the loop above passes as the running version.
    EXPECT_EQ(VersionWithoutDots("2.0.1.5"), "2015");
    // The two numbers differ so that the result shows which one was taken: the last argument at
    // version 1326, the middle one from 1327.
    EXPECT_EQ(TrackKeyNumber(1326, 7, 3), 3);
    EXPECT_EQ(TrackKeyNumber(1327, 7, 3), 7);
    EXPECT_EQ(TrackKey(3, "extras"), "Track 3 extras");
}

// Items count from 0: volume, pan and transpose come first, the channel is item 6, the filter item
// 7 and the volume in hundredths of a dB item 10. When item 10 is present it decides both volume
// fields, so 127 with -2400 ends as volume 0. Without it the dB value is derived from item 0.
TEST(ArrExtras, ItemsAndVolumeRules)
{
    struct Case
    {
        const char* text;
        int version;
        int newVol, newVolDB, pan, transpose, lpf, chnl;
    } cases[] = {
        {"127,0,0,0,0,1,-1,255,0,1000,0,", 2000, 127, 0, 0, 0, 255, 2},
        {"127,0,0,0,0,1,-1,255,0,1000,-2400,", 2000, 0, -2400, 0, 0, 255, 2},
        {"64,5,-3,0,0,1,-1,100,0,1000", 2000, 64, -593, 5, -3, 100, 2}, // ten items: derived
        {"64", 2000, 64, -593, 0, 0, 255, 2},
        {"127,0,0,0,0,1,-1,255,0,1000,6.00", 2000, 254, 600, 0, 0, 255, 2}, // decimal item 10
        {"127,0,0,0,0,1,7,255", 2000, 127, 0, 0, 0, 255, 7},                // channel item
        {"127,0,0,0,0,1,7,255", 974, 127, 0, 0, 0, 255, 2},                 // ignored in 974
        {"127,0,0,0,0,1,40,255", 2000, 127, 0, 0, 0, 255, 2},               // out of range
        {"127,0,0,0,0,1,x,255", 2000, 127, 0, 0, 0, 255, 2},                // unparsable: -1
        {"100", 950, 127, 0, 0, 0, 255, 2}, // old: rescaled by the file volume 100
        {"90000,300,99,0,0,1,-1,999", 2000, 2032, 2400, 127, 24, 255, 2}, // clamped
        {" 127 , , 4", 2000, 127, 0, 4, 0, 255, 2},                       // blanks and empty items skipped
    };
    for (const Case& c : cases) {
        song::TrackInfoRec t = FreshTrack();
        // This matters to the version 950 row alone: 100 against a file volume of 100 is full
        // level and becomes 127. The later versions take item 0 as it stands.
        t.DefVol = 100;
        ApplyExtras(c.text, c.version, t);
        EXPECT_EQ(t.NewVol, c.newVol) << c.text;
        EXPECT_EQ(t.NewVolDB, c.newVolDB) << c.text;
        EXPECT_EQ(t.NewPan, c.pan) << c.text;
        EXPECT_EQ(t.Transpose, c.transpose) << c.text;
        EXPECT_EQ(t.LPFIlterAmount, c.lpf) << c.text;
        EXPECT_EQ(t.MidiChnl, c.chnl) << c.text;
    }
}

// Strictness goes by item. Volume, pan, item 4 and the filter throw on text that is no integer,
// while the channel item takes such text as -1 and item 10 accepts a decimal.
TEST(ArrExtras, NonIntegerItemsAreErrors)
{
    for (const char* text : {"abc", "127,x", "127,0,0,0,1.5", "127,0,0,0,0,1,-1,big"}) {
        song::TrackInfoRec t = FreshTrack();
        EXPECT_THROW(ApplyExtras(text, 2000, t), ArrValueError) << text;
    }
    // Items that are not read may hold anything.
    song::TrackInfoRec t = FreshTrack();
    // Items 5, 8 and 9 hold text here, so the reader must not convert the whole list up front.
    EXPECT_NO_THROW(ApplyExtras("127,0,0,0,0,zz,-1,255,zz,zz", 2000, t));
}

// A file volume of 0 gives no ratio to rescale by, so the old value 80 has to stay.
TEST(ArrExtras, OldFileWithoutFileVolumeIsNotRescaled)
{
    song::TrackInfoRec t = FreshTrack();
    t.DefVol = 0;
    ApplyExtras("80", 950, t);
    EXPECT_EQ(t.NewVol, 80);
}

TEST(ArrExtras, WrittenFormReadsBack)
{
    song::TrackInfoRec t = FreshTrack();
    // Setting one volume field does not update the other, so the test fills in a matching pair: 64
    // belongs to -593.
    t.NewVolDB = -593;
    t.NewVol = 64;
    t.NewPan = -20;
    t.Transpose = 5;
    t.VelDyn = 30;
    t.Groove = 2;
    t.MidiChnl = 18;
    t.LPFIlterAmount = 90;
    t.FineTune = 1.0f;
    std::string text = FormatExtras(t);
    EXPECT_EQ(text, "64,-20,5,30,2,1,18,90,0,1000,-593,");
    song::TrackInfoRec back = FreshTrack();
    ApplyExtras(text, 2000, back);
    EXPECT_EQ(back.NewVol, 64);
    EXPECT_EQ(back.NewVolDB, -593);
    EXPECT_EQ(back.NewPan, -20);
    EXPECT_EQ(back.MidiChnl, 18);
    EXPECT_EQ(FormatExtras(FreshTrack()), "127,0,0,0,0,1,-1,255,0,1000,0,");
}

// The scale is 600 per doubling, not the exact 602: 600 gives 2 * 127 = 254 and 2400 gives 16 *
// 127 = 2032. Likewise 64 is 600 * log2(64 / 127), about -593. The bottom is a special case: -2400
// means silence and gives 0, though the formula alone would give about 8.
TEST(ArrVolume, StepsAndSilence)
{
    EXPECT_EQ(VolDBFromVol(127), 0);
    EXPECT_EQ(VolDBFromVol(64), -593);
    EXPECT_EQ(VolDBFromVol(7), -2400); // below 6 % of unity
    EXPECT_EQ(VolFromVolDB(-2400), 0);
    EXPECT_EQ(VolFromVolDB(600), 254);
    EXPECT_EQ(VolFromVolDB(2400), 2032);
}

// An entry without a file name comes back with an empty one, even when it is the first. The parser
// does not fill in the name before it, so that is left to the caller. The colon between bank and
// preset is looked for after the ">", which keeps the one in "C:" out of it.
TEST(ArrSf2Prog, EntriesAndFileParts)
{
    struct Case
    {
        const char* text;
        std::vector<ProgEntry> expected;
    } cases[] = {
        {"C:\\Banks\\Piano.sf2>0:1; 0:5; D:\\Kits\\Drums.sf2>128:0",
         {{"C:\\Banks\\Piano.sf2", 0, 1}, {"", 0, 5}, {"D:\\Kits\\Drums.sf2", 128, 0}}},
        {"/home/u/banks/Piano.sf2>0:1; 0:5", {{"/home/u/banks/Piano.sf2", 0, 1}, {"", 0, 5}}},
        {"0:5", {{"", 0, 5}}},
        {"/b/My?Bank.sf2>8:12", {{"/b/My;Bank.sf2", 8, 12}}},    // "?" stands for ";"
        {"/b/a>b.sf2>1:2", {{"/b/a>b.sf2", 1, 2}}},              // the last ">" ends the file
        {"/b/x.sf2>x:y; 3:4", {{"/b/x.sf2", 0, 0}, {"", 3, 4}}}, // unparsable numbers are 0
        {"", {}},
        {";;;", {}},
    };
    for (const Case& c : cases) {
        std::vector<ProgEntry> got = ParseSf2Prog(c.text);
        // The loop indexes both lists, so a difference in length has to end the test here.
        ASSERT_EQ(got.size(), c.expected.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].file, c.expected[i].file) << c.text << " #" << i;
            EXPECT_EQ(got[i].bank, c.expected[i].bank) << c.text << " #" << i;
            EXPECT_EQ(got[i].preset, c.expected[i].preset) << c.text << " #" << i;
        }
    }
}

TEST(ArrSf2Prog, WriterElidesRepeatedFilesAndSurvivesSemicolons)
{
    std::vector<ProgEntry> entries{
        {"/b/Piano;1.sf2", 0, 1}, {"/b/Piano;1.sf2", 0, 5}, {"/k/Drums.sf2", 128, 0}};
    std::optional<std::string> text = FormatSf2Prog(entries);
    ASSERT_TRUE(text);
    // The second entry has the same file as the first and is written as numbers alone; a changed
    // file is named again.
    EXPECT_EQ(*text, "/b/Piano?1.sf2>0:1; 0:5; /k/Drums.sf2>128:0");
    std::vector<ProgEntry> back = ParseSf2Prog(*text);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].file, "/b/Piano;1.sf2");
    EXPECT_EQ(back[1].file, "");
    EXPECT_EQ(back[1].preset, 5);
    EXPECT_EQ(back[2].file, "/k/Drums.sf2");
    // A name the form cannot carry is refused rather than written wrong.
    EXPECT_FALSE(FormatSf2Prog({{"/b/what?.sf2", 0, 0}}));
    EXPECT_FALSE(FormatSf2Prog({{"/b/two\nlines.sf2", 0, 0}}));
}

TEST(ArrLists, PlayFlagsPanSpreadBusesRegion)
{
    // Empty items add no flag, so the comma that FormatFlagList puts in front does no harm when
    // the text is read back.
    EXPECT_EQ(ParseFlagList(",1,0,1"), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ParseFlagList(" 1 ,, 0"), (std::vector<bool>{true, false}));
    EXPECT_EQ(FormatFlagList({true, false, true}), ",1,0,1");

    PanSpread ps = ParsePanSpread("2,75,150,1");
    EXPECT_EQ(ps.type, 2);
    EXPECT_EQ(ps.left, 75);
    EXPECT_EQ(ps.right, 150);
    EXPECT_TRUE(ps.noPan);
    EXPECT_EQ(FormatPanSpread(ps), "2,75,150,1");
    EXPECT_THROW(ParsePanSpread("1,2,3"), ArrValueError);
    EXPECT_THROW(ParsePanSpread("1,2,x,0"), ArrValueError);
    EXPECT_EQ(ParsePanSpread("9,999,-5,0").left, 200); // clamped to the window's range

    // Items fill the table from channel 0, and channels past the end of the text stay at 0.
    ChannelBusTable buses = ParseChannelBuses("1,0,3");
    EXPECT_EQ(buses[0], 1);
    EXPECT_EQ(buses[2], 3);
    EXPECT_EQ(buses[31], 0);
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "2,";
    EXPECT_EQ(ParseChannelBuses(many)[31], 2); // items beyond 32 are ignored
    EXPECT_THROW(ParseChannelBuses("1,a"), ArrValueError);
    EXPECT_EQ(ParseChannelBuses(FormatChannelBuses(buses)), buses);

    int bar = 0, beat = 0;
    EXPECT_TRUE(ParseBarBeat("5,2", bar, beat));
    EXPECT_EQ(bar, 5);
    EXPECT_EQ(beat, 2);
    // Text that is no number gives 1 and still counts as success; a missing second item is what
    // fails. Both variables hold 5 and 2 from the call before, so the ones prove they were
    // written.
    EXPECT_TRUE(ParseBarBeat("x,y", bar, beat));
    EXPECT_EQ(bar, 1);
    EXPECT_EQ(beat, 1);
    EXPECT_FALSE(ParseBarBeat("5", bar, beat));
}

TEST(ArrNumbers, FloatsAndTempoFactor)
{
    struct Case
    {
        const char* text;
        char separator;
        std::optional<double> expected;
    } cases[] = {
        {"0.8", '.', 0.8},           {"0,8", '.', 0.8}, // written where the separator is ","
        {"1,25", ',', std::nullopt}, // stops at the user's own separator: as the old program did
        {"abc", '.', std::nullopt},  {"", '.', std::nullopt}, {"1E-5", '.', 1e-5},
    };
    for (const Case& c : cases) {
        std::optional<double> v = GetFloatVal(c.text, c.separator);
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.expected) << c.text;
        }
    }
    // The factor is stored as the bit pattern of a 32-bit float, not as a rounded number:
    // 1065353216 is 0x3F800000, which is 1.0, and 1069547520 is 0x3FC00000, which is 1.5.
    EXPECT_EQ(BitsFromFactor(1.0f), 1065353216);
    EXPECT_EQ(FactorFromBits(1069547520), 1.5f);
}

// In version 1030 item 3 keeps its index but item 4 moves to 5, which is hidden and so cannot be
// used. Version 2000 leaves 4 as it is.
TEST(ArrMixerState, OldMenuAndHiddenItems)
{
    EXPECT_EQ(MixerStateIndex(4, 1030), 5);
    EXPECT_FALSE(MixerStateUsable(MixerStateIndex(4, 1030))); // hidden "LP filter type"
    EXPECT_EQ(MixerStateIndex(4, 2000), 4);
    EXPECT_TRUE(MixerStateUsable(4));
    EXPECT_EQ(MixerStateIndex(3, 1030), 3);
    EXPECT_FALSE(MixerStateUsable(-1));
    EXPECT_FALSE(MixerStateUsable(7));
}

TEST(ArrAutomation, LanesReadAndWrite)
{
    auto ini = platform::MemIniFile::FromText("[MainVolL Auto]\nCount=4\n0=80;0\n2=-5;1234567890123\n3=x;9\n"
                                              "Scale=1\n[BPM Auto]\nCount=3\n0=1.50;96\n1=0,75;192\n2=fast;300\n"
                                              "[MainVolR Auto]\nCount=999999999\n");
    // Points without a number (a missing key, "x", "fast") are left out.
    std::vector<AutoPoint> l = ReadVolAuto(ini, "L");
    // Count=4 covers keys 0 to 3. Key 1 is missing and key 3 has no number, so the second point
    // comes from key 2.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].IValue, 80);
    EXPECT_EQ(l[1].IValue, -5);
    EXPECT_EQ(l[1].When, 123456789); // at most nine digits of time
    EXPECT_EQ(ReadVolAutoScale(ini), 1);
    std::vector<AutoPoint> bpm = ReadBPMAuto(ini);
    ASSERT_EQ(bpm.size(), 2u);
    EXPECT_FLOAT_EQ(bpm[0].SValue, 1.5f);
    EXPECT_EQ(bpm[0].When, 96);
    // A comma also serves as the decimal sign in a lane's value, so "0,75" is read as 0.75.
    EXPECT_FLOAT_EQ(bpm[1].SValue, 0.75f);
    EXPECT_TRUE(ReadVolAuto(ini, "R").empty()); // a huge count of nothing is read quickly
    EXPECT_FALSE(ReadVolAutoScale(platform::MemIniFile::FromText("[MainVolL Auto]\nCount=0\n")));
    // The text puts the value before the time, the reverse of the order in which the point's
    // fields are filled here.
    EXPECT_EQ(FormatVolPoint({480, 80, 0}), "80;480");
    EXPECT_EQ(FormatBPMPoint({192, 0, 1.5f}), "1.50;192");
}
