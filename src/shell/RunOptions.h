#pragma once
// What the windows above the main window add to every run of the engine: the other-options page
// (rate, volume, metronome and its click, overlapping notes, initial silence, fade-out) and the
// settings window (ports, live buffers, the low-latency driver and its output pair). The
// transport and the live engine call FillRunOptions after filling their own part; the song model
// asks for the rate and the initial silence the same way. GUI thread only.
//
//   const int id = AddRunOptionsFiller([this](engine::RenderOptions& o, engine::RenderPlugins& p) { ... });
//   ...
//   RemoveRunOptionsFiller(id);
#include "engine/RenderHost.h"

#include <functional>

namespace shell {

using RunOptionsFiller = std::function<void(engine::RenderOptions&, engine::RenderPlugins&)>;

int AddRunOptionsFiller(RunOptionsFiller filler);
void RemoveRunOptionsFiller(int id);
// Every filler in the order they were added.
void FillRunOptions(engine::RenderOptions& options, engine::RenderPlugins& plugins);
// A run's options with nothing but what the fillers set (the song model's questions).
engine::RenderOptions CurrentRunOptions();

} // namespace shell
