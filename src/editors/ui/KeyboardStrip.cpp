/*
 * Paints the piano keys beside the note grid and hands mouse events on the strip to the piano
 * roll. KeyPicture renders the whole keyboard once per row height; paintEvent copies the part at
 * the roll's scroll position and draws the held key over it. Row height and scroll position are
 * read from the roll at each paint, so the strip keeps only the cached picture and the held key.
 */
#include "editors/ui/KeyboardStrip.h"

#include "editors/RollGeometry.h"
#include "editors/ui/PianoRollForm.h"
#include "song/Common.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace editors::ui {

TKeyboardStrip::TKeyboardStrip(TPianoRollForm& roll, QWidget* parent) : QWidget(parent), roll_(roll)
{
    setObjectName("imKeyboard");
    setFixedWidth(60);
    // Moves must arrive with no button down too: a press passes the roll only the button, while
    // the position travels with the moves.
    setMouseTracking(true);
    setToolTip("Use right mouse button to select all notes");
}

QImage TKeyboardStrip::KeyPicture(int rowHeight)
{
    RollGeometry g;
    g.rowHeight = rowHeight;
    const int h = g.Height();
    QImage image(60, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // 70 white keys over the height, then the black keys on their own rows.
    const double w = h / 70.0;
    p.setPen(QColor(128, 128, 128));
    for (int j = 0; j <= 70; ++j) {
        // Each line is rounded from its own multiple of w, counted up from the bottom, so rounding
        // errors do not add up over the 70 keys.
        const int y = static_cast<int>(std::lround(h - j * w));
        p.drawLine(0, y, 59, y);
    }
    for (int n = 0; n < kKeyRows; ++n)
        if (IsBlackKey(n % 12)) p.fillRect(0, g.RowTop(n), 38, rowHeight, Qt::black);
    QFont font = p.font();
    // The size follows the row height within limits: rows of 4 give 5 points, rows of 7 give 6,
    // rows of 12 give 8.
    font.setPointSize(std::clamp(rowHeight - 1, 5, 8));
    p.setFont(font);
    p.setPen(Qt::darkGray);
    for (int octave = 0; octave < 10; ++octave) {
        const int top = g.RowTop(octave * 12);
        p.drawText(QRect(40, top, 19, rowHeight), Qt::AlignRight | Qt::AlignVCenter, QString("C%1").arg(octave));
    }
    p.setPen(Qt::black);
    p.drawLine(59, 0, 59, h - 1);
    return image;
}

void TKeyboardStrip::SetHeldKey(int key)
{
    held_ = key;
    update();
}

void TKeyboardStrip::paintEvent(QPaintEvent*)
{
    const RollGeometry& g = roll_.Geometry();
    // pictureRowHeight_ starts at 0, so the first paint renders the picture too.
    if (pictureRowHeight_ != g.rowHeight) {
        bm1_ = KeyPicture(g.rowHeight);
        pictureRowHeight_ = g.rowHeight;
    }
    QPainter p(this);
    const int y0 = roll_.ScrollY();
    p.fillRect(rect(), palette().window());
    p.drawImage(QPoint(0, 0), bm1_, QRect(0, y0, 60, height()));
    // The initial 255 lies beyond the last row and so means that no key is held.
    if (held_ >= kKeyRows) return;
    // The held key: its row, or the white key around it.
    const QColor pressed(120, 170, 255);
    const std::string name = song::NoteName(held_);
    // A one-character name marks a white key. Its place comes from the white keys below it: note
    // 60 has 35 below, so its top is 36 key heights above the bottom. The fill leaves the
    // separator lines and the black-key columns uncovered.
    if (name.size() == 1) {
        const double w = g.Height() / 70.0;
        int white = 0;
        for (int n = 0; n < held_; ++n)
            if (!IsBlackKey(n % 12)) ++white;
        const int top = static_cast<int>(std::lround(g.Height() - (white + 1) * w)) - y0;
        p.fillRect(QRect(39, top + 1, 20, static_cast<int>(w) - 1), pressed);
    } else {
        p.fillRect(QRect(0, g.RowTop(held_) - y0, 38, g.rowHeight), pressed);
    }
}

void TKeyboardStrip::mousePressEvent(QMouseEvent* event)
{
    roll_.pbKeysMouseDown(event->button());
}

void TKeyboardStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Adding the scroll offset turns the strip's y into the grid coordinate the roll works in.
    roll_.pbKeysMouseMove(p.x(), p.y() + roll_.ScrollY());
}

void TKeyboardStrip::mouseReleaseEvent(QMouseEvent*)
{
    roll_.pbKeysMouseUp();
}

} // namespace editors::ui
