/*
 * Checks that reverb and equaliser settings survive the trip into ini text and back, and that odd
 * values in such text are limited, zeroed or refused. Each test builds a MemIniFile from a string,
 * runs the save or load functions on it and compares fields or the resulting text. Reverb lines
 * hold four comma-separated parts and equaliser lines eleven, the last being the enabled flag,
 * while preset lines hold ten gains and no flag. The literal strings therefore fix the stored
 * format.
 */
#include "engine/EffectsIni.h"

#include <gtest/gtest.h>

using namespace engine;
using platform::MemIniFile;

namespace {
// Leaves Defined alone, so a test can see what the loader itself does with that field.
void Put(TReverbSettings& s, int amount, int width, int room, bool enabled)
{
    s.Amount = amount;
    s.Width = width;
    s.Room = room;
    s.Enabled = enabled;
}
} // namespace

TEST(DspEffectsIni, ReverbLinesRoundTrip)
{
    TReverbSettings main, ch5, back;
    Put(main, 50, 80, 3, false);
    Put(ch5, 30, 80, 3, true);
    MemIniFile arr = MemIniFile::FromText("");
    // The channel number picks the key: -1 is stored under "Default", 5 under "Chnl 5".
    SaveReverbSettings(main, -1, arr);
    SaveReverbSettings(ch5, 5, arr);
    const std::string text = arr.ToText();
    EXPECT_NE(text.find("[Reveerb]"), std::string::npos);
    EXPECT_NE(text.find("Default=50,80,3,0"), std::string::npos);
    EXPECT_NE(text.find("Chnl 5=30,80,3,1"), std::string::npos);

    MemIniFile reread = MemIniFile::FromText(text);
    // These start values differ from the stored channel 5 line in all four fields, so a field the
    // loader skipped would show up.
    Put(back, 1, 2, 0, false);
    LoadReverbSettings(back, 5, reread);
    EXPECT_EQ(back.Amount, 30);
    EXPECT_EQ(back.Width, 80);
    EXPECT_EQ(back.Room, 3);
    EXPECT_TRUE(back.Enabled);
    EXPECT_TRUE(back.Defined);

    TReverbSettings untouched;
    Put(untouched, 11, 22, 1, true);
    LoadReverbSettings(untouched, 9, reread); // missing key
    EXPECT_EQ(untouched.Amount, 11);
    EXPECT_FALSE(untouched.Defined);
}

TEST(DspEffectsIni, ReverbValuesFromFilesAreChecked)
{
    struct Case
    {
        const char* value;
        bool defined;
        int amount, width, room;
        bool enabled;
    };
    // In the second row the width -5 rises to 0, the room 999 drops to 5 and the flag 2 counts as
    // on. The 14-digit amount becomes 0, not 100: a number too large to read is treated like text,
    // not limited.
    const Case cases[] = {
        {"1000,80,3,1", true, 100, 80, 3, true}, // limited to the dialog's ranges
        {"30,-5,999,2", true, 30, 0, 5, true},
        {"abc,80,3,0", true, 0, 80, 3, false}, // unreadable part: 0
        {"99999999999999,80,3,1", true, 0, 80, 3, true},
        {"30,80,3", false, 7, 7, 1, false}, // wrong part count: only Defined changes
        {"30,80,3,1,1", false, 7, 7, 1, false},
        {"", false, 7, 7, 1, false},
    };
    for (const auto& c : cases) {
        MemIniFile arr = MemIniFile::FromText(std::string("[Reveerb]\nChnl 2=") + c.value + "\n");
        TReverbSettings s;
        Put(s, 7, 7, 1, false);
        // Starts true so that a refused line has to clear it; the 7, 7, 1, false above are the
        // values the refused rows expect to find again.
        s.Defined = true;
        LoadReverbSettings(s, 2, arr);
        EXPECT_EQ(s.Defined, c.defined) << c.value;
        EXPECT_EQ(s.Amount, c.amount) << c.value;
        EXPECT_EQ(s.Width, c.width) << c.value;
        EXPECT_EQ(s.Room, c.room) << c.value;
        EXPECT_EQ(s.Enabled, c.enabled) << c.value;
    }
}

TEST(DspEffectsIni, EqualizerLinesRoundTrip)
{
    TEqualizer eq, flat, back;
    InitEqualizer(eq, 3);
    InitEqualizer(flat, -1);
    InitEqualizer(back, 3);
    for (int i = 0; i < kEqBands; ++i)
        SetEqualizerGain(eq, i, TGains{3, 0, 0, 0, 0, 0, 0, 0, 0, -2}[i]);
    eq.Enabled = true;
    // Being enabled does not save a flat equaliser's line; the gains alone decide.
    flat.Enabled = true;

    // The old Default line is there to be removed by the flat save below. Without it, the check
    // that no "Default=" remains would prove nothing.
    MemIniFile arr = MemIniFile::FromText("[Equalizer10]\nDefault=1,1,1,1,1,1,1,1,1,1,1\n");
    SaveEqualizerSettings(eq, arr);
    SaveEqualizerSettings(flat, arr); // all gains 0: the line goes
    const std::string text = arr.ToText();
    EXPECT_NE(text.find("Chnl 3=3,0,0,0,0,0,0,0,0,-2,1"), std::string::npos);
    EXPECT_EQ(text.find("Default="), std::string::npos);

    LoadEqualizerSettings(back, MemIniFile::FromText(text));
    EXPECT_EQ(back.CurrentGains(), eq.CurrentGains());
    EXPECT_EQ(back.GainsFromArr, eq.CurrentGains());
    EXPECT_TRUE(back.Enabled);
    EXPECT_TRUE(back.GotFromArr);

    TEqualizer none;
    InitEqualizer(none, -1);
    // Set by hand, because a fresh record could not show whether a missing line leaves the flag as
    // it was.
    none.GotFromArr = true;
    LoadEqualizerSettings(none, MemIniFile::FromText(text)); // no line: unchanged
    EXPECT_TRUE(none.GotFromArr);
}

TEST(DspEffectsIni, EqualizerValuesFromFilesAreChecked)
{
    struct Case
    {
        const char* value;
        bool got;
        TGains gains;
        bool enabled;
    };
    // In the second row 99 and -99 are limited to 15 and -15 and the unreadable x gives 0, yet the
    // line is still accepted because it has eleven parts. The flag is compared as text, so "01"
    // does not switch the equaliser on.
    const Case cases[] = {
        {"3,0,0,0,0,0,0,0,0,-2", false, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, false}, // ten parts: refused
        {"99,-99,x,0,0,0,0,0,0,1,1", true, {15, -15, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"1,1,1,1,1,1,1,1,1,1,01", true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false}, // enabled only by "1"
        {"1,1,1,1,1,1,1,1,1,1,1,1", false, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, false},
    };
    for (const auto& c : cases) {
        TEqualizer eq;
        InitEqualizer(eq, 0);
        // Band -1 sets all ten gains. The fives mark a record that a refused line must not alter,
        // while GotFromArr has to fall back to false.
        SetEqualizerGain(eq, -1, 5);
        eq.GotFromArr = true;
        LoadEqualizerSettings(eq,
                              MemIniFile::FromText(std::string("[Equalizer10]\nChnl 0=") + c.value + "\n"));
        EXPECT_EQ(eq.GotFromArr, c.got) << c.value;
        EXPECT_EQ(eq.CurrentGains(), c.gains) << c.value;
        EXPECT_EQ(eq.Enabled, c.enabled) << c.value;
    }
}

TEST(DspEffectsIni, SettingsFilePresets)
{
    MemIniFile settings = MemIniFile::FromText("[Equalizer10]\n"
                                               "Rock=4,3,0,-2,-3,-1,2,4,5,5\n"
                                               "Broken=1,2,3\n"
                                               "Loud=20,0,0,0,0,0,0,0,0,0\n"
                                               "WithEnabled=1,1,1,1,1,1,1,1,1,1,1\n");
    auto presets = ReadEqualizerPresets(settings);
    // Only lines with exactly ten parts count as presets: Broken has three and WithEnabled eleven,
    // so both are skipped without stopping the read.
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].first, "Rock");
    EXPECT_EQ(presets[0].second, TGains({4, 3, 0, -2, -3, -1, 2, 4, 5, 5}));
    EXPECT_EQ(presets[1].first, "Loud");
    EXPECT_EQ(presets[1].second[0], 15);

    EXPECT_TRUE(WriteEqualizerPreset(settings, "Soft", TGains{-1, -2, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Names that could not come back as the same ini key: empty, split at the equals sign, taken
    // for a section header, broken over two lines, or starting with a blank.
    for (const char* bad : {"", "a=b", "[x]", "two\nlines", " padded"})
        EXPECT_FALSE(WriteEqualizerPreset(settings, bad, TGains{})) << bad;
    DeleteEqualizerPreset(settings, "Rock");
    // Reading from the written text, not from the object, shows that the added and deleted presets
    // reach the output. The new one follows those already there.
    presets = ReadEqualizerPresets(MemIniFile::FromText(settings.ToText()));
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].first, "Loud");
    EXPECT_EQ(presets[1].first, "Soft");
    EXPECT_EQ(presets[1].second, TGains({-1, -2, 0, 0, 0, 0, 0, 0, 0, 0}));
}
