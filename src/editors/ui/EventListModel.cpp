/*
 * Turns one track's events into table cells on demand, using an index that maps visible rows to
 * event numbers. The events stay in the global track data, so the index has to be rebuilt by Show
 * or Refresh after they change. Cell requests translate the row, check the event number against
 * the data and then take text, colour or font from the event. The texts of one row are cached, and
 * whatever can alter them has to reset that cache.
 */
#include "editors/ui/EventListModel.h"

#include "editors/TrackEditing.h"
#include "platform/Text.h"
#include "song/MidiIO.h"

#include <QColor>
#include <QFont>

namespace editors::ui {

using song::Tracks;

TEventListModel::TEventListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Bar and beat texts depend on PPQN and BarSize, so a song with either at zero gives empty cells.
bool TEventListModel::Valid() const
{
    return song::MidiIO && IsMidiTrack(track_) && song::MidiIO->PPQN != 0 && song::MidiIO->BarSize != 0;
}

// A full reset makes the view drop its current row and scroll position, which suits a different
// track or filter. Use Refresh for changed events in the same view.
void TEventListModel::Show(int track, const EventFilter& filter)
{
    beginResetModel();
    track_ = track;
    filter_ = filter;
    cachedRow_ = -1;
    if (IsMidiTrack(track_))
        index_.Build(Tracks[track_].Data, filter_);
    else
        index_.Clear();
    endResetModel();
}

void TEventListModel::Refresh()
{
    emit layoutAboutToBeChanged();
    // The current row keeps its number, not its event, as no persistent index is moved here. The
    // caller selects the wanted event again.
    cachedRow_ = -1;
    if (IsMidiTrack(track_))
        index_.Build(Tracks[track_].Data, filter_);
    else
        index_.Clear();
    emit layoutChanged();
}

void TEventListModel::SetChannelBase(int base)
{
    if (base == channelBase_) return;
    channelBase_ = base;
    cachedRow_ = -1;
    // An empty table has no valid corner cells to report, hence the row check.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kEventColumns - 1));
}

RowContext TEventListModel::Context() const
{
    const song::TrackInfoRec& row = Tracks[IsMidiTrack(track_) ? track_ : 1];
    return RowContext{*song::MidiIO, channelBase_, row.MidiChnl, row.TrName};
}

int TEventListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(index_.Rows());
}

int TEventListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kEventColumns;
}

const EventRowTexts* TEventListModel::RowTexts(int row) const
{
    if (!Valid()) return nullptr;
    const int32_t ev = index_.EventOfRow(static_cast<size_t>(row));
    const song::TArrData& data = Tracks[track_].Data;
    // The index can be older than the data while an edit is under way, so the event number is
    // checked against the present size.
    if (ev < 0 || static_cast<size_t>(ev) >= data.size()) return nullptr;
    // The row number alone is the cache key; changed events need a Refresh before their new texts
    // appear.
    if (row != cachedRow_) {
        cached_ = EventRow(data[static_cast<size_t>(ev)], static_cast<size_t>(ev), Context());
        cachedRow_ = row;
    }
    return &cached_;
}

QVariant TEventListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !Valid()) return {};
    const int32_t ev = index_.EventOfRow(static_cast<size_t>(index.row()));
    const song::TrackInfoRec& track = Tracks[track_];
    if (ev < 0 || static_cast<size_t>(ev) >= track.Data.size()) return {};
    const song::TrackDataRec& e = track.Data[static_cast<size_t>(ev)];
    switch (role) {
    case Qt::DisplayRole: {
        const EventRowTexts* texts = RowTexts(index.row());
        if (!texts) return {};
        return QString::fromStdString(
            platform::DecodeText(texts->columns[static_cast<size_t>(index.column())]));
    }
    case Qt::ForegroundRole:
        // Surplus is tested first, so an event that is both surplus and selected shows fuchsia.
        if (IsSurplus(e)) return QColor(0xFF, 0x00, 0xFF);
        if (e.Selected) return QColor(Qt::red);
        return {};
    case Qt::FontRole: {
        const uint32_t sel = track.SelNote.EventNr;
        // The selected number must point to a note-on. With note-on 7 whose NoteOffEvent is 12,
        // events 7 and 12 are bold.
        const bool bold =
            sel != song::NoNoteOff && sel < track.Data.size() && track.Data[sel].IsNoteOn() &&
            (static_cast<uint32_t>(ev) == sel || static_cast<uint32_t>(ev) == track.Data[sel].NoteOffEvent);
        if (!bold) return {};
        QFont f;
        f.setBold(true);
        return f;
    }
    case Qt::UserRole:
        return ev;
    default:
        return {};
    }
}

QVariant TEventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kEventColumns)
        return {};
    return QString(kEventColumnCaptions[static_cast<size_t>(section)]);
}

} // namespace editors::ui
