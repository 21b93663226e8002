/*
 * Keeps scales as 12-bit sets and converts them between semitone lists, stored text and pitch
 * classes. ParseUserScale and FormatUserScale are the two directions of the settings text,
 * StorableScaleName checks the key it is filed under, and MatchScale turns a set back into a
 * position in the combined list of built-in and user scales.
 */
#include "editors/Scales.h"

#include "platform/Log.h"

#include <charconv>

namespace editors {

namespace {
// Sets one bit per semitone: {0, 2, 4} gives 1 + 4 + 16 = 21. The elements must be 0..11 to stay
// inside the set.
constexpr uint16_t Set(std::initializer_list<int> semitones)
{
    uint16_t s = 0;
    for (int i : semitones)
        s = static_cast<uint16_t>(s | (1u << i));
    return s;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

// The order is part of the result of MatchScale, so moving a row changes the index it returns for
// that scale.
const std::array<BuiltInScale, kBuiltInScaleCount> kBuiltInScales = {{
    {"Natural major", Set({0, 2, 4, 5, 7, 9, 11})},
    {"Lydian major", Set({0, 2, 4, 6, 7, 9, 11})},
    {"Mixolydian major", Set({0, 2, 4, 5, 7, 9, 10})},
    {"Natural minor (aeolian)", Set({0, 2, 3, 5, 7, 8, 10})},
    {"Melodic minor", Set({0, 2, 3, 5, 7, 9, 11})},
    {"Dorian minor", Set({0, 2, 3, 5, 7, 9, 10})},
}};

const std::array<std::string_view, 12> kScaleRootNames = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "Bb", "B"};

uint16_t PitchClassesOf(int root, uint16_t semitones)
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 becomes 11.
    root = ((root % 12) + 12) % 12;
    uint16_t classes = 0;
    // Semitones that pass the octave wrap to its start: root 9 with semitone 3 gives 12 % 12 = 0.
    for (int i = 0; i < 12; ++i)
        if (semitones & (1u << i)) classes = static_cast<uint16_t>(classes | (1u << ((root + i) % 12)));
    return classes;
}

ParsedScale ParseUserScale(std::string_view value)
{
    ParsedScale result;
    size_t start = 0;
    // "<=" also visits the empty element after a trailing comma: "0,2," has its last start at 4,
    // the size of the text, and counts one skipped element.
    while (start <= value.size()) {
        const size_t comma = value.find(',', start);
        const std::string_view item = Trim(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        int n = -1;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        // The whole element must be a number, so "4x" is skipped. A repeated number sets the same
        // bit again and does no harm, and an entirely empty value gives an empty set with nothing
        // counted as skipped.
        if (ec == std::errc() && end == item.data() + item.size() && n >= 0 && n <= 11)
            result.semitones = static_cast<uint16_t>(result.semitones | (1u << n));
        else if (!(item.empty() && value.empty()))
            ++result.skipped;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (result.skipped > 0)
        platform::DebugLine("User scale \"" + std::string(value) + "\": " + std::to_string(result.skipped) +
                            " element(s) that are not numbers 0..11 left out");
    return result;
}

std::string FormatUserScale(uint16_t semitones)
{
    std::string text;
    // Walking the bits upwards gives one fixed text per set, whatever order the user typed:
    // "7,0,4" comes back as "0,4,7".
    for (int i = 0; i < 12; ++i)
        if (semitones & (1u << i)) {
            if (!text.empty()) text += ',';
            text += std::to_string(i);
        }
    return text;
}

std::string StorableScaleName(std::string_view name)
{
    // Trimming comes first, so a ";" behind leading blanks is refused too.
    name = Trim(name);
    if (name.empty() || name.front() == ';') return {};
    if (name.find_first_of("\r\n=[]") != std::string_view::npos) return {};
    return std::string(name);
}

// Sets are compared exactly, without trying other roots. The first hit wins, so a user scale equal
// to a built-in one is never reported, and of two equal user scales the earlier is.
int MatchScale(uint16_t semitones, const std::vector<uint16_t>& userScales)
{
    for (int i = 0; i < kBuiltInScaleCount; ++i)
        if (kBuiltInScales[static_cast<size_t>(i)].semitones == semitones) return i;
    for (size_t n = 0; n < userScales.size(); ++n)
        if (userScales[n] == semitones) return kBuiltInScaleCount + static_cast<int>(n);
    return -1;
}

} // namespace editors
