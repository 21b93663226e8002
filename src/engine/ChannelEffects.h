#pragma once
// Equaliser and reverb of every output during a play: the effects the mixing chain runs on each
// channel buffer and on the main mix (index 0 the main output, c + 1 MIDI channel c).
//
// Use: install in RenderPlugins::effects. The play set-up calls Create(sampleRate, blockFrames, spread)
// (builds all equaliser filters and 33 reverbs from ReverbSettings), the mixing chain calls
// Process(index, left, right, frames) per block (the equaliser when its record is enabled, then
// the reverb when its settings are enabled; nothing at all for an output with both off), the end
// of play calls Free(). Process allocates nothing and takes no lock; it follows changes the
// dialogs make to Equalizers and ReverbSettings from the next block on.
#include "engine/Equalizer.h"
#include "engine/RenderHost.h"
#include "engine/Reverb.h"

#include <array>
#include <memory>
#include <optional>

namespace engine {

class TEngineEffects final : public IRenderEffects
{
  public:
    void Create(uint32_t sampleRate, uint32_t blockFrames, const SpreadWork& spread) override;
    void Process(int index, float* left, float* right, uint32_t frames) override;
    void Free() override;

    // The running reverb of an output (nullptr outside a play).
    TfReeverb* Reverb(int index);

  private:
    struct Applied
    {
        int32_t amount = -1, width = -1, room = -1;
        bool enabled = false;
    };
    void FollowSettings(int index);

    // made by the threads that set the play up, each reverb where its output's equaliser is made
    std::unique_ptr<std::array<std::optional<TfReeverb>, kEffectOutputs>> reverbs_;
    std::array<Applied, kEffectOutputs> applied_{};
};

} // namespace engine
