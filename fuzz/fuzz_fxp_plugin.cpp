// Loads program files made of arbitrary bytes into a real chunk plug-in (the test synth, or the
// plug-in CV_FUZZ_FXP_PLUGIN names): a file the reader takes gives the plug-in exactly the chunk of
// the size its header declares, and a refused file leaves the plug-in's chunk as it was.
#include "playback/vst/FxpFile.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

playback::vst::TVstPlugIn* PlugIn()
{
    static playback::vst::TVstHost host;
    static playback::vst::TVstPlugIn* p = [] {
        const char* named = std::getenv("CV_FUZZ_FXP_PLUGIN");
        auto& plugIn = host.VstPlugIns().Add();
        if (!plugIn.Load(named ? named : CV_FXP_FUZZ_PLUGIN) || !plugIn.Open()) std::abort();
        return &plugIn;
    }();
    return p;
}

std::vector<uint8_t> Chunk(playback::vst::TVstPlugIn& p)
{
    void* data = nullptr;
    const intptr_t size = p.GetChunk(&data, true);
    if (!data || size <= 0) return {};
    return {static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    playback::vst::TVstPlugIn& p = *PlugIn();
    std::vector<uint8_t> bytes(data, data + size);
    // Most inputs should be meant for this plug-in: the ID is set to its own.
    if (bytes.size() >= 20 && (bytes[0] & 1)) {
        const auto id = uint32_t(p.UniqueID());
        const uint8_t be[4] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
        std::memcpy(bytes.data() + 16, be, 4);
    }
    const std::vector<uint8_t> before = Chunk(p);
    const auto program = playback::vst::ParseFxp(bytes);
    const bool loaded = p.LoadProgram(bytes);
    if (loaded != (program && program->uniqueID == p.UniqueID())) __builtin_trap();
    if (std::getenv("CV_FUZZ_FXP_PLUGIN")) return 0; // another plug-in keeps its chunk its own way
    if (!loaded) {
        if (Chunk(p) != before) __builtin_trap();
    } else if (program->isChunk && !program->chunk.empty() && Chunk(p) != program->chunk) {
        __builtin_trap();
    }
    return 0;
}
