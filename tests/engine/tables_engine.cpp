// Engine tables: envelope curves, the low-pass grid, the interpolation filter, LFO and velocity.
#include "engine/EngineTables.h"
#include "engine/Interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

using namespace engine;

TEST(EngineTables, EnvelopeCurvesAtTheirMarks)
{
    InitTables(44100);
    EXPECT_NEAR(DecayCurve[1033], 0.01002, 0.00002);
    EXPECT_LT(DecayCurve[1034], 0.01f); // the linear tail starts here
    EXPECT_NEAR(DecayCurve[1498], 0.0000445, 0.000002);
    EXPECT_EQ(DecayCurve[1499], 0.0f);
    EXPECT_EQ(DecayCurve[0], 1.0f);
    // the tail is a straight line
    const float d1 = DecayCurve[1100] - DecayCurve[1101];
    const float d2 = DecayCurve[1400] - DecayCurve[1401];
    EXPECT_NEAR(d1, d2, 1e-7);
    for (int i = 1; i < kCurveLen; ++i)
        ASSERT_LE(DecayCurve[i], DecayCurve[i - 1]) << i;

    EXPECT_EQ(ModDecayCurve[0], 1.0f);
    EXPECT_EQ(ModDecayCurve[1499], 0.0f);
    EXPECT_NEAR(ModDecayCurve[750], std::pow(1 - 750 / 1499.0, 2), 1e-6);

    const struct
    {
        int ix;
        float level;
    } attack[] = {{0, 0.0f}, {15, 0.075f}, {20, 0.13f}, {570, 0.92f}, {1499, 1.0f}};
    for (auto c : attack)
        EXPECT_NEAR(AttackCurve[c.ix], c.level, 1e-6) << c.ix;
    EXPECT_NEAR(AttackCurve[40], 0.13 + 20 * (0.21 / 40), 1e-6); // halfway between 20 and 60
}

TEST(EngineTables, FilterGridHasUnityDcGainAndFollowsTheRate)
{
    InitTables(44100);
    for (int q = 0; q < kResonanceRows; q += 5)
        for (int j = 0; j < kFilterGridLen; j += 397) {
            const double w = FilterFreqTable[j];
            const double r = FilterRTable[q][j], c = FilterCTable[q][j];
            ASSERT_NEAR(c, 1 + r - 2 * std::sqrt(r) * std::cos(w), 2e-6) << q << " " << j;
        }
    // 8.176 Hz x 2^(c/1200) as radians per sample
    EXPECT_NEAR(FilterFreqTable[6900 - kFilterCentsMin],
                8.176 * std::exp2(6900 / 1200.0) * 2 * std::numbers::pi / 44100, 1e-6);
    const float at44 = FilterFreqTable[5000];
    ComputeFilterCoeffs(48000);
    EXPECT_NEAR(FilterFreqTable[5000], at44 * 44100.0 / 48000.0, 1e-6);
    EXPECT_EQ(FilterTableRate(), 48000u);
    ComputeFilterCoeffs(44100);
}

TEST(EngineTables, ResonanceRowsRaiseThePeak)
{
    InitTables(44100);
    // |H| of c / (1 - (1 + r - c) z^-1 + r z^-2) near the cutoff grows with the row
    const int j = 8000 - kFilterCentsMin;
    double last = 0;
    for (int q = 0; q < kResonanceRows; q += 5) {
        const double w = FilterFreqTable[j], c = FilterCTable[q][j], r = FilterRTable[q][j];
        double peak = 0;
        for (double f = 0.5 * w; f < 1.5 * w; f += w / 200) {
            const double re = 1 - (1 + r - c) * std::cos(f) + r * std::cos(2 * f);
            const double im = (1 + r - c) * std::sin(f) - r * std::sin(2 * f);
            peak = std::max(peak, c / std::hypot(re, im));
        }
        EXPECT_GT(peak, last) << q;
        last = peak;
    }
    EXPECT_GT(20 * std::log10(last), 15.0); // row 25 is a strong resonance
}

TEST(EngineTables, SmallFilterShape)
{
    InitTables(44100);
    EXPECT_EQ(SmallFilterImp[0], 32767);
    EXPECT_EQ(SmallFilterImpD[kSmallFilterNwing - 1], 0);
    for (int i = 0; i < kSmallFilterNwing - 1; ++i) {
        ASSERT_EQ(SmallFilterImpD[i], SmallFilterImp[i + 1] - SmallFilterImp[i]) << i;
        // the vector reader takes its rounding term from a difference's bits 9-15
        ASSERT_GE(SmallFilterImpD[i], -512) << i;
        ASSERT_LE(SmallFilterImpD[i], 511) << i;
    }
    // unity gain at the nominal scale for every phase: the taps of one phase sum to 2^29 / 13128
    for (int phase : {0, 40, 128, 200}) {
        long sum = 0;
        for (int i = phase; i < kSmallFilterNwing; i += kSmallFilterNpc)
            sum += SmallFilterImp[i];
        for (int i = kSmallFilterNpc - phase; i < kSmallFilterNwing; i += kSmallFilterNpc)
            sum += SmallFilterImp[i];
        EXPECT_NEAR(sum * 13128.0 / (1 << 29), 1.0, 0.003) << phase;
    }
    // The vector reader sums a row's sixteen taps in 32 bits before shifting them down (a row's
    // magnitudes must add up to less than 2^16 against frames of up to 2^15), and scales the shifted
    // sum, each tap's product over 2^14 rounded down, with one 32-bit product.
    int most = 0;
    for (const auto& row : SmallFilterBothWings) {
        int magnitudes = 0;
        for (int16_t c : row)
            magnitudes += std::abs(c);
        most = std::max(most, magnitudes);
    }
    EXPECT_LT(most, 1 << 16);
    const int64_t shiftedMost = int64_t(most) * 32768 / 16384 + 16;
    EXPECT_LT(shiftedMost * kSmallFilterScale + 16384, int64_t(1) << 31);
}

// A play's threads fill the big tables side by side: each part's rows must come out as one thread
// makes them, whatever the number of parts.
TEST(EngineTables, TablesFilledInPartsAreTheOneThreadTables)
{
    InitTables(44100);
    ComputeFilterCoeffs(44100);
    std::vector<float> r(&FilterRTable[0][0], &FilterRTable[0][0] + kResonanceRows * kFilterGridLen);
    std::vector<float> c(&FilterCTable[0][0], &FilterCTable[0][0] + kResonanceRows * kFilterGridLen);
    for (int parts : {3, 8, 40}) { // more parts than rows leaves some parts nothing to do
        const SpreadWork onThreads = [parts](const std::function<void(int, int)>& task) {
            std::vector<std::thread> threads;
            for (int p = 1; p < parts; ++p)
                threads.emplace_back(task, p, parts);
            task(0, parts);
            for (auto& t : threads)
                t.join();
        };
        std::fill_n(&FilterRTable[0][0], kResonanceRows * kFilterGridLen, -1.0f);
        std::fill_n(&FilterCTable[0][0], kResonanceRows * kFilterGridLen, -1.0f);
        ComputeFilterCoeffs(44100, onThreads);
        EXPECT_TRUE(std::equal(r.begin(), r.end(), &FilterRTable[0][0])) << parts;
        EXPECT_TRUE(std::equal(c.begin(), c.end(), &FilterCTable[0][0])) << parts;
    }
    // the phase tables, however this process built them, hold each position's taps
    for (int pos = 0; pos < kSmallFilterPhases; ++pos)
        for (int t = 0; t < 8; ++t) {
            const int ix = (pos >> 7) + kSmallFilterNpc * t;
            const int16_t want = int16_t(ix < kSmallFilterNwing ? SmallFilterCoef(ix, pos & 127) : 0);
            ASSERT_EQ(SmallFilterPhaseRows[pos][t], want) << pos << " " << t;
            if (pos < kSmallFilterFractions) {
                ASSERT_EQ(SmallFilterBothWings[pos][7 - t], want) << pos;
            }
            if (pos > 0) {
                ASSERT_EQ(SmallFilterBothWings[kSmallFilterFractions - pos][8 + t], want) << pos;
            }
        }
}

TEST(EngineTables, LfoAndVelocityCurves)
{
    EngineCurves c(44100);
    EXPECT_EQ(c.LFO[0], 0.0f);
    EXPECT_NEAR(c.LFO[1999], c.LFO[0], 1e-6);
    EXPECT_NEAR(c.LFO[500], std::sin(2 * std::numbers::pi * 500 / 1999), 1e-7);
    EXPECT_EQ(c.VelToVol[0], 1.0f);
    EXPECT_NEAR(c.VelToVol[64], 1 - 4096.0 / 16129, 1e-7);
    EXPECT_EQ(c.VelToVol[127], 0.0f);
    EXPECT_NEAR(c.pi_fs, 2 * std::numbers::pi / 44100, 1e-9);
}
