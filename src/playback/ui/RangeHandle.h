#pragma once
// The play range's start and stop handles: small images that the user drags along a bar (the
// synth panel's progress bar, the main window's overview strip). The handle only reports the
// mouse: where it was grabbed, where the mouse is in the handle's parent, and the release; the
// synth panel decides where it may go.
#include <QLabel>

#include <functional>

namespace playback::ui {

class TRangeHandle : public QLabel
{
    Q_OBJECT
  public:
    // stop: the stop handle (red); otherwise the start handle (green).
    TRangeHandle(bool stop, QWidget* parent);
    bool IsStop() const { return stop_; }
    // The mouse offset inside the handle while dragged, -1 otherwise.
    int Tag = -1;

    std::function<void(TRangeHandle&, int grabX)> mouseDown;
    std::function<void(TRangeHandle&, int parentX)> mouseMove;
    std::function<void(TRangeHandle&)> mouseUp;

    // The glyph of the range mode: bars and beats, or markers.
    void SetGlyph(bool barBeatMode);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool stop_;
};

} // namespace playback::ui
