/*
 * Builds the piano roll window and keeps its view state: edit track, zoom, scroll position, play
 * position and marker list. The constructor creates the widgets, connects them and then applies
 * the settings; Init finishes the setup at the first show, and SongOpened resets the state for a
 * song. Zoom and resolution end up in geometry_, and a tick becomes a pixel as tick * QuartWidth /
 * PPQN. FollowTimerTick reads the play position and moves the view through ScrollToEventPos. Edits
 * report to TrackEdited, which refreshes the cached note lengths and repaints. Hooks into the main
 * window are optional and tested before use.
 */
#include "editors/ui/PianoRollForm.h"

#include "editors/EventInsert.h"
#include "editors/ui/BbtEdits.h"
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/KeyboardStrip.h"
#include "editors/ui/MarkerBar.h"
#include "editors/ui/NoteGrid.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/PastePosForm.h"
#include "editors/ui/RollPainter.h"
#include "editors/ui/ScalePanel.h"
#include "mainwindow/ArrFormat.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace editors::ui {

using platform::qt::MessageBoxes;
using song::MidiIO;
using song::NumMidiTracks;
using song::Tracks;

namespace {

constexpr int kDesignMarkerWidth = 150;
// Timer interval while following a playing song; kIdlePollMs is the slower rate at which the same
// timer only looks for a start.
constexpr int kFollowMs = 15;
constexpr int kIdlePollMs = 100;

QColor ColorOf(uint32_t bgr)
{
    return QColor::fromRgb(PixelOf(bgr));
}

// The edit-track list: " *" after a track with undo steps; the track's colour box, "MU" (muted)
// or "IA" (inactive) at the left.
class EditTrackDelegate : public QStyledItemDelegate
{
  public:
    EditTrackDelegate(TPianoRollForm& roll, QObject* parent) : QStyledItemDelegate(parent), roll_(roll) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows count from 0 and tracks from 1, so this mapping holds only while the list shows all
        // MIDI tracks in order, as UpdateEditTrackMenu fills it.
        const int t = index.row() + 1;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        QString text = index.data().toString();
        if (IsMidiTrack(t) && !Tracks[t].UndoData.empty()) text += " *";
        p->drawText(option.rect.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        if (!IsMidiTrack(t)) return;
        const QRect box(option.rect.left() + 1, option.rect.top() + 1, 17, option.rect.height() - 2);
        // The colour box needs both flags. Without it, an inactive track shows "IA" even when it
        // is also muted; "MU" is left for active tracks that do not play.
        if (Tracks[t].Play && Tracks[t].Active)
            p->fillRect(box, ColorOf(roll_.TrackColor(t)));
        else
            p->drawText(box, Qt::AlignCenter, Tracks[t].Active ? "MU" : "IA");
    }

  private:
    TPianoRollForm& roll_;
};

// The marker list: track markers with their track's colour, the play-range items with their
// images.
class MarkerDelegate : public QStyledItemDelegate
{
  public:
    MarkerDelegate(TPianoRollForm& roll, QObject* parent) : QStyledItemDelegate(parent), roll_(roll) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, 13}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        const QColor text = selected ? option.palette.highlightedText().color() : option.palette.text().color();
        const QString s = index.data().toString();
        QRect r = option.rect;
        if (s.startsWith("Track ")) {
            // Three characters after "Track " are read as the number, so " 12" gives 12. Text that
            // is no number, as in a marker a user named "Track A", gives 0, which is no track, and
            // the item is drawn plainly below.
            const int t = s.mid(6, 3).toInt();
            if (IsMidiTrack(t)) {
                const bool plays = Tracks[t].Play && Tracks[t].Active;
                p->fillRect(QRect(r.left(), r.top(), 19, r.height()), plays ? ColorOf(roll_.TrackColor(t)) : Qt::white);
                p->setPen(plays ? text : QColor(128, 128, 128));
                p->drawText(r.adjusted(20, 0, 0, 0), Qt::AlignVCenter, s);
                return;
            }
        } else if (s.startsWith("Bar/beat start") || s.startsWith("Bar/beat stop")) {
            const QPixmap pm = (s.startsWith("Bar/beat start") ? roll_.imStartAt_pr : roll_.imStopAt_pr)->pixmap();
            // The image is fitted to the row less one pixel, 12 in a row of 13, and the minimum of
            // 1 keeps a very low row from asking for a height of zero.
            p->drawPixmap(r.left() + 2, r.top(), pm.scaledToHeight(std::max(r.height() - 1, 1)));
            p->setPen(text);
            p->drawText(r.adjusted(20, 0, 0, 0), Qt::AlignVCenter, s);
            return;
        }
        p->setPen(text);
        p->drawText(r, Qt::AlignVCenter, s);
    }

  private:
    TPianoRollForm& roll_;
};

} // namespace

// ---- creation ------------------------------------------------------------------------------

TPianoRollForm::TPianoRollForm(std::string settingsFile, mainwindow::SongDocument& document, QWidget* parent)
    : QWidget(parent), settingsFile_(std::move(settingsFile)), doc_(document)
{
    setObjectName("PianoRollForm");
    {
        // Without a settings file an empty one is read from text, so the same reader runs and
        // yields its defaults.
        const platform::MemIniFile ini = settingsFile_.empty() ? platform::MemIniFile::FromText("")
                                                                : platform::MemIniFile(settingsFile_);
        settings_ = ReadPianoRollSettings(ini, kDesignMarkerWidth, 10000);
    }
    // One entry more than there are tracks, so the track number itself is the index and entry 0
    // stays unused.
    longestNotes_.assign(song::MaxTracks + 1, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    BuildLeftColumn();
    auto* area = new QWidget(Splitter1);
    area->setObjectName("Panel1");
    BuildRightArea(area);
    Splitter1->addWidget(Panel7);
    Splitter1->addWidget(area);
    // Index 1 is the grid side, which takes the extra width when the window grows; the marker
    // column keeps its own.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({std::clamp(settings_.markerWidth, 65, 400), 1000});
    layout->addWidget(Splitter1, 1);
    BuildPages();
    layout->addWidget(PRPageControl);
    BuildBottomPanel();
    BuildPopupMenu();
    ConnectControls();
    ConnectToolPages();
    // This needs the pages, the bottom panel and the pop-up menu to exist, because it sets
    // controls in all of them.
    ApplySettings();
    PastePosForm = new TPastePosForm(*this);
    // Copies made by other programs arrive here too. Only the side effects of NotesInClipboard are
    // wanted, namely the count and the state of the paste button, so its two results are dropped.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        QString text;
        int version = 0;
        NotesInClipboard(text, version);
    });

    followTimer_ = new QTimer(this);
    // The timer is only prepared here; it starts when SetPositionSource receives a source.
    followTimer_->setInterval(kFollowMs);
    connect(followTimer_, &QTimer::timeout, this, &TPianoRollForm::FollowTimerTick);
    clock_ = &SteadyPlayClock();
    PianoRollForm = this;
}

TPianoRollForm::~TPianoRollForm()
{
    // The global is cleared only if it still points to this form, so destroying an older form does
    // not take away a newer one.
    if (PianoRollForm == this) PianoRollForm = nullptr;
}

void TPianoRollForm::BuildLeftColumn()
{
    Panel7 = new QWidget(Splitter1);
    Panel7->setObjectName("Panel7");
    Panel7->setMinimumWidth(65);
    auto* v = new QVBoxLayout(Panel7);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    lbMarkers = new QListWidget(Panel7);
    lbMarkers->setObjectName("lbMarkers");
    lbMarkers->setItemDelegate(new MarkerDelegate(*this, lbMarkers));
    v->addWidget(lbMarkers, 1);
    auto* markerButtons = new QVBoxLayout;
    markerButtons->setSpacing(1);
    btnEraseMarkert = new QPushButton("Delete mark", Panel7);
    btnEraseMarkert->setObjectName("btnEraseMarkert");
    btnEraseMarkert->setEnabled(false);
    btnPlayFromMark = new QPushButton("Play from mark", Panel7);
    btnPlayFromMark->setObjectName("btnPlayFromMark");
    markerButtons->addWidget(btnEraseMarkert);
    markerButtons->addWidget(btnPlayFromMark);
    v->addLayout(markerButtons);
    v->addWidget(new QLabel("Track to edit:", Panel7));
    auto* trackRow = new QHBoxLayout;
    cbEditTrack = new QComboBox(Panel7);
    cbEditTrack->setObjectName("cbEditTrack");
    cbEditTrack->setMaxVisibleItems(32);
    cbEditTrack->setItemDelegate(new EditTrackDelegate(*this, cbEditTrack));
    udEditTrack = new QSpinBox(Panel7);
    udEditTrack->setObjectName("udEditTrack");
    udEditTrack->setWrapping(true);
    // The box counts tracks from 0, one less than the track number. Its upper end stays 0 until
    // UpdateEditTrackMenu knows the number of tracks.
    udEditTrack->setRange(0, 0);
    udEditTrack->setFixedWidth(18);
    udEditTrack->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    trackRow->addWidget(cbEditTrack, 1);
    trackRow->addWidget(udEditTrack);
    v->addLayout(trackRow);
    auto* speed = new QHBoxLayout;
    btnAddTrack = ToolButton(Panel7, "btnAddTrack", "New", false);
    btnAddTrack->setToolTip("Create a new midi track");
    btnShowOnly = ToolButton(Panel7, "btnShowOnly", "Only", true);
    btnShowOnly->setToolTip("Show only selected track's notes");
    btnPlayTrackSolo = ToolButton(Panel7, "btnPlayTrackSolo", "Solo", true);
    btnPlayTrackSolo->setToolTip("Play track solo");
    speed->addWidget(btnAddTrack);
    speed->addWidget(btnShowOnly);
    speed->addWidget(btnPlayTrackSolo);
    v->addLayout(speed);

    RollEditToolBar = new QWidget(Panel7);
    RollEditToolBar->setObjectName("RollEditToolBar");
    auto* tools = new QGridLayout(RollEditToolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(1);
    toolGroup = new QButtonGroup(this);
    // One of the five mouse tools is down at a time. btnSnap is left out of the group and toggles
    // on its own.
    toolGroup->setExclusive(true);
    btnNoteInfo = ToolButton(RollEditToolBar, "btnNoteInfo", "Select", true);
    btnEraseNote = ToolButton(RollEditToolBar, "btnEraseNote", "Erase", true);
    btnInsertNote = ToolButton(RollEditToolBar, "btnInsertNote", "New note", true);
    btnSelect = ToolButton(RollEditToolBar, "btnSelect", "Select notes", true);
    btnMoveNote = ToolButton(RollEditToolBar, "btnMoveNote", "Move note", true);
    for (QToolButton* b : {btnNoteInfo, btnEraseNote, btnInsertNote, btnSelect, btnMoveNote})
        toolGroup->addButton(b);
    btnNoteInfo->setChecked(true);
    btnSnap = ToolButton(RollEditToolBar, "btnSnap", "Grid snap", true);
    btnUndo = ToolButton(RollEditToolBar, "btnUndo", "Undo", false);
    btnUndo->setEnabled(false);
    btnSelAll = ToolButton(RollEditToolBar, "btnSelAll", "Select All", false);
    btnGroup = ToolButton(RollEditToolBar, "btnGroup", "Group / un-", false);
    btnGroup->setEnabled(false);
    btnMoreTools = ToolButton(RollEditToolBar, "btnMoreTools", "More tools", false);
    btnMoreTools->setEnabled(false);
    const QToolButton* order[] = {btnNoteInfo, btnEraseNote, btnInsertNote, btnSelect, btnMoveNote,
                                  btnSnap,     btnUndo,      btnSelAll,     btnGroup,  btnMoreTools};
    // Ten buttons fill two columns row by row: index 5, the grid snap, lands in row 2, column 1.
    for (int i = 0; i < 10; ++i)
        tools->addWidget(const_cast<QToolButton*>(order[i]), i / 2, i % 2);
    v->addWidget(RollEditToolBar);
}

void TPianoRollForm::BuildRightArea(QWidget* area)
{
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* markerRow = new QHBoxLayout;
    markerRow->setSpacing(0);
    auto* label4 = new QLabel("BAR: \nMARKER:", area);
    label4->setObjectName("Label4");
    label4->setFixedWidth(60);
    label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = label4->font();
    small.setPointSize(7);
    label4->setFont(small);
    markerRow->addWidget(label4);
    pbMarkers = new TMarkerBar(*this, area);
    markerRow->addWidget(pbMarkers, 1);
    v->addLayout(markerRow);
    // Both images are children of the marker bar, so the positions SetStartStopImages gives them
    // are relative to that bar.
    imStartAt_pr = new TRangeImage(*this, false, pbMarkers);
    imStopAt_pr = new TRangeImage(*this, true, pbMarkers);

    auto* split = new QSplitter(Qt::Vertical, area);
    auto* gridRow = new QWidget(split);
    auto* h = new QHBoxLayout(gridRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    paKeyboard = new QWidget(gridRow);
    paKeyboard->setObjectName("paKeyboard");
    auto* kb = new QVBoxLayout(paKeyboard);
    kb->setContentsMargins(0, 0, 0, 0);
    kb->setSpacing(0);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setSpacing(0);
    btnZoomOut = ToolButton(paKeyboard, "btnZoomOut", "-", false);
    btnZoomIn = ToolButton(paKeyboard, "btnZoomIn", "+", false);
    btnZoomOut->setToolTip("Zoom out");
    btnZoomIn->setToolTip("Zoom in");
    // The buttons sit beside the grid's scroll bar, so the keys line up with the rows.
    const int bar = paKeyboard->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (QToolButton* b : {btnZoomOut, btnZoomIn}) {
        // Two buttons of 30 pixels make 60, the width of Label4 above and the left margin of the
        // overview below, so the three rows start their time axis at the same place.
        b->setFixedSize(30, bar);
        zoomRow->addWidget(b);
    }
    imKeyboard = new TKeyboardStrip(*this, paKeyboard);
    kb->addWidget(imKeyboard, 1);
    kb->addLayout(zoomRow);
    h->addWidget(paKeyboard);
    ScrollBox1 = new TNoteGrid(*this, gridRow);
    h->addWidget(ScrollBox1, 1);
    auto* overviewRow = new QWidget(split);
    auto* o = new QHBoxLayout(overviewRow);
    o->setContentsMargins(60, 0, 0, 0);
    pbAllNotes = new TOverviewStrip(*this, overviewRow);
    o->addWidget(pbAllNotes);
    split->addWidget(gridRow);
    split->addWidget(overviewRow);
    split->setStretchFactor(0, 1);
    split->setSizes({600, 46});
    v->addWidget(split, 1);
}

void TPianoRollForm::BuildPages()
{
    PRPageControl = new QTabWidget(this);
    PRPageControl->setObjectName("PRPageControl");
    PRPageControl->setFixedHeight(150);
    const char* captions[] = {"Controllers", "Edit note", "Draw note", "Copy / Paste", "Batch edit", "Edit track"};
    std::array<QWidget*, 6> pages{};
    // The captions must stay in the order of the pg constants, since these index the pages here
    // and are passed to setCurrentIndex elsewhere.
    for (int i = 0; i < 6; ++i) {
        pages[static_cast<size_t>(i)] = new QWidget(PRPageControl);
        PRPageControl->addTab(pages[static_cast<size_t>(i)], captions[i]);
    }
    auto* editNote = new QVBoxLayout(pages[pgEditNote]);
    editNote->setContentsMargins(0, 0, 0, 0);
    EditNoteFrame = new TEditNoteFrame(*this, settingsFile_, pages[pgEditNote]);
    editNote->addWidget(EditNoteFrame);

    // "Draw note": the length of notes drawn with the mouse.
    auto* draw = new QGridLayout(pages[pgDrawNote]);
    const char* names[] = {"btn1_1", "btn1_2", "btn1_3", "btn1_4", "btn1_6", "btn1_8", "btn1_12", "btn1_16", "btn1_32"};
    auto* lengths = new QButtonGroup(pages[pgDrawNote]);
    for (size_t i = 0; i < lengthButtons.size(); ++i) {
        // The names and kLengthDivisors are read with the same index, so both lists must keep the
        // same order and length as lengthButtons.
        lengthButtons[i] = ToolButton(pages[pgDrawNote], names[i], QString("1/%1").arg(kLengthDivisors[i]), true);
        lengths->addButton(lengthButtons[i]);
        draw->addWidget(lengthButtons[i], 0, static_cast<int>(i));
    }
    btnOther = ToolButton(pages[pgDrawNote], "btnOther", "Other note length...", true);
    lengths->addButton(btnOther);
    // Index 3 is btn1_4, so drawing begins with the length labelled 1/4.
    lengthButtons[3]->setChecked(true);
    cbDotted = new QCheckBox("Dot", pages[pgDrawNote]);
    cbDotted->setObjectName("cbDotted");
    draw->addWidget(btnOther, 1, 0, 1, 3);
    draw->addWidget(cbDotted, 1, 3, 1, 2);
    draw->setRowStretch(2, 1);

    BuildCopyPage(pages[pgCopyPaste]);
    BuildBatchPage(pages[pgBatchEdit]);
    BuildTrackPage(pages[pgEditTrack]);
}

void TPianoRollForm::BuildBottomPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel3");
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(2, 0, 2, 0);
    auto* info = new QGridLayout;
    auto label = [panel](const char* name) {
        auto* l = new QLabel(panel);
        l->setObjectName(name);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setMinimumWidth(60);
        return l;
    };
    stPatchName = label("stPatchName");
    stTrackSize = label("stTrackSize");
    stNumUndos = label("stNumUndos");
    info->addWidget(new QLabel("Track name", panel), 0, 0);
    info->addWidget(stPatchName, 0, 1);
    info->addWidget(new QLabel("Nr notes", panel), 1, 0);
    info->addWidget(stTrackSize, 1, 1);
    info->addWidget(new QLabel("Undo bufs", panel), 2, 0);
    info->addWidget(stNumUndos, 2, 1);
    h->addLayout(info);

    auto* zoom = new QGridLayout;
    tbHorizZoom = new QSlider(Qt::Horizontal, panel);
    tbHorizZoom->setObjectName("tbHorizZoom");
    tbHorizZoom->setRange(1, kMaxHorizZoom);
    tbHorizZoom->setValue(32);
    tbHorizZoom->setMinimumWidth(110);
    cbHorizZoom = new QComboBox(panel);
    cbHorizZoom->setObjectName("cbHorizZoom");
    // Free text is allowed, so widths outside the list can be typed; cbHorizZoomChange checks
    // them.
    cbHorizZoom->setEditable(true);
    cbHorizZoom->addItems({"1", "2", "4", "8", "16", "32", "64", "80", "96", "128"});
    cbVertZoom = new QComboBox(panel);
    cbVertZoom->setObjectName("cbVertZoom");
    for (int v : kVertZoomItems)
        cbVertZoom->addItem(QString::number(v));
    tbGridSize = new QSlider(Qt::Horizontal, panel);
    tbGridSize->setObjectName("tbGridSize");
    // The slider holds a position, not a division. The label beside it prints the divisions, with
    // 6 as the fifth entry; PPQNDivisionOf does the conversion.
    tbGridSize->setRange(1, 8);
    tbGridSize->setPageStep(1);
    tbGridSize->setMinimumWidth(110);
    cbScrollTo = new QComboBox(panel);
    cbScrollTo->setObjectName("cbScrollTo");
    cbScrollTo->addItems({"Nothing", "Beat", "Tick"});
    cbScrollMode = new QComboBox(panel);
    cbScrollMode->setObjectName("cbScrollMode");
    cbScrollMode->addItems({"Smoothly", "Page-wise", "Bar-wise"});
    zoom->addWidget(new QLabel("Horiz. zoom (pixels/quarter)", panel), 0, 0);
    zoom->addWidget(tbHorizZoom, 0, 1);
    zoom->addWidget(cbHorizZoom, 0, 2);
    zoom->addWidget(new QLabel("Vert. zoom (pixels)", panel), 1, 0);
    zoom->addWidget(cbVertZoom, 1, 2);
    zoom->addWidget(new QLabel("Grid resolution", panel), 2, 0);
    zoom->addWidget(tbGridSize, 2, 1);
    zoom->addWidget(new QLabel("1   2   3   4   6   8  12  16", panel), 2, 2);
    zoom->addWidget(new QLabel("When playing, scroll to:", panel), 0, 3);
    zoom->addWidget(cbScrollTo, 0, 4);
    zoom->addWidget(new QLabel("With \"Tick\" scroll, do it:", panel), 1, 3);
    zoom->addWidget(cbScrollMode, 1, 4);
    h->addLayout(zoom);
    ScalePanel = new TScalePanel(*this, settingsFile_, panel);
    h->addWidget(ScalePanel);
    h->addStretch();
    layout()->addWidget(panel);
}

void TPianoRollForm::BuildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    DelSelected = PopupMenu1->addAction("Delete selected");
    DelSelected->setObjectName("DelSelected");
    PopupMenu1->addAction("Paste/Insert", this, [this] { Paste1Click(); })->setObjectName("Paste1");
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("Show info / Select note", this, [this] { Getnoteinfo1Click(); })->setObjectName("Getnoteinfo1");
    PopupMenu1->addAction("Erase notes", this, [this] {
        // setChecked emits no clicked signal, so the handler connected to the button has to be
        // called as well.
        btnEraseNote->setChecked(true);
        btnEraseNoteClick();
    });
    PopupMenu1->addAction("Draw new notes", this, [this] { btnInsertNoteClick(true); })->setObjectName("DrawNewNotes1");
    PopupMenu1->addAction("Select notes", this, [this] {
        btnSelect->setChecked(true);
        btnSelectClick();
    });
    PopupMenu1->addAction("Move existing notes", this, [this] { btnMoveNoteClick(true); })->setObjectName("MoveExistingNotes");
    Snap2Grid = PopupMenu1->addAction("Snap to grid");
    Snap2Grid->setObjectName("Snap2Grid");
    Snap2Grid->setCheckable(true);
    Snap2Grid->setChecked(true);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("Select all", this, [this] { btnSelAllClick(); });
    PopupMenu1->addAction("Delete ALL or selected notes", this, [this] { btnDeleteNotesClick(true); })
        ->setObjectName("DeleteAllOrSelected");
    PopupMenu1->addSeparator();
    ShowKeyInfo1 = PopupMenu1->addAction("Show floating key info");
    ShowKeyInfo1->setObjectName("ShowKeyInfo1");
    ShowKeyInfo1->setCheckable(true);
    ShowKeyInfo1->setChecked(true);
    mnuBlackIsDark = PopupMenu1->addAction("Show black keys darker");
    mnuBlackIsDark->setObjectName("mnuBlackIsDark");
    mnuBlackIsDark->setCheckable(true);
    connect(DelSelected, &QAction::triggered, this, [this] { DelSelectedClick(); });
    connect(Snap2Grid, &QAction::triggered, this, [this] { btnSnapClick(true); });
    connect(ShowKeyInfo1, &QAction::triggered, this, [this] { ShowKeyInfo1Click(); });
    connect(mnuBlackIsDark, &QAction::triggered, this, [this] { mnuBlackIsDarkClick(true); });
    // The menu reads the current state each time it opens: deleting is offered only with a
    // selection, and the dark keys item follows the member.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        DelSelected->setEnabled(GetNumSelNotes() > 0);
        mnuBlackIsDark->setChecked(ShowDarkKeys);
    });
}

void TPianoRollForm::ConnectControls()
{
    // QComboBox::activated is emitted for the user's choices only, so code that sets the index has
    // to call the handler itself. Spin boxes and sliders emit valueChanged for code too, which is
    // why a QSignalBlocker surrounds them in several places.
    connect(cbEditTrack, &QComboBox::activated, this, [this] { cbEditTrackChange(true); });
    connect(udEditTrack, &QSpinBox::valueChanged, this, [this] { udEditTrackClick(); });
    connect(tbHorizZoom, &QSlider::valueChanged, this, [this] { tbHorizZoomChange(); });
    connect(cbHorizZoom, &QComboBox::textActivated, this, [this] { cbHorizZoomChange(); });
    connect(cbVertZoom, &QComboBox::activated, this, [this] { cbVertZoomChange(true); });
    connect(tbGridSize, &QSlider::valueChanged, this, [this] { tbGridSizeChange(); });
    connect(cbScrollTo, &QComboBox::activated, this, [this](int i) {
        ScrollTo = i;
        // The manner of scrolling applies to tick scrolling alone, so its box is disabled for the
        // other choices.
        cbScrollMode->setEnabled(ScrollTo == stTick);
        WriteSetting("Pianoroll", "Scroll mode", i);
    });
    connect(cbScrollMode, &QComboBox::activated, this, [this](int i) {
        ScrollSmoothMode = i;
        WriteSetting("Pianoroll", "Scroll smooth mode", i);
    });
    connect(btnZoomIn, &QToolButton::clicked, this, [this] { btnZoomInClick(); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { btnZoomOutClick(); });
    connect(lbMarkers, &QListWidget::itemClicked, this, [this] { lbMarkersClick(); });
    connect(lbMarkers, &QListWidget::itemDoubleClicked, this, [this] { lbMarkersDblClick(); });
    connect(btnPlayFromMark, &QPushButton::clicked, this, [this] { btnPlayFromMarkClick(); });
    connect(btnEraseMarkert, &QPushButton::clicked, this, [this] { btnEraseMarkertClick(); });
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        // The marker bar changes its width with the splitter, so the range images are placed anew
        // before the width is saved.
        SetStartStopImages();
        WriteSetting("Pianoroll", "Marker width", Panel7->width());
    });
    connect(btnNoteInfo, &QToolButton::clicked, this, [this] { btnInsertNoteClick(false); });
    connect(btnInsertNote, &QToolButton::clicked, this, [this] { btnInsertNoteClick(false); });
    connect(btnMoveNote, &QToolButton::clicked, this, [this] { btnMoveNoteClick(false); });
    connect(btnEraseNote, &QToolButton::clicked, this, [this] { btnEraseNoteClick(); });
    connect(btnSelect, &QToolButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnSnap, &QToolButton::clicked, this, [this] { btnSnapClick(false); });
    connect(btnUndo, &QToolButton::clicked, this, [this] { btnUndoClick(); });
    connect(btnSelAll, &QToolButton::clicked, this, [this] { btnSelAllClick(); });
    connect(btnPlayTrackSolo, &QToolButton::clicked, this, [this] { btnPlayTrackSoloClick(); });
    connect(btnShowOnly, &QToolButton::clicked, this, [this] { btnShowOnlyClick(); });
    connect(btnAddTrack, &QToolButton::clicked, this, [this] { btnAddTrackClick(); });
    connect(PRPageControl, &QTabWidget::currentChanged, this, [this] { PRPageControlChange(); });
}

void TPianoRollForm::ApplySettings()
{
    // The settings window shows (and saves) these before the roll was ever shown.
    ScrollTo = settings_.scrollTo;
    ScrollSmoothMode = settings_.scrollManner;
    cbScrollTo->setCurrentIndex(ScrollTo);
    cbScrollMode->setCurrentIndex(ScrollSmoothMode);
    cbScrollMode->setEnabled(ScrollTo == stTick);
    btnPlayTrackSolo->setChecked(settings_.playTrackSolo);
    Snap2Grid->setChecked(settings_.snapToGrid);
    ShowDarkKeys = settings_.showDarkKeys;
    mnuBlackIsDark->setChecked(ShowDarkKeys);
    setToolTipDuration(settings_.showHints ? -1 : 0);
    btnShowOnly->setChecked(!settings_.showAllTracks);
    ShowKeyInfo = settings_.showKeyInfo;
    ShowKeyInfo1->setChecked(ShowKeyInfo);
    btnSnap->setChecked(true); // the button starts down whatever the menu item shows
    {
        // The change handlers are held back while the controls take their values, and the grid
        // division and the width are copied into the members below instead. The row height follows
        // in Init, through cbVertZoomChange.
        const QSignalBlocker b1(tbGridSize), b2(tbHorizZoom), b3(cbVertZoom);
        tbGridSize->setValue(settings_.gridSize);
        tbHorizZoom->setValue(settings_.horizZoom);
        cbVertZoom->setCurrentIndex(settings_.vertZoomIndex);
    }
    PPQNDivision = PPQNDivisionOf(settings_.gridSize);
    QuartWidth = static_cast<uint16_t>(settings_.horizZoom);
    geometry_.quartWidth = QuartWidth;
    // A width of 500 is provisional; SetHorzScrollRange sets the real one once there is a song.
    ScrollBox1->SetContentSize(500, geometry_.Height());
}

// Runs once, from the first showEvent. It uses the tool pages and the scale panel, and it calls
// the zoom handlers so that the members match the controls.
void TPianoRollForm::Init()
{
    EditNoteFrame->cbInsertWhenMove->setChecked(settings_.insertWhenMove);
    EditNoteFrame->cbSnapLengthToGrid->setChecked(settings_.snapEndToGrid);
    SetStartStopImages();
    LiveNote = 255;
    limitTime_->SetCounter(SongCounter());
    cbVertZoomChange(false);
    tbGridSizeChange();
    tbHorizZoomChange();
    // A mode and a root must be chosen before clScaleModeChange runs below, so an empty choice
    // becomes the first item.
    if (ScalePanel->clScaleMode->currentIndex() < 0) ScalePanel->clScaleMode->setCurrentIndex(0);
    if (ScalePanel->clScaleRoot->currentIndex() < 0) ScalePanel->clScaleRoot->setCurrentIndex(0);
    for (QCheckBox* key : ScalePanel->KeyTLMDCheckBox)
        key->setEnabled(ScalePanel->clScaleRoot->isEnabled());
    ScalePanel->cbScale_Tuning->setEnabled(ScalePanel->clScaleRoot->isEnabled());
    ScalePanel->clScaleModeChange(false);
    {
        // Without the blocker this would run udEditTrackClick, which treats the change as the
        // user's and moves the main window's track row.
        const QSignalBlocker block(udEditTrack);
        udEditTrack->setValue(std::max(EditTrack() - 1, 0));
    }
    initDone_ = true;
}

void TPianoRollForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event after each hiding as well, so initDone_ guards the one-time part while
    // the geometry below is brought up to date every time.
    if (!initDone_) Init();
    SetStartStopImages();
    cbVertZoomChange(true);
    tbGridSizeChange();
    tbHorizZoomChange();
    ScalePanel->clScaleModeChange(false);
    if (lbMarkers->isEnabled()) lbMarkers->setFocus();
}

// Called with the arrangement's name and folder to save the view. The two blocks catch their
// errors separately, so a settings file that cannot be written neither stops the closing nor keeps
// the scroll position from reaching the arrangement.
void TPianoRollForm::FormDestroy(const std::string& arrFilename, const std::string& arrPath)
{
    if (!settingsFile_.empty()) {
        try {
            platform::IniFile ini(settingsFile_);
            ini.WriteInteger("PianoRoll", "Height", Splitter1->height());
            // The index is stored less 2, so item 5 is written as 3; code that reads the key has
            // to add the 2 again.
            ini.WriteInteger("PianoRoll", "Vertical Zoom", cbVertZoom->currentIndex() - 2);
            ini.WriteInteger("Pianoroll", "Grid size", tbGridSize->value());
            ini.WriteInteger("PianoRoll", "Horizontal zoom", tbHorizZoom->value());
        } catch (...) {
        }
    }
    if (arrFilename.empty()) return;
    try {
        // A name containing a slash is used as a full path. Otherwise the folder is put in front
        // as it is, so it must end with a slash: "/songs/" and "a.arr" give "/songs/a.arr".
        const std::string file = arrFilename.find('/') == std::string::npos ? arrPath + arrFilename : arrFilename;
        platform::IniFile arr(file);
        // Scroll positions are saved in pixels, so they fit the song only at the zoom they were
        // saved with.
        arr.WriteInteger("Pianoroll", "Horizontal position", static_cast<int32_t>(ScrollX()));
        arr.WriteInteger("Pianoroll", "Vertical position", ScrollY());
    } catch (...) {
    }
}

void TPianoRollForm::WriteSetting(const char* section, const char* key, bool value)
{
    // Without a settings file the choice lasts for this session only.
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteBool(section, key, value);
}

void TPianoRollForm::WriteSetting(const char* section, const char* key, int value)
{
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteInteger(section, key, value);
}

// ---- song ----------------------------------------------------------------------------------

void TPianoRollForm::SongOpened()
{
    StopFollowing();
    gesture_.reset();
    MouseIsDown = false;
    // A remembered number from the previous song would win in EditTrack(), so it is cleared before
    // the track list is rebuilt.
    editTrackTag_ = 0;
    geometry_.ppqn = MidiIO ? SafePpqn(MidiIO->PPQN) : kDefaultPpqn;
    UpdateEditTrackMenu();
    RefreshLongestNotes();
    FillMarkerList();
    SetStandardLengths();
    limitTime_->SetCounter(SongCounter());
    limitTime_->Set(1, 1, 0);
    {
        // Showing the song's resolution must not count as a change by the user, since
        // spedPPQNChange marks the song as changed.
        const QSignalBlocker block(spedPPQN);
        spedPPQN->setValue(geometry_.ppqn);
    }
    CursorPos = 0;
    if (IsMidiTrack(1)) {
        int t = hooks_.focusedTrack ? hooks_.focusedTrack() : 1;
        // The focused row may be a track above the MIDI tracks; its parent is then chosen for
        // editing. If that is no MIDI track either, the first one is taken.
        if (t > NumMidiTracks && t <= song::NumTracks) t = Tracks[t].ParentTrack;
        cbEditTrack->setCurrentIndex(IsMidiTrack(t) ? t - 1 : 0);
        cbEditTrackChange(false);
    } else {
        stPatchName->clear();
        stTrackSize->clear();
        ShowUndoDepth(0);
        EditNoteFrame->ShowSelectedNote(0);
    }
    tbHorizZoomChange();
    // Without stored positions the view starts at the left, a third down.
    ScrollBox1->SetScrollX(0);
    // The hidden part of the height is divided by three: content of 1200 pixels in a view of 600
    // starts at 200. The max keeps the result at 0 when everything fits.
    ScrollBox1->SetScrollY(std::max(0, ScrollBox1->ContentHeight() - ScrollBox1->ViewHeight()) / 3);
    pbAllNotes->Invalidate();
    RepaintViews();
}

void TPianoRollForm::ApplyViewValues(std::optional<int> horzPosition, std::optional<int> vertPosition,
                                     const std::string& melodicScale, int keySignature)
{
    // The values are pixels, as FormDestroy writes them. A missing one falls back to the position
    // SongOpened uses, and a stored 0 is kept as a real position.
    ScrollBox1->SetScrollX(horzPosition.value_or(0));
    ScrollBox1->SetScrollY(vertPosition.value_or(std::max(0, ScrollBox1->ContentHeight() - ScrollBox1->ViewHeight()) / 3));
    ScalePanel->Choose(melodicScale, keySignature);
}

// Must follow every change of a track's events, otherwise the cached longest note is stale for the
// painter, which receives it through PaintState. The labels change only if the track is the one
// being edited.
void TPianoRollForm::TrackEdited(int track)
{
    if (track >= 1 && track <= song::MaxTracks) longestNotes_[static_cast<size_t>(track)] = LongestNote(Tracks[track].Data);
    if (track == EditTrack()) {
        stTrackSize->setText(QString::number(Tracks[track].NumNotes));
        ShowUndoDepth(track);
    }
    cbEditTrack->update();
    pbAllNotes->Invalidate();
    RepaintViews();
}

// Entries above the current number of tracks are set to 0, so lengths from a larger song opened
// before do not remain.
void TPianoRollForm::RefreshLongestNotes()
{
    for (int t = 1; t <= song::MaxTracks; ++t)
        longestNotes_[static_cast<size_t>(t)] = t <= NumMidiTracks ? LongestNote(Tracks[t].Data) : 0;
}

int32_t TPianoRollForm::LongestNoteOf(int track) const
{
    return track >= 1 && track <= song::MaxTracks ? longestNotes_[static_cast<size_t>(track)] : 0;
}

// ---- edit track ----------------------------------------------------------------------------

int TPianoRollForm::EditTrack() const
{
    // The remembered number wins over the list, so refilling the list does not change the track.
    // With no number and no item, index -1 gives 0, which is no MIDI track.
    if (editTrackTag_ != 0) return editTrackTag_;
    return cbEditTrack->currentIndex() + 1;
}

// The signals are blocked because clearing and refilling change the index. The old row is chosen
// again if it still exists; in a shorter list it is not restored.
void TPianoRollForm::UpdateEditTrackMenu()
{
    const QSignalBlocker block(cbEditTrack);
    const int keep = cbEditTrack->currentIndex();
    cbEditTrack->clear();
    udEditTrack->setMaximum(std::max(NumMidiTracks - 1, 0));
    // The number shown is OrigTrack, which can differ from the row; the handlers go by the row
    // alone.
    for (int t = 1; t <= std::min(NumMidiTracks, song::MaxTracks); ++t)
        cbEditTrack->addItem(QString("%1: %2").arg(Tracks[t].OrigTrack).arg(QString::fromStdString(Tracks[t].TrName)));
    if (keep >= 0 && keep < cbEditTrack->count()) cbEditTrack->setCurrentIndex(keep);
}

void TPianoRollForm::SelectTrack(int trackNr, bool)
{
    // A track already being edited ends the call here, which also stops two views that select the
    // track in each other from going round in circles.
    if (!IsMidiTrack(trackNr) || trackNr == EditTrack()) return;
    {
        const QSignalBlocker block(cbEditTrack);
        cbEditTrack->setCurrentIndex(trackNr - 1);
    }
    // False says the user did not choose in this form, so the hook for the main window's row is
    // not called.
    cbEditTrackChange(false);
}

void TPianoRollForm::cbEditTrackChange(bool byUser)
{
    const int t = cbEditTrack->currentIndex() + 1;
    if (!IsMidiTrack(t)) return;
    // The number is stored before anything is refreshed, because the repainting and the slots of
    // editTrackChanged ask EditTrack().
    editTrackTag_ = t;
    if (byUser && hooks_.setTracksInfoGridRow) hooks_.setTracksInfoGridRow(t);
    stTrackSize->setText(QString::number(Tracks[t].NumNotes));
    stPatchName->setText(QString::fromStdString(Tracks[t].TrName));
    {
        const QSignalBlocker block(udEditTrack);
        udEditTrack->setValue(t - 1);
    }
    ShowUndoDepth(t);
    EditNoteFrame->ShowSelectedNote(t);
    pbAllNotes->Invalidate();
    RepaintViews();
    emit editTrackChanged(t);
}

void TPianoRollForm::udEditTrackClick()
{
    const int p = udEditTrack->value();
    // The value is zero-based, so with 4 tracks 3 is the last one accepted.
    if (p < 0 || p >= NumMidiTracks) return;
    {
        const QSignalBlocker block(cbEditTrack);
        cbEditTrack->setCurrentIndex(p);
    }
    cbEditTrackChange(true);
}

void TPianoRollForm::ShowUndoDepth(int track)
{
    // The depth controls both the button and the label, so it has to be shown again after each
    // commit, each undo and each change of track.
    const int depth = UndoDepth(track);
    btnUndo->setEnabled(depth > 0);
    stNumUndos->setText(QString::number(depth));
}

// ---- zoom and scrolling --------------------------------------------------------------------

void TPianoRollForm::tbHorizZoomChange()
{
    QuartWidth = static_cast<uint16_t>(tbHorizZoom->value());
    geometry_.quartWidth = QuartWidth;
    geometry_.ppqn = MidiIO ? SafePpqn(MidiIO->PPQN) : kDefaultPpqn;
    {
        const QSignalBlocker block(cbHorizZoom);
        // A width missing from the list, such as 33, gives index -1. The text is therefore set as
        // well, so the box shows the real width.
        const int item = cbHorizZoom->findText(QString::number(QuartWidth));
        cbHorizZoom->setCurrentIndex(item);
        cbHorizZoom->setEditText(QString::number(QuartWidth));
    }
    // While a song is loading its end is not settled, so only the zoom values are taken over.
    if (!mainwindow::SongFiles.Loading && MidiIO) {
        SetHorzScrollRange(OverviewEndTick());
        RepaintViews();
        // Focus on the slider tells a movement by the user from a value set by code, and only the
        // former repaints the main window's overview.
        if (tbHorizZoom->hasFocus() && hooks_.repaintMainOverview) hooks_.repaintMainOverview();
    }
    SetStartStopImages();
    emit viewChanged();
}

void TPianoRollForm::cbHorizZoomChange()
{
    bool ok = false;
    int value = cbHorizZoom->currentText().toInt(&ok);
    if (!ok) value = 8;
    tbHorizZoom->setValue(std::clamp(value, tbHorizZoom->minimum(), tbHorizZoom->maximum()));
    // setValue emits nothing when the value stays the same. After typing "abc" with the slider at
    // 8 only this call puts "8" back into the box, so it is made in any case.
    tbHorizZoomChange();
}

void TPianoRollForm::cbVertZoomChange(bool repaint)
{
    // An empty choice has index -1 and is treated as the first item, so the lookup stays inside
    // the table.
    const int item = std::clamp(cbVertZoom->currentIndex(), 0, static_cast<int>(kVertZoomItems.size()) - 1);
    RowHeight = kVertZoomItems[static_cast<size_t>(item)];
    geometry_.rowHeight = RowHeight;
    ScrollBox1->SetContentSize(ScrollBox1->ContentWidth(), geometry_.Height());
    if (repaint) RepaintViews();
}

void TPianoRollForm::tbGridSizeChange()
{
    PPQNDivision = PPQNDivisionOf(tbGridSize->value());
    // Only a change by the user repaints here. Init and showEvent call this for the value alone
    // and refresh the views themselves.
    if (tbGridSize->hasFocus()) {
        RepaintGrid();
        SetStartStopImages();
    }
}

void TPianoRollForm::btnZoomInClick()
{
    // Changing the slider runs tbHorizZoomChange through its signal, so the zoom itself is not
    // handled here.
    if (tbHorizZoom->value() < tbHorizZoom->maximum()) tbHorizZoom->setValue(tbHorizZoom->value() + 1);
    pbAllNotes->FrameChanged();
    pbMarkers->update();
}

void TPianoRollForm::btnZoomOutClick()
{
    // A width of 3 goes to 2 and the button stops there; the slider itself reaches 1.
    if (tbHorizZoom->value() >= 3) tbHorizZoom->setValue(tbHorizZoom->value() - 1);
    pbAllNotes->FrameChanged();
    pbMarkers->update();
}

void TPianoRollForm::ScrollBox1Scroll()
{
    ScrollBox1->HideKeyHint();
    imKeyboard->update();
    // A purely vertical movement ends here, because the keyboard is the only other view that
    // depends on it. The remembered position must be updated before the signal, so that slots
    // which scroll again see the new one.
    if (ScrollX() == prev_scroll_x) return;
    prev_scroll_x = ScrollX();
    pbAllNotes->FrameChanged();
    pbMarkers->update();
    SetStartStopImages();
    emit viewChanged();
}

void TPianoRollForm::ScrollBox1Resize()
{
    SetStartStopImages();
    emit viewChanged();
}

void TPianoRollForm::SetHorzScrollRange(int64_t tickRange)
{
    if (!MidiIO) return;
    ScrollBox1->SetContentSize(HorzScrollRange(geometry_, tickRange), geometry_.Height());
}

void TPianoRollForm::FormMouseWheel(bool down)
{
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    if (down && bar->value() < bar->maximum() - RowHeight)
        bar->setValue(bar->value() + RowHeight);
    else if (!down && bar->value() > RowHeight)
        bar->setValue(bar->value() - RowHeight);
}

int64_t TPianoRollForm::ScrollX() const
{
    // The views may ask for this while the window is still being built, before the grid exists;
    // the answer is 0 then.
    return ScrollBox1 ? ScrollBox1->ScrollX() : 0;
}

int TPianoRollForm::ScrollY() const
{
    return ScrollBox1 ? ScrollBox1->ScrollY() : 0;
}

int TPianoRollForm::ViewWidth() const
{
    return ScrollBox1 ? ScrollBox1->ViewWidth() : 0;
}

void TPianoRollForm::ScrollToEventPos(uint32_t when, bool showPlayPos)
{
    // With 32 pixels per quarter and a PPQN of 96, tick 384 lies at 32 / 96 * 384 = 128. The
    // position counts from the start of the song, not from the left edge of the view.
    const int64_t x = static_cast<int64_t>(std::nearbyint(static_cast<double>(QuartWidth) / SafePpqn(geometry_.ppqn) * when));
    const ViewMove m = editors::ScrollToEventPos(
        x, showPlayPos, ScrollTo, ScrollSmoothMode, {ScrollX(), ViewWidth(), LastWholeBarX, NextWholeBarX});
    // The order matters: the line is hidden before the view moves, and it is shown after that
    // because x - ScrollX() must use the new scroll position.
    if (m.hideLineFirst) ScrollBox1->SetPlayLine(0, false);
    if (m.moved) ScrollBox1->SetScrollX(m.position);
    if (m.showLine) ScrollBox1->SetPlayLine(x - ScrollX(), true);
    // If the view has not moved, the overview's frame, the marker bar and the range images are
    // still right, and the extra repainting is spared.
    if (OverviewEndTick() == 0 || !m.moved) return;
    pbAllNotes->FrameChanged();
    pbMarkers->update();
    SetStartStopImages();
    emit viewChanged();
}

void TPianoRollForm::ScrollToBeat(int beat)
{
    const bool toSpeakers = positionSource_ && hooks_.isPlaying && hooks_.isPlaying();
    if (toSpeakers && ScrollTo == stTick) return; // the follow timer does the work then
    // Negative beats count as 0. At a PPQN of 96, beat 4 gives tick 384.
    ScrollToPos = static_cast<uint32_t>(std::max(beat, 0)) * static_cast<uint32_t>(geometry_.ppqn);
    const bool shown = !hooks_.showsPianoRollPage || hooks_.showsPianoRollPage();
    // Without the hook the page counts as visible. While playing to the speakers the view moves
    // only in beat mode; otherwise ScrollToEventPos decides from the mode.
    if (shown && (!toSpeakers || ScrollTo == stBeat)) ScrollToEventPos(ScrollToPos, true);
}

// ---- following the play position -----------------------------------------------------------

void TPianoRollForm::SetPositionSource(PlayPositionSource* source, PlayClock* clock)
{
    positionSource_ = source;
    clock_ = clock ? clock : &SteadyPlayClock();
    following_ = false;
    followTimer_->setInterval(kIdlePollMs);
    if (source)
        followTimer_->start();
    else
        followTimer_->stop();
}

void TPianoRollForm::SetScrollToPosTime(uint32_t atPos)
{
    ScrollToPos = atPos;
    const int64_t v = static_cast<int64_t>(std::nearbyint(static_cast<double>(QuartWidth) / SafePpqn(geometry_.ppqn) * atPos));
    // Both bar marks restart at the new position, so the bar-wise scrolling does not measure from
    // bars of an earlier position.
    LastWholeBarX = NextWholeBarX = v;
    ScrollBox1->SetScrollX(v);
    follower_.Start(atPos, geometry_.ppqn);
}

void TPianoRollForm::StopFollowing()
{
    following_ = false;
    // The null tests allow a call before the timer or the grid has been created.
    if (followTimer_) followTimer_->setInterval(kIdlePollMs);
    if (ScrollBox1) ScrollBox1->SetPlayLine(-1, false);
}

// While nothing plays the timer only looks for a start; while a song plays to the speakers it
// moves the view every 15 ms.
void TPianoRollForm::FollowTimerTick()
{
    if (!positionSource_) return;
    PlayPositionSample sample;
    // No sample means nothing is playing. Just the first such tick after following puts the view
    // back to the beginning; later ones return at once, so the user can scroll freely.
    if (!positionSource_->Read(sample)) {
        if (following_) {
            StopFollowing();
            SetScrollToPosTime(0);
        }
        return;
    }
    // At the first sample the timer becomes faster and the view jumps to where playing began,
    // which also starts follower_ from that tick.
    if (!following_) {
        following_ = true;
        followTimer_->setInterval(kFollowMs);
        SetScrollToPosTime(static_cast<uint32_t>(std::max(0.0, std::nearbyint(sample.tick))));
    }
    const std::optional<editors::FollowStep> step = follower_.Poll(*positionSource_, *clock_, ScrollTo);
    // The position is taken after each poll, even when no step results. GotoStart relies on it
    // when the step reports a loop.
    ScrollToPos = follower_.Position();
    if (step) FollowStep(*step);
}

void TPianoRollForm::FollowStep(const editors::FollowStep& step)
{
    const bool shown = !hooks_.showsPianoRollPage || hooks_.showsPianoRollPage();
    // After a loop the view jumps back and the step's tick is not used; the other steps scroll
    // only in the tick and beat modes.
    if (step.loopedBack) {
        if (shown) GotoStart();
        return;
    }
    if (shown && (ScrollTo == stTick || ScrollTo == stBeat)) ScrollToEventPos(step.tick, true);
}

// The start meant here is ScrollToPos, the position the follower has just reported, which need not
// be tick 0.
void TPianoRollForm::GotoStart()
{
    const int64_t v = static_cast<int64_t>(std::nearbyint(static_cast<double>(QuartWidth) / SafePpqn(geometry_.ppqn) * ScrollToPos));
    LastWholeBarX = NextWholeBarX = v;
    ScrollBox1->SetScrollX(v);
    // The line keeps its visibility and gets only a new place, measured after the view has
    // scrolled.
    ScrollBox1->SetPlayLine(v - ScrollX(), ScrollBox1->PlayLine()->isVisible());
    pbAllNotes->FrameChanged();
    pbMarkers->update();
    SetStartStopImages();
    emit viewChanged();
    if (hooks_.mainPlayLineToStart) hooks_.mainPlayLineToStart();
}

void TPianoRollForm::StopKeyboardPlay()
{
    if (keyboard_->Running()) keyboard_->Stop();
}

// ---- markers -------------------------------------------------------------------------------

void TPianoRollForm::FillMarkerList()
{
    // Rows and song::lbMarkers.Items must stay in the same order, because the handlers use the row
    // as the index into the items.
    const QSignalBlocker block(lbMarkers);
    lbMarkers->clear();
    for (const song::MarkerItem& m : song::lbMarkers.Items)
        lbMarkers->addItem(QString::fromStdString(m.Text));
    btnEraseMarkert->setEnabled(false);
    pbMarkers->update();
}

void TPianoRollForm::lbMarkersClick()
{
    const int i = lbMarkers->currentRow();
    if (i < 0 || i >= song::lbMarkers.Count()) return;
    uint32_t tick = static_cast<uint32_t>(std::max(song::lbMarkers.Items[static_cast<size_t>(i)].When, 0));
    // Rows 1 and 2 stand for the start and stop of the play range, so their times come from range_
    // and not from the item. A stop of 0 means none is set, and the last beat is shown instead.
    if (i == 1) tick = range_->StartTick();
    if (i == 2) {
        tick = range_->StopTick();
        if (tick == 0) tick = range_->LastBeatTick();
    }
    ScrollToEventPos(tick, false);
    // Only markers added to those of the file can be deleted; FirstNewMarker is the row of the
    // first one, or negative when there are none.
    btnEraseMarkert->setEnabled(song::FirstNewMarker >= 0 && i >= song::FirstNewMarker);
}

void TPianoRollForm::lbMarkersDblClick()
{
    const int i = lbMarkers->currentRow();
    // The first three rows are fixed entries and have no editable time.
    if (mainwindow::SongFiles.MidiFileName.empty() || i < 3 || i >= song::lbMarkers.Count()) return;
    song::MarkerItem& item = song::lbMarkers.Items[static_cast<size_t>(i)];
    const std::optional<QString> text = AskText(this, "Absolute position", "Enter new value", QString::number(item.When));
    if (!text) return;
    bool ok = false;
    const qlonglong value = text->trimmed().toLongLong(&ok);
    // The text is read as 64 bits so that a number too large for int32_t is refused here instead
    // of being cut off in the cast.
    if (!ok || value < 0 || value > INT32_MAX) {
        MessageBoxes::Error("Invalid value");
        return;
    }
    const int32_t old = item.When;
    if (value != old) {
        item.When = static_cast<int32_t>(value);
        // Rows before FirstNewMarker come from the MIDI file, so their event has to move too. With
        // a negative value all rows belong to the file.
        const bool fileMarker = song::FirstNewMarker < 0 || i < song::FirstNewMarker;
        if (fileMarker) {
            const int t = EditTrack();
            if (IsMidiTrack(t)) {
                const song::TArrData& data = Tracks[t].Data;
                for (size_t e = 0; e < data.size(); ++e) {
                    const song::TrackDataRec& ev = data[e];
                    // The event is recognised by its type, its old time and, further down, its
                    // text, since the list keeps no index to it. The time must be compared with
                    // old because item.When has been overwritten already.
                    if (ev.Ctrl != song::evMeta || ev.Note != song::metaMarker || ev.When != old) continue;
                    // Pointr is an index into the messages and is checked before GetMessage uses
                    // it.
                    if (ev.Pointr < 0 || ev.Pointr >= MidiIO->NumMessages) continue;
                    if (MidiIO->GetMessage(ev.Pointr) != item.Text) continue;
                    mainwindow::TrackEdit edit(doc_, t);
                    if (!edit) break;
                    edit.Data()[e].When = item.When;
                    // Changing the time can break the order of the events, so this one is moved to
                    // its proper place. The index e is not reliable after that, and the search
                    // ends.
                    RepositionEvent(edit.Data(), e);
                    edit.Commit();
                    break;
                }
            }
        } else {
            MarkersChanged(true);
        }
    }
    pbMarkers->update();
    SetStartStopImages();
}

void TPianoRollForm::btnPlayFromMarkClick()
{
    const int i = lbMarkers->currentRow();
    // Row 2 is the stop of the range and cannot serve as a start.
    if (i < 0 || i == 2 || i >= song::lbMarkers.Count()) return;
    if (i == 1) {
        range_->SetByMarkers(false);
    } else {
        range_->SelectStartMarker(song::lbMarkers.Items[static_cast<size_t>(i)].Text);
        if (!range_->ByMarkers()) {
            // Switching from bar and beat to markers carries the stop over: a set stop is chosen
            // among the markers while range_ still works by bar and beat.
            if (range_->StopTick() > 0) range_->SelectStopMarkerAt(range_->StopTick());
            range_->SetByMarkers(true);
        }
    }
    // The flag is set before the hook runs, so that it is already visible while playback starts.
    playFromMarker = true;
    if (hooks_.playToSpeakers) hooks_.playToSpeakers();
}

void TPianoRollForm::btnEraseMarkertClick()
{
    const int i = lbMarkers->currentRow();
    if (song::FirstNewMarker < 0 || i < song::FirstNewMarker || i >= song::lbMarkers.Count()) return;
    // range_ goes first because the text is read from the item that the next line erases.
    range_->RemoveMarker(song::lbMarkers.Items[static_cast<size_t>(i)].Text);
    song::lbMarkers.Items.erase(song::lbMarkers.Items.begin() + i);
    // takeItem hands the item to the caller, so it has to be deleted here.
    delete lbMarkers->takeItem(i);
    if (i < lbMarkers->count()) lbMarkers->setCurrentRow(i);
    // If the last added marker is gone, none is left: with FirstNewMarker 5 and 6 items, erasing
    // row 5 leaves 5 items, and the value returns to -1.
    if (song::FirstNewMarker >= song::lbMarkers.Count()) {
        song::FirstNewMarker = -1;
        btnEraseMarkert->setEnabled(false);
    }
    MarkersChanged(true);
}

void TPianoRollForm::pbMarkersMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x)
{
    if (!MidiIO || MidiIO->BarSize == 0) return;
    // The reverse of the drawing formula: with 32 pixels per quarter and a PPQN of 96, the song
    // position 128 gives 128 / 32 * 96 = tick 384.
    const int64_t tick = std::max<int64_t>(
        0, static_cast<int64_t>(std::nearbyint(static_cast<double>(x + ScrollX()) / QuartWidth * geometry_.ppqn)));
    int32_t bar = 1, beat = 1, t = 0;
    MidiIO->GetBarBeatTick(static_cast<uint32_t>(tick), bar, beat, t);
    Status(0, QString("Bar: %1, Beat: %2").arg(bar).arg(beat));
    if (button == Qt::LeftButton) {
        const QString proposed = QString("Mark %1 [Bar %2]").arg(lbMarkers->count()).arg(bar);
        const std::optional<QString> name = AskText(this, QString("Add marker at %1 in bar %2").arg(tick).arg(bar),
                                                    "Give marker a unique name/number", proposed);
        if (name) {
            const QString trimmed = name->trimmed();
            const std::string text = trimmed.toStdString();
            // A name that the arrangement keeps for the play range, or cannot hold, is not taken,
            // and nothing has changed.
            if (!mainwindow::UsableMarkerName(text)) {
                MessageBoxes::Error("This name cannot be used for a marker.");
                return;
            }
            const int index = song::lbMarkers.Add(text, static_cast<int32_t>(tick));
            // The first marker added sets the border between the file's markers and the new ones;
            // further ones follow behind it.
            if (song::FirstNewMarker == -1) song::FirstNewMarker = index;
            lbMarkers->addItem(trimmed);
            range_->AddMarker(text, static_cast<int32_t>(tick));
        }
    } else {
        // A click with another button sets the range by bar and beat, so the marker mode ends
        // first. The tick is given as 0, which puts the start, or with Ctrl the stop, on the beat.
        range_->SetByMarkers(false);
        if (modifiers & Qt::ControlModifier)
            range_->SetStop(bar, beat, 0);
        else
            range_->SetStart(bar, beat, 0);
        SetStartStopImages();
    }
    MarkersChanged(true); // also when the box was cancelled
}

void TPianoRollForm::AddArrangementMarker(const std::string& name, int32_t tick)
{
    const int index = song::lbMarkers.Add(name, tick);
    // A marker from the arrangement counts as new, so it can be deleted like those added with the
    // mouse.
    if (song::FirstNewMarker < 0) song::FirstNewMarker = index;
    lbMarkers->addItem(QString::fromStdString(name));
    MarkersChanged(true);
}

void TPianoRollForm::AddStartMarker(const std::string& name, int32_t tick)
{
    range_->AddStartMarker(name, tick);
}

void TPianoRollForm::MarkersChanged(bool byUser)
{
    pbMarkers->update();
    if (byUser)
        doc_.ChangeValues(mainwindow::SongValue::Markers, [](mainwindow::ArrWindowValues&) {});
    else
        doc_.AnnounceValue(mainwindow::SongValue::Markers);
}

void TPianoRollForm::SetTrackColor(int track, uint32_t bgr)
{
    if (track < 1 || track > song::MaxTracks) return;
    // Colours are stored from index 0 for track 1. The mask drops the highest byte, so 0xFF102030
    // becomes 0x102030.
    settings_.trackColors[static_cast<size_t>(track - 1)] = bgr & 0xFFFFFF;
    pbAllNotes->Invalidate();
    RepaintViews();
}

void TPianoRollForm::SetStartStopImages()
{
    // While a mark is held with the mouse its image must stay where the drag has put it.
    if (MouseIsDownMark || !MidiIO || !imStartAt_pr) return;
    // Both are hidden first because place() shows an image only when its tick lies inside the
    // visible part of the bar.
    imStartAt_pr->hide();
    imStopAt_pr->hide();
    const float s = static_cast<float>(QuartWidth) / static_cast<float>(SafePpqn(geometry_.ppqn));
    const int w = pbMarkers->width();
    // With 32 pixels per quarter, a PPQN of 96 and a scroll position of 100, tick 384 lies at 128
    // - 100 = 28, and the image's left edge goes to 23.
    auto place = [&](QLabel* image, uint32_t tick) {
        const int64_t d = static_cast<int64_t>(std::nearbyint(static_cast<double>(tick * s))) - ScrollX();
        if (d < 0 || d >= w) return;
        image->move(static_cast<int>(d) - 5, pbMarkers->height() - image->height());
        image->show();
    };
    place(imStartAt_pr, range_->StartTick());
    // A stop tick of 0 means that no stop is set, so no image is placed.
    if (range_->StopTick() > 0) place(imStopAt_pr, range_->StopTick());
}

QWidget* TPianoRollForm::Page(RollPage page) const
{
    return PRPageControl->widget(page);
}

int TPianoRollForm::GridLeft() const
{
    return ScrollBox1->viewport()->mapTo(this, QPoint(0, 0)).x();
}

// ---- state the views read ------------------------------------------------------------------

GridPaintState TPianoRollForm::PaintState() const
{
    GridPaintState s;
    s.g = geometry_;
    s.g.ppqn = MidiIO ? SafePpqn(MidiIO->PPQN) : kDefaultPpqn;
    s.originX = ScrollX();
    s.originY = ScrollY();
    s.editTrack = IsMidiTrack(EditTrack()) ? EditTrack() : 0;
    s.showOnlyEditTrack = ShowOnly();
    s.showDarkKeys = ShowDarkKeys;
    s.showScale = ShowScale();
    s.scalePitchClasses = scalePitchClasses_;
    s.ppqnDivision = PPQNDivision;
    s.cursorPos = CursorPos;
    s.engineIdle = !hooks_.engineRuns || !hooks_.engineRuns();
    s.octaveColors = settings_.octaveColors;
    s.trackColors = &settings_.trackColors;
    if (s.editTrack) {
        const song::SelNoterec& sel = Tracks[s.editTrack].SelNote;
        // A note still being created is left out of the painting. One that is being dragged is
        // named separately, and only while the mouse is down and the free note is visible.
        if (sel.NewNote && sel.EventNr != song::NoNoteOff) s.leaveOut = sel.EventNr;
        if (MouseIsDown && FreeNoteVisible() && sel.EventNr != song::NoNoteOff) s.draggedNote = sel.EventNr;
    }
    if (hooks_.savedPlayFlags)
        s.savedPlayFlag = [this](int t) {
            const std::vector<bool>* flags = hooks_.savedPlayFlags();
            // A missing list, or one too short for the track, counts as not set. Tracks start at
            // 1, so track 3 reads entry 2.
            return flags && t >= 1 && static_cast<size_t>(t) <= flags->size() && (*flags)[static_cast<size_t>(t - 1)];
        };
    s.longestNotes = &longestNotes_;
    return s;
}

uint32_t TPianoRollForm::TrackColor(int track) const
{
    // Numbers outside 1 to 255 take the nearest valid colour, so track 0 is drawn like track 1.
    return settings_.trackColors[static_cast<size_t>(std::clamp(track, 1, 255) - 1)];
}

bool TPianoRollForm::FreeNoteVisible() const
{
    return ScrollBox1 && ScrollBox1->FreeNoteVisible();
}

bool TPianoRollForm::ShowOnly() const
{
    return btnShowOnly && btnShowOnly->isChecked();
}

bool TPianoRollForm::ShowScale() const
{
    return ScalePanel && ScalePanel->cbSnapScale->isChecked();
}

void TPianoRollForm::SetScalePitchClasses(uint16_t classes)
{
    // Only the value is stored; repainting is left to the caller.
    scalePitchClasses_ = classes;
}

void TPianoRollForm::RepaintGrid()
{
    if (ScrollBox1) ScrollBox1->viewport()->update();
}

// update() merely queues the painting, so repeated calls within one command end in a single
// repaint per view. The tests allow calls before all views exist. Callers that changed notes or
// colours also call pbAllNotes->Invalidate().
void TPianoRollForm::RepaintViews()
{
    RepaintGrid();
    if (pbMarkers) pbMarkers->update();
    if (pbAllNotes) pbAllNotes->update();
    if (imKeyboard) imKeyboard->update();
}

void TPianoRollForm::Status(int panel, const QString& text)
{
    if (hooks_.statusText) hooks_.statusText(panel, text);
}

bool TPianoRollForm::Playing() const
{
    // Without the hook the answer is no.
    return hooks_.isPlaying && hooks_.isPlaying();
}

} // namespace editors::ui
