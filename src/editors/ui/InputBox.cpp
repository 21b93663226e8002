/*
 * Asks the user for a text or a choice, and lets a registered answerer reply in place of the
 * dialog.
 */
#include "editors/ui/InputBox.h"

#include "platform/qt/MessageBoxes.h"

#include <QInputDialog>

namespace editors::ui {

namespace {
// A function-local static exists from its first use, so an answerer can be set at any time.
TextAnswerer& Answerer()
{
    static TextAnswerer answerer;
    return answerer;
}
ChoiceAnswerer& Chooser()
{
    static ChoiceAnswerer answerer;
    return answerer;
}
} // namespace

std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value)
{
    // The answerer comes before the automatic check, so it still replies when message boxes are
    // automatic.
    if (Answerer()) return Answerer()(caption, prompt, value);
    if (platform::qt::MessageBoxes::Automatic()) return std::nullopt;
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (!ok) return std::nullopt;
    return text;
}

void SetTextAnswerer(TextAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

std::optional<int> AskChoice(QWidget* parent, const QString& caption, const QString& prompt, const QStringList& items,
                             int current)
{
    if (Chooser()) return Chooser()(caption, items, current);
    if (platform::qt::MessageBoxes::Automatic()) return std::nullopt;
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, caption, prompt, items, current, false, &ok);
    if (!ok) return std::nullopt;
    // The index is found again by text, so of two equal items the first one is returned.
    return static_cast<int>(items.indexOf(item));
}

void SetChoiceAnswerer(ChoiceAnswerer answerer)
{
    Chooser() = std::move(answerer);
}

} // namespace editors::ui
