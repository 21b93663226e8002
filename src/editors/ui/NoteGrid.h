#pragma once
// The note grid in its scroll area (ScrollBox1; the viewport is PianoRoll). It paints the exposed
// part of the grid into an image (RollPainter) and hands the mouse to the piano roll in grid
// coordinates. What moves during a gesture is an overlay and never repaints the grid: the
// floating note (FreeNote), the key hint (KeyHintForm), the rubber band and the play line
// (stPlayPos).
#include <QAbstractScrollArea>
#include <QImage>

#include <cstdint>

class QFrame;
class QLabel;
class QRubberBand;
class QTimer;

namespace editors::ui {

class TPianoRollForm;

class TNoteGrid : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    TNoteGrid(TPianoRollForm& roll, QWidget* parent = nullptr);

    // The grid's size in pixels: the horizontal scroll range and 120 rows.
    void SetContentSize(int64_t width, int height);
    int64_t ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    int64_t ScrollX() const;
    int ScrollY() const;
    void SetScrollX(int64_t x);
    void SetScrollY(int y);
    int ViewWidth() const;
    int ViewHeight() const;

    // Overlays, placed in grid coordinates.
    void ShowFreeNote(int64_t x, int y, int64_t width, int height, QColor color);
    void MoveFreeNote(int64_t x, int y);
    void ResizeFreeNote(int64_t width);
    void HideFreeNote();
    bool FreeNoteVisible() const;
    int64_t FreeNoteWidth() const { return freeW_; }
    // The key hint: shown at a grid point, gone 3 seconds after it was last shown.
    void ShowKeyHint(const QString& text, int64_t x, int y);
    void HideKeyHint();
    bool KeyHintVisible() const;
    // The rubber band between two grid points.
    void ShowBand(int64_t x0, int y0, int64_t x1, int y1);
    void HideBand();
    // The play line at a viewport column (hidden when `show` is false).
    void SetPlayLine(int64_t viewX, bool show);
    QFrame* PlayLine() const { return stPlayPos_; }

    // The picture of the visible part as the grid paints it (tests, screenshots).
    QImage Render();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void UpdateRanges();
    void PlaceOverlays();
    int64_t GridX(int viewX) const { return viewX + ScrollX(); }
    int GridY(int viewY) const { return viewY + ScrollY(); }

    TPianoRollForm& roll_;
    QImage image_;
    int64_t contentWidth_ = 500;
    int contentHeight_ = 960;
    QWidget* freeNote_ = nullptr;
    int64_t freeX_ = 0, freeW_ = 0;
    int freeY_ = 0;
    QLabel* keyHint_ = nullptr;
    QTimer* keyHintTimer_ = nullptr;
    int64_t hintX_ = 0;
    int hintY_ = 0;
    QRubberBand* band_ = nullptr;
    int64_t bandX0_ = 0, bandX1_ = 0;
    int bandY0_ = 0, bandY1_ = 0;
    QFrame* stPlayPos_ = nullptr;
};

} // namespace editors::ui
