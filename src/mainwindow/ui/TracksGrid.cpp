/*
 * Shows the tracks as grid rows and keeps Qt's current row, the Selected flags in the track table
 * and tag_, the last focused track, in step. A click or key move reaches currentChanged, then
 * SelectCell, which updates flags and tag_ and hands the focus to the document. The document's
 * signals come back through Connect and rebuild or repaint rows. Tracks and grid rows count from 1
 * but model rows from 0, hence the + 1 and - 1 in the conversions. The header buttons are child
 * widgets laid over the header and have to follow its scrolling and resizing.
 */
#include "mainwindow/ui/TracksGrid.h"

#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/AskBox.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QApplication>
#include <QColorDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace mainwindow::ui {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

constexpr int kRowHeight = 18;
constexpr int kHeaderHeight = 25;

// Header buttons: column, object name, caption.
struct HeaderButtonDef
{
    // Not unique: several buttons may share a column, and PlaceHeaderButtons then divides its
    // width among them.
    int column;
    const char* name;
    const char* caption;
};
// The names are the keys of buttons_ and what HeaderButton looks up. The three colSoundFile
// entries appear from left to right in this order, and PlaceHeaderButtons has their number built
// in, so a fourth needs a change there too.
constexpr HeaderButtonDef kHeaderButtons[] = {
    {colColor, "btnTrackColor", "Color"},
    {colName, "btnTrackname", "Name"},
    {colChannel, "btnMidiChannel", "CHN"},
    {colBank, "btnBanks", "BANK"},
    {colMidiProgram, "btnMidiProg", "MIDI Program"},
    {colVol, "btnVol", "VOL"},
    {colSoundFile, "btnSelSF2File", "SF2 File"},
    {colSoundFile, "btnAssignVSTi", "VSTi"},
    {colSoundFile, "btnMidiOutPort", "MIDI Out"},
    {colPreset, "btnSelPreset", "SF2 Preset"},
    {colFxBus, "btnVstBus", "FxBus"},
    {colPitchMethod, "btnPSM", "PSM"},
};

// While a song loads, the track table is in flux, so the selection and mouse handlers do nothing
// of their own beyond Qt's base handling.
bool Busy()
{
    return SongFiles.Loading;
}

SongDocument& Document()
{
    return mainwindow::Document();
}

} // namespace

// ---- Delegate --------------------------------------------------------------------------------

QRect MuteBoxRect(const QRect& cell)
{
    // Painting and the hit test in mousePressEvent both use this rectangle, so the box drawn is
    // the box that can be clicked. The height shrinks in low cells: a 17-pixel cell gives 14, a
    // 12-pixel cell gives 9.
    return QRect(cell.left() + 2, cell.top() + 2, 14, std::min(14, cell.height() - 3));
}

void TracksGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const QRect r = option.rect;
    const bool layer = index.data(TracksGridModel::LayerRole).toBool();
    const bool plays = index.data(TracksGridModel::PlayRole).toBool();
    const QColor trackColor = index.data(TracksGridModel::TrackColorRole).value<QColor>();
    // The cases change pen, brush and font; the matching restore keeps these from leaking into the
    // next cell.
    painter->save();
    switch (index.column()) {
    case colTrack: {
        // The mute box sits at the left (ticked: plays, enabled: active); the number follows it.
        QStyleOptionButton box;
        box.rect = MuteBoxRect(r);
        box.state =
            (plays ? QStyle::State_On : QStyle::State_Off) |
            (index.data(TracksGridModel::ActiveRole).toBool() ? QStyle::State_Enabled : QStyle::State_None);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, option.widget);
        // The box covers offsets 2 to 15 from the left edge, so text starting at 18 clears it.
        painter->drawText(r.adjusted(18, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
        break;
    }
    case colProgramButton:
        if (index.data(TracksGridModel::ProgramButtonRole).toBool()) {
            QStyleOptionButton button;
            button.rect = r.adjusted(1, 1, -1, -1);
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            QStyle* style = option.widget ? option.widget->style() : QApplication::style();
            style->drawControl(QStyle::CE_PushButtonBevel, &button, painter, option.widget);
            QStyleOption arrow;
            arrow.rect = r.adjusted(4, 5, -4, -5);
            arrow.state = QStyle::State_Enabled;
            style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, option.widget);
        }
        break;
    case colColor:
        painter->fillRect(r, Qt::white);
        // A layer gets only the upper right triangle over the white ground, in its parent's
        // colour, which tells it from a full track. A track that does not play shows the cell's
        // text instead of a colour.
        if (plays && layer) {
            QPolygon triangle{{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}};
            painter->setBrush(trackColor);
            painter->setPen(Qt::NoPen);
            painter->drawPolygon(triangle);
        } else if (plays) {
            painter->fillRect(r, trackColor);
        } else {
            painter->drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
        }
        break;
    case colName:
        // A valid activity value replaces the plain name cell with a bar behind the name. Without
        // one, control falls through to the default drawing, so the name looks like the other text
        // cells.
        if (QVariant activity = index.data(TracksGridModel::ActivityRole); activity.isValid()) {
            const bool selected = index.data(TracksGridModel::SelectedRole).toBool() ||
                                  (option.state & (QStyle::State_Selected | QStyle::State_MouseOver));
            painter->fillRect(r, selected ? TracksGridModel::SelectionColor() : QColor(Qt::white));
            // The activity can exceed 1, so it is capped to keep the bar inside the cell. With
            // left 0, width 101 and activity 0.5, the bar ends at 0 + 1 + 50 = 51.
            const int right =
                r.left() + 1 + int(std::nearbyint((r.width() - 1) * std::min(1.0, activity.toDouble())));
            painter->setPen(Qt::white);
            painter->setBrush(trackColor);
            painter->drawRect(QRect(QPoint(r.left() + 1, r.top() + 2), QPoint(right, r.bottom() - 2)));
            QVariant font = index.data(Qt::FontRole);
            if (font.isValid()) painter->setFont(font.value<QFont>());
            painter->setPen(Qt::black);
            painter->drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
            break;
        }
        [[fallthrough]];
    default: {
        // The base class does not paint here, so Qt's own highlight is not drawn. A selected row
        // is coloured through the model's background, which follows the Selected flag in the track
        // table.
        QVariant bg = index.data(Qt::BackgroundRole);
        if (bg.isValid()) painter->fillRect(r, bg.value<QColor>());
        QVariant font = index.data(Qt::FontRole);
        if (font.isValid()) painter->setFont(font.value<QFont>());
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data().toString());
        break;
    }
    }
    painter->restore();
}

// ---- Grid ------------------------------------------------------------------------------------

TTracksGrid::TTracksGrid(QWidget* parent) : QTableView(parent)
{
    setObjectName("TrackInfoGrid");
    model_ = new TracksGridModel(this);
    delegate_ = new TracksGridDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    // SelectRangeRows asks for selectedRows(), which reports only rows selected across all
    // columns, so selection has to work by whole rows.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(kHeaderHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(1); // the program-button column is 18 wide
    for (int c = 0; c < kGridColumns; ++c)
        setColumnWidth(c, GridColWidths[c]);
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, TracksGridModel::SelectionColor());
    pal.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(pal);
    // Has to come before the two connections below: PlaceHeaderButtons dereferences an entry of
    // buttons_ for each definition.
    BuildHeaderButtons();
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceHeaderButtons(); });
    connect(horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { PlaceHeaderButtons(); });
}

TTracksGrid::~TTracksGrid()
{
    // The header outlives this part of the object while the view is torn down.
    horizontalHeader()->disconnect(this);
}

void TTracksGrid::BuildHeaderButtons()
{
    for (const HeaderButtonDef& def : kHeaderButtons) {
        // The header is the parent, so it owns and deletes the buttons; buttons_ only borrows the
        // pointers.
        auto* b = new QToolButton(horizontalHeader());
        b->setObjectName(def.name);
        b->setText(def.caption);
        b->setAutoRaise(false);
        b->setFixedHeight(kHeaderHeight - 2);
        buttons_[def.name] = b;
    }
    buttons_["btnVol"]->setToolTip("Insert MIDI Volume change message");
    connect(buttons_["btnTrackname"], &QToolButton::clicked, this, &TTracksGrid::RenameTrackClick);
    connect(buttons_["btnTrackColor"], &QToolButton::clicked, this, &TTracksGrid::btnTrackColorClick);
    connect(buttons_["btnVol"], &QToolButton::clicked, this, [this] {
        const int track = GetFocusedTrack();
        // The focused track may be -1 or 0, and a track with a negative channel has no channel to
        // send a volume change on.
        if (track >= 1 && track <= NumTracks && Tracks[track].MidiChnl >= 0)
            emit insertVolumeRequested(track);
    });
    PlaceHeaderButtons();
}

void TTracksGrid::Connect(SongSignals& song)
{
    connect(&song, &SongSignals::songOpened, this, [this, &song] {
        // The rows come first, because selecting a track needs its new GridRow and the model's new
        // row count.
        CreateTracksInfoGrid();
        SetTracksInfoGridRow(song.Document().Values().values.selectedTrack);
        // The columns are fitted once the window has settled (the grid's WM_FITCOLUMNS).
        QTimer::singleShot(0, this, &TTracksGrid::MsgFitGridColumns);
    });
    connect(&song, &SongSignals::rowsChanged, this, &TTracksGrid::CreateTracksInfoGrid);
    connect(&song, &SongSignals::trackChanged, this, [this](int track, TrackValue) {
        // kAllTracks is a marker and not a table index, so it must not reach RefreshTrack as a
        // track.
        if (track == kAllTracks)
            viewport()->update();
        else
            model_->RefreshTrack(track);
    });
    connect(&song, &SongSignals::trackEdited, this, [this](int track) { model_->RefreshTrack(track); });
    connect(&song, &SongSignals::playStateChanged, this, &TTracksGrid::Stabilize);
}

void TTracksGrid::Stabilize()
{
    const bool idle = !Document().Playing();
    // Only buttons that change the song's MIDI settings are listed; the others stay usable during
    // playback. The placing below is needed too, since the name button's visibility depends on the
    // play state.
    for (const char* name : {"btnMidiChannel", "btnBanks", "btnMidiProg", "btnVol"})
        buttons_[name]->setEnabled(idle);
    PlaceHeaderButtons();
}

QToolButton* TTracksGrid::HeaderButton(const std::string& name) const
{
    // find() is used so that an unknown name gives null and does not add an empty entry to the
    // map.
    auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TTracksGrid::PlaceHeaderButtons()
{
    QHeaderView* header = horizontalHeader();
    int soundFileButton = 0;
    for (const HeaderButtonDef& def : kHeaderButtons) {
        QToolButton* b = buttons_[def.name];
        // This position includes the horizontal scroll offset, which is why scrollContentsBy has
        // to place the buttons again.
        const int left = header->sectionViewportPosition(def.column);
        const int width = header->sectionSize(def.column);
        if (def.column == colSoundFile) {
            // Three buttons share the column; the last takes the odd pixel.
            const int w = (width - 2) / 3;
            // For a width of 101, w is 33: the buttons start at 0, 33 and 66, and the last is 34
            // wide, ending at 100 and leaving one pixel free as in the other columns.
            b->setGeometry(left + soundFileButton * w, 1, soundFileButton == 2 ? w + 1 : w,
                           kHeaderHeight - 2);
            ++soundFileButton;
        } else {
            b->setGeometry(left, 1, std::max(0, width - 1), kHeaderHeight - 2);
        }
        // While the engine runs the name column is the activity column.
        b->setVisible(!(def.column == colName && (model_->Context().engineExists || Document().Playing())));
    }
}

void TTracksGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    PlaceHeaderButtons();
}

void TTracksGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    PlaceHeaderButtons();
}

void TTracksGrid::CreateTracksInfoGrid()
{
    // The focused track keeps the focus in the rebuilt rows; one that is gone hands it to row 1.
    const int focused = GetFocusedTrack();
    setEnabled(false);
    model_->Refresh();
    setEnabled(true);
    if (NumTracks > 0) {
        const int track = focused >= 1 && focused <= NumTracks ? focused : 1;
        // As the reset left no current row, this leads to SelectCell, which without Ctrl or Shift
        // reduces the marked tracks to this one. While a song loads SelectCell returns at once, so
        // tag_ is also set directly below.
        setCurrentIndex(model_->index(Tracks[track].GridRow - 1, 0));
        tag_ = track;
    }
    viewport()->update();
}

// Gives -1 when there are no tracks. Without a current row it falls back on the remembered track,
// which is 0 until one has had the focus, so callers have to check the range before indexing the
// table.
int TTracksGrid::GetFocusedTrack()
{
    if (NumTracks == 0) return -1;
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return tag_;
    int track = mainwindow::GetTrackForRow(cur.row() + 1);
    if (track > 0) tag_ = track;
    return track;
}

int TTracksGrid::GetRowForTrack(int track) const
{
    // The bound is the table's capacity, not the number of tracks in use; outside it the answer is
    // 0, which is no grid row.
    return track >= 1 && track <= song::MaxTracks ? Tracks[track].GridRow : 0;
}

int TTracksGrid::GetTrackForRow(int row) const
{
    return mainwindow::GetTrackForRow(row);
}

// The result is a row number or -1, so it must be compared and not used as a truth value. Asking
// about the current row also sets its Selected flag, so this query can change the selection.
int TTracksGrid::IsTrackSelected(int track)
{
    if (track < 1 || track > NumTracks) return -1;
    song::TrackInfoRec& t = Tracks[track];
    if (t.Selected) return t.GridRow;
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && t.GridRow == cur.row() + 1) {
        t.Selected = true;
        return t.GridRow;
    }
    return -1;
}

// A track beyond the last is ignored, while 0 or less means the first. In an empty grid the row
// count test prevents a move.
void TTracksGrid::SetTracksInfoGridRow(int track)
{
    if (track > NumTracks) return;
    if (track <= 0) track = 1;
    const int row = Tracks[track].GridRow;
    // Setting the current index again would collapse a multi-row selection in the view, so it is
    // done only when the row differs. The column is kept, to avoid a sideways jump.
    if (row >= 1 && row <= model_->rowCount() &&
        (!currentIndex().isValid() || currentIndex().row() != row - 1))
        setCurrentIndex(model_->index(row - 1, currentIndex().isValid() ? currentIndex().column() : 0));
    viewport()->update();
}

void TTracksGrid::SelectRangeRows()
{
    // Copies Qt's row selection into the track flags and only ever adds marks. A single row is
    // left to the callers, which treat plain and modified clicks differently.
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.size() < 2) return;
    for (const QModelIndex& i : rows) {
        int t = mainwindow::GetTrackForRow(i.row() + 1);
        if (t > 0) Tracks[t].Selected = true;
    }
}

void TTracksGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Moving sideways within a row must not run SelectCell, which would clear the marks on the
    // other tracks.
    if (current.isValid() && (!previous.isValid() || current.row() != previous.row()))
        SelectCell(current.row() + 1);
}

void TTracksGrid::SelectCell(int row)
{
    if (Busy()) return;
    try {
        const int track = mainwindow::GetTrackForRow(row);
        // The current row can change through mouse, keys or code and no event is passed along, so
        // the modifiers are asked for globally.
        const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
        if (mods & (Qt::ControlModifier | Qt::ShiftModifier)) {
            SelectRangeRows();
            // With Ctrl or Shift the new row's mark is flipped and the others stay; a plain move
            // clears them all first.
            if (track > 0) Tracks[track].Selected = !Tracks[track].Selected;
        } else {
            for (int t = 1; t <= NumTracks; ++t)
                Tracks[t].Selected = false;
            if (track > 0) Tracks[track].Selected = true;
        }
        if (track > 0) tag_ = track;
        viewport()->update();
        // The empty text removes a notice left by the track focused before.
        emit statusText(track > 0 && Tracks[track].NumNotes == 0 ? "** No notes in track! **" : QString());
        // Comes after the flags and tag_ are updated, so whoever reacts to the new focus finds the
        // selection already in its new state.
        if (track > 0) Document().SetFocusedTrack(track);
    } catch (const std::exception&) {
        // Exceptions must not pass through Qt's event delivery, so standard ones end here.
        song::ods("?");
    }
}

void TTracksGrid::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first: it moves the current row, and through SelectCell the focus, so
    // the signals below are sent with the clicked track already focused.
    QTableView::mousePressEvent(event);
    if (Busy() || event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.data(TracksGridModel::ProgramButtonRole).toBool()) {
        const QRect cell = visualRect(index);
        // The cell's lower left corner is sent in screen coordinates, where a drop-down can be
        // opened directly.
        emit programButtonClicked(index.data(TracksGridModel::TrackRole).toInt(),
                                  viewport()->mapToGlobal(cell.bottomLeft()));
        return;
    }
    // A click on the box of an inactive track only selects the row, matching the disabled look the
    // delegate gives it.
    if (index.isValid() && index.column() == colTrack &&
        MuteBoxRect(visualRect(index)).contains(event->position().toPoint()))
        if (const int track = mainwindow::GetTrackForRow(index.row() + 1); track > 0 && Tracks[track].Active)
            emit muteBoxClicked(track);
}

void TTracksGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    // Double clicks on the empty area below the rows are ignored.
    if (!Busy() && indexAt(event->position().toPoint()).isValid()) emit rowDoubleClicked();
}

void TTracksGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (Busy()) return;
    // SelectCell ran during the press, before a drag or Shift-click had its final range, so the
    // rows are collected again here.
    SelectRangeRows();
    // With a modifier held the current row is not marked again, since a Ctrl-click may just have
    // unmarked it.
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) && currentIndex().isValid()) {
        int t = mainwindow::GetTrackForRow(currentIndex().row() + 1);
        if (t > 0) Tracks[t].Selected = true;
    }
    viewport()->update();
}

void TTracksGrid::Selectall1Click()
{
    // Marks the tracks in the table only; Qt's own selection stays as it was, and the repaint
    // shows the flags.
    for (int t = 1; t <= NumTracks; ++t)
        Tracks[t].Selected = true;
    const int focused = GetFocusedTrack();
    // Brings a program index past the end back to the first entry: with 2 programs and currProg 3
    // it becomes 0. An empty list has no valid index and is skipped.
    if (focused > 0 && !Tracks[focused].Progs.empty() &&
        Tracks[focused].currProg >= Tracks[focused].Progs.size())
        Tracks[focused].currProg = 0;
    viewport()->update();
    if (focused > 0) Document().SetFocusedTrack(focused);
}

void TTracksGrid::RenameTrackClick()
{
    const int track = GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    // No value means the dialog was cancelled. An empty string is a real answer and is taken as a
    // new name if the old one was not empty.
    std::optional<std::string> name;
    if (askTrackName) {
        name = askTrackName(Tracks[track].TrName);
    } else {
        bool ok = false;
        QString text = QInputDialog::getText(this, "Track name", "Track name", QLineEdit::Normal,
                                             QString::fromStdString(Tracks[track].TrName), &ok);
        if (ok) name = text.toStdString();
    }
    if (!name || *name == Tracks[track].TrName) return;
    // The table has to hold the new name before the notices below, whose receivers may read it.
    RenameTrack(track, *name);
    // A MIDI track's name is MIDI data; every name is kept in the arrangement as well.
    if (track <= NumMidiTracks) Document().MidiHasChanged(true);
    Document().TrackChanged(track, TrackValue::Name);
    model_->RefreshTrack(track, colName);
}

void TTracksGrid::btnTrackColorClick()
{
    const int track = GetFocusedTrack();
    if (track <= 0) return;
    const QColor current = TracksGridModel::FromBgr(Document().TrackColor(track));
    // The dialog reports a cancel as an invalid colour, which is turned into no value here. The
    // document stores colours with red in the low byte, hence the conversions both ways.
    std::optional<QColor> chosen;
    if (askTrackColor) {
        chosen = askTrackColor(current);
    } else {
        QColor c = QColorDialog::getColor(current, this);
        if (c.isValid()) chosen = c;
    }
    if (!chosen) return;
    Document().SetTrackColor(track, TracksGridModel::ToBgr(*chosen));
    viewport()->update();
}

void TTracksGrid::MsgFitGridColumns()
{
    // A Qt section holds its grid line, which the fitting counts apart.
    const std::array<int, kGridColumns> widths = FitColumnWidths(viewport()->width() + kGridColumns);
    for (int c = 0; c < kGridColumns; ++c)
        setColumnWidth(c, widths[c]);
    PlaceHeaderButtons();
}

void TTracksGrid::MsgControllerChange(int track, int controller, int value, int defBankCC)
{
    // Values are followed only while the engine exists; without it the message is dropped and the
    // table keeps its settings.
    if (track < 1 || track > NumTracks || !model_->Context().engineExists) return;
    song::TrackInfoRec& t = Tracks[track];
    if (controller == 7) {
        t.DefVol = static_cast<uint16_t>(value);
        model_->RefreshTrack(track, colVol);
    } else if (controller == 8 || controller == 10) {
        // Pan is kept around a centre of 0: a value of 0 becomes -64, 64 becomes 0 and 127 becomes
        // 63.
        t.DefPan = static_cast<int8_t>(value - 64);
        model_->RefreshTrack(track, colPan);
    } else if ((controller == 0 && (defBankCC & 1)) || (controller == 32 && (defBankCC & 2))) {
        for (int r = 1; r <= NumTracks; ++r) {
            song::TrackInfoRec& o = Tracks[r];
            // A bank select acts on a whole channel, so each track sharing it is updated, not just
            // the one that played it. Tracks using a VST instrument or a MIDI-out port, or
            // ignoring banks, are passed over.
            if (o.MidiChnl != t.MidiChnl || o.VSTInstrument || o.MidiOutPort != 0 || o.IgnoreBanks) continue;
            // The first two tests keep the index within Progs before the Sf2 flag of the current
            // program is read.
            if (o.Progs.empty() || o.currProg >= o.Progs.size() || !o.Progs[o.currProg].Sf2) continue;
            o.DefBank = static_cast<uint8_t>(value);
            model_->RefreshTrack(r, colBank);
        }
    }
}

void TTracksGrid::ShowTrack_Activity()
{
    // A scale of 0 turns the activity display off; the model gives no note-based level then, so a
    // periodic repaint would be wasted.
    if (model_->Context().engineExists && model_->TrackActivityScale != 0)
        model_->RefreshColumns(colName, colNotes);
}

void TTracksGrid::SetEngineExists(bool exists)
{
    // Set first, because the header text, the activity cells and the name button's visibility are
    // all worked out from it by the calls below.
    model_->Context().engineExists = exists;
    model_->headerDataChanged(Qt::Horizontal, colName, colName);
    model_->RefreshColumns(colName, colNotes);
    PlaceHeaderButtons();
}

void TTracksGrid::ResetForOpen()
{
    // Grids with at most one row are left alone. tag_ is set directly because SelectCell does
    // nothing while a song is loading.
    if (model_->rowCount() > 1) {
        setCurrentIndex(model_->index(0, 0));
        tag_ = 1;
    }
}

} // namespace mainwindow::ui
