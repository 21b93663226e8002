/*
 * Turns gain, frequency, bandwidth and sample rate into biquad coefficients and computes the
 * resulting response. SetFrequency runs the whole chain of angle, alpha, coefficients, poles and
 * zeros; SetBandwidth starts at alpha and SetGain at the coefficients, both reusing the last
 * angle. A new sample rate therefore reaches the coefficients only at the next SetFrequency, even
 * one with an unchanged value.
 */
#include "engine/DspFilters.h"

#include <cmath>
#include <numbers>

namespace engine {

namespace {
constexpr double kMaxW0 = 3.1; // keeps the angle below Nyquist for the cosine terms

// Roots of z^2 - 2*re*z + re^2 + d: a positive d gives a conjugate pair, otherwise both are real.
std::pair<std::complex<double>, std::complex<double>> RootsOf(double re, double d)
{
    if (d > 0) return {{re, std::sqrt(d)}, {re, -std::sqrt(d)}};
    return {{re + std::sqrt(-d), 0}, {re - std::sqrt(-d), 0}};
}
} // namespace

void TFilter::SetGain(double g)
{
    fGain = g;
    // The factor is ln(10)/20, so this is the square root of the amplitude gain: 6 dB gives about
    // 1.41.
    fGainSpeed = g * 0.5 > -144 ? std::exp(g * 0.5 * 0.115129254) : 0;
    CalculateCoefficients();
}

void TFilter::SetFrequency(double f)
{
    if (f != fFrequency) fFrequency = f > 0 ? f : 1;
    CalculateW0();
    CalculateCoefficients();
}

void TFilter::SetSampleRate(double v)
{
    fSampleRate = v;
    fSRR = 1.0 / v;
}

void TFilter::CalculateW0()
{
    fW0 = 2 * std::numbers::pi * fFrequency * fSRR;
    fSinW0 = std::sin(fW0);
    if (fW0 > kMaxW0) fW0 = kMaxW0;
}

void TIIRFilter::SetBandwidth(double bw)
{
    fBandWidth = bw > 0 ? bw : 0.01;
    CalculateAlpha();
    CalculateCoefficients();
}

void TIIRFilter::CalculateW0()
{
    TFilter::CalculateW0();
    CalculateAlpha();
}

void TIIRFilter::CalculateAlpha()
{
    // A zero sine yields alpha 0 here and avoids dividing by it below.
    if (fSinW0 == 0)
        fAlpha = fSinW0 / (2 * fBandWidth);
    else
        fAlpha = fSinW0 * std::sinh(std::numbers::ln2 / 2 * fBandWidth * std::cos(fW0 / 2) * fW0 / fSinW0);
}

TBiquadIIRFilter::TBiquadIIRFilter()
{
    fGain = 0;
    fGainSpeed = 1;
    fFrequency = 1000;
    fBandWidth = 1;
    SetSampleRate(44100);
}

int64_t TBiquadIIRFilter::ProcessSample(int64_t x)
{
    const double xd = double(x);
    // The rounded output is what feeds back, and the state lives in fStateInt, which ResetStates
    // does not clear.
    const int64_t y = std::llrint(fNominator[0] * xd) + fStateInt[0];
    const double yd = double(y);
    fStateInt[0] = std::llrint(fNominator[1] * xd) - std::llrint(fDenominator[0] * yd) + fStateInt[1];
    fStateInt[1] = std::llrint(fNominator[2] * xd) - std::llrint(fDenominator[1] * yd);
    return y;
}

void TBiquadIIRFilter::PopStates()
{
    if (fStateStack.empty()) return;
    fState[0] = fStateStack.back().first;
    fState[1] = fStateStack.back().second;
    fStateStack.pop_back();
}

void TBiquadIIRFilter::GetIR(std::span<double> ir)
{
    if (ir.empty()) return;
    // The impulse runs through the live filter, so its state is saved first and no other thread
    // may process samples meanwhile. The double literals select the floating-point overload, the
    // one that uses fState.
    PushStates();
    ResetStates();
    ir[0] = ProcessSample(1.0);
    for (size_t i = 1; i < ir.size(); ++i)
        ir[i] = ProcessSample(0.0);
    PopStates();
}

void TBiquadIIRFilter::GetIR(std::span<float> ir)
{
    if (ir.empty()) return;
    PushStates();
    ResetStates();
    ir[0] = float(ProcessSample(1.0));
    for (size_t i = 1; i < ir.size(); ++i)
        ir[i] = float(ProcessSample(0.0));
    PopStates();
}

std::complex<double> TBiquadIIRFilter::Complex(double freq) const
{
    const double w = 2 * std::numbers::pi * freq * fSRR;
    const std::complex<double> z1 = std::polar(1.0, -w); // z^-1
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = fNominator[0] + fNominator[1] * z1 + fNominator[2] * z2;
    const std::complex<double> den = 1.0 + fDenominator[0] * z1 + fDenominator[1] * z2;
    return num / den;
}

void TBiquadIIRFilter::Complex(double freq, double& re, double& im) const
{
    const auto c = Complex(freq);
    re = c.real();
    im = c.imag();
}

double TBiquadIIRFilter::MagnitudeLog10(double freq) const
{
    // The factor is 10, not 20, because the magnitude is already squared.
    return 10 * std::log10(MagnitudeSquared(freq));
}

void TBiquadIIRFilter::CalcPolesZeros()
{
    if (fNominator[0] != 0) {
        const double re = -fNominator[1] / (2 * fNominator[0]);
        auto [z0, z1] = RootsOf(re, fNominator[2] / fNominator[0] - re * re);
        fZeros[0] = z0;
        fZeros[1] = z1;
    }
    const double re = -fDenominator[0] / 2;
    // For example, a1 = -1.2 and a2 = 0.85 give re 0.6 and d 0.49, hence poles at 0.6 +/- 0.7i.
    auto [p0, p1] = RootsOf(re, fDenominator[1] - re * re);
    fPoles[0] = p0;
    fPoles[1] = p1;
}

void TSimplePeakFilter::CalculateCoefficients()
{
    const double a = fGainSpeed;
    // Everything is divided by the leading denominator term, leaving it an implicit 1. At 0 dB a
    // is 1, so the numerator becomes 1, a1, a2 and the filter passes its input unchanged.
    const double t = a / (a + fAlpha);
    fDenominator[1] = (a - fAlpha) / (a + fAlpha);
    fDenominator[0] = -2 * std::cos(fW0) * t;
    fNominator[1] = fDenominator[0];
    fNominator[0] = t * (1 + fAlpha * a);
    fNominator[2] = t * (1 - fAlpha * a);
    CalcPolesZeros();
}

} // namespace engine
