#pragma once
// The main window's VST commands on tracks: the bus of the selected tracks' channels ("FxBus"),
// removing a bus or an instrument from a track, and an instrument instance from the VST-instrument
// menu. They act on the program's VST rack (playback::vst::VstRack) and the shared channel-to-bus
// table, mark the arrangement changed and tell a running engine. GUI thread only.
#include <vector>

namespace mainwindow {

// Every selected track with a channel not yet on `bus` (0 the main route) moves there, with every
// track on the same channel or playing through the same instrument. False when edits are refused.
bool AssignTracksToBus(int bus, const std::vector<int>& selected);
// "Remove VST Fx bus": the track's channel back to the main route.
void RemoveVSTbus(int track);
// "Remove instrument from track": its editor closes, the instrument stays loaded for others.
void RemoveVSTIfromTrack(int track);
// An item of the VST-instrument menu: catalogue row `row`, instance `tag` (-1 a new one) for the
// selected tracks; with assignToAll the other tracks on the focused track's channel share it.
void AssignInstrumentFromMenu(int row, int tag, int focusedTrack, bool assignToAll);

} // namespace mainwindow
