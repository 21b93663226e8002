/*
 * Translates between the textual short cut notation and Qt key sequences. The shell functions
 * parse and format the text, with MenuShortcut as the step between; here key names are mapped to
 * Qt codes and the three modifiers are copied. A key that cannot be mapped gives an empty result
 * in either direction.
 */
#include "editors/ui/ShortcutKeys.h"

#include <array>
#include <utility>

namespace editors::ui {

namespace {

// Searched in both directions, by exact, case-sensitive name or by key code.
constexpr std::array<std::pair<const char*, Qt::Key>, 15> kNamedKeys = {{
    {"BkSp", Qt::Key_Backspace},
    {"Tab", Qt::Key_Tab},
    {"Esc", Qt::Key_Escape},
    {"Enter", Qt::Key_Return},
    {"Space", Qt::Key_Space},
    {"PgUp", Qt::Key_PageUp},
    {"PgDn", Qt::Key_PageDown},
    {"End", Qt::Key_End},
    {"Home", Qt::Key_Home},
    {"Left", Qt::Key_Left},
    {"Up", Qt::Key_Up},
    {"Right", Qt::Key_Right},
    {"Down", Qt::Key_Down},
    {"Ins", Qt::Key_Insert},
    {"Del", Qt::Key_Delete},
}};

Qt::Key KeyOfName(const std::string& name)
{
    for (const auto& [text, key] : kNamedKeys)
        if (name == text) return key;
    // "F12" becomes Key_F1 + 12 - 1. A lone "F" is too short for this branch and is read as the
    // letter.
    if (name.size() >= 2 && name[0] == 'F' && name[1] >= '1' && name[1] <= '9')
        return Qt::Key(Qt::Key_F1 + std::stoi(name.substr(1)) - 1);
    // A character: Qt names printable keys by their upper-case character.
    const QString text = QString::fromStdString(name).toUpper();
    // The length is tested after upper-casing, which can lengthen text: "ß" becomes "SS" and is
    // unknown.
    return text.size() == 1 ? Qt::Key(text.at(0).unicode()) : Qt::Key_unknown;
}

std::string NameOfKey(Qt::Key key)
{
    for (const auto& [text, k] : kNamedKeys)
        if (key == k) return text;
    // The keypad's Enter shares the name of Return, so reading the text back gives Key_Return.
    if (key == Qt::Key_Enter) return "Enter";
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        std::string name(1, 'F');
        name += std::to_string(key - Qt::Key_F1 + 1);
        return name;
    }
    // Qt's codes for non-printing keys start at 0x1000000; below that the code is the character
    // itself.
    if (key > Qt::Key_Space && key < 0x1000000) return QString(QChar(char32_t(key))).toStdString();
    return {};
}

} // namespace

QKeySequence ToKeySequence(const shell::MenuShortcut& shortcut)
{
    if (shortcut.Empty()) return {};
    const Qt::Key key = KeyOfName(shortcut.key);
    if (key == Qt::Key_unknown) return {};
    Qt::KeyboardModifiers mods;
    if (shortcut.shift) mods |= Qt::ShiftModifier;
    if (shortcut.ctrl) mods |= Qt::ControlModifier;
    if (shortcut.alt) mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, key));
}

shell::MenuShortcut FromKeySequence(const QKeySequence& sequence)
{
    shell::MenuShortcut s;
    if (sequence.isEmpty()) return s;
    // Only the first chord of a multi-chord sequence is kept.
    const QKeyCombination combination = sequence[0];
    s.key = NameOfKey(combination.key());
    // Without a key name the modifiers are dropped too, so no short cut consists of modifiers
    // alone.
    if (s.key.empty()) return {};
    s.shift = combination.keyboardModifiers() & Qt::ShiftModifier;
    s.ctrl = combination.keyboardModifiers() & Qt::ControlModifier;
    s.alt = combination.keyboardModifiers() & Qt::AltModifier;
    return s;
}

QKeySequence KeySequenceOfText(const std::string& text)
{
    shell::MenuShortcut s;
    return shell::TextToShortCut(text, s) ? ToKeySequence(s) : QKeySequence();
}

std::string TextOfKeySequence(const QKeySequence& sequence)
{
    return shell::ShortCutToText(FromKeySequence(sequence));
}

} // namespace editors::ui
