/*
 * Builds a text-only tool button owned by its parent, with an object name that findChild can look
 * up.
 */
#include "platform/qt/TextButtons.h"

#include <QToolButton>

namespace platform::qt {

QToolButton* TextToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace platform::qt
