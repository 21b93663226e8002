#pragma once
// The channel meters window in the main window's "VU Meters" tab: a meter for each channel of the
// song's tracks (made again whenever the rows change), the track's preset on it, the focused
// track's channel flagged, a click selecting the channel's track, floating through the tab helper.
namespace engine::ui {
class TfVUMeters;
}

namespace mainwindow::ui {

class TMainForm;

engine::ui::TfVUMeters* InstallChannelMeters(TMainForm& form);
// The meters again from the track table: each MIDI track, then its layers.
void CreateChannelMeters(engine::ui::TfVUMeters& meters);

} // namespace mainwindow::ui
