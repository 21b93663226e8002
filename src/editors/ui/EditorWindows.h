#pragma once
// The event editors in the running program: the event list on the main window's page
// "&3 Midi events", the controller lane on the piano roll's "Controllers" page, the new-event and
// the volume-controller dialogs, and their connections to the main window, the piano roll, the
// engine's follower and the song document's news.
namespace mainwindow::ui {
class TMainForm;
}

namespace editors::ui {

class TPianoRollForm;

// Creates the event list and docks it (before the main window is first shown).
void CreateEventList(mainwindow::ui::TMainForm& form);
// Creates the lane and the dialogs and connects everything (once the piano roll exists).
void ConnectEventEditors(mainwindow::ui::TMainForm& form, TPianoRollForm& roll);

} // namespace editors::ui
