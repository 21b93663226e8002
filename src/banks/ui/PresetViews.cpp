/*
 * Fills two grids of generator values, one column per layer of a preset and one per split of an
 * instrument, and passes the selection down from the first to the second. Choosing a preset line
 * assigns it to the focused track through the host and refills the layers grid. The layer selected
 * there sets the host's current instrument, which the splits grid reads back from the host, so the
 * host must be set before the splits are updated. The forms reach each other through global
 * pointers that may be null, and the updating flag keeps this chain from starting again inside
 * itself.
 */
#include "banks/ui/PresetViews.h"

#include "banks/GeneratorView.h"
#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/GigaDimsForms.h"
#include "platform/Text.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace banks::ui {

namespace {

constexpr int kNameColumnWidth = 120;
// The corner's two captions are drawn 12 and 14 pixels high, which together fill this height.
constexpr int kHeaderHeight = 26;
constexpr int kSecondLine = 14;

// For names and lines that come from a bank: fromStdString expects UTF-8, so the text goes through
// DecodeText first.
QString Display(const std::string& text)
{
    return QString::fromStdString(platform::DecodeText(text));
}

// Draws the views' grids: fixed first row and column, the selected column red, the corner's two
// captions, headers broken on two lines when they are too wide, values right-aligned.
class GridDelegate : public QStyledItemDelegate
{
  public:
    // The selection comes through a callback that is read at each paint, so the delegate holds no
    // copy of it; whoever changes the selection must repaint the viewport. The grid is also the
    // parent and so deletes the delegate.
    GridDelegate(QTableWidget* grid, const char* corner, std::function<int()> selected)
        : QStyledItemDelegate(grid), grid_(grid), corner_(corner), selected_(std::move(selected))
    {
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row(), column = index.column();
        const QRect r = option.rect;
        p->save();
        p->fillRect(r, row == 0 || column == 0 ? option.palette.button() : option.palette.base());
        p->setPen(option.palette.mid().color());
        // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by one to stay inside the cell.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        // The whole selected column turns red, header included; the test for column 0 keeps the
        // parameter names out of it.
        p->setPen(column > 0 && column == selected_() ? QColor(Qt::red) : option.palette.text().color());
        const QString text = index.data().toString();
        const QRect inner = r.adjusted(2, 0, -2, 0);
        if (row == 0 && column == 0) {
            QFont bold = p->font();
            bold.setBold(true);
            bold.setPointSize(8);
            p->setFont(bold);
            p->drawText(QRect(inner.left(), inner.top(), inner.width(), 12), Qt::AlignRight | Qt::AlignTop,
                        corner_);
            p->setFont(option.font);
            p->drawText(QRect(inner.left(), inner.top() + 12, inner.width(), 14),
                        Qt::AlignLeft | Qt::AlignTop, "Parameters");
        } else if (row == 0) {
            const QFontMetrics fm(option.font);
            // The 4 pixels are the 2-pixel margins of inner on both sides: a column 45 wide leaves
            // 41 for the text. Widths are measured in the font used for drawing, so the break
            // matches what is painted.
            const auto lines =
                BreakHeader(text.toStdString(), grid_->columnWidth(column) - 4, [&fm](const std::string& s) {
                    return fm.horizontalAdvance(QString::fromStdString(s));
                });
            p->drawText(QRect(inner.left(), inner.top(), inner.width(), kSecondLine),
                        Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(lines.first));
            if (!lines.second.empty())
                p->drawText(QRect(inner.left(), inner.top() + kSecondLine, inner.width(), kSecondLine),
                            Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(lines.second));
        } else {
            p->drawText(inner, (column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
        }
        p->restore();
    }

  private:
    QTableWidget* grid_;
    QString corner_;
    std::function<int()> selected_;
};

// Qt's own headers are hidden, and row 0 and column 0 serve as ordinary cells in their place. That
// is why data rows and columns count from 1 everywhere below. The grid starts with the name column
// and one data column; the update methods set the real count.
QTableWidget* MakeGrid(QWidget* parent, const char* name, int rows, int rowHeight)
{
    auto* grid = new QTableWidget(rows, 2, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    // Sections cannot go below the header's minimum size, whose default can be larger than the 14
    // or 16 pixels the views ask for.
    grid->verticalHeader()->setMinimumSectionSize(rowHeight);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->setRowHeight(0, kHeaderHeight);
    grid->setColumnWidth(0, kNameColumnWidth);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setShowGrid(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    grid->setFont(font);
    return grid;
}

// Reuses the cell's item when there is one, so a refill only changes texts; a new item belongs to
// the grid once it is set.
void SetCell(QTableWidget* grid, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = grid->item(row, column)) {
        item->setText(text);
        return;
    }
    grid->setItem(row, column, new QTableWidgetItem(text));
}

// Widths of the data columns: what is left of the grid shared out, within limits.
void SizeColumns(QTableWidget* grid, int dataColumns, int spare, int least, int most)
{
    // Guards the division below. With a viewport of 600, 4 layers and a spare of 3, the width is
    // (600 - 120 - 5 - 3) / 4 = 118. With 12 layers it would be 38, which the limit of 45 raises,
    // and the grid then scrolls sideways.
    if (dataColumns < 1) return;
    const int width =
        (grid->viewport()->width() - kNameColumnWidth - grid->columnCount() - spare) / dataColumns;
    for (int c = 1; c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, std::clamp(width, least, most));
}

template <std::size_t N> void FillNames(QTableWidget* grid, const std::array<int, N>& rows, TGenLevel level)
{
    for (std::size_t r = 0; r < N; ++r)
        SetCell(grid, static_cast<int>(r) + 1, 0, QString::fromStdString(GeneratorRowName(rows[r], level)));
}

// The entries of rows are generator numbers and index the slots directly, while their position
// gives the grid row, one lower because of the header. A generator that is not set gets an empty
// text, which also wipes what an earlier preset or instrument left in the cell and keeps it
// distinct from one set to 0.
template <std::size_t N>
void FillValues(QTableWidget* grid, int column, const TGenSlots& values, const std::array<int, N>& rows,
                TGenLevel level)
{
    for (std::size_t r = 0; r < N; ++r) {
        const TGenSlot& slot = values[static_cast<std::size_t>(rows[r])];
        SetCell(grid, static_cast<int>(r) + 1, column,
                slot.IsSet ? QString::fromStdString(GeneratorValueText(rows[r], slot.Amount, level))
                           : QString());
    }
}

// Tracks count from 1 here, so 0 is refused; the second limit keeps the index within the table
// whatever NumTracks says.
bool ValidTrack(int track)
{
    return track >= 1 && track <= song::NumTracks && track <= song::MaxTracks;
}

} // namespace

// ---- the layers view ----------------------------------------------------------------------------

TLayersForm::TLayersForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("LayersForm");
    LayersForm = this;
    Splitter1 = new QSplitter(this);
    lbPresets = new QListWidget(Splitter1);
    lbPresets->setObjectName("lbPresets");
    lbPresets->setMinimumWidth(100);
    lbPresets->setMaximumWidth(250);
    auto* right = new QWidget(Splitter1);
    auto* stack = new QStackedLayout(right);
    // StackAll stops the layout from showing only its current widget, so LayersUpdate decides
    // through setVisible whether the grid or the label is seen.
    stack->setStackingMode(QStackedLayout::StackAll);
    sgLayers = MakeGrid(right, "sgLayers", 1 + static_cast<int>(LayersViewRows.size()), 16);
    Label1 = new QLabel("No preset data to display!", right);
    Label1->setAlignment(Qt::AlignCenter);
    stack->addWidget(sgLayers);
    stack->addWidget(Label1);
    Splitter1->addWidget(lbPresets);
    Splitter1->addWidget(right);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({180, 600});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    sgLayers->setItemDelegate(new GridDelegate(sgLayers, "Layers:", [this] { return Layer + 1; }));
    sgLayers->hide();
    FillNames(sgLayers, LayersViewRows, TGenLevel::Layer);

    connect(sgLayers, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // A click on a parameter name leaves Layer and the current instrument as they are.
        if (column == 0) {
            sgLayers->selectRow(row);
            return;
        }
        SelectColumn(column);
        sgLayersClick();
    });
    connect(lbPresets, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { lbPresetsClick(lbPresets->row(item)); });
    connect(lbPresets, &QListWidget::currentRowChanged, this, [this](int row) {
        // ListPresets moves the row with the list's signals blocked, so following the track's
        // program never arrives here as a choice by the user.
        if (lbPresets->hasFocus() && !updating) lbPresetsClick(row); // moved with the keys
    });
}

TLayersForm::~TLayersForm()
{
    // Clears the pointer only if it still refers to this form, so destroying an older form leaves
    // a newer one registered.
    if (LayersForm == this) LayersForm = nullptr;
}

int TLayersForm::CurrentColumn() const
{
    return sgLayers->currentColumn();
}

// Makes the column current and derives Layer from it: column 1 is layer 0, the global one. The row
// is kept but never falls on the header, also when there is no current cell and currentRow gives
// -1. The repaint is needed because the red colour depends on Layer, a change the grid cannot
// notice itself.
void TLayersForm::SelectColumn(int column)
{
    const QSignalBlocker block(sgLayers);
    sgLayers->setCurrentCell(std::max(1, sgLayers->currentRow()), column);
    Layer = column - 1;
    sgLayers->viewport()->update();
}

// Needs currPreset set and the column count already at layers + 1, as LayersUpdate arranges; each
// column indexes Layers without a further check.
void TLayersForm::FillGrid()
{
    RPresetData* preset = currPreset;
    SetCell(sgLayers, 0, 0, {});
    for (int c = 1; c < sgLayers->columnCount(); ++c) {
        const int layer = c - 1;
        if (layer == 0) {
            SetCell(sgLayers, 0, c, "Global");
        } else {
            const RInstData* inst = LayerInstrument(*preset, layer);
            SetCell(sgLayers, 0, c,
                    inst ? QString("%1: %2").arg(layer).arg(Display(inst->Name))
                         : QString("%1: Empty?").arg(layer));
        }
        FillValues(sgLayers, c, preset->Layers[static_cast<std::size_t>(layer)].Gens, LayersViewRows,
                   TGenLevel::Layer);
    }
}

void TLayersForm::LayersUpdate()
{
    RPresetData* preset = BankHost().CurrPresetData();
    sgLayers->setVisible(preset != nullptr);
    Label1->setVisible(preset == nullptr);
    if (SplitsForm) SplitsForm->sgSplits->setVisible(preset != nullptr && BankHost().CurrInstData());
    if (!preset) {
        currPreset = nullptr;
        updating = false;
        return;
    }
    // The same preset keeps its selected layer over a refresh; another one starts at layer 1, the
    // first after the global layer.
    if (preset != currPreset) {
        Layer = 1;
        currPreset = preset;
    }
    const int layers = static_cast<int>(preset->Layers.size());
    sgLayers->setColumnCount(layers + 1);
    SizeColumns(sgLayers, layers, 3, 45, 150);
    FillGrid();
    // Layer may be out of range if the preset now has fewer layers. With 3 layers, Layer 2 gives
    // column 3, while Layer 5 falls back to column 2, the first real layer. A preset with only the
    // global layer has 2 columns and gets column 1.
    const int column = Layer >= 0 && Layer < layers ? Layer + 1 : (sgLayers->columnCount() < 3 ? 1 : 2);
    SelectColumn(column);
    // Must be cleared before the next call: sgLayersClick returns at once while the flag is set,
    // and the instrument and splits would stay those of the previous preset.
    updating = false;
    sgLayersClick();
    // Returns the current cell to the first data row and the view to the top, in the same column
    // so that Layer still matches.
    const QSignalBlocker block(sgLayers);
    sgLayers->setCurrentCell(1, column);
    sgLayers->scrollToTop();
}

void TLayersForm::sgLayersClick()
{
    if (updating) return;
    const int column = sgLayers->currentColumn();
    if (column < 1) return;
    Layer = column - 1;
    const RInstData* inst = nullptr;
    // The global layer has no instrument, so the host gets null and SplitsUpdate hides the splits
    // grid.
    if (currPreset && Layer >= 1 && currPreset->Layers.size() > 1) inst = LayerInstrument(*currPreset, Layer);
    BankHost().SetCurrInstData(inst);
    if (SplitsForm) SplitsForm->SplitsUpdate(-1);
}

void TLayersForm::ListPresets(int track)
{
    if (updating) return;
    if (track < 1) track = BankHost().FocusedTrack();
    std::shared_ptr<TSf2Riff> bank;
    song::TrackInfoRec* row = ValidTrack(track) ? &song::Tracks[track] : nullptr;
    if (row && !row->Progs.empty()) {
        // Brings the program count in line with the list before currProg is used as an index: with
        // 2 programs left, a currProg of 2 goes back to 0.
        row->numProgs = static_cast<uint16_t>(row->Progs.size());
        if (row->currProg >= row->numProgs) row->currProg = 0;
        // A track with a negative channel counts as having no bank, which empties the list below.
        if (row->MidiChnl >= 0) bank = row->Progs[row->currProg].Sf2;
    }
    // Without this, setting the row while the list has the focus would assign the preset as if the
    // user had picked it.
    const QSignalBlocker block(lbPresets);
    if (!bank) {
        lbPresets->clear();
        currSf2.reset();
        return;
    }
    // The lines are rebuilt only for another bank; otherwise only the selection moves. Since
    // currSf2 shares ownership, the listed bank stays alive and a new one cannot appear at its
    // address.
    if (bank != currSf2) {
        currSf2 = bank;
        lbPresets->clear();
        for (const std::string& line : PresetLines(*bank, false, false))
            lbPresets->addItem(Display(line));
    }
    std::vector<std::string> lines;
    for (int i = 0; i < lbPresets->count(); ++i)
        lines.push_back(lbPresets->item(i)->text().toStdString());
    lbPresets->setCurrentRow(SelectPresetLine(lines, row->altBank, row->altPreset));
}

void TLayersForm::lbPresetsClick(int row)
{
    if (updating || lbPresets->count() == 0) return;
    if (row < 0) {
        const QSignalBlocker block(lbPresets);
        lbPresets->setCurrentRow(0);
        row = 0;
    }
    int bank = 0, preset = 0;
    // Bank and preset are read back from the displayed text, not from the row number, so the lines
    // made by PresetLines must stay in a form that ReadPresetLine understands.
    ReadPresetLine(lbPresets->item(row)->text().toStdString(), bank, preset);
    BankWindowsHost& host = BankHost();
    host.ArrHasChanged();
    const int track = host.FocusedTrack();
    if (!ValidTrack(track) || song::Tracks[track].Progs.empty()) return;
    // Held during the host calls, so that a call back into ListPresets, sgLayersClick or this
    // method returns at once. LayersUpdate does not test the flag, which is why it can be called
    // below.
    updating = true;
    host.AssignPreset(track, -1, {}, bank, preset, true);
    if (host.EngineRunning()) host.NewPreset(track);
    LayersUpdate(); // clears updating
    updating = false;
}

// ---- the splits view ----------------------------------------------------------------------------

TSplitsForm::TSplitsForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("SplitsForm");
    SplitsForm = this;
    sgSplits = MakeGrid(this, "sgSplits", 1 + static_cast<int>(SplitsViewRows.size()), 14);
    sgSplits->setItemDelegate(new GridDelegate(sgSplits, "Splits:", [this] { return split + 1; }));
    sgSplits->hide();
    FillNames(sgSplits, SplitsViewRows, TGenLevel::Split);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sgSplits);
    connect(sgSplits, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == 0) {
            sgSplits->selectRow(row);
            return;
        }
        // Set before SelectColumn, because the repaint it requests takes the red column from
        // split.
        split = column - 1;
        SelectColumn(column);
        ShowGigaDims();
    });
}

TSplitsForm::~TSplitsForm()
{
    if (SplitsForm == this) SplitsForm = nullptr;
}

int TSplitsForm::CurrentColumn() const
{
    return sgSplits->currentColumn();
}

// Unlike its counterpart in the layers view, this leaves split alone; callers set it themselves.
void TSplitsForm::SelectColumn(int column)
{
    const QSignalBlocker block(sgSplits);
    sgSplits->setCurrentCell(std::max(1, sgSplits->currentRow()), column);
    sgSplits->viewport()->update();
}

// Needs a current instrument and a column count of splits + 1, both ensured by SplitsUpdate. The
// preset is needed only to reach the bank that holds the sample names.
void TSplitsForm::FillGrid()
{
    const RInstData* inst = BankHost().CurrInstData();
    const RPresetData* preset = BankHost().CurrPresetData();
    const TSf2Riff* bank = preset ? preset->Owner : nullptr;
    // Gives the corner an item, which SelectSplit hands to scrollToItem when row 0 is at the top.
    SetCell(sgSplits, 0, 0, {});
    for (int c = 1; c < sgSplits->columnCount(); ++c) {
        const int s = c - 1;
        const RInstGenList& gens = inst->SplitIGENs[static_cast<std::size_t>(s)];
        if (s == 0) {
            SetCell(sgSplits, 0, c, "Global");
        } else {
            const TGenSlot& id = gens.Gens[gens::sampleID];
            // The amount is read as an unsigned 16-bit number, so -25536 means sample 40000; -1
            // remains free to mark a split with no sample set.
            const int sample = id.IsSet ? static_cast<uint16_t>(id.Amount) : -1;
            const bool missing = !bank || sample < 0 || sample >= bank->NumWavSamples();
            SetCell(sgSplits, 0, c,
                    QString("%1: %2").arg(s).arg(
                        missing ? QString("MISSING SAMPLE")
                                : Display(bank->AllSamples[static_cast<std::size_t>(sample)].Name)));
        }
        FillValues(sgSplits, c, gens.Gens, SplitsViewRows, TGenLevel::Split);
    }
}

void TSplitsForm::SplitsUpdate(int SplitNr)
{
    const RInstData* inst = BankHost().CurrInstData();
    const bool hasSplits = inst && !inst->SplitIGENs.empty();
    sgSplits->setVisible(hasSplits);
    if (!hasSplits) return;
    if (SplitNr < 0) SplitNr = split;
    const int splits = static_cast<int>(inst->SplitIGENs.size());
    sgSplits->setColumnCount(splits + 1);
    SizeColumns(sgSplits, splits, 25, 45, 120);
    // The remembered split may lie beyond a smaller instrument: with split 4 and 3 splits, both
    // split and SplitNr go back to 0, the global column.
    if (split > splits - 1) split = 0;
    FillGrid();
    if (SplitNr > splits - 1) SplitNr = 0;
    if (sgSplits->currentColumn() != SplitNr + 1) SelectSplit(SplitNr);
}

void TSplitsForm::SelectSplit(int SplitNr)
{
    const RInstData* inst = BankHost().CurrInstData();
    // The highest split is two below the column count, because of the name column and counting
    // from 0: 4 columns hold splits 0 to 2.
    if (!inst || SplitNr < 0 || SplitNr > sgSplits->columnCount() - 2) return;
    split = SplitNr;
    const RPresetData* preset = BankHost().CurrPresetData();
    const bool giga = preset && preset->Owner && preset->Owner->FileType == ftGiga;
    // Taken before the selection moves, since making a cell current can scroll the grid; for a
    // Giga bank the same row is then put back at the top.
    const int top = sgSplits->rowAt(0);
    SelectColumn(SplitNr + 1);
    if (giga && top >= 0) sgSplits->scrollToItem(sgSplits->item(top, 0), QAbstractItemView::PositionAtTop);
}

// Does nothing unless the current preset belongs to a Giga bank, so callers need not check the
// file type.
void TSplitsForm::ShowGigaDims()
{
    const RInstData* inst = BankHost().CurrInstData();
    const RPresetData* preset = BankHost().CurrPresetData();
    if (!inst || !preset || !preset->Owner || preset->Owner->FileType != ftGiga) return;
    TfGigaDims* dims = fGigaDims(this);
    dims->ShowDims(inst, split, preset->Owner->ifil.wMinor == 3);
    dims->show();
    dims->update();
}

void TSplitsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The dimensions window follows this view: it comes up with it when there is an instrument to
    // show, and hideEvent takes it away again.
    if (BankHost().CurrPresetData() && BankHost().CurrInstData()) ShowGigaDims();
}

void TSplitsForm::hideEvent(QHideEvent* event)
{
    if (TfGigaDims* dims = ExistingGigaDims()) dims->hide();
    QWidget::hideEvent(event);
}

} // namespace banks::ui
