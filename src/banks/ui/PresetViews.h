#pragma once
// The two views of the synth tabs "Preset data" and "Instruments". The layers view lists the
// presets of the focused track's bank (a click assigns one to the track) and shows a grid with
// one column per layer of the shown preset (the global layer first) and one row per generator in
// preset-level units; the splits view shows the splits of the instrument of the layer selected
// there, in instrument-level units. The selected column is drawn red.
#include "banks/Sf2Types.h"

#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;
class QSplitter;
class QTableWidget;

namespace banks {
class TSf2Riff;
}

namespace banks::ui {

// The grid of generator values both views show.
class TGeneratorGrid;

class TLayersForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TLayersForm(QWidget* parent = nullptr);
    ~TLayersForm() override;

    QListWidget* lbPresets = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel* Label1 = nullptr;
    QTableWidget* sgLayers = nullptr;

    RPresetData* currPreset = nullptr;
    std::shared_ptr<TSf2Riff> currSf2;
    bool updating = false;
    int Layer = 1;

    // After the shown preset (the host's CurrPresetData) changed.
    void LayersUpdate();
    // Lists the presets of a track's bank (the focused track when below 1).
    void ListPresets(int track);
    void sgLayersClick();
    void lbPresetsClick(int row);
    // The column the grid shows as selected.
    int CurrentColumn() const;

  private:
    void FillGrid();
    void SelectColumn(int column);
};

class TSplitsForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TSplitsForm(QWidget* parent = nullptr);
    ~TSplitsForm() override;

    QTableWidget* sgSplits = nullptr;
    int split = 0;

    // -1 keeps the selected split.
    void SplitsUpdate(int SplitNr);
    void SelectSplit(int SplitNr);
    void ShowGigaDims();
    int CurrentColumn() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void FillGrid();
    void SelectColumn(int column);
};

// The program's views while they exist (set by their constructors).
inline TLayersForm* LayersForm = nullptr;
inline TSplitsForm* SplitsForm = nullptr;

} // namespace banks::ui
