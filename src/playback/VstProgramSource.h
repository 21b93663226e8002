#pragma once
// A VST plug-in's programs as the program lists of the bank windows read them.
#include "banks/PresetLists.h"

#include <cstdint>
#include <vector>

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
    void KeepCurrent() override;
    void RestoreCurrent() override;

  private:
    vst::TVstPlugIn& plugin_;
    int program_ = -1;
    std::vector<uint8_t> chunk_; // the current program's chunk (plug-ins with chunks)
    std::vector<float> values_;  // else its parameters
};

} // namespace playback
