#pragma once
// A tool button that shows its caption (no icon), named for tests and scripts.
#include <QString>

class QToolButton;
class QWidget;

namespace platform::qt {

QToolButton* TextToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {});

} // namespace platform::qt
