#pragma once
// The synth panel's level bars and play-position displays, without windows: the logarithmic
// scale arrays built for the bar's width, the value-to-pixel mapping with its colour
// zones, the decaying hold values, the position text and the processor-load statistics of a play.
#include <cstdint>
#include <string>
#include <vector>

namespace playback {

// A logarithmic scale array for a bar W pixels wide: entry i is the peak value at pixel i.
struct LevelScale
{
    std::vector<float> entries;
    int yellowFrom = 0; // first entry at 0.8 x full scale (about -1.9 dB)
    int redFrom = 0;    // first entry at full scale (0 dB)
};
// scale 1: -96 dB .. +12 dB, scale 2: -120 dB .. +12 dB.
LevelScale BuildLevelScale(int width, int scale);

// Where a value lies on the bar and where its colours change.
struct BarMapping
{
    int yellowFrom = 0, redFrom = 0;
};
// The linear scale puts full scale at a quarter of the bar (the 100 % mark of 0-400 %).
BarMapping LinearMapping(int width);
int LinearPixel(int32_t value, int width);
// The first pixel whose entry is not below the value; the value itself (a full bar) above all.
int LogPixel(int32_t value, const LevelScale& scale);

// One bar's hold value: it decays by a tenth per redraw and is raised by louder blocks.
struct LevelHold
{
    int32_t hold = 0;
    // The value to show for the block heard now.
    int32_t Show(int32_t blockPeak);
};

// " Bar %d.%d, Time = %d:%.2d (%.1f%%)"; percent at most 100.
struct PlayPositionText
{
    std::string text;
    double percent = 0;
};
PlayPositionText PositionText(int bar, int beat, double seconds, double songLengthSec);

// The main window's polyphony meter: a falling display that a larger count raises at once.
struct PolyphonySlide
{
    int32_t slide = 0;
    int32_t Show(int32_t voices);
};

// The processor load of a play, read every 200 ms: the sum, count, maximum and the bar of the
// maximum that the end-of-play statistics read.
class CpuLoadStats
{
  public:
    static constexpr int64_t kIntervalMs = 200;
    void Clear();
    void Add(int load, int bar);
    int64_t Sum() const { return sum_; }
    int Count() const { return count_; }
    int Max() const { return max_; }
    int MaxBar() const { return maxBar_; }
    int Mean() const { return count_ > 0 ? int(sum_ / count_) : 0; }

  private:
    int64_t sum_ = 0;
    int count_ = 0;
    int max_ = 0;
    int maxBar_ = 0;
};

} // namespace playback
