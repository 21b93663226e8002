#pragma once
// VST program files (".fxp"): one program of a plug-in, either as its parameter values ("FxCk")
// or as the plug-in's own chunk ("FPCh"). Every number in the file is big-endian.
//
//   offset  parameter program                chunk program
//   0       "CcnK"                           "CcnK"
//   4       4 x count + 52                   chunk size + 48
//   8       "FxCk"                           "FPCh"
//   12      1                                1
//   16      unique ID                        unique ID
//   20      plug-in version                  plug-in version
//   24      parameter count                  program count
//   28      name, 28 bytes                   name, 28 bytes
//   56      count floats                     chunk size, then the chunk
//
// The byte-size field is written as shown (it is not what follows it); readers do not use it.
// TVstPlugIn::SavePreset / LoadPreset (FxpFile.cpp) apply these to a loaded plug-in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playback::vst {

inline constexpr size_t kFxpParamHeader = 56;
inline constexpr size_t kFxpChunkHeader = 60;
// Largest chunk a program file may carry; larger files are refused.
inline constexpr size_t kMaxFxpChunk = size_t(64) << 20;

// The program name as stored: at most 26 characters.
std::string FxpProgramName(std::string_view name);

std::vector<uint8_t> BuildParamProgram(int32_t uniqueID, int32_t version, std::string_view name,
                                       const std::vector<float>& params);
std::vector<uint8_t> BuildChunkProgram(int32_t uniqueID, int32_t version, int32_t numPrograms,
                                       std::string_view name, const void* chunk, size_t chunkSize);

struct FxpProgram
{
    bool isChunk = false;
    int32_t uniqueID = 0;
    int32_t version = 0;
    int32_t count = 0;         // parameters, or programs for a chunk
    std::string name;          // up to the first zero of the 28-byte field
    std::vector<float> params; // `count` values
    int32_t chunkSize = 0;      // as the header says
    std::vector<uint8_t> chunk; // the chunkSize bytes after the chunk header
};

enum class FxpReadError { None, NotProgram, TooLarge, CutShort };

// Reads a program file's bytes. A bank file, another format, a header cut short or a chunk above
// kMaxFxpChunk is refused; so is a chunk shorter than its size says and a parameter count the
// file does not hold (CutShort): a plug-in never gets part of a program. Bytes after the chunk
// are not part of it.
std::optional<FxpProgram> ParseFxp(const std::vector<uint8_t>& bytes, FxpReadError* error = nullptr);

} // namespace playback::vst
