#pragma once
// The all-notes overview strip: the whole song in miniature (bar lines thinned out when bars get
// narrow, one line per note). The piano roll's strip (pbAllNotes) also shows the view frame: a
// drag of the frame scrolls the grid, a drag of its grip zooms. The picture of the notes is kept
// until the song or the view changes; the frame is drawn over it, so moving it repaints nothing
// else. The main window's strip is painted by PaintOverview on its own widget.
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

namespace editors::ui {

class TPianoRollForm;

// Paints an overview of the given tracks (the last on top) into a picture of the strip's size.
QImage PaintOverview(QSize size, const std::vector<int>& tracks, const std::array<uint32_t, 255>& trackColors);
// The song's end tick for the overview: FullStopWhen, set from lastNoteEnd when it is still 0.
int64_t OverviewEndTick();

// Paints the main window's overview strip (a widget of the main window's frame) with every
// playing track; the picture is kept until Invalidate.
class TMainOverview : public QObject
{
    Q_OBJECT
  public:
    TMainOverview(QWidget* strip, const std::array<uint32_t, 255>& trackColors);
    void Invalidate();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* strip_;
    const std::array<uint32_t, 255>& colors_;
    QImage picture_;
    bool stale_ = true;
};

class TOverviewStrip : public QWidget
{
    Q_OBJECT
  public:
    TOverviewStrip(TPianoRollForm& roll, QWidget* parent = nullptr);

    // The song or the shown tracks changed: the picture is made again at the next paint.
    void Invalidate();
    // The view scrolled or zoomed: only the frame moves.
    void FrameChanged() { update(); }

    // The frame's state, strip pixels (OverviewMarkX -1: no frame drawn).
    int64_t OverviewDragX = 0;
    int64_t OverviewMarkX = -1;
    int64_t OverviewMarkWidth = 0;
    bool OverviewResizing = false;

    void pbAllNotesMouseDown();
    void pbAllNotesMouseMove(int x, int y);
    void pbAllNotesMouseUp();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    TPianoRollForm& roll_;
    QImage picture_;
    bool stale_ = true;
    int64_t enterX_ = 0; // the strip's tag: where the pointer entered the frame
};

} // namespace editors::ui
