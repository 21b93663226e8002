#pragma once
// The key picture left of the note grid (imKeyboard): the piano keys of notes 0..119 at the
// grid's row height, scrolled with the grid. The picture is drawn once per row height and copied
// from; a held key is drawn over it. The mouse plays the keys and selects a key's notes (the
// piano roll handles it, in grid coordinates).
#include <QImage>
#include <QWidget>

namespace editors::ui {

class TPianoRollForm;

class TKeyboardStrip : public QWidget
{
    Q_OBJECT
  public:
    TKeyboardStrip(TPianoRollForm& roll, QWidget* parent = nullptr);
    // The picture of all 120 keys at a row height (bm1).
    static QImage KeyPicture(int rowHeight);
    // A key is held (drawn pressed) or released.
    void SetHeldKey(int key);
    int HeldKey() const { return held_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    TPianoRollForm& roll_;
    QImage bm1_;
    int pictureRowHeight_ = 0;
    int held_ = 255;
};

} // namespace editors::ui
