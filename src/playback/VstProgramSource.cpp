/*
 * Adapts one plug-in to the program list interface by forwarding calls to it, and can take a
 * snapshot of the current program and put it back. The snapshot holds either the plug-in's chunk
 * or its parameter values, not both, and RestoreCurrent has an effect only after KeepCurrent.
 */
#include "playback/VstProgramSource.h"

#include "playback/vst/VstPlugIn.h"

#include <algorithm>

namespace playback {

int TVstProgramSource::NumPrograms()
{
    return plugin_.numPrograms();
}

bool TVstProgramSource::ProgramNameIndexed(int index, std::string& name)
{
    name.clear();
    return plugin_.GetProgramNameIndexed(-1, index, name) != 0;
}

int TVstProgramSource::GetProgram()
{
    return plugin_.GetProgram();
}

void TVstProgramSource::SetProgram(int program)
{
    plugin_.SetProgram(program);
}

void TVstProgramSource::EditIdle()
{
    plugin_.EditIdle();
}

std::string TVstProgramSource::GetProgramName()
{
    return plugin_.GetProgramName();
}

void TVstProgramSource::KeepCurrent()
{
    program_ = plugin_.GetProgram();
    chunk_.clear();
    values_.clear();
    if (plugin_.EffectOptions() & vst::effFlagsProgramChunks) {
        void* data = nullptr;
        const intptr_t size = plugin_.GetChunk(&data, true);
        // The bytes are copied, so the snapshot doesn't depend on the plug-in's own buffer.
        if (data && size > 0) chunk_.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        return;
    }
    values_.resize(size_t(std::max(0, plugin_.numParams())));
    for (size_t k = 0; k < values_.size(); ++k)
        values_[k] = plugin_.GetParameter(int32_t(k));
}

void TVstProgramSource::RestoreCurrent()
{
    // The program is selected first, so that the data lands in it; -1 means nothing was kept.
    if (program_ >= 0) plugin_.SetProgram(program_);
    if (!chunk_.empty()) plugin_.SetChunk(chunk_.data(), int32_t(chunk_.size()), true);
    for (size_t k = 0; k < values_.size() && int(k) < plugin_.numParams(); ++k)
        plugin_.SetParameter(int32_t(k), values_[k]);
}

} // namespace playback
