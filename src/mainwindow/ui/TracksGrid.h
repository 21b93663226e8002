#pragma once
// The tracks grid of the tracks page: one row per track, header buttons on the header row, the
// focused track and the multi-track selection that track commands act on, the column fitting and
// the rename, colour and select-all commands.
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/TracksGridModel.h"

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QToolButton;

namespace mainwindow::ui {

class TMainForm;
class SongSignals;

inline constexpr uint32_t WM_CONTROLLERCHANGE = 1051;
inline constexpr uint32_t WM_FITCOLUMNS = 1052;
inline constexpr uint32_t WM_TRACKACTIVITY = 1057;

// The mute box at the left of a row's first cell.
QRect MuteBoxRect(const QRect& cell);

// Draws the mute box and row number, the colour cell and the activity bar; other cells are plain text.
class TracksGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TTracksGrid : public QTableView
{
    Q_OBJECT
  public:
    explicit TTracksGrid(QWidget* parent = nullptr);
    ~TTracksGrid() override;

    // Follows the song document: rows are rebuilt when a song opens or rows change, a track's
    // row is repainted when its values or events change, and the header buttons that change the
    // song are disabled while a song plays.
    void Connect(SongSignals& song);

    TracksGridModel* Model() const { return model_; }
    TracksGridDelegate* Delegate() const { return delegate_; }

    // Rebuilds the rows after the track table changed.
    void CreateTracksInfoGrid();
    int GetFocusedTrack();
    int GetRowForTrack(int track) const;
    int GetTrackForRow(int row) const;
    // The track's grid row when it belongs to the selection (the current row always does, and
    // asking marks it); -1 otherwise.
    int IsTrackSelected(int track);
    void SetTracksInfoGridRow(int track);

    // Commands.
    void RenameTrackClick();
    void btnTrackColorClick();
    void Selectall1Click();

    // Messages of this window.
    void MsgFitGridColumns();
    // A bank-select, volume or pan controller played during playback.
    void MsgControllerChange(int track, int controller, int value, int defBankCC);
    void ShowTrack_Activity();
    // The engine started or ended: columns 2 and 3 switch between activity and names.
    void SetEngineExists(bool exists);
    // An open starts: the first row becomes current and the old rows go.
    void ResetForOpen();

    // Header buttons by name ("btnTrackColor", "btnTrackname", "btnMidiChannel", "btnBanks",
    // "btnMidiProg", "btnVol", "btnSelSF2File", "btnAssignVSTi", "btnMidiOutPort", "btnSelPreset",
    // "btnVstBus", "btnPSM"); the other parts of the window give them their menus.
    QToolButton* HeaderButton(const std::string& name) const;

    // Enables the header buttons from the document's play state.
    void Stabilize();

    // Tests answer the two dialogs.
    std::function<std::optional<std::string>(const std::string& current)> askTrackName;
    std::function<std::optional<QColor>(const QColor& current)> askTrackColor;

  signals:
    // (The focused track goes to the document: SongSignals::trackFocused.)
    void statusText(const QString& text);
    // "VOL": the insert-volume dialog is to be shown for this track.
    void insertVolumeRequested(int track);
    // The mute box of a track's row was clicked.
    void muteBoxClicked(int track);
    void rowDoubleClicked();
    // The program button of a row (its drop-down of the track's program changes) was pressed.
    void programButtonClicked(int track, const QPoint& globalBottomLeft);

  protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void BuildHeaderButtons();
    void PlaceHeaderButtons();
    void SelectCell(int row);
    void SelectRangeRows();

    TracksGridModel* model_ = nullptr;
    TracksGridDelegate* delegate_ = nullptr;
    std::map<std::string, QToolButton*> buttons_;
    int tag_ = 0; // the last focused track
};

} // namespace mainwindow::ui
