/*
 * Draws the whole song scaled to a strip's width and lets the user steer the piano roll from it.
 * PaintOverview makes the picture of bar lines and notes; both strip classes cache it and make it
 * again when it is stale or its size differs. In the roll's strip the frame follows the grid's
 * scroll and zoom while idle, but during a drag the mouse code owns it and pushes the change to
 * the grid. A hover move has to come before a press, because the press starts from the position
 * which that move stored.
 */
#include "editors/ui/OverviewStrip.h"

#include "editors/ui/NoteGrid.h"
#include "editors/ui/PianoRollForm.h"
#include "editors/ui/RollPainter.h"
#include "platform/Log.h"
#include "song/MidiIO.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace editors::ui {

// Asking for the end may also write it: the fallback is stored in the song, so later readers see
// it too. Returns 0 without a song, which callers take as nothing to draw.
int64_t OverviewEndTick()
{
    if (!song::MidiIO) return 0;
    song::TMidiIO& io = *song::MidiIO;
    if (io.FullStopWhen.load() == 0) io.FullStopWhen = io.lastNoteEnd;
    return io.FullStopWhen.load();
}

QImage PaintOverview(QSize size, const std::vector<int>& tracks, const std::array<uint32_t, 255>& trackColors)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const song::TMidiIO* io = song::MidiIO.get();
    const int64_t end = OverviewEndTick();
    if (!io || song::NumMidiTracks <= 0 || end <= 0 || io->BarSize == 0 || size.isEmpty()) return image;
    const int w = size.width(), ht = size.height();
    const int ppqn = SafePpqn(io->PPQN);
    QPainter p(&image);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(0, 0, w - 1, ht - 1);
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);

    // Bar lines: the grid's beat walk at q pixels per quarter note.
    const double q = static_cast<double>(w) * ppqn / static_cast<double>(end);
    const auto& ts = io->TimeSignature;
    int beatsPerBar = !ts.empty() ? ts[0].BeatsPerBar : io->BarSize;
    int beatUnit = std::max<int>(!ts.empty() ? ts[0].BeatLen : io->BeatSize, 1);
    const bool several = io->MultipleTimeSignatures && ts.size() > 1;
    size_t next = 1;
    double tick = 0, xf = 0;
    int beat = 0, bar = 1;
    const int step = OverviewBarStep(4.0 / beatUnit * q);
    // The loop is left through the break, which is reached just at a bar end. The guard stops a
    // beat count that never matches, such as 0 beats per bar, from running for ever.
    for (int64_t guard = 0; guard < 20'000'000; ++guard) {
        const double ticksPerBeat = ppqn * 4.0 / beatUnit;
        tick += ticksPerBeat;
        xf += 4.0 / beatUnit * q;
        ++beat;
        bool barEnd = beat == beatsPerBar;
        // A time signature that falls due ends the current bar at this beat, even if its beats are
        // not complete. The tick is rounded because the sum of fractional beats can fall just
        // short of a whole number.
        if (several && next < ts.size() && ts[next].When <= std::nearbyint(tick)) {
            beatsPerBar = ts[next].BeatsPerBar;
            beatUnit = std::max<int>(ts[next].BeatLen, 1);
            ++next;
            barEnd = true;
        }
        if (!barEnd) continue;
        beat = 0;
        ++bar;
        const int64_t x = static_cast<int64_t>(std::nearbyint(xf));
        if (x < 0) continue;
        if (x >= w) break;
        // The count starts at 1 and has already moved on, so this line opens the bar numbered
        // here. With a step of 4, lines stand at bars 4, 8, 12 and numbers at 20, 40; the last 8
        // pixels get no number.
        if (bar % step != 0) continue;
        p.drawLine(static_cast<int>(x), 1, static_cast<int>(x), ht - 2);
        if (bar % (5 * step) == 0 && x < w - 8)
            p.drawText(static_cast<int>(x), p.fontMetrics().ascent(), QString::number(bar));
    }
    // A QImage takes one active painter at a time, so this one is closed before the image is
    // handed on. The notes go over the bar lines.
    p.end();
    PaintOverviewNotes(image, end, tracks, trackColors);
    return image;
}

// The colour array is held by reference and has to outlive this object, which the strip owns as
// its parent.
TMainOverview::TMainOverview(QWidget* strip, const std::array<uint32_t, 255>& trackColors)
    : QObject(strip), strip_(strip), colors_(trackColors)
{
    strip_->installEventFilter(this);
}

void TMainOverview::Invalidate()
{
    stale_ = true;
    strip_->update();
}

bool TMainOverview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != strip_) return false;
    if (event->type() == QEvent::Resize) stale_ = true;
    if (event->type() != QEvent::Paint) return false;
    const QRect inside = strip_->contentsRect();
    if (stale_ || picture_.size() != inside.size()) {
        picture_ = PaintOverview(inside.size(), MainOverviewTracks(), colors_);
        stale_ = false;
    }
    QPainter p(strip_);
    p.drawImage(inside.topLeft(), picture_);
    // Returning true keeps the widget's own paint handler from running and covering the picture.
    return true;
}

TOverviewStrip::TOverviewStrip(TPianoRollForm& roll, QWidget* parent) : QWidget(parent), roll_(roll)
{
    setObjectName("pbAllNotes");
    setMinimumHeight(20);
    setMouseTracking(true);
}

void TOverviewStrip::Invalidate()
{
    stale_ = true;
    update();
}

void TOverviewStrip::resizeEvent(QResizeEvent*)
{
    stale_ = true;
}

void TOverviewStrip::paintEvent(QPaintEvent*)
{
    if (stale_ || picture_.size() != size()) {
        picture_ = PaintOverview(size(), PianoRollOverviewTracks(roll_.EditTrack(), roll_.ShowOnly()),
                                 roll_.TrackColors());
        stale_ = false;
    }
    QPainter p(this);
    p.drawImage(0, 0, picture_);
    const int64_t end = OverviewEndTick();
    const int t = roll_.EditTrack();
    // While a drag is under way the mark keeps the values the mouse code gave it. Working it out
    // again from the scroll position or zoom would bring their rounding into the drag.
    if (end <= 0 || t < 1 || t > song::NumMidiTracks || OverviewDragX != 0) {
        if (OverviewDragX == 0) OverviewMarkX = -1;
        if (OverviewMarkX < 0) return;
    } else {
        const OverviewFrame f = FrameOf(width(), end, roll_.Geometry(), roll_.ScrollX(), roll_.ViewWidth());
        OverviewMarkX = f.left;
        OverviewMarkWidth = f.width;
    }
    // The frame inverts what lies under it.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    // White in difference mode gives 255 minus each channel: the white ground turns black and pure
    // red turns cyan.
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    const int left = static_cast<int>(OverviewMarkX), w = static_cast<int>(OverviewMarkWidth);
    const int mid = (height() - 1) / 2;
    p.drawRect(QRect(QPoint(left, 2), QPoint(left + w, height() - 2)));
    // The grip sits at the frame's right end. For a frame at 100, 50 wide, in a strip 21 high, it
    // spans x 140 to 148 and y 6 to 14.
    p.drawRect(QRect(QPoint(left + w - 10, mid - 4), QPoint(left + w - 2, mid + 4)));
}

void TOverviewStrip::pbAllNotesMouseDown()
{
    // enterX_ is 0 when the pointer is outside the frame, so a press there starts no drag.
    OverviewDragX = enterX_;
}

void TOverviewStrip::pbAllNotesMouseUp()
{
    OverviewDragX = 0;
    // With the drag over, the next paint takes the frame from the grid's real scroll and zoom
    // again.
    update();
}

void TOverviewStrip::pbAllNotesMouseMove(int x, int y)
{
    const int mid = (height() - 1) / 2;
    if (OverviewDragX < 1) {
        if (OverviewMarkX < x && x < OverviewMarkX + OverviewMarkWidth) {
            enterX_ = x;
            OverviewResizing = x >= OverviewMarkX + OverviewMarkWidth - 10 && mid - 4 < y && y < mid + 4;
            setCursor(OverviewResizing ? Qt::SizeHorCursor : Qt::PointingHandCursor);
        } else {
            enterX_ = 0;
            unsetCursor();
        }
        return;
    }
    const int64_t end = OverviewEndTick();
    if (end <= 0) return;
    if (!OverviewResizing) {
        // Drags work by the distance since the previous move: a mark at 100 dragged from 120 to
        // 130 goes to 110. A move that would push the frame past either end is refused.
        const int64_t left = OverviewMarkX + (x - OverviewDragX);
        OverviewDragX = x;
        if (left < 0 || left + OverviewMarkWidth >= width()) return;
        OverviewMarkX = left;
        roll_.ScrollBox1->SetScrollX(ScrollPosOfFrame(width(), end, roll_.Geometry(), left));
        update();
        return;
    }
    const int64_t newWidth = OverviewMarkWidth + (x - OverviewDragX);
    OverviewDragX = x;
    if (OverviewMarkX + newWidth >= width()) return;
    const int64_t z = ZoomOfFrame(width(), end, roll_.Geometry().ppqn, newWidth, roll_.ViewWidth());
    platform::DebugLine("QuartWidth = " + std::to_string(z));
    if (z < 1 || z > roll_.tbHorizZoom->maximum()) return;
    OverviewMarkWidth = newWidth;
    // The zoom is a whole number, so several widths can give the same one. The frame follows the
    // pointer regardless, and the slider is set just when the value differs.
    if (z != roll_.tbHorizZoom->value()) roll_.tbHorizZoom->setValue(static_cast<int>(z));
    update();
}

void TOverviewStrip::mousePressEvent(QMouseEvent*)
{
    pbAllNotesMouseDown();
}

void TOverviewStrip::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    pbAllNotesMouseMove(p.x(), p.y());
}

void TOverviewStrip::mouseReleaseEvent(QMouseEvent*)
{
    pbAllNotesMouseUp();
}

} // namespace editors::ui
