/*
 * Stacks an up and a down arrow and turns their clicks, auto-repeated ones included, into clamped
 * changes of one position.
 */
#include "mainwindow/ui/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow::ui {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (auto [button, arrow, up] :
         {std::tuple{up_, Qt::UpArrow, true}, std::tuple{down_, Qt::DownArrow, false}}) {
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, up = up] { Step(up); });
    }
    setFixedSize(16, 22);
}

void TUpDown::SetRange(int min, int max)
{
    // The bounds may come in either order, as std::clamp needs min_ <= max_. A position outside
    // the new range moves to the nearer bound without a signal.
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int position)
{
    position_ = std::clamp(position, min_, max_);
}

void TUpDown::Step(bool up)
{
    // An increment set by changing already counts for this step. At 100 of 0..100 an up step stays
    // at 100, yet clicked is still emitted.
    if (changing) changing();
    position_ = std::clamp(position_ + (up ? increment_ : -increment_), min_, max_);
    emit clicked(up);
}

} // namespace mainwindow::ui
