#pragma once
// The one-line input boxes of the editors (marker names and ticks, scale names). Tests answer
// them through SetTextAnswerer; with automatic message answers (CV_NO_MESSAGES) and no answerer
// every box counts as cancelled.
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace editors::ui {

using TextAnswerer = std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                                          const QString& value)>;

// The text entered, or none when the box was cancelled.
std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& prompt, const QString& value);
void SetTextAnswerer(TextAnswerer answerer);

} // namespace editors::ui
