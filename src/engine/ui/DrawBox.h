#pragma once
// TDrawBox: a control that keeps a picture of its own size and paints by copying it. A descendant
// draws into the picture (Redraw after a size change, small updates in between) and asks for a
// repaint; repaints are gathered to the display's pace, so any number of updates between two
// frames costs one copy of the picture and allocates nothing.
//
//   class TMyBox : public TDrawBox { void Redraw() override { ClearBmp(); ...; RequestPaint(); } };
#include <QImage>
#include <QWidget>

#include <cstdint>

namespace engine::ui {

class TDrawBox : public QWidget
{
    Q_OBJECT
  public:
    explicit TDrawBox(QWidget* owner = nullptr);
    ~TDrawBox() override;

    // Fill colour of the picture ($BBGGRR).
    uint32_t BackGroundColor() const { return FBackGroundColor; }
    void SetBackGroundColor(uint32_t colour);

    // The picture as it stands (what the next paint shows).
    const QImage& Bitmap() const { return theBitmap; }
    // A repaint is waiting for the next frame.
    bool PaintPending() const { return dirty_; }
    // Repaints the boxes waiting for a frame now (the frame timer does this at the display's pace).
    static void PaintPendingBoxes();
    // The frame timer: asks for the paint of a waiting picture; false when none waits.
    bool TakeFrame();

  signals:
    void clicked();

  protected:
    virtual void Redraw();
    virtual void ChildResize() {}
    // Fills the picture with the background colour.
    void ClearBmp();
    // Makes the picture the control's size when that changed (then ChildResize and Redraw).
    void CheckSize();
    // The picture changed: the control shows it at the next frame.
    void RequestPaint();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    uint32_t FBackGroundColor = 12632256;
    int myWidth = 0, myHeight = 0;
    QImage theBitmap;

  private:
    bool dirty_ = false;
};

} // namespace engine::ui
