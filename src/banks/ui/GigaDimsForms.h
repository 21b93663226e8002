#pragma once
// The GIGA dimension windows. "GIGA dimensions: levels and ranges" (TfGigaDims) is a small
// stay-on-top grid of the dimensions of the split selected in the splits view. "Use
// GIGA-dimensions" (TfUseGigaDims) lists the dimensions the shown preset uses and switches the
// optional ones the engine supports on or off for that preset (stored with the arrangement).
#include "banks/GeneratorView.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace banks::ui {

class TfGigaDims : public QDialog
{
    Q_OBJECT
  public:
    explicit TfGigaDims(QWidget* parent = nullptr);

    QTableWidget* sgDims = nullptr;

    // Fills the grid with the dimensions of split `split` of the shown instrument. version3: the
    // bank is a version-3 file (8 dimension rows, else 5).
    void ShowDims(const RInstData* inst, int split, bool version3);
    int DimensionRows() const;
};

class TfUseGigaDims : public QDialog
{
    Q_OBJECT
  public:
    explicit TfUseGigaDims(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* clbDims = nullptr;
    QPushButton* Button1 = nullptr;

    // Lists the dimensions of the shown preset and shows the window modally when the preset has
    // optional ones (or always with showAlways); true when it has. Changed switches are stored
    // in the preset and mark the arrangement changed.
    bool ListItems(bool showAlways);
    // The entries as listed (for tests and the window's own use).
    std::vector<TGigaDimChoice> Choices() const;

  private:
    void Fill(const std::vector<TGigaDimChoice>& choices);
};

// The program's windows, made on first use as windows of owner (made again when owner went).
TfGigaDims* fGigaDims(QWidget* owner);
TfUseGigaDims* fUseGigaDims(QWidget* owner);
// The levels-and-ranges window when it exists (nil otherwise); it is hidden with the views.
TfGigaDims* ExistingGigaDims();

// The instrument of a preset's layer (nil for the global layer or a layer without one).
const RInstData* LayerInstrument(const RPresetData& preset, int layer);

} // namespace banks::ui
