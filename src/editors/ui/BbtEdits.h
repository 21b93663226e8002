#pragma once
// Three spin edits that enter a time as bar, beat and tick, stepping like a counter
// (editors::BarBeatTick): stepping past a field's end carries into the next field, below its
// start borrows, and a refused step (beat 0 in bar 1) leaves the edits as they were. Used by the
// note panel and the piano roll's other pages, the paste dialog, the event list and the new-event
// dialog.
//
//   BbtEdits* time = new BbtEdits(spedBar, spedBeat, spedTicks, BarBeatTick::Position(beatsOf, ppqn), this);
//   time->Set(bar, beat, tick);                       // shows a time, no signal
//   connect(time, &BbtEdits::changed, this, ...);     // the user changed it
#include "editors/BarBeatTick.h"

#include <QObject>

class QSpinBox;

namespace editors::ui {

class BbtEdits : public QObject
{
    Q_OBJECT
  public:
    BbtEdits(QSpinBox* bar, QSpinBox* beat, QSpinBox* tick, BarBeatTick counter, QObject* parent = nullptr);

    // A new counter (another resolution or time signatures), keeping the shown time.
    void SetCounter(BarBeatTick counter);
    void Set(int bar, int beat, int tick);
    int Bar() const { return counter_.Bar(); }
    int Beat() const { return counter_.Beat(); }
    int Tick() const { return counter_.Tick(); }

  signals:
    // The user changed the time (after any carry or borrow).
    void changed();

  private:
    enum Field { fBar, fBeat, fTick };
    void Step(Field field, int value);
    void Show();

    QSpinBox* bar_;
    QSpinBox* beat_;
    QSpinBox* tick_;
    BarBeatTick counter_;
    bool showing_ = false;
};

} // namespace editors::ui
