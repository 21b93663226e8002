/*
 * Builds the texts and choice lists for the generator tables and the GIGA dimension windows, and
 * keeps no state between calls. A private lookup sorts each generator number into a unit, and both
 * the row caption and the cell text follow it, so the two agree. Header breaking leaves all
 * measuring to the function passed in. The dimension list is built from a preset's flags and from
 * the dimensions found in an instrument's splits; once its checked states have been edited, they
 * are written back to the same kind of flags.
 */
#include "banks/GeneratorView.h"

#include "banks/GigaReader.h"
#include "song/Common.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace banks {

// The declared size must match the list, since missing entries would be filled with zeros and
// appear as rows of generator 0. LayersViewRows keeps this order but leaves out 54 and 57.
const std::array<int, 40> SplitsViewRows = {43, 44, 48, 17, 54, 58, 51, 52, 56, 8,  9,  33, 34, 35,
                                            36, 37, 38, 39, 40, 25, 26, 27, 28, 29, 30, 7,  11, 31,
                                            32, 21, 22, 5,  10, 13, 23, 24, 6,  57, 15, 16};
const std::array<int, 38> LayersViewRows = {43, 44, 48, 17, 58, 51, 52, 56, 8,  9,  33, 34, 35,
                                            36, 37, 38, 39, 40, 25, 26, 27, 28, 29, 30, 7,  11,
                                            31, 32, 21, 22, 5,  10, 13, 23, 24, 6,  15, 16};

namespace {

// The program's value of 2^(1/1200) for instrument-level units.
constexpr double kCent = 1.000577789;

enum class TUnit { Pan, Range, Plain4, DecibelLike, PerMille, Time, Frequency, Depth, Unsigned4 };

// A generator without a case here falls to Plain4 and prints as a signed whole number with its
// caption unchanged.
TUnit UnitOf(int gen)
{
    switch (gen) {
    case gens::pan:
        return TUnit::Pan;
    case gens::keyRange:
    case gens::velRange:
        return TUnit::Range;
    case gens::initialFilterQ:
    case gens::modLfoToVolume:
    case gens::vibLfoToVolume:
    case gens::sustainVolEnv:
    case gens::initialAttenuation:
        return TUnit::DecibelLike;
    case gens::chorusEffectsSend:
    case gens::reverbEffectsSend:
    case gens::sustainModEnv:
        return TUnit::PerMille;
    case gens::delayModLFO:
    case gens::delayVibLFO:
    case gens::delayModEnv:
    case gens::attackModEnv:
    case gens::holdModEnv:
    case gens::decayModEnv:
    case gens::releaseModEnv:
    case gens::delayVolEnv:
    case gens::attackVolEnv:
    case gens::holdVolEnv:
    case gens::decayVolEnv:
    case gens::releaseVolEnv:
        return TUnit::Time;
    case gens::initialFilterFc:
    case gens::freqModLFO:
    case gens::freqVibLFO:
        return TUnit::Frequency;
    case gens::modLfoToPitch:
    case gens::vibLfoToPitch:
    case gens::modEnvToPitch:
    case gens::modLfoToFilterFc:
    case gens::modEnvToFilterFc:
        return TUnit::Depth;
    case gens::sampleModes:
        return TUnit::Unsigned4;
    default:
        return TUnit::Plain4;
    }
}

// Dropping decimals as the time grows keeps the text six characters wide up to 999999: 0.5 gives "
// 0.500" and 12.34 gives "  12.3".
std::string SecondsText(double s)
{
    if (s < 1) return song::Fmt("%6.3f", s);
    if (s < 10) return song::Fmt("%6.2f", s);
    if (s < 100) return song::Fmt("%6.1f", s);
    return song::Fmt("%6.0f", s);
}

} // namespace

std::string GeneratorRowName(int gen, TGenLevel level)
{
    if (gen < 0 || gen >= NumGenerators) return {};
    std::string name = GeneratorNames[static_cast<std::size_t>(gen)];
    if (level == TGenLevel::Layer) {
        // Both edits overwrite characters in place up to index 17, so the length and whatever
        // follows stay the same. The size test leaves shorter names alone and keeps the index
        // valid.
        if (UnitOf(gen) == TUnit::Time && name.size() >= 18) name[17] = 'X';
        if (UnitOf(gen) == TUnit::Frequency && name.size() >= 18) name.replace(15, 3, " (X");
    }
    return name;
}

std::string GeneratorValueText(int gen, int16_t amount, TGenLevel level)
{
    const bool split = level == TGenLevel::Split;
    const int v = amount;
    // The same 16 bits are needed signed for scaled values and unsigned for packed ranges, the
    // upper per-mille test and the sample modes.
    const auto u = static_cast<uint16_t>(amount);
    switch (UnitOf(gen)) {
    case TUnit::Pan:
        return song::Fmt("%6.1f", v / 10.0);
    case TUnit::Range:
        // The low end sits in the low byte: 0x7F3C prints as "60-127".
        return song::Fmt("%2d-%2d", u & 0xFF, u >> 8);
    case TUnit::DecibelLike:
        return split ? song::Fmt("%6.1f", v / 10.0) : song::Fmt("%4.2f", v / 10.0);
    case TUnit::PerMille:
        if (v == 0) return "  0";
        // The unsigned comparison also catches negative amounts: -1 reads as 65535 and shows 100,
        // while 255 goes on to 25.5.
        if (u >= 1000) return "100";
        return song::Fmt("%6.1f", v / 10.0);
    case TUnit::Time:
        // At preset level 1200 is the factor 2.00 and -1200 is 0.50; at instrument level the same
        // 1200 means about 2 seconds.
        if (!split) return song::Fmt("%6.2f", std::exp2(v / 1200.0));
        if (v == 32767) return "INF";
        return SecondsText(std::pow(kCent, v));
    case TUnit::Frequency:
        if (!split) return song::Fmt("%4.2f", std::exp2(v / 1200.0));
        // 6900 cents above 8.176 Hz come out as 440. The filter cutoff is shown without decimals,
        // the LFO rates with one.
        return song::Fmt(gen == gens::initialFilterFc ? "%4.0f" : "%4.1f", 8.176 * std::pow(kCent, v));
    case TUnit::Depth:
        return song::Fmt(split ? "%d" : "%4d", v);
    case TUnit::Unsigned4:
        return song::Fmt("%4d", static_cast<int>(u));
    case TUnit::Plain4:
        break;
    }
    return song::Fmt("%4d", v);
}

std::pair<std::string, std::string> BreakHeader(const std::string& text, int fitWidth,
                                                const std::function<int(const std::string&)>& width)
{
    if (width(text) <= fitWidth) return {text, {}};
    std::size_t fits = 0;
    // Stops at the first prefix that is too wide, which assumes that a longer prefix never
    // measures narrower.
    while (fits < text.size() && width(text.substr(0, fits + 1)) <= fitWidth)
        ++fits;
    // This also keeps fits - 1 below from wrapping round, which would make the search cover the
    // whole text.
    if (fits == 0) fits = 1; // at least one character per line
    std::size_t cut = fits;
    const std::size_t mark = text.find_last_of(" -_", fits - 1);
    // With "Filter cutoff" and room for nine characters, the blank at index 6 gives 7 > 6, so the
    // lines are "Filter " and "cutoff". An earlier mark would leave the first line too short, and
    // the text is cut at fits instead.
    if (mark != std::string::npos && mark + 1 > text.size() / 2) cut = mark + 1;
    return {text.substr(0, cut), text.substr(cut)};
}

// ---- GIGA dimensions ----

std::string GigaDimLevelText(const TGigaDimData& d)
{
    switch (d.dimtype) {
    case 0:
        return {};
    case gdStereoChannel:
    case gdLayer:
    case gdReleaseTrigger:
    case gdRoundRobin:
    case gdRandom:
    case gdRoundRobinKeyboard:
        // These zones are picked by number and not by a value range, so the level stands on both
        // sides: level 3 gives "3: 3-3".
        return song::Fmt("%d: %d-%d", d.level, d.level, d.level);
    case gdKeyboard:
        return song::Fmt("%d: %d (%s)", d.level, d.lo, song::LongNoteName(d.lo).c_str());
    default:
        return song::Fmt("%d: %d-%d", d.level, d.lo, d.hi);
    }
}

std::vector<TGigaDimChoice> GigaDimChoices(const RPresetData& preset, const RInstData* inst)
{
    // With a null instrument the set stays empty and only the rows driven by the preset's flags
    // can appear. Empty dimension entries put code 0 in the set, which no row asks for.
    std::set<int> used;
    if (inst)
        for (const RInstGenList& split : inst->SplitIGENs)
            for (const TGigaDimData& d : split.Dims)
                used.insert(d.dimtype);
    std::vector<TGigaDimChoice> list;
    auto add = [&](int code, bool enabled, bool checked) {
        list.push_back({code, GetDimensionString(code), enabled, checked});
    };
    for (int code : {int(gdStereoChannel), int(gdVelocity), int(gdLayer)})
        if (used.count(code)) add(code, false, true);
    // Presence comes from the Has flags and the check mark from the Use flags, so these rows do
    // not depend on the instrument passed in.
    if (preset.HasKeyboardDim) add(gdKeyboard, true, preset.UseKeyboardDim);
    if (preset.HasModWheelDim) add(gdModWheel, true, preset.UseModWheelDim);
    if (preset.HasBreathDim) add(gdBreath, true, preset.UseBreathDim);
    if (preset.HasRoundRobinDim) add(gdRoundRobin, false, preset.UseRoundRobinDim);
    if (preset.HasAftertouchDim) add(gdChannelAftertouch, false, preset.UseAftertouchDim);
    static constexpr int kOthers[] = {gdReleaseTrigger,
                                      gdRandom,
                                      gdSmartMidi,
                                      gdRoundRobinKeyboard,
                                      4,
                                      5,
                                      12,
                                      13,
                                      16,
                                      17,
                                      18,
                                      19,
                                      48,
                                      49,
                                      50,
                                      51,
                                      64,
                                      65,
                                      66,
                                      67,
                                      91,
                                      92,
                                      93,
                                      94,
                                      95};
    // A used dimension whose code is in neither this table nor the rows above gets no line in the
    // list.
    for (int code : kOthers)
        if (used.count(code)) add(code, false, false);
    return list;
}

bool HasOptionalGigaDims(const std::vector<TGigaDimChoice>& choices)
{
    return std::any_of(choices.begin(), choices.end(), [](const TGigaDimChoice& c) {
        return c.Code != gdStereoChannel && c.Code != gdVelocity && c.Code != gdLayer;
    });
}

// Enabled is not consulted: a disabled round robin or aftertouch row is stored too, but an
// unedited one carries the flag's own value and so counts as no change. Rows without a switch are
// passed over.
bool ApplyGigaDimChoices(RPresetData& preset, const std::vector<TGigaDimChoice>& choices)
{
    bool changed = false;
    for (const TGigaDimChoice& c : choices) {
        Relaxed<bool>* use = nullptr;
        switch (c.Code) {
        case gdKeyboard:
            use = &preset.UseKeyboardDim;
            break;
        case gdModWheel:
            use = &preset.UseModWheelDim;
            break;
        case gdBreath:
            use = &preset.UseBreathDim;
            break;
        case gdRoundRobin:
            use = &preset.UseRoundRobinDim;
            break;
        case gdChannelAftertouch:
            use = &preset.UseAftertouchDim;
            break;
        default:
            continue;
        }
        if (*use != c.Checked) {
            *use = c.Checked;
            changed = true;
        }
    }
    return changed;
}

} // namespace banks
