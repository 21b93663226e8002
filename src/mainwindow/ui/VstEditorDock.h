#pragma once
// The main window's side of the VST editor windows: their owner, keys, keyboard, change marks,
// and where a track instrument's editor stands: docked in the "Preset data" tab while that tab
// shows a track with an instrument, floating otherwise.

namespace mainwindow::ui {

class TMainForm;

void LinkVstEditors(TMainForm& form);
// The focused track's instrument editor follows the synth page shown (a docked editor of another
// track's instrument floats again).
void PlaceTrackVstEditor(TMainForm& form);

} // namespace mainwindow::ui
