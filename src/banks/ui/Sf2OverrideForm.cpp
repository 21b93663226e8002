/*
 * Shows the override table as a two-level tree and lets the user give a row another SoundFont and
 * preset. The model keeps its own copy of the rows; edits pass through its SetRow, which changes
 * the copy and the table together, while Reload fetches everything again after the table was read
 * from a file. Selecting a row opens its SoundFont and lists the presets, and a click on one of
 * those writes it back to the row. The table is saved when the window is closed with its button,
 * and the song's tracks may then get their presets assigned again. Handlers find their target
 * through FocusedRow and do nothing when no existing row has the focus.
 */
#include "banks/ui/Sf2OverrideForm.h"

#include "banks/Alternatives.h"
#include "banks/ReaderSupport.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/FormParts.h"
#include "banks/ui/Sf2FoldersForm.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace banks::ui {

namespace {

// Indexed by TBanksPresets::Group; data() checks against the seven entries here, so a new group
// needs a change in both places.
const char* const kGroupTexts[] = {"GM", "GS", "SC", "MT", "XG", "PE", "NG"};
const char* const kHeaders[] = {"MIDI Prog", "Group",       "Bnk Hi",
                                "Bnk Lo",    "Preset name", "SoundFont / Preset"};
// Runs parallel to kHeaders, and both are indexed by column up to colCount, so a new column needs
// an entry in each.
constexpr int kWidths[] = {60, 42, 45, 45, 150, 300};

// QString::fromStdString expects UTF-8, so text from the table or a SoundFont goes through
// DecodeText first.
QString Q(const std::string& s)
{
    return QString::fromStdString(platform::DecodeText(s));
}

} // namespace

TOverrideSources OverrideSources(TSf2Alternatives& alternatives, TSoundFileIndex& index)
{
    TOverrideSources sources;
    sources.AlternativeBanks = alternatives.Banks();
    // The lambda holds index by reference, so the returned sources must not be used after the
    // index is gone.
    sources.FindDefBankPreset = [&index](int bank, int preset) {
        return index.FindDefBankPreset(bank, preset, false);
    };
    return sources;
}

// ---- the tree model -----------------------------------------------------------------------------

TOverrideTreeModel::TOverrideTreeModel(TSf2OverrideTable& table, QObject* parent)
    : QAbstractItemModel(parent), table_(table)
{
    Reload();
}

// Takes a fresh copy of the rows of all 128 programs. Changes made to the table by other means
// than SetRow stay unseen until this runs. The reset makes the view forget its current, expanded
// and hidden rows, which is why BuildOverrideTree hides groups again afterwards.
void TOverrideTreeModel::Reload()
{
    beginResetModel();
    for (int p = 0; p < 128; ++p)
        rows_[static_cast<size_t>(p)] = table_.Rows(p);
    endResetModel();
}

// The internal id tells the two levels apart: 0 marks a program's own line, and a child carries
// its program plus 1, so that program 0 can have children too. The third row of program 5 is child
// 1 with id 6.
QModelIndex TOverrideTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= colCount || row < 0) return {};
    if (!parent.isValid()) return row < 128 ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // A child line has no children of its own, so the tree ends at two levels.
    if (parent.internalId() != 0) return {};
    return row < rowCount(parent) ? createIndex(row, column, quintptr(parent.row() + 1)) : QModelIndex();
}

// Undoes the id made by index(): a child with id 6 belongs to the line of program 5. Parents are
// given in column 0, the column that rowCount accepts.
QModelIndex TOverrideTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int TOverrideTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return 128;
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    const size_t n = rows_[static_cast<size_t>(parent.row())].size();
    // The first row of a program is shown on the program's own line, so three rows give two
    // children, and one row or none gives no children.
    return n > 1 ? static_cast<int>(n - 1) : 0;
}

int TOverrideTreeModel::columnCount(const QModelIndex&) const
{
    return colCount;
}

// Translates a tree position into a program and a position in its row list. Top lines are row 0
// and children start at 1, so child 1 with id 6 becomes program 5, row 2. It does not check that
// the row exists: a program with an empty list still yields row 0.
bool TOverrideTreeModel::NodeOf(const QModelIndex& index, int& program, int& row)
{
    if (!index.isValid()) return false;
    if (index.internalId() == 0) {
        program = index.row();
        row = 0;
    } else {
        program = static_cast<int>(index.internalId() - 1);
        row = index.row() + 1;
    }
    return true;
}

// A row that does not exist gives a shared default-constructed entry, so callers need no check of
// their own. The reference points into rows_, so copy the entry before editing it or calling
// Reload.
const TBanksPresets& TOverrideTreeModel::Row(int program, int row) const
{
    static const TBanksPresets none;
    const auto& list = rows_[static_cast<size_t>(program)];
    return static_cast<size_t>(row) < list.size() ? list[static_cast<size_t>(row)] : none;
}

// Writes the model's copy and the table together, so that painting and saving agree. It replaces
// existing rows and adds none; a row past the end is ignored.
void TOverrideTreeModel::SetRow(int program, int row, const TBanksPresets& value)
{
    auto& list = rows_[static_cast<size_t>(program)];
    if (static_cast<size_t>(row) >= list.size()) return;
    list[static_cast<size_t>(row)] = value;
    table_.SetRow(program, static_cast<size_t>(row), value);
    // Turns the list position back into a tree position: row 0 is the program's own line and row 2
    // is child 1 below it. The signal covers the whole line, since one edit can change the colour
    // and several columns.
    const QModelIndex first = row == 0 ? index(program, 0) : index(row - 1, 0, index(program, 0));
    emit dataChanged(first, first.siblingAtColumn(colCount - 1));
}

QVariant TOverrideTreeModel::data(const QModelIndex& index, int role) const
{
    int program = 0, row = 0;
    if (!NodeOf(index, program, row)) return {};
    const auto& list = rows_[static_cast<size_t>(program)];
    const bool hasRow = static_cast<size_t>(row) < list.size();
    const TBanksPresets& r = Row(program, row);
    if (role == Qt::ForegroundRole) return hasRow && r.Defined ? QColor(Qt::red) : QColor(Qt::black);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case colProg:
        // The number appears on the program's own line with three digits, such as 005; child lines
        // leave it blank.
        return row == 0 ? QString("%1").arg(program, 3, 10, QChar('0')) : QString();
    case colGroup:
        return hasRow && r.Group < 7 ? QString(kGroupTexts[r.Group]) : QString();
    case colBankHi:
        return hasRow ? QString::number(r.BankH) : QString();
    case colBankLo:
        return hasRow ? QString::number(r.BankL) : QString();
    case colPresetName:
        return Q(r.MidiName);
    case colSoundFont:
        if (!hasRow) return {};
        if (r.SoundFont.empty()) return QString("Not defined");
        return Q(FileNameOnly(r.SoundFont)) + "/" + Q(r.PresetName);
    default:
        return {};
    }
}

QVariant TOverrideTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
        return QString(kHeaders[section]);
    return {};
}

// ---- the window ---------------------------------------------------------------------------------

TSf2OverrideForm::TSf2OverrideForm(TSf2OverrideTable& table, TSf2Alternatives& alternatives,
                                   TSoundFileIndex& index, TSFManagerForm* manager, QWidget* parent)
    : QDialog(parent), table_(table), alternatives_(alternatives), index_(index), manager_(manager)
{
    setObjectName("Sf2OverrideForm");
    setWindowTitle("Default SoundFont Override");
    auto* layout = new QVBoxLayout(this);
    Label2 = new QLabel(
        "For each Midi Program, you can define a SoundFont and the Preset you want to be used instead "
        "of the Preset defined in the Default SoundFont. You can also add missing Presets for any "
        "bank. (Note that bank 128 = Percussions)",
        this);
    Label2->setWordWrap(true);
    layout->addWidget(Label2);
    auto* infoRow = new QHBoxLayout;
    laInfo = new QLabel(
        "You can define a number of SoundFonts, and folders where you keep SoundFonts, that will be "
        "searche for any Bank:Preset combination not found in the Default SoundFont:",
        this);
    laInfo->setWordWrap(true);
    infoRow->addWidget(laInfo, 1);
    btnAltSf2Folders = new QPushButton("Define additional SoundFonts and folders", this);
    btnAltSf2Folders->setObjectName("btnAltSf2Folders");
    infoRow->addWidget(btnAltSf2Folders);
    layout->addLayout(infoRow);

    auto* middle = new QHBoxLayout;
    // The model must exist and be set before the connections below, because setModel gives the
    // view the selection model whose currentChanged is connected.
    model_ = new TOverrideTreeModel(table_, this);
    VT = new QTreeView(this);
    VT->setObjectName("VT");
    VT->setModel(model_);
    VT->setAnimated(false);
    VT->setSelectionBehavior(QAbstractItemView::SelectRows);
    VT->setAllColumnsShowFocus(true);
    VT->setUniformRowHeights(true);
    VT->header()->setSectionsMovable(true);
    for (int c = 0; c < TOverrideTreeModel::colCount; ++c)
        VT->setColumnWidth(c, kWidths[c]);
    VT->setMinimumSize(477, 289);
    middle->addWidget(VT, 3);

    auto* side = new QVBoxLayout;
    stGMProg = new QLabel("-", this);
    stGMProg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    side->addWidget(stGMProg);
    Label1 = new QLabel("Available presets:", this);
    side->addWidget(Label1);
    lbPreset = new QListWidget(this);
    lbPreset->setObjectName("lbPreset");
    side->addWidget(lbPreset, 1);
    auto button = [this](const char* name, const char* caption, QLayout* into) {
        return AddButton(this, name, caption, into);
    };
    auto* expandRow = new QHBoxLayout;
    btnExpand = button("btnExpand", "Expand all", expandRow);
    btnCollapse = button("btnCollapse", "Collapse all", expandRow);
    side->addLayout(expandRow);
    btnClearRow = button("btnClearRow", "Clear row", side);
    btnClearRow->setEnabled(false);
    btnSF2File = button("btnSF2File", "Choose SoundFont", side);
    btnSF2File->setToolTip("Press to select a SoundFont");
    btnReadFile = button("btnReadFile", "Read Overrides from file", side);

    auto* groups = new QGroupBox("Groups (Show/Hide)", this);
    auto* groupLayout = new QGridLayout(groups);
    // The tag is the Group value the box shows or hides, and the position fills two columns: 5
    // lands in row 2, column 1. Disabled boxes stay checked and get no handler, so their groups
    // cannot be hidden.
    auto box = [&](const char* name, const char* caption, int tag, bool enabled, int at) {
        auto* b = new QCheckBox(caption, groups);
        b->setObjectName(name);
        b->setChecked(true);
        b->setEnabled(enabled);
        b->setProperty("Tag", tag);
        groupLayout->addWidget(b, at / 2, at % 2);
        if (enabled) connect(b, &QCheckBox::clicked, this, [this, b] { GroupClick(b); });
        return b;
    };
    CheckBox1 = box("CheckBox1", "GM", 0, false, 0);
    cbGS = box("cbGS", "GS", 1, true, 1);
    cbG2 = box("cbG2", "Roland SC-88", 2, true, 2);
    cbG3 = box("cbG3", "Roland MT-32", 3, true, 3);
    cbG4 = box("cbG4", "Yamaha XG", 4, true, 4);
    cbPerc = box("cbPerc", " Percussions", 5, false, 5);
    cbNoGroup = box("cbNoGroup", "No Group", 6, false, 6);
    side->addWidget(groups);
    middle->addLayout(side, 1);
    layout->addLayout(middle, 1);

    cbDisableOverrides =
        new QCheckBox("Disable all overrides and bank assignments NOT created by the users", this);
    cbDisableOverrides->setObjectName("cbDisableOverrides");
    layout->addWidget(cbDisableOverrides);
    auto* bottom = new QHBoxLayout;
    Label3 = new QLabel("(User assignments are show in red)", this);
    Label3->setStyleSheet("color: red;");
    bottom->addWidget(Label3);
    bottom->addStretch();
    btnOK = button("btnOK", "Close", bottom);
    btnOK->setDefault(true);
    layout->addLayout(bottom);
    resize(860, 600);

    // Listens to the current index and not to clicks, so moving with the arrow keys updates the
    // preset list too.
    connect(VT->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { VTClick(); });
    connect(VT, &QTreeView::doubleClicked, this, [this] { btnSF2FileClick(); });
    connect(lbPreset, &QListWidget::itemClicked, this, [this] { lbPresetClick(); });
    connect(btnExpand, &QPushButton::clicked, VT, &QTreeView::expandAll);
    connect(btnCollapse, &QPushButton::clicked, VT, &QTreeView::collapseAll);
    connect(btnClearRow, &QPushButton::clicked, this, &TSf2OverrideForm::btnClearRowClick);
    connect(btnSF2File, &QPushButton::clicked, this, &TSf2OverrideForm::btnSF2FileClick);
    connect(btnReadFile, &QPushButton::clicked, this, &TSf2OverrideForm::btnReadFileClick);
    // clicked is raised by the user and not by setChecked, so showEvent and btnReadFileClick can
    // set the box without writing to the settings.
    connect(cbDisableOverrides, &QCheckBox::clicked, this, &TSf2OverrideForm::cbDisableOverridesClick);
    connect(btnAltSf2Folders, &QPushButton::clicked, this, &TSf2OverrideForm::btnAltSf2FoldersClick);
    connect(btnOK, &QPushButton::clicked, this, &TSf2OverrideForm::btnOKClick);
}

// Until the user has read overrides from another file, the settings file is used; afterwards the
// chosen file is.
std::string TSf2OverrideForm::OverrideFile() const
{
    return OvrFile.empty() ? BankHost().SettingsFile() : OvrFile;
}

void TSf2OverrideForm::showEvent(QShowEvent* event)
{
    cbDisableOverrides->setChecked(table_.Disabled());
    BuildOverrideTree();
    QDialog::showEvent(event);
}

// The reload brings hidden rows back, so the unchecked groups are hidden once more. Checked boxes
// need no call, as their rows are visible already.
void TSf2OverrideForm::BuildOverrideTree()
{
    model_->Reload();
    for (QCheckBox* b : {cbGS, cbG2, cbG3, cbG4})
        if (!b->isChecked()) GroupClick(b);
}

void TSf2OverrideForm::GroupClick(QCheckBox* box)
{
    const int tag = box->property("Tag").toInt();
    for (int p = 0; p < 128; ++p) {
        const QModelIndex parent = model_->index(p, 0);
        // Looks at child rows, hence r + 1; a program's own line stays visible whatever its group.
        for (int r = 0; r < model_->rowCount(parent); ++r)
            if (model_->Row(p, r + 1).Group == tag) VT->setRowHidden(r, parent, !box->isChecked());
    }
    // Hiding or showing lines moves the rest, so the focused one is brought back into sight.
    if (VT->currentIndex().isValid()) VT->scrollTo(VT->currentIndex());
}

void TSf2OverrideForm::FocusRow(int program, int row)
{
    const QModelIndex parent = model_->index(program, 0);
    VT->setCurrentIndex(row == 0 ? parent : model_->index(row - 1, 0, parent));
}

// NodeOf has to come first, since it sets the program used for the lookup. The size check rejects
// the line of a program that has no rows.
bool TSf2OverrideForm::FocusedRow(int& program, int& row) const
{
    return TOverrideTreeModel::NodeOf(VT->currentIndex(), program, row) &&
           static_cast<size_t>(row) < table_.Rows(program).size();
}

void TSf2OverrideForm::VTClick()
{
    std::string name;
    ShowRowPresets(name);
}

// Fills the preset list for the focused row and returns in name the preset the row refers to. An
// empty name tells btnSF2FileClick that nothing usable was found; that is also the result when no
// row is focused, no file is set or the file cannot be read.
void TSf2OverrideForm::ShowRowPresets(std::string& name)
{
    lbPreset->clear();
    name.clear();
    int program = 0, row = 0;
    if (!FocusedRow(program, row)) return;
    const TBanksPresets r = model_->Row(program, row);
    // A program's own line cannot be cleared, nor can a row without a user assignment.
    btnClearRow->setEnabled(row > 0 && r.Defined);
    if (r.SoundFont.empty()) return;
    stGMProg->setText(
        QString("MIDI Prog %1 = %2").arg(program).arg(song::GMProgramNames[static_cast<size_t>(program)]));
    auto bank = TSf2Riff::Create(r.SoundFont, true, false);
    if (!bank || bank->FileType == ftUnreadable) return;
    std::vector<TPresetNameItem> items;
    bank->GetPresetNames(items, r.RowBank() == 128);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Text < b.Text; });
    // Bank and preset are packed into one number in the same form as item.Value: bank 8, preset 5
    // is 8 + 5 * 65536 = 327688. lbPresetClick takes it apart again.
    const int wanted = r.Sf2Bank + 65536 * r.Sf2Preset;
    for (const TPresetNameItem& item : items) {
        auto* line = new QListWidgetItem(Q(item.Text), lbPreset);
        line->setData(Qt::UserRole, item.Value);
        // Making a line current does not raise itemClicked, so showing the row does not write to
        // it.
        if (item.Value == wanted) lbPreset->setCurrentItem(line);
    }
    name = bank->GetPresetName(r.Sf2Bank, r.Sf2Preset);
    // When the file has a single preset or lacks the wanted one, the name of preset 0 in the row's
    // own bank is tried; it may be empty as well.
    if (bank->numPresets == 1 || name.empty()) name = bank->GetPresetName(r.RowBank(), 0);
}

void TSf2OverrideForm::lbPresetClick()
{
    int program = 0, row = 0;
    QListWidgetItem* line = lbPreset->currentItem();
    if (!line || !FocusedRow(program, row)) return;
    TBanksPresets r = model_->Row(program, row);
    const int value = line->data(Qt::UserRole).toInt();
    // Unpacks the value stored with the line: 327688 % 65536 gives bank 8, and 327688 / 65536
    // gives preset 5.
    r.Sf2Bank = static_cast<uint8_t>(value % 65536);
    r.Sf2Preset = static_cast<uint8_t>(value / 65536);
    // The first ten bytes of the line are not kept as part of the name. The min matters for
    // shorter lines, where substr would throw; they give an empty name.
    r.PresetName = line->text().toStdString().substr(std::min<size_t>(10, line->text().toStdString().size()));
    r.Defined = true;
    model_->SetRow(program, row, r);
}

void TSf2OverrideForm::btnSF2FileClick()
{
    int program = 0, row = 0;
    if (!FocusedRow(program, row)) return;
    TBanksPresets r = model_->Row(program, row);
    int bank = r.Sf2Bank, preset = r.Sf2Preset;
    const auto file = BankHost().ChooseSoundFile("Select SoundFont", r.SoundFont, bank, preset);
    // Cancelling or choosing the same file again changes nothing, even if another bank or preset
    // came back; those are picked in the preset list.
    if (!file || *file == r.SoundFont) return;
    // The clamps come before the casts, so that a larger number is limited and does not wrap: bank
    // 300 becomes 255, where the cast alone would give 44.
    r.Sf2Bank = static_cast<uint8_t>(std::clamp(bank, 0, 255));
    r.Sf2Preset = static_cast<uint8_t>(std::clamp(preset, 0, 127));
    r.SoundFont = *file;
    // Stored a first time because ShowRowPresets reads the row from the model and would otherwise
    // list the presets of the old file. Its result then decides Defined and the name, which the
    // second SetRow stores.
    model_->SetRow(program, row, r);
    std::string name;
    ShowRowPresets(name);
    r.Defined = !name.empty();
    r.PresetName = name.empty() ? "?" : name;
    model_->SetRow(program, row, r);
    // Set again because ShowRowPresets judged the button by the old value of Defined.
    btnClearRow->setEnabled(row > 0 && r.Defined);
}

void TSf2OverrideForm::btnClearRowClick()
{
    int program = 0, row = 0;
    if (!FocusedRow(program, row)) return;
    TBanksPresets r = model_->Row(program, row);
    r.Defined = false;
    r.PresetName.clear();
    r.SoundFont.clear();
    // A cleared row points back at its own bank and program, the numbers it stands for.
    r.Sf2Bank = r.RowBank();
    r.Sf2Preset = static_cast<uint8_t>(program);
    model_->SetRow(program, row, r);
    lbPreset->clear();
    btnClearRow->setEnabled(false);
}

void TSf2OverrideForm::btnReadFileClick()
{
    platform::qt::FileRequest request;
    request.title = "Select Config file";
    request.filter = "Configuration files|*.ini";
    const QString current = QString::fromStdString(OverrideFile());
    // Splits the path at its last slash: "/home/cfg/a.ini" gives the folder "/home/cfg" and the
    // name "a.ini".
    request.folder = current.section('/', 0, -2);
    request.fileName = current.section('/', -1);
    const QString chosen = platform::qt::MessageBoxes::AskFileName(request);
    if (chosen.isEmpty()) return;
    // Kept for later: the Disabled switch is written to this file from now on, and the next file
    // dialog starts here.
    OvrFile = chosen.toStdString();
    table_.ReadOverrides(OvrFile, OverrideSources(alternatives_, index_));
    table_.MarkChanged();
    // The table now holds the state read from the file, so the box and the tree are both brought
    // in line with it.
    cbDisableOverrides->setChecked(table_.Disabled());
    BuildOverrideTree();
}

void TSf2OverrideForm::cbDisableOverridesClick()
{
    // The switch reaches the table and the file at once, whereas row edits wait for SaveOverrides
    // in btnOKClick.
    table_.SetDisabled(cbDisableOverrides->isChecked());
    platform::IniFile(OverrideFile())
        .WriteBool("Bank 0 Override", "Disabled", cbDisableOverrides->isChecked());
}

void TSf2OverrideForm::btnAltSf2FoldersClick()
{
    TSf2FoldersForm folders(alternatives_, manager_, this);
    folders.exec();
}

void TSf2OverrideForm::btnOKClick()
{
    // A failed save is reported and closing goes on; the edits are in table_ by then, so the
    // reassignment below works with them.
    if (!table_.SaveOverrides())
        platform::qt::MessageBoxes::Error("Could not save data to configuration file!");
    if (!BankHost().ArrangementOpen()) ReassignSong();
    accept();
}

// Looks up an override for the program entries of the song's tracks and has the host assign the
// presets found. The host is told before and after, so a new early exit from the loop must still
// reach SetReassigning(false).
void TSf2OverrideForm::ReassignSong()
{
    BankWindowsHost& host = BankHost();
    host.SetReassigning(true);
    // Tracks count from 1, and the second limit keeps the index within MaxTracks. Tracks with a
    // negative channel are skipped.
    for (int t = 1; t <= song::NumTracks && t <= song::MaxTracks; ++t) {
        song::TrackInfoRec& track = song::Tracks[t];
        if (track.MidiChnl < 0) continue;
        for (size_t prog = 0; prog < track.Progs.size(); ++prog) {
            if (track.VSTInstrument) continue;
            // GetSfOverride is given the track but no program, so the entry to look up is made the
            // track's current one first.
            track.currProg = static_cast<uint16_t>(prog);
            std::string file;
            if (table_.GetSfOverride(file, t)) host.AssignPresetFromFile(t, static_cast<int>(prog), file);
        }
    }
    host.SetReassigning(false);
}

} // namespace banks::ui
