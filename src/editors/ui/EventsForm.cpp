/*
 * Shows one track's events in a filtered table and edits, inserts, deletes and exports them. A row
 * number and an event number are different things here: the model's index translates between them,
 * and it has to be rebuilt before rows are looked up after a change. A row picked by the user goes
 * through lvTrackEventsSelectItem, which fills the edit group, may select the note in the piano
 * roll and ends in Stabilize, where the buttons are enabled. Most commands change the data inside
 * a TrackEdit and commit it, then find the event's new row. Other windows are reached through
 * hooks, which are tested before use because they are set after construction.
 */
#include "editors/ui/EventsForm.h"

#include "banks/Sf2Pool.h"
#include "editors/EventEdits.h"
#include "editors/EventInsert.h"
#include "editors/EventRows.h"
#include "editors/NewEvents.h"
#include "editors/RollGeometry.h"
#include "editors/TrackEditing.h"
#include "editors/ui/EventListModel.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/NewEventForm.h"
#include "engine/RenderHost.h"
#include "mainwindow/Assign.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace editors::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::MidiIO;
using song::Tracks;

namespace {

// Limits for a saved list width: 500 is accepted, 3000 is not. A width outside them, or none
// saved, leaves the splitter at its own sizes.
constexpr int kMinListWidth = 500, kMaxListWidth = 3000;

// Rows are drawn plainly: text 2 pixels from each column's left edge, the current row in the
// highlight colours (button face while the list has no focus), selected events red and surplus
// events fuchsia on any row, the selected note bold. No style work per cell keeps a screen of
// rows quick on long tracks.
class EventRowDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool current = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_Active;
        const QPalette& pal = option.palette;
        QColor back = Qt::white, text = Qt::black;
        if (current) {
            back = focused ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Button);
            text = focused ? pal.color(QPalette::Active, QPalette::HighlightedText) : QColor(Qt::black);
        }
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (fg.isValid()) text = fg.value<QColor>();
        painter->fillRect(option.rect, back);
        const QVariant font = index.data(Qt::FontRole);
        // The painter is shared between cells, so the plain font has to be set again too;
        // otherwise a bold cell would pass its font on to the next one.
        painter->setFont(font.isValid() ? font.value<QFont>() : option.font);
        painter->setPen(text);
        painter->drawText(option.rect.adjusted(3, 0, -1, -1),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
    }
};

// Channels count from 0 here, so 9 is MIDI channel 10, the General MIDI drum channel, and 25 is
// the same place in the second group of sixteen (9 + 16).
bool IsDrumChannel(int channel)
{
    return channel == 9 || channel == 25;
}

} // namespace

// The order matters: the controls are built first, then the settings are read into them, and the
// signals are connected after that, so loading a setting does not run the click handlers. The
// global pointer is set at the end, when the form is complete.
TEventsForm::TEventsForm(std::string settingsFile, mainwindow::SongDocument& document, QWidget* parent)
    : QWidget(parent), settingsFile_(std::move(settingsFile)), doc_(document)
{
    setObjectName("EventsForm");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Track:", this));
    stTrackEvents = new QLabel("0", this);
    stTrackEvents->setObjectName("stTrackEvents");
    stTrackEvents->setMinimumWidth(30);
    TrackNumScrollBar = new QScrollBar(Qt::Horizontal, this);
    TrackNumScrollBar->setObjectName("TrackNumScrollBar");
    // Starts at 1 because track 0 means that no track is shown.
    TrackNumScrollBar->setRange(1, 255);
    TrackNumScrollBar->setFixedWidth(120);
    top->addWidget(stTrackEvents);
    top->addWidget(TrackNumScrollBar);
    top->addStretch();
    outer->addLayout(top);

    Splitter = new QSplitter(Qt::Horizontal, this);
    BuildList(Splitter);
    auto* right = new QWidget(Splitter);
    auto* v = new QVBoxLayout(right);
    v->setContentsMargins(2, 0, 2, 0);
    BuildEditGroup(right);
    v->addWidget(gbEditEvent);
    auto* channel = new QGroupBox("Change midi channel", right);
    auto* ch = new QHBoxLayout(channel);
    edMidiChannel = Spin(channel, "edMidiChannel", 0, 31);
    btnMidiChan = Button(channel, "btnMidiChan", "Apply");
    ch->addWidget(edMidiChannel);
    ch->addWidget(btnMidiChan);
    v->addWidget(channel);
    btnRemoveSurplus = Button(right, "btnRemoveSurplus", "Remove surplus events (marked)");
    btnAddEventMarker = Button(right, "btnAddEventMarker", "Add marker at event");
    btnSaveAsText = Button(right, "btnSaveAsText", "Save as text");
    cbScrollToEvent = Check(right, "cbScrollToEvent", "Scroll to event while playing", true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnRemoveSurplus, btnAddEventMarker, btnSaveAsText, cbScrollToEvent})
        v->addWidget(w);
    BuildFilterGroup(right);
    v->addWidget(gbFilter);
    v->addStretch();
    Splitter->addWidget(lvTrackEvents);
    Splitter->addWidget(right);
    Splitter->setStretchFactor(0, 1);
    outer->addWidget(Splitter, 1);

    int listWidth = 0;
    if (!settingsFile_.empty()) {
        const platform::MemIniFile ini(settingsFile_);
        cbScrollToEvent->setChecked(ini.ReadBool("Events list", "Scroll to event", true));
        listWidth = ini.ReadInteger("Events list", "List width", 0);
        // A number above 0 in the settings counts as base 1, the rest as base 0.
        SetChannelBase(ini.ReadInteger("Options", "Midi Channel Base", 0) > 0 ? 1 : 0);
    }
    if (listWidth >= kMinListWidth && listWidth < kMaxListWidth) Splitter->setSizes({listWidth, 330});
    ConnectControls();
    ResetEditGroup();
    Stabilize();
    // The engine's play position arrives as a message with the track in wParam and the event
    // number in lParam. Other messages are ignored, and the answer is 0 in each case.
    platform::qt::ProgramBus().Register(
        platform::WindowId::EventList, this, [this](const platform::Message& m) {
            if (m.msg == engine::WM_PLAYPOSITION)
                MsgPlayPosition(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
            return intptr_t(0);
        });
    EventsForm = this;
}

// Turns following off so that the flag does not stay set for a list that is gone. The global is
// cleared only when it still points to this form, so a newer form keeps its entry.
TEventsForm::~TEventsForm()
{
    if (hooks_.followsPlayback) hooks_.followsPlayback(false);
    if (EventsForm == this) EventsForm = nullptr;
}

void TEventsForm::BuildList(QWidget* parent)
{
    model_ = new TEventListModel(this);
    lvTrackEvents = new QTableView(parent);
    lvTrackEvents->setObjectName("lvTrackEvents");
    lvTrackEvents->setModel(model_);
    lvTrackEvents->setItemDelegate(new EventRowDelegate(lvTrackEvents));
    lvTrackEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvTrackEvents->setSelectionMode(QAbstractItemView::SingleSelection);
    lvTrackEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvTrackEvents->setWordWrap(false);
    lvTrackEvents->verticalHeader()->hide();
    lvTrackEvents->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // All rows share one fixed height, the font height plus 3 (a font of 15 pixels gives rows of
    // 18), so the view need not measure the contents of each row.
    lvTrackEvents->verticalHeader()->setDefaultSectionSize(lvTrackEvents->fontMetrics().height() + 3);
    lvTrackEvents->horizontalHeader()->setHighlightSections(false);
    // A width of 0 in the table means that the column keeps the view's default width.
    for (int c = 0; c < kEventColumns; ++c)
        if (kEventColumnWidths[static_cast<size_t>(c)] > 0)
            lvTrackEvents->setColumnWidth(c, kEventColumnWidths[static_cast<size_t>(c)]);
    lvTrackEvents->horizontalHeader()->setStretchLastSection(true);
    // The current row keeps a visible colour when the list does not have the focus.
    QPalette p = lvTrackEvents->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Button));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    lvTrackEvents->setPalette(p);
}

void TEventsForm::BuildEditGroup(QWidget* parent)
{
    gbEditEvent = new QGroupBox("Edit event", parent);
    auto* g = new QGridLayout(gbEditEvent);
    spedBar = Spin(gbEditEvent, "spedBar", 1, 100000, 1);
    spedBeat = Spin(gbEditEvent, "spedBeat", 0, 5, 1);
    spedTicks = Spin(gbEditEvent, "spedTicks", -1, 100000);
    time_ = new BbtEdits(spedBar, spedBeat, spedTicks, SongCounter(), this);
    Label2 = new QLabel("Note", gbEditEvent);
    Label2->setObjectName("Label2");
    Label3 = new QLabel("Vel", gbEditEvent);
    Label3->setObjectName("Label3");
    spedNote = Spin(gbEditEvent, "spedNote", 0, 127);
    spedVel = Spin(gbEditEvent, "spedVel", 0, 127);
    spedLength = Spin(gbEditEvent, "spedLength", 0, INT32_MAX);
    edTempo = new QLineEdit("100.00", gbEditEvent);
    edTempo->setObjectName("edTempo");
    edTempo->hide();
    laNoteValue = new QLabel(gbEditEvent);
    laNoteValue->setObjectName("laNoteValue");
    laPan = new QLabel(gbEditEvent);
    laPan->setObjectName("laPan");
    cbSurplus = Check(gbEditEvent, "cbSurplus", "Surplus");
    btnApply = Button(gbEditEvent, "btnApply", "Apply");
    btnDeleteEvent = Button(gbEditEvent, "btnDeleteEvent", "Delete");
    btnUndo = Button(gbEditEvent, "btnUndo", "Undo");
    btnAddEventCopy = Button(gbEditEvent, "btnAddEventCopy", "Duplicate event");
    btnNewEvent = Button(gbEditEvent, "btnNewEvent", "Add new event");
    g->addWidget(new QLabel("Bar:Beat:Tick", gbEditEvent), 0, 0);
    g->addWidget(spedBar, 0, 1);
    g->addWidget(spedBeat, 0, 2);
    g->addWidget(spedTicks, 0, 3);
    g->addWidget(Label2, 1, 0);
    g->addWidget(spedNote, 1, 1);
    g->addWidget(laNoteValue, 1, 2, 1, 2);
    g->addWidget(Label3, 2, 0);
    g->addWidget(spedVel, 2, 1);
    // The text field shares its grid cell with the velocity box. ShowEventInGroup shows at most
    // one of the two, according to the event type, so a new type has to hide the other one.
    g->addWidget(edTempo, 2, 1);
    g->addWidget(laPan, 2, 2);
    g->addWidget(cbSurplus, 2, 3);
    g->addWidget(new QLabel("Length", gbEditEvent), 3, 0);
    g->addWidget(spedLength, 3, 1);
    g->addWidget(btnApply, 4, 0);
    g->addWidget(btnDeleteEvent, 4, 1);
    g->addWidget(btnUndo, 4, 2);
    g->addWidget(btnAddEventCopy, 5, 0, 1, 2);
    g->addWidget(btnNewEvent, 5, 2, 1, 2);
}

void TEventsForm::BuildFilterGroup(QWidget* parent)
{
    gbFilter = new QGroupBox("Show these events", parent);
    auto* g = new QGridLayout(gbFilter);
    cbMetaEvents = Check(gbFilter, "cbMetaEvents", "Meta events", true);
    cbCtrlEvents = Check(gbFilter, "cbCtrlEvents", "Controllers", true);
    cbNoteOnEvents = Check(gbFilter, "cbNoteOnEvents", "Note on", true);
    cbNoteOffEvents = Check(gbFilter, "cbNoteOffEvents", "Note off", true);
    cbProgEvents = Check(gbFilter, "cbProgEvents", "Midi Program", true);
    cbAllOtherEvents = Check(gbFilter, "cbAllOtherEvents", "All others", true);
    btnShowAllEvents = Button(gbFilter, "btnShowAllEvents", "All events");
    btnShowNoEvents = Button(gbFilter, "btnShowNoEvents", "No events");
    const QCheckBox* boxes[] = {cbMetaEvents,    cbCtrlEvents, cbNoteOnEvents,
                                cbNoteOffEvents, cbProgEvents, cbAllOtherEvents};
    // Fills the grid row by row in two columns: box 3, the note-off filter, lands in row 1, column
    // 1.
    for (int i = 0; i < 6; ++i)
        g->addWidget(const_cast<QCheckBox*>(boxes[i]), i / 2, i % 2);
    g->addWidget(btnShowAllEvents, 3, 0);
    g->addWidget(btnShowNoEvents, 3, 1);
}

void TEventsForm::ConnectControls()
{
    // Fires for clicks, for the arrow keys and for selections made by code. The selecting_ flag,
    // which SelectRow sets, keeps the last kind out, so only the user's own choice is passed on
    // with fromList true.
    connect(lvTrackEvents->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!selecting_ && current.isValid()) lvTrackEventsSelectItem(current.row(), true);
            });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnDeleteEvent, &QPushButton::clicked, this, [this] { btnDeleteEventClick(); });
    connect(btnUndo, &QPushButton::clicked, this, [this] { btnUndoClick(); });
    connect(btnAddEventCopy, &QPushButton::clicked, this, [this] { btnAddEventCopyClick(); });
    connect(btnNewEvent, &QPushButton::clicked, this, [this] { btnNewEventClick(); });
    connect(btnAddEventMarker, &QPushButton::clicked, this, [this] { btnAddEventMarkerClick(); });
    connect(cbSurplus, &QCheckBox::clicked, this, [this] { cbSurplusClick(); });
    connect(btnRemoveSurplus, &QPushButton::clicked, this, [this] { btnRemoveSurplusClick(); });
    connect(btnMidiChan, &QPushButton::clicked, this, [this] { btnMidiChanClick(); });
    connect(btnSaveAsText, &QPushButton::clicked, this, [this] { btnSaveAsTextClick(); });
    connect(cbScrollToEvent, &QCheckBox::clicked, this, [this] { cbScrollToEventClick(); });
    // These boxes merely filter again, while the note-on box has its own handler because it also
    // asks for a key. The signal is clicked, not toggled, so setChecked from code does not start a
    // rebuild.
    for (QCheckBox* c : {cbMetaEvents, cbCtrlEvents, cbNoteOffEvents, cbProgEvents, cbAllOtherEvents})
        connect(c, &QCheckBox::clicked, this, [this] { cbMetaEventsClick(); });
    connect(cbNoteOnEvents, &QCheckBox::clicked, this, [this] { cbNoteOnEventsClick(true); });
    connect(btnShowAllEvents, &QPushButton::clicked, this, [this] { SetAllFilters(true); });
    connect(btnShowNoEvents, &QPushButton::clicked, this, [this] { SetAllFilters(false); });
    // Qt emits actionTriggered for actions on the bar and not for setValue, and does so before the
    // value changes. The property therefore tells the valueChanged handler that the user moved the
    // bar, even when the bar has no keyboard focus.
    connect(TrackNumScrollBar, &QScrollBar::actionTriggered, this,
            [this] { TrackNumScrollBar->setProperty("byUser", true); });
    connect(TrackNumScrollBar, &QScrollBar::valueChanged, this, [this] { TrackNumScrollBarChange(); });
    connect(spedNote, &QSpinBox::valueChanged, this, [this] { SpedNoteChange(); });
    connect(spedVel, &QSpinBox::valueChanged, this, [this] { SpedVelChange(); });
    connect(spedBar, &QSpinBox::valueChanged, this, [this] { SetBarCounter(); });
    // Qt emits editingFinished on Return and also when the box loses the focus. The focus test
    // lets Return apply the values, while just moving to another control leaves the event as it
    // was.
    for (QSpinBox* s : {spedNote, spedVel, spedLength, spedBar, spedBeat, spedTicks})
        connect(s, &QSpinBox::editingFinished, this, [this, s] {
            if (s->hasFocus() && btnApply->isEnabled()) btnApplyClick();
        });
    connect(edTempo, &QLineEdit::returnPressed, this, [this] {
        if (btnApply->isEnabled()) btnApplyClick();
    });
}

// ---- showing a track --------------------------------------------------------------------------

EventFilter TEventsForm::CurrentFilter() const
{
    // BuildEventList compares this with the model's filter to choose between a reset and a
    // refresh, so each filter control has to be copied here to have an effect.
    EventFilter f;
    f.meta = cbMetaEvents->isChecked();
    f.controllers = cbCtrlEvents->isChecked();
    f.noteOn = cbNoteOnEvents->isChecked();
    f.noteOff = cbNoteOffEvents->isChecked();
    f.programs = cbProgEvents->isChecked();
    f.others = cbAllOtherEvents->isChecked();
    f.keyFilter = KeyFilter;
    return f;
}

int TEventsForm::ShownTrack() const
{
    return model_->Track();
}

// With no hook set the engine counts as stopped.
bool TEventsForm::EngineRuns() const
{
    return hooks_.engineRuns && hooks_.engineRuns();
}

void TEventsForm::Status(const QString& text)
{
    if (hooks_.statusText) hooks_.statusText(0, text);
}

// Takes a track number, or a negative number to rebuild the shown track after a filter or mark has
// changed; 0 does nothing. A number that is no MIDI track, or a song without a file name, leaves
// the present list standing.
void TEventsForm::ShowList(int a)
{
    if (a == 0) return;
    if (a < 0) {
        BuildEventList(ShownTrack());
        return;
    }
    spedTicks->setMaximum(MidiIO ? SafePpqn(MidiIO->PPQN) : kDefaultPpqn);
    // A row with a parent has its parent's events shown. The loop then looks for the MIDI track
    // whose OrigTrack equals that parent number; if several match, the last one wins, and if none
    // does, the parent number itself is used.
    if (a <= song::NumTracks && a <= song::MaxTracks && Tracks[a].ParentTrack > 0) {
        const int parent = Tracks[a].ParentTrack;
        a = parent;
        for (int t = 1; t <= song::NumMidiTracks; ++t)
            if (Tracks[t].OrigTrack == parent) a = t;
    }
    if (doc_.Files().MidiFileName.empty() || song::NumTracks == 0 || !IsMidiTrack(a)) return;
    {
        // Without the blocker, setting the bar would run TrackNumScrollBarChange in the middle of
        // showing a track.
        const QSignalBlocker block(TrackNumScrollBar);
        TrackNumScrollBar->setValue(a);
    }
    stTrackEvents->setText(QString::number(a));
    const int base = model_->ChannelBase();
    // The box shows channels in the user's counting. With base 1 its range is 1 to 32 and channel
    // 9 appears as 10; a track with no channel, below 0, appears as the first one. The range is
    // set first so that the value is not cut to the old limits.
    edMidiChannel->setRange(base, base + 31);
    edMidiChannel->setValue(base + std::max<int>(Tracks[a].MidiChnl, 0));
    // Show has just built the index, so indexFresh_ tells BuildEventList below not to build it a
    // second time.
    if (a != ShownTrack()) {
        currItem = 0;
        model_->Show(a, CurrentFilter()); // another track: the view starts at its top
        indexFresh_ = true;
    }
    BuildEventList(a);
}

// Returns the number of visible rows, or 0 when t is not the shown track. It rebuilds the index
// where needed, clears the edit group and then selects a row again, which fills the group from the
// changed data.
int TEventsForm::BuildEventList(int t)
{
    if (t == 0 || t != ShownTrack()) return 0;
    // Has to be read before the index changes, because the current row is translated to an event
    // number through the old index.
    const int32_t keep = SelectedEvent();
    const EventFilter filter = CurrentFilter();
    // Three cases: a changed filter resets the view, an unchanged one refreshes it in place, and
    // an index that ShowList has just built is used as it is.
    if (filter != model_->Filter())
        model_->Show(t, filter);
    else if (!indexFresh_)
        model_->Refresh(); // the same view over changed events: it keeps its place
    indexFresh_ = false;
    time_->SetCounter(SongCounter());
    ResetEditGroup();
    const int rows = static_cast<int>(model_->Index().Rows());
    Status(QString("Found %1 events").arg(rows));
    btnRemoveSurplus->setEnabled(model_->Index().SurplusCount() > 0);
    Stabilize();
    if (rows > 0) {
        // The same event number is preferred. If the filter now hides it, the old row number is
        // used, cut to the list: with currItem 12 and 10 rows left, row 9 is selected.
        int row = keep >= 0 ? model_->Index().RowOfEvent(static_cast<size_t>(keep)) : -1;
        if (row < 0) row = std::clamp(currItem, 0, rows - 1);
        SelectRow(row, false);
        // Passing false keeps a rebuild from selecting a note in the piano roll or scrolling it.
        lvTrackEventsSelectItem(row, false);
    }
    return rows;
}

// Puts the group back into its note layout with neutral values. Signals of the number boxes are
// blocked so that the reset does not look like input.
void TEventsForm::ResetEditGroup()
{
    const QSignalBlocker b1(spedNote), b2(spedVel), b3(spedLength);
    edTempo->hide();
    edTempo->clear();
    spedVel->show();
    spedVel->setEnabled(true);
    spedLength->setEnabled(true);
    Label3->setText("Vel");
    Label2->setText("Note");
    // Has to come before the value is set: a note-on leaves the minimum at 1, and a 0 would then
    // be raised to 1.
    spedVel->setMinimum(0);
    laPan->clear();
    laNoteValue->clear();
    // The tag tells SpedNoteChange what the number box means: 1 a key, 2 a program, 3 a
    // controller.
    laNoteValue->setProperty("tag", 1);
    spedNote->setValue(0);
    spedLength->setValue(0);
    spedVel->setValue(0);
    time_->Set(1, 1, 0);
}

// The one place that enables the command buttons, from the engine state, the selected row and the
// "allowed" properties. ShowEventInGroup sets those properties for the event type, so it has to
// run first. A property that was never set reads as false, so Apply, Delete and Duplicate start
// disabled. Call this after whatever changes one of these inputs.
void TEventsForm::Stabilize()
{
    const int t = ShownTrack();
    const bool idle = !EngineRuns();
    const bool hasEvents = IsMidiTrack(t) && !Tracks[t].Data.empty();
    const bool rowSelected = SelectedEvent() >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{btnMidiChan, btnSaveAsText, gbFilter})
        w->setEnabled(hasEvents && idle);
    btnApply->setEnabled(hasEvents && idle && rowSelected && btnApply->property("allowed").toBool());
    btnAddEventCopy->setEnabled(hasEvents && idle && rowSelected &&
                                btnAddEventCopy->property("allowed").toBool());
    btnDeleteEvent->setEnabled(idle && rowSelected && btnDeleteEvent->property("allowed").toBool());
    btnNewEvent->setEnabled(idle && IsMidiTrack(t));
    btnUndo->setEnabled(idle && UndoDepth(t) > 0);
    btnAddEventMarker->setEnabled(idle && rowSelected);
    btnRemoveSurplus->setEnabled(idle && model_->Index().SurplusCount() > 0);
}

void TEventsForm::SetChannelBase(int base)
{
    model_->SetChannelBase(base);
}

int TEventsForm::ListWidth() const
{
    return lvTrackEvents->width();
}

void TEventsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (lvTrackEvents->isEnabled()) lvTrackEvents->setFocus();
    Ready = true;
}

void TEventsForm::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btnApply->isEnabled()) {
        btnApplyClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Moves the current row without the effects of a user's choice. Callers that also want the edit
// group filled call lvTrackEventsSelectItem afterwards; playback following does not.
void TEventsForm::SelectRow(int row, bool scrollToMiddle)
{
    selecting_ = true;
    const QModelIndex ix = model_->index(row, 0);
    lvTrackEvents->selectionModel()->setCurrentIndex(ix, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    lvTrackEvents->scrollTo(ix, scrollToMiddle ? QAbstractItemView::PositionAtCenter
                                               : QAbstractItemView::EnsureVisible);
    selecting_ = false;
}

// Gives the event number, not the row, or -1 when no row is current.
int32_t TEventsForm::SelectedEvent() const
{
    const QModelIndex current = lvTrackEvents->selectionModel()->currentIndex();
    if (!current.isValid()) return -1;
    return model_->Index().EventOfRow(static_cast<size_t>(current.row()));
}

// ---- the selected row ---------------------------------------------------------------------------

void TEventsForm::lvTrackEventsSelectItem(int row, bool fromList)
{
    // Kept so that BuildEventList can return to about the same place when the event itself is gone
    // from the list. fromList is true only for the user's own selection.
    currItem = row;
    const int t = ShownTrack();
    const int32_t e = model_->Index().EventOfRow(static_cast<size_t>(row));
    // The row may have no event behind it, for instance when the track has become shorter; then
    // just the buttons are updated.
    if (!IsMidiTrack(t) || e < 0 || static_cast<size_t>(e) >= Tracks[t].Data.size()) {
        Stabilize();
        return;
    }
    if (UpdateInput) ShowEventInGroup(t, static_cast<size_t>(e));
    const song::TrackDataRec& ev = Tracks[t].Data[static_cast<size_t>(e)];
    if (ev.IsNoteOn() || ev.IsNoteOff()) {
        // Overrides what ShowEventInGroup has just allowed, so it has to stay after that call. A
        // single copied note event would lack its partner, so notes cannot be duplicated from
        // here.
        btnAddEventCopy->setProperty("allowed", false);
        laNoteValue->setText(QString::fromStdString(song::NoteName(ev.Note)));
        laNoteValue->setProperty("tag", 1);
        // A selection made while another page is in front, such as one from a list being rebuilt,
        // must not move the piano roll.
        if (fromList && (!hooks_.showsEventsPage || hooks_.showsEventsPage()))
            SelectNoteFromList(t, static_cast<size_t>(e));
    }
    Stabilize();
    // Choosing a note changes the colour and weight of other rows directly in the track data,
    // without a model signal, so the visible rows are painted again.
    lvTrackEvents->viewport()->update();
}

// Loads event e into the edit group. The controls first get the common state, then the branch for
// the event type changes labels, ranges and visible fields. The event number must be in range,
// which the caller checks. Blocked signals keep the loading from being taken as input.
void TEventsForm::ShowEventInGroup(int t, size_t e)
{
    song::TrackInfoRec& row = Tracks[t];
    const song::TrackDataRec& ev = row.Data[e];
    const QSignalBlocker b1(spedNote), b2(spedVel), b3(spedLength), b4(edTempo), b5(cbSurplus);
    laNoteValue->clear();
    laPan->clear();
    laNoteValue->setProperty("tag", 0);
    laPan->setProperty("tag", 0);
    spedNote->setRange(0, 127);
    spedNote->show();
    spedVel->show();
    edTempo->hide();
    Label3->setText("Vel");
    Label2->setText("Note");
    spedVel->setMinimum(0);
    cbSurplus->setEnabled(false);
    cbSurplus->setChecked(false);
    const bool meta = ev.Ctrl == song::evMeta;
    // Of the meta events just tempo and time signature can be edited. A note-off is not editable
    // by itself.
    const bool timedMeta = ev.IsMeta(song::metaTempo) || ev.IsMeta(song::metaTimeSig);
    const bool editable = !ev.IsNoteOff() && (!meta || timedMeta);
    btnDeleteEvent->setProperty("allowed", !ev.IsNoteOff());
    btnApply->setProperty("allowed", editable);
    btnAddEventCopy->setProperty("allowed", !ev.IsNoteOff());
    // The first loop switches the number and time boxes off for each meta event, and the second
    // switches the time boxes on again where editing is allowed. A tempo event thus ends with its
    // time editable and its note and velocity boxes disabled, so the loops cannot change places.
    for (QWidget* w : std::initializer_list<QWidget*>{spedNote, spedVel, spedBar, spedBeat, spedTicks})
        w->setEnabled(editable && !meta);
    for (QWidget* w : std::initializer_list<QWidget*>{spedBar, spedBeat, spedTicks})
        w->setEnabled(editable);
    spedLength->setEnabled(false);

    int32_t bar = 1, beat = 1, tick = 0;
    if (MidiIO) MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::max(ev.When, 0)), bar, beat, tick);
    time_->SetCounter(SongCounter());
    time_->Set(bar, beat, tick);
    spedVel->setValue(ev.Vel);
    spedLength->setValue(0);
    spedNote->setValue(meta || ev.IsNoteOff() ? 0 : ev.Note);
    const int base = model_->ChannelBase();

    if (ev.IsMeta(song::metaTimeSig)) {
        // The signature is packed into the number: the top byte is the numerator, the next one the
        // power of two of the denominator. 0x06030000 gives 6 and 3, and 1 << 3 is 8, so the field
        // shows 6/8. A power of 31 or more shows 0, which avoids a shift beyond the type's range.
        const uint32_t v = static_cast<uint32_t>(ev.Pointr);
        Label3->setText("Time sig");
        spedVel->hide();
        edTempo->show();
        const unsigned dd = (v >> 16) & 0xFF;
        edTempo->setText(QString("%1/%2").arg(v >> 24).arg(dd < 31 ? 1u << dd : 0u));
    } else if (ev.IsMeta(song::metaTempo)) {
        cbSurplus->setEnabled(true);
        // Events other than notes have no length, so NLength serves as their surplus mark, with 1
        // meaning surplus.
        cbSurplus->setChecked(ev.NLength == 1);
        Label3->setText("Tempo");
        spedVel->hide();
        edTempo->show();
        // Tempo is stored in microseconds per quarter note: 500000 gives 60000000 / 500000 =
        // 120.00. Values below 1 are caught before the division.
        edTempo->setText(ev.Tempo < 1 ? QString("Undefined tempo!")
                                      : QString::fromStdString(song::Fmt("%.2f", 60000000.0 / ev.Tempo)));
    } else if (ev.IsNoteOff()) {
        spedNote->setValue(ev.Note);
    } else if (ev.IsNoteOn()) {
        spedLength->setValue(ev.NLength);
        spedLength->setEnabled(true);
        // In MIDI a note-on with velocity 0 acts as a note-off, so 0 is not offered here.
        spedVel->setMinimum(1);
    } else if (ev.Ctrl == song::evController) {
        cbSurplus->setEnabled(true);
        cbSurplus->setChecked(ev.NLength == 1);
        Label2->setText("Type");
        // The mask keeps the table index within 0 to 127.
        laNoteValue->setText(song::ControllerNames[ev.Note & 0x7F]);
        laNoteValue->setProperty("tag", 3);
        laPan->setProperty("tag", static_cast<int>(ev.Note));
        Label3->setText("Value");
        // Controller 10 is pan, with 64 in the middle: a value of 0 shows -64, and 127 shows 63.
        if (ev.Note == 10) laPan->setText(QString("Pan = %1").arg(ev.Vel - 64));
    } else if (ev.Ctrl == song::evProgram) {
        cbSurplus->setEnabled(true);
        cbSurplus->setChecked(ev.NLength == 1);
        Label2->setText("Preset");
        spedVel->setEnabled(false);
        // The range moves before the value is set. With base 1, program 127 is shown as 128, which
        // the old limit of 127 would cut off.
        spedNote->setRange(base, 127 + base);
        laNoteValue->setProperty("tag", 2);
        spedNote->setValue(ev.Note + base);
        laNoteValue->setText(QString::fromStdString(
            IsDrumChannel(row.MidiChnl) ? song::DrumPatch(ev.Note) : song::GMProgramNames[ev.Note & 0x7F]));
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        // Showing a program event also changes the track: the entry in Progs with the same time
        // becomes its current program, and its presets are copied into the row. The first match is
        // taken; with none, the row keeps its presets.
        for (size_t i = 0; i < row.Progs.size(); ++i)
            if (row.Progs[i].When == ev.When) {
                row.DefPreset = row.Progs[i].DefPreset;
                row.altPreset = row.Progs[i].ArrPreset;
                row.currProg = static_cast<uint16_t>(i);
                break;
            }
    } else if (ev.Ctrl == song::evPitchBend) {
        cbSurplus->setEnabled(true);
        cbSurplus->setChecked(ev.NLength == 1);
        // The bend value does not fit the two 0 to 127 boxes, so both are hidden and the text
        // field carries it.
        spedNote->hide();
        spedVel->hide();
        edTempo->show();
        edTempo->setText(QString::number(ev.Pointr));
    }
}

// Makes the event's note the track's selected note and passes it to the piano roll. The selection
// is kept twice, as SelNote on the track and as the Selected flag on the event, and both have to
// change together.
void TEventsForm::SelectNoteFromList(int t, size_t e)
{
    song::TrackInfoRec& row = Tracks[t];
    song::TArrData& data = row.Data;
    const uint32_t old = row.SelNote.EventNr;
    // The old number may point beyond a track that has become shorter, hence the size check.
    if (old != song::NoNoteOff && old < data.size()) data[old].Selected = false;
    size_t on = e;
    // A note-off leads to its note-on through Pointr: clicking event 12 with Pointr 7 selects
    // event 7. If Pointr is outside the data, the clicked event itself is taken.
    if (data[e].IsNoteOff() && data[e].Pointr >= 0 && static_cast<size_t>(data[e].Pointr) < data.size())
        on = static_cast<size_t>(data[e].Pointr);
    row.SelNote.EventNr = static_cast<uint32_t>(on);
    data[on].Selected = true;
    row.SelNote.Length0 = data[on].NLength;
    row.SelNote.X0 = row.SelNote.Y0 = row.SelNote.DX = row.SelNote.DY = 0;
    // While the engine runs the note is still marked, but the piano roll is not scrolled away from
    // what it shows.
    if (!EngineRuns() && hooks_.showSelectedNote) hooks_.showSelectedNote(t);
}

void TEventsForm::SpedNoteChange()
{
    // Values set by code while the box has no focus do not touch the label; ShowEventInGroup
    // writes that text itself.
    if (!spedNote->hasFocus()) return;
    const int v = spedNote->value();
    switch (laNoteValue->property("tag").toInt()) {
    case 1:
        laNoteValue->setText(QString::fromStdString(song::NoteName(v)));
        break;
    case 2: {
        // Brings the shown number back to a program from 0 to 127: with base 1, an entry of 1
        // names program 0.
        const int p = std::clamp(v - model_->ChannelBase(), 0, 127);
        const int t = ShownTrack();
        const bool drums = IsMidiTrack(t) && IsDrumChannel(Tracks[t].MidiChnl);
        laNoteValue->setText(QString::fromStdString(drums ? song::DrumPatch(p)
                                                          : song::GMProgramNames[static_cast<size_t>(p)]));
        break;
    }
    case 3:
        laNoteValue->setText(song::ControllerNames[static_cast<size_t>(std::clamp(v, 0, 127))]);
        break;
    default:
        break;
    }
}

void TEventsForm::SpedVelChange()
{
    const int tag = laPan->property("tag").toInt();
    if (tag == 3 || tag == 10) laPan->setText(QString("Pan = %1").arg(spedVel->value() - 64));
}

void TEventsForm::SetBarCounter()
{
    time_->SetCounter(SongCounter());
}

// Converts the three time boxes into a tick position, or 0 when there is no song.
uint32_t TEventsForm::EditTime() const
{
    if (!MidiIO) return 0;
    const uint32_t at =
        MidiIO->GetWhenFromBarBeat(static_cast<double>(time_->Bar()), static_cast<double>(time_->Beat()));
    // The tick box goes down to -1, so the sum is formed in 64 bits and then limited. A beat at
    // 1920 with tick -1 gives 1919, and a beat at 0 with tick -1 stays 0.
    return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{at} + time_->Tick(), 0, INT32_MAX));
}

// ---- commands ---------------------------------------------------------------------------------

void TEventsForm::btnApplyClick()
{
    // The button is normally disabled in these cases, but the Return key and a changed engine
    // state also lead here, so the conditions are tested again.
    const int t = ShownTrack();
    const int32_t e = SelectedEvent();
    if (!IsMidiTrack(t) || e < 0 || EngineRuns() || doc_.Files().MidiFileName.empty()) return;
    if (hooks_.clearRollSelection) hooks_.clearRollSelection();
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit || static_cast<size_t>(e) >= edit.Data().size()) return;
    if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
    // The controls are handed over raw, numbers and text alike; ApplyEventEdit decides by the
    // event's type what they mean. That is why the channel base goes along: a program number is
    // shown shifted by it.
    EventEditInput in;
    in.note = spedNote->value();
    in.velocity = spedVel->value();
    in.length = spedLength->value();
    in.when = EditTime();
    in.valueText = edTempo->text().toStdString();
    in.channelBase = model_->ChannelBase();
    const EditResult r = ApplyEventEdit(edit.Row(), static_cast<size_t>(e), in);
    if (r.error != EditError::None) {
        // The edit is cancelled before the message opens, so it is no longer pending while the box
        // waits for an answer.
        edit.Cancel();
        MessageBoxes::Error(r.error == EditError::BadTempo ? kBadTempoText : kBadTimeSignatureText);
        return;
    }
    // Just a changed time signature gives a bar size above 0; other edits leave the song's value
    // alone.
    if (r.barSize > 0 && MidiIO) MidiIO->BarSize = static_cast<uint16_t>(r.barSize);
    const song::TrackDataRec& ev = edit.Data()[r.index];
    if (ev.IsNoteOn()) {
        // A new time can move the note to another place in the data, so the selection takes the
        // index that the edit returned.
        Tracks[t].SelNote.EventNr = static_cast<uint32_t>(r.index);
        Tracks[t].SelNote.Length0 = ev.NLength;
    }
    edit.Commit();
    if (r.programChanged) mainwindow::Show_Preset(t, -1);
    if (hooks_.playRangeChanged) hooks_.playRangeChanged();
    // The row is looked up after the commit with the new event number. It is -1 when the filter
    // hides the event, and then the selection stays where the rebuild put it.
    const int row = model_->Index().RowOfEvent(r.index);
    if (row >= 0) {
        SelectRow(row, false);
        lvTrackEventsSelectItem(row, false);
    }
}

void TEventsForm::btnDeleteEventClick()
{
    const int t = ShownTrack();
    const int32_t e = SelectedEvent();
    if (!IsMidiTrack(t) || e < 0 || EngineRuns()) return;
    mainwindow::TrackEdit edit(doc_, t);
    // When nothing can be deleted the method leaves without a commit.
    if (!edit || !DeleteEvent(edit.Data(), static_cast<size_t>(e))) return;
    // Deleting shifts the numbers of later events, so the old selected number could now name
    // another event; it is cleared before the commit.
    Tracks[t].SelNote.EventNr = song::NoNoteOff;
    edit.Commit();
    if (hooks_.playRangeChanged) hooks_.playRangeChanged();
}

void TEventsForm::btnAddEventCopyClick()
{
    const int t = ShownTrack();
    const int32_t e = SelectedEvent();
    if (!IsMidiTrack(t) || e < 0 || EngineRuns()) return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit || static_cast<size_t>(e) >= edit.Data().size()) return;
    // A full copy rather than a reference, because inserting into the data can move its elements.
    // The copy takes the track's channel, is not marked as selected and does not share the
    // original's GroupData pointer.
    song::TrackDataRec copy = edit.Data()[static_cast<size_t>(e)];
    copy.Chnl = Tracks[t].MidiChnl;
    copy.GroupData = nullptr;
    copy.Selected = false;
    const size_t at = InsertEvent(edit.Data(), copy);
    edit.Commit();
    // InsertEvent returns the place of the copy. The row stays as it was when that event is not in
    // the list.
    if (const int row = model_->Index().RowOfEvent(at); row >= 0) {
        SelectRow(row, false);
        lvTrackEventsSelectItem(row, false);
    }
}

void TEventsForm::btnNewEventClick()
{
    const int t = ShownTrack();
    if (!NewEventFrm || !IsMidiTrack(t)) return;
    // The dialog starts from what the edit group shows at this moment, including values typed but
    // not applied.
    NewEventStart start;
    start.bar = time_->Bar();
    start.beat = time_->Beat();
    start.tick = time_->Tick();
    const uint32_t sel = Tracks[t].SelNote.EventNr;
    start.fromSelectedNote = sel != song::NoNoteOff && sel < Tracks[t].Data.size();
    start.note = spedNote->value();
    start.velocity = spedVel->value();
    start.length = spedLength->value();
    NewEventFrm->ShowFor(t, start);
}

void TEventsForm::btnUndoClick()
{
    if (hooks_.undo) hooks_.undo();
}

void TEventsForm::btnAddEventMarkerClick()
{
    const int t = ShownTrack();
    const int32_t e = SelectedEvent();
    if (doc_.Files().MidiFileName.empty() || !MidiIO || MidiIO->BarSize == 0 || MidiIO->PPQN == 0 ||
        !IsMidiTrack(t) || e < 0 || static_cast<size_t>(e) >= Tracks[t].Data.size())
        return;
    // Yes puts a marker event into the track, No adds an arrangement marker through the piano
    // roll. Cancel, or closing the box, ends here with nothing changed.
    const Answer a = MessageBoxes::Confirm("Add marker as Midi data [Yes] or as Arrangement data [No]?",
                                           {Answer::Yes, Answer::No, Answer::Cancel}, Answer::No);
    if (a != Answer::Yes && a != Answer::No) return;
    const int32_t when = Tracks[t].Data[static_cast<size_t>(e)].When;
    int32_t bar = 1, beat = 1, tick = 0;
    MidiIO->GetBarBeatTick(static_cast<uint32_t>(when), bar, beat, tick);
    const std::string name = MarkerNameAt(hooks_.markerCount ? hooks_.markerCount() : 0, bar, beat);
    if (a == Answer::No) {
        if (hooks_.addArrangementMarker) hooks_.addArrangementMarker(name, when);
    } else {
        mainwindow::TrackEdit edit(doc_, t);
        if (!edit) return;
        // The event does not hold the text itself: the song stores it and returns a number, which
        // goes into the event. This comes after the test of the edit, so a refused edit leaves no
        // unused text behind.
        const int32_t text = MidiIO->NewMessage(name);
        InsertEvent(edit.Data(), TextMetaEvent(when, Tracks[t].MidiChnl, song::metaMarker, text));
        edit.Commit();
    }
    // Runs for both answers, in addition to the marker chosen above.
    if (hooks_.addStartMarker) hooks_.addStartMarker(name, when);
}

void TEventsForm::cbSurplusClick()
{
    const int t = ShownTrack();
    const int32_t e = SelectedEvent();
    // The mark is written just for the types that use NLength this way. In a note the same field
    // is the length, so writing 1 there would shorten the note.
    if (IsMidiTrack(t) && e >= 0 && static_cast<size_t>(e) < Tracks[t].Data.size()) {
        song::TrackDataRec& ev = Tracks[t].Data[static_cast<size_t>(e)];
        // A mark the user sets stays until the next analysis of the track; it is not an edit.
        if (ev.IsMeta(song::metaTempo) || ev.Ctrl == song::evController || ev.Ctrl == song::evProgram ||
            ev.Ctrl == song::evPitchBend)
            ev.NLength = cbSurplus->isChecked() ? 1 : 0;
    }
    // Rebuilding updates the fuchsia colour, the surplus count and with it the Remove button.
    ShowList(-1);
}

void TEventsForm::btnRemoveSurplusClick()
{
    const int t = ShownTrack();
    if (!IsMidiTrack(t) || EngineRuns()) return;
    // Declared outside the block so that the edit object is gone before the hook and the message
    // box below run. With nothing removed there is no commit.
    size_t removed = 0;
    {
        mainwindow::TrackEdit edit(doc_, t);
        if (!edit) return;
        removed = RemoveSurplus(edit.Data());
        if (removed > 0) {
            // Removing events renumbers those after them, so the selected note's number is no
            // longer valid.
            Tracks[t].SelNote.EventNr = song::NoNoteOff;
            edit.Commit();
        }
    }
    QString text;
    if (removed > 0) {
        if (hooks_.playRangeChanged) hooks_.playRangeChanged();
        text = QString("Removed %1 events. Remember to save the midi file!").arg(removed);
    } else {
        text = "No events removed.";
        btnRemoveSurplus->setEnabled(false);
    }
    // After the user has answered "Yes to all", later runs report neither in the box nor in the
    // status line, as long as this form exists.
    if (!surplusMessages_) return;
    Status(text);
    if (MessageBoxes::Info(text, {Answer::Ok, Answer::YesToAll}) == Answer::YesToAll)
        surplusMessages_ = false;
}

void TEventsForm::btnMidiChanClick()
{
    const int t = ShownTrack();
    if (!IsMidiTrack(t) || EngineRuns()) return;
    song::TrackInfoRec& row = Tracks[t];
    // Subtracting the minimum, which is the channel base, gives the channel counted from 0: with
    // base 1, a shown 10 becomes 9. The result tells whether the track changed between drums and
    // melody.
    const bool drumChanged = SetTrackChannel(row, edMidiChannel->value() - edMidiChannel->minimum());
    if (song::MidiIO) song::MidiIO->AnalyzeTracks(t);
    // Drum and melodic channels use different presets, so the preset is assigned again on such a
    // change. A track with a VST instrument keeps its own sound and gets just its display updated.
    if (drumChanged) {
        if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
        if (!row.VSTInstrument) mainwindow::Assign_Preset(t, -1, "", false, mainwindow::TUSEWHAT{0}, 0, -1);
        mainwindow::Show_Preset(t, -1);
    }
    // This command works on the track row without a TrackEdit, so the document has to be told here
    // that the song, the channel and the track's events have changed.
    doc_.MidiHasChanged(true);
    doc_.TrackChanged(t, mainwindow::TrackValue::Channel);
    doc_.TrackEdited(t);
}

void TEventsForm::btnSaveAsTextClick()
{
    const int t = ShownTrack();
    const std::string midi = doc_.Files().MidiFileName;
    if (midi.empty() || !IsMidiTrack(t) || !MidiIO) return;
    platform::qt::FileRequest request;
    request.title = "Save events";
    // Proposes a name next to the song: song.mid with track 3 gives song.mid-Track3.txt.
    request.fileName = QString::fromStdString(midi + "-Track" + std::to_string(t) + ".txt");
    request.filter = "Text files|*.txt|";
    request.save = true;
    QString file = MessageBoxes::AskFileName(request);
    if (file.isEmpty()) return;
    if (!file.contains('.')) file += ".txt";
    // The index supplies the event numbers, so the file holds the events that pass the present
    // filter and not the whole track.
    if (!WriteEventsText(file.toStdString(), Tracks[t].Data, model_->Index().Events(), model_->Context())) {
        MessageBoxes::Error(QString("File access denied. (%1)").arg(file));
        return;
    }
    MessageBoxes::Info("Successfully wrote file " + file);
}

// ---- filters ----------------------------------------------------------------------------------

void TEventsForm::cbMetaEventsClick()
{
    ShowList(-1);
}

void TEventsForm::cbNoteOnEventsClick(bool byUser)
{
    KeyFilter = -1;
    if (byUser && cbNoteOnEvents->isChecked()) {
        const std::optional<QString> answer =
            AskText(this, "Filter", "Show only events for key (empty to show all)",
                    KeyFilter < 0 ? QString() : QString::number(KeyFilter));
        if (answer) {
            bool ok = false;
            const int key = answer->trimmed().toInt(&ok);
            // The value -1 stands for every key. An answer of 60 keeps key 60, while an empty
            // answer, other text or a number above 127 gives -1.
            KeyFilter = ok && key <= 127 ? key : -1;
        }
    }
    ShowList(-1);
}

void TEventsForm::SetAllFilters(bool on)
{
    // setChecked does not emit clicked, so the six changes lead to a single rebuild below.
    for (QCheckBox* c :
         {cbMetaEvents, cbCtrlEvents, cbNoteOnEvents, cbNoteOffEvents, cbProgEvents, cbAllOtherEvents})
        c->setChecked(on);
    ShowList(-1);
}

void TEventsForm::cbScrollToEventClick()
{
    WriteSetting("Scroll to event", cbScrollToEvent->isChecked());
    UpdateFollowing();
}

void TEventsForm::WriteSetting(const char* key, bool value)
{
    // Without a settings file the choice lasts only as long as the form.
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteBool("Events list", key, value);
}

// The engine is asked to report positions only when the box is checked and the list's page is in
// front; with no page hook the page counts as shown. Call it again when either condition changes.
void TEventsForm::UpdateFollowing()
{
    const bool follows =
        cbScrollToEvent->isChecked() && (!hooks_.showsEventsPage || hooks_.showsEventsPage());
    if (hooks_.followsPlayback) hooks_.followsPlayback(follows);
}

void TEventsForm::TrackNumScrollBarChange()
{
    // The mark is read and then cleared, so one action on the bar accounts for one change of
    // value. A change that came from code ends here.
    const bool byUser = TrackNumScrollBar->hasFocus() || TrackNumScrollBar->property("byUser").toBool();
    TrackNumScrollBar->setProperty("byUser", false);
    if (!byUser) return;
    const int t = TrackNumScrollBar->value();
    // Where the main window is connected, its track grid is moved instead of the list, so that the
    // grid and the list do not show different tracks.
    if (hooks_.setTracksInfoGridRow)
        hooks_.setTracksInfoGridRow(t);
    else
        ShowList(t);
}

// ---- following -------------------------------------------------------------------------------

void TEventsForm::MsgPlayPosition(int track, int event)
{
    // Positions can still arrive after the engine has stopped, the box was cleared or another
    // track was chosen, so each condition is tested per message.
    if (doc_.Files().MidiFileName.empty() || !EngineRuns() || !cbScrollToEvent->isChecked()) return;
    if (track != ShownTrack() || !IsMidiTrack(track) || event < 0) return;
    const int row = model_->Index().RowOfEvent(static_cast<size_t>(event));
    // An event that the filter hides leaves the view where it is.
    if (row < 0) return;
    // Playback moves just the row: the edit group is not filled and no note is selected, which
    // keeps following quick. currItem is set by hand because lvTrackEventsSelectItem is not
    // called.
    UpdateInput = false;
    SelectRow(row, true);
    currItem = row;
    UpdateInput = true;
}

void TEventsForm::ShowEvent(int track, size_t event)
{
    // The track has to be shown first, since the row is looked up in the index of the shown track.
    ShowList(track);
    const int row = model_->Index().RowOfEvent(event);
    if (row < 0) return;
    SelectRow(row, true);
    lvTrackEventsSelectItem(row, false);
}

void TEventsForm::ShowSelNote()
{
    const int t = ShownTrack();
    if (!IsMidiTrack(t)) return;
    const uint32_t sel = Tracks[t].SelNote.EventNr;
    if (sel == song::NoNoteOff) return;
    const int row = model_->Index().RowOfEvent(sel);
    if (row < 0) return;
    SelectRow(row, false);
    // The selection came from the piano roll, so false is passed: true would report the note back
    // to the roll, which would scroll to it and start the round again.
    lvTrackEventsSelectItem(row, false);
}

} // namespace editors::ui
