// Shared pieces of the readers that build resolved records themselves.
#include "banks/ReaderSupport.h"

#include "platform/FileAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace banks {

void MakeInstrumentPreset(RPresetData& preset, TSf2Riff& owner, uint8_t bank, uint8_t program,
                          std::string_view name, int instIndex)
{
    // Layers is rebuilt from empty, so a reused record keeps no old layers. InstData is not set
    // here; LinkLayerInstruments has to run before the layer can reach its instrument.
    preset.Owner = &owner;
    preset.Bank = bank;
    preset.Preset = program;
    preset.Name = CutTo(name, String30Max);
    preset.Layers.clear();
    preset.Layers.emplace_back(); // global layer
    RPresetLayersData& layer = preset.Layers.emplace_back();
    layer.InstIndex = static_cast<int16_t>(instIndex);
    layer.Gens[gens::instrument] = {true, static_cast<int16_t>(instIndex)};
    layer.Gens[gens::keyRange] = {true, PackRange(0, 127)};
    layer.Gens[gens::velRange] = {true, PackRange(0, 127)};
    // Must match the number of generators set above, because they are assigned directly and not
    // counted.
    layer.numGens = 3;
    preset.numLayers = 2;
}

void LinkLayerInstruments(TSf2Riff& bank)
{
    for (RPresetData& p : bank.Presets)
        for (RPresetLayersData& layer : p.Layers) {
            // An index outside INSTEX, negative ones included, gives a null pointer. Valid
            // pointers lead straight into INSTEX elements, so run this again if that list is
            // rebuilt.
            const bool valid = layer.InstIndex >= 0 && static_cast<std::size_t>(layer.InstIndex) < bank.INSTEX.size();
            layer.InstData = valid ? &bank.INSTEX[static_cast<std::size_t>(layer.InstIndex)].InstDat : nullptr;
        }
}

void NameInstrument(sfInstEX& inst, int index, std::string_view name)
{
    Str30Copy(inst.achInstName, name);
    inst.InstDat.Indx = static_cast<uint16_t>(index);
    inst.InstDat.Name = CutTo(name, String30Max);
}

void SetGen(RInstGenList& split, int gen, int16_t amount)
{
    split.Gens[static_cast<std::size_t>(gen)] = {true, amount};
    // Counts every call, even when the generator was already set, so set each generator once per
    // split or numGens becomes too high.
    ++split.numGens;
}

int32_t SecondsToTimecents(double seconds)
{
    // The negated test also sends NaN to the shortest time. From there on 0.5 s gives -1200, 1 s
    // gives 0 and 2 s gives 1200.
    if (!(seconds >= 0.001))
        return -12000;
    const double tc = std::nearbyint(1200.0 * std::log2(seconds));
    // The limit only keeps the cast to 32 bits defined; a caller that stores the result as a
    // 16-bit amount must narrow the range itself.
    return static_cast<int32_t>(std::clamp(tc, -1.0e9, 1.0e9));
}

int32_t HzToAbsCents(double hz)
{
    // 440 Hz is 5.75 octaves above 8.176 Hz and gives 6900. Zero yields minus infinity and a
    // negative frequency NaN; both end at the lower limit below, an infinite one at the upper.
    const double c = std::nearbyint(1200.0 * std::log2(hz / 8.176));
    if (!std::isfinite(c))
        return c > 0 ? 1000000000 : -1000000000;
    return static_cast<int32_t>(std::clamp(c, -1.0e9, 1.0e9));
}

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 characters pass through
    // unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string FileNameOnly(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileStem(std::string_view path)
{
    std::string name = FileNameOnly(path);
    const auto dot = name.find_last_of('.');
    // A name that starts with its only dot is kept whole: ".sfz" stays ".sfz", while "a.b.wav"
    // becomes "a.b". LowerExtension has no such test and returns ".sfz" for the same name.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::string LowerExtension(std::string_view path)
{
    const std::string name = FileNameOnly(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : LowerAscii(std::string_view(name).substr(dot));
}

std::string CutTo(std::string_view s, std::size_t n) { return std::string(s.substr(0, std::min(n, s.size()))); }

void ConvertToInt16(const uint8_t* src, std::size_t count, int width, int16_t* dst)
{
    // src must hold count * width bytes, and dst must have room for count values.
    for (std::size_t i = 0; i < count; ++i, src += width) {
        switch (width) {
        // Unsigned 8-bit is centred on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        case 1: dst[i] = static_cast<int16_t>((static_cast<int>(src[0]) - 128) * 256); break;
        case 2: dst[i] = static_cast<int16_t>(src[0] | (src[1] << 8)); break;
        // Keeps the upper two of the three bytes; the lowest is dropped without rounding.
        case 3: dst[i] = static_cast<int16_t>(src[1] | (src[2] << 8)); break;
        case 4: {
            float v;
            std::memcpy(&v, src, 4);
            // Full scale 1.0 becomes 32767. NaN and infinity become silence, and louder values are
            // clamped below instead of wrapping round.
            const double scaled = std::isfinite(v) ? std::nearbyint(static_cast<double>(v) * 32767.0) : 0.0;
            dst[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
            break;
        }
        default: dst[i] = 0; break;
        }
    }
}

std::size_t RawHeaderCount(const TSf2Riff& bank)
{
    // Tested before the cast, which would turn a negative count into a huge one.
    if (bank.numPresets <= 0) return 0;
    return std::min(bank.PHDR.size(), static_cast<std::size_t>(bank.numPresets));
}

uint16_t HeaderBankNumber(uint16_t wBank)
{
    // Values below 256 are taken as plain bank numbers; 1024 becomes 1024 / 128 = 8.
    return static_cast<uint16_t>(wBank >= 256 ? wBank >> 7 : wBank);
}

bool ReadWholeFile(const std::string& name, std::string& out, std::size_t maxBytes)
{
    bool truncated = false;
    // A file cut off at maxBytes counts as a failure, so use out only after true.
    return platform::ReadFileBytes(name, out, maxBytes, &truncated) && !truncated;
}

} // namespace banks
