/*
 * Edits a table that gives each program of a melodic and a percussion pool a sound file, preset
 * and volume, and reads and writes it as a group file. The data lives in rows_; the two lists only
 * mirror it through ShowRow. lvFiles and CurrBank follow the visible pool tab, and row edits work
 * on that pool. A folder import runs as a state machine in SelectRow: NextImportFile opens a file,
 * waits by returning to the event loop, and the import buttons resume it until EndImport. Banks
 * taken with OpenFromPool must go back through ReleaseToPool.
 */
#include "banks/ui/GroupFileForm.h"

#include "banks/PresetLists.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/FormParts.h"
#include "banks/ui/GuiNotices.h"
#include "banks/ui/PoolUse.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetsDlg.h"
#include "banks/ui/SFManagerForm.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace banks::ui {

namespace {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

constexpr const char* kCaption =
    "Group file - can be used instead of any other file, for example a GM SoundFont";
constexpr const char* kGroupFilter = "Group files (*.sfgrp)|*.sfgrp";
// The status text changes colour every 250 ms for 2000 ms, about eight changes; 10000 ms without
// an answer brings the break question.
constexpr int kBlinkMs = 250;
constexpr int kBlinkForMs = 2000;
constexpr int kBreakMs = 10000;
const char* const kExampleLine =
    "For example \"000-002ElectricPiano.sf2\" or \"2_ElectricPiano.sf2\" are both OK.";

// Decoding is for the screen only; rows_ keeps the undecoded strings, which are the ones used to
// open files.
QString Display(const std::string& text)
{
    return QString::fromStdString(platform::DecodeText(text));
}

void Error(const std::string& text)
{
    MessageBoxes::Error(QString::fromStdString(text));
}

// The result has no trailing separator, and a bare file name gives an empty folder.
std::string FolderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// The name of a preset the row takes from a bank; empty when the bank has none there.
std::string PresetNameIn(const TSf2Riff& bank, int bankNr, int preset)
{
    return bank.GetPresetName(static_cast<uint16_t>(bankNr), static_cast<uint16_t>(preset));
}

} // namespace

TGroupFileForm::TGroupFileForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("GroupFileForm");
    GroupFileForm = this;
    BuildForm();
    // The lists exist only once BuildForm has run, so the visible one can be set no earlier than
    // here.
    lvFiles = lvMelodic;
    CurrBank = 0;
    SetCaption(kCaption);
}

// An import may still hold a bank when the window goes. The global pointer is cleared only if it
// still means this window, so a newer one stays reachable.
TGroupFileForm::~TGroupFileForm()
{
    ReleaseToPool(importBank_);
    if (GroupFileForm == this) GroupFileForm = nullptr;
}

// ---- the form -----------------------------------------------------------------------------------

QTreeWidget* TGroupFileForm::MakeList(TGroupPool pool)
{
    auto* list = new QTreeWidget(this);
    list->setObjectName(pool == TGroupPool::Melodic ? "lvMelodic" : "lvPercussion");
    list->setHeaderLabels({"MIDI Program", "File", "Preset", "Volume", "Path"});
    const int widths[] = {130, 200, 110, 55, 300};
    for (int c = 0; c < 5; ++c)
        list->setColumnWidth(c, widths[c]);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The index of a top-level item is the row number in rows_. Items must not be sorted, added or
    // removed later, or edits would reach the wrong program.
    for (int r = 0; r < TGroupRows::Rows(pool); ++r)
        list->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(TGroupRows::Caption(pool, r))}));
    list->resizeColumnToContents(0);
    // The caption column grows to fit its longest text but never gets narrower than 130.
    list->setColumnWidth(0, std::max(widths[0], list->columnWidth(0)));
    // Both lists are connected, but only the one lvFiles points at may drive the volume box.
    connect(list, &QTreeWidget::currentItemChanged, this, [this, list] {
        if (list == lvFiles) RowSelected();
    });
    return list;
}

void TGroupFileForm::BuildForm()
{
    auto button = [this](const char* name, const QString& caption, QLayout* layout) {
        return AddButton(this, name, caption, layout);
    };
    auto* fileBox = new QGroupBox("Group file:", this);
    auto* fileButtons = new QHBoxLayout(fileBox);
    btnOpen = button("btnOpen", "&Open", fileButtons);
    btnSave = button("btnSave", "&Save", fileButtons);
    btnSaveAs = button("btnSaveAs", "Save &As...", fileButtons);
    btnNew = button("btnNew", "&New", fileButtons);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setMaximum(128);
    ProgressBar1->hide();

    pcAdd = new QTabWidget(this);
    pcAdd->setObjectName("pcAdd");
    auto* addFiles = new QWidget(pcAdd);
    auto* filesLayout = new QHBoxLayout(addFiles);
    btnSoundFile = button("btnSoundFile", "Sound File", filesLayout);
    auto* assignTo = new QGroupBox("Assign to", addFiles);
    assignTo->setToolTip("Check \"All empty...\" if you want to quickly fill teh list");
    auto* assignLayout = new QVBoxLayout(assignTo);
    rgAssignTo = new QButtonGroup(this);
    const char* choices[] = {"Selected programs only", "All empty programs"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(choices[i], assignTo);
        // The button ids carry meaning: btnSoundFileClick takes id 0 as "selected programs only".
        rgAssignTo->addButton(radio, i);
        assignLayout->addWidget(radio);
    }
    rgAssignTo->button(0)->setChecked(true);
    filesLayout->addWidget(assignTo);
    btnPreset = button("btnPreset", "Preset", filesLayout);
    auto* volumeBox = new QGroupBox("Volume Level / %", addFiles);
    auto* volumeLayout = new QHBoxLayout(volumeBox);
    seVolume = new QSpinBox(volumeBox);
    seVolume->setObjectName("seVolume");
    seVolume->setRange(1, 1000);
    seVolume->setValue(100);
    // The box stays disabled until RowSelected finds a row with a chosen preset.
    seVolume->setEnabled(false);
    volumeLayout->addWidget(seVolume);
    filesLayout->addWidget(volumeBox);
    pcAdd->addTab(addFiles, "Add &files");

    auto* addFolder = new QWidget(pcAdd);
    auto* folderLayout = new QVBoxLayout(addFolder);
    auto* folderButtons = new QHBoxLayout;
    btnFolder = button("btnFolder", "&Folder...", folderButtons);
    btnAccept = button("btnAccept", "&Accept", folderButtons);
    btnAll = button("btnAll", "A&ll", folderButtons);
    btnSkipFile = button("btnSkipFile", "S&kip file", folderButtons);
    btnStop = button("btnStop", "S&top", folderButtons);
    cbSkipBanks = new QCheckBox("Skip files with banks 1..127", addFolder);
    cbSkipBanks->setObjectName("cbSkipBanks");
    cbSkipBanks->setChecked(true);
    folderButtons->addWidget(cbSkipBanks);
    folderLayout->addLayout(folderButtons);
    laStatus = new QLabel(addFolder);
    laStatus->setObjectName("laStatus");
    folderLayout->addWidget(laStatus);
    pcAdd->addTab(addFolder, "Add f&older");

    pcPools = new QTabWidget(this);
    pcPools->setObjectName("pcPools");
    lvMelodic = MakeList(TGroupPool::Melodic);
    lvPercussion = MakeList(TGroupPool::Percussion);
    pcPools->addTab(lvMelodic, "Melodic pool");
    pcPools->addTab(lvPercussion, "Percussion pool");

    auto* bottom = new QHBoxLayout;
    btnClearRows = button("btnClearRows", "Clear row(s)", bottom);
    btnDuplicateRow = button("btnDuplicateRow", "Duplicate row", bottom);
    bottom->addWidget(new QLabel("NOTE: The default SoundFont will be used for empty rows!", this), 1);
    btnOK = button("btnOK", "&OK", bottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileBox);
    layout->addWidget(ProgressBar1);
    layout->addWidget(pcAdd);
    layout->addWidget(pcPools, 1);
    layout->addLayout(bottom);
    resize(860, 640);
    SetImportButtons(false);

    blink_ = new QTimer(this);
    blink_->setInterval(kBlinkMs);
    // Each tick swaps between red and no style. blinkStop_ clears the style as well as stopping
    // the timer, as the last tick could have left the text red.
    connect(blink_, &QTimer::timeout, this, [this] {
        laStatus->setStyleSheet(laStatus->styleSheet().isEmpty() ? "color: red;" : QString());
    });
    blinkStop_ = new QTimer(this);
    blinkStop_->setSingleShot(true);
    blinkStop_->setInterval(kBlinkForMs);
    connect(blinkStop_, &QTimer::timeout, this, [this] {
        blink_->stop();
        laStatus->setStyleSheet({});
    });
    breakTimer_ = new QTimer(this);
    breakTimer_->setSingleShot(true);
    breakTimer_->setInterval(kBreakMs);
    connect(breakTimer_, &QTimer::timeout, this, &TGroupFileForm::BreakQuestion);

    connect(btnOpen, &QPushButton::clicked, this, &TGroupFileForm::btnOpenClick);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnSaveAs, &QPushButton::clicked, this, [this] { btnSaveAsClick(); });
    connect(btnNew, &QPushButton::clicked, this, &TGroupFileForm::btnNewClick);
    connect(btnSoundFile, &QPushButton::clicked, this, &TGroupFileForm::btnSoundFileClick);
    connect(btnPreset, &QPushButton::clicked, this, &TGroupFileForm::btnPresetClick);
    connect(seVolume, &QSpinBox::valueChanged, this, [this] { seVolumeChange(); });
    connect(btnFolder, &QPushButton::clicked, this, &TGroupFileForm::btnFolderClick);
    connect(btnAccept, &QPushButton::clicked, this, &TGroupFileForm::btnAcceptClick);
    connect(btnAll, &QPushButton::clicked, this, &TGroupFileForm::btnAllClick);
    connect(btnSkipFile, &QPushButton::clicked, this, &TGroupFileForm::btnSkipFileClick);
    connect(btnStop, &QPushButton::clicked, this, &TGroupFileForm::btnStopClick);
    connect(btnClearRows, &QPushButton::clicked, this, &TGroupFileForm::btnClearRowsClick);
    connect(btnDuplicateRow, &QPushButton::clicked, this, &TGroupFileForm::btnDuplicateRowClick);
    connect(btnOK, &QPushButton::clicked, this, &TGroupFileForm::btnOKClick);
    // The tab signals are connected last: a QTabWidget emits currentChanged when its first tab is
    // added, and AddTabChange uses the timers, which did not exist at that point.
    connect(pcPools, &QTabWidget::currentChanged, this, [this] { PageChange(); });
    connect(pcAdd, &QTabWidget::currentChanged, this, [this] { AddTabChange(); });
}

void TGroupFileForm::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

// Showing the window returns to the melodic tab and the first row of both lists, whatever was
// selected before it was hidden.
void TGroupFileForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    pcPools->setCurrentIndex(0);
    for (QTreeWidget* list : {lvMelodic, lvPercussion})
        list->setCurrentItem(list->topLevelItem(0));
}

QTreeWidget* TGroupFileForm::ListOf(TGroupPool pool) const
{
    return pool == TGroupPool::Percussion ? lvPercussion : lvMelodic;
}

// The only path from rows_ to the list. Code that changes a row must call it, or the screen keeps
// the old values. Column 0 is the fixed program caption and is left alone.
void TGroupFileForm::ShowRow(TGroupPool pool, int row)
{
    const TGroupEditRow& r = rows_.Row(pool, row);
    QTreeWidgetItem* item = ListOf(pool)->topLevelItem(row);
    item->setText(1, Display(r.FileName));
    item->setText(2, Display(r.PresetName));
    item->setText(3, QString::fromStdString(r.Volume));
    item->setText(4, Display(r.Path));
    for (int c = 1; c < 5; ++c) {
        // An empty brush removes the item's own colour, so a row that is no longer missing returns
        // to the normal text colour.
        item->setForeground(c, r.Missing ? QBrush(Qt::red) : QBrush());
        item->setToolTip(c, r.Missing ? "File not found: the row is kept as it was read" : QString());
    }
}

void TGroupFileForm::ShowAllRows()
{
    for (TGroupPool pool : {TGroupPool::Melodic, TGroupPool::Percussion})
        for (int r = 0; r < TGroupRows::Rows(pool); ++r)
            ShowRow(pool, r);
}

// Qt can have a current item that is not selected, for example after a Ctrl+click; that counts as
// no row and gives -1.
int TGroupFileForm::CurrentRow() const
{
    QTreeWidgetItem* item = lvFiles->currentItem();
    return item && item->isSelected() ? lvFiles->indexOfTopLevelItem(item) : -1;
}

// Rows come in ascending order however the user clicked them, so front() is the topmost one.
std::vector<int> TGroupFileForm::SelectedRows() const
{
    std::vector<int> rows;
    for (int r = 0; r < lvFiles->topLevelItemCount(); ++r)
        if (lvFiles->topLevelItem(r)->isSelected()) rows.push_back(r);
    return rows;
}

// A row out of range just clears the selection. The current item then remains but is unselected,
// so CurrentRow gives -1.
void TGroupFileForm::SelectOnly(int row)
{
    lvFiles->clearSelection();
    if (row < 0 || row >= lvFiles->topLevelItemCount()) return;
    QTreeWidgetItem* item = lvFiles->topLevelItem(row);
    lvFiles->setCurrentItem(item);
    item->setSelected(true);
    lvFiles->scrollToItem(item);
}

// ---- files --------------------------------------------------------------------------------------

void TGroupFileForm::btnNewClick()
{
    rows_.Clear(Pool());
    ShowAllRows();
    // With no file name the next Save asks for one instead of overwriting the group opened before.
    GrpFile.clear();
    SetCaption("Group file");
    lvFiles->scrollToTop();
    SelectOnly(0);
    unsaved = false;
}

void TGroupFileForm::btnOpenClick()
{
    platform::qt::FileRequest request;
    request.title = "Open Group";
    request.filter = kGroupFilter;
    if (!GrpFile.empty()) {
        request.folder = QString::fromStdString(FolderOf(GrpFile));
        request.fileName = QString::fromStdString(FileNameOf(GrpFile));
    }
    const QString chosen = MessageBoxes::AskFileName(request);
    if (!chosen.isEmpty()) {
        GrpFile = chosen.toStdString();
        OpenGroup();
    }
    unsaved = false;
}

void TGroupFileForm::OpenGroup()
{
    const std::string file = GrpFile;
    rows_.ClearAll();
    GrpFile = file;
    // A name without any extension gets one: "piano" becomes "piano.sfgrp", while "piano.old" is
    // opened as it stands.
    if (std::filesystem::path(GrpFile).extension().empty()) GrpFile += ".sfgrp";
    SetCaption(QString::fromStdString(GrpFile));
    const TGroupRows::TReadResult read = rows_.Read(GrpFile);
    ShowAllRows();
    const char* sections[2] = {"Bank 0", "Bank 128"};
    for (int p = 0; p < 2; ++p) {
        if (read.Missing[p] > 0)
            Error("There were " + std::to_string(read.Missing[p]) + " missing files in bank " + sections[p] +
                  "!");
        QTreeWidget* list = p == 0 ? lvMelodic : lvPercussion;
        QTreeWidget* shown = lvFiles;
        // SelectOnly works on lvFiles, so it is pointed at each list in turn and then put back. A
        // negative First selects row 0.
        lvFiles = list;
        SelectOnly(std::max(0, read.First[p]));
        lvFiles = shown;
    }
    // Selecting rows in the hidden list can also have set the volume box, so it is filled again
    // for the visible one.
    RowSelected();
    unsaved = false;
}

std::string TGroupFileForm::SaveDialogStart() const
{
    if (!GrpFile.empty()) return GrpFile;
    std::string folder = DefaultSf2File.empty() ? std::string() : FolderOf(DefaultSf2File);
    // Compares the folders themselves rather than their spelling. With the error code, a path that
    // does not exist gives false instead of an exception.
    auto same = [](const std::string& a, const std::string& b) {
        std::error_code ec;
        return std::filesystem::equivalent(a, b, ec);
    };
    if (folder.empty() || same(folder, platform::ExePath())) {
        folder.clear();
        if (SFManagerForm) SFManagerForm->GetFirstFolder(folder);
        if (folder.empty()) folder = platform::AppPath();
    }
    return (std::filesystem::path(folder) / "*.sfgrp").string();
}

bool TGroupFileForm::btnSaveClick()
{
    // A name is asked for only when the group has none yet.
    return Save(GrpFile.empty());
}

bool TGroupFileForm::btnSaveAsClick()
{
    return Save(true);
}

// The chosen name stays in a local variable until SaveTo has written the file, so a cancelled or
// failed save leaves GrpFile as it was. False tells btnOKClick to keep the window open.
bool TGroupFileForm::Save(bool askName)
{
    std::string file = GrpFile;
    if (askName) {
        platform::qt::FileRequest request;
        request.title = "Save Group";
        request.filter = kGroupFilter;
        request.save = true;
        const std::string start = SaveDialogStart();
        request.folder = QString::fromStdString(FolderOf(start));
        request.fileName = QString::fromStdString(FileNameOf(start));
        const QString chosen = MessageBoxes::AskFileName(request);
        if (chosen.isEmpty()) return false;
        file = chosen.toStdString();
        if (std::filesystem::path(file).extension().empty()) file += ".sfgrp";
    }
    return SaveTo(file);
}

bool TGroupFileForm::SaveTo(const std::string& file)
{
    // Every row with a file needs its source preset; the user may give up, which ends the save.
    const TGroupPool shown = Pool();
    for (TGroupPool pool : {TGroupPool::Melodic, TGroupPool::Percussion}) {
        // Changing the tab runs PageChange, which moves lvFiles and CurrBank to this pool;
        // PresetChoice below depends on both.
        pcPools->setCurrentIndex(pool == TGroupPool::Melodic ? 0 : 1);
        for (int row : rows_.RowsNeedingPreset(pool))
            while (!PresetChoice(row)) {
                const Answer a =
                    MessageBoxes::Show({platform::qt::BoxKind::Error,
                                        {},
                                        "You MUST defined which Preset to use for this Midi Program!",
                                        {Answer::Ok, Answer::Cancel},
                                        Answer::Cancel});
                // Closing the box counts as giving up too. The user's tab is put back on this exit
                // as on the normal one.
                if (a != Answer::Ok) {
                    pcPools->setCurrentIndex(shown == TGroupPool::Melodic ? 0 : 1);
                    return false;
                }
            }
    }
    pcPools->setCurrentIndex(shown == TGroupPool::Melodic ? 0 : 1);

    const std::vector<TGroupRow> melodic = rows_.RowsToWrite(TGroupPool::Melodic);
    const std::vector<TGroupRow> percussion = rows_.RowsToWrite(TGroupPool::Percussion);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressBar1->show();
    ProgressBar1->setValue(0);
    const bool written = WriteGroupFile(file, melodic, percussion, GuiNotices());
    ProgressBar1->setValue(ProgressBar1->maximum());
    ProgressBar1->hide();
    // The cursor and progress bar are restored before the result is tested, so a failed write does
    // not leave the program with a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!written) return false;
    // From here on the file exists, so only now may the new name, the caption and the unsaved flag
    // be updated.
    GrpFile = file;
    for (const auto& [rows, empty, wrote] :
         {std::tuple{&melodic, "Nothing to save in the Melodic pool!", "Melodic pool:"},
          std::tuple{&percussion, "Nothing to save in the Percussion pool!", "Percussion pool: "}}) {
        // An emptied pool's section is gone from the file (its old rows would come back otherwise).
        if (rows->empty())
            MessageBoxes::Info(empty);
        else
            MessageBoxes::Info(QString("%1 Wrote %2 lines.").arg(wrote).arg(rows->size()));
    }
    unsaved = false;
    SetCaption(QString::fromStdString(GrpFile));
    if (Sf2Pool && Sf2Pool->CheckChanged(true)) BankHost().RepaintTracksGrid();
    return true;
}

// No closes the window without writing. Yes closes it only after a successful save; cancelling the
// file dialog keeps it open with the changes intact.
void TGroupFileForm::btnOKClick()
{
    if (unsaved) {
        const Answer a = MessageBoxes::Show({platform::qt::BoxKind::Warning,
                                             {},
                                             "The group has been changed! Do you want to save the changes?",
                                             {Answer::Yes, Answer::No, Answer::Cancel},
                                             Answer::Yes});
        if (a == Answer::Cancel || a == Answer::Closed) return;
        if (a == Answer::Yes && !btnSaveClick()) return;
    }
    accept();
}

// Qt comes here for Escape and for the window's close button, so an unfinished import must end
// here: its timers stop and its bank returns to the pool.
void TGroupFileForm::reject()
{
    SelectRow = STOP_NOW;
    EndImport();
    QDialog::reject();
}

// ---- pages and rows -----------------------------------------------------------------------------

void TGroupFileForm::PageChange()
{
    // The list and the bank number must change together, since later edits use both: index 0 means
    // melodic and bank 0, index 1 percussion and bank 128.
    lvFiles = pcPools->currentIndex() == 1 ? lvPercussion : lvMelodic;
    CurrBank = pcPools->currentIndex() == 1 ? 128 : 0;
    cbSkipBanks->setEnabled(CurrBank == 0);
    RowSelected();
}

// Uses the current item even when it is not selected, unlike CurrentRow, so the box can show a
// volume that seVolumeChange would not let the user alter.
void TGroupFileForm::RowSelected()
{
    const int row = lvFiles->currentItem() ? lvFiles->indexOfTopLevelItem(lvFiles->currentItem()) : -1;
    // Without the blocker, setValue would run seVolumeChange, and merely moving to another row
    // would rewrite its volume and mark the group changed.
    const QSignalBlocker block(seVolume);
    if (row < 0) {
        seVolume->setEnabled(false);
        return;
    }
    const TGroupEditRow& r = rows_.Row(Pool(), row);
    bool ok = false;
    const int volume = QString::fromStdString(r.Volume).toInt(&ok);
    // The row's text is not touched: "1200" shows as 1000, the top of the box's range, and text
    // that is no number shows as 100.
    seVolume->setValue(ok ? volume : 100);
    seVolume->setEnabled(r.Chosen);
}

void TGroupFileForm::seVolumeChange()
{
    const int row = CurrentRow();
    if (row < 0) return;
    TGroupEditRow& r = rows_.Row(Pool(), row);
    if (!r.Chosen) return;
    r.Volume = std::to_string(seVolume->value());
    ShowRow(Pool(), row);
    unsaved = true;
}

// Called back from the preset dialog. While that is open choosingRow_ names the row, so the choice
// lands there whatever the list's selection is.
void TGroupFileForm::SetPreset(int Bank, int Prst, const std::string& name)
{
    const int row = choosingRow_ >= 0 ? choosingRow_ : CurrentRow();
    if (row < 0) return;
    TGroupEditRow& r = rows_.Row(Pool(), row);
    r.Chosen = true;
    // The fields hold one byte; clamping turns 300 into 255, where a plain cast would wrap it to
    // 44.
    r.Bank = static_cast<uint8_t>(std::clamp(Bank, 0, 255));
    r.Preset = static_cast<uint8_t>(std::clamp(Prst, 0, 255));
    r.PresetName = name;
    ShowRow(Pool(), row);
}

// True means the row has a preset afterwards or needs none, as with a plugin file. A row that
// already had one therefore gives true even when the dialog is cancelled.
bool TGroupFileForm::PresetChoice(int row)
{
    SelectOnly(row);
    TGroupEditRow& r = rows_.Row(Pool(), row);
    if (IsPluginFile(r.Path)) return true;
    std::shared_ptr<TSf2Riff> bank;
    // A row without a file goes to the dialog with a null bank; a file that cannot be opened ends
    // the choice before the dialog appears.
    if (r.HasFile()) {
        bank = OpenFromPool(r.Path, BankHost().RomWarning());
        if (!bank) return false;
    }
    choosingRow_ = row;
    PresetsDlg(this)->ChooseForGroup(
        bank, CurrBank == 128, CurrBank, TGroupRows::Program(Pool(), row),
        QString::fromStdString(TGroupRows::Caption(Pool(), row)),
        [this](int b, int p, const std::string& name) { SetPreset(b, p, name); });
    choosingRow_ = -1;
    ReleaseToPool(bank);
    RowSelected();
    return rows_.Row(Pool(), row).Chosen;
}

void TGroupFileForm::btnPresetClick()
{
    const int row = CurrentRow();
    if (row < 0 || !rows_.Row(Pool(), row).HasFile()) return;
    PresetChoice(row);
    unsaved = true;
}

// Puts a file in a row at volume 100 and takes the preset at bankNr and preset if the bank has one
// with a name there. Otherwise the user is asked, and the row stays without a preset if they give
// none. The caller keeps its hold on the bank and releases it.
void TGroupFileForm::PlaceFile(int row, const std::string& path, const std::shared_ptr<TSf2Riff>& bank,
                               int bankNr, int preset)
{
    TGroupEditRow& r = rows_.Row(Pool(), row);
    // Starting from an empty row keeps the old file's preset and missing mark from clinging to the
    // new one.
    r = TGroupEditRow{};
    r.Volume = "100";
    r.FileName = FileNameOf(path);
    r.Path = path;
    if (IsPluginFile(path)) {
        r.PresetName = "VSTI";
    } else if (bank) {
        const std::string name = PresetNameIn(*bank, bankNr, preset);
        if (!name.empty()) {
            r.Chosen = true;
            r.Bank = static_cast<uint8_t>(std::clamp(bankNr, 0, 255));
            r.Preset = static_cast<uint8_t>(std::clamp(preset, 0, 255));
            r.PresetName = name;
        }
    }
    // Drawn before the question, so the list already shows the new file while the preset dialog is
    // open.
    ShowRow(Pool(), row);
    if (!IsPluginFile(path) && !r.Chosen) PresetChoice(row);
}

void TGroupFileForm::btnSoundFileClick()
{
    const int row = lvFiles->currentItem() ? lvFiles->indexOfTopLevelItem(lvFiles->currentItem()) : -1;
    if (row < 0) return;
    const bool selectedOnly = rgAssignTo->checkedId() == 0;
    TSoundFileChoice choice;
    choice.Title = "Assign sound source file(s) to program(s)";
    choice.MultiSelect = selectedOnly;
    choice.Bank = CurrBank;
    choice.Preset = TGroupRows::Program(Pool(), row);
    choice.DrumsOnly = CurrBank == 128;
    choice.InitialFile = rows_.Row(Pool(), row).Path;
    // Joining with an empty name adds a trailing separator, which marks the path as a folder
    // rather than a file.
    if (choice.InitialFile.empty() && !DefaultSf2File.empty())
        choice.InitialFile = (std::filesystem::path(FolderOf(DefaultSf2File)) / "").string();
    const bool chosen = ChooseSoundFiles(choice, this);
    if (chosen) {
        std::vector<std::string> files;
        for (const std::string& file : choice.Files) {
            // A group that leads back to the open one is dropped and the other files go on. An
            // unsaved group has no name that a file could lead to.
            if (!GrpFile.empty() && GroupLeadsTo(file, GrpFile)) {
                Error("Circular reference: the group file cannot reference itself!");
                continue;
            }
            files.push_back(file);
        }
        const bool onePicked = selectedOnly && files.size() == 1;
        std::size_t next = 0;
        // In selected mode the files go to the selected rows from the top, one each: rows 4, 7 and
        // 9 with two files fill 4 and 7 and leave 9 alone. In the other mode next stays 0, so the
        // loop visits all rows and the first file goes to each row without one.
        for (int r = 0; r < TGroupRows::Rows(Pool()) && next < files.size(); ++r) {
            const bool selected = lvFiles->topLevelItem(r)->isSelected();
            if (selectedOnly ? !selected : rows_.Row(Pool(), r).HasFile()) continue;
            const std::string& file = selectedOnly ? files[next++] : files.front();
            std::shared_ptr<TSf2Riff> bank;
            if (!IsPluginFile(file)) {
                bank = OpenFromPool(file, BankHost().RomWarning());
                // A selected row whose file cannot be opened keeps its contents, and the next file
                // goes to the next selected row.
                if (!bank) {
                    Error("Invalid file!");
                    continue;
                }
            }
            // One file for the selected rows takes the preset picked in the dialog's pane.
            const int bankNr = onePicked ? choice.Bank : CurrBank;
            const int preset = onePicked ? choice.Preset : TGroupRows::Program(Pool(), r);
            PlaceFile(r, file, bank, bankNr, preset);
            ReleaseToPool(bank);
            unsaved = true;
        }
    }
    // Filling all empty programs has to be chosen anew each time; the mode falls back even when
    // the dialog was cancelled.
    rgAssignTo->button(0)->setChecked(true);
    RowSelected();
}

void TGroupFileForm::btnClearRowsClick()
{
    const std::vector<int> selected = SelectedRows();
    if (selected.empty()) return;
    for (int row : selected) {
        rows_.Row(Pool(), row) = TGroupEditRow{};
        ShowRow(Pool(), row);
    }
    // The topmost cleared row becomes the selection, so a new file can be assigned there at once.
    SelectOnly(selected.front());
    unsaved = true;
}

// Copies the current row to the next row below that has no chosen preset: with 6 and 7 taken, row
// 5 goes to row 8. Nothing happens when the source has no preset or no such row is left.
void TGroupFileForm::btnDuplicateRowClick()
{
    const int source = CurrentRow();
    if (source < 0 || !rows_.Row(Pool(), source).Chosen) return;
    int target = source + 1;
    while (target < TGroupRows::Rows(Pool()) && rows_.Row(Pool(), target).Chosen)
        ++target;
    if (target >= TGroupRows::Rows(Pool())) return;
    const TGroupEditRow from = rows_.Row(Pool(), source);
    TGroupEditRow& to = rows_.Row(Pool(), target);
    to = from;
    // The source's preset belongs to another program, so the copy counts as unresolved until one
    // is found for the target.
    to.Chosen = false;
    to.Missing = false;
    to.Stored.clear();
    SelectOnly(target);
    std::shared_ptr<TSf2Riff> bank = OpenFromPool(from.Path, BankHost().RomWarning());
    if (!bank) {
        Error("Invalid file!");
    } else {
        // File, bank and volume carry over, but the preset number becomes the target's program, so
        // duplicating steps through the bank's presets.
        const int preset = TGroupRows::Program(Pool(), target);
        const std::string name = PresetNameIn(*bank, from.Bank, preset);
        if (!name.empty()) {
            to.Chosen = true;
            to.Preset = static_cast<uint8_t>(preset);
            to.PresetName = name;
            ShowRow(Pool(), target);
        } else {
            ShowRow(Pool(), target);
            PresetChoice(target);
        }
        ReleaseToPool(bank);
    }
    // Needed for the path where the file could not be opened, which has not drawn the row yet.
    ShowRow(Pool(), target);
    unsaved = true;
}

// ---- the folder import --------------------------------------------------------------------------

void TGroupFileForm::SetImportButtons(bool importing)
{
    for (QPushButton* b : {btnAccept, btnAll, btnSkipFile, btnStop})
        b->setEnabled(importing);
    for (QPushButton* b : {btnFolder, btnOpen, btnNew, btnOK})
        b->setEnabled(!importing);
}

// Changing the tab either way ends a running import, as its buttons are on the page being left.
void TGroupFileForm::AddTabChange()
{
    SelectRow = STOP_NOW;
    EndImport();
    addTab_ = pcAdd->currentIndex();
    if (addTab_ != 1) return;
    const QString text =
        QString(
            "This function assumes that files in the folder are single instrument files only (not GM).\n"
            "An attempt will be made to determine the Bank and Preset from numbers in the beginning of the "
            "file name.\n\n") +
        kExampleLine;
    if (MessageBoxes::Info(text, {Answer::Ok, Answer::Cancel}, Answer::Ok) != Answer::Ok) {
        // This calls AddTabChange again for index 0, which records the tab and returns before
        // asking anything.
        pcAdd->setCurrentIndex(0);
        return;
    }
    laStatus->setText("Start by selecting the folder...");
}

void TGroupFileForm::btnFolderClick()
{
    platform::qt::FileRequest request;
    request.title = "Folder";
    request.directory = true;
    request.folder =
        QString::fromStdString(DefaultSf2File.empty() ? std::string() : FolderOf(DefaultSf2File));
    const QString folder = MessageBoxes::AskFileName(request);
    if (folder.isEmpty()) return;
    importFiles_.clear();
    std::error_code ec;
    // Only files directly in the folder are taken. With the error code, an unreadable folder gives
    // an empty list, and the import ends at once.
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString(), ec))
        if (entry.is_regular_file(ec)) importFiles_.push_back(entry.path().string());
    // The iterator's order is unspecified. Sorting compares text, not numbers, so "10_Organ.sf2"
    // comes before "2_Piano.sf2".
    std::sort(importFiles_.begin(), importFiles_.end());
    importIndex_ = 0;
    // Reset here, so the "All" answer holds for one folder only.
    allFiles_ = false;
    SetImportButtons(true);
    SelectOnly(0);
    // Must be set before the call below, whose loop does not start while the state is STOP_NOW.
    SelectRow = SEL_IS_OK;
    NextImportFile();
}

// Goes through the files until one needs the user, then returns with its bank held in importBank_.
// Each path that goes round the loop again advances importIndex_, directly or in AcceptImportFile;
// without that the same file would come up forever.
void TGroupFileForm::NextImportFile()
{
    while (SelectRow != STOP_NOW && importIndex_ < importFiles_.size()) {
        const std::string path = importFiles_[importIndex_];
        try {
            if (!song::SupportedSoundSourceType(path) || IsPluginFile(path)) {
                ++importIndex_;
                continue;
            }
            ReleaseToPool(importBank_);
            importBank_ = OpenFromPool(path, BankHost().RomWarning());
            // A file that cannot be opened is reported and passed over, whereas an exception below
            // ends the whole import.
            if (!importBank_) {
                Error(path + " - Invalid file!");
                ++importIndex_;
                continue;
            }
            const TFileNameNumbers numbers = ParseFileNameNumbers(FileNameOf(path));
            const TImportPlace place = FolderImportPlace(numbers, Pool(), cbSkipBanks->isChecked());
            if (place.Skip) {
                ReleaseToPool(importBank_);
                ++importIndex_;
                continue;
            }
            importFile_ = path;
            // Without a row from the file name the selection stays, which after an accepted file
            // is the row below it.
            if (place.Row >= 0) SelectOnly(place.Row);
            // Even after "All", a file whose name gives no row still waits for the user; later
            // files with a row go on by themselves.
            if (allFiles_ && place.Row >= 0) {
                AcceptImportFile();
                continue;
            }
            WaitForRow(FileNameOf(path));
            return;
        } catch (...) {
            Error(path + " - Invalid file!");
            EndImport();
            return;
        }
    }
    EndImport();
}

// Waiting means setting the state and returning; the buttons and the timer act only while it is
// WAITING. Starting a running timer restarts it, so the times count from this file.
void TGroupFileForm::WaitForRow(const std::string& fileName)
{
    SelectRow = WAITING;
    laStatus->setText(
        QString::fromStdString("Select program (row) for file " + platform::DecodeText(fileName)));
    blink_->start();
    blinkStop_->start();
    breakTimer_->start();
}

bool TGroupFileForm::Blinking() const
{
    return blink_->isActive();
}

bool TGroupFileForm::BreakPending() const
{
    return breakTimer_->isActive() && breakTimer_->interval() == kBreakMs;
}

void TGroupFileForm::BreakQuestion()
{
    if (SelectRow != WAITING) return;
    const Answer a = MessageBoxes::Show({platform::qt::BoxKind::Confirmation,
                                         {},
                                         "Taking a break? Want to stop now or try again?",
                                         {Answer::Abort, Answer::Retry},
                                         Answer::Retry});
    if (SelectRow != WAITING) return; // a button ended the wait meanwhile
    // Closing the box counts as trying again, which allows another 10 seconds.
    if (a == Answer::Abort)
        EndImport();
    else
        breakTimer_->start();
}

// Puts the waiting file in the selected row. The name's numbers have only chosen the row; bank and
// preset come from the visible pool and that row's program. With no row selected nothing is
// placed, but the file still counts as handled.
void TGroupFileForm::AcceptImportFile()
{
    blink_->stop();
    blinkStop_->stop();
    breakTimer_->stop();
    laStatus->setStyleSheet({});
    const int row = CurrentRow();
    if (row >= 0 && importBank_) {
        PlaceFile(row, importFile_, importBank_, CurrBank, TGroupRows::Program(Pool(), row));
        // Moves to the next row for the following file; on the last row the selection stays there.
        SelectOnly(std::min(row + 1, TGroupRows::Rows(Pool()) - 1));
        unsaved = true;
    }
    // Released only after PlaceFile, which reads the preset name from this bank.
    ReleaseToPool(importBank_);
    importFile_.clear();
    ++importIndex_;
}

void TGroupFileForm::btnAcceptClick()
{
    if (SelectRow != WAITING) return;
    // The wait ends before the work starts, because PlaceFile can open a dialog and another Accept
    // or Skip must find nothing to act on.
    SelectRow = SEL_IS_OK;
    AcceptImportFile();
    NextImportFile();
}

// Both answers accept the current file; OK also lets later files with a row in their name through
// without waiting.
void TGroupFileForm::btnAllClick()
{
    if (SelectRow != WAITING) return;
    const QString text =
        QString("This function only works if the names of all the single instrument files includes either\n"
                "both the Bank and Preset numbers or only Preset numbers in the beginning of the file "
                "name.\n\n") +
        kExampleLine;
    if (MessageBoxes::Info(text, {Answer::Ok, Answer::Cancel}, Answer::Ok) == Answer::Ok) {
        SelectRow = ALL_FILES;
        allFiles_ = true;
    } else {
        SelectRow = SEL_IS_OK;
    }
    AcceptImportFile();
    NextImportFile();
}

// The selection does not move, so a next file without numbers is offered the same row.
void TGroupFileForm::btnSkipFileClick()
{
    if (SelectRow != WAITING) return;
    SelectRow = SKIP_FILE;
    blink_->stop();
    breakTimer_->stop();
    ReleaseToPool(importBank_);
    importFile_.clear();
    ++importIndex_;
    NextImportFile();
}

void TGroupFileForm::btnStopClick()
{
    EndImport();
}

// Ends an import from any state and can be called again: a second call finds STOP_NOW and an empty
// list, and leaves the unsaved flag and status text alone.
void TGroupFileForm::EndImport()
{
    // Taken before the reset below. Callers may have set STOP_NOW already, so a file list that is
    // not empty also counts as a running import.
    const bool wasImporting = SelectRow != STOP_NOW || !importFiles_.empty();
    blink_->stop();
    blinkStop_->stop();
    breakTimer_->stop();
    laStatus->setStyleSheet({});
    ReleaseToPool(importBank_);
    importFile_.clear();
    importFiles_.clear();
    importIndex_ = 0;
    SetImportButtons(false);
    SelectRow = STOP_NOW;
    if (!wasImporting) return;
    unsaved = true;
    laStatus->setText("DONE");
}

} // namespace banks::ui
