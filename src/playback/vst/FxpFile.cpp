/*
 * Turns one plug-in program into the bytes of a program file and back, and applies that to a
 * loaded plug-in. Saving takes the plug-in's chunk or reads its parameters one by one, builds the
 * whole file in memory and then writes it. Loading reads the file up to a size limit, parses it
 * completely and compares the unique ID before the plug-in is changed, so a refused file leaves it
 * as it was. The build and parse functions keep no state and know no plug-in; the offsets they use
 * have to stay the same on both sides.
 */
#include "playback/vst/FxpFile.h"

#include "platform/FileReplace.h"
#include "platform/Paths.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstUi.h"
#include "song/Common.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace playback::vst {

namespace {

constexpr size_t kNameField = 28;
// Two bytes below the field size, so a stored name is followed by at least two zeros.
constexpr size_t kMaxName = 26;

void PutBE(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The array length of 5 counts the literal's closing zero; only the four characters are written.
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5])
{
    out.insert(out.end(), tag, tag + 4);
}

uint32_t GetBE(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Writes the 56 bytes both kinds share. The order of the calls is the file layout, so a field
// moved here has to move in ParseFxp too.
void PutHeader(std::vector<uint8_t>& out, uint32_t byteSize, const char (&format)[5], int32_t uniqueID,
               int32_t version, int32_t count, std::string_view name)
{
    PutTag(out, "CcnK");
    PutBE(out, byteSize);
    PutTag(out, format);
    PutBE(out, 1);
    PutBE(out, uint32_t(uniqueID));
    PutBE(out, uint32_t(version));
    PutBE(out, uint32_t(count));
    const std::string stored = FxpProgramName(name);
    const size_t at = out.size();
    // The resize fills the whole field with zeros before the name is copied in, so a short or
    // empty name needs no padding step.
    out.resize(at + kNameField, 0);
    std::memcpy(out.data() + at, stored.data(), stored.size());
}

// The field may come without a zero; strnlen then stops at 28 characters instead of running on
// into the data behind it.
std::string NameField(const uint8_t* p)
{
    const auto* text = reinterpret_cast<const char*>(p);
    return std::string(text, strnlen(text, kNameField));
}

// Reads a program file through the front door for outside files (a folder, pipe or device is
// refused without waiting on it); a file above the largest program is not read.
bool ReadFile(const std::string& fileName, std::vector<uint8_t>& bytes, bool& tooLarge)
{
    std::string data;
    bool truncated = false;
    // The limit is the largest chunk plus its header, so a file of exactly that size still loads.
    // A file cut at the limit gives a true result with tooLarge set, which lets LoadPreset tell it
    // from a missing one.
    if (!platform::ReadFileBytes(fileName, data, kMaxFxpChunk + kFxpChunkHeader, &truncated)) return false;
    tooLarge = truncated;
    bytes.assign(data.begin(), data.end());
    return true;
}

// Through a temporary file: a failed write leaves an existing program file as it was.
bool WriteFile(const std::string& fileName, const std::vector<uint8_t>& bytes)
{
    return platform::ReplaceFile(fileName, std::string(bytes.begin(), bytes.end()));
}

} // namespace

// Cuts to 26 characters first and then at the first embedded zero, where NameField would stop
// anyway: the result is the name a later load gives back.
std::string FxpProgramName(std::string_view name)
{
    std::string stored(name.substr(0, std::min(name.size(), kMaxName)));
    const size_t zero = stored.find('\0');
    if (zero != std::string::npos) stored.resize(zero);
    return stored;
}

std::vector<uint8_t> BuildParamProgram(int32_t uniqueID, int32_t version, std::string_view name,
                                       const std::vector<float>& params)
{
    std::vector<uint8_t> out;
    out.reserve(kFxpParamHeader + 4 * params.size());
    const auto count = int32_t(params.size());
    // With 3 parameters the field says 64, while the file has 68 bytes.
    PutHeader(out, uint32_t(4 * count + 52), "FxCk", uniqueID, version, count, name);
    for (float v : params)
        PutBE(out, std::bit_cast<uint32_t>(v));
    return out;
}

std::vector<uint8_t> BuildChunkProgram(int32_t uniqueID, int32_t version, int32_t numPrograms,
                                       std::string_view name, const void* chunk, size_t chunkSize)
{
    std::vector<uint8_t> out;
    out.reserve(kFxpChunkHeader + chunkSize);
    // A chunk of 100 bytes gives 148 here and a file of 160 bytes.
    PutHeader(out, uint32_t(chunkSize + 48), "FPCh", uniqueID, version, numPrograms, name);
    PutBE(out, uint32_t(chunkSize));
    const auto* data = static_cast<const uint8_t*>(chunk);
    // An empty chunk may come with a null pointer, so the pointer is left alone then.
    if (chunkSize) out.insert(out.end(), data, data + chunkSize);
    return out;
}

std::optional<FxpProgram> ParseFxp(const std::vector<uint8_t>& bytes, FxpReadError* error)
{
    auto fail = [error](FxpReadError e) {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = FxpReadError::None;
    // The 56 bytes cover the fields read up to the name, so those reads need no checks of their
    // own.
    if (bytes.size() < kFxpParamHeader || std::memcmp(bytes.data(), "CcnK", 4) != 0)
        return fail(FxpReadError::NotProgram);
    FxpProgram p;
    if (std::memcmp(bytes.data() + 8, "FPCh", 4) == 0)
        p.isChunk = true;
    else if (std::memcmp(bytes.data() + 8, "FxCk", 4) != 0)
        return fail(FxpReadError::NotProgram); // banks ("FxBk", "FBCh") and anything else
    p.uniqueID = int32_t(GetBE(bytes.data() + 16));
    p.version = int32_t(GetBE(bytes.data() + 20));
    p.count = int32_t(GetBE(bytes.data() + 24));
    p.name = NameField(bytes.data() + 28);
    if (p.isChunk) {
        // A chunk program has four more header bytes than the minimum tested above. Without this
        // test the size at offset 56 could lie past the end and the subtraction below could wrap
        // around.
        if (bytes.size() < kFxpChunkHeader) return fail(FxpReadError::NotProgram);
        const uint32_t declared = GetBE(bytes.data() + 56);
        // Tested before the length, so a header naming more than 64 MiB gives TooLarge even in a
        // short file. It also makes the cast to int32_t fit.
        if (declared > kMaxFxpChunk) return fail(FxpReadError::TooLarge);
        if (declared > bytes.size() - kFxpChunkHeader) return fail(FxpReadError::CutShort);
        p.chunkSize = int32_t(declared);
        p.chunk.assign(bytes.begin() + kFxpChunkHeader,
                       bytes.begin() + std::ptrdiff_t(kFxpChunkHeader + declared));
        return p;
    }
    // Whole floats present after the header: a file of 70 bytes has 14 left and holds 3. A
    // negative count is refused before the cast to size_t would make it huge.
    const size_t available = (bytes.size() - kFxpParamHeader) / 4;
    if (p.count < 0 || size_t(p.count) > available) return fail(FxpReadError::CutShort);
    p.params.reserve(size_t(p.count));
    for (size_t i = 0; i < size_t(p.count); ++i)
        p.params.push_back(std::bit_cast<float>(GetBE(bytes.data() + kFxpParamHeader + 4 * i)));
    return p;
}

// ---- The plug-in's program files ---------------------------------------------------------------

bool TVstPlugIn::SavePreset(const std::string& fileName)
{
    TVSTEffect* effect = VstEffect();
    if (!effect) return false;
    std::vector<uint8_t> bytes;
    if (hasProgChunks) {
        const std::string name = GetProgramName();
        void* data = nullptr;
        // True asks for the current program alone, not the whole bank; BuildChunkProgram copies
        // the bytes the pointer leads to.
        intptr_t size = GetChunk(&data, true);
        // No pointer, a negative size or one above the limit is written as an empty chunk, which
        // LoadProgram does not hand to the plug-in.
        if (!data || size < 0 || size_t(size) > kMaxFxpChunk) size = 0;
        song::ods("SavePreset: chunk file, size %d", int(size));
        bytes = BuildChunkProgram(effect->UniqueID, effect->Version, numPrograms(), name, data, size_t(size));
    } else {
        // The program is not set again first: plug-ins that load a program on every set would
        // write their stored values instead of the user's.
        const std::string name = GetProgramName();
        // The count comes from the plug-in and is held within 0 to 1048576, so a senseless value
        // cannot ask for a negative or enormous vector.
        std::vector<float> params(size_t(std::clamp(numParams(), 0, 1 << 20)));
        for (size_t i = 0; i < params.size(); ++i)
            params[i] = GetParameter(int32_t(i));
        bytes = BuildParamProgram(effect->UniqueID, effect->Version, name, params);
        song::ods("SavePreset: params file, numParams=%d", int(params.size()));
    }
    if (!WriteFile(fileName, bytes)) {
        song::ods("SavePreset: cannot write " + fileName);
        return false;
    }
    return true;
}

namespace {

// Writes to the log only; loading goes on whatever the outcome. Just the length both blocks have
// is compared.
void CompareChunks(const uint8_t* data, size_t size, const void* current, size_t currentSize)
{
    const size_t n = std::min(size, currentSize);
    const bool same = current && (n == 0 || std::memcmp(data, current, n) == 0);
    song::ods(same ? "Before: identical data" : "Before: different data");
}

} // namespace

bool TVstPlugIn::LoadPreset(const std::string& fileName)
{
    if (!VstEffect()) return false;
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadFile(fileName, bytes, tooLarge)) {
        VstUi().ErrorBox("Preset file does not exist");
        return false;
    }
    if (tooLarge) {
        VstUi().ErrorBox("Preset file is too large!");
        return false;
    }
    return LoadProgram(bytes);
}

// True means the program was accepted and passed on; a chunk the plug-in answers with 0 is logged
// and still gives true.
bool TVstPlugIn::LoadProgram(const std::vector<uint8_t>& bytes)
{
    if (!VstEffect()) return false;
    FxpReadError error = FxpReadError::None;
    std::optional<FxpProgram> program = ParseFxp(bytes, &error);
    if (!program) {
        // A program cut short would reach the plug-in as part of one: it is not for the plug-in.
        VstUi().ErrorBox(error == FxpReadError::TooLarge   ? "Preset file is too large!"
                         : error == FxpReadError::CutShort ? "Preset file is not for this plugin!"
                                                           : "Preset file is not a VST program file!");
        return false;
    }
    if (program->uniqueID != UniqueID()) {
        song::ods("LoadPreset - Preset file is not for this plugin!");
        VstUi().ErrorBox("Preset file is not for this plugin!");
        return false;
    }
    if (program->isChunk) {
        song::ods("LoadPreset - use chunk ");
        SetProgramName(program->name);
        const auto expected = int(program->chunkSize);
        const size_t read = program->chunk.size();
        song::ods("LoadPreset - name: %s, size: %d -> %d", program->name.c_str(), expected, int(read));
        void* current = nullptr;
        // The present chunk is fetched and compared before SetChunk, since that call may replace
        // the memory current points to.
        const intptr_t currentSize = GetChunk(&current, true);
        song::ods("GetChunk size=%d, stream size=%d", int(currentSize), int(read));
        CompareChunks(program->chunk.data(), read, current, currentSize > 0 ? size_t(currentSize) : 0);
        const intptr_t result = read ? SetChunk(program->chunk.data(), int32_t(read), true) : 0;
        if (result == 0) {
            song::ods("The chunk was not restored!");
        } else {
            void* after = nullptr;
            const intptr_t afterSize = GetChunk(&after, true);
            // The smallest of the three lengths, negative ones taken as 0, so memcmp stays inside
            // both blocks.
            const size_t n = std::min(read, size_t(std::max<intptr_t>(0, std::min(result, afterSize))));
            const bool same = after && std::memcmp(after, program->chunk.data(), n) == 0;
            song::ods(same ? "Success! Chunk and memory is identical after write."
                           : "Failure! Chunk and memory is different after restore.");
        }
    } else {
        song::ods("LoadPreset - use params");
        TVstPatchChunkInfo info;
        info.pluginUniqueID = UniqueID();
        info.pluginVersion = Version();
        info.numElements = numParams();
        // Comes before the name and the values, so the plug-in hears which program is about to be
        // loaded before anything changes.
        BeginLoadProgram(info);
        SetProgramName(program->name);
        // The plug-in's own count bounds the loop: a file naming more parameters sets only these.
        const size_t n = std::min(program->params.size(), size_t(std::max(numParams(), 0)));
        // Five values for a plug-in with eight parameters leave the last three as they are.
        for (size_t i = 0; i < n; ++i)
            SetParameter(int32_t(i), program->params[i]);
    }
    song::ods("LoadPreset - OK");
    return true;
}

} // namespace playback::vst
