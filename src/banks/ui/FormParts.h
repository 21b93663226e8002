#pragma once
// Small pieces the bank windows build their forms from.
#include <QLayout>
#include <QPushButton>

namespace banks::ui {

// A named push button that never acts as the dialog's default, added to a layout.
inline QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, QLayout* layout)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    layout->addWidget(b);
    return b;
}

} // namespace banks::ui
