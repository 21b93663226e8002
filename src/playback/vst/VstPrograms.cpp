/*
 * Keeps a plug-in's programs in an INI file and brings them back. The data, either the plug-in's
 * own chunk or its parameters as floats, are cut into blocks of hexadecimal text, and reading
 * checks the counts and lengths before any stored bytes reach the plug-in. TVstPrograms holds one
 * record per program with its changed flag, its source note and a reference copy. CheckChanged
 * takes that reference and later compares with it, SaveProgToIni writes nothing without one, and a
 * restore clears it. Data and names belong to the plug-in's current program, so loading and saving
 * select the program first.
 */
#include "playback/vst/VstPrograms.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"

#include <charconv>
#include <cstring>
#include <filesystem>

namespace playback::vst {

namespace {

// Bounds the quotient size / k in ProgramBlockSizes; the last block also takes the remainder and
// may be longer.
constexpr size_t kBlockLimit = 4096;

// Blanks around the number are accepted, so " 12 " gives 12, while "", "-1", "12x" and a number
// too large for size_t give nothing.
std::optional<size_t> WholeCount(std::string_view text)
{
    text = platform::TrimBlanks(text);
    size_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end position has to be checked too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// "Blocks" as byte counts; nothing when a count is unreadable or they add up beyond the limit.
std::optional<std::vector<size_t>> ParseBlocks(std::string_view text)
{
    std::vector<size_t> sizes;
    size_t total = 0;
    for (std::string_view part : platform::SplitAt(text, ',')) {
        const std::optional<size_t> n = WholeCount(part);
        // total never exceeds kMaxStoredProgram, so the subtraction cannot wrap; adding first
        // could overflow on a huge count and let it pass.
        if (!n || *n > kMaxStoredProgram - total) return std::nullopt;
        total += *n;
        sizes.push_back(*n);
    }
    return sizes;
}

// Cannot overflow for counts that came through ParseBlocks, which caps their total.
size_t Sum(const std::vector<size_t>& sizes)
{
    size_t total = 0;
    for (size_t n : sizes)
        total += n;
    return total;
}

void ClearKeys(platform::MemIniFile& ini, const std::string& section)
{
    for (const std::string& key : ini.ReadSection(section))
        ini.DeleteKey(section, key);
}

// The stored data of a section, block by block; nothing when a block is missing, is no hex or
// its length differs from its count.
std::optional<std::vector<uint8_t>> ReadBlocks(const platform::MemIniFile& ini, const std::string& section,
                                               const std::vector<size_t>& sizes)
{
    std::vector<uint8_t> data, block;
    // The counts have passed the cap in ParseBlocks, so a damaged file cannot ask for a huge
    // allocation here.
    data.reserve(Sum(sizes));
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string hex = ini.ReadString(section, "Block" + std::to_string(i), "");
        // A missing key reads as "", whose length 0 does not match a nonzero count. A block of
        // 3333 bytes must have exactly 6666 digits.
        if (hex.size() != 2 * sizes[i] || !platform::ParseHexText(hex, block)) return std::nullopt;
        data.insert(data.end(), block.begin(), block.end());
    }
    return data;
}

// Sets the plug-in to program n unless it is on it: plug-ins that load a program on every set
// would otherwise drop the user's changes to it.
void SelectProgram(TVstPlugIn& plugIn, int n)
{
    if (plugIn.GetProgram() != n) plugIn.SetProgram(n);
}

// The stored data go to the plug-in: as its program chunk, or as the parameters they cover.
void ApplyProgramData(TVstPlugIn& plugIn, const std::vector<uint8_t>& data)
{
    if (plugIn.hasProgChunks) {
        // The size fits in int32_t because stored data are capped at 64 MiB. The last argument
        // chooses the program's chunk, as in GetProgData.
        plugIn.SetChunk(data.data(), int32_t(data.size()), true);
        plugIn.EditIdle();
        return;
    }
    // Whole floats are counted, up to the parameters the plug-in has: 10 bytes cover 2 parameters
    // and the last 2 bytes are ignored. Clamping a negative parameter count to 0 keeps the cast
    // from turning it into a huge number.
    const size_t count = std::min(data.size() / 4, size_t(std::max(plugIn.numParams(), 0)));
    for (size_t i = 0; i < count; ++i) {
        float value = 0;
        // Copied bytewise because the byte buffer holds no float objects to read through a
        // pointer; the bytes are in the machine's own order, as GetProgData wrote them.
        std::memcpy(&value, data.data() + 4 * i, 4);
        plugIn.SetParameter(int32_t(i), value);
    }
}

} // namespace

int ReadStoredProgram(const platform::MemIniFile& ini, const std::string& section, StoredProgram& out)
{
    // Clears what an earlier read left, so on failure the caller finds a name but no data.
    out = StoredProgram{};
    out.name = ini.ReadString(section, "Name", "?");
    if (out.name == "!NEW") out.name.clear(); // an unnamed program is stored under this mark
    const std::string blocks = ini.ReadString(section, "Blocks", "");
    if (platform::TrimBlanks(blocks).empty()) return kNoStoredProgram;
    const std::optional<std::vector<size_t>> sizes = ParseBlocks(blocks);
    if (!sizes) return kProgramNotRestored;
    // "Blocks=0" is what saving a program without data writes; it counts as nothing stored, not as
    // damage.
    if (Sum(*sizes) == 0) return kNoStoredProgram;
    std::optional<std::vector<uint8_t>> data = ReadBlocks(ini, section, *sizes);
    if (!data) return kProgramNotRestored;
    out.data = std::move(*data);
    return kProgramRestored;
}

// For 10000 bytes the quotients are 10000, 5000 and 3333, so k becomes 3 and the sizes are 3333,
// 3333, 3334. Size 0 gives a single block of 0 bytes.
std::vector<size_t> ProgramBlockSizes(size_t size)
{
    size_t k = 1;
    while (size / k >= kBlockLimit)
        ++k;
    std::vector<size_t> sizes(k, size / k);
    // Adds the remainder so that the sizes sum to exactly size. At 64 MiB k is 16385 and the
    // quotient 4095, which leaves 16384 bytes for the last block.
    sizes.back() = size - (k - 1) * (size / k);
    return sizes;
}

std::vector<uint8_t> GetProgData(TVstPlugIn& plugIn)
{
    std::vector<uint8_t> data;
    if (plugIn.hasProgChunks) {
        void* chunk = nullptr;
        const intptr_t size = plugIn.GetChunk(&chunk, true);
        // The bytes are copied so that the result does not depend on the plug-in's buffer later. A
        // missing, empty or oversized chunk gives empty data; the cap is the one ParseBlocks
        // applies when reading.
        if (chunk && size > 0 && size_t(size) <= kMaxStoredProgram)
            data.assign(static_cast<const uint8_t*>(chunk), static_cast<const uint8_t*>(chunk) + size);
        return data;
    }
    const int params = std::max(plugIn.numParams(), 0);
    // Four bytes per parameter in index order, the layout ApplyProgramData reads back.
    data.resize(size_t(params) * 4);
    for (int i = 0; i < params; ++i) {
        const float value = plugIn.GetParameter(i);
        std::memcpy(data.data() + 4 * size_t(i), &value, 4);
    }
    return data;
}

// "Echo", instance 2, program 5 gives "Echo(2) Prog5"; instance 0 gives "Echo Prog5". Reading,
// saving and deleting all build the name here, so changing the form cuts off programs already
// stored.
std::string ProgramSection(std::string_view effectName, int instance, int program)
{
    std::string section(effectName);
    if (instance > 0) section.append("(").append(std::to_string(instance)).append(")");
    return section.append(" Prog").append(std::to_string(program));
}

// The instance is written even when it is 0: "Echo(0) FXP".
std::string DefaultFxpSection(std::string_view effectName, int instance)
{
    return std::string(effectName).append("(").append(std::to_string(instance)).append(") FXP");
}

std::string OlderProgramSection(const TVstPlugIn& plugIn, bool withInstance)
{
    std::string section = "VST-" + plugIn.uID();
    if (withInstance) section.append("-").append(std::to_string(plugIn.Instance));
    return section;
}

std::string ProposedFxpName(std::string_view effectName, std::string_view programName)
{
    std::string name = std::string(effectName) + "-(" + std::string(programName) + ")";
    std::string out;
    // Goes byte by byte, which leaves UTF-8 names whole: the bytes of a multi-byte character never
    // equal one of the ASCII characters replaced here.
    for (char c : name) {
        switch (c) {
        case '*': out += "¤"; break;
        case ':': out += ';'; break;
        case '?': out += "¿"; break;
        case '"': out += '~'; break;
        case '\\': out += '_'; break;
        case '/': out += '#'; break;
        case '<': out += "«"; break;
        case '>': out += "»"; break;
        default: out += c;
        }
    }
    return out;
}

// Section names are built from this name, so an instance must get the same one when saving and
// when reading. The rack's catalogue is asked first, then the global one; with no catalogue or an
// empty answer, "Echo.so" as instance 2 gives "Echo [2]" or "Echo".
std::string EffectNameOf(const TVstPlugIn& plugIn, bool withInstance)
{
    const TVstCatalogue* catalogue = VstRack && VstRack->buses.Catalogue() ? VstRack->buses.Catalogue() : VstCatalogue;
    std::string name = catalogue ? catalogue->GetEffectName(&plugIn, withInstance) : std::string();
    if (!name.empty()) return name;
    name = std::filesystem::path(plugIn.DLLFileName()).stem().string();
    if (withInstance) name.append(" [").append(std::to_string(plugIn.Instance)).append("]");
    return name;
}

// ---- TVstPrograms ---------------------------------------------------------------------------

void TVstPrograms::Bind(int count)
{
    // The count may come straight from a plug-in; a negative one becomes 0 and a huge one 65536.
    programs_.assign(size_t(std::clamp(count, 0, 1 << 16)), Program{});
    shown = 0;
    caption = std::string(kDefaultProgramCaption);
}

// A plug-in without programs still has its one set of parameters a user may change and keep:
// it counts as one program.
int StoredProgramCount(const TVstPlugIn& plugIn)
{
    return std::clamp(plugIn.numPrograms(), 1, 1 << 16);
}

// Records of the programs that remain keep their state, and added ones start cleared. shown is not
// adjusted, so it can lie outside the new range and needs a Valid check before use.
void TVstPrograms::Fit(TVstPlugIn& plugIn)
{
    const int count = StoredProgramCount(plugIn);
    if (count != Count()) programs_.resize(size_t(count));
}

void TVstPrograms::Forget(TVstPlugIn& plugIn)
{
    // Bind resets shown and caption, so both are put aside and set again.
    const int keep = shown;
    const std::string keepCaption = caption;
    Bind(StoredProgramCount(plugIn));
    shown = keep;
    caption = keepCaption;
}

bool TVstPrograms::AnyChanged() const
{
    for (const Program& p : programs_)
        if (p.changed) return true;
    return false;
}

// GetProgData reads the plug-in's current program, so n must be the one it is on. The first call
// takes the reference and answers false; a later call with different data sets the flag. Once set,
// it stays until the program is stored or loaded again, even if the user turns the values back.
bool TVstPrograms::CheckChanged(TVstPlugIn& plugIn, int n)
{
    Fit(plugIn);
    if (!Valid(n)) return false;
    Program& p = programs_[size_t(n)];
    if (p.changed) return true;
    std::vector<uint8_t> now = GetProgData(plugIn);
    if (p.reference.empty())
        p.reference = std::move(now);
    else if (now != p.reference)
        p.changed = true;
    return p.changed;
}

void TVstPrograms::MarkChanged(int n)
{
    if (Valid(n)) programs_[size_t(n)].changed = true;
}

void TVstPrograms::Reset(int n, const std::string& source)
{
    if (!Valid(n)) return;
    programs_[size_t(n)].defFxp = source;
    // Without a reference the next comparison starts from the data the plug-in holds then.
    programs_[size_t(n)].reference.clear();
}

bool TVstPrograms::LoadDefaultFXP(TVstPlugIn& plugIn, int n, const std::string& file,
                                  const std::optional<std::string>& name)
{
    Fit(plugIn);
    if (!Valid(n)) return false;
    SelectProgram(plugIn, n);
    // On failure the record is left as it was, but the plug-in already stands on program n.
    if (!plugIn.LoadPreset(file)) return false;
    plugIn.EditIdle();
    if (name && plugIn.GetProgramName() != *name) plugIn.SetProgramName(*name);
    Program& p = programs_[size_t(n)];
    p.user = true;
    // file may be this record's own defFxp, passed by ReadSavedProg; the assignment then changes
    // nothing.
    p.defFxp = file;
    p.changed = false;
    p.reference.clear();
    shown = n;
    return true;
}

// Tries a default file marked "1", then the stored section, then a default file with another mark.
// An exception on the way is answered as kProgramNotRestored.
int TVstPrograms::ReadSavedProg(TVstPlugIn& plugIn, int n, const platform::MemIniFile& ini, int instance,
                                bool fromSettings)
{
    Fit(plugIn);
    if (!Valid(n)) return kNoStoredProgram;
    Program& p = programs_[size_t(n)];
    const std::string effect = EffectNameOf(plugIn, false);
    try {
        // A default program file first: "1|file|name" loads it before any stored section.
        const std::string entry = ini.ReadString(DefaultFxpSection(effect, instance), std::to_string(n), "");
        const std::vector<std::string_view> parts = platform::SplitAt(entry, '|');
        if (parts.size() >= 2) {
            const std::string file(parts[1]);
            // The file is noted whatever its mark, since it can still be loaded below when no
            // section exists; a file that is gone leaves the note empty.
            p.defFxp = platform::FileExists(file) ? file : std::string();
            if (parts[0] == "1" && !p.defFxp.empty()) {
                std::optional<std::string> name;
                // The name runs to the end of the entry, so it may hold "|" itself: "1|a.fxp|A|B"
                // gives "A|B". The offset works because the parts are views into entry.
                if (parts.size() > 2) name = std::string(entry.substr(size_t(parts[2].data() - entry.data())));
                if (LoadDefaultFXP(plugIn, n, file, name)) return kProgramRestored;
                // Loading failed: with the note cleared, the same file is not tried again below.
                p.defFxp.clear();
            }
        }

        const std::string section = ProgramSection(effect, instance, n);
        if (!ini.SectionExists(section)) {
            if (!p.defFxp.empty() && LoadDefaultFXP(plugIn, n, p.defFxp, std::nullopt)) return kProgramRestored;
            if (p.defFxp.empty()) p.defFxp = std::string(kDefaultProgramData);
            return kNoStoredProgram;
        }
        // The name and data set below go to the plug-in's current program.
        SelectProgram(plugIn, n);
        shown = n;
        StoredProgram stored;
        const int result = ReadStoredProgram(ini, section, stored);
        if (result == kNoStoredProgram) {
            p.defFxp = std::string(kDefaultProgramData);
            return kNoStoredProgram;
        }
        if (result != kProgramRestored) {
            // The plug-in has been switched to program n, but its name and data are untouched.
            song::Info("The stored program " + section + " is damaged: not restored");
            p.user = false;
            return kProgramNotRestored;
        }
        if (plugIn.numPrograms() > 1 && plugIn.GetProgramName() != stored.name) plugIn.SetProgramName(stored.name);
        ApplyProgramData(plugIn, stored.data);
        p.user = true;
        p.changed = false;
        // The next CheckChanged takes the reference from the plug-in, which need not hand back
        // exactly the bytes it was given.
        p.reference.clear();
        p.defFxp = std::string(fromSettings ? kProgramDataInConfig : kProgramDataInArrangement);
        return kProgramRestored;
    } catch (...) {
        p.user = false;
        return kProgramNotRestored;
    }
}

std::string TVstPrograms::NameForStore(TVstPlugIn& plugIn) const
{
    return plugIn.numPrograms() >= 2 ? plugIn.GetProgramName() : caption;
}

// Needs a reference from an earlier CheckChanged; a program marked changed without one is not
// written and stays marked.
bool TVstPrograms::SaveProgToIni(TVstPlugIn& plugIn, platform::MemIniFile& ini, int instance)
{
    Fit(plugIn);
    const int n = shown;
    if (!Valid(n)) return false;
    SelectProgram(plugIn, n);
    plugIn.EditIdle();
    // Asked after SelectProgram, since the plug-in names its current program.
    const std::string name = NameForStore(plugIn);
    Program& p = programs_[size_t(n)];
    if (p.reference.empty()) {
        song::ods("ProgDataSize[pn]=0 ?");
        return false;
    }
    song::ods(">> SaveNow");
    const std::string section = ProgramSection(EffectNameOf(plugIn, false), instance, n);
    std::vector<uint8_t> data = GetProgData(plugIn);
    ClearKeys(ini, section); // fewer blocks than before leave none behind
    ini.WriteString(section, "Name", name.empty() ? "!NEW" : name);
    const std::vector<size_t> sizes = ProgramBlockSizes(data.size());
    std::string counts;
    size_t at = 0;
    // With 10000 bytes the blocks start at 0, 3333 and 6666, and counts ends as "3333,3333,3334".
    for (size_t i = 0; i < sizes.size(); ++i) {
        ini.WriteString(section, "Block" + std::to_string(i),
                        platform::HexText(std::span<const uint8_t>(data.data() + at, sizes[i])));
        at += sizes[i];
        if (i > 0) counts += ',';
        counts += std::to_string(sizes[i]);
    }
    ini.WriteString(section, "Blocks", counts);
    // Moved last, because the loop above still reads from data.
    p.reference = std::move(data);
    p.changed = false;
    return true;
}

void TVstPrograms::SaveProgsNow(TVstPlugIn& plugIn, platform::MemIniFile& arr)
{
    Fit(plugIn);
    const int keep = shown;
    for (int n = 0; n < Count(); ++n) {
        if (!programs_[size_t(n)].changed) continue;
        // SaveProgToIni writes the program in shown, so shown is lent to each changed program in
        // turn and put back after the loop.
        shown = n;
        SaveProgToIni(plugIn, arr, plugIn.Instance);
    }
    shown = keep;
    // Saving leaves the plug-in on the last program written.
    if (Valid(keep)) SelectProgram(plugIn, keep);
    plugIn.EditIdle();
}

bool TVstPrograms::WriteDefaultFxp(TVstPlugIn& plugIn, platform::MemIniFile& arr, int n, const std::string& file)
{
    Fit(plugIn);
    if (!Valid(n)) return false;
    // The entry is split at "|": a file name holding one cannot be stored.
    if (file.find('|') != std::string::npos) {
        song::Info("The program file " + file + " cannot be made a default (its name holds a \"|\")");
        return false;
    }
    // The program name comes last, where a "|" in it does no harm when the entry is read. It is
    // the name of the plug-in's current program, so n should be that one.
    const std::string value = "1|" + file + "|" + plugIn.GetProgramName();
    if (!arr.WriteString(DefaultFxpSection(EffectNameOf(plugIn, false), plugIn.Instance), std::to_string(n), value))
        return false;
    programs_[size_t(n)].defFxp = file;
    programs_[size_t(n)].user = true;
    return true;
}

void TVstPrograms::DeleteStored(TVstPlugIn& plugIn, platform::MemIniFile& ini, int n, int instance)
{
    Fit(plugIn);
    const std::string effect = EffectNameOf(plugIn, false);
    const std::string section = ProgramSection(effect, instance, n);
    const std::string fxp = DefaultFxpSection(effect, instance);
    // One kind of storage is removed per call; with a section present, a default file entry for
    // the same program stays.
    if (ini.SectionExists(section)) {
        ini.EraseSection(section);
    } else if (ini.ValueExists(fxp, std::to_string(n))) {
        ini.DeleteKey(fxp, std::to_string(n));
    } else {
        const std::string older = OlderProgramSection(plugIn, instance > 0);
        // Older keys start with the number, as in "005 Strings" or "5". A prefix that is no number
        // gives an empty optional, which never equals n.
        for (const std::string& key : ini.ReadSection(older))
            if (WholeCount(std::string_view(key).substr(0, 3)) == size_t(n)) ini.DeleteKey(older, key);
    }
    if (Valid(n)) programs_[size_t(n)].user = false;
}

} // namespace playback::vst
