#pragma once
// The marker bar (pbMarkers) above the note grid: bar numbers, time signatures, the marker list's
// markers, the edit track's program changes, and the two play-range images that can be dragged.
// It shares the grid's horizontal scale and scroll position. Painting it also refreshes the
// whole-bar positions page-wise and bar-wise following use.
#include <QLabel>
#include <QWidget>

#include <cstdint>

namespace editors::ui {

class TPianoRollForm;

// A play-range image on the marker bar (imStartAt_pr, imStopAt_pr).
class TRangeImage : public QLabel
{
    Q_OBJECT
  public:
    TRangeImage(TPianoRollForm& roll, bool stop, QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    TPianoRollForm& roll_;
    bool stop_;
};

class TMarkerBar : public QWidget
{
    Q_OBJECT
  public:
    TMarkerBar(TPianoRollForm& roll, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    TPianoRollForm& roll_;
};

} // namespace editors::ui
