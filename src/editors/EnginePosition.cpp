#include "editors/EnginePosition.h"

#include "engine/Render.h"

namespace editors {

// The engine object is freed on the GUI thread, after RenderThread went back to nullptr, so
// what is read here stays valid for the call (GUI thread only).
bool EnginePositionSource::Read(PlayPositionSample& out)
{
    engine::TRender* r = engine::RenderThread.load();
    if (!r || !r->waveOutLine.load() || r->PlayMode.load() != engine::PlayModes::PlayMidiFile) return false;
    engine::PlayPositionBoard::Position p;
    if (!r->Position().Read(p)) return false;
    out.tick = p.tick;
    out.atMs = p.atMs;
    out.msPerTick = p.msPerTick;
    out.loopStart = p.loopStart;
    out.loopStop = p.loopStop;
    out.sequence = p.sequence;
    out.paused = engine::PlaybackPaused.load();
    return true;
}

} // namespace editors
