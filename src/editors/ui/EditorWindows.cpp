/*
 * Creates the event list, the controller lane and two dialogs and ties them to the main window and
 * the piano roll. Calls out of an editor go through hooks, small functions stored here that reach
 * the other windows, while news travels in through Qt signals of the form, the roll and the song.
 * The list comes first, and connecting creates it when that has not happened yet. The lambdas hold
 * references, so the form, the roll and the editors have to outlive the calls made through them.
 */
#include "editors/ui/EditorWindows.h"

#include "editors/TrackEditing.h"
#include "editors/ui/AddVolCtrl.h"
#include "editors/ui/DrawCCFrame.h"
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/EventListModel.h"
#include "editors/ui/EventsForm.h"
#include "editors/ui/NewEventForm.h"
#include "editors/ui/PianoRollForm.h"
#include "engine/Render.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "song/Markers.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace editors::ui {

using mainwindow::ui::MainPage;
using mainwindow::ui::SongSignals;
using mainwindow::ui::TMainForm;

namespace {

bool ShowsEventsPage(const TMainForm& form)
{
    return form.PageControl()->currentIndex() == static_cast<int>(MainPage::MidiEvents);
}

// The hooks are filled before the signals are connected, because the slots run event list methods
// that call back through them. The signal connections use the event list as context object, so Qt
// drops them when the list is destroyed.
void ConnectEventList(TMainForm& form, TPianoRollForm& roll, TEventsForm& events)
{
    EventsFormHooks& h = events.Hooks();
    h.statusText = [&form](int panel, const QString& text) { form.StatusText(panel, text); };
    h.engineRuns = [] { return engine::RenderThread.load() != nullptr; };
    h.showsEventsPage = [&form] { return ShowsEventsPage(form); };
    h.setTracksInfoGridRow = [&form](int track) { form.Grid()->SetTracksInfoGridRow(track); };
    h.clearRollSelection = [&roll] { roll.ClearSelNotes(); };
    h.undo = [&roll] { roll.btnUndoClick(); };
    // A note picked in the list is first loaded into the note panel, because Locate scrolls to the
    // note that panel works on; the repaint comes last so that it shows the final position.
    h.showSelectedNote = [&roll](int track) {
        roll.EditNoteFrame->ShowSelectedNote(track);
        roll.EditNoteFrame->btnLocateClick();
        roll.RepaintGrid();
    };
    h.playRangeChanged = [&roll] { roll.AfterSongChange(); };
    h.markerCount = [] { return song::lbMarkers.Count(); };
    h.addArrangementMarker = [&roll](const std::string& name, int32_t tick) {
        roll.AddArrangementMarker(name, tick);
    };
    h.addStartMarker = [&roll](const std::string& name, int32_t tick) { roll.AddStartMarker(name, tick); };
    h.followsPlayback = [](bool follows) { engine::EventListFollows.store(follows); };
    // The list was built before its hooks existed, so the engine has not yet heard whether the
    // list follows playback. This call passes on the state read from the settings.
    events.UpdateFollowing();

    // Following depends on which page is in front, so it is worked out again at each page change.
    QObject::connect(&form, &TMainForm::pageChanged, &events, [&events] { events.UpdateFollowing(); });
    QObject::connect(&roll, &TPianoRollForm::editTrackChanged, &events,
                     [&events](int track) { events.ShowList(track); });
    QObject::connect(&roll, &TPianoRollForm::selectedNoteChanged, &events,
                     [&events] { events.ShowSelNote(); });
    SongSignals& song = form.Song();
    // The edit track is read when the signal arrives, not now, so the list shows the track current
    // at that moment.
    QObject::connect(&song, &SongSignals::songOpened, &events,
                     [&events, &roll] { events.ShowList(roll.EditTrack()); });
    // The signal carries the edited track; BuildEventList returns at once when that is not the
    // shown one.
    QObject::connect(&song, &SongSignals::trackEdited, &events,
                     [&events](int track) { events.BuildEventList(track); });
    QObject::connect(&song, &SongSignals::playStateChanged, &events, [&events] { events.Stabilize(); });
    // A save ends the undo histories.
    QObject::connect(&song, &SongSignals::midiSaved, &events, [&events] { events.Stabilize(); });
    form.Hooks().eventsListWidth = [&events] { return events.ListWidth(); };
}

void ConnectLane(TMainForm& form, TDrawCCFrame& lane, TEventsForm& events)
{
    DrawCCHooks& h = lane.Hooks();
    h.statusText = [&form](int panel, const QString& text) { form.StatusText(panel, text); };
    h.focusedTrack = [&form] { return form.Grid()->GetFocusedTrack(); };
    h.setTracksInfoGridRow = [&form](int track) { form.Grid()->SetTracksInfoGridRow(track); };
    h.showEventsPage = [&form] { form.SetActivePage(static_cast<int>(MainPage::MidiEvents)); };
    h.showEventInList = [&events](int track, size_t event) { events.ShowEvent(track, event); };
    // Asked at each call instead of copied, so a later change of the channel base reaches the lane
    // too.
    h.channelNumbersFromOne = [&events] { return events.Model().ChannelBase() == 1; };
    SongSignals& song = form.Song();
    QObject::connect(&song, &SongSignals::songOpened, &lane, [&lane] { lane.AlignControllerLane(); });
    QObject::connect(&song, &SongSignals::trackEdited, &lane, [&lane] { lane.Invalidate(); });
}

} // namespace

void CreateEventList(TMainForm& form)
{
    // The TEventsForm constructor sets this global, so a second call finds it set and creates
    // nothing.
    if (EventsForm) return;
    auto* events = new TEventsForm(form.Settings().iniFile, form.Document());
    form.SetPageWindow(MainPage::MidiEvents, events);
}

void ConnectEventEditors(TMainForm& form, TPianoRollForm& roll)
{
    if (!EventsForm) CreateEventList(form);
    TEventsForm& events = *EventsForm;
    auto* lane = new TDrawCCFrame(roll, roll.Page(pgControllers));
    auto* layout = new QVBoxLayout(roll.Page(pgControllers));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lane);
    NewEventFrm = new TNewEventFrm(form.Document(), &form);
    NewEventFrm->added = [&roll] { roll.AfterSongChange(); };
    fAddVolCtrl = new TfAddVolCtrl(form.Document(), &form);

    ConnectEventList(form, roll, events);
    ConnectLane(form, *lane, events);
    form.Hooks().deleteNote = [&roll] { roll.DeleteNote(); };
    // A new track's first program is the one the lane's program menu chose last.
    if (mainwindow::ui::TRowCommands* rows = form.RowCommands())
        rows->newProgramNumber = [lane] { return lane->NewProgNum <= 127 ? lane->NewProgNum : 0; };
    // The dialog opens at the roll's cursor position as it is at the click. A row that is no MIDI
    // track, or one whose channel is below 0, gets no dialog.
    QObject::connect(form.Grid(), &mainwindow::ui::TTracksGrid::insertVolumeRequested, &form,
                     [&roll](int track) {
                         if (IsMidiTrack(track) && song::Tracks[track].MidiChnl >= 0)
                             fAddVolCtrl->ShowFor(track, roll.CursorPos);
                     });
}

} // namespace editors::ui
