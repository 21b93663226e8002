#pragma once
// The event list, docked into the main window's page "&3 Midi events": every event of one MIDI
// track in a virtual table (TEventListModel), filtered by kind and key, with the edit group that
// changes the selected event (time, key or type, velocity or value, length, tempo, time signature,
// program, pitch value), "Delete", "Duplicate event", "Add new event", surplus marks and their
// removal, markers, the track's MIDI channel and "Save as text".
//
// Every change of events goes through mainwindow::TrackEdit on the song document; the list follows
// the document's news (trackEdited, songOpened, playStateChanged) and, during playback, the
// follower's WM_PLAYPOSITION (track, event index). What only other windows can do (the piano
// roll's selection and undo, the note panel, markers, the play range) goes through the hooks.
#include "editors/EventListIndex.h"
#include "editors/ui/BbtEdits.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QSplitter;
class QTableView;

namespace mainwindow {
class SongDocument;
}

namespace editors::ui {

class TEventListModel;

struct EventsFormHooks
{
    std::function<void(int panel, const QString&)> statusText;
    std::function<bool()> engineRuns;      // editing is refused while an engine runs
    std::function<bool()> showsEventsPage; // the main window shows this page
    std::function<void(int track)> setTracksInfoGridRow;
    std::function<void()> clearRollSelection;        // the piano roll's selection
    std::function<void()> undo;                      // the piano roll's undo of its edit track
    std::function<void(int track)> showSelectedNote; // the note panel shows and locates the note
    std::function<void()> playRangeChanged;          // the synth panel's range after the song changed
    std::function<int()> markerCount;                // entries of the piano roll's marker list
    std::function<void(const std::string& name, int32_t tick)> addArrangementMarker;
    std::function<void(const std::string& name, int32_t tick)> addStartMarker; // the synth panel's list
    std::function<void(bool follows)> followsPlayback; // the follower is to send play positions
};

class TEventsForm : public QWidget
{
    Q_OBJECT
  public:
    TEventsForm(std::string settingsFile, mainwindow::SongDocument& document, QWidget* parent = nullptr);
    ~TEventsForm() override;

    EventsFormHooks& Hooks() { return hooks_; }
    TEventListModel& Model() const { return *model_; }

    // a < 0 rebuilds the shown track's list, a > 0 shows track a (a layer its MIDI track).
    void ShowList(int a);
    // Rebuilds the list of track t when it is the shown track; the number of rows.
    int BuildEventList(int t);
    int ShownTrack() const;
    // The row of the track's selected note is selected and scrolled into view.
    void ShowSelNote();
    // Shows the track and brings the row of the event into view (the controller lane's selection).
    void ShowEvent(int track, size_t event);
    // WM_PLAYPOSITION from the follower: the row of the event is selected during playback.
    void MsgPlayPosition(int track, int event);
    // Numbers of channels and programs shown from 1.
    void SetChannelBase(int base);
    int ListWidth() const;
    // Enables the editing controls from the song's state.
    void Stabilize();
    // The page shown in the main window changed: the list follows playback only on its page.
    void UpdateFollowing();

    // ---- handlers ----
    void lvTrackEventsSelectItem(int row, bool fromList);
    void btnApplyClick();
    void btnDeleteEventClick();
    void btnAddEventCopyClick();
    void btnNewEventClick();
    void btnUndoClick();
    void btnAddEventMarkerClick();
    void cbSurplusClick();
    void btnRemoveSurplusClick();
    void btnMidiChanClick();
    void btnSaveAsTextClick();
    void cbMetaEventsClick();
    void cbNoteOnEventsClick(bool byUser);
    void SetAllFilters(bool on);
    void cbScrollToEventClick();
    void TrackNumScrollBarChange();

    // The selected row's event index, or -1.
    int32_t SelectedEvent() const;
    int currItem = 0;
    bool UpdateInput = true;
    bool Ready = false;
    int KeyFilter = -1;

    // ---- components ----
    QLabel* stTrackEvents = nullptr;
    QScrollBar* TrackNumScrollBar = nullptr;
    QSplitter* Splitter = nullptr;
    QTableView* lvTrackEvents = nullptr;
    QGroupBox* gbEditEvent = nullptr;
    QSpinBox* spedNote = nullptr;
    QSpinBox* spedVel = nullptr;
    QSpinBox* spedLength = nullptr;
    QSpinBox* spedBar = nullptr;
    QSpinBox* spedBeat = nullptr;
    QSpinBox* spedTicks = nullptr;
    QLineEdit* edTempo = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* laNoteValue = nullptr;
    QLabel* laPan = nullptr;
    QCheckBox* cbSurplus = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnDeleteEvent = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnAddEventCopy = nullptr;
    QPushButton* btnNewEvent = nullptr;
    QSpinBox* edMidiChannel = nullptr;
    QPushButton* btnMidiChan = nullptr;
    QPushButton* btnRemoveSurplus = nullptr;
    QPushButton* btnAddEventMarker = nullptr;
    QPushButton* btnSaveAsText = nullptr;
    QCheckBox* cbScrollToEvent = nullptr;
    QGroupBox* gbFilter = nullptr;
    QCheckBox* cbMetaEvents = nullptr;
    QCheckBox* cbCtrlEvents = nullptr;
    QCheckBox* cbNoteOnEvents = nullptr;
    QCheckBox* cbNoteOffEvents = nullptr;
    QCheckBox* cbProgEvents = nullptr;
    QCheckBox* cbAllOtherEvents = nullptr;
    QPushButton* btnShowAllEvents = nullptr;
    QPushButton* btnShowNoEvents = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildList(QWidget* parent);
    void BuildEditGroup(QWidget* parent);
    void BuildFilterGroup(QWidget* parent);
    void ConnectControls();
    EventFilter CurrentFilter() const;
    void ResetEditGroup();
    void ShowEventInGroup(int t, size_t e);
    void SelectNoteFromList(int t, size_t e);
    void SelectRow(int row, bool scrollToMiddle);
    void SpedNoteChange();
    void SpedVelChange();
    void SetBarCounter();
    uint32_t EditTime() const;
    bool EngineRuns() const;
    void Status(const QString& text);
    void WriteSetting(const char* key, bool value);

    std::string settingsFile_;
    mainwindow::SongDocument& doc_;
    EventsFormHooks hooks_;
    TEventListModel* model_ = nullptr;
    BbtEdits* time_ = nullptr;
    bool surplusMessages_ = true; // "All" answered: no more surplus messages this run
    bool selecting_ = false;
    bool indexFresh_ = false; // the index was just built for a newly shown track
};

// The program's event list while it exists.
inline TEventsForm* EventsForm = nullptr;

} // namespace editors::ui
