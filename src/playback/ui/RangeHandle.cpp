/*
 * Draws the triangle and passes left-button drags on through the callbacks. Moves and the release
 * are reported only while Tag is zero or more, and this class never sets Tag after its initial -1:
 * the owner has to set it in mouseDown and reset it when the drag ends.
 */
#include "playback/ui/RangeHandle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace playback::ui {

namespace {

// A triangle pointing down at the bar; hollow while the range is given by markers.
QPixmap Glyph(bool stop, bool filled)
{
    QPixmap pm(11, 10);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = stop ? QColor(200, 0, 0) : QColor(0, 150, 0);
    p.setPen(QPen(c, 1.2));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::white));
    const QPointF tri[3] = {{0.5, 0.5}, {10.5, 0.5}, {5.5, 9.5}};
    p.drawPolygon(tri, 3);
    return pm;
}

} // namespace

TRangeHandle::TRangeHandle(bool stop, QWidget* parent) : QLabel(parent), stop_(stop)
{
    setObjectName(stop ? "imStopAt" : "imStartAt");
    setFixedSize(11, 10);
    setCursor(Qt::SizeHorCursor);
    SetGlyph(false);
}

void TRangeHandle::SetGlyph(bool barBeatMode)
{
    setPixmap(Glyph(stop_, barBeatMode));
}

void TRangeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && mouseDown) mouseDown(*this, event->position().toPoint().x());
}

void TRangeHandle::mouseMoveEvent(QMouseEvent* event)
{
    // Parent coordinates stay steady while the handle itself moves under the mouse: with the
    // handle at 100 and the mouse 4 pixels inside it, this reports 104.
    if (Tag >= 0 && mouseMove) mouseMove(*this, mapToParent(event->position().toPoint()).x());
}

void TRangeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Tag >= 0 && mouseUp) mouseUp(*this);
}

} // namespace playback::ui
