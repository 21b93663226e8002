#pragma once
// The play range of the practice window: from one bar and beat to another, moved by bars and beats
// (a beat past the last of its bar goes on in the next bar), by the range's own length, or to the
// play position; and the speed factor with the tempo it gives.
#include <functional>
#include <string>

namespace editors {

// Which end the range commands move: 1 From, 2 To, 3 both.
enum ChangeWhich : int { cwFrom = 1, cwTo = 2, cwBoth = 3 };

class PracticeRange
{
  public:
    static constexpr int kMaxBar = 100000;

    // Beats per bar of a bar (from 1); at least 1.
    std::function<int(int bar)> beatsPerBar = [](int) { return 4; };

    int FromBar = 1, FromBeat = 1, ToBar = 1, ToBeat = 1;
    int ChangeWhat = cwFrom;
    int PPBar = 1, PPBeat = 1; // the last play position reported

    // The highest value a beat edit takes: one past the last beat, where it wraps to the next bar.
    int BeatMaximum(int bar) const;

    void NextBar();
    void PrevBar();
    void NextBeat();
    void PrevBeat();
    void SetSpace(int bars);   // To bar := From bar + bars
    void CopyToToFrom();       // the range moves on by its own length
    void CopyPositionToFrom(); // the play position becomes the From end
    void CopyPositionToTo();

    // A beat edit took a new value (user or command): 0 and the maximum wrap into the bars around;
    // false when refused (before beat 1 of bar 1).
    bool SetBeat(bool toEnd, int value);
    // The user typed a bar: To stays above From, From below To; with both ends chosen the other
    // bar moves by as much when it stays above 1. False when refused.
    bool UserSetBar(bool toEnd, int value);
    // With both ends chosen, a beat typed into one box moves the other by as much.
    void UserSetBeat(bool toEnd, int value);

  private:
    bool Moves(bool toEnd) const { return ChangeWhat == cwBoth || ChangeWhat == (toEnd ? cwTo : cwFrom); }
    int& Bar(bool toEnd) { return toEnd ? ToBar : FromBar; }
    int& Beat(bool toEnd) { return toEnd ? ToBeat : FromBeat; }
};

// The speed factor's limits and steps, and the tempo it gives ("%.1f"; a tempo of 0 counts as 500000).
inline constexpr double kMinSpeedFactor = 0.1;
inline constexpr double kMaxSpeedFactor = 100.0;
double IncreasedSpeed(double factor, double step);
double DecreasedSpeed(double factor, double step);
std::string NewBpmText(int32_t firstTempo, double factor);

} // namespace editors
