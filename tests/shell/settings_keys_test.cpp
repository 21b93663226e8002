// The settings catalogue: every key reads its default when missing and reads back what was written.
#include "platform/IniFile.h"
#include "shell/SettingsKeys.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <set>

using namespace shell;

namespace {

// Checks the catalogue's lookup and defaults, a round trip through a file, malformed values and
// the readers that narrow a stored number. SampleValue makes a text from a key's type and its
// position, WriteSample stores it through the writer for that type, and ReadBack turns the typed
// result into text again, so keys of different types can be compared as strings. The three
// switches must therefore agree on the text form of each type: a new type needs a case in all of
// them.
std::string SampleValue(const SettingKey& key, int variant)
{
    switch (key.type) {
    case SettingType::Bool:
        // The opposite of the default, so a read that falls back to the default is noticed.
        return key.defaultValue == "1" ? "0" : "1";
    case SettingType::Int:
        // Position 0 gives -7, position 7 gives 0 and position 9 gives 2, so negative numbers are
        // written and read as well.
        return std::to_string(-7 + variant);
    case SettingType::Float:
        return "0.25";
    case SettingType::Date:
        // The remainder keeps the day to one digit from 1 to 9: variant 8 gives day 09, variant 9
        // starts again at 01.
        return "2026-03-0" + std::to_string(1 + variant % 9);
    case SettingType::String:
        // The value would come back changed if the file code took its semicolon as a comment or
        // its second "=" as a separator.
        return "value " + std::to_string(variant) + " C:\\Songs\\a;b=c";
    }
    return {};
}

// Expects text made by SampleValue for the same key: std::stoi and std::stod throw when the text
// does not start with a number.
void WriteSample(platform::MemIniFile& ini, const SettingKey& key, const std::string& value)
{
    switch (key.type) {
    case SettingType::Bool:
        WriteBool(ini, key, value == "1");
        break;
    case SettingType::Int:
        WriteInt(ini, key, std::stoi(value));
        break;
    case SettingType::Float:
        WriteFloat(ini, key, std::stod(value));
        break;
    case SettingType::Date:
    case SettingType::String:
        WriteString(ini, key, value);
        break;
    }
}

std::string ReadBack(const platform::MemIniFile& ini, const SettingKey& key)
{
    switch (key.type) {
    case SettingType::Bool:
        return ReadBool(ini, key) ? "1" : "0";
    case SettingType::Int:
        return std::to_string(ReadInt(ini, key));
    case SettingType::Float:
        // 0.25 is exact in binary, so comparing with == is sound here. Another result becomes "?"
        // and fails the comparison in the test.
        return ReadFloat(ini, key) == 0.25 ? "0.25" : "?";
    case SettingType::Date:
    case SettingType::String:
        return ReadString(ini, key);
    }
    return {};
}

} // namespace

TEST(SettingsCatalogue, KeysAreUniqueAndFindable)
{
    std::set<std::pair<std::string, std::string>> seen;
    for (const SettingKey* key : SettingsCatalogue()) {
        auto id = std::make_pair(std::string(key->section), std::string(key->key));
        // insert reports false when the same section and key were already seen.
        EXPECT_TRUE(seen.insert(id).second) << key->section << "/" << key->key;
        // Lookups ignore letter case and blanks around the names, as the file does.
        std::string upper(key->key);
        // std::toupper is undefined for negative values, hence the step through unsigned char.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Comparing the pointer, not just the names, also catches two keys that differ only in
        // letter case, since one lookup cannot return both.
        EXPECT_EQ(FindSetting(" " + std::string(key->section) + " ", upper), key);
    }
    EXPECT_EQ(FindSetting("Options", "No such key"), nullptr);
    EXPECT_NE(FindSetting("options", "save midi in arranagement"), nullptr); // the stored spelling
}

TEST(SettingsCatalogue, MissingKeysReadTheirDefaults)
{
    auto ini = platform::MemIniFile::FromText("");
    EXPECT_TRUE(ReadBool(ini, keys::OpenLastFile));
    EXPECT_EQ(ReadInt(ini, keys::AudioOutputPort), -1);
    EXPECT_EQ(ReadInt(ini, keys::WindowState), 2);
    EXPECT_EQ(ReadInt(ini, keys::MetronomeVolume), 5);
    EXPECT_EQ(ReadInt(ini, keys::NoteCutShortTimeLegacy), 1014350479); // 0.015f as bits
    EXPECT_EQ(ReadString(ini, keys::OutputSampleRates), "11025,22050,44100,48000,96000,192000");
    EXPECT_EQ(ReadString(ini, keys::ProgramVersionKey), "2.0.0.0");
    EXPECT_DOUBLE_EQ(ReadFloat(ini, keys::LeftVolume2), 1.0);
}

TEST(SettingsCatalogue, EveryKeyRoundTripsThroughTheFile)
{
    const auto file = testsupport::FreshTempDir("settings_roundtrip") / "Corvalune.ini";
    {
        platform::MemIniFile ini(file.string());
        int variant = 0;
        for (const SettingKey* key : SettingsCatalogue())
            WriteSample(ini, *key, SampleValue(*key, variant++));
        ASSERT_TRUE(ini.UpdateFile());
    }
    // A second object built from the path reads what UpdateFile wrote, not the memory of the first
    // one.
    platform::MemIniFile reread(file.string());
    // Counting starts at 0 again and goes up once per key in the same catalogue order, which gives
    // each key the sample it was written with.
    int variant = 0;
    for (const SettingKey* key : SettingsCatalogue()) {
        const std::string expected = SampleValue(*key, variant++);
        EXPECT_EQ(ReadBack(reread, *key), expected) << key->section << "/" << key->key;
        // With a sample equal to the default, the check above would pass even if nothing had been
        // stored. An integer key with default -1 would hit this at position 6, as -7 + 6 = -1.
        EXPECT_NE(expected, key->defaultValue) << "sample must differ from the default";
    }
}

TEST(SettingsCatalogue, BadValuesReadAsDefaults)
{
    // "abc" and "x" are not integers, so the defaults -1 and true come back; 5 is an integer and
    // is read as true.
    auto ini = platform::MemIniFile::FromText("[Options]\nAudioOutputPort=abc\nOpen last file=x\n"
                                              "Show hints=5\n");
    EXPECT_EQ(ReadInt(ini, keys::AudioOutputPort), -1);
    EXPECT_TRUE(ReadBool(ini, keys::OpenLastFile));
    EXPECT_TRUE(ReadBool(ini, keys::ShowHints)); // any non-zero integer is true
}

TEST(SettingsCatalogue, NarrowedKeys)
{
    struct Case
    {
        const char* text;
        int bufferSize, bufferNumber;
        bool fromOne;
        int rootKey;
    };
    // Stored sizes 0 and 4 are kept, while -5 and 7 give the default 3. For the number, 1 falls
    // back to 4 but 20 is cut to 8. Channels count from one for 5 and 1, not for 0 or -3. Root
    // keys 7 and 11 are kept; 12 and -1 give 0.
    const Case cases[] = {
        {"", 3, 4, false, 0},
        {"Small Buffer Size=-5\nSmall Buffer Number=1\nMidi Channel Base=5\nTuning root key=12", 3, 4, true,
         0},
        {"Small Buffer Size=0\nSmall Buffer Number=2\nMidi Channel Base=1\nTuning root key=11", 0, 2, true,
         11},
        {"Small Buffer Size=7\nSmall Buffer Number=20\nMidi Channel Base=0\nTuning root key=-1", 3, 8, false,
         0},
        {"Small Buffer Size=4\nSmall Buffer Number=8\nMidi Channel Base=-3\nTuning root key=7", 4, 8, false,
         7},
    };
    for (const Case& c : cases) {
        auto ini = platform::MemIniFile::FromText(std::string("[Options]\n") + c.text);
        EXPECT_EQ(ReadSmallBufferSize(ini), c.bufferSize) << c.text;
        EXPECT_EQ(ReadSmallBufferNumber(ini), c.bufferNumber) << c.text;
        EXPECT_EQ(ReadChannelNumbersFromOne(ini), c.fromOne) << c.text;
        EXPECT_EQ(ReadTuningRootKey(ini), c.rootKey) << c.text;
    }
}
