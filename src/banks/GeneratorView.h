#pragma once
// What the splits and layers views and the GIGA dimension windows show: the generator rows in
// their order, each generator's value as text (instrument level in absolute units, preset level
// as factors), the break of a long column header, the dimension rows of a GIGA split and the
// dimensions a GIGA preset offers to switch.
#include "banks/Sf2Types.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace banks {

// Generator rows of the splits view (instrument level) and of the layers view (preset level).
extern const std::array<int, 40> SplitsViewRows;
extern const std::array<int, 38> LayersViewRows;

enum class TGenLevel { Split, Layer };

// The row caption: the generator's name; at preset level the units of times and frequencies
// read "(X)" (a factor).
std::string GeneratorRowName(int gen, TGenLevel level);
// The generator's value as the views show it (right-aligned by the formats' widths).
std::string GeneratorValueText(int gen, int16_t amount, TGenLevel level);

// A header that does not fit its column is drawn on two lines. The first line is the longest
// prefix that fits, cut after its last blank, "-" or "_" when that lies beyond half the text.
// width(text) measures a text in pixels. The second line is empty when it fits.
std::pair<std::string, std::string> BreakHeader(const std::string& text, int fitWidth,
                                                const std::function<int(const std::string&)>& width);

// ---- GIGA dimensions ----

// Dimension codes the views name and treat apart.
enum TGigaDimCode : int {
    gdModWheel = 1,
    gdBreath = 2,
    gdStereoChannel = 128,
    gdLayer = 129,
    gdVelocity = 130,
    gdChannelAftertouch = 131,
    gdReleaseTrigger = 132,
    gdKeyboard = 133,
    gdRoundRobin = 134,
    gdRandom = 135,
    gdSmartMidi = 136,
    gdRoundRobinKeyboard = 137,
};

// "Level: range" of one dimension entry; empty for an unused entry.
std::string GigaDimLevelText(const TGigaDimData& dim);

// One line of the "Use GIGA-dimensions" list.
struct TGigaDimChoice
{
    int Code = 0;
    std::string Name;
    bool Enabled = false;
    bool Checked = false;
};

// The dimensions the preset's first instrument uses, in the list's order: stereo channel,
// velocity and layer (fixed), the optional ones the engine supports (keyboard, mod wheel and
// breath switchable; round robin and aftertouch shown), then the others that are used.
std::vector<TGigaDimChoice> GigaDimChoices(const RPresetData& preset, const RInstData* inst);
// True when the list has an entry besides stereo channel, velocity and layer.
bool HasOptionalGigaDims(const std::vector<TGigaDimChoice>& choices);
// Stores the checked states in the preset's switches; true when a switch changed.
bool ApplyGigaDimChoices(RPresetData& preset, const std::vector<TGigaDimChoice>& choices);

} // namespace banks
