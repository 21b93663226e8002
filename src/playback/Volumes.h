#pragma once
// The arithmetic of the synth panel's playback volume: the three scales (linear 0-400 %, two
// logarithmic ones), slider positions and spin values of a gain, the captions, coupling of the two
// sides ("Sync"), the peak readouts and "Fix!".
#include <cstdint>
#include <string>

namespace playback {

enum VolScale : int { Linear0_400 = 0, Logarithmic_96dB = 1, Logarithmic_120dB = 2 };

struct ScaleRange
{
    int sliderMin, sliderMax, largeStep;
    int spinMin, spinMax;
    const char* ticks; // the tick labels under the sliders
    const char* caption;
};
const ScaleRange& RangeOf(int scale);
int ValidScale(int scale);

// Gain 1.0 = unity. On every scale the slider minimum is gain 0.
double GainFromSlider(int position, int scale);
// Slider position and spin value showing a gain; a gain below the floor of a logarithmic scale
// shows its floor, a gain above its top is cut to +12 dB.
int SliderFromGain(double gain, int scale);
double SpinFromGain(double gain, int scale);
// The gain a scale can show for a gain (what re-applying the scale leaves: +12 dB at most on the
// logarithmic ones, 4.0 on the linear one, silence below a logarithmic floor).
double GainOnScale(double gain, int scale);
// The highest gain of a scale (4.0, or +12 dB).
double MaxGain(int scale);

// "Left: 100.0% = 0.0 dB" / "Right: 50.00% = -6.0 dB"
std::string VolCaption(bool left, double gain);

enum class SyncMode { ConstantDifference, Proportional };
// The other side's gain when one side moves from `oldGain` to `newGain`, kept within 0 and the
// scale's highest gain.
double SyncedGain(SyncMode mode, double newGain, double oldGain, double otherGain, int scale);

// The last play's peak as it would be at a new gain (the readout is rescaled).
int RescaledPeak(int peak, double newGain, double currentGain);
// "%d%%" of peak x 100 div 32767.
std::string PeakText(int peak);

// "Fix!": the gains that bring the last play's peaks to full scale; with Sync down both take the
// smaller.
struct FixedGains
{
    double left, right;
};
FixedGains FixVolumes(double gainL, double gainR, int peakL, int peakR, bool sync);

} // namespace playback
