#pragma once
// The bar:beat:tick counter behind every set of three spin edits that enter a time (note panel,
// limit and shift edits of the note tools, paste dialog, event list, new-event dialog). Stepping
// one field past its end carries into the next, stepping below its start borrows, like a counter.
//
// Position (a time in the song): bar from 1, beat 1..beats of that bar, tick 0..ticksPerBeat - 1.
//   - beat reaching beats + 1: next bar, beat 1; beat 0: last beat of the previous bar (refused in bar 1);
//   - tick reaching ticksPerBeat: tick 0 of the next beat; tick -1: last tick of the previous beat
//     (from beat 1 of bar 1 the last beat of bar 1).
// Amount (a distance): bars from 0, beats 0..4 carrying at 5, ticks 0..99999 carrying at 100000;
//   a beat of -1 at bar 0 stays -1 (a negative amount).
//
//   BarBeatTick c = BarBeatTick::Position([](int bar) { return io.GetBeatsPerBar(bar); }, io.PPQN);
//   c.Set(1, 4, 95);
//   c.StepTick(96);            // the tick edit was stepped to 96: now 2:1:0
//   if (!c.StepBeat(0)) ...    // refused: the edit keeps its value
#include <functional>

namespace editors {

class BarBeatTick
{
  public:
    using BeatsInBar = std::function<int(int bar)>;

    static BarBeatTick Position(BeatsInBar beatsInBar, int ticksPerBeat);
    static BarBeatTick Amount();

    void Set(int bar, int beat, int tick);
    // The value an edit was stepped or typed to; false when the step is refused (nothing changes).
    bool StepBar(int value);
    bool StepBeat(int value);
    bool StepTick(int value);

    int Bar() const { return bar_; }
    int Beat() const { return beat_; }
    int Tick() const { return tick_; }
    // The spin edits' maxima: the value that carries (beats of the bar + 1, or 5; ticks per beat).
    int BeatMax() const;
    int TickMax() const { return tickMax_; }
    int BarMin() const { return amount_ ? 0 : 1; }

  private:
    BarBeatTick() = default;
    int BeatsOf(int bar) const;
    int LastBeat(int bar) const { return amount_ ? 4 : BeatsOf(bar); }
    int FirstBeat() const { return amount_ ? 0 : 1; }

    BeatsInBar beatsInBar_;
    bool amount_ = false;
    int tickMax_ = 96;
    int bar_ = 1, beat_ = 1, tick_ = 0;
};

} // namespace editors
