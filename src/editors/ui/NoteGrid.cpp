/*
 * Shows a large grid through a small viewport: positions are kept in grid pixels, the scroll bars
 * hold the offset, and mouse points are converted before they go to the piano roll. The roll also
 * supplies the state for each paint, and it is told of scrolls and resizes. The overlays are child
 * widgets whose grid positions are stored here, so a scroll can place them again. SetContentSize
 * has to come before a scroll into newly added space, since a scroll bar cuts a value to its
 * present range.
 */
#include "editors/ui/NoteGrid.h"

#include "editors/ui/PianoRollForm.h"
#include "editors/ui/RollPainter.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace editors::ui {

namespace {
// The floating note: the note's colour inside a white dotted frame.
class TFreeNote : public QWidget
{
  public:
    using QWidget::QWidget;
    QColor color;

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color);
        QPen pen(Qt::white, 1, Qt::DotLine);
        p.setPen(pen);
        // A one-pixel pen covers one pixel more than the rectangle's size, so a 40 x 10 note is
        // framed as 39 x 9; otherwise the right and bottom edges would be clipped.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Grid positions are 64-bit while widget geometry is int. Half the int range leaves room to add
// widths without overflow: 3,000,000,000 becomes 1,073,741,823.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN / 2, INT_MAX / 2));
}
} // namespace

TNoteGrid::TNoteGrid(TPianoRollForm& roll, QWidget* parent) : QAbstractScrollArea(parent), roll_(roll)
{
    setObjectName("ScrollBox1");
    viewport()->setObjectName("PianoRoll");
    // Qt then skips erasing the background, so paintEvent has to cover the whole exposed area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held.
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(66);
    verticalScrollBar()->setSingleStep(37);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* freeNote = new TFreeNote(viewport());
    freeNote->setObjectName("FreeNote");
    freeNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    freeNote->hide();
    freeNote_ = freeNote;

    keyHint_ = new QLabel(viewport());
    keyHint_->setObjectName("KeyHintForm");
    keyHint_->setStyleSheet("background: #FFFBF0; color: black; border: 1px solid gray;");
    keyHint_->setFixedSize(70, 16);
    keyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    keyHint_->hide();
    keyHintTimer_ = new QTimer(this);
    keyHintTimer_->setSingleShot(true);
    keyHintTimer_->setInterval(3000);
    connect(keyHintTimer_, &QTimer::timeout, keyHint_, &QWidget::hide);

    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    band_->hide();

    stPlayPos_ = new QFrame(viewport());
    stPlayPos_->setObjectName("stPlayPos");
    stPlayPos_->setStyleSheet("background: black;");
    stPlayPos_->setAttribute(Qt::WA_TransparentForMouseEvents);
    stPlayPos_->hide();
}

void TNoteGrid::SetContentSize(int64_t width, int height)
{
    contentWidth_ = std::max<int64_t>(width, 1);
    contentHeight_ = std::max(height, 1);
    UpdateRanges();
    stPlayPos_->resize(2, contentHeight_);
    viewport()->update();
}

// The largest scroll value puts the content's last pixel at the viewport's edge: content 500 wide
// in a viewport of 400 gives 0 to 100, and content smaller than the viewport gives 0 to 0. It has
// to run after either size changes.
void TNoteGrid::UpdateRanges()
{
    const int64_t h = std::max<int64_t>(0, contentWidth_ - viewport()->width());
    horizontalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(h, INT_MAX)));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

int64_t TNoteGrid::ScrollX() const
{
    return horizontalScrollBar()->value();
}
int TNoteGrid::ScrollY() const
{
    return verticalScrollBar()->value();
}
void TNoteGrid::SetScrollX(int64_t x)
{
    // The clamp keeps the narrowing cast from wrapping; the scroll bar then applies its own range.
    horizontalScrollBar()->setValue(static_cast<int>(std::clamp<int64_t>(x, 0, INT_MAX)));
}
void TNoteGrid::SetScrollY(int y)
{
    verticalScrollBar()->setValue(y);
}
int TNoteGrid::ViewWidth() const
{
    return viewport()->width();
}
int TNoteGrid::ViewHeight() const
{
    return viewport()->height();
}

void TNoteGrid::ShowFreeNote(int64_t x, int y, int64_t width, int height, QColor color)
{
    // The cast holds because the constructor makes freeNote_ a TFreeNote.
    static_cast<TFreeNote*>(freeNote_)->color = color;
    freeX_ = x;
    freeY_ = y;
    freeW_ = std::max<int64_t>(width, 1);
    freeNote_->resize(ClampToInt(freeW_), std::max(height, 1));
    // Placed before it is shown, so the note doesn't flash at its previous position.
    PlaceOverlays();
    freeNote_->show();
    freeNote_->update();
}

void TNoteGrid::MoveFreeNote(int64_t x, int y)
{
    freeX_ = x;
    freeY_ = y;
    PlaceOverlays();
}

void TNoteGrid::ResizeFreeNote(int64_t width)
{
    freeW_ = std::max<int64_t>(width, 1);
    freeNote_->resize(ClampToInt(freeW_), freeNote_->height());
}

void TNoteGrid::HideFreeNote()
{
    freeNote_->hide();
}

bool TNoteGrid::FreeNoteVisible() const
{
    // isHidden tells whether the note itself was hidden, so the answer doesn't depend on the
    // window being on screen, as isVisible would.
    return !freeNote_->isHidden();
}

void TNoteGrid::ShowKeyHint(const QString& text, int64_t x, int y)
{
    keyHint_->setText(text);
    // At least its usual 70 x 16, and wide enough for a whole note name ("G#").
    const QSize fit = keyHint_->sizeHint();
    keyHint_->setFixedSize(std::max(70, fit.width()), std::max(16, fit.height()));
    hintX_ = x;
    hintY_ = y;
    PlaceOverlays();
    keyHint_->show();
    keyHint_->raise();
    // Starting a running timer begins its interval again, so a new hint isn't cut short by the
    // previous one.
    keyHintTimer_->start();
}

void TNoteGrid::HideKeyHint()
{
    keyHint_->hide();
}

bool TNoteGrid::KeyHintVisible() const
{
    return !keyHint_->isHidden();
}

void TNoteGrid::ShowBand(int64_t x0, int y0, int64_t x1, int y1)
{
    bandX0_ = x0;
    bandY0_ = y0;
    bandX1_ = x1;
    bandY1_ = y1;
    PlaceOverlays();
    band_->show();
}

void TNoteGrid::HideBand()
{
    band_->hide();
}

// Unlike the other overlays, the line takes a viewport x. A horizontal scroll leaves it at that
// column until the next call.
void TNoteGrid::SetPlayLine(int64_t viewX, bool show)
{
    // The line is as tall as the content, so its top moves up by the scroll offset.
    stPlayPos_->move(ClampToInt(viewX), -ScrollY());
    stPlayPos_->setVisible(show);
}

void TNoteGrid::PlaceOverlays()
{
    const int64_t sx = ScrollX();
    const int sy = ScrollY();
    freeNote_->move(ClampToInt(freeX_ - sx), freeY_ - sy);
    keyHint_->move(ClampToInt(hintX_ - sx), hintY_ - sy);
    // The corners may come in either order, since a band can be dragged any way; they are sorted
    // here. A QRect made from two points includes both, so x 10 to 30 is 21 pixels wide.
    const QRect band(QPoint(ClampToInt(std::min(bandX0_, bandX1_) - sx), std::min(bandY0_, bandY1_) - sy),
                     QPoint(ClampToInt(std::max(bandX0_, bandX1_) - sx), std::max(bandY0_, bandY1_) - sy));
    band_->setGeometry(band);
}

// Paints into an image of its own and leaves image_ alone. The overlays are child widgets and so
// do not appear in it.
QImage TNoteGrid::Render()
{
    QImage image(viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    PaintGrid(image, image.rect(), roll_.PaintState());
    return image;
}

void TNoteGrid::paintEvent(QPaintEvent* event)
{
    // A new QImage holds undefined pixels. That does no harm, because just the exposed part is
    // copied out, after PaintGrid has been run on it.
    if (image_.size() != viewport()->size()) image_ = QImage(viewport()->size(), QImage::Format_RGB32);
    const QRect exposed = event->rect() & image_.rect();
    PaintGrid(image_, exposed, roll_.PaintState());
    QPainter p(viewport());
    p.drawImage(exposed.topLeft(), image_, exposed);
}

void TNoteGrid::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    roll_.PianoRollMouseDown(event->button(), event->modifiers(), GridX(p.x()), GridY(p.y()));
}

void TNoteGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    roll_.PianoRollMouseMove(event->buttons(), event->modifiers(), GridX(p.x()), GridY(p.y()));
}

void TNoteGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    roll_.PianoRollMouseUp(event->button(), event->modifiers(), GridX(p.x()), GridY(p.y()));
}

void TNoteGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click as this event instead of a press, so it is
    // passed on as a press first.
    mousePressEvent(event);
    roll_.PianoRollDblClick();
}

void TNoteGrid::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() == 0) return QAbstractScrollArea::wheelEvent(event);
    // The sign alone counts: an event is one step however large its delta, and true means a
    // negative delta.
    roll_.FormMouseWheel(event->angleDelta().y() < 0);
    event->accept();
}

// The deltas are ignored because positions are worked out afresh from the scroll values, so
// rounding or missed steps can't add up.
void TNoteGrid::scrollContentsBy(int, int)
{
    PlaceOverlays();
    stPlayPos_->move(stPlayPos_->x(), -ScrollY());
    viewport()->update();
    roll_.ScrollBox1Scroll();
}

void TNoteGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The ranges are renewed before the piano roll is told, so that it reads the new ones.
    UpdateRanges();
    roll_.ScrollBox1Resize();
}

void TNoteGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (roll_.PopupMenu1) roll_.PopupMenu1->popup(event->globalPos());
}

} // namespace editors::ui
