/*
 * Does the arithmetic behind the level bars, the position text, the polyphony meter and the load
 * statistics. The hold and slide values carry over from call to call, so their speed of decay
 * depends on how often Show is called.
 */
#include "playback/Levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace playback {

LevelScale BuildLevelScale(int width, int scale)
{
    LevelScale s;
    // Leaves the scale empty, which also avoids dividing by width - 1 = 0.
    if (width < 2) return s;
    const double span = scale == 2 ? 132.0 : 108.0;
    const double floor = scale == 2 ? 120.0 : 96.0;
    s.entries.resize(static_cast<size_t>(width));
    s.yellowFrom = s.redFrom = width;
    for (int i = 1; i < width; ++i) {
        // Entry 0 stays 0 for silence. With width 109 and scale 1 a pixel is 1 dB, so entry 96 is
        // 0 dB and redFrom is 96; yellowFrom is 95.
        const double d = i * span / (width - 1) - floor;
        s.entries[static_cast<size_t>(i)] = static_cast<float>(32767.0 * std::pow(10.0, d / 20.0));
    }
    for (int i = width - 1; i >= 0; --i) {
        const float e = s.entries[static_cast<size_t>(i)];
        if (e >= 26213.6f) s.yellowFrom = i;
        if (e >= 32767.0f) s.redFrom = i;
    }
    return s;
}

BarMapping LinearMapping(int width)
{
    const int quarter = width / 4;
    return {static_cast<int>(std::nearbyint(quarter * 0.8)), quarter};
}

int LinearPixel(int32_t value, int width)
{
    // Full scale is a quarter of 131068: at width 400 the step is 327, and 32767 lands on pixel
    // 100.
    const int step = 131068 / std::max(width, 1);
    return step > 0 ? value / step : 0;
}

int LogPixel(int32_t value, const LevelScale& scale)
{
    const auto it = std::lower_bound(scale.entries.begin(), scale.entries.end(), float(value));
    if (it == scale.entries.end()) return value;
    return static_cast<int>(it - scale.entries.begin());
}

int32_t LevelHold::Show(int32_t blockPeak)
{
    // A hold of 1000 followed by a block of 500 shows 900.
    hold = static_cast<int32_t>(std::nearbyint(hold * 0.9));
    if (hold > blockPeak) return hold;
    hold = blockPeak;
    return blockPeak;
}

PlayPositionText PositionText(int bar, int beat, double seconds, double songLengthSec)
{
    PlayPositionText p;
    if (!(songLengthSec > 0)) return p;
    const int s = static_cast<int>(std::nearbyint(seconds));
    p.percent = std::min(100.0, seconds * 100.0 / songLengthSec);
    char text[96];
    std::snprintf(text, sizeof text, " Bar %d.%d, Time = %d:%.2d (%.1f%%)", bar, beat, s / 60, s % 60, p.percent);
    p.text = text;
    return p;
}

int32_t PolyphonySlide::Show(int32_t voices)
{
    // The cast truncates, so even a slide of 1 falls to 0.
    slide = static_cast<int32_t>(slide * 0.9);
    if (voices < slide) return slide;
    slide = voices;
    return voices;
}

void CpuLoadStats::Clear()
{
    *this = CpuLoadStats();
}

void CpuLoadStats::Add(int load, int bar)
{
    if (load < 0) return;
    sum_ += load;
    ++count_;
    // The strict comparison keeps the bar where the maximum was first reached.
    if (load > max_) {
        max_ = load;
        maxBar_ = bar;
    }
}

} // namespace playback
