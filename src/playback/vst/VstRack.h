#pragma once
// The program's VST part below the windows: the effect chains, the engine side that plays them
// with the tracks' instruments, and the instrument assignments, on one host and one catalogue.
// The synth panel owns it (cv2-render makes its own); other parts reach it through VstRack.
// GUI thread only, except what RenderVst.h gives the engine.
#include "playback/vst/RenderVst.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstInstruments.h"

namespace playback::vst {

class TVstRack
{
  public:
    TVstRack(TVstHost& host, TVstCatalogue* catalogue)
        : buses(host, catalogue), render(host, buses), instruments(buses)
    {
        instruments.hooks.assigned = [this] { render.RebuildInstruments(); };
    }
    TVstBuses buses;
    TRenderVst render;
    TVstInstruments instruments;
};

// The program's rack while it exists.
inline TVstRack* VstRack = nullptr;

} // namespace playback::vst
