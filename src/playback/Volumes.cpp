/*
 * Converts volumes between slider position, spin value and linear gain on three scales, and works
 * out gains from peaks. Gain is the common form: the slider and spin functions translate to and
 * from it, and sync, peak and fix calculations work on it directly. A scale number outside 0 to 2
 * is clamped wherever a range is looked up. Apart from the constant scale table nothing is shared,
 * so the functions can be called in any order.
 */
#include "playback/Volumes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace playback {

namespace {

constexpr double kDbBase = 1.122018454; // 10^(1/20)

// Indexed by the clamped scale number, so the order of the rows matters. Slider values are tenths
// of the spin unit: 4000 is 400 percent and -960 is -96 dB.
constexpr ScaleRange kScales[3] = {
    {0, 4000, 100, 0, 400, "|0        |50      |100    |150    |200   |250   |300   |350   |400",
     "Linear, 0-400%"},
    {-960, 120, 60, -96, 12, "|-INF |-84   |-72  |-60   |-48   |-36  |-24  |-12    |0      |12",
     "Logarithmic, -96dB - +12dB"},
    {-1200, 120, 60, -120, 12, "|-INF        |-96         |-72         |-48         |-24        |0     |12",
     "Logarithmic, -120dB - +12dB"},
};

int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

int ValidScale(int scale)
{
    return std::clamp(scale, 0, 2);
}

const ScaleRange& RangeOf(int scale)
{
    return kScales[ValidScale(scale)];
}

double GainFromSlider(int position, int scale)
{
    const ScaleRange& r = RangeOf(scale);
    // The lowest position is true silence on each scale; the power below would leave a small gain
    // at -96 dB.
    if (position <= r.sliderMin) return 0;
    const double v = std::min(position, r.sliderMax) / 10.0;
    // Linear position 1500 gives 1.5; logarithmic position 60 is 6 dB, a gain of about 2.
    return ValidScale(scale) == Linear0_400 ? v / 100.0 : std::pow(kDbBase, v);
}

double SpinFromGain(double gain, int scale)
{
    const ScaleRange& r = RangeOf(scale);
    if (ValidScale(scale) == Linear0_400) return std::clamp(gain * 100.0, 0.0, double(r.spinMax));
    // Written as a negation so that NaN is caught as well as 0, before the logarithm.
    if (!(gain > 0)) return r.spinMin;
    return std::clamp(20.0 * std::log10(gain), double(r.spinMin), double(r.spinMax));
}

int SliderFromGain(double gain, int scale)
{
    const ScaleRange& r = RangeOf(scale);
    if (ValidScale(scale) == Linear0_400) return std::clamp(Round(gain * 1000.0), r.sliderMin, r.sliderMax);
    if (!(gain > 0)) return r.sliderMin;
    return std::clamp(Round(SpinFromGain(gain, scale) * 10.0), r.sliderMin, r.sliderMax);
}

double GainOnScale(double gain, int scale)
{
    if (!(gain > 0)) return 0;
    // The floor of a logarithmic scale is its slider minimum: silence.
    if (ValidScale(scale) != Linear0_400 && 20.0 * std::log10(gain) <= RangeOf(scale).spinMin) return 0;
    // A gain the scale can show stays exactly as it is (a stored value reads back unchanged).
    return std::min(gain, MaxGain(scale));
}

double MaxGain(int scale)
{
    // 12 dB is a gain of about 3.98, so a linear 4.0 is lowered slightly on a logarithmic scale.
    return ValidScale(scale) == Linear0_400 ? 4.0 : std::pow(kDbBase, 12.0);
}

std::string VolCaption(bool left, double gain)
{
    char percent[64], db[64], text[160];
    std::snprintf(percent, sizeof percent, "%.4f", gain * 100.0);
    std::string p(percent);
    // Cuts to five characters without rounding again: 100.0000 becomes 100.0% and 50.0000 becomes
    // 50.00%.
    p = p.substr(0, 5) + "%";
    if (gain > 0)
        std::snprintf(db, sizeof db, "%.1f dB", 20.0 * std::log10(gain));
    else
        std::snprintf(db, sizeof db, "-INF dB");
    std::snprintf(text, sizeof text, left ? "Left: %s = %s" : "Right: %s = %s", p.c_str(), db);
    return text;
}

// Moves the other channel along with the changed one. From 1.0 to 0.5 with the other at 0.8, a
// constant difference gives 0.3 and the ratio gives 0.4. From 0 there is no ratio, so the other
// channel takes the new gain.
double SyncedGain(SyncMode mode, double newGain, double oldGain, double otherGain, int scale)
{
    double r;
    if (mode == SyncMode::ConstantDifference)
        r = otherGain + newGain - oldGain;
    else
        r = oldGain == 0 ? newGain : newGain / oldGain * otherGain;
    return std::clamp(r, 0.0, MaxGain(scale));
}

int RescaledPeak(int peak, double newGain, double currentGain)
{
    if (!(currentGain > 0)) return peak;
    const double v = std::nearbyint(newGain / currentGain * peak);
    // Clamped first because casting a double outside the int range is undefined.
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::string PeakText(int peak)
{
    // The long long factor avoids overflow for large peaks, and the division truncates, so 32766
    // shows as 99%.
    return std::to_string(peak * 100LL / 32767) + "%";
}

FixedGains FixVolumes(double gainL, double gainR, int peakL, int peakR, bool sync)
{
    FixedGains g{gainL, gainR};
    // Scales the gain so that the measured peak lands on 32767: gain 1.0 with peak 16384 becomes
    // about 2.0. A channel without a peak keeps its gain.
    if (peakL > 0) g.left = gainL * 32767.0 / peakL;
    if (peakR > 0) g.right = gainR * 32767.0 / peakR;
    if (sync && (peakL > 0 || peakR > 0)) {
        // The smaller gain keeps both channels within 32767; a channel without a peak has no say
        // and takes the other's gain.
        const double smaller = peakL > 0 && peakR > 0 ? std::min(g.left, g.right) : peakL > 0 ? g.left : g.right;
        g.left = g.right = smaller;
    }
    return g;
}

} // namespace playback
