// Reads a stored plug-in program from an arbitrary arrangement text: what it accepts is exactly
// the blocks its "Blocks" name, within the size limit.
#include "platform/IniFile.h"
#include "playback/vst/VstPrograms.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ini = platform::MemIniFile::FromText(text);
    for (const std::string& section : {std::string("Echo(1) Prog0"), std::string("Echo Prog12")}) {
        playback::vst::StoredProgram program;
        const int result = playback::vst::ReadStoredProgram(ini, section, program);
        if (result != playback::vst::kProgramRestored && !program.data.empty()) __builtin_trap();
        if (program.data.size() > playback::vst::kMaxStoredProgram || program.data.size() > size) __builtin_trap();
        if (result == playback::vst::kProgramRestored && program.data.empty()) __builtin_trap();
    }
    return 0;
}
