/*
 * Converts reverb and equaliser settings to and from comma-separated INI values. Both loaders
 * split the line, check the exact number of parts before taking any value, and limit the numbers
 * on the way in; a missing line leaves the record as it was, while a wrong count only clears its
 * marker (Defined or GotFromArr). Presets use the same gain text without the trailing Enabled
 * part, so the part count tells the two kinds of equaliser line apart.
 */
#include "engine/EffectsIni.h"

#include <algorithm>
#include <charconv>

namespace engine {

namespace {

// n commas give n + 1 parts, so an empty text yields one empty part. The parts point into the
// caller's text, which must outlive them.
std::vector<std::string_view> SplitCommas(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return parts;
        start = comma + 1;
    }
}

// A whole decimal integer (surrounding blanks allowed), else 0.
int32_t IntOrZero(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // from_chars accepts a minus sign but no plus, so the plus is removed here.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Partly numeric text such as "12a" and values beyond int32_t count as 0 too.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return 0;
    return v;
}

int8_t GainOf(std::string_view s)
{
    // Clamped before narrowing: 300 cast straight to int8_t would wrap to 44.
    return int8_t(std::clamp(IntOrZero(s), kEqMinGain, kEqMaxGain));
}

} // namespace

std::string EffectKey(int chnl)
{
    return chnl < 0 ? std::string("Default") : "Chnl " + std::to_string(chnl);
}

void LoadReverbSettings(TReverbSettings& rec, int chnl, const platform::MemIniFile& arr)
{
    const std::string key = EffectKey(chnl);
    if (!arr.ValueExists(kReverbSection, key)) return;
    const std::string value = arr.ReadString(kReverbSection, key, "");
    const auto parts = SplitCommas(value);
    if (parts.size() != 4) {
        rec.Defined = false;
        return;
    }
    // For example, "120,50,9,1" loads as Amount 100, Width 50, Room 5 and enabled.
    rec.Amount = std::clamp(IntOrZero(parts[0]), 0, 100);
    rec.Width = std::clamp(IntOrZero(parts[1]), 0, 100);
    rec.Room = std::clamp(IntOrZero(parts[2]), 0, 5);
    rec.Enabled = IntOrZero(parts[3]) > 0;
    rec.Defined = true;
}

void SaveReverbSettings(const TReverbSettings& rec, int chnl, platform::MemIniFile& arr)
{
    const std::string value = std::to_string(rec.Amount.load()) + "," + std::to_string(rec.Width.load()) +
                              "," + std::to_string(rec.Room.load()) + "," + (rec.Enabled.load() ? "1" : "0");
    arr.WriteString(kReverbSection, EffectKey(chnl), value);
}

void LoadEqualizerSettings(TEqualizer& eq, const platform::MemIniFile& arr)
{
    const std::string value = arr.ReadString(kEqualizerSection, EffectKey(eq.MidiChnl), "");
    if (value.empty()) return;
    const auto parts = SplitCommas(value);
    if (parts.size() != kEqBands + 1) {
        eq.GotFromArr = false;
        return;
    }
    for (int i = 0; i < kEqBands; ++i)
        eq.GainsFromArr[i] = GainOf(parts[i]);
    for (int i = 0; i < kEqBands; ++i)
        SetEqualizerGain(eq, i, eq.GainsFromArr[i]);
    // Just the exact text "1" enables; " 1" or "2" does not, unlike the reverb line, where a
    // positive number is enough.
    eq.Enabled = parts[kEqBands] == "1";
    eq.GotFromArr = true;
}

void SaveEqualizerSettings(const TEqualizer& eq, platform::MemIniFile& arr)
{
    const TGains gains = eq.CurrentGains();
    const std::string key = EffectKey(eq.MidiChnl);
    if (std::all_of(gains.begin(), gains.end(), [](int8_t g) { return g == 0; })) {
        // Deleting the line drops the Enabled state as well, and a later load finds nothing and
        // leaves its equaliser untouched.
        arr.DeleteKey(kEqualizerSection, key);
        return;
    }
    arr.WriteString(kEqualizerSection, key, FormatEqualizerGains(gains) + (eq.Enabled.load() ? ",1" : ",0"));
}

std::optional<TGains> ParseEqualizerPreset(std::string_view value)
{
    const auto parts = SplitCommas(value);
    if (parts.size() != kEqBands) return std::nullopt;
    TGains g{};
    for (int i = 0; i < kEqBands; ++i)
        g[i] = GainOf(parts[i]);
    return g;
}

std::string FormatEqualizerGains(const TGains& gains)
{
    std::string s;
    for (int i = 0; i < kEqBands; ++i) {
        if (i) s += ',';
        s += std::to_string(int(gains[i]));
    }
    return s;
}

std::vector<std::pair<std::string, TGains>> ReadEqualizerPresets(const platform::MemIniFile& settings)
{
    std::vector<std::pair<std::string, TGains>> presets;
    for (auto& [name, value] : settings.ReadSectionPairs(kEqualizerSection))
        if (auto g = ParseEqualizerPreset(value)) presets.emplace_back(name, *g);
    return presets;
}

bool IsValidPresetName(std::string_view name)
{
    // A leading ';' would make the line a comment in an INI file; further in it is allowed, so
    // "Rock;2" passes.
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.front() == ';') return false;
    return name.find_first_of("=[]\r\n") == std::string_view::npos;
}

bool WriteEqualizerPreset(platform::MemIniFile& settings, std::string_view name, const TGains& gains)
{
    if (!IsValidPresetName(name)) return false;
    // False can thus mean a refused name, with nothing written, or be the result of WriteString
    // itself.
    return settings.WriteString(kEqualizerSection, name, FormatEqualizerGains(gains));
}

void DeleteEqualizerPreset(platform::MemIniFile& settings, std::string_view name)
{
    settings.DeleteKey(kEqualizerSection, name);
}

} // namespace engine
