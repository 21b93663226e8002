/*
 * Collects block peaks from the engine and hands them to one reader through atomics, without a
 * lock. The engine raises two slots per channel, left at 2c and right at 2c + 1, and counts the
 * block afterwards; the reader compares that count with the last one it saw before it empties the
 * slots.
 */
#include "engine/ChannelLevels.h"

#include "engine/Render.h"

#include <cmath>

namespace engine {

TChannelLevels ChannelLevels;

namespace {

// A failed exchange reloads old, so the loop ends as soon as another value is at least v. A slot
// is never lowered here.
void RaiseTo(std::atomic<float>& slot, float v) noexcept
{
    float old = slot.load(std::memory_order_relaxed);
    // The reader may reset the slot meanwhile; the loop then raises from 0.
    while (old < v && !slot.compare_exchange_weak(old, v, std::memory_order_relaxed))
        ;
}

} // namespace

void TChannelLevels::Raise(int channel, float left, float right) noexcept
{
    if (channel < 0 || channel >= 32) return;
    RaiseTo(peak_[std::size_t(2 * channel)], left);
    RaiseTo(peak_[std::size_t(2 * channel + 1)], right);
}

bool TChannelLevels::Take(Levels& out) noexcept
{
    const uint64_t blocks = blocks_.load(std::memory_order_acquire);
    if (blocks == taken_) return false;
    taken_ = blocks;
    for (std::size_t c = 0; c < 32; ++c) {
        // Reading and zeroing are one step, so a peak raised meanwhile is either returned now or
        // kept for the next call.
        out[c].left = peak_[2 * c].exchange(0, std::memory_order_acq_rel);
        out[c].right = peak_[2 * c + 1].exchange(0, std::memory_order_acq_rel);
    }
    return true;
}

void TChannelLevels::Clear() noexcept
{
    for (auto& p : peak_)
        p.store(0, std::memory_order_relaxed);
    blocks_.store(0, std::memory_order_release);
    taken_ = 0;
}

// Returns 0 for n = 0. A NaN sample fails the comparison and is passed over.
float BlockPeak(const float* x, uint32_t n) noexcept
{
    float m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

// The channel meters: each sounding channel's peaks of the block, before its effects.
void TRender::HandleChannelVolumes(uint32_t frames) noexcept
{
    for (std::size_t c = 0; c < 32; ++c)
        if (ChannelHasNoteData[c])
            ChannelLevels.Raise(int(c), BlockPeak(chnlBufL[c], frames), BlockPeak(chnlBufR[c], frames));
    ChannelLevels.EndBlock();
}

} // namespace engine
