#pragma once
// A pair of arrow buttons that step a position within a range (the up/down editors of the mixer
// and the scale tuning). Before each step `changing` lets the owner adjust the increment; after
// it `clicked` reports the new position.
#include <QWidget>

#include <functional>

class QToolButton;

namespace mainwindow::ui {

class TUpDown : public QWidget
{
    Q_OBJECT
  public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetRange(int min, int max);
    int Minimum() const { return min_; }
    int Maximum() const { return max_; }
    // Sets the position without reporting it.
    void SetPosition(int position);
    int Position() const { return position_; }
    void SetIncrement(int increment) { increment_ = increment; }
    int Increment() const { return increment_; }
    // One step, as a click on an arrow does.
    void Step(bool up);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

    std::function<void()> changing;

  signals:
    void clicked(bool up);

  private:
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
};

} // namespace mainwindow::ui
