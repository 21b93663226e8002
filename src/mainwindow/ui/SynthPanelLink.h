#pragma once
// Keeps the synth panel and the song document in step: an opened song's play range, loop, tempo
// factor and master volumes are shown in the panel, and what the user changes there goes back into
// the document (which marks the arrangement changed). The Play menu's loop, tempo and volume
// commands act on the panel.
namespace playback::ui {
class TSynthForm;
}

namespace mainwindow::ui {

class TMainForm;

class TTransport;

void LinkSynthPanel(TMainForm& form, playback::ui::TSynthForm& panel);

// The synth panel in its tab, linked to the document, and the transport that plays the song.
TTransport* InstallTransport(TMainForm& form);

} // namespace mainwindow::ui
