/*
 * Turns the state's pixel positions into filled rectangles. SetState drops a state equal to the
 * current one, so an unchanged level costs no repaint; a resize is passed on because the positions
 * depend on the width.
 */
#include "playback/ui/LevelBar.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace playback::ui {

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(8);
}

void TLevelBar::SetState(const State& s)
{
    if (s == state_) return;
    state_ = s;
    update();
}

void TLevelBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    const int filled = std::clamp(state_.value, 0, w);
    // With value 60, yellowFrom 50 and redFrom 80, yellow covers 50 to 60 and red shrinks to
    // nothing.
    auto band = [&](int from, int to, const QColor& c) {
        from = std::clamp(from, 0, filled);
        to = std::clamp(to, 0, filled);
        if (to > from) p.fillRect(from, 0, to - from, h, c);
    };
    band(0, state_.yellowFrom, QColor(0, 128, 0));
    band(state_.yellowFrom, state_.redFrom, QColor(255, 255, 0));
    band(state_.redFrom, w, QColor(255, 0, 0));
    if (filled < w) p.fillRect(filled, 0, w - filled, h, Qt::white);
    if (state_.peak >= 0 && state_.peak < w) p.fillRect(state_.peak, 0, 1, h, Qt::black);
}

void TLevelBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) emit widthChanged(event->size().width());
}

} // namespace playback::ui
