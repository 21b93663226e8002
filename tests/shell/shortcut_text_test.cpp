// Menu short cuts as text and the entries of the practice window's shortcut file.
#include "platform/IniFile.h"
#include "shell/ShortcutText.h"

#include <gtest/gtest.h>

using namespace shell;

TEST(ShortcutText, ReadAndWrite)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* written; // canonical form
    };
    const Case cases[] = {
        {"Ctrl+Alt+.", true, "Ctrl+Alt+."},
        {"  shift+ctrl+u ", true, "Shift+Ctrl+U"},
        {"Ctrl+Shift+J", true, "Shift+Ctrl+J"}, // any order in, fixed order out
        {"Alt+A", true, "Alt+A"},
        {"7", true, "7"},
        {"F10", true, "F10"},
        {"f12", true, "F12"},
        {"pgdn", true, "PgDn"},
        {"Ctrl+Alt+Right", true, "Ctrl+Alt+Right"},
        {"Space", true, "Space"},
        {"Ctrl++", true, "Ctrl++"},
        {"", true, ""},
        {"F13", false, ""},
        {"Ctrl+", false, ""},
        {"Hyper+X", false, ""},
        {"Ctrl+AB", false, ""},
        {"\xC3\xA9", true, "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        MenuShortcut s;
        EXPECT_EQ(TextToShortCut(c.text, s), c.ok) << c.text;
        EXPECT_EQ(ShortCutToText(s), c.written) << c.text;
    }
}

TEST(ShortcutText, FileEntries)
{
    auto ini = platform::MemIniFile::FromText("[Shortcuts]\nCount=999999999\n0=Close,Ctrl+Q\n1=Space one,1\n"
                                              "2=Too,many,parts\n3=Play, Space \n4=no comma\n5=Unknown,Hyper+X\n"
                                              "7=After the gap,F1\n");
    const auto entries = ReadShortcutEditorEntries(ini);
    ASSERT_EQ(entries.size(), 4u); // 2 and 4 are not two parts; 6 is empty and ends the list
    EXPECT_EQ(entries[2].number, 3);
    EXPECT_EQ(entries[2].caption, "Play");
    EXPECT_EQ(entries[2].shortcut, "Space");
    EXPECT_EQ(entries[3].shortcut, "Hyper+X");

    ShortcutEntry e;
    EXPECT_TRUE(ReadShortcutEntry(ini, 7, e));
    EXPECT_FALSE(ReadShortcutEntry(ini, 2, e));
    EXPECT_FALSE(ReadShortcutEntry(ini, 6, e));

    // The editor writes its rows under their own numbers; skipped lines and "Count" stay.
    WriteShortcutEntries(ini, {{3, "Play", "P"}, {9, "Bad, caption", "X"}});
    EXPECT_EQ(ini.ReadString("Shortcuts", "3", ""), "Play,P");
    EXPECT_EQ(ini.ReadString("Shortcuts", "2", ""), "Too,many,parts");
    EXPECT_FALSE(ini.ValueExists("Shortcuts", "9"));
    EXPECT_EQ(ini.ReadString("Shortcuts", "Count", ""), "999999999");
}
