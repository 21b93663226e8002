#pragma once
// Tables the synthesiser builds once so that the per-sample loop only indexes: envelope curves, the
// low-pass coefficient grid and the band-limited interpolation filter. The global tables are shared
// by every engine; the LFO sine and the velocity curve belong to each engine (EngineCurves).
#include "engine/SpreadWork.h"

#include <atomic>
#include <cstdint>

namespace engine {

constexpr int kCurveLen = 1500;
constexpr int kAttackBreaks = 10;
constexpr int kFilterCentsMin = 1548;
constexpr int kFilterCentsMax = 13508;
constexpr int kFilterGridLen = kFilterCentsMax - kFilterCentsMin + 1; // 11961
constexpr int kResonanceRows = 26;
constexpr int kLfoLen = 2000;
// An LFO's tick runs in 16.16 fixed point over the table; at this value it starts again.
constexpr uint32_t kLfoTickEnd = static_cast<uint32_t>(kLfoLen) * 65536u;

// Band-limited interpolation filter: one half-wing of a Kaiser-windowed sinc.
constexpr int kSmallFilterNpc = 256;    // coefficients per input frame
constexpr int kSmallFilterNwing = 1536; // six frames each side: 13 taps at unity rate
constexpr int kSmallFilterScale = 13128;
constexpr double kSmallFilterRolloff = 0.80;
constexpr double kSmallFilterBeta = 9.0;

// Power bases that turn SoundFont units into factors.
constexpr double kCentBase = 1.000577789;       // 2^(1/1200): cents and timecents
constexpr double kCentibelBase = 1.011579454;   // 10^(1/200): centibels
constexpr double kReducedCentibelBase = 1.0046; // initial attenuation, resonance gain compensation
constexpr double kVolumeStepBase = 1.122462048; // one step of the output-volume slider

extern float DecayCurve[kCurveLen];
extern float ModDecayCurve[kCurveLen];
extern float AttackCurve[kCurveLen];
extern const int32_t AttackBreakTimes[kAttackBreaks];
extern const float AttackBreakLevels[kAttackBreaks];

// Angular cutoff per cent (index = cents - 1548) and the filter's c and r per resonance row.
extern float FilterFreqTable[kFilterGridLen];
extern float FilterCTable[kResonanceRows][kFilterGridLen];
extern float FilterRTable[kResonanceRows][kFilterGridLen];

extern int16_t SmallFilterImp[kSmallFilterNwing];
extern int16_t SmallFilterImpD[kSmallFilterNwing];
// The same two tables as one, Imp in the low and ImpD in the high half of each entry (one load
// reads both), followed by zeros: a read up to ten strides of a whole frame past the wing's end
// finds a coefficient of 0.
constexpr int kSmallFilterPairLen = kSmallFilterNwing + 10 * kSmallFilterNpc;
extern int32_t SmallFilterPairs[kSmallFilterPairLen];
// The entries a whole frame apart, eight in a row: row r holds entries r, r + 256, ... r + 7 x 256
// (the taps of a wing at the filter's own rate), and reversed in SmallFilterRowsBack.
constexpr int kSmallFilterRows = kSmallFilterNpc + 1;
extern int32_t SmallFilterRows[kSmallFilterRows][8];
extern int32_t SmallFilterRowsBack[kSmallFilterRows][8];
// The eight coefficients of a wing at the filter's own rate for every start position 0 ... 256 x 128
// (the fraction applied): the reading of a pitch at or below a sample's own loads them instead of
// working them out from two entries per tap.
constexpr int kSmallFilterPhases = kSmallFilterNpc * 128 + 1;
extern int16_t SmallFilterPhaseRows[kSmallFilterPhases][8];
// Both wings of a sample read at the filter's own rate, for every fraction p of its position: the
// left wing's eight coefficients from p reversed (for the frames up to the sample's), then the right
// wing's from 256 x 128 - p (the frames after it). One aligned 32-byte load per sample.
constexpr int kSmallFilterFractions = kSmallFilterNpc * 128;
extern int16_t SmallFilterBothWings[kSmallFilterFractions][16];

// Constants of the vector reader, kept in memory out of the renderer's sight: written in place, the
// compiler rebuilt each from a general register in every pass of the loops using them, three
// instructions apiece, having no vector register to keep them in. Read from here they are memory
// operands of the instructions that use them.
struct alignas(32) ReaderConstants
{
    int32_t below7[8]; // 127: the fraction of a table step
    int32_t half7[8];  // 128: its rounding
};
extern const ReaderConstants kReaderConstants;

extern std::atomic<bool> TablesReady;

// Builds every global table (idempotent); the filter grid for the given output rate. The big
// tables are filled by the threads `spread` has.
void InitTables(uint32_t sampleRate = 44100, const SpreadWork& spread = {});
// Rebuilds the filter grid for a new output rate. Never while an engine plays.
void ComputeFilterCoeffs(uint32_t sampleRate, const SpreadWork& spread = {});
// The rate the current filter grid was built for.
uint32_t FilterTableRate();

// The per-engine tables.
struct EngineCurves
{
    float LFO[kLfoLen];  // one sine period, last entry equals the first
    float VelToVol[128]; // attenuation depth per velocity: 1 at 0, 0 at 127
    float pi_fs = 0;     // 2 pi / output rate

    explicit EngineCurves(uint32_t sampleRate = 44100);
    void SetSampleRate(uint32_t sampleRate);
};

} // namespace engine
