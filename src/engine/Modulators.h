#pragma once
// The modulators a bank defines for a zone: a source (velocity, key, a controller, pressure, the
// pitch wheel) scaled by an amount and added to a generator. Note start works out which of a
// zone's modulators apply: instrument-level ones replace the defaults and each other when
// identical, preset-level ones add. Velocity to cutoff and to attenuation, and the controllers the
// channel handles itself (volume, expression, pan, the modulation wheel and pressure vibrato, the
// effect sends) keep their own rules; a modulator that redefines the pitch wheel's bend scales
// the bend. The rest are summed into the generators at note start, and those whose source moves
// while the note sounds are kept with the voice and applied again when it moves.
#include <array>
#include <cstdint>

namespace banks {
struct sfModList;
struct RInstGenList;
struct RPresetLayersData;
} // namespace banks

namespace engine {

// One modulator as a voice keeps it.
struct TModSlot
{
    uint16_t Src;    // source operator word
    uint16_t AmtSrc; // amount source operator word
    int16_t Amount;
    uint8_t Dest;
    bool AbsTransform;
};

// What the sources of one note read.
struct TModInputs
{
    int Velocity = 0;
    int Key = 0;
    int PolyPressure = 0;
    int ChannelPressure = 0;
    int PitchWheel = 8192;       // 14 bits
    int BendRange = 2;           // semitones
    const uint8_t* CC = nullptr; // 128 controller values of the channel
};

// The modulators of one zone after the identity rules.
struct TZoneModulators
{
    static constexpr int kMax = 32;
    std::array<TModSlot, kMax> Mods; // the first Count are set
    int Count = 0;
    // The pitch wheel's bend relative to the standard one (1: as defined, 0: none, -1: inverted).
    double BendScale = 1.0;
};

// Gathers the modulators of a zone: the instrument's global split, then its split, then the
// preset's global layer, then its layer.
void CollectModulators(const banks::RPresetLayersData* globalLayer, const banks::RPresetLayersData* layer,
                       const banks::RInstGenList& globalSplit, const banks::RInstGenList& split,
                       TZoneModulators& out);

// A source operator word mapped to -1..1 (or 0..1) through its direction, polarity and curve.
double ModSourceValue(uint16_t oper, const TModInputs& in);
// What one modulator adds to its generator now.
double ModContribution(const TModSlot& m, const TModInputs& in);
// Whether the modulator's value can change while the note sounds (a controller, pressure or the
// wheel among its sources).
bool ModIsLive(const TModSlot& m);

} // namespace engine
