#pragma once
// One horizontal level bar of the synth panel (pbLeftVol, pbRightVol), painted from the state the
// panel last set: green up to the yellow boundary, yellow up to the red one, red beyond, white
// after the value, and a black line at the play's peak. Setting the state only schedules a paint,
// so any number of level updates cost one paint per screen refresh.
#include <QWidget>

namespace playback::ui {

class TLevelBar : public QWidget
{
    Q_OBJECT
  public:
    struct State
    {
        int value = 0;      // pixel the bar is filled to
        int peak = -1;      // pixel of the peak line (outside the bar: not seen)
        int yellowFrom = 0; // colour boundaries in pixels
        int redFrom = 0;
        bool operator==(const State&) const = default;
    };

    explicit TLevelBar(QWidget* parent = nullptr);
    void SetState(const State& s);
    const State& CurrentState() const { return state_; }

  signals:
    // The bar's width changed: the scale arrays follow it.
    void widthChanged(int width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    State state_;
};

} // namespace playback::ui
