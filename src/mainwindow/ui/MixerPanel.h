#pragma once
// The track mixer beside the tracks grid: a row of controls per track, aligned with the track's
// grid row and scrolled with the grid. The standard page shows one value per track (the view
// chosen in the "Track mixer" menu) as a box and a scroll bar; the extended page shows volume,
// pan, velocity dynamics and transpose as four boxes with a shared up/down editor. Changes go to
// the focused track or to every selected track, through the song document; volume and pan reach a
// running engine at once.
#include "mainwindow/MixerValues.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QScrollBar;
class QToolButton;
class QWidget;

namespace mainwindow::ui {

class TMainForm;
class TUpDown;

inline constexpr uint32_t WM_MIXERHINT = 1055;
inline constexpr const char* kMixerHintText = "Click on a value you want to edit at first!";

class TMixerPanel : public QObject
{
    Q_OBJECT
  public:
    explicit TMixerPanel(TMainForm& form);
    ~TMixerPanel() override;

    // ---- views ----
    MixerView View() const { return view_; }
    // The view handlers; fromUser false switches without moving the focus. "Pan position" opens
    // the pan-spread window instead when the focused track has a pan spread.
    void SetView(MixerView view, bool fromUser = true);
    // The caption of the checked view item.
    QString GetTrackExtrasView() const;
    void FocusMixer(bool fromUser);
    // Mixer page 0 (standard) or 1 (extended).
    void MixerStandardClick();
    void MixerComboClick();
    void MixerPageControlChange();

    // ---- rows ----
    // Creates the controls of every track that has a channel or audio data (after an open and
    // whenever rows were added, moved or removed).
    void CreateTrackBars();
    // The controls of one track (made when missing); between BeginUpdate and EndUpdate nothing
    // repaints, so a whole song's rows appear at once.
    void CreateTrackBar(int track);
    void BeginUpdate();
    void EndUpdate();
    // The controls of a track go (its row is released before a song is opened).
    void ReleaseTrackBar(int track);
    // Shows a track's values again (after another window changed them).
    void RefreshTrack(int track);
    void RefreshAll();
    // Places the rows beside their grid rows.
    void RefreshGridRows();

    // ---- commands ----
    // A bar moved by the user to pos.
    void TrackBarChange(int track, int pos);
    // Applies the bar's position set by code.
    void TrackBarScrollEnd(int track);
    void TrackBarEnter(int track);
    void Minimum1Click(MixerLimit limit);
    void StepUp1Click(bool up, bool coarse);
    void MixerEditEnter(int track, int column, Qt::KeyboardModifiers modifiers);
    // Enter in a box (and leaving it): false when the text was refused ("Invalid number").
    bool MixerEditKeyPress(int track, int column);
    void udMixer3Click();
    void SetupMixerUpDown();

    // ---- controls, for the other windows and tests ----
    QScrollBar* TrackBar(int track) const;
    QLineEdit* MixEdit(int track, int column) const;
    TUpDown* UpDown() const { return udMixer3_; }
    QToolButton* ScaleButton(int index) const { return scale_[static_cast<size_t>(index)]; }
    QToolButton* TrackExtrasButton() const { return btnTrackExtras1_; }
    QAction* ViewItem(MixerView view) const { return views_[static_cast<size_t>(view)]; }
    QMenu* VolumeMenu() const { return pmTrackVolume_; }
    // The column the up/down editor edits (udMixer3.Tag).
    int UpDownColumn() const { return udTag_; }

    // The pan-spread command of the main window (the "Pan position" view of a pan-spread track).
    std::function<void()> panSpreadCommand;

  private:
    struct Row
    {
        QPointer<QScrollBar> bar;
        std::array<QPointer<QLineEdit>, 5> edits;
    };

    void BuildShared();
    void BuildViewItems();
    void BuildVolumeMenu();
    void ReleaseRows();
    void ShowRow(int track);
    void SetBar(int track, int position);
    void ColourRow(int track);
    void ColourRows();
    void ApplyChange(const MixerChange& change, int fromTrack);
    void ShowChanged(const MixerChange& change, int fromTrack);
    bool HasBar(int track) const;
    bool Selected(int track) const;
    int FocusedTrack() const;
    bool ExtendedShown() const;
    void Announce(const std::vector<int>& tracks);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TMainForm& form_;
    QWidget* standard_ = nullptr; // paTabMixerStd
    QWidget* extended_ = nullptr; // paTabMixerExt
    QWidget* extendedHeader_ = nullptr;
    QToolButton* btnTrackExtras1_ = nullptr;
    std::array<QToolButton*, 3> scale_{};
    TUpDown* udMixer3_ = nullptr;
    QMenu* pmTrackVolume_ = nullptr;
    QActionGroup* viewGroup_ = nullptr;
    std::array<QAction*, kMixerViews> views_{};
    std::array<Row, 256> rows_;
    MixerView view_ = MixerView::Volume;
    int udTag_ = 0;
    bool switching_ = false; // pmTrackExtras.Tag: a view is being switched
    bool byCode_ = false;    // positions set by code raise no change
};

} // namespace mainwindow::ui
