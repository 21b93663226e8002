#pragma once
// Menu short cuts as text, in the notation the shortcut files use: the modifiers "Shift+", "Ctrl+",
// "Alt+" in this order, then the key: a letter or digit, "F1".."F12", one of "BkSp", "Tab", "Esc",
// "Enter", "Space", "PgUp", "PgDn", "End", "Home", "Left", "Up", "Right", "Down", "Ins", "Del", or
// the key's character. Also the entries of "Brevance shortcuts.txt": [Shortcuts] "Count" and
// "0", "1", ... each "caption,short cut".
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

struct MenuShortcut
{
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    std::string key; // a name of the notation, or one character (UTF-8); empty: no short cut

    bool Empty() const { return key.empty(); }
    bool operator==(const MenuShortcut&) const = default;
};

// Reads a short cut (blanks around it and letter case ignored). An empty text is no short cut;
// false for a text the notation cannot read.
bool TextToShortCut(std::string_view text, MenuShortcut& shortcut);
std::string ShortCutToText(const MenuShortcut& shortcut);

struct ShortcutEntry
{
    int number = 0; // the key in [Shortcuts]
    std::string caption;
    std::string shortcut; // the text as stored (trimmed)
};

// A value split at every comma; true only for exactly two parts.
bool SplitShortcutValue(std::string_view value, ShortcutEntry& entry);
// The entries the editor lists: 0 .. "Count" - 1, up to the first empty value; values that are
// not exactly two parts are left out.
std::vector<ShortcutEntry> ReadShortcutEditorEntries(const platform::MemIniFile& ini);
// The entry of one key, when present and exactly two parts.
bool ReadShortcutEntry(const platform::MemIniFile& ini, int number, ShortcutEntry& entry);
// Writes "n" = caption + "," + short cut for each entry ("Count" stays as it is). An entry whose
// caption would not read back (a comma or a line break) keeps its old line.
void WriteShortcutEntries(platform::MemIniFile& ini, const std::vector<ShortcutEntry>& entries);

} // namespace shell
