/*
 * Shows the GIGA dimensions of a preset's instrument in two windows: a read-only grid for one
 * split, and a check list that switches dimensions on or off. The list makes a round trip:
 * ListItems gets the choices from the preset, Fill turns them into list items, and after the modal
 * window closes Choices reads them back to be applied. The window pointers at file scope clear
 * themselves when Qt destroys a window with its owner, so the accessors can make a new one.
 */
#include "banks/ui/GigaDimsForms.h"

#include "banks/GigaReader.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "platform/qt/MessageBoxes.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace banks::ui {

namespace {

constexpr int kRowHeight = 14;

// The caller must hand the item to a table with setItem, which takes ownership and deletes it
// later.
QTableWidgetItem* RightAligned(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The owner matters only when the window is made; a later call with another owner gets the
// existing window, still tied to the first one.
template <typename Form> Form* MadeFor(QPointer<Form>& form, QWidget* owner)
{
    if (!form) form = new Form(owner);
    return form;
}

QPointer<TfGigaDims> gigaDims;
QPointer<TfUseGigaDims> useGigaDims;

} // namespace

// Layer 0 is the global layer, so with three entries in Layers only 1 and 2 can give an
// instrument. A direct InstData pointer wins over the index into the owner's INSTEX. The result is
// borrowed from the bank and must not be deleted.
const RInstData* LayerInstrument(const RPresetData& preset, int layer)
{
    if (layer < 1 || layer >= static_cast<int>(preset.Layers.size())) return nullptr;
    const RPresetLayersData& l = preset.Layers[static_cast<std::size_t>(layer)];
    if (l.InstData) return l.InstData;
    if (!preset.Owner || l.InstIndex < 0 ||
        static_cast<std::size_t>(l.InstIndex) >= preset.Owner->INSTEX.size())
        return nullptr;
    return &preset.Owner->INSTEX[static_cast<std::size_t>(l.InstIndex)].InstDat;
}

// ---- levels and ranges ----

TfGigaDims::TfGigaDims(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("fGigaDims");
    setWindowTitle("GIGA dimensions: levels and ranges");
    sgDims = new QTableWidget(this);
    sgDims->setObjectName("sgDims");
    sgDims->setColumnCount(2);
    sgDims->horizontalHeader()->hide();
    sgDims->verticalHeader()->hide();
    sgDims->horizontalHeader()->setDefaultSectionSize(100);
    sgDims->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The style's own minimum section height can exceed 14 pixels, so it is lowered to let the
    // rows be that small.
    sgDims->verticalHeader()->setMinimumSectionSize(kRowHeight);
    sgDims->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgDims->setSelectionMode(QAbstractItemView::NoSelection);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(8);
    sgDims->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sgDims);
}

// Row 0 holds the titles and is not counted: 9 rows give 8 dimensions, 6 give 5. Call it after
// ShowDims has sized the grid.
int TfGigaDims::DimensionRows() const
{
    return sgDims->rowCount() - 1;
}

void TfGigaDims::ShowDims(const RInstData* inst, int split, bool version3)
{
    // The table's own headers are hidden, so one row more than the dimensions is needed for the
    // titles.
    sgDims->setRowCount(version3 ? 9 : 6);
    setFixedSize(206, version3 ? 175 : 125);
    // Old cells go first, so a null instrument leaves a blank grid and a split out of range leaves
    // only the titles.
    sgDims->clearContents();
    if (!inst) return;
    sgDims->setItem(0, 0, RightAligned("Dimension"));
    sgDims->setItem(0, 1, RightAligned("Level: range"));
    if (split < 0 || split >= static_cast<int>(inst->SplitIGENs.size())) return;
    const TGigaDimDataArr& dims = inst->SplitIGENs[static_cast<std::size_t>(split)].Dims;
    // Row r shows entry r - 1: a version-3 bank reads dims[0] to dims[7], others dims[0] to
    // dims[4].
    for (int r = 1; r < sgDims->rowCount(); ++r) {
        const TGigaDimData& d = dims[static_cast<std::size_t>(r - 1)];
        sgDims->setItem(r, 0, RightAligned(QString::fromStdString(GetDimensionString(d.dimtype))));
        sgDims->setItem(r, 1, RightAligned(QString::fromStdString(GigaDimLevelText(d))));
    }
}

// ---- the choice ----

TfUseGigaDims::TfUseGigaDims(QWidget* parent) : QDialog(parent)
{
    setObjectName("fUseGigaDims");
    setWindowTitle("Use GIGA-dimensions");
    Label1 = new QLabel(
        "GigaSampler files may hold up to 8 dimensions per keyboard region, chosen from a set of 33. "
        "\"Velocity\", \"Stereo channel\" and \"Layer\" are also used by SoundFonts. Of the optional "
        "dimensions only \"Keyboard (note)\", \"Mod wheel\", \"Breath\", \"Channel aftertouch\" and "
        "\"Round robin\" are supported.",
        this);
    Label1->setWordWrap(true);
    Label2 = new QLabel("Your selections are saved in the arrangement.", this);
    Label2->setWordWrap(true);
    clbDims = new QListWidget(this);
    clbDims->setObjectName("clbDims");
    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(clbDims, 1);
    layout->addWidget(Label2);
    layout->addWidget(Button1, 0, Qt::AlignRight);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    resize(360, 330);
}

// Passing the list to the item constructor appends the item and gives the list ownership, so
// clear() also deletes the previous ones.
void TfUseGigaDims::Fill(const std::vector<TGigaDimChoice>& choices)
{
    clbDims->clear();
    for (const TGigaDimChoice& c : choices) {
        auto* item = new QListWidgetItem(QString::fromStdString(c.Name), clbDims);
        // The code travels with the item because Choices must return it and the text alone does
        // not hold it.
        item->setData(Qt::UserRole, c.Code);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        // Without the enabled flag the check mark is still shown but the user cannot change it.
        if (c.Enabled) flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        item->setCheckState(c.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

std::vector<TGigaDimChoice> TfUseGigaDims::Choices() const
{
    std::vector<TGigaDimChoice> out;
    for (int i = 0; i < clbDims->count(); ++i) {
        const QListWidgetItem* item = clbDims->item(i);
        out.push_back({item->data(Qt::UserRole).toInt(), item->text().toStdString(),
                       (item->flags() & Qt::ItemIsEnabled) != 0, item->checkState() == Qt::Checked});
    }
    return out;
}

// False means there is no current preset or it has no optional dimensions; it does not tell
// whether the user changed anything.
bool TfUseGigaDims::ListItems(bool showAlways)
{
    RPresetData* preset = BankHost().CurrPresetData();
    if (!preset) return false;
    const RInstData* inst = LayerInstrument(*preset, 1);
    BankHost().SetCurrInstData(inst);
    const std::vector<TGigaDimChoice> choices = GigaDimChoices(*preset, inst);
    Fill(choices);
    const bool optional = HasOptionalGigaDims(choices);
    // The list is already filled here, so Choices works in automatic mode although nothing is
    // shown or stored.
    if (platform::qt::MessageBoxes::Automatic()) return optional; // no one to ask: the switches stay
    if (!optional) {
        if (showAlways) exec();
        return false;
    }
    // The result of exec() is not looked at: Escape and the title bar's close button keep the
    // switches just as Close does.
    exec();
    if (ApplyGigaDimChoices(*preset, Choices())) BankHost().ArrHasChanged();
    return true;
}

TfGigaDims* fGigaDims(QWidget* owner)
{
    return MadeFor(gigaDims, owner);
}

TfUseGigaDims* fUseGigaDims(QWidget* owner)
{
    return MadeFor(useGigaDims, owner);
}

// Unlike fGigaDims this makes no window, so code that only wants to hide it does not create it
// first.
TfGigaDims* ExistingGigaDims()
{
    return gigaDims;
}

} // namespace banks::ui
