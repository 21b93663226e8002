#pragma once
// What a song run takes from the arrangement's whole-song values: the play range (from the chosen
// markers or from bar and beat), the loop, the tempo factor, the master volumes, the voice limit
// and the effects bypass.
#include "engine/RenderHost.h"
#include "mainwindow/ArrWriter.h"

#include <cstdint>
#include <utility>

namespace mainwindow {

// Start and stop tick of the play range (stop 0: the song's end).
std::pair<uint32_t, uint32_t> PlayRangeTicks(const ArrangementValues& v);

void ApplyToRun(const ArrWindowValues& v, engine::RenderOptions& o);

} // namespace mainwindow
