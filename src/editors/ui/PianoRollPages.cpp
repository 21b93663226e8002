// The note-tool pages of the piano roll's page control: "Copy / Paste", "Batch edit" and
// "Edit track". Their commands are in PianoRollBatch.cpp and PianoRollCopy.cpp.
#include "editors/ui/BbtEdits.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/PianoRollForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace editors::ui {

namespace {

// The checked state is set before the caller puts the button in a QButtonGroup. Radio buttons
// under one parent that are in no group yet exclude each other automatically, so the order of
// creating and grouping them matters when two sets share a parent.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& text, bool checked = false)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    r->setChecked(checked);
    return r;
}

// The text "0" stands until code elsewhere in the form writes a count. The minimum width keeps the
// sunken panel from changing size while the number is short.
QLabel* Counter(QWidget* parent, const char* name)
{
    auto* l = new QLabel("0", parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(60);
    return l;
}

} // namespace

// Only builds widgets and sets their starting state. ConnectToolPages attaches the handlers later,
// so nothing done here can run a command.
void TPianoRollForm::BuildCopyPage(QWidget* page)
{
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 2);
    stSelectedHint = new QLabel(page);
    stSelectedHint->setObjectName("stSelectedHint");
    stSelectedHint->setWordWrap(true);
    stSelectedHint->setMinimumWidth(220);
    h->addWidget(stSelectedHint);

    auto* group = new QGroupBox("Copy to buffer", page);
    auto* g = new QGridLayout(group);
    g->setVerticalSpacing(0);
    // One group spans the three buffers and the clipboard button added below, so exactly one copy
    // target is checked at a time.
    auto* buffers = new QButtonGroup(group);
    const char* names[] = {"rbBuf_1", "rbBuf_2", "rbBuf_3"};
    const char* counters[] = {"stBuf1", "stBuf2", "stBuf3"};
    for (size_t i = 0; i < 3; ++i) {
        // The index counts from 0 but the label from 1: i = 0 gives "# 1", which is also the
        // target checked at the start.
        rbBuf[i] = Radio(group, names[i], QString("# %1").arg(i + 1), i == 0);
        stBuf[i] = Counter(group, counters[i]);
        buffers->addButton(rbBuf[i]);
        g->addWidget(rbBuf[i], static_cast<int>(i), 0);
        g->addWidget(stBuf[i], static_cast<int>(i), 1);
    }
    // Row 3 follows the buffer rows 0 to 2. The clipboard is not part of rbBuf, so code that loops
    // over that array has to treat it separately.
    rbClipboard = Radio(group, "rbClipboard", "Windows clipboard");
    stClipboard = Counter(group, "stClipboard");
    buffers->addButton(rbClipboard);
    g->addWidget(rbClipboard, 3, 0);
    g->addWidget(stClipboard, 3, 1);
    h->addWidget(group);

    // Created without a parent because it is nested. The addLayout call at the end hands it to the
    // page's layout, which then owns it.
    auto* v = new QGridLayout;
    btnCopyNow = Button(page, "btnCopyNow", "Copy selected events");
    btnPasteNow = Button(page, "btnPasteNow", "Paste copied events");
    // Both commands start disabled, since nothing is selected or copied yet. btnSelAllClick is one
    // of the places that enables copying.
    btnCopyNow->setEnabled(false);
    btnPasteNow->setEnabled(false);
    cbCopyNotes = Check(page, "cbCopyNotes", "Copy notes", true);
    cbCopyProgs = Check(page, "cbCopyProgs", "Copy Program changes");
    cbCopyCtrls = Check(page, "cbCopyCtrls", "Copy all Controllers");
    cbCopyCurrCtrl = Check(page, "cbCopyCurrCtrl", "Copy current Controller:");
    laCurrentCtrl = new QLabel("None", page);
    laCurrentCtrl->setObjectName("laCurrentCtrl");
    v->addWidget(btnCopyNow, 0, 0);
    v->addWidget(btnPasteNow, 1, 0);
    v->addWidget(cbCopyNotes, 0, 1);
    v->addWidget(cbCopyProgs, 1, 1);
    v->addWidget(cbCopyCtrls, 2, 1);
    v->addWidget(cbCopyCurrCtrl, 3, 1);
    v->addWidget(laCurrentCtrl, 3, 2);
    // Column 3 holds no widget. It takes the spare width, so the buttons and check boxes stay
    // packed to the left.
    v->setColumnStretch(3, 1);
    h->addLayout(v, 1);
}

void TPianoRollForm::BuildBatchPage(QWidget* page)
{
    auto* g = new QGridLayout(page);
    g->setContentsMargins(2, 2, 2, 2);
    g->setVerticalSpacing(1);
    rgWhichEvents = new QComboBox(page);
    rgWhichEvents->setObjectName("rgWhichEvents");
    // The order of the items is fixed by their use: PRPageControlChange selects index 0 for the
    // whole track and index 1 for the selected notes. A new entry in front would change what those
    // numbers mean.
    rgWhichEvents->addItems({"The whole track (ALL notes)", "Selected notes only"});
    // The choice makes sense only when something is selected, so PRPageControlChange enables the
    // box when it finds selected events and disables it again when there are none.
    rgWhichEvents->setEnabled(false);
    btnDeleteNotes = Button(page, "btnDeleteNotes", "Delete ALL or selected notes");
    cbApplyToAll = Check(page, "cbApplyToAll", "Apply to all tracks");
    g->addWidget(new QLabel("Select which notes to modify", page), 0, 0);
    g->addWidget(rgWhichEvents, 0, 1, 1, 2);
    g->addWidget(cbApplyToAll, 0, 3);
    g->addWidget(btnDeleteNotes, 0, 4, 1, 2);

    // The list gets no entries here. Its choice and the "Dotted" box go to the same handler,
    // because a dot changes the length that the chosen entry stands for.
    cbNoteLengths = new QComboBox(page);
    cbNoteLengths->setObjectName("cbNoteLengths");
    cbDot = Check(page, "cbDot", "Dotted");
    edLength = Spin(page, "edLength", 0, 32000, 120);
    btnChangeLength = Button(page, "btnChangeLength", "Apply");
    g->addWidget(new QLabel("Note length", page), 1, 0);
    g->addWidget(cbNoteLengths, 1, 1);
    g->addWidget(cbDot, 1, 2);
    g->addWidget(edLength, 1, 3);
    g->addWidget(btnChangeLength, 1, 4);

    // The lowest velocity is 1, not 0, because MIDI treats a note-on with velocity 0 as a
    // note-off. The field beside it is an offset, so it also takes negative values and 0, which
    // changes nothing.
    edVelocity = Spin(page, "edVelocity", 1, 127, 1);
    btnVelocity = Button(page, "btnVelocity", "Apply");
    edVelAddSub = Spin(page, "edVelAddSub", -127, 127, 0);
    btnVelAddSub = Button(page, "btnVelAddSub", "Apply");
    g->addWidget(new QLabel("Set velocity", page), 2, 0);
    g->addWidget(edVelocity, 2, 1);
    g->addWidget(btnVelocity, 2, 2);
    g->addWidget(new QLabel("Add to velocity", page), 2, 3);
    g->addWidget(edVelAddSub, 2, 4);
    g->addWidget(btnVelAddSub, 2, 5);

    // An offset in semitones. The range covers the largest possible move, from MIDI note 0 to 127
    // or back.
    edNote = Spin(page, "edNote", -127, 127, 0);
    btnMoveUpDn = Button(page, "btnMoveUpDn", "Apply");
    g->addWidget(new QLabel("Move notes up/down (semitones)", page), 3, 0);
    g->addWidget(edNote, 3, 1);
    g->addWidget(btnMoveUpDn, 3, 2);
    g->setColumnStretch(6, 1);
}

void TPianoRollForm::BuildTrackPage(QWidget* page)
{
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(2, 2, 2, 2);

    auto* shift = new QGroupBox("Move events in time", page);
    auto* s = new QGridLayout(shift);
    s->setVerticalSpacing(0);
    // This row is a distance, so 0 bars is a valid entry, whereas the limit further down is a
    // position in the song and its bars count from 1. That is why the two BbtEdits get different
    // counters.
    spedShiftBars = Spin(shift, "spedShiftBars", 0, 100000);
    spedShiftBeats = Spin(shift, "spedShiftBeats", -1, 5);
    spedShiftTicks = Spin(shift, "spedShiftTicks", -1, 100000);
    // Joins the three spin boxes into one value with a single changed signal. It is a child of the
    // form, not of the group box, and ConnectToolPages needs it to exist.
    shiftAmount_ = new BbtEdits(spedShiftBars, spedShiftBeats, spedShiftTicks, BarBeatTick::Amount(), this);
    auto* direction = new QButtonGroup(shift);
    rbShiftBack = Radio(shift, "rbShiftBack", "towards start", true);
    rbShiftForw = Radio(shift, "rbShiftForw", "towards end");
    // These two must be grouped before rbMoveAll is created checked. They share its parent, and
    // while ungrouped they would be auto-exclusive with it, so checking rbMoveAll would uncheck
    // rbShiftBack.
    direction->addButton(rbShiftBack);
    direction->addButton(rbShiftForw);
    auto* which = new QButtonGroup(shift);
    rbMoveAll = Radio(shift, "rbMoveAll", "Move all events", true);
    rbMoveBelowLimit = Radio(shift, "rbMoveBelowLimit", "Move events BELOW the limit");
    rbMoveAboveLimit = Radio(shift, "rbMoveAboveLimit", "Move events ABOVE the limit");
    for (QRadioButton* r : {rbMoveAll, rbMoveBelowLimit, rbMoveAboveLimit})
        which->addButton(r);
    // Independent of rbMoveAll despite the similar name: the radio buttons choose which events
    // move by their time, this box chooses whether other tracks take part.
    cbMoveAll = Check(shift, "cbMoveAll", "Apply to all tracks");
    spedLimitBar = Spin(shift, "spedLimitBar", 1, 100000, 1);
    spedLimitBeat = Spin(shift, "spedLimitBeat", 0, 5, 1);
    spedLimitTicks = Spin(shift, "spedLimitTicks", -1, 100000);
    limitTime_ = new BbtEdits(spedLimitBar, spedLimitBeat, spedLimitTicks, SongCounter(), this);
    btnApplyShift = Button(shift, "btnApplyShift", "Apply");
    btnApplyShift->setEnabled(false);
    s->addWidget(new QLabel("Bars, beats, ticks", shift), 0, 0);
    s->addWidget(spedShiftBars, 0, 1);
    s->addWidget(spedShiftBeats, 0, 2);
    s->addWidget(spedShiftTicks, 0, 3);
    s->addWidget(rbShiftBack, 1, 0);
    s->addWidget(rbShiftForw, 1, 1, 1, 2);
    s->addWidget(btnApplyShift, 1, 3);
    s->addWidget(rbMoveAll, 2, 0);
    s->addWidget(rbMoveBelowLimit, 2, 1, 1, 2);
    s->addWidget(rbMoveAboveLimit, 2, 3, 1, 2);
    s->addWidget(new QLabel("Limit (bar, beat, tick):", shift), 3, 0);
    s->addWidget(spedLimitBar, 3, 1);
    s->addWidget(spedLimitBeat, 3, 2);
    s->addWidget(spedLimitTicks, 3, 3);
    s->addWidget(cbMoveAll, 3, 4);
    h->addWidget(shift);

    auto* stretch = new QGroupBox("Stretch", page);
    auto* t = new QGridLayout(stretch);
    t->setVerticalSpacing(0);
    // The factor is typed as free text, not stepped in a spin box. The starting value 1 is the
    // neutral factor, which leaves times as they are.
    edStretchAmount = new QLineEdit("1", stretch);
    edStretchAmount->setObjectName("edStretchAmount");
    edStretchAmount->setMaximumWidth(70);
    btnApplyStretch = Button(stretch, "btnApplyStretch", "Apply");
    cbStretchAll = Check(stretch, "cbStretchAll", "Apply to ALL tracks and Markers");
    cbChangedBPM = Check(stretch, "cbChangedBPM", "Change BPM accordingly");
    cbChangedBPM->setEnabled(false);
    t->addWidget(new QLabel("Factor", stretch), 0, 0);
    t->addWidget(edStretchAmount, 0, 1);
    t->addWidget(btnApplyStretch, 0, 2);
    t->addWidget(cbStretchAll, 1, 0, 1, 3);
    t->addWidget(cbChangedBPM, 2, 0, 1, 3);
    h->addWidget(stretch);

    auto* resolution = new QGroupBox("PPQN", page);
    auto* r = new QGridLayout(resolution);
    // The minimum is 1 because ticks per quarter note serve as a time base. The mouse handlers of
    // the form treat a PPQN of 0 as no usable song and return.
    spedPPQN = Spin(resolution, "spedPPQN", 1, 32000, 120);
    btnChangeBPM_PPQN = Button(resolution, "btnChangeBPM_PPQN", "Change BPM to new PPQN");
    r->addWidget(spedPPQN, 0, 0);
    r->addWidget(btnChangeBPM_PPQN, 1, 0);
    h->addWidget(resolution);
    h->addStretch();
}

// Has to run after all three page builders, because it uses their widgets and both BbtEdits
// objects. Buttons are connected through clicked, which setChecked does not emit, so code can
// change a button's state without starting its command.
void TPianoRollForm::ConnectToolPages()
{
    // The index is captured by value, as the loop variable is gone when a click arrives. Clicking
    // "# 2" therefore calls rbBufClick(1).
    for (size_t i = 0; i < 3; ++i)
        connect(rbBuf[i], &QRadioButton::clicked, this, [this, i] { rbBufClick(static_cast<int>(i)); });
    connect(rbClipboard, &QRadioButton::clicked, this, [this] { rbClipboardClick(); });
    connect(btnCopyNow, &QPushButton::clicked, this, [this] { btnCopyNowClick(); });
    connect(btnPasteNow, &QPushButton::clicked, this, [this] { btnPasteNowClick(); });
    connect(cbCopyCurrCtrl, &QCheckBox::clicked, this, [this] { cbCopyCurrCtrlClick(); });

    // The activated signal comes only from a choice by the user, not from setCurrentIndex.
    // Applying to all tracks is offered only together with the whole-track choice.
    connect(rgWhichEvents, &QComboBox::activated, this,
            [this] { cbApplyToAll->setEnabled(Which() == WhichNotes::All); });
    connect(btnDeleteNotes, &QPushButton::clicked, this, [this] { btnDeleteNotesClick(false); });
    connect(cbNoteLengths, &QComboBox::activated, this, [this] { cbNoteLengthsChange(); });
    connect(cbDot, &QCheckBox::clicked, this, [this] { cbNoteLengthsChange(); });
    connect(btnChangeLength, &QPushButton::clicked, this, [this] { btnChangeLengthClick(); });
    // Both velocity buttons share one handler. The flag is false for the fixed value and true for
    // the amount to add.
    connect(btnVelocity, &QPushButton::clicked, this, [this] { btnVelocityClick(false); });
    connect(btnVelAddSub, &QPushButton::clicked, this, [this] { btnVelocityClick(true); });
    connect(btnMoveUpDn, &QPushButton::clicked, this, [this] { btnMoveUpDnClick(); });

    connect(shiftAmount_, &BbtEdits::changed, this, [this] { spedShiftBarsChange(); });
    connect(limitTime_, &BbtEdits::changed, this, [this] { spedLimitBarChange(); });
    connect(btnApplyShift, &QPushButton::clicked, this, [this] { btnApplyShiftClick(); });
    connect(btnApplyStretch, &QPushButton::clicked, this, [this] { btnApplyStretchClick(); });
    connect(cbStretchAll, &QCheckBox::clicked, this, [this] { cbStretchAllClick(); });
    // valueChanged also fires when code sets the value, for example to show a song's PPQN. The
    // handler runs only if the box has the focus or its "byUser" property is true; an unset
    // property reads as false.
    connect(spedPPQN, &QSpinBox::valueChanged, this, [this] {
        if (spedPPQN->hasFocus() || spedPPQN->property("byUser").toBool()) spedPPQNChange();
    });
    connect(btnChangeBPM_PPQN, &QPushButton::clicked, this, [this] { btnChangeBPM_PPQNClick(); });
}

} // namespace editors::ui
