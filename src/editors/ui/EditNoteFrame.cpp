/*
 * Shows the piano roll's selected note as position, key, velocity and length, and passes edits of
 * them back to the piano roll form. ShowSelectedNote loads the fields from the song's track data,
 * and SetNumbers derives the bar, beat, tick and the named length from them. Edits come together
 * in ApplyNoteTime, which sends all the values in one call, so the fields must be loaded before an
 * edit makes sense. Updating is raised while code fills the fields, so that loading a note is not
 * taken for an edit. NoteWhen holds the note's absolute time between these steps.
 */
#include "editors/ui/EditNoteFrame.h"

#include "editors/ui/BbtEdits.h"
#include "editors/ui/FormControls.h"
#include "editors/BatchTools.h"
#include "editors/ui/NoteGrid.h"
#include "editors/ui/PianoRollForm.h"
#include "platform/IniFile.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cmath>

namespace editors::ui {


TEditNoteFrame::TEditNoteFrame(TPianoRollForm& roll, std::string settingsFile, QWidget* parent)
    : QWidget(parent), roll_(roll), settingsFile_(std::move(settingsFile))
{
    setObjectName("EditNoteFrame");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    GroupBox = new QGroupBox("Edit selected note", this);
    GroupBox->setObjectName("GroupBox");
    auto* grid = new QGridLayout(GroupBox);
    grid->setContentsMargins(4, 2, 4, 2);
    spedBar = Spin(GroupBox, "spedBar", 1, 100000);
    spedBeat = Spin(GroupBox, "spedBeat", 0, 5);
    spedTicks = Spin(GroupBox, "spedTicks", -1, 96);
    btnWhen = new QPushButton("Apply", GroupBox);
    btnWhen->setObjectName("btnWhen");
    btnWhen->setEnabled(false);
    spedNote = Spin(GroupBox, "spedNote", 0, 127);
    spedVel = Spin(GroupBox, "spedVel", 1, 127);
    spedLength = Spin(GroupBox, "spedLength", 0, INT_MAX);
    cbNoteLengths = new QComboBox(GroupBox);
    cbNoteLengths->setObjectName("cbNoteLengths");
    cbDot = new QCheckBox("Dot", GroupBox);
    cbDot->setObjectName("cbDot");
    auto apply = [this](const char* name) {
        auto* b = new QPushButton("Apply", GroupBox);
        b->setObjectName(name);
        b->setEnabled(false);
        return b;
    };
    btnApplyNote = apply("btnApplyNote");
    btnApplyVel = apply("btnApplyVel");
    btnApplyLength = apply("btnApplyLength");
    grid->addWidget(new QLabel("Bar:Beat:Tick", GroupBox), 0, 0);
    grid->addWidget(spedBar, 0, 1);
    grid->addWidget(spedBeat, 0, 2);
    grid->addWidget(spedTicks, 0, 3);
    grid->addWidget(btnWhen, 0, 4);
    grid->addWidget(new QLabel("Note", GroupBox), 1, 0);
    grid->addWidget(spedNote, 1, 1);
    grid->addWidget(btnApplyNote, 1, 2);
    grid->addWidget(new QLabel("Velocity", GroupBox), 1, 3);
    grid->addWidget(spedVel, 1, 4);
    grid->addWidget(btnApplyVel, 1, 5);
    grid->addWidget(new QLabel("Length", GroupBox), 2, 0);
    grid->addWidget(spedLength, 2, 1);
    grid->addWidget(cbNoteLengths, 2, 2);
    grid->addWidget(cbDot, 2, 3);
    grid->addWidget(btnApplyLength, 2, 4);
    outer->addWidget(GroupBox);

    auto* side = new QVBoxLayout;
    btnDuplicate = new QPushButton("Duplicate", this);
    btnDuplicate->setObjectName("btnDuplicate");
    btnDuplicate->setToolTip("Insert note copy one key above");
    btnLocate = new QPushButton("Locate", this);
    btnLocate->setObjectName("btnLocate");
    btnLocate->setToolTip("Scroll to show the selected not in the piano roll");
    cbInsertWhenMove = new QCheckBox("Insert new note when moving notes and clicking in empty space", this);
    cbInsertWhenMove->setObjectName("cbInsertWhenMove");
    cbInsertWhenMove->setChecked(true);
    cbSnapLengthToGrid = new QCheckBox("Snap end to grid (and not length)", this);
    cbSnapLengthToGrid->setObjectName("cbSnapLengthToGrid");
    cbSnapLengthToGrid->setChecked(true);
    side->addWidget(btnDuplicate);
    side->addWidget(btnLocate);
    side->addWidget(cbInsertWhenMove);
    side->addWidget(cbSnapLengthToGrid);
    side->addStretch();
    outer->addLayout(side);
    outer->addStretch();

    time_ = new BbtEdits(spedBar, spedBeat, spedTicks, SongCounter(), this);
    // A new position waits for the Apply button, while key, velocity and length take effect as
    // they change. Updating keeps the button off when the fields are only being loaded.
    connect(time_, &BbtEdits::changed, this, [this] {
        if (!Updating) btnWhen->setEnabled(true);
    });
    connect(btnWhen, &QPushButton::clicked, this, [this] {
        ApplyNoteTime();
        btnWhen->setEnabled(false);
    });
    // valueChanged also fires when code sets a value, so ApplyNoteTime has to test Updating. A
    // change here sends the position fields too, even if their own Apply button was not pressed
    // yet.
    for (QSpinBox* s : {spedNote, spedVel, spedLength})
        connect(s, &QSpinBox::valueChanged, this, [this] { ApplyNoteTime(); });
    // activated and clicked come from the user only, so SetNumbers can set the list and the dot
    // without starting an edit.
    connect(cbNoteLengths, &QComboBox::activated, this, [this] { cbNoteLengthsChange(); });
    connect(cbDot, &QCheckBox::clicked, this, [this] { cbNoteLengthsChange(); });
    connect(btnDuplicate, &QPushButton::clicked, this, [this] { btnDuplicateClick(); });
    connect(btnLocate, &QPushButton::clicked, this, [this] { btnLocateClick(); });
    connect(cbInsertWhenMove, &QCheckBox::clicked, this, [this](bool on) { WriteOption("Insert When Move", on); });
    connect(cbSnapLengthToGrid, &QCheckBox::clicked, this, [this](bool on) { WriteOption("Snap end to grid", on); });
    // The length table has to be filled first, since showing a note looks its length up there.
    // Track 0 leaves the fields at their defaults and disabled.
    SetStandardLengths();
    ShowSelectedNote(0);
}

void TEditNoteFrame::WriteOption(const char* key, bool value)
{
    // Without a settings file the option lasts only as long as the check box does.
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteBool("Pianoroll", key, value);
}

// Fills the list and lengthTicks_ in step: the index of an item is also the index of its ticks.
// The ticks depend on the song's PPQN at the time of the call.
void TEditNoteFrame::SetStandardLengths()
{
    const int ppqn = song::MidiIO ? SafePpqn(song::MidiIO->PPQN) : kDefaultPpqn;
    const QSignalBlocker block(cbNoteLengths);
    cbNoteLengths->clear();
    lengthTicks_.clear();
    for (const StandardLength& l : StandardLengths(ppqn)) {
        cbNoteLengths->addItem(QString::fromStdString(l.text));
        lengthTicks_.push_back(l.ticks);
    }
    // A combo box selects its first item by itself when it is filled, so the selection is taken
    // back.
    cbNoteLengths->setCurrentIndex(-1);
}

void TEditNoteFrame::EnableNote(bool on)
{
    GroupBox->setEnabled(on);
    btnDuplicate->setEnabled(on);
    btnLocate->setEnabled(on);
}

// Tracks count from 1. A track out of range, no selection or an event index past the end of the
// data leaves the group disabled with default values.
void TEditNoteFrame::ShowSelectedNote(int track)
{
    Updating = true;
    EnableNote(false);
    int key = 0, vel = 1;
    int32_t length = 0;
    NoteWhen = 0;
    if (track >= 1 && track <= song::NumMidiTracks) {
        const song::TrackInfoRec& row = song::Tracks[track];
        const uint32_t ix = row.SelNote.EventNr;
        if (!row.Data.empty() && ix != song::NoNoteOff && ix < row.Data.size()) {
            EnableNote(true);
            const song::TrackDataRec& e = row.Data[ix];
            key = e.Note;
            vel = e.Vel;
            // The length comes from the selection record, as the other values come from the event
            // itself.
            length = row.SelNote.Length0;
            NoteWhen = static_cast<uint32_t>(std::max(e.When, 0));
        }
    }
    spedNote->setValue(key);
    spedVel->setValue(std::max(vel, 1));
    spedLength->setValue(std::max(length, 0));
    SetNumbers();
    Updating = false;
}

void TEditNoteFrame::SetNumbers()
{
    const song::TMidiIO* io = song::MidiIO.get();
    if (!io || io->BarSize == 0) return;
    // The callers may have raised Updating already and still need it afterwards, so the old state
    // is put back instead of false.
    const bool wasUpdating = Updating;
    Updating = true;
    int32_t bar = 1, beat = 1, tick = 0;
    io->GetBarBeatTick(NoteWhen, bar, beat, tick);
    if (bar < 1 || bar > 32767 || beat < 1 || beat > 32767 || tick < 0 || tick > 32767) bar = beat = 1, tick = 0;
    time_->SetCounter(SongCounter());
    time_->Set(bar, beat, tick);

    const QSignalBlocker block(cbNoteLengths);
    const int32_t length = spedLength->value();
    cbDot->setChecked(false);
    int pick = -1;
    auto it = std::find(lengthTicks_.begin(), lengthTicks_.end(), length);
    if (it != lengthTicks_.end()) {
        pick = static_cast<int>(it - lengthTicks_.begin());
    } else {
        // Without an exact match, the entry after the first one shorter than the length is picked,
        // and Dot is set if one and a half times that entry gives the length. If the first entry
        // below 720 is 640 and the next is 480, 480 is picked and dotted, as 480 * 1.5 = 720. When
        // nothing fits, the entry is still shown, without the dot.
        for (size_t i = 0; i + 1 < lengthTicks_.size(); ++i)
            if (lengthTicks_[i] < length) {
                pick = static_cast<int>(i) + 1;
                cbDot->setChecked(std::nearbyint(lengthTicks_[i + 1] * 1.5) == length);
                break;
            }
    }
    cbNoteLengths->setCurrentIndex(pick);
    Updating = wasUpdating;
}

// Follows a drag by changing the length alone: the position is worked out again from the NoteWhen
// already held, and nothing is sent to the piano roll.
void TEditNoteFrame::ShowDraggedLength(int32_t length)
{
    Updating = true;
    EnableNote(true);
    spedLength->setValue(length);
    SetNumbers();
    Updating = false;
}

void TEditNoteFrame::ApplyNoteTime()
{
    if (Updating || !song::MidiIO) return;
    // Bar and beat give the start of the beat, and the ticks are added to it. The clamp comes
    // before the cast because 65536 would otherwise wrap to 0; a tick of -1, which the field
    // allows, counts as 0.
    NoteWhen = song::MidiIO->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(time_->Bar(), 0, 65535)),
                                                static_cast<uint16_t>(std::clamp(time_->Beat(), 0, 65535))) +
               static_cast<uint32_t>(std::max(time_->Tick(), 0));
    roll_.EditNoteApply(spedNote->value(), spedVel->value(), spedLength->value(), NoteWhen);
}

void TEditNoteFrame::cbNoteLengthsChange()
{
    const int i = cbNoteLengths->currentIndex();
    // Toggling Dot with no length chosen gives index -1 and changes nothing.
    if (i < 0 || static_cast<size_t>(i) >= lengthTicks_.size()) return;
    double length = lengthTicks_[static_cast<size_t>(i)];
    if (cbDot->isChecked()) length = std::nearbyint(length * 1.5);
    {
        // Unblocked, the new value would call ApplyNoteTime by itself and the call below would
        // make a second edit. A dotted 480 is sent once, as 720.
        const QSignalBlocker block(spedLength);
        spedLength->setValue(static_cast<int>(length));
    }
    ApplyNoteTime();
}

void TEditNoteFrame::btnDuplicateClick()
{
    // Uses the time last shown or applied, so a position typed but not applied does not move the
    // copy.
    roll_.DuplicateNote(NoteWhen, spedNote->value() + 1, spedVel->value(), spedLength->value());
}

void TEditNoteFrame::btnLocateClick()
{
    const song::TMidiIO* io = song::MidiIO.get();
    if (!io || song::NumMidiTracks <= 0 || io->PPQN == 0 || io->BarSize == 0) return;
    // Reads the position fields rather than NoteWhen and leaves the ticks out, so the view goes to
    // the start of the beat.
    roll_.ScrollToEventPos(io->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(time_->Bar(), 0, 65535)),
                                                  static_cast<uint16_t>(std::clamp(time_->Beat(), 0, 65535))),
                           false);
    TNoteGrid* grid = roll_.ScrollBox1;
    const int range = std::max(0, grid->ContentHeight() - grid->ViewHeight());
    // Rows run downwards from key 120, and half the view height is taken off to centre the note.
    // Key 60 with rows of 10 and a view of 200 gives 600 - 100 = 500; the clamp keeps notes near
    // either end within the scroll range.
    grid->SetScrollY(std::clamp(roll_.RowHeight * (120 - spedNote->value()) - grid->ViewHeight() / 2, 0, range));
    roll_.SetStartStopImages();
}

} // namespace editors::ui
