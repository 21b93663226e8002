/*
 * Presents the track table to the grid as rows and columns, with text from CellText and flags,
 * colours and activity under extra roles that the delegate reads. Cell values are not cached:
 * data() looks them up in the shared table, so a change appears once a refresh method announces
 * it. The row count is cached, so Refresh has to run after tracks are added or removed.
 */
#include "mainwindow/ui/TracksGridModel.h"
#include "banks/Sf2Riff.h"

#include "mainwindow/SongDocument.h"
#include "song/TrackTable.h"

#include <QFont>

namespace mainwindow::ui {

using song::NumTracks;
using song::Tracks;

namespace {

bool ValidTrack(int track)
{
    return track >= 1 && track <= NumTracks;
}

uint32_t TrackColor(int track)
{
    return mainwindow::Document().TrackColor(track);
}

} // namespace

TracksGridModel::TracksGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int TracksGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table has no children, so a valid parent must report 0.
    return parent.isValid() ? 0 : rows_;
}

int TracksGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kGridColumns;
}

QColor TracksGridModel::FromBgr(uint32_t bgr)
{
    // Red sits in the low byte: 0x0000FF is pure red and 0xFF0000 pure blue.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

uint32_t TracksGridModel::ToBgr(const QColor& c)
{
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

TrackTextContext& TracksGridModel::Current() const
{
    // Renewed on each call, so a changed numbering option takes effect at the next repaint.
    ctx_.numberBase = banks::BankOptions().ChannelNumbers ? 1 : 0;
    return ctx_;
}

QVariant TracksGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const int track = GetTrackForRow(index.row() + 1);
    if (!ValidTrack(track)) return {};
    const song::TrackInfoRec& t = Tracks[track];
    const int col = index.column();
    // A parent alone does not make a layer; the track must also lie beyond the MIDI tracks.
    const bool layer = t.ParentTrack != 0 && track > song::NumMidiTracks;
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(CellText(track, col, Current()));
    case TrackRole:
        return track;
    case LayerRole:
        return layer;
    case PlayRole:
        return t.Play;
    case ActiveRole:
        return t.Active;
    case SelectedRole:
        return t.Selected;
    case ProgramButtonRole:
        return col == colProgramButton && t.Progs.size() >= 2;
    case Qt::ToolTipRole:
        if (col == colProgramButton && t.Progs.size() >= 2)
            return QString("Select MIDI Program change (%1)").arg(t.Progs.size());
        return {};
    case ActivityRole:
        // A supplied input level wins over the note count and is shown even without an engine.
        if (inputLevel)
            if (std::optional<double> level = inputLevel(track)) return *level;
        if (!ctx_.engineExists || !t.Play || !t.Active || TrackActivityScale == 0) return {};
        // Three notes at a scale of 4 give 0.75. The result can pass 1, and the delegate caps it;
        // a zero scale was ruled out above.
        return double(t.MaxNotesPlaying) / TrackActivityScale;
    case TrackColorRole:
        return FromBgr(TrackColor(layer ? t.ParentTrack : track));
    case Qt::FontRole:
        if (HasLayers(track)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        if (col == colSoundFile) {
            bool changed = false;
            // Called only for its changed flag, which turns the text red; the returned text is not
            // used.
            Show_Sf2File(track, Current(), &changed);
            if (changed) return QColor(255, 0, 0);
        }
        return QColor(Qt::black);
    case Qt::BackgroundRole:
        if (col == colColor) return t.Play && !layer ? FromBgr(TrackColor(track)) : QColor(Qt::white);
        if (t.Selected && col >= colNotes) return SelectionColor();
        // While the engine exists this column shows activity, and the delegate colours its
        // background itself.
        if (t.Selected && col == colName && !ctx_.engineExists) return SelectionColor();
        return {};
    default:
        return {};
    }
}

QVariant TracksGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case colTrack:
        return "Track";
    case colColor:
        return "Color";
    case colName:
        return ctx_.engineExists ? "Activity" : "Name";
    case colNotes:
        return "Num\nNotes";
    case colChannel:
        return "CHN";
    case colBank:
        return "BANK";
    case colMidiProgram:
        return "MIDI Program";
    case colVol:
        return "VOL";
    case colPan:
        return "Pan";
    case colSoundFile:
        return "SF2 File";
    case colPreset:
        return "SF2 Preset";
    case colFxBus:
        return "FxBus";
    case colPitchMethod:
        return "PSM";
    default:
        return QString();
    }
}

void TracksGridModel::Refresh()
{
    beginResetModel();
    // Renumbering happens inside the reset, so views do not read rows while the numbers and the
    // count disagree.
    NumberGridRows();
    rows_ = std::max(NumTracks, 0);
    endResetModel();
}

void TracksGridModel::RefreshTrack(int track, int column)
{
    // A track whose row the model has not counted yet is skipped, since no valid index exists for
    // it. A negative column means the whole row.
    if (!ValidTrack(track) || Tracks[track].GridRow < 1 || Tracks[track].GridRow > rows_) return;
    const int row = Tracks[track].GridRow - 1;
    emit dataChanged(index(row, column < 0 ? 0 : column), index(row, column < 0 ? kGridColumns - 1 : column));
}

void TracksGridModel::RefreshColumns(int first, int last)
{
    // With no rows, the last row would be -1 and give an invalid index.
    if (rows_ > 0) emit dataChanged(index(0, first), index(rows_ - 1, last));
}

} // namespace mainwindow::ui
