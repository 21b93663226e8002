// Reads program files from arbitrary bytes: never more values than the file holds, never a chunk
// above the limit, and what is read writes back to a file that reads the same.
#include "playback/vst/FxpFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    const auto program = playback::vst::ParseFxp(bytes);
    if (!program) return 0;
    if (program->params.size() * 4 + 56 > size || program->chunk.size() > playback::vst::kMaxFxpChunk)
        __builtin_trap();
    const std::vector<uint8_t> again =
        program->isChunk ? playback::vst::BuildChunkProgram(program->uniqueID, program->version, program->count,
                                                            program->name, program->chunk.data(), program->chunk.size())
                         : playback::vst::BuildParamProgram(program->uniqueID, program->version, program->name,
                                                            program->params);
    const auto reread = playback::vst::ParseFxp(again);
    if (!reread || reread->params.size() != program->params.size() || reread->chunk != program->chunk)
        __builtin_trap();
    if (!program->isChunk && !program->params.empty() &&
        std::memcmp(reread->params.data(), program->params.data(), program->params.size() * sizeof(float)) != 0)
        __builtin_trap();
    return 0;
}
