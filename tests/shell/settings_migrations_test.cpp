// Conversions of older settings keys.
#include "platform/IniFile.h"
#include "shell/SettingsMigrations.h"

#include <gtest/gtest.h>

using namespace shell;

// Feeds older settings text to the conversion functions and compares the results with a table of
// cases. The MIDI input and play control conversions also rewrite the settings, so those tests
// check what is stored afterwards; the scroll modes and the default output port are judged by the
// returned values alone. Each case parses its own text in memory, so no case sees the changes of
// another.
TEST(SettingsMigrations, MidiInputPort)
{
    struct Case
    {
        const char* text;
        int port;
        const char* after; // [Options] as text after the migration
    };
    // A usable new key wins and leaves the old one in place, as with 2 against 5. Otherwise the
    // old value moves and its key goes. Unlike -2, a stored -1 is a real choice and stays.
    const Case cases[] = {
        {"", 0, "MidiInputPort0=0\n"},                                     // new file: first device
        {"MidiInputPort=3\n", 3, "MidiInputPort0=3\n"},                    // moved over
        {"MidiInputPort0=-2\nMidiInputPort=1\n", 1, "MidiInputPort0=1\n"}, // -2 counts as missing
        {"MidiInputPort0=2\nMidiInputPort=5\n", 2, "MidiInputPort0=2\nMidiInputPort=5\n"},
        {"MidiInputPort0=-1\n", -1, "MidiInputPort0=-1\n"},
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(std::string("[Options]\n") + c.text);
        EXPECT_EQ(MigrateMidiInputPort(ini), c.port) << c.text;
        std::string values;
        // The whole section is joined and compared, so an old key left behind or an extra key
        // fails too.
        for (const auto& line : ini.ReadSectionValues("Options"))
            values += line + "\n";
        EXPECT_EQ(values, c.after) << c.text;
    }
}

TEST(SettingsMigrations, PlayControls)
{
    struct Case
    {
        const char* text;
        bool show;
        bool legacySectionLeft, legacyKeyLeft;
        const char* stored; // [Play Control] "Show" afterwards
    };
    // In the third case the new section already has a value, so the old key is neither used nor
    // removed. In the last one the older section is empty but still wins: its missing "Show" reads
    // as true and replaces the stored 0.
    const Case cases[] = {
        {"", true, false, false, "1"},
        {"[Options]\nShow Play Controls=0\n", false, false, false, "0"},
        {"[Play Control]\nShow=0\n[Options]\nShow Play Controls=1\n", false, false, true, "0"},
        // The older section wins once, is copied and disappears.
        {"[Play Controls]\nShow=0\n[Play Control]\nShow=1\n", false, false, false, "0"},
        {"[Play Controls]\n[Play Control]\nShow=0\n", true, false, false, "1"},
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(c.text);
        EXPECT_EQ(MigratePlayControls(ini), c.show) << c.text;
        EXPECT_EQ(ini.SectionExists("Play Controls"), c.legacySectionLeft) << c.text;
        EXPECT_EQ(ini.ValueExists("Options", "Show Play Controls"), c.legacyKeyLeft) << c.text;
        // The fallback "?" matches no expected value, so a key that was never stored fails.
        EXPECT_EQ(ini.ReadString("Play Control", "Show", "?"), c.stored) << c.text;
    }
}

TEST(SettingsMigrations, ScrollModes)
{
    struct Case
    {
        const char* text;
        ScrollTo to;
        ScrollSmooth smooth;
        bool smoothEnabled;
    };
    // Modes 0, 1 and 2 give Nothing, Beat and Tick. A mode of -1 counts as missing, so the smooth
    // mode beside it is ignored as well. Smooth scrolling is enabled only in the cases that end at
    // Tick.
    const Case cases[] = {
        {"", ScrollTo::Tick, ScrollSmooth::Smooth, true},
        {"Scroll smooth mode=2\n", ScrollTo::Tick, ScrollSmooth::Smooth, true}, // read only with a mode
        {"Scroll mode=2\nScroll smooth mode=2\n", ScrollTo::Tick, ScrollSmooth::BarWise, true},
        {"Scroll mode=1\nScroll smooth mode=1\n", ScrollTo::Beat, ScrollSmooth::PageWise, false},
        {"Scroll mode=0\n", ScrollTo::Nothing, ScrollSmooth::Smooth, false},
        {"Scroll mode=-1\nScroll smooth mode=1\n", ScrollTo::Tick, ScrollSmooth::Smooth, true},
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(std::string("[Pianoroll]\n") + c.text);
        MigratedSettings out;
        ReadScrollModes(ini, out);
        EXPECT_EQ(out.scrollTo, c.to) << c.text;
        EXPECT_EQ(out.scrollSmooth, c.smooth) << c.text;
        EXPECT_EQ(out.scrollSmoothEnabled, c.smoothEnabled) << c.text;
    }
}

TEST(SettingsMigrations, DefaultMidiOutPort)
{
    // "Synth A" is listed at 0 and 2, so the result shows which duplicate is taken.
    const std::vector<std::string> devices = {"Synth A", "Port B", "Synth A"};
    struct Case
    {
        const char* text;
        int port;
        bool always;
    };
    // The port is an index into the device list, -1 for none. "Use always" counts only together
    // with a device that was found: for "Gone" it is dropped although it is stored as 1.
    const Case cases[] = {
        {"", -1, false},
        {"Use always=1\n", -1, false}, // read only with a name
        {"Port name=Port B\nUse always=1\n", 1, true},
        {"Port name=Synth A\nUse always=1\n", 2, true}, // the last device of that name
        {"Port name=Gone\nUse always=1\n", -1, false},  // no such device
        {"Port name=Port B\n", 1, false},
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(std::string("[Default MIDI Out Port]\n") + c.text);
        const DefaultMidiOut out = ReadDefaultMidiOut(ini, devices);
        EXPECT_EQ(out.port, c.port) << c.text;
        EXPECT_EQ(out.always, c.always) << c.text;
    }
}
