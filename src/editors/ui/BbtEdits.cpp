/*
 * Makes three spin boxes behave as one counter. The counter holds the time: a user's change goes
 * to Step, the counter accepts or refuses it, and Show writes the resulting time back to all three
 * boxes.
 */
#include "editors/ui/BbtEdits.h"

#include <QSignalBlocker>
#include <QSpinBox>

namespace editors::ui {

BbtEdits::BbtEdits(QSpinBox* bar, QSpinBox* beat, QSpinBox* tick, BarBeatTick counter, QObject* parent)
    : QObject(parent), bar_(bar), beat_(beat), tick_(tick), counter_(std::move(counter))
{
    bar_->setMaximum(100000);
    connect(bar_, &QSpinBox::valueChanged, this, [this](int v) { Step(fBar, v); });
    connect(beat_, &QSpinBox::valueChanged, this, [this](int v) { Step(fBeat, v); });
    connect(tick_, &QSpinBox::valueChanged, this, [this](int v) { Step(fTick, v); });
    Show();
}

void BbtEdits::SetCounter(BarBeatTick counter)
{
    // The time is read before the old counter is replaced, as it is stored nowhere else.
    const int bar = counter_.Bar(), beat = counter_.Beat(), tick = counter_.Tick();
    counter_ = std::move(counter);
    counter_.Set(bar, beat, tick);
    Show();
}

void BbtEdits::Set(int bar, int beat, int tick)
{
    counter_.Set(bar, beat, tick);
    Show();
}

void BbtEdits::Step(Field field, int value)
{
    if (showing_) return;
    const bool accepted = field == fBar    ? counter_.StepBar(value)
                          : field == fBeat ? counter_.StepBeat(value)
                                           : counter_.StepTick(value);
    // Shown after a refusal too, which puts the old number back in the box.
    Show();
    if (accepted) emit changed();
}

void BbtEdits::Show()
{
    showing_ = true;
    const QSignalBlocker b1(bar_), b2(beat_), b3(tick_);
    // Ranges come before values because a spin box clips a value to its range. The tick minimum of
    // -1 lets the down arrow produce the step below 0 that the counter turns into a borrow.
    bar_->setMinimum(counter_.BarMin());
    beat_->setRange(counter_.BarMin() == 0 ? -1 : 0, counter_.BeatMax());
    tick_->setRange(-1, counter_.TickMax());
    bar_->setValue(counter_.Bar());
    beat_->setValue(counter_.Beat());
    tick_->setValue(counter_.Tick());
    showing_ = false;
}

} // namespace editors::ui
