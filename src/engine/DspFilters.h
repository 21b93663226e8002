#pragma once
// Second-order IIR filters in double precision. The equaliser uses TSimplePeakFilter, a peaking
// band; the base classes hold gain (dB), frequency (Hz), bandwidth (octaves) and sample rate and
// recompute the coefficients whenever a setter runs.
//
// Use (set the sample rate first: it recomputes nothing; then frequency, bandwidth, gain):
//   TSimplePeakFilter f;
//   f.SetSampleRate(44100); f.SetFrequency(1000); f.SetBandwidth(2.0); f.SetGain(6);
//   y = f.ProcessSample(x);            // per sample, no allocation
// Filter state carries over between calls; ResetStates clears it.
#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace engine {

class TFilter
{
  public:
    virtual ~TFilter() = default;

    double Gain() const { return fGain; }
    double GainSpeed() const { return fGainSpeed; }
    double Frequency() const { return fFrequency; }
    double SampleRate() const { return fSampleRate; }
    double SampleRateReciprocal() const { return fSRR; }
    double SinW0() const { return fSinW0; }
    double W0() const { return fW0; }

    virtual void SetGain(double g);
    virtual void SetFrequency(double f);
    virtual void SetSampleRate(double v);
    virtual void SetOrder(int order) = 0;
    virtual int Order() const = 0;
    // Writes gain 0 dB.
    void Reset() { SetGain(0); }

  protected:
    virtual void CalculateW0();
    virtual void CalculateCoefficients() = 0;

    double fGain = 0;
    double fGainSpeed = 1;
    double fFrequency = 1000;
    double fSinW0 = 0;
    double fW0 = 0;
    double fSampleRate = 44100;
    double fSRR = 1.0 / 44100;
};

class TIIRFilter : public TFilter
{
  public:
    double Bandwidth() const { return fBandWidth; }
    virtual void SetBandwidth(double bw);

  protected:
    void CalculateW0() override;
    virtual void CalculateAlpha();

    double fBandWidth = 1;
    double fAlpha = 0;
};

class TBiquadIIRFilter : public TIIRFilter
{
  public:
    TBiquadIIRFilter();

    void SetOrder(int) override {}
    int Order() const override { return 2; }

    // Transposed direct form II.
    double ProcessSample(double x)
    {
        const double y = fNominator[0] * x + fState[0];
        fState[0] = fNominator[1] * x - fDenominator[0] * y + fState[1];
        fState[1] = fNominator[2] * x - fDenominator[1] * y;
        return y;
    }
    // The same with every product rounded to a whole number.
    int64_t ProcessSample(int64_t x);

    void ResetStates() { fState[0] = fState[1] = 0; }
    void ResetStatesInt64() { fStateInt[0] = fStateInt[1] = 0; }
    void PushStates() { fStateStack.push_back({fState[0], fState[1]}); }
    void PopStates();
    // Impulse response from the current coefficients; the running state is kept.
    void GetIR(std::span<float> ir);
    void GetIR(std::span<double> ir);

    // Response at a frequency (Hz), from the coefficients.
    std::complex<double> Complex(double freq) const;
    void Complex(double freq, double& re, double& im) const;
    double MagnitudeSquared(double freq) const { return std::norm(Complex(freq)); }
    double MagnitudeLog10(double freq) const;
    double Phase(double freq) const { return std::arg(Complex(freq)); }
    double Real(double freq) const { return Complex(freq).real(); }
    double Imaginary(double freq) const { return Complex(freq).imag(); }

    // a1, a2 and b0, b1, b2.
    const double* Denominator() const { return fDenominator; }
    const double* Nominator() const { return fNominator; }
    const std::complex<double>* Poles() const { return fPoles; }
    const std::complex<double>* Zeros() const { return fZeros; }

  protected:
    virtual void CalcPolesZeros();

    double fDenominator[2] = {0, 0};
    double fNominator[3] = {0, 0, 0};
    std::complex<double> fPoles[2];
    std::complex<double> fZeros[2];
    double fState[2] = {0, 0};
    int64_t fStateInt[2] = {0, 0};
    std::vector<std::pair<double, double>> fStateStack;
};

class TSimplePeakFilter final : public TBiquadIIRFilter
{
  protected:
    void CalculateCoefficients() override;
};

} // namespace engine
