#include "engine/ChannelEffects.h"

namespace engine {

// A reverb that starts switched on has 100 KB of lines to zero, so the outputs are shared out among
// the threads: each output's effects touch only that output's records.
void TEngineEffects::Create(uint32_t sampleRate, uint32_t blockFrames, const SpreadWork& spread)
{
    reverbs_ = std::make_unique<std::array<std::optional<TfReeverb>, kEffectOutputs>>();
    RunSpread(spread, [this, sampleRate, blockFrames](int part, int parts) {
        for (int i = part; i < kEffectOutputs; i += parts) {
            CreateEqualizerFilters(Equalizers[i], sampleRate, blockFrames);
            // read once: a reverb switched on later is muted then (FollowSettings), so only one
            // that starts on needs its lines silent now
            const bool enabled = ReverbSettings[i].Enabled.load();
            TfReeverb& r = (*reverbs_)[i].emplace(float(sampleRate), enabled);
            r.sampleframes = int32_t(blockFrames);
            applied_[i] = {};
            applied_[i].enabled = enabled;
            FollowSettings(i);
        }
    });
}

void TEngineEffects::FollowSettings(int index)
{
    const TReverbSettings& s = ReverbSettings[index];
    Applied& a = applied_[index];
    TfReeverb& r = *(*reverbs_)[index];
    const bool enabled = s.Enabled.load(std::memory_order_relaxed);
    if (enabled != a.enabled) {
        // Switching a reverb on or off starts it from silence.
        r.Mute();
        a.enabled = enabled;
    }
    if (!enabled) return;
    if (const int32_t v = s.Width.load(std::memory_order_relaxed); v != a.width) {
        r.SetWidth(float(v));
        a.width = v;
    }
    if (const int32_t v = s.Amount.load(std::memory_order_relaxed); v != a.amount) {
        r.SetAmount(float(v));
        a.amount = v;
    }
    if (const int32_t v = s.Room.load(std::memory_order_relaxed); v != a.room) {
        r.SetRoomSize(float(v));
        a.room = v;
    }
}

void TEngineEffects::Process(int index, float* left, float* right, uint32_t frames)
{
    if (!reverbs_ || index < 0 || index >= kEffectOutputs) return;
    TEqualizer& eq = Equalizers[index];
    if (eq.Enabled.load(std::memory_order_relaxed)) ProcessEqualizer(eq, left, right, frames);
    if (!ReverbSettings[index].Enabled.load(std::memory_order_relaxed) && !applied_[index].enabled) return;
    FollowSettings(index);
    if (applied_[index].enabled) (*reverbs_)[index]->Process(left, right, frames);
}

void TEngineEffects::Free()
{
    for (auto& eq : Equalizers)
        FreeEqualizerFilters(eq);
    reverbs_.reset();
}

TfReeverb* TEngineEffects::Reverb(int index)
{
    if (!reverbs_ || index < 0 || index >= kEffectOutputs) return nullptr;
    return &*(*reverbs_)[index];
}

} // namespace engine
