#pragma once
// The rows of the event list: one track's events through the list's filter, computed when the view
// asks for them (nothing is stored per row but the row-to-event index). Selected events show red,
// surplus events fuchsia, the track's selected note and its note-off bold.
//
//   model->Show(t, filter);      // another track or filter: the index is built again
//   model->Refresh();            // the track's events changed
//   model->Index().RowOfEvent(e) // the row of an event, or -1
#include "editors/EventListIndex.h"
#include "editors/EventRows.h"

#include <QAbstractTableModel>

namespace editors::ui {

class TEventListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    explicit TEventListModel(QObject* parent = nullptr);

    // Shows track t (0: none) through the filter.
    void Show(int track, const EventFilter& filter);
    // The shown track's events changed: the index is built again, the view keeps its place.
    void Refresh();
    void SetChannelBase(int base);

    int Track() const { return track_; }
    const EventFilter& Filter() const { return filter_; }
    const EventListIndex& Index() const { return index_; }
    int ChannelBase() const { return channelBase_; }
    // The context the row texts of the shown track need (the song must exist).
    RowContext Context() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    bool Valid() const;
    const EventRowTexts* RowTexts(int row) const;

    int track_ = 0;
    EventFilter filter_;
    EventListIndex index_;
    int channelBase_ = 0;
    // The texts of the row asked for last (a view asks for every column of a row in turn).
    mutable int cachedRow_ = -1;
    mutable EventRowTexts cached_;
};

} // namespace editors::ui
