#include "playback/VstProgramSource.h"

#include "playback/vst/VstPlugIn.h"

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

} // namespace playback
