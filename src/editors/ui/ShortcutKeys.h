#pragma once
// Short cuts of the shortcut files as Qt key sequences, and back.
#include "shell/ShortcutText.h"

#include <QKeySequence>

namespace editors::ui {

// An empty sequence for no short cut (or a key Qt has no code for).
QKeySequence ToKeySequence(const shell::MenuShortcut& shortcut);
// The first key of a sequence in the notation; empty for an empty sequence or a key it cannot name.
shell::MenuShortcut FromKeySequence(const QKeySequence& sequence);
// Text of the notation as a sequence (empty when the text cannot be read).
QKeySequence KeySequenceOfText(const std::string& text);
std::string TextOfKeySequence(const QKeySequence& sequence);

} // namespace editors::ui
