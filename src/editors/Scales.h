#pragma once
// Melodic scales of the piano roll: the six built-in scales, the user scales kept in the settings
// file's section "User scales" (name = semitones above the root, "0,2,4,7,9"), and the pitch-class
// set a root and a scale give. Sets are 12-bit masks: bit i = i semitones above the root, or, for
// pitch classes, bit p = pitch class p (C = 0).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editors {

struct BuiltInScale
{
    std::string_view name;
    uint16_t semitones;
};
inline constexpr int kBuiltInScaleCount = 6;
extern const std::array<BuiltInScale, kBuiltInScaleCount> kBuiltInScales;

// Root names of the key list, pitch classes 0..11.
extern const std::array<std::string_view, 12> kScaleRootNames;

// The pitch classes of a scale on a root (the set rotated up by the root).
uint16_t PitchClassesOf(int root, uint16_t semitones);

// A stored user-scale value. Elements that are not whole numbers 0..11 are skipped.
struct ParsedScale
{
    uint16_t semitones = 0;
    int skipped = 0; // elements left out
};
ParsedScale ParseUserScale(std::string_view value);
// The value written for a set: the semitones in rising order joined by ",".
std::string FormatUserScale(uint16_t semitones);

// The name as it is stored (blanks around it removed), or empty when the settings file cannot
// hold it as a key (empty, a line break, "=", "[" or "]", or a leading ";").
std::string StorableScaleName(std::string_view name);

// The list index of the scale with exactly this set: the built-in scales first, then the user
// scales in their order (index 6 + n); -1 when none matches.
int MatchScale(uint16_t semitones, const std::vector<uint16_t>& userScales);

} // namespace editors
