#pragma once
// The one-line input boxes of the editors (marker names and ticks, scale names). Tests answer
// them through SetTextAnswerer; with automatic message answers (CV_NO_MESSAGES) and no answerer
// every box counts as cancelled.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace editors::ui {

using TextAnswerer = std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                                          const QString& value)>;

// The text entered, or none when the box was cancelled.
std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value);
void SetTextAnswerer(TextAnswerer answerer);

// A choice among items (the index chosen), or none when the box was cancelled.
using ChoiceAnswerer = std::function<std::optional<int>(const QString& caption, const QStringList& items, int current)>;
std::optional<int> AskChoice(QWidget* parent, const QString& caption, const QString& prompt, const QStringList& items,
                             int current);
void SetChoiceAnswerer(ChoiceAnswerer answerer);

} // namespace editors::ui
