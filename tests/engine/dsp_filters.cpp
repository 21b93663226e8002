/*
 * Tests the second-order peak filter on its own: coefficients, limits in the setters, response at
 * the centre frequency, the state stack and the integer variant. Filters are configured through
 * their setters, which compute the coefficients, and are then fed sample by sample. Copying a
 * filter copies its state too, and several tests use that to compare two filters from the same
 * starting point.
 */
#include "engine/DspFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using engine::TSimplePeakFilter;

namespace {
TSimplePeakFilter MakePeak(double rate, double freq, double bw, double gain)
{
    TSimplePeakFilter f;
    f.SetSampleRate(rate);
    f.SetFrequency(freq);
    f.SetBandwidth(bw);
    f.SetGain(gain);
    return f;
}
} // namespace

TEST(DspPeakFilter, ZeroGainPassesSignal)
{
    auto f = MakePeak(44100, 1000, 2.0, 0);
    // The denominator's leading 1 is not stored, so its element 0 pairs with element 1 of the
    // numerator. With equal polynomials the filter reduces to a factor of 1.
    EXPECT_NEAR(f.Nominator()[0], 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(f.Nominator()[1], f.Denominator()[0]);
    EXPECT_NEAR(f.Nominator()[2], f.Denominator()[1], 1e-15);
    for (double x : {0.5, -1.0, 0.25, 0.0, 0.75})
        EXPECT_NEAR(f.ProcessSample(x), x, 1e-12);
}

TEST(DspPeakFilter, AngleLimitedBelowNyquist)
{
    struct Case
    {
        double rate, freq, w0, sinW0;
    };
    // At 22050 Hz the angle would be about 4.56, beyond pi, and is held at 3.1. The sine is still
    // taken from 4.56 and comes out near -0.99.
    const Case cases[] = {
        {44100, 16000, 2 * M_PI * 16000 / 44100, std::sin(2 * M_PI * 16000 / 44100)},
        {22050, 16000, 3.1, std::sin(2 * M_PI * 16000 / 22050)}, // the sine keeps the unlimited angle
    };
    for (const auto& c : cases) {
        auto f = MakePeak(c.rate, c.freq, 2.0, 6);
        EXPECT_NEAR(f.W0(), c.w0, 1e-12) << c.rate;
        EXPECT_NEAR(f.SinW0(), c.sinW0, 1e-12) << c.rate;
        EXPECT_TRUE(std::isfinite(f.ProcessSample(1.0)));
    }
    EXPECT_NEAR(MakePeak(44100, 16000, 2, 0).W0(), 2.2797, 1e-4);
}

TEST(DspPeakFilter, ResponseAtCentreIsTheGain)
{
    for (double gain : {-15.0, -12.0, 3.0, 12.0, 15.0})
        for (double freq : {32.0, 1000.0, 16000.0}) {
            auto f = MakePeak(44100, freq, 2.0, gain);
            EXPECT_NEAR(f.MagnitudeLog10(freq), gain, 1e-6) << freq << " Hz " << gain << " dB";
            // The speed is the square root of the amplitude factor, hence 40 and not 20: 12 dB
            // gives about 2, while the amplitude is about 4.
            EXPECT_NEAR(f.GainSpeed(), std::pow(10.0, gain / 40), 1e-7);
        }
}

TEST(DspPeakFilter, SetterEdges)
{
    TSimplePeakFilter f; // no coefficients before a setter runs
    EXPECT_EQ(f.ProcessSample(1.0), 0.0);
    f.SetFrequency(0);
    EXPECT_EQ(f.Frequency(), 1.0);
    f.SetBandwidth(-3);
    EXPECT_EQ(f.Bandwidth(), 0.01);
    // The formula alone would give about 3e-8 here, so the exact comparison with 0 shows that the
    // cut-off applies.
    f.SetGain(-300); // below -288 dB the amplitude is 0
    EXPECT_EQ(f.GainSpeed(), 0.0);
    f.SetGain(6);
    f.Reset();
    EXPECT_EQ(f.Gain(), 0.0);
    EXPECT_EQ(f.Order(), 2);
}

TEST(DspPeakFilter, StatesStackAndImpulseResponse)
{
    auto f = MakePeak(44100, 500, 2.0, 9);
    f.PopStates(); // empty stack: nothing happens
    // Leaves the filter ringing, so that a GetIR that disturbed the state, or started from it,
    // would be noticed.
    for (int i = 0; i < 10; ++i)
        f.ProcessSample(0.3);
    auto probe = f; // same state from here on
    std::vector<double> ir(64);
    f.GetIR(ir);
    EXPECT_EQ(f.ProcessSample(0.1), probe.ProcessSample(0.1)); // state untouched by GetIR

    // The impulse response must equal that of a filter starting from silence: a single 1 followed
    // by zeros, whatever f had processed before.
    TSimplePeakFilter fresh = MakePeak(44100, 500, 2.0, 9);
    EXPECT_DOUBLE_EQ(ir[0], fresh.ProcessSample(1.0));
    for (size_t i = 1; i < ir.size(); ++i)
        EXPECT_DOUBLE_EQ(ir[i], fresh.ProcessSample(0.0)) << i;
    std::vector<float> empty;
    f.GetIR(empty);
}

TEST(DspPeakFilter, Int64FormFollowsDouble)
{
    auto a = MakePeak(44100, 4000, 2.0, 12);
    auto b = a;
    for (int n = 0; n < 100; ++n) {
        const double x = 10000 * std::sin(n * 0.05);
        const double y = a.ProcessSample(x);
        // The integer overload rounds, and feedback carries the error on, so the tolerance is 100,
        // one percent of the input's amplitude of 10000.
        const int64_t yi = b.ProcessSample(int64_t(std::llrint(x)));
        EXPECT_NEAR(double(yi), y, 100) << n; // rounding errors circulate in the state
    }
}
