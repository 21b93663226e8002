#include "engine/EngineTables.h"
#include "engine/Interpolation.h"
#include "platform/Prefault.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace engine {

float DecayCurve[kCurveLen];
float ModDecayCurve[kCurveLen];
float AttackCurve[kCurveLen];
const int32_t AttackBreakTimes[kAttackBreaks] = {0, 15, 20, 60, 90, 120, 180, 330, 570, 1500};
const float AttackBreakLevels[kAttackBreaks] = {0.0f,  0.075f, 0.13f, 0.34f, 0.48f,
                                                0.60f, 0.73f,  0.85f, 0.92f, 1.0f};

float FilterFreqTable[kFilterGridLen];
float FilterCTable[kResonanceRows][kFilterGridLen];
float FilterRTable[kResonanceRows][kFilterGridLen];

int16_t SmallFilterImp[kSmallFilterNwing];
int16_t SmallFilterImpD[kSmallFilterNwing];
int32_t SmallFilterPairs[kSmallFilterPairLen];
alignas(32) int32_t SmallFilterRows[kSmallFilterRows][8];
alignas(32) int32_t SmallFilterRowsBack[kSmallFilterRows][8];
alignas(16) int16_t SmallFilterPhaseRows[kSmallFilterPhases][8];
alignas(32) int16_t SmallFilterBothWings[kSmallFilterFractions][16];

const ReaderConstants kReaderConstants = {
    {127, 127, 127, 127, 127, 127, 127, 127},
    {128, 128, 128, 128, 128, 128, 128, 128}};

std::atomic<bool> TablesReady{false};

namespace {

std::atomic<uint32_t> gFilterRate{0};

// Exponential fall to about 1 %, then a straight line to almost 0, so that a release ends in a
// bounded number of steps.
void BuildDecayCurve()
{
    const float k = static_cast<float>(-std::log(0.00125) / 1500.0);
    DecayCurve[0] = 1.0f;
    int m = kCurveLen - 2;
    for (int i = 1; i <= kCurveLen - 2; ++i) {
        DecayCurve[i] = static_cast<float>(std::exp(-static_cast<double>(i) * k));
        if (DecayCurve[i] < 0.01f) {
            m = i;
            break;
        }
    }
    const float step = DecayCurve[m] / static_cast<float>(kCurveLen - 1 - m);
    for (int i = m; i <= kCurveLen - 2; ++i) {
        const float v = DecayCurve[i - 1] - step;
        DecayCurve[i] = v < 0 ? 0.0f : v;
    }
    DecayCurve[kCurveLen - 1] = 0.0f;
}

void BuildModCurves()
{
    ModDecayCurve[0] = 1.0f;
    for (int i = 1; i < kCurveLen; ++i) {
        const double x = 1.0 - static_cast<double>(i) / (kCurveLen - 1);
        ModDecayCurve[i] = static_cast<float>(x * x);
    }
    AttackCurve[0] = 0.0f;
    for (int i = 1; i <= kCurveLen - 2; ++i) {
        int k = 1;
        while (AttackBreakTimes[k] < i)
            ++k;
        const double slope = (AttackBreakLevels[k] - AttackBreakLevels[k - 1]) /
                             static_cast<double>(AttackBreakTimes[k] - AttackBreakTimes[k - 1]);
        AttackCurve[i] = static_cast<float>(AttackBreakLevels[k] - (AttackBreakTimes[k] - i) * slope);
    }
    AttackCurve[kCurveLen - 1] = 1.0f;
}

double BesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200; ++k) {
        const double f = x / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term < 1e-14 * sum) break;
    }
    return sum;
}

// The coefficient of tap t of the phase row at filter position pos: past the wing the taps are 0.
int16_t PhaseCoef(int pos, int t)
{
    const int ix = (pos >> 7) + kSmallFilterNpc * t;
    return static_cast<int16_t>(ix < kSmallFilterNwing ? SmallFilterCoef(ix, pos & 127) : 0);
}

// Rows [first, end) of a table of `count` rows, split into `parts` nearly equal runs.
struct RowRun
{
    int first, end;
};

RowRun RowsOfPart(int count, int part, int parts)
{
    return {int(int64_t(count) * part / parts), int(int64_t(count) * (part + 1) / parts)};
}

// Kaiser-windowed sinc with its cut-off at 0.8 of the input Nyquist, normalised to 32767 at the
// centre; with the scale 13128 its sum over the taps of any phase is unity. The wing is small; the
// two tables of every phase are most of the work (their pages' first writes above all), so they
// are filled by as many threads as `spread` has.
void BuildSmallFilter(const SpreadWork& spread)
{
    // the two big tables' pages in one request each rather than a trap per page
    platform::PrefaultForWriting(SmallFilterPhaseRows, sizeof SmallFilterPhaseRows);
    platform::PrefaultForWriting(SmallFilterBothWings, sizeof SmallFilterBothWings);
    constexpr int n = kSmallFilterNwing;
    const double i0Beta = BesselI0(kSmallFilterBeta);
    double coef[n];
    for (int i = 0; i < n; ++i) {
        double v = kSmallFilterRolloff;
        if (i > 0) {
            const double x = std::numbers::pi * i / kSmallFilterNpc;
            v = std::sin(kSmallFilterRolloff * x) / x;
        }
        const double r = static_cast<double>(i) / (n - 1);
        const double w = BesselI0(kSmallFilterBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
        coef[i] = v * w;
    }
    const double scale = 32767.0 / coef[0];
    for (int i = 0; i < n; ++i)
        SmallFilterImp[i] = static_cast<int16_t>(std::nearbyint(coef[i] * scale));
    for (int i = 0; i < n - 1; ++i)
        SmallFilterImpD[i] = static_cast<int16_t>(SmallFilterImp[i + 1] - SmallFilterImp[i]);
    SmallFilterImpD[n - 1] = 0;
    for (int i = 0; i < n; ++i)
        SmallFilterPairs[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(SmallFilterImp[i])) |
                                                   static_cast<uint32_t>(static_cast<uint16_t>(SmallFilterImpD[i])) << 16);
    for (int r = 0; r < kSmallFilterRows; ++r)
        for (int t = 0; t < 8; ++t) {
            SmallFilterRows[r][t] = SmallFilterPairs[r + kSmallFilterNpc * t];
            SmallFilterRowsBack[r][7 - t] = SmallFilterPairs[r + kSmallFilterNpc * t];
        }
    RunSpread(spread, [](int part, int parts) {
        const RowRun phases = RowsOfPart(kSmallFilterPhases, part, parts);
        for (int pos = phases.first; pos < phases.end; ++pos)
            for (int t = 0; t < 8; ++t)
                SmallFilterPhaseRows[pos][t] = PhaseCoef(pos, t);
        const RowRun fractions = RowsOfPart(kSmallFilterFractions, part, parts);
        for (int p = fractions.first; p < fractions.end; ++p)
            for (int t = 0; t < 8; ++t) {
                SmallFilterBothWings[p][7 - t] = PhaseCoef(p, t);
                SmallFilterBothWings[p][8 + t] = PhaseCoef(kSmallFilterFractions - p, t);
            }
    });
}

} // namespace

void ComputeFilterCoeffs(uint32_t sampleRate, const SpreadWork& spread)
{
    if (sampleRate == 0) sampleRate = 44100;
    const double k = 2.0 * std::numbers::pi / sampleRate;
    // the cosine depends on the frequency alone: one per column instead of one per entry, which
    // made this table a noticeable part of the time before the first note
    std::vector<double> cosW(kFilterGridLen);
    platform::PrefaultForWriting(FilterRTable, sizeof FilterRTable);
    platform::PrefaultForWriting(FilterCTable, sizeof FilterCTable);
    for (int c = kFilterCentsMin; c <= kFilterCentsMax; ++c) {
        FilterFreqTable[c - kFilterCentsMin] = static_cast<float>(8.176 * std::exp2(c / 1200.0) * k);
        cosW[std::size_t(c - kFilterCentsMin)] = std::cos(double(FilterFreqTable[c - kFilterCentsMin]));
    }
    RunSpread(spread, [&cosW](int part, int parts) {
        const RowRun rows = RowsOfPart(kResonanceRows, part, parts);
        for (int q = rows.first; q < rows.end; ++q) {
            const double g = std::pow(kCentibelBase, 10.0 * q);
            for (int j = 0; j < kFilterGridLen; ++j) {
                const double w = FilterFreqTable[j];
                const double s = 1.0 - w / (2.0 * (g + 0.5 / (1.0 + w)) + w - 2.0);
                FilterRTable[q][j] = static_cast<float>(s * s);
                FilterCTable[q][j] = static_cast<float>(1.0 + s * s - 2.0 * s * cosW[std::size_t(j)]);
            }
        }
    });
    gFilterRate.store(sampleRate, std::memory_order_release);
}

uint32_t FilterTableRate()
{
    return gFilterRate.load(std::memory_order_acquire);
}

void InitTables(uint32_t sampleRate, const SpreadWork& spread)
{
    static std::once_flag curvesBuilt;
    std::call_once(curvesBuilt, [&spread] {
        BuildDecayCurve();
        BuildModCurves();
        BuildSmallFilter(spread);
    });
    if (FilterTableRate() != sampleRate) ComputeFilterCoeffs(sampleRate, spread);
    TablesReady.store(true, std::memory_order_release);
}

EngineCurves::EngineCurves(uint32_t sampleRate)
{
    for (int i = 0; i < kLfoLen; ++i)
        LFO[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / (kLfoLen - 1)));
    for (int v = 0; v < 127; ++v)
        VelToVol[v] = static_cast<float>(1.0 - v * v / 16129.0);
    VelToVol[127] = 0.0f;
    SetSampleRate(sampleRate);
}

void EngineCurves::SetSampleRate(uint32_t sampleRate)
{
    pi_fs = static_cast<float>(2.0 * std::numbers::pi / (sampleRate ? sampleRate : 44100));
}

} // namespace engine
