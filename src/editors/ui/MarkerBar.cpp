/*
 * Draws the strip above the note grid from the current song on each repaint and passes mouse input
 * on to the piano roll form. No song data is kept here: the bar walk, the marker list and the edit
 * track are read afresh, in that order, so later items are painted over earlier ones. Positions
 * are computed in song pixels and shifted by the roll's scroll offset. The two drag images hold no
 * position logic either; they report pointer positions and leave the rest to the roll.
 */
#include "editors/ui/MarkerBar.h"

#include "editors/BeatWalk.h"

#include "editors/ui/NoteGrid.h"
#include "editors/ui/PianoRollForm.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace editors::ui {

namespace {
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// The triangle points down with its tip at x = 5, the middle column of the 11-pixel-wide picture.
QPixmap RangePicture(bool stop)
{
    QPixmap pm(11, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(10, 0);
    path.lineTo(5, 13);
    path.closeSubpath();
    p.fillPath(path, stop ? QColor(200, 0, 0) : QColor(0, 150, 0));
    return pm;
}
} // namespace

TRangeImage::TRangeImage(TPianoRollForm& roll, bool stop, QWidget* parent) : QLabel(parent), roll_(roll), stop_(stop)
{
    setObjectName(stop ? "imStopAt_pr" : "imStartAt_pr");
    setPixmap(RangePicture(stop));
    setFixedSize(11, 14);
    setCursor(Qt::SizeHorCursor);
    setToolTip(stop ? "Drag to set where playing stops" : "Drag to set where playing starts");
    hide();
}

void TRangeImage::mousePressEvent(QMouseEvent* event)
{
    // Brings this image above its siblings, so that it stays on top where the start and stop
    // images overlap.
    raise();
    roll_.imStartStopMouseDown(stop_, event->position().toPoint().x());
}

void TRangeImage::mouseMoveEvent(QMouseEvent* event)
{
    // Adding x() turns the image's own coordinate into the parent's, which stays meaningful while
    // the image itself moves: grabbed at 4 with the image at 100 gives 104.
    roll_.imStartStopMouseMove(stop_, event->position().toPoint().x() + x());
}

void TRangeImage::mouseReleaseEvent(QMouseEvent*)
{
    roll_.imStartStopMouseUp(stop_);
}

TMarkerBar::TMarkerBar(TPianoRollForm& roll, QWidget* parent) : QWidget(parent), roll_(roll)
{
    setObjectName("pbMarkers");
    setFixedHeight(30);
    // Without tracking, Qt sends move events only while a button is down, and mouseMoveEvent must
    // also run on plain hovering.
    setMouseTracking(true);
}

void TMarkerBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    const song::TMidiIO* io = song::MidiIO.get();
    // Without a usable song only the empty frame is drawn, and the roll's whole-bar positions keep
    // their earlier values.
    if (!io || song::NumMidiTracks <= 0 || io->BarSize == 0) return;
    const RollGeometry& g = roll_.Geometry();
    const int ppqn = SafePpqn(io->PPQN);
    const int64_t scroll = roll_.ScrollX();
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);
    p.setBackgroundMode(Qt::TransparentMode);

    int beatsPerBar = 4, beatUnit = 4;
    FirstSignature(*io, beatsPerBar, beatUnit);
    p.setPen(kRed);
    p.drawText(2, h - 3, QString("%1/%2").arg(beatsPerBar).arg(beatUnit));

    // The bar walk of the grid, in view coordinates.
    int64_t lastLine = -1;
    bool nextSet = false;
    const int half = roll_.ViewWidth() / 2;
    WalkBeats(*io, g.quartWidth, scroll, [&](const BeatStep& b) {
        const int64_t x = b.x;
        if (b.signatureChange) {
            const QString sig = QString("%1/%2").arg(b.beatsPerBar).arg(b.beatUnit);
            p.setPen(kRed);
            // A change that lies left of the view is written opaquely at the left edge, over the
            // signature already there, so the edge shows the latest one walked.
            if (x + 2 < 0) {
                p.setBackgroundMode(Qt::OpaqueMode);
                p.drawText(2, h - 3, sig);
                p.setBackgroundMode(Qt::TransparentMode);
            } else if (x < w) {
                p.drawText(static_cast<int>(x) + 2, h - 3, sig);
            }
        }
        if (!b.barLine || x < 0) return true;
        if (x >= w) return false;
        p.setPen(Qt::black);
        if (x < w - 8) p.drawText(static_cast<int>(x) + 2, 9, QString("%1.1").arg(b.bar));
        p.drawLine(static_cast<int>(x), 1, static_cast<int>(x), h - 2);
        // The first bar line right of the middle becomes the next whole bar, stored in song
        // pixels: with scroll 1000 and half 400, a line at x = 450 gives 1450.
        if (!nextSet && x > half) {
            roll_.NextWholeBarX = x + scroll;
            nextSet = true;
        }
        lastLine = x;
        return true;
    });
    // With no bar line in view lastLine is still -1 and the old position stays.
    if (lastLine >= 0) roll_.LastWholeBarX = lastLine + scroll;

    // Markers of the marker list.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    for (const song::MarkerItem& m : song::lbMarkers.Items) {
        const int64_t x = g.XRound(m.When) - scroll;
        // Skips rather than stops, so the marker list need not be in time order.
        if (x < 0 || x >= w) continue;
        p.setPen(kBlue);
        p.drawLine(static_cast<int>(x), 1, static_cast<int>(x), h - 2);
        p.drawText(static_cast<int>(x) + 2, 9 + p.fontMetrics().ascent(), QString::fromStdString(MarkerLabel(m.Text)));
    }
    // Program changes of the edit track.
    const int t = roll_.EditTrack();
    if (t >= 1 && t <= song::NumMidiTracks) {
        font.setPointSize(5);
        p.setFont(font);
        p.setPen(kRed);
        const song::TArrData& data = song::Tracks[t].Data;
        // The left edge in ticks, less one: scroll 300 at 480 ticks and 40 pixels per quarter
        // gives 3599. The max keeps a zero width from dividing by zero.
        const int64_t leftTick = scroll * ppqn / std::max(g.quartWidth, 1) - 1;
        for (size_t i = FirstEventReaching(data, leftTick, 0); i < data.size(); ++i) {
            if (data[i].Ctrl != song::evProgram) continue;
            const int64_t x = g.XRound(data[i].When) - scroll;
            // Stopping here relies on the track's events being in time order.
            if (x + 3 > w) break;
            p.drawLine(static_cast<int>(x), 1, static_cast<int>(x), h - 2);
            p.drawText(static_cast<int>(x) + 1, 1 + p.fontMetrics().ascent(), "P");
        }
    }
}

void TMarkerBar::mousePressEvent(QMouseEvent* event)
{
    roll_.pbMarkersMouseDown(event->button(), event->modifiers(), event->position().toPoint().x());
}

void TMarkerBar::mouseMoveEvent(QMouseEvent*)
{
    if (roll_.ScrollBox1) roll_.ScrollBox1->HideKeyHint();
}

} // namespace editors::ui
