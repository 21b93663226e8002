#pragma once
// A VST plug-in's programs as the program lists of the bank windows read them.
#include "banks/PresetLists.h"

namespace playback::vst {
class TVstPlugIn;
}

namespace playback {

class TVstProgramSource : public banks::IProgramSource
{
  public:
    explicit TVstProgramSource(vst::TVstPlugIn& plugin) : plugin_(plugin) {}

    int NumPrograms() override;
    bool ProgramNameIndexed(int index, std::string& name) override;
    int GetProgram() override;
    void SetProgram(int program) override;
    void EditIdle() override;
    std::string GetProgramName() override;

  private:
    vst::TVstPlugIn& plugin_;
};

} // namespace playback
