/*
 * Lets the user choose a source, a place and a shift amount, then writes the notes, or empty
 * space, into the song. The paste position is the piano roll's CursorPos, not a copy held here:
 * the time edits write to it through PositionChanged, and SetPosition reads it back into them.
 * UseBuffer and the radio buttons name the source, which Source turns into events and their ppqn.
 * The amount has three parts that have to change together: the spin box in ticks, the text beside
 * it, and the tags that remember the previous step.
 */
#include "editors/ui/PastePosForm.h"

#include "editors/EventInsert.h"
#include "editors/NoteClipboard.h"
#include "editors/ui/BbtEdits.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/PianoRollForm.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <optional>

namespace editors::ui {

using platform::qt::MessageBoxes;
using song::MidiIO;
using song::Tracks;

namespace {

// The tag is the value UseBuffer takes on a click: 0 to 2 index the roll's buffers, -1 is the
// clipboard and -2 means no source.
QRadioButton* SourceButton(QWidget* parent, const char* name, const QString& text, int tag)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    r->setProperty("tag", tag);
    return r;
}

} // namespace

TPastePosForm::TPastePosForm(TPianoRollForm& roll) : QDialog(&roll), roll_(roll)
{
    setObjectName("PastePosForm");
    // The dialog must not block the piano roll, since a click in the roll can set the paste
    // position while it is open.
    setModal(false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* g = new QGridLayout(this);

    auto* position = new QGroupBox("Paste position", this);
    auto* p = new QGridLayout(position);
    spedTrack = Spin(position, "spedTrack", 1, 255, 1);
    spedBar = Spin(position, "spedBar", 1, 100000, 1);
    spedBeat = Spin(position, "spedBeat", 0, 5, 1);
    spedTicks = Spin(position, "spedTicks", -1, 100000);
    time_ = new BbtEdits(spedBar, spedBeat, spedTicks, SongCounter(), this);
    btnAtFirstEvent = Button(position, "btnAtFirstEvent", "At first selected event ");
    p->addWidget(new QLabel("Destination track:", position), 0, 0);
    p->addWidget(spedTrack, 0, 1);
    p->addWidget(new QLabel("Bars", position), 1, 0);
    p->addWidget(spedBar, 1, 1);
    p->addWidget(new QLabel("Beats", position), 2, 0);
    p->addWidget(spedBeat, 2, 1);
    p->addWidget(new QLabel("Tick fractions", position), 3, 0);
    p->addWidget(spedTicks, 3, 1);
    p->addWidget(btnAtFirstEvent, 4, 0, 1, 2);
    p->addWidget(new QLabel("You can also click in the Pianoroll to define the paste position", position), 5,
                 0, 1, 2);
    g->addWidget(position, 0, 0, 2, 1);

    auto* insert = new QGroupBox("Insert node", this);
    auto* i = new QGridLayout(insert);
    cbInsert = Check(insert, "cbInsert", "Insert and shift notes and do NOT merge");
    cbShiftAllTracks = Check(insert, "cbShiftAllTracks", "Shift notes for ALL tracks", true);
    // Ticked but disabled: it has an effect just when cbInsert is on, and cbInsertClick enables
    // it.
    cbShiftAllTracks->setEnabled(false);
    cbShiftBars = Check(insert, "cbShiftBars", "Shift whole bars");
    cbShiftBars->setEnabled(false);
    edShiftAmount = new QLineEdit("0", insert);
    edShiftAmount->setObjectName("edShiftAmount");
    edShiftAmount->setReadOnly(true);
    edShiftAmount->setEnabled(false);
    // Amounts are ticks; whole songs fit (no 16-bit limit), and space is only ever inserted.
    udShiftAmount = Spin(insert, "udShiftAmount", 0, INT32_MAX);
    udShiftAmount->setEnabled(false);
    i->addWidget(cbInsert, 0, 0, 1, 2);
    i->addWidget(cbShiftAllTracks, 1, 0, 1, 2);
    i->addWidget(cbShiftBars, 2, 0, 1, 2);
    i->addWidget(new QLabel("Shift amount", insert), 3, 0);
    i->addWidget(edShiftAmount, 3, 1);
    i->addWidget(udShiftAmount, 3, 2);
    i->addWidget(new QLabel(" Increase shift amount if overlapping notes are not correctly handled.", insert),
                 4, 0, 1, 3);
    g->addWidget(insert, 0, 1);

    gbManipulations = new QGroupBox("Inserted note manipulations", this);
    auto* m = new QGridLayout(gbManipulations);
    spedNoteShift = Spin(gbManipulations, "spedNoteShift", -64, 64, 0);
    m->addWidget(new QLabel("Move notes up/down:", gbManipulations), 0, 0);
    m->addWidget(spedNoteShift, 0, 1);
    g->addWidget(gbManipulations, 1, 1);

    auto* sourceBox = new QGroupBox("Source buffer", this);
    auto* s = new QHBoxLayout(sourceBox);
    auto* sources = new QButtonGroup(sourceBox);
    rbNone = SourceButton(sourceBox, "rbNone", "Empty", -2);
    rbBuf1 = SourceButton(sourceBox, "rbBuf1", "# 1", 0);
    rbBuf2 = SourceButton(sourceBox, "rbBuf2", "# 2", 1);
    rbBuf3 = SourceButton(sourceBox, "rbBuf3", "# 3", 2);
    rbClipboard = SourceButton(sourceBox, "rbClipboard", "Clipboard", -1);
    rbNone->setChecked(true);
    for (QRadioButton* r : {rbNone, rbBuf1, rbBuf2, rbBuf3, rbClipboard}) {
        sources->addButton(r);
        s->addWidget(r);
        // clicked, unlike toggled, is not emitted by setChecked, so showEvent can preselect a
        // button without running SourceClick.
        connect(r, &QRadioButton::clicked, this, [this, r] { SourceClick(r); });
    }
    for (QRadioButton* r : {rbBuf1, rbBuf2, rbBuf3})
        r->setEnabled(false);
    g->addWidget(sourceBox, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    btnOK = Button(this, "btnOK", "&Paste");
    btnCancel = Button(this, "btnCancel", "&Close");
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    g->addLayout(buttons, 3, 0, 1, 2);

    connect(time_, &BbtEdits::changed, this, [this] { PositionChanged(); });
    connect(btnAtFirstEvent, &QPushButton::clicked, this, [this] { btnAtFirstEventClick(); });
    connect(cbInsert, &QCheckBox::clicked, this, [this] { cbInsertClick(); });
    connect(cbShiftBars, &QCheckBox::clicked, this, [this] { SetPosition(); });
    // valueChanged is also emitted when code sets the value. showing_ marks those cases, so that
    // udShiftAmountClick answers the user alone.
    connect(udShiftAmount, &QSpinBox::valueChanged, this, [this] {
        if (!showing_) udShiftAmountClick();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    setWindowTitle("Paste notes (Insert or Merge)");
}

// Brings the dialog, which may have been shown before, in line with the present song, track and
// buffers. UpdatePasteOptions runs before SetPosition, because SetPosition replaces the default
// amount when the source has events.
void TPastePosForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const int ppqn = MidiIO ? std::max(MidiIO->PPQN, 1) : 96;
    // The maximum is set before the value, since a spin box cuts a value to its present range.
    spedTrack->setMaximum(std::max(song::NumMidiTracks, 1));
    spedTrack->setValue(std::max(roll_.EditTrack(), 1));
    spedTicks->setMaximum(ppqn);
    time_->SetCounter(SongCounter());
    UseBuffer = roll_.BufferNr;
    QRadioButton* buffers[] = {rbBuf1, rbBuf2, rbBuf3};
    for (size_t b = 0; b < 3; ++b)
        buffers[b]->setEnabled(!roll_.Buffers.events[b].empty());
    // An empty or unknown buffer falls back to the clipboard, and from there to no source. With
    // BufferNr 1 and that buffer empty, UseBuffer becomes -1; if the clipboard has no notes
    // either, rbNone is checked and it ends as -2.
    if (UseBuffer >= 0 && (UseBuffer > 2 || roll_.Buffers.events[static_cast<size_t>(UseBuffer)].empty()))
        UseBuffer = -1;
    QString text;
    int version = 0;
    rbClipboard->setEnabled(roll_.NotesInClipboard(text, version) > 0);
    if (UseBuffer < 0)
        (rbClipboard->isEnabled() ? rbClipboard : rbNone)->setChecked(true);
    else
        buffers[UseBuffer]->setChecked(true);
    if (rbNone->isChecked()) UseBuffer = -2;
    UpdatePasteOptions();
    SetPosition();
}

void TPastePosForm::SourceClick(QRadioButton* source)
{
    UseBuffer = source->property("tag").toInt();
    UpdatePasteOptions();
    SetPosition();
}

// The old events are dropped first, so a clipboard without usable notes leaves ClipNotes empty
// rather than stale.
void TPastePosForm::ReadClipboardEvents()
{
    ClipNotes.clear();
    clipSkipped_ = 0;
    QString text;
    int version = 0;
    if (roll_.NotesInClipboard(text, version) <= 0 || version == 0) return;
    clipbrd = text.toStdString();
    // The namespace has to be written out, because the member function of the same name hides the
    // free one.
    const ClipboardEvents got = editors::ReadClipboardEvents(clipbrd, MidiIO ? MidiIO->PPQN : 96);
    ClipNotes = got.events;
    ClipPPQN = got.ppqn;
    clipSkipped_ = got.skipped;
    roll_.NumNotesClipboard = got.count;
}

// Without a source the dialog can still insert empty space: cbInsert is forced on and the amount
// starts at one bar. With a source, the choice between inserting and merging is open again.
void TPastePosForm::UpdatePasteOptions()
{
    if (!MidiIO || MidiIO->BarSize == 0) return;
    if (rbNone->isChecked()) {
        cbInsert->setChecked(true);
        cbInsert->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{edShiftAmount, cbShiftBars, udShiftAmount})
            w->setEnabled(true);
        setWindowTitle("Insert empty space (shift events up)");
        showing_ = true;
        // With a PPQN of 480 and a BarSize of 4 this is 1920 ticks, shown as 001 : 000 : 000.
        udShiftAmount->setValue(MidiIO->PPQN * MidiIO->BarSize);
        showing_ = false;
        ShowAmount(1, 0, 0);
        // udShiftAmountClick compares against these two, so they have to match what was just
        // shown.
        amountTag_ = udShiftAmount->value();
        barsTag_ = 1;
        btnOK->setText("&Insert");
        spedTrack->setEnabled(false);
    } else {
        setWindowTitle("Paste notes (Insert or Merge)");
        cbInsert->setEnabled(true);
        btnOK->setText("&Paste");
        spedTrack->setEnabled(true);
    }
}

void TPastePosForm::cbInsertClick()
{
    const bool on = cbInsert->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbShiftBars, edShiftAmount, udShiftAmount, cbShiftAllTracks})
        w->setEnabled(on);
}

// Returns a borrowed pointer into ClipNotes or the roll's buffers, or null without a source. ppqn
// is left untouched on null, so callers set it to the song's own beforehand.
const song::TArrData* TPastePosForm::Source(int32_t& ppqn)
{
    if (rbClipboard->isChecked()) {
        // Clipboard events are kept between calls and read here just when there are none yet.
        if (ClipNotes.empty()) ReadClipboardEvents();
        ppqn = ClipPPQN;
        return &ClipNotes;
    }
    if (rbNone->isChecked() || UseBuffer < 0 || UseBuffer > 2) return nullptr;
    ppqn = roll_.Buffers.ppqn[static_cast<size_t>(UseBuffer)];
    return &roll_.Buffers.events[static_cast<size_t>(UseBuffer)];
}

void TPastePosForm::ShowAmount(int bars, int beats, int ticks)
{
    edShiftAmount->setText(QString::fromStdString(song::Fmt("%.3d : %.3d : %.3d", bars, beats, ticks)));
}

// Shows the cursor as bar, beat and tick and, if the source has events, proposes their span as the
// shift amount. With no events it returns early and the amount stays as it was.
void TPastePosForm::SetPosition()
{
    if (!MidiIO || MidiIO->BarSize == 0) return;
    int32_t bar = 1, beat = 1, tick = 0;
    MidiIO->GetBarBeatTick(roll_.CursorPos, bar, beat, tick);
    // The counter is renewed before the time is set, so that the edits work with the present song.
    time_->SetCounter(SongCounter());
    time_->Set(bar, beat, tick);
    int32_t ppqn = MidiIO->PPQN;
    const song::TArrData* source = Source(ppqn);
    const bool any = source && !source->empty();
    btnAtFirstEvent->setEnabled(any);
    gbManipulations->setVisible(any);
    if (!any) return;
    // The source brings its own ppqn, which may differ from the song's, so both are passed.
    const SourceExtent x = ExtentOf(*source, ppqn, MidiIO->PPQN);
    // The clamp matches the spin box's range and makes the casts below lossless.
    const int64_t span = std::clamp<int64_t>(x.Span(), 0, INT32_MAX);
    showing_ = true;
    udShiftAmount->setValue(static_cast<int>(span));
    showing_ = false;
    MidiIO->GetBarBeatTick(static_cast<uint32_t>(span), bar, beat, tick);
    ShowAmount(bar, beat, tick);
    amountTag_ = udShiftAmount->value();
    barsTag_ = bar;
}

// In whole-bar mode the spin box's new value gives just a direction. From 1920 ticks and one bar,
// the up arrow gives 1921, which is more than amountTag_, so barsTag_ becomes 2 and the value is
// set to 3840. Otherwise the value stands and just the text is renewed.
void TPastePosForm::udShiftAmountClick()
{
    if (!MidiIO || MidiIO->BarSize == 0) return;
    const int64_t barTicks = int64_t{MidiIO->PPQN} * MidiIO->BarSize;
    if (cbShiftBars->isChecked()) {
        if (udShiftAmount->value() > amountTag_)
            ++barsTag_;
        else if (barsTag_ > 0)
            --barsTag_;
        showing_ = true;
        // The product is made in 64 bits and cut to the spin box's limit, so a high bar count
        // can't overflow.
        udShiftAmount->setValue(static_cast<int>(std::min<int64_t>(barsTag_ * barTicks, INT32_MAX)));
        showing_ = false;
        ShowAmount(barsTag_, 0, 0);
    } else {
        // 2500 ticks at 480 per beat and 4 beats per bar show as 001 : 001 : 100. The ticks can be
        // taken from the full amount because a bar is a whole number of beats.
        const int64_t a = udShiftAmount->value();
        const int64_t beatTicks = std::max(MidiIO->PPQN, 1);
        ShowAmount(static_cast<int>(a / std::max<int64_t>(barTicks, 1)),
                   static_cast<int>((a % std::max<int64_t>(barTicks, 1)) / beatTicks),
                   static_cast<int>(a % beatTicks));
    }
    // The next step is judged against this value, including one that was replaced by whole bars
    // above.
    amountTag_ = udShiftAmount->value();
}

void TPastePosForm::PositionChanged()
{
    if (!MidiIO) return;
    time_->SetCounter(SongCounter());
    const uint32_t at = MidiIO->GetWhenFromBarBeat(double(time_->Bar()), double(time_->Beat()));
    // The sum is made in 64 bits because in unsigned arithmetic a tick of -1 at position 0 would
    // wrap to a huge time; here it is clamped to 0.
    roll_.SetCursorPos(static_cast<uint32_t>(std::clamp<int64_t>(int64_t{at} + time_->Tick(), 0, INT32_MAX)));
    roll_.RepaintGrid();
}

void TPastePosForm::btnAtFirstEventClick()
{
    const song::TArrData* source = nullptr;
    if (UseBuffer < 0) {
        // Reads the clipboard again even if events are already kept, so the button follows its
        // present content.
        ReadClipboardEvents();
        source = &ClipNotes;
    } else if (UseBuffer <= 2) {
        source = &roll_.Buffers.events[static_cast<size_t>(UseBuffer)];
    }
    if (!source || source->empty()) return;
    // The smallest time is searched for, so the source need not be sorted.
    const auto first = std::min_element(
        source->begin(), source->end(),
        [](const song::TrackDataRec& a, const song::TrackDataRec& b) { return a.When < b.When; });
    // A negative time would become huge in the unsigned cast, so it is raised to 0 first.
    roll_.SetCursorPos(static_cast<uint32_t>(std::max(first->When, 0)));
    roll_.RepaintViews();
    roll_.SetStartStopImages();
    SetPosition();
}

// Works in two stages: first it picks the tracks to change, then it edits them one by one.
// Inserting touches all MIDI tracks or just the destination, even with nothing to paste; merging
// touches the destination alone and needs events. The dialog is not closed here, so the user can
// paste again.
void TPastePosForm::btnOKClick()
{
    if (roll_.Document().Files().MidiFileName.empty() || !MidiIO) return;
    roll_.ClearSelNotes();
    const int dest = spedTrack->value();
    const int32_t amount = udShiftAmount->value();
    int32_t ppqn = MidiIO->PPQN;
    const song::TArrData* source = Source(ppqn);
    const bool paste = source && !source->empty() && IsMidiTrack(dest);
    std::vector<int> tracks;
    if (cbInsert->isChecked()) {
        if (cbShiftAllTracks->isChecked()) {
            for (int t = 1; t <= song::NumMidiTracks; ++t)
                tracks.push_back(t);
        } else if (IsMidiTrack(dest)) {
            tracks.push_back(dest);
        }
    } else if (paste) {
        tracks.push_back(dest);
    }
    // Nothing goes beyond the last bar the editors' time edits reach.
    const int32_t latest = LatestEditTick(*MidiIO);
    // Events already dropped while reading the clipboard count as left out too, so the message at
    // the end gives one total.
    int leftOut = paste && rbClipboard->isChecked() ? clipSkipped_ : 0;
    for (int t : tracks) {
        mainwindow::TrackEdit edit(roll_.Document(), t);
        if (!edit) continue;
        // The gap is opened before the events go in; the other way round, the pasted events would
        // be shifted along with the old ones.
        if (cbInsert->isChecked() && amount > 0)
            ShiftEvents(edit.Data(), static_cast<int32_t>(roll_.CursorPos), amount, latest);
        // With several tracks being shifted, the events still go into the destination alone.
        if (paste && t == dest) {
            int late = 0;
            InsertEvents(edit.Data(),
                         PastedEvents(*source, ppqn, MidiIO->PPQN, roll_.CursorPos, Tracks[dest].MidiChnl,
                                      spedNoteShift->value(), latest, &late));
            leftOut += late;
        }
        // The edit is committed before the roll is told about the track; AfterSongChange follows
        // once, after the last track.
        edit.Commit();
        roll_.TrackEdited(t);
    }
    roll_.AfterSongChange();
    if (leftOut > 0)
        MessageBoxes::Info(QString::fromStdString(song::Fmt(
            "%d of the events to paste were left out: their values or times are out of range.", leftOut)));
}

void TPastePosForm::btnCancelClick()
{
    // Dropping the kept events makes the next use of the clipboard read it afresh.
    ClipNotes.clear();
    close();
}

} // namespace editors::ui
