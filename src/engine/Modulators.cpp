#include "engine/Modulators.h"

#include "banks/Sf2Types.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr uint16_t kIndexMask = 0x7F;
constexpr uint16_t kCCFlag = 0x80;
enum : int {
    srcNone = 0,
    srcVelocity = 2,
    srcKey = 3,
    srcPolyPressure = 10,
    srcChannelPressure = 13,
    srcPitchWheel = 14,
    srcBendRange = 16
};

int Index(uint16_t oper)
{
    return oper & kIndexMask;
}
bool IsCC(uint16_t oper)
{
    return (oper & kCCFlag) != 0;
}

// A source given by its index and whether it is a controller.
bool Is(uint16_t oper, int index, bool cc)
{
    return Index(oper) == index && IsCC(oper) == cc;
}

// The modulators the channel's own rules already carry out: velocity to cutoff and to attenuation
// (note start), volume, expression and pan (the channel's gain and pan), the modulation wheel and
// channel pressure to vibrato, and the effect sends.
bool ChannelRule(const banks::sfModList& m)
{
    const uint16_t s = m.sfModSrcOper;
    switch (m.sfModDestOper) {
    case banks::gens::initialFilterFc:
        return Is(s, srcVelocity, false);
    case banks::gens::initialAttenuation:
        return Is(s, srcVelocity, false) || Is(s, 7, true) || Is(s, 11, true);
    case banks::gens::pan:
        return Is(s, 10, true);
    case banks::gens::vibLfoToPitch:
        return Is(s, 1, true) || Is(s, srcChannelPressure, false);
    case banks::gens::reverbEffectsSend:
        return Is(s, 91, true);
    case banks::gens::chorusEffectsSend:
        return Is(s, 93, true);
    default:
        return false;
    }
}

// The pitch wheel scaled by its bend range, to fine tune: what the channel's bend does.
bool BendRule(const banks::sfModList& m)
{
    return m.sfModDestOper == banks::gens::fineTune && Is(m.sfModSrcOper, srcPitchWheel, false) &&
           Is(m.sfModAmtSrcOper, srcBendRange, false);
}

bool Identical(const banks::sfModList& a, const banks::sfModList& b)
{
    return a.sfModSrcOper == b.sfModSrcOper && a.sfModDestOper == b.sfModDestOper &&
           a.sfModAmtSrcOper == b.sfModAmtSrcOper && a.sfModTransOper == b.sfModTransOper;
}

// One level's list: the global zone's modulators, then the zone's, which replace identical ones.
struct LevelList
{
    std::array<const banks::sfModList*, TZoneModulators::kMax> mods{};
    int count = 0;

    void Add(const std::vector<banks::sfModList>& from, uint16_t n, bool replace)
    {
        const std::size_t used = std::min<std::size_t>(n, from.size());
        for (std::size_t i = 0; i < used; ++i) {
            const banks::sfModList& m = from[i];
            int at = -1;
            if (replace)
                for (int k = 0; k < count; ++k)
                    if (Identical(*mods[std::size_t(k)], m)) at = k;
            if (at >= 0)
                mods[std::size_t(at)] = &m;
            else if (count < TZoneModulators::kMax)
                mods[std::size_t(count++)] = &m;
        }
    }
};

double BendShare(const banks::sfModList& m)
{
    // The standard bend is 12700 on a positive bipolar wheel; a negative wheel bends the other way.
    const double sign = (m.sfModSrcOper & 0x100) ? -1.0 : 1.0;
    return sign * m.modAmount / 12700.0;
}

void AddLevel(const LevelList& level, bool instrumentLevel, TZoneModulators& out)
{
    bool bendDefined = false;
    double bend = 0;
    for (int k = 0; k < level.count; ++k) {
        const banks::sfModList& m = *level.mods[std::size_t(k)];
        if (m.sfModDestOper >= banks::NumGenerators || ChannelRule(m)) continue;
        if (BendRule(m)) {
            bendDefined = true;
            bend += BendShare(m);
            continue;
        }
        if (out.Count >= TZoneModulators::kMax) continue;
        TModSlot& s = out.Mods[std::size_t(out.Count++)];
        s.Src = m.sfModSrcOper;
        s.AmtSrc = m.sfModAmtSrcOper;
        s.Amount = m.modAmount;
        s.Dest = static_cast<uint8_t>(m.sfModDestOper);
        s.AbsTransform = m.sfModTransOper == 2;
    }
    // An instrument's own bend modulator replaces the standard one; a preset's adds to it.
    if (instrumentLevel && bendDefined)
        out.BendScale = bend;
    else if (!instrumentLevel)
        out.BendScale += bend;
}

double Concave(double x)
{
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    return std::min(1.0, -(20.0 / 96.0) * std::log10((1 - x) * (1 - x)));
}

double Curve(int type, double x)
{
    switch (type) {
    case 1:
        return Concave(x);
    case 2:
        return 1 - Concave(1 - x);
    case 3:
        return x >= 0.5 ? 1 : 0;
    default:
        return x;
    }
}

} // namespace

void CollectModulators(const banks::RPresetLayersData* globalLayer, const banks::RPresetLayersData* layer,
                       const banks::RInstGenList& globalSplit, const banks::RInstGenList& split,
                       TZoneModulators& out)
{
    out.Count = 0;
    out.BendScale = 1.0;
    LevelList inst;
    if (&globalSplit != &split) inst.Add(globalSplit.Mods, globalSplit.numMods, false);
    inst.Add(split.Mods, split.numMods, true);
    AddLevel(inst, true, out);
    LevelList preset;
    if (globalLayer && globalLayer != layer) preset.Add(globalLayer->Mods, globalLayer->numMods, false);
    if (layer) preset.Add(layer->Mods, layer->numMods, true);
    AddLevel(preset, false, out);
}

double ModSourceValue(uint16_t oper, const TModInputs& in)
{
    const int index = Index(oper);
    double x;
    if (IsCC(oper)) {
        x = in.CC ? in.CC[index] / 127.0 : 0.0;
    } else {
        switch (index) {
        case srcNone:
            return 1.0; // no controller: a full-scale source
        case srcVelocity:
            x = in.Velocity / 127.0;
            break;
        case srcKey:
            x = in.Key / 127.0;
            break;
        case srcPolyPressure:
            x = in.PolyPressure / 127.0;
            break;
        case srcChannelPressure:
            x = in.ChannelPressure / 127.0;
            break;
        case srcPitchWheel:
            x = in.PitchWheel / 16384.0; // the middle, 8192, is exactly 0.5
            break;
        case srcBendRange:
            x = in.BendRange / 127.0;
            break;
        default:
            return 0.0; // links and unknown sources add nothing
        }
    }
    x = std::clamp(x, 0.0, 1.0);
    if (oper & 0x100) x = 1 - x; // negative direction
    const int curve = oper >> 10;
    if (!(oper & 0x200)) return Curve(curve, x);
    // bipolar: the curve mirrored around the middle
    return x >= 0.5 ? Curve(curve, 2 * x - 1) : -Curve(curve, 1 - 2 * x);
}

double ModContribution(const TModSlot& m, const TModInputs& in)
{
    const double v = m.Amount * ModSourceValue(m.Src, in) * ModSourceValue(m.AmtSrc, in);
    return m.AbsTransform ? std::fabs(v) : v;
}

bool ModIsLive(const TModSlot& m)
{
    auto live = [](uint16_t oper) {
        const int index = Index(oper);
        return IsCC(oper) || index == srcPolyPressure || index == srcChannelPressure ||
               index == srcPitchWheel || index == srcBendRange;
    };
    return live(m.Src) || live(m.AmtSrc);
}

} // namespace engine
