#include "mainwindow/ui/ScreenCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace mainwindow::ui {

namespace {

QPixmap Canvas()
{
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    return p;
}

// A pencil leaning to the right, its tip at the hot spot (2, 29).
QCursor Pen()
{
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(2, 29);
    body.lineTo(6, 19);
    body.lineTo(22, 3);
    body.lineTo(28, 9);
    body.lineTo(12, 25);
    body.closeSubpath();
    g.setPen(QPen(Qt::black, 1.5));
    g.setBrush(QColor(250, 220, 90));
    g.drawPath(body);
    g.setBrush(Qt::black);
    g.drawPolygon(QPolygonF({{2, 29}, {4, 24}, {7, 27}}));
    return QCursor(p, 2, 29);
}

// An eraser block with its working edge at the hot spot (4, 27).
QCursor Eraser()
{
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::black, 1.5));
    g.setBrush(QColor(240, 130, 150));
    g.drawPolygon(QPolygonF({{4, 22}, {18, 8}, {27, 17}, {13, 31}}));
    g.setBrush(Qt::white);
    g.drawPolygon(QPolygonF({{4, 22}, {9, 17}, {18, 26}, {13, 31}}));
    return QCursor(p, 4, 27);
}

// A pen with a small wave beside it: pressure after the note.
QCursor Aftertouch()
{
    QPixmap p = Pen().pixmap();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Qt::blue, 2));
    QPainterPath wave;
    wave.moveTo(16, 28);
    wave.cubicTo(19, 22, 22, 34, 25, 28);
    wave.cubicTo(27, 24, 29, 30, 31, 27);
    g.drawPath(wave);
    return QCursor(p, 2, 29);
}

// A thin cross with a small dashed square: draws a selection rectangle from its centre.
QCursor Select()
{
    QPixmap p = Canvas();
    QPainter g(&p);
    g.setPen(QPen(Qt::white, 3));
    g.drawLine(15, 2, 15, 28);
    g.drawLine(2, 15, 28, 15);
    g.setPen(QPen(Qt::black, 1));
    g.drawLine(15, 2, 15, 28);
    g.drawLine(2, 15, 28, 15);
    g.setPen(QPen(Qt::black, 1, Qt::DashLine));
    g.drawRect(18, 18, 10, 10);
    return QCursor(p, 15, 15);
}

std::array<QCursor, 5>& Cursors()
{
    static std::array<QCursor, 5> cursors;
    return cursors;
}

bool loaded = false;

} // namespace

void LoadScreenCursors()
{
    if (loaded) return;
    auto& c = Cursors();
    c[0] = QCursor(Qt::ArrowCursor);
    c[crPenUp] = Pen();
    c[crEraser] = Eraser();
    c[crAftertouch] = Aftertouch();
    c[crSelect] = Select();
    loaded = true;
}

const QCursor& ScreenCursorOf(int number)
{
    LoadScreenCursors();
    return Cursors()[static_cast<size_t>(number >= 1 && number <= 4 ? number : 0)];
}

} // namespace mainwindow::ui
