#include "engine/ui/LevelFeed.h"

#include "engine/Render.h"
#include "engine/ui/VUMeters.h"

#include <algorithm>

namespace engine::ui {

TfVUMeters* TLevelFeed::Meters() const
{
    return meters ? meters : fVUMeters;
}

void TLevelFeed::Reset()
{
    pairs_ = {};
    count_ = 0;
}

bool TLevelFeed::CurrentRun(Run& run) const
{
    if (currentRun) return currentRun(run);
    const TRender* render = RenderThread.load();
    if (!render) return false; // a message left over from a play that ended
    run.queuedBuffers = int(render->QueuedOutputBuffers());
    run.toSpeakers = render->waveOutLine.load();
    run.stopping = StopRequested.load();
    return true;
}

void TLevelFeed::OutputLevels(int32_t left, int32_t right)
{
    Run run;
    if (!CurrentRun(run)) return;
    // The history holds the heard block and the queued ones; when full, the oldest goes (as the
    // channel meters' history does, so both show the same block).
    const int queued = std::clamp(run.queuedBuffers, 0, kCapacity - 1);
    const int capacity = queued + 1;
    if (count_ >= capacity) {
        std::copy(pairs_.begin() + (count_ - capacity + 1), pairs_.begin() + count_, pairs_.begin());
        count_ = capacity - 1;
    }
    pairs_[std::size_t(count_++)] = {left, right};
    if (TfVUMeters* m = Meters(); m && run.toSpeakers) m->AddChnlVolLevels(queued);
}

void TLevelFeed::ShowLevels()
{
    Run run;
    if (!CurrentRun(run) || run.stopping) return;
    TfVUMeters* m = Meters();
    if (m && run.toSpeakers && m->isVisible())
        m->ShowVolLevels(uint32_t(pairs_[0].left), uint32_t(pairs_[0].right));
}

} // namespace engine::ui
