#pragma once
// The track table as the tracks grid shows it: one row per grid row (each MIDI track followed by
// its layers, then the audio rows), fourteen columns with the texts, colours and fonts of the
// cells. The model reads the shared track table; Refresh() after the table changed.
#include "mainwindow/TrackTexts.h"

#include <QAbstractTableModel>
#include <QColor>

#include <array>
#include <functional>
#include <optional>

namespace mainwindow::ui {

class TracksGridModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Roles {
        TrackRole = Qt::UserRole + 1,
        TrackColorRole,
        LayerRole,
        PlayRole,
        ActiveRole,
        ActivityRole,
        SelectedRole,
        ProgramButtonRole // the row has a program button (two or more program changes)
    };

    explicit TracksGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Numbers the rows again and resets the view.
    void Refresh();
    // Repaints the cells of one track (all columns, or one).
    void RefreshTrack(int track, int column = -1);
    void RefreshColumns(int first, int last);

    // The texts' context; channels and programs are numbered as the settings' box says at the time.
    TrackTextContext& Context() { return Current(); }
    const TrackTextContext& Context() const { return Current(); }

    // Colours are $BBGGRR (the document keeps the track colours).
    static QColor FromBgr(uint32_t bgr);
    static uint32_t ToBgr(const QColor& c);

    // The largest number of notes sounding at once in this play (0: no activity bars).
    uint16_t TrackActivityScale = 0;
    // The input level (0..1) an armed or recording audio track shows in place of its activity.
    std::function<std::optional<double>(int track)> inputLevel;

    // The row selection colour of the grid (RGB 223, 234, 255).
    static QColor SelectionColor() { return QColor(223, 234, 255); }

  private:
    TrackTextContext& Current() const;
    mutable TrackTextContext ctx_;
    int rows_ = 0;
};

} // namespace mainwindow::ui
