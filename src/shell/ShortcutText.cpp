/*
 * Turns menu short cuts from text into MenuShortcut and back, and loads and stores the numbered
 * "caption,short cut" values of one ini section. TextToShortCut peels off the modifiers and leaves
 * the rest to KeyName, whose canonical spelling ShortCutToText later joins again in a fixed order.
 * The entry functions carry the short cut as plain text and do not check it against the notation,
 * so a caller that needs the keys passes entry.shortcut to TextToShortCut.
 */
#include "shell/ShortcutText.h"

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "song/Common.h"

#include <array>

namespace shell {

namespace {

constexpr std::array<const char*, 15> kNamedKeys = {"BkSp", "Tab",  "Esc",  "Enter", "Space",
                                                    "PgUp", "PgDn", "End",  "Home",  "Left",
                                                    "Up",   "Right", "Down", "Ins",   "Del"};
constexpr const char* kSection = "Shortcuts";

bool StartsWithIgnoringCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && platform::FoldCase(s.substr(0, prefix.size())) == platform::FoldCase(prefix);
}

// Length of the first UTF-8 character.
std::size_t FirstCharLength(std::string_view s)
{
    const auto c = static_cast<unsigned char>(s[0]);
    return c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
}

// The canonical name of a key text; empty when the notation has no such key.
std::string KeyName(std::string_view text)
{
    for (const char* name : kNamedKeys)
        if (platform::FoldCase(text) == platform::FoldCase(name)) return name;
    if ((text.size() == 2 || text.size() == 3) && (text[0] == 'F' || text[0] == 'f')) {
        int n = 0;
        // A character that is no digit drives n far below zero, and with at most two characters a
        // later digit cannot bring it back: "Fx1" gives -100, then -999. "F01" passes and becomes
        // "F1".
        for (char c : text.substr(1))
            n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -100;
        if (n >= 1 && n <= 12) {
            std::string name(1, 'F');
            name += std::to_string(n);
            return name;
        }
    }
    // The first character has to fill the whole text. The test for empty comes first because
    // FirstCharLength reads s[0].
    if (text.empty() || FirstCharLength(text) != text.size() || !platform::IsValidUtf8(text)) return {};
    // Blanks and control characters are no keys here; the space bar is written "Space". The cast
    // keeps bytes from 0x80 up from counting as negative.
    if (static_cast<unsigned char>(text[0]) <= ' ') return {};
    if (text[0] >= 'a' && text[0] <= 'z') return std::string(1, char(text[0] - 32));
    return std::string(text);
}

} // namespace

bool TextToShortCut(std::string_view text, MenuShortcut& shortcut)
{
    shortcut = {};
    text = platform::TrimBlanks(text);
    if (text.empty()) return true;
    // The modifiers may come in any order; a "+" on its own is the plus key.
    for (bool more = true; more && text.size() > 1;) {
        // Each pass strips what it finds, and another follows while something was found:
        // "Ctrl+Shift+a" loses "Ctrl+" in the first pass and "Shift+" in the second. A prefix must
        // leave a character behind, so "Ctrl++" is Ctrl with the plus key, while "Ctrl+" alone
        // fails in KeyName.
        more = false;
        for (auto [prefix, flag] : {std::pair{"Shift+", &shortcut.shift}, std::pair{"Ctrl+", &shortcut.ctrl},
                                    std::pair{"Alt+", &shortcut.alt}})
            if (StartsWithIgnoringCase(text, prefix) && text.size() > std::string_view(prefix).size()) {
                *flag = true;
                text.remove_prefix(std::string_view(prefix).size());
                more = true;
            }
    }
    shortcut.key = KeyName(text);
    if (shortcut.key.empty()) {
        // Drops modifiers already set, so a failed read leaves an empty short cut.
        shortcut = {};
        return false;
    }
    return true;
}

std::string ShortCutToText(const MenuShortcut& shortcut)
{
    if (shortcut.Empty()) return {};
    std::string text;
    if (shortcut.shift) text += "Shift+";
    if (shortcut.ctrl) text += "Ctrl+";
    if (shortcut.alt) text += "Alt+";
    return text + shortcut.key;
}

bool SplitShortcutValue(std::string_view value, ShortcutEntry& entry)
{
    const std::size_t comma = value.find(',');
    // Returns before entry is touched.
    if (comma == std::string_view::npos || value.find(',', comma + 1) != std::string_view::npos) return false;
    entry.caption = std::string(value.substr(0, comma));
    entry.shortcut = std::string(platform::TrimBlanks(value.substr(comma + 1)));
    return true;
}

bool ReadShortcutEntry(const platform::MemIniFile& ini, int number, ShortcutEntry& entry)
{
    const std::string key = std::to_string(number);
    if (!ini.ValueExists(kSection, key)) return false;
    entry.number = number;
    return SplitShortcutValue(ini.ReadString(kSection, key, ""), entry);
}

std::vector<ShortcutEntry> ReadShortcutEditorEntries(const platform::MemIniFile& ini)
{
    std::vector<ShortcutEntry> entries;
    const int count = ini.ReadInteger(kSection, "Count", 0);
    for (int n = 0; n < count; ++n) {
        const std::string value = ini.ReadString(kSection, std::to_string(n), "");
        // An empty or missing value ends the list, while a malformed one is only skipped; the
        // numbers in the result can therefore have gaps.
        if (value.empty()) break;
        ShortcutEntry entry;
        entry.number = n;
        if (SplitShortcutValue(value, entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

void WriteShortcutEntries(platform::MemIniFile& ini, const std::vector<ShortcutEntry>& entries)
{
    for (const ShortcutEntry& e : entries) {
        // A comma in the caption would split into three parts when read back.
        if (e.caption.find(',') != std::string::npos) {
            song::Info("Shortcut %d not written: its caption holds a comma", e.number);
            continue;
        }
        ini.WriteString(kSection, std::to_string(e.number), e.caption + "," + e.shortcut);
    }
}

} // namespace shell
