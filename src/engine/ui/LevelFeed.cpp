#include "engine/ui/LevelFeed.h"

#include "engine/Render.h"
#include "engine/ui/VUMeters.h"

#include <algorithm>

namespace engine::ui {

namespace {

// The number of output buffers queued ahead of the sound card (10 at most).
int QueuedBuffers(const TRender& render)
{
    return std::clamp(int(render.QueuedOutputBuffers()), 0, TLevelFeed::kCapacity - 1);
}

} // namespace

TfVUMeters* TLevelFeed::Meters() const
{
    return meters ? meters : fVUMeters;
}

void TLevelFeed::Reset()
{
    pairs_ = {};
    count_ = 0;
}

void TLevelFeed::OutputLevels(int32_t left, int32_t right)
{
    const TRender* render = RenderThread.load();
    if (!render) return; // a message left over from a play that ended
    const int queued = QueuedBuffers(*render);
    if (count_ > queued) count_ = queued; // the queue got shorter
    if (count_ == queued)
        std::copy(pairs_.begin() + 1, pairs_.begin() + count_ + 1, pairs_.begin());
    pairs_[std::size_t(count_)] = {left, right};
    if (TfVUMeters* m = Meters(); m && render->waveOutLine.load()) m->AddChnlVolLevels(queued);
    if (count_ < queued) ++count_;
}

void TLevelFeed::ShowLevels()
{
    const TRender* render = RenderThread.load();
    if (!render || StopRequested.load()) return;
    TfVUMeters* m = Meters();
    if (m && render->waveOutLine.load() && m->isVisible())
        m->ShowVolLevels(uint32_t(pairs_[0].left), uint32_t(pairs_[0].right));
}

} // namespace engine::ui
