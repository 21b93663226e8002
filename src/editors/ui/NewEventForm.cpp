/*
 * Runs the dialog that composes a single event and puts it into a track. The constructor builds
 * the four pages and then wires them; each use starts with Prepare, which refills the lists that
 * depend on the track or the song's resolution and then loads presets through SetDefault. While
 * the dialog is open, the handlers keep the Add button, the META options and the beat and tick
 * edits in step with each other. Add runs btnAddClick, which has BuildEvent turn the current page
 * into an event and then commits it through a TrackEdit. Two tables, lengthTicks_ and
 * programOfItem_, run parallel to the rows of their lists and must be refilled together with them.
 */
#include "editors/ui/NewEventForm.h"

#include "editors/BatchTools.h"
#include "editors/EventEdits.h"
#include "editors/EventInsert.h"
#include "editors/NewEvents.h"
#include "editors/RollGeometry.h"
#include "editors/TrackEditing.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/InputBox.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace editors::ui {

using platform::qt::MessageBoxes;
using song::MidiIO;
using song::Tracks;

namespace {

// The values must follow the order in which the constructor adds the tabs, because they are
// compared with the tab index. pgMeta is handled by the default branches.
enum Page { pgNote, pgController, pgProgram, pgMeta };

// The slowest and the fastest tempo a tempo event can hold, in beats per minute.
constexpr double kMinBpm = 3.58, kMaxBpm = 60000000.0;

// The position in this table is the key index that the presets select and that BuildEvent hands to
// KeySignatureEvent: C is 0, A is 9.
const char* const kKeys[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    // Qt's own exclusion works only among buttons with the same parent, while the META options are
    // divided between the page and gbTrack1.
    r->setAutoExclusive(false); // the two groups clear each other by hand
    return r;
}

} // namespace

TNewEventFrm::TNewEventFrm(mainwindow::SongDocument& document, QWidget* parent)
    : QDialog(parent), doc_(document)
{
    setObjectName("NewEventFrm");
    setWindowTitle("Add new event");
    auto* v = new QVBoxLayout(this);
    auto* when = new QGroupBox("When", this);
    auto* w = new QHBoxLayout(when);
    spedBar = Spin(when, "spedBar", 1, 100000, 1);
    spedBeat = Spin(when, "spedBeat", 0, 5, 1);
    spedTicks = Spin(when, "spedTicks", -1, 100000);
    time_ = new BbtEdits(spedBar, spedBeat, spedTicks, SongCounter(), this);
    w->addWidget(new QLabel("Bar", when));
    w->addWidget(spedBar);
    w->addWidget(new QLabel("Beat", when));
    w->addWidget(spedBeat);
    w->addWidget(new QLabel("Tick fraction", when));
    w->addWidget(spedTicks);
    v->addWidget(when);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(BuildNotePage(), "Note");
    PageControl1->addTab(BuildControllerPage(), "Controller");
    PageControl1->addTab(BuildProgramPage(), "Program");
    PageControl1->addTab(BuildMetaPage(), "META");
    v->addWidget(PageControl1, 1);
    auto* buttons = new QHBoxLayout;
    btnAdd = Button(this, "btnAdd", "Add");
    btnCancel = Button(this, "btnCancel", "Cancel");
    buttons->addStretch();
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    // Wired last, because the handlers use controls of several pages, and because start values
    // such as the tempo of 100 would otherwise check a META option during construction.
    ConnectControls();
}

QWidget* TNewEventFrm::BuildNotePage()
{
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    spedNote = Spin(page, "spedNote", 0, 127, 60);
    // Starts at 1 because in MIDI a note-on with velocity 0 means note off.
    spedVel = Spin(page, "spedVel", 1, 127, 100);
    spedLength = Spin(page, "spedLength", 0, INT32_MAX, 200);
    // Stays empty until Prepare, since the tick lengths depend on the song's resolution.
    cbNoteLengths = new QComboBox(page);
    cbNoteLengths->setObjectName("cbNoteLengths");
    cbDot = Check(page, "cbDot", "Dot");
    g->addWidget(new QLabel("Note", page), 0, 0);
    g->addWidget(spedNote, 0, 1);
    g->addWidget(new QLabel("Vel", page), 1, 0);
    g->addWidget(spedVel, 1, 1);
    g->addWidget(new QLabel("Length", page), 2, 0);
    g->addWidget(spedLength, 2, 1);
    g->addWidget(new QLabel("Standard lengths", page), 3, 0);
    g->addWidget(cbNoteLengths, 3, 1);
    g->addWidget(cbDot, 3, 2);
    g->setRowStretch(4, 1);
    return page;
}

QWidget* TNewEventFrm::BuildControllerPage()
{
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    lbControllers = new QListWidget(page);
    lbControllers->setObjectName("lbControllers");
    // One row for each controller number, in order, so BuildEvent can use the current row directly
    // as the controller.
    for (int i = 0; i < 128; ++i)
        lbControllers->addItem(song::Fmt("%d: %s", i, song::ControllerNames[static_cast<size_t>(i)]).c_str());
    spedCTRLValue = Spin(page, "spedCTRLValue", 1, 127, 100);
    g->addWidget(lbControllers, 0, 0, 2, 1);
    g->addWidget(new QLabel("Controller value", page), 0, 1);
    g->addWidget(spedCTRLValue, 1, 1, Qt::AlignTop);
    return page;
}

QWidget* TNewEventFrm::BuildProgramPage()
{
    auto* page = new QWidget(this);
    auto* g = new QVBoxLayout(page);
    lbMidiProgs = new QListWidget(page);
    lbMidiProgs->setObjectName("lbMidiProgs");
    g->addWidget(lbMidiProgs);
    return page;
}

QWidget* TNewEventFrm::BuildMetaPage()
{
    auto* page = new QWidget(this);
    auto* g = new QGridLayout(page);
    rbText = Radio(page, "rbText", "Text...");
    rbTrackname = Radio(page, "rbTrackname", "Track name...");
    rbInstrument = Radio(page, "rbInstrument", "Instrument...");
    rbMarker = Radio(page, "rbMarker", "Marker...");
    g->addWidget(rbText, 0, 0);
    g->addWidget(rbTrackname, 1, 0);
    g->addWidget(rbInstrument, 2, 0);
    g->addWidget(rbMarker, 3, 0);
    gbTrack1 = new QGroupBox("For Track 1 only", page);
    gbTrack1->setObjectName("gbTrack1");
    auto* t1 = new QGridLayout(gbTrack1);
    rbTempo = Radio(gbTrack1, "rbTempo", "Tempo");
    spedTempo = new QDoubleSpinBox(gbTrack1);
    spedTempo->setObjectName("spedTempo");
    spedTempo->setDecimals(2);
    spedTempo->setRange(kMinBpm, kMaxBpm);
    spedTempo->setValue(100);
    rbTimeSign = Radio(gbTrack1, "rbTimeSign", "Time signature");
    spedTimeSign1 = Spin(gbTrack1, "spedTimeSign1", 1, 32, 4);
    cbTimeSign2 = new QComboBox(gbTrack1);
    cbTimeSign2->setObjectName("cbTimeSign2");
    // Powers of two only, as a MIDI time signature stores the denominator as an exponent.
    // BuildEvent reads the item's text as the number, not its index.
    cbTimeSign2->addItems({"1", "2", "4", "8", "16", "32", "64", "128"});
    cbTimeSign2->setCurrentIndex(2);
    rbKeySign = Radio(gbTrack1, "rbKeySign", "Key signature");
    cbKey = new QComboBox(gbTrack1);
    cbKey->setObjectName("cbKey");
    for (const char* k : kKeys)
        cbKey->addItem(k);
    cbMajMin = new QComboBox(gbTrack1);
    cbMajMin->setObjectName("cbMajMin");
    cbMajMin->addItems({"Major", "Minor"});
    rbCopyright = Radio(gbTrack1, "rbCopyright", "Copyright...");
    rbLyrics = Radio(gbTrack1, "rbLyrics", "Lyrics...");
    t1->addWidget(rbTempo, 0, 0);
    t1->addWidget(spedTempo, 0, 1);
    t1->addWidget(rbTimeSign, 1, 0);
    t1->addWidget(spedTimeSign1, 1, 1);
    t1->addWidget(cbTimeSign2, 1, 2);
    t1->addWidget(rbKeySign, 2, 0);
    t1->addWidget(cbKey, 2, 1);
    t1->addWidget(cbMajMin, 2, 2);
    t1->addWidget(rbCopyright, 3, 0);
    t1->addWidget(rbLyrics, 4, 0);
    g->addWidget(gbTrack1, 0, 1, 5, 1);
    return page;
}

// The radio buttons use clicked and the combo boxes activated, which only user action raises, so
// setting them from code does not re-enter the handlers. The spin boxes' valueChanged also fires
// on setValue; SetDefault therefore blocks signals while it loads presets.
void TNewEventFrm::ConnectControls()
{
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(lbMidiProgs, &QListWidget::currentRowChanged, this, [this] { PageControl1Change(); });
    connect(lbControllers, &QListWidget::currentRowChanged, this, [this] { lbControllersClick(); });
    for (QRadioButton* r : {rbText, rbTrackname, rbInstrument, rbMarker})
        connect(r, &QRadioButton::clicked, this, [this, r] { rbTextClick(r); });
    for (QRadioButton* r : {rbTempo, rbTimeSign, rbKeySign, rbCopyright, rbLyrics})
        connect(r, &QRadioButton::clicked, this, [this, r] { rbTempoClick(r); });
    connect(spedTempo, &QDoubleSpinBox::valueChanged, this, [this] { CheckOption(rbTempo); });
    // What the user typed, also when the edit cannot take it (it would fall back to its last value).
    connect(spedTempo->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this](const QString& text) {
        typedTempo_ = text;
        CheckOption(rbTempo);
    });
    connect(spedTimeSign1, &QSpinBox::valueChanged, this, [this] { CheckOption(rbTimeSign); });
    connect(cbTimeSign2, &QComboBox::activated, this, [this] { CheckOption(rbTimeSign); });
    connect(cbKey, &QComboBox::activated, this, [this] { CheckOption(rbKeySign); });
    connect(cbMajMin, &QComboBox::activated, this, [this] { CheckOption(rbKeySign); });
    connect(cbNoteLengths, &QComboBox::activated, this, [this] { cbNoteLengthsChange(); });
    connect(cbDot, &QCheckBox::clicked, this, [this] { cbNoteLengthsChange(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before each use of the dialog. The track and the position are set before SetDefault,
// which reads both to find the presets, and PageControl1Change comes last to settle the Add
// button.
void TNewEventFrm::Prepare(int track, const NewEventStart& start)
{
    track_ = track;
    const int ppqn = MidiIO ? SafePpqn(MidiIO->PPQN) : kDefaultPpqn;
    {
        const QSignalBlocker b(cbNoteLengths);
        cbNoteLengths->clear();
        lengthTicks_.clear();
        for (const StandardLength& l : StandardLengths(ppqn)) {
            cbNoteLengths->addItem(QString::fromStdString(l.text));
            lengthTicks_.push_back(l.ticks);
        }
        cbNoteLengths->setCurrentIndex(0);
    }
    // Relies on StandardLengths returning at least one entry; front() on an empty vector is
    // undefined.
    spedLength->setValue(lengthTicks_.front());
    spedNote->setValue(60);
    spedVel->setValue(100);
    if (start.fromSelectedNote) {
        spedNote->setValue(start.note);
        spedVel->setValue(std::max(start.velocity, 1));
        spedLength->setValue(std::max(start.length, 0));
    }
    time_->SetCounter(SongCounter());
    time_->Set(start.bar, start.beat, start.tick);

    // Holds until the end of the function. The row changes caused by refilling therefore do not
    // reach PageControl1Change, which is called once by hand below.
    const QSignalBlocker b(lbMidiProgs);
    lbMidiProgs->clear();
    programOfItem_.clear();
    // Channels count from 0 here, so 9 is General MIDI's drum channel 10; 25 is treated the same
    // way.
    const bool drums = IsMidiTrack(track) && (Tracks[track].MidiChnl == 9 || Tracks[track].MidiChnl == 25);
    if (drums) {
        for (const song::TPercussion& set : song::PercussionSets) {
            lbMidiProgs->addItem(song::Fmt("%d: %s", set.ix, set.name).c_str());
            // Drum sets are numbered by their ix, which need not match the row, so the number is
            // kept beside each item. For melodic programs row and number are equal.
            programOfItem_.push_back(set.ix);
        }
    } else {
        for (int i = 0; i < 128; ++i) {
            lbMidiProgs->addItem(song::GMProgramNames[static_cast<size_t>(i)]);
            programOfItem_.push_back(i);
        }
    }
    SetDefault();
    PageControl1Change();
}

int TNewEventFrm::ShowFor(int track, const NewEventStart& start)
{
    Prepare(track, start);
    return exec();
}

void TNewEventFrm::SetDefault()
{
    const bool first = track_ == 1;
    for (QWidget* w :
         std::initializer_list<QWidget*>{rbTempo, rbTimeSign, rbKeySign, spedTempo, spedTimeSign1,
                                         cbTimeSign2, cbKey, cbMajMin, rbLyrics, rbCopyright})
        w->setEnabled(first);
    if (!first || !IsMidiTrack(1) || !MidiIO) return;
    // Summed in 64 bits and then clamped, because the tick edit goes down to -1: a beat at tick 0
    // with -1 gives 0 instead of wrapping round to a huge unsigned value.
    const uint32_t at = static_cast<uint32_t>(std::clamp<int64_t>(
        int64_t{MidiIO->GetWhenFromBarBeat(double(time_->Bar()), double(time_->Beat()))} + time_->Tick(), 0,
        INT32_MAX));
    const Track1Presets p = PresetsFromTrack1(Tracks[1].Data, at);
    typedTempo_.clear();
    // Without the blockers, loading a preset tempo or numerator would run CheckOption and select
    // that option although the user touched nothing.
    const QSignalBlocker b1(spedTempo), b2(spedTimeSign1), b3(cbTimeSign2), b4(cbKey), b5(cbMajMin);
    if (p.bpm) spedTempo->setValue(*p.bpm);
    // The edit stops at 32, so a larger numerator is shown as 32, while lastTimeSign below is made
    // from the full one.
    if (p.numerator) spedTimeSign1->setValue(std::min(*p.numerator, spedTimeSign1->maximum()));
    // In a combo box that is not editable, a text without a matching item leaves the selection
    // unchanged.
    if (p.denominator) cbTimeSign2->setCurrentText(QString::number(*p.denominator));
    if (p.numerator && p.denominator)
        lastTimeSign = TimeSignatureValue(*p.numerator, DenominatorExponent(*p.denominator));
    if (p.keyIndex) cbKey->setCurrentIndex(*p.keyIndex);
    if (p.minor) cbMajMin->setCurrentIndex(*p.minor ? 1 : 0);
}

bool TNewEventFrm::AnyMetaChecked() const
{
    for (const QRadioButton* r :
         {rbText, rbTrackname, rbInstrument, rbMarker, rbTempo, rbTimeSign, rbKeySign, rbCopyright, rbLyrics})
        if (r->isChecked()) return true;
    return false;
}

// Decides whether Add is possible on the current page: a note can always be added, a controller or
// program needs a selected row, a META event needs a checked option. Beat and tick are unlocked
// first, so a lock left by the time signature option does not carry over to the other pages.
void TNewEventFrm::PageControl1Change()
{
    spedBeat->setEnabled(true);
    spedTicks->setEnabled(true);
    switch (PageControl1->currentIndex()) {
    case pgNote:
        btnAdd->setEnabled(true);
        break;
    case pgController:
        btnAdd->setEnabled(lbControllers->currentRow() >= 0);
        break;
    case pgProgram:
        btnAdd->setEnabled(lbMidiProgs->currentRow() >= 0);
        break;
    default:
        btnAdd->setEnabled(AnyMetaChecked());
        if (rbTimeSign->isChecked()) {
            spedBeat->setEnabled(false);
            spedTicks->setEnabled(false);
        }
        break;
    }
}

void TNewEventFrm::lbControllersClick()
{
    const int c = lbControllers->currentRow();
    btnAdd->setEnabled(c >= 0);
    // Balance (8) and pan (10) start at 64, the centre; volume (7) and expression (11) start at
    // 100. Other controllers keep the value already entered.
    if (c == 8 || c == 10) spedCTRLValue->setValue(64);
    if (c == 7 || c == 11) spedCTRLValue->setValue(100);
}

// With auto-exclusion off, clicking a checked button would uncheck it. Comparing with the sender
// checks it again, so after a click exactly one of the nine options is on and Add can be enabled
// without a test.
void TNewEventFrm::rbTextClick(QRadioButton* sender)
{
    for (QRadioButton* r : {rbText, rbTrackname, rbInstrument, rbMarker})
        r->setChecked(r == sender);
    for (QRadioButton* r : {rbTempo, rbTimeSign, rbKeySign, rbCopyright, rbLyrics})
        r->setChecked(false);
    btnAdd->setEnabled(true);
    spedBeat->setEnabled(true);
    spedTicks->setEnabled(true);
}

void TNewEventFrm::rbTempoClick(QRadioButton* sender)
{
    for (QRadioButton* r : {rbTempo, rbTimeSign, rbKeySign, rbCopyright, rbLyrics})
        r->setChecked(r == sender);
    for (QRadioButton* r : {rbText, rbTrackname, rbInstrument, rbMarker})
        r->setChecked(false);
    btnAdd->setEnabled(true);
    const bool timeSign = sender == rbTimeSign;
    // A time signature belongs at the start of a bar, so 5/3/120 becomes 5/1/0 before beat and
    // tick are locked.
    if (timeSign) time_->Set(time_->Bar(), 1, 0);
    spedBeat->setEnabled(!timeSign);
    spedTicks->setEnabled(!timeSign);
}

// Changing a value selects the option it belongs to. It calls the click handler directly, since
// setChecked raises no clicked signal. Options disabled for tracks other than 1 are left alone.
void TNewEventFrm::CheckOption(QRadioButton* option)
{
    if (!option->isEnabled()) return;
    rbTempoClick(option);
}

void TNewEventFrm::cbNoteLengthsChange()
{
    const int i = cbNoteLengths->currentIndex();
    if (i < 0 || static_cast<size_t>(i) >= lengthTicks_.size()) return;
    const int32_t ticks = lengthTicks_[static_cast<size_t>(i)];
    // Computed from the table rather than from the length shown, so switching the dot on and off
    // does not accumulate: 480 gives 720 and then 480 again. Halves round to the even number in
    // the default rounding mode, so 15 gives 22.
    spedLength->setValue(cbDot->isChecked() ? static_cast<int32_t>(std::nearbyint(ticks * 1.5)) : ticks);
}

// The tempo typed in beats per minute; none when the text is no tempo the edit can hold (0 included).
std::optional<double> TNewEventFrm::TypedTempo() const
{
    // Nothing typed since the presets were loaded, so the edit's own value stands.
    if (typedTempo_.isEmpty()) return spedTempo->value();
    QString text = typedTempo_;
    int pos = 0;
    // Incomplete or out-of-range text is not Acceptable: "3" could still grow into a valid tempo,
    // but is below the minimum of 3.58 and yields none.
    if (spedTempo->validate(text, pos) != QValidator::Acceptable) return std::nullopt;
    return spedTempo->valueFromText(text);
}

// Returns nothing when there is no event to insert: no valid program row, a bad tempo, a cancelled
// text or no META option. The caller must have checked the track and MidiIO, which are used here
// without a test. Some branches also change state: the time signature updates lastTimeSign, and a
// track name renames the track.
std::optional<song::TrackDataRec> TNewEventFrm::BuildEvent()
{
    const int8_t channel = Tracks[track_].MidiChnl;
    const uint32_t at = MidiIO->GetWhenFromBarBeat(double(time_->Bar()), double(time_->Beat()));
    // The same 64-bit clamp as in SetDefault: a beat at 1920 with tick -1 gives 1919.
    const int32_t when = static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + time_->Tick(), 0, INT32_MAX));
    switch (PageControl1->currentIndex()) {
    case pgNote:
        return NoteEvent(when, channel, spedNote->value(), spedVel->value(), spedLength->value());
    case pgController:
        return ControllerEvent(when, channel, lbControllers->currentRow(), spedCTRLValue->value());
    case pgProgram: {
        const int row = lbMidiProgs->currentRow();
        if (row < 0 || static_cast<size_t>(row) >= programOfItem_.size()) return std::nullopt;
        return ProgramEvent(when, channel, programOfItem_[static_cast<size_t>(row)]);
    }
    default:
        break;
    }
    if (rbTempo->isChecked()) {
        const std::optional<double> bpm = TypedTempo();
        if (!bpm) {
            MessageBoxes::Error(kBadTempoText);
            spedTempo->setFocus();
            return std::nullopt;
        }
        return TempoEvent(when, channel, *bpm);
    }
    if (rbTimeSign->isChecked()) {
        std::optional<song::TrackDataRec> e =
            TimeSignatureEvent(when, channel, spedTimeSign1->value(), cbTimeSign2->currentText().toInt());
        // Remembers the packed signature, and only if an event was really built.
        if (e) lastTimeSign = static_cast<uint32_t>(e->Pointr);
        return e;
    }
    if (rbKeySign->isChecked())
        return KeySignatureEvent(when, channel, cbKey->currentIndex(), cbMajMin->currentIndex() == 1);
    const std::pair<QRadioButton*, int> texts[] = {
        {rbText, song::metaText},           {rbCopyright, song::metaCopyright},
        {rbTrackname, song::metaTrackName}, {rbInstrument, song::metaInstrument},
        {rbLyrics, song::metaLyric},        {rbMarker, song::metaMarker}};
    // The option handlers leave at most one option checked, so the order of the table does not
    // matter.
    for (const auto& [option, type] : texts) {
        if (!option->isChecked()) continue;
        const std::optional<QString> text = AskText(this, "New META message", "Text", "?");
        // Cancelling leaves before the track name or the song's messages are touched. An empty but
        // confirmed text is not a cancel and goes on.
        if (!text) return std::nullopt;
        // toStdString yields UTF-8, so the byte count can exceed the number of characters typed.
        const std::string bytes = text->toStdString();
        if (type == song::metaTrackName) {
            // The name of a track is kept with the track; that is what the file gets.
            Tracks[track_].TrName = bytes;
            doc_.TrackChanged(track_, mainwindow::TrackValue::Name);
        }
        return TextMetaEvent(when, channel, type, MidiIO->NewMessage(bytes));
    }
    return std::nullopt;
}

// The event is built before the TrackEdit is opened, as building may show a message or ask for
// text and can end with nothing to insert. The commit comes before the added callback, so that the
// callback finds the event in the track, and accept closes the dialog last.
void TNewEventFrm::btnAddClick()
{
    if (!IsMidiTrack(track_) || !MidiIO) return;
    const std::optional<song::TrackDataRec> event = BuildEvent();
    if (!event) return; // a cancelled text leaves the dialog open
    mainwindow::TrackEdit edit(doc_, track_);
    // No edit could be opened for the track; the dialog stays open and nothing is inserted.
    if (!edit) return;
    InsertEvent(edit.Data(), *event);
    edit.Commit();
    if (added) added();
    accept();
}

} // namespace editors::ui
