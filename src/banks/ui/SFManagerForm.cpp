/*
 * Lists the presets with a chosen program number from the sound files in the ticked folders,
 * previews the current one and assigns its file to the focused track. UpdateList starts a worker
 * thread that builds the rows and hands them over by queued calls, which generation_ ties to their
 * build. Making a row current opens its file into selSf2File, publishes it as the preview source
 * and may sound a note; ReleaseSelected withdraws the source before giving the bank back. The CEGC
 * timer steps the arpeggio and also starts a delayed first build, with CEGCTag telling the two
 * apart.
 */
#include "banks/ui/SFManagerForm.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/FormParts.h"
#include "banks/ui/MidiPickers.h"
#include "banks/ui/PoolUse.h"
#include "banks/ui/SoundFolderList.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "song/Common.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace banks::ui {

namespace {

// Semitones above middle C: notes 60, 64, 67, 72, 67, 64, so that wrapping from the last step to
// the first continues smoothly down to C.
constexpr int kArpeggio[6] = {0, 4, 7, 12, 7, 4};
constexpr int kMiddleC = 60;
constexpr int kPreviewVelocity = 100;
// The order must match the cases in Text, and the count must match the 4 used in columnCount,
// headerData and SortBy.
const char* const kColumns[] = {"Bank", "Preset name", "File name", "Path"};

// Pads the number to three digits, so program 7 gives "007" and then the name.
QString ProgramCaption(int program, const char* name)
{
    return QString("%1 %2").arg(program, 3, 10, QChar('0')).arg(name);
}

} // namespace

// ---- the list model -----------------------------------------------------------------------------

int TManagerListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TManagerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

// The raw text of a cell, used for both showing and sorting. The bank is padded so that byte order
// agrees with number order: "008" comes before "120", while a bare "8" would come after it.
std::string TManagerListModel::Text(const TManagerRow& row, int column)
{
    switch (column) {
    case 0:
        return song::Fmt("%.3d", row.Bank);
    case 1:
        return row.PresetName;
    case 2:
        return row.FileName;
    default:
        return row.Path;
    }
}

QVariant TManagerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TManagerRow& row = rows_[static_cast<size_t>(index.row())];
    // Decoding happens only for display; sorting works on the stored bytes. The tooltip repeats
    // the text so that a cell cut off by its column can still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return QString::fromStdString(platform::DecodeText(Text(row, index.column())));
    return {};
}

QVariant TManagerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString(kColumns[section]);
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole)
        return QString("Click on a column header to sort");
    return {};
}

// Callers make sure that sortCol_ is 0 to 3 first; with -1, Text would fall through to the path.
bool TManagerListModel::Less(const TManagerRow& a, const TManagerRow& b) const
{
    return Text(a, sortCol_) < Text(b, sortCol_); // byte order: equal texts compare equal
}

void TManagerListModel::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// Puts each row in its place as it arrives, or at the end when no sort column is set. upper_bound
// goes past equal texts, so equal rows keep their order of arrival, as the stable sort in SortBy
// does: a new "000" among "000", "000", "008" goes to position 2.
void TManagerListModel::AddRows(std::vector<TManagerRow> rows)
{
    for (TManagerRow& row : rows) {
        auto at = rows_.end();
        if (sortCol_ >= 0)
            at = std::upper_bound(rows_.begin(), rows_.end(), row,
                                  [this](const TManagerRow& a, const TManagerRow& b) { return Less(a, b); });
        // Worked out before the insertion, both because the view must be told the position first
        // and because inserting can invalidate the iterator.
        const int pos = static_cast<int>(at - rows_.begin());
        beginInsertRows({}, pos, pos);
        rows_.insert(at, std::move(row));
        endInsertRows();
    }
}

void TManagerListModel::SortBy(int column)
{
    // A column out of range turns sorting off: the rows stay as they are and later ones are
    // appended.
    sortCol_ = column >= 0 && column < 4 ? column : -1;
    if (sortCol_ < 0) return;
    emit layoutAboutToBeChanged();
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const TManagerRow& a, const TManagerRow& b) { return Less(a, b); });
    emit layoutChanged();
}

// ---- the window ---------------------------------------------------------------------------------

TSFManagerForm::TSFManagerForm(TSoundFileIndex& index, QWidget* parent) : QDialog(parent), index_(index)
{
    setObjectName("SFManagerForm");
    setWindowTitle("Sound File and Presets Manager");
    SFManagerForm = this;
    BuildForm();
    // The index gets its settings file and loads its cache before the scan starts.
    index_.SetSettingsFile(IniFile());
    index_.LoadCache();
    index_.StartScan();
    ReadFolders();
    // Registered after BuildForm, because the handler writes to the laScan label.
    platform::qt::ProgramBus().Register(platform::WindowId::SoundFileManager, this,
                                        [this](const platform::Message& m) -> intptr_t {
                                            if (m.msg == WM_SCANPROGRESS || m.msg == WM_SCANDONE)
                                                ShowScanProgress(m.msg == WM_SCANDONE);
                                            return 0;
                                        });
}

TSFManagerForm::~TSFManagerForm()
{
    // Cleared only if it still points here, so that a newer window is not forgotten.
    if (SFManagerForm == this) SFManagerForm = nullptr;
    // The worker uses this object, headers_ and index_, so it has to be finished before the
    // members are destroyed.
    StopBuild();
    SetPreviewSource(nullptr);
}

std::string TSFManagerForm::IniFile() const
{
    return BankHost().SettingsFile();
}

void TSFManagerForm::BuildForm()
{
    auto* top = new QHBoxLayout;
    auto* folders = new QGroupBox("Folders", this);
    auto* folderLayout = new QVBoxLayout(folders);
    lbFolders = new TSoundFolderList(folders);
    lbFolders->setObjectName("lbFolders");
    folderLayout->addWidget(lbFolders);
    auto* folderButtons = new QHBoxLayout;
    auto button = [this](const char* name, const QString& caption, QLayout* layout) {
        return AddButton(this, name, caption, layout);
    };
    btnAddFolder = button("btnAddFolder", "Add...", folderButtons);
    btnDropFolder = button("btnDropFolder", "Drop", folderButtons);
    btnHideFolder = button("btnHideFolder", "Hide/Unhide", folderButtons);
    btnSearchNow = button("btnSearchNow", "Search now", folderButtons);
    folderLayout->addLayout(folderButtons);
    top->addWidget(folders, 3);

    auto* programs = new QGroupBox("General Midi (GM) Presets (select one)", this);
    auto* programLayout = new QVBoxLayout(programs);
    programLayout->addWidget(new QLabel("Melodic presets (banks 0-127)", programs));
    btnMelodics = button("btnMelodics", "", programLayout);
    programLayout->addWidget(new QLabel("Percussion presets (= Bank 128)", programs));
    btnPercussion = button("btnPercussion", "", programLayout);
    programLayout->addStretch();
    SetProgramButton(btnMelodics, 0, true);
    SetProgramButton(btnPercussion, 0, false);
    top->addWidget(programs, 2);

    model_ = new TManagerListModel(this);
    lvSFFiles = new QTreeView(this);
    lvSFFiles->setObjectName("lvSFFiles");
    lvSFFiles->setModel(model_);
    lvSFFiles->setRootIsDecorated(false);
    // Lets the view measure one row instead of each, which matters when the list grows long.
    lvSFFiles->setUniformRowHeights(true);
    lvSFFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSFFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvSFFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSFFiles->setToolTip("Click on a column header to sort");
    lvSFFiles->header()->setSectionsClickable(true);
    lvSFFiles->setColumnWidth(0, 50);
    lvSFFiles->setColumnWidth(1, 170);
    lvSFFiles->setColumnWidth(2, 170);

    rgPreview = new QGroupBox("Automatic Preview Play", this);
    rgPreviewButtons = new QButtonGroup(this);
    auto* previewLayout = new QVBoxLayout(rgPreview);
    const char* choices[] = {"Nothing", "Middle C", "C-E-G-C"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(choices[i], rgPreview);
        // The ids 0 to 2 are what PreviewChoice returns and what idClicked passes to
        // rgPreviewClick.
        rgPreviewButtons->addButton(radio, i);
        previewLayout->addWidget(radio);
    }
    rgPreviewButtons->button(pvNothing)->setChecked(true);
    paKeyboard = new QWidget(this);
    paKeyboard->setObjectName("paKeyboard");
    paKeyboard->setMinimumHeight(90);
    paKeyboard->setLayout(new QVBoxLayout);
    paKeyboard->layout()->setContentsMargins(0, 0, 0, 0);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(rgPreview);
    bottom->addWidget(paKeyboard, 1);
    auto* buttons = new QVBoxLayout;
    btnAssignToTrack = button("btnAssignToTrack", "Assign to track", buttons);
    btnPlay = button("btnPlay", "Play", buttons);
    btnInfo = button("btnInfo", "SF Info", buttons);
    btnClose = button("btnClose", "Close", buttons);
    btnAssignToTrack->setEnabled(false);
    bottom->addLayout(buttons);

    laScan = new QLabel(this);
    laScan->setObjectName("laScan");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lvSFFiles, 1);
    layout->addWidget(laScan);
    layout->addLayout(bottom);
    resize(820, 620);

    CEGC = new QTimer(this);
    // Half a second is the length of an arpeggio note and also the delay before the first build in
    // showEvent.
    CEGC->setInterval(500);
    connect(CEGC, &QTimer::timeout, this, &TSFManagerForm::CEGCTimer);
    connect(btnAddFolder, &QPushButton::clicked, this, &TSFManagerForm::btnAddFolderClick);
    connect(btnDropFolder, &QPushButton::clicked, this, &TSFManagerForm::btnDropFolderClick);
    connect(btnHideFolder, &QPushButton::clicked, this, &TSFManagerForm::btnHideFolderClick);
    connect(btnSearchNow, &QPushButton::clicked, this, &TSFManagerForm::UpdateList);
    connect(lbFolders, &QListWidget::currentRowChanged, this, &TSFManagerForm::lbFoldersClick);
    connect(lbFolders, &TSoundFolderList::folderChecked, this, [this] { UpdateList(); });
    connect(btnMelodics, &QPushButton::clicked, this, &TSFManagerForm::btnMelodicsClick);
    connect(btnPercussion, &QPushButton::clicked, this, &TSFManagerForm::btnPercussionClick);
    // Follows the current row, not the selection: several rows can be selected, but one at a time
    // is opened and previewed.
    connect(
        lvSFFiles->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { lvSFFilesSelectItem(current.isValid() ? current.row() : -1); });
    connect(lvSFFiles->header(), &QHeaderView::sectionClicked, this, &TSFManagerForm::lvSFFilesColumnClick);
    connect(rgPreviewButtons, &QButtonGroup::idClicked, this, &TSFManagerForm::rgPreviewClick);
    connect(btnAssignToTrack, &QPushButton::clicked, this, &TSFManagerForm::btnAssignToTrackClick);
    connect(btnPlay, &QPushButton::clicked, this, [this] { btnPlayClick(btnPlay); });
    connect(btnInfo, &QPushButton::clicked, this, &TSFManagerForm::btnInfoClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Installed on the children so that the note keys work whichever of them has the focus. This
    // must stay at the end, since widgets created later are not covered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TSFManagerForm::ReadFolders()
{
    lbFolders->Fill(IniFile());
    // -1, used when nothing is stored, leaves the list unsorted. The model has to know the column
    // before rows arrive, because AddRows places them by it.
    sortCol = platform::MemIniFile(IniFile()).ReadInteger(kSoundFileFolders, kSortTypeKey, -1);
    model_->SortBy(sortCol);
    currItem = -1;
    if (lbFolders->count() > 0) lbFolders->setCurrentRow(0);
    lbFoldersClick();
}

void TSFManagerForm::RefillFolders()
{
    const int row = lbFolders->currentRow();
    lbFolders->Fill(IniFile());
    // Keeps the selected position where it can: with row 3 selected and three folders left, row 2
    // is taken. An empty list gives -1, which selects nothing.
    lbFolders->setCurrentRow(std::min(row, lbFolders->count() - 1));
    lbFoldersClick();
}

void TSFManagerForm::GetFirstFolder(std::string& folder) const
{
    // With no folders the caller's text is left unchanged.
    if (lbFolders->count() > 0) folder = TSoundFolderList::FolderOf(lbFolders->item(0));
}

// The Tag property is where the chosen program is kept; UpdateList and lvSFFilesSelectItem read it
// back from there. The percussion names are stored by row, so the program number is converted to a
// row first.
void TSFManagerForm::SetProgramButton(QPushButton* button, int program, bool melodic)
{
    const char* name =
        melodic ? song::GMProgramNames[static_cast<size_t>(program)]
                : song::PercussionSets[static_cast<size_t>(TfMidiPercs::RowOfProgram(program))].name;
    button->setText(ProgramCaption(program, name));
    button->setProperty("Tag", program);
}

int TSFManagerForm::PreviewChoice() const
{
    // checkedId() is -1 when no button is ticked, which counts as the first choice here.
    return std::max(0, rgPreviewButtons->checkedId());
}

void TSFManagerForm::SetPreviewChoice(int choice)
{
    if (QAbstractButton* b = rgPreviewButtons->button(choice)) b->setChecked(true);
    // Ticking a button from code does not emit idClicked, so the effect has to be called for.
    rgPreviewClick(choice);
}

// Just moves the tick; no idClicked follows, so callers stop the timer and the engine themselves
// where they need to.
void TSFManagerForm::SetPreviewNothing()
{
    rgPreviewButtons->button(pvNothing)->setChecked(true);
}

// ---- the list -----------------------------------------------------------------------------------

void TSFManagerForm::StopBuild()
{
    if (builder_.joinable()) {
        builder_.request_stop();
        builder_.join();
    }
    building_ = false;
}

// Starts the list afresh for the current program and folders. The selected bank is released and
// any running build is ended before the new worker starts, so two builds do not use headers_ at
// the same time. The controls switched off here come back in ListBuilt.
void TSFManagerForm::UpdateList()
{
    currItem = -1;
    ReleaseSelected();
    CEGC->stop();
    SetPreviewNothing();
    btnInfo->setEnabled(false);
    // While this is set, lvSFFilesSelectItem ignores the row changes that emptying and filling the
    // model cause.
    Updating = true;
    for (QWidget* w : {static_cast<QWidget*>(btnAddFolder), static_cast<QWidget*>(btnDropFolder),
                       static_cast<QWidget*>(btnHideFolder), static_cast<QWidget*>(btnPlay),
                       static_cast<QWidget*>(lbFolders)})
        w->setEnabled(false);
    StopBuild();
    model_->Clear();

    // What the build needs is copied out of the widgets here, since widgets may be used only on
    // the window's own thread.
    TListRequest request;
    request.Folders = lbFolders->CheckedFolders();
    request.Melodic = showMelodic;
    request.Preset = (showMelodic ? btnMelodics : btnPercussion)->property("Tag").toInt();
    // Queued calls carry the number of their build: rows from build 4 that arrive when generation_
    // is already 5 are dropped rather than mixed into the new list.
    const uint64_t generation = ++generation_;
    building_ = true;
    builder_ = std::jthread([this, request, generation](std::stop_token stop) {
        // An exception that left the thread function would end the program. Caught here, it still
        // lets ListBuilt run, so the buttons come back with whatever rows had arrived.
        try {
            BuildManagerList(request, headers_, index_, stop,
                             [this, generation](std::vector<TManagerRow> rows) {
                                 QMetaObject::invokeMethod(
                                     this,
                                     [this, generation, rows = std::move(rows)]() mutable {
                                         if (generation == generation_) model_->AddRows(std::move(rows));
                                     },
                                     Qt::QueuedConnection);
                             });
        } catch (...) {
            song::ods("UpdateList exception");
        }
        // A stopped build does not report its end: it was stopped by a newer build, which reports
        // its own, or by the window going away.
        if (!stop.stop_requested())
            QMetaObject::invokeMethod(
                this, [this, generation] { ListBuilt(generation); }, Qt::QueuedConnection);
    });
}

void TSFManagerForm::ListBuilt(uint64_t generation)
{
    if (generation != generation_) return;
    // Posting this call was the worker's last step, so the wait is short.
    if (builder_.joinable()) builder_.join();
    building_ = false;
    index_.FlushBadFiles(); // files the build could not open
    lbFolders->setEnabled(true);
    // Must be cleared before the first row is made current below, or lvSFFilesSelectItem would
    // ignore it.
    Updating = false;
    EnableButtons();
    btnClose->setEnabled(true);
    if (model_->rowCount() > 0) {
        // A hidden window opens no file; showEvent picks the first row later.
        if (isVisible()) lvSFFiles->setCurrentIndex(model_->index(0, 0));
        CEGCTag = 0;
        btnInfo->setEnabled(true);
    }
}

void TSFManagerForm::lvSFFilesColumnClick(int column)
{
    sortCol = column;
    platform::IniFile(IniFile()).WriteInteger(kSoundFileFolders, kSortTypeKey, column);
    const bool timerWas = CEGC->isActive();
    const bool wasUpdating = Updating;
    // Keeps the sort from opening another file through a row change. The old value is put back
    // rather than false, because a build may still be running.
    Updating = true;
    model_->SortBy(column);
    Updating = wasUpdating;
    if (currItem >= 0) currItem = lvSFFiles->currentIndex().row();
    if (timerWas) CEGC->start();
}

// Sets the buttons from Playing, the rows and the host's state. While the song plays, the folder,
// program, assign and preview controls and the list are off, so that they cannot interfere with
// it.
void TSFManagerForm::EnableButtons()
{
    const bool hasRows = model_->rowCount() > 0;
    const bool folderSelected = lbFolders->count() > 0 && lbFolders->currentItem();
    btnAddFolder->setEnabled(!Playing);
    btnDropFolder->setEnabled(!Playing && folderSelected);
    btnHideFolder->setEnabled(btnDropFolder->isEnabled());
    btnAssignToTrack->setEnabled(!Playing && hasRows && BankHost().SoundFileButtonEnabled());
    rgPreview->setEnabled(!Playing && hasRows && BankHost().PreviewEngine());
    lvSFFiles->setEnabled(!Playing);
    btnMelodics->setEnabled(!Playing);
    btnPercussion->setEnabled(!Playing);
    btnPlay->setText(Playing ? "Stop" : "Play");
    // During play this is the Stop button, so it stays usable whatever SongLoaded() returns.
    btnPlay->setEnabled(Playing || BankHost().SongLoaded());
}

// ---- folders ------------------------------------------------------------------------------------

void TSFManagerForm::lbFoldersClick()
{
    btnDropFolder->setEnabled(lbFolders->currentItem() != nullptr);
    btnHideFolder->setEnabled(btnDropFolder->isEnabled());
}

void TSFManagerForm::btnAddFolderClick()
{
    // The folder of the default SoundFont is proposed as the starting point, or nothing when no
    // default is set.
    const std::string def =
        DefaultSf2File.empty() ? std::string() : std::filesystem::path(DefaultSf2File).parent_path().string();
    if (!lbFolders->AddFolder(IniFile(), def)) return;
    UpdateList();
    index_.StartScan();
    lbFoldersClick();
}

void TSFManagerForm::btnDropFolderClick()
{
    if (!lbFolders->DropSelected(IniFile())) return;
    UpdateList();
    index_.StartScan();
    lbFoldersClick();
}

void TSFManagerForm::btnHideFolderClick()
{
    QListWidgetItem* item = lbFolders->currentItem();
    if (!item) return;
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked
                                                          : Qt::Checked); // stores and rebuilds
}

// ---- programs -----------------------------------------------------------------------------------

void TSFManagerForm::btnMelodicsClick()
{
    showMelodic = true;
    const int current = btnMelodics->property("Tag").toInt();
    const int chosen = fMidiProgs(this)->Choose(current);
    if (chosen == current) return;
    SetProgramButton(btnMelodics, chosen, true);
    UpdateList();
}

void TSFManagerForm::btnPercussionClick()
{
    showMelodic = false;
    // The percussion picker works with rows of its table while the button stores a program number,
    // so the value is converted on the way in and back again on the way out.
    const int current = TfMidiPercs::RowOfProgram(btnPercussion->property("Tag").toInt());
    const int chosen = fMidiPercs(this)->Choose(current);
    if (chosen == current) return;
    SetProgramButton(btnPercussion, TfMidiPercs::ProgramOfRow(chosen), false);
    UpdateList();
}

// ---- selection and preview ----------------------------------------------------------------------

void TSFManagerForm::ReleaseSelected()
{
    // The source is withdrawn before the bank goes back to the pool, so that the preview is not
    // offered a bank this window no longer holds.
    SetPreviewSource(nullptr);
    if (!selSf2File) return;
    // Without a pool, dropping this window's own reference is enough.
    if (Sf2Pool) Sf2Pool->DeleteSF(selSf2File);
    selSf2File.reset();
}

void TSFManagerForm::PublishPreview()
{
    if (!selSf2File || !isVisible()) {
        SetPreviewSource(nullptr);
        return;
    }
    // A new constant object is published each time instead of changing the old one, and it shares
    // ownership of the bank with its holder. Percussion bank 128 still fits the unsigned byte,
    // which reaches 255.
    SetPreviewSource(std::make_shared<const TPreviewSource>(
        TPreviewSource{selSf2File, static_cast<uint8_t>(bank), static_cast<uint8_t>(preset)}));
}

// Opens the row's file and plays the chosen preview. The old notes are ended first, then the old
// bank is released, then the new one is opened, its preset loaded and the source published, and
// only then is a note started.
void TSFManagerForm::lvSFFilesSelectItem(int row)
{
    if (Updating || row < 0 || row >= model_->rowCount() || row == currItem) return;
    // Qt does not support exceptions that pass out of a slot, so a failure ends here and the row
    // merely stays without a preview.
    try {
        // Stopping the timer would lose the fact that the arpeggio was running; StartArpeggio
        // needs it to carry on with the new preset.
        const bool timerWas = CEGC->isActive();
        CEGC->stop();
        currItem = row;
        IPreviewEngine* engine = BankHost().PreviewEngine();
        if (engine && engine->EngineExists()) {
            engine->AllLiveKeysOff();
            // Gives the notes of the old bank time to end before it is released, for at most 50
            // rounds; after that the change goes ahead anyway.
            for (int i = 0; i < 50 && engine->ProcessingNotes(); ++i)
                platform::qt::PumpFor(100);
        }
        ReleaseSelected();
        // A copy, because rows inserted into the model can move the stored ones.
        const TManagerRow picked = model_->Row(row);
        selSf2File = OpenFromPool(picked.Path);
        if (selSf2File) {
            // preset and bank have to be set before PublishPreview, which reads both.
            preset = (showMelodic ? btnMelodics : btnPercussion)->property("Tag").toInt();
            bank = picked.Bank;
            btnAssignToTrack->setEnabled(BankHost().SoundFileButtonEnabled());
            RPresetDataPtr pd = nullptr;
            selSf2File->GetRPresetData(static_cast<uint16_t>(bank), static_cast<uint16_t>(preset), true,
                                       false, pd,
                                       true); // the samples are ready before the first note
            PublishPreview();
        }
        if (!engine || PreviewChoice() == pvNothing) return;
        if (!engine->EngineExists()) {
            // Starting the engine is all that happens on this path; no note is sent for this row.
            engine->StartKeyboard();
        } else if (PreviewChoice() == pvMiddleC) {
            engine->PlayPreviewNote(kMiddleC, kPreviewVelocity);
        } else {
            StartArpeggio(timerWas);
        }
    } catch (...) {
    }
}

void TSFManagerForm::StartArpeggio(bool running)
{
    // Step 0 matches the C played below, so the first timer tick silences note 60 and goes on to
    // 64. When the arpeggio was not running, only the step is reset.
    CEGCTag = 0;
    if (!running) return;
    if (IPreviewEngine* engine = BankHost().PreviewEngine())
        engine->PlayPreviewNote(kMiddleC + kArpeggio[0], kPreviewVelocity); // the arpeggio starts at C
    CEGC->start();
}

void TSFManagerForm::rgPreviewClick(int choice)
{
    // Stopped first, so that no arpeggio note starts while the engine is being silenced or
    // switched.
    CEGC->stop();
    IPreviewEngine* engine = BankHost().PreviewEngine();
    if (!engine) return;
    if (engine->EngineExists()) {
        engine->AllLiveKeysOff();
        platform::qt::PumpFor(100);
    }
    if (choice == pvNothing) {
        // Choosing silence also ends the engine if it was running just for the keyboard.
        StopKeyboardEngine();
    } else {
        if (!engine->EngineExists()) engine->StartKeyboard();
        if (choice == pvMiddleC)
            engine->PlayPreviewNote(kMiddleC, kPreviewVelocity);
        else
            StartArpeggio(true);
    }
    // Back to the list, so that the arrow keys step through the presets and not through the radio
    // buttons.
    lvSFFiles->setFocus();
}

void TSFManagerForm::CEGCTimer()
{
    try {
        // Checked before anything else, because this tag marks a one-time build and is not a step
        // of the arpeggio table.
        if (CEGCTag == kBuildListTag) {
            CEGCTag = 0;
            CEGC->stop();
            UpdateList();
            return;
        }
        IPreviewEngine* engine = BankHost().PreviewEngine();
        if (!engine || !engine->EngineExists()) return;
        // Velocity 0 ends a note in MIDI. At step 2 this silences 67 and then starts 72; at step 5
        // it silences 64 and wraps round to 60. The step must not change between the two calls, or
        // the wrong note would be ended.
        engine->PlayPreviewNote(kMiddleC + kArpeggio[CEGCTag], 0);
        CEGCTag = CEGCTag >= 5 ? 0 : CEGCTag + 1;
        engine->PlayPreviewNote(kMiddleC + kArpeggio[CEGCTag], kPreviewVelocity);
    } catch (...) {
    }
}

void TSFManagerForm::StopKeyboardEngine()
{
    IPreviewEngine* engine = BankHost().PreviewEngine();
    // An engine that is not in keyboard mode is left running.
    if (!engine || !engine->EngineExists() || !engine->KeyboardMode()) return;
    engine->AllLiveKeysOff();
    platform::qt::PumpFor(100);
    engine->StopKeyboard();
}

// ---- commands -----------------------------------------------------------------------------------

void TSFManagerForm::btnPlayClick(QObject* sender)
{
    // A null sender is the call from code that resets the window to its stopped state; it must not
    // reach PlayClick.
    if (!sender) {
        Playing = false;
        EnableButtons();
        return;
    }
    if (!Playing) {
        // The preview is silenced and its keyboard engine stopped before the song starts, so the
        // two do not overlap.
        CEGC->stop();
        SetPreviewNothing();
        StopKeyboardEngine();
        Playing = true;
        EnableButtons();
    }
    // Start and stop both go through here. Stopping leaves Playing set until the call with a null
    // sender clears it.
    BankHost().PlayClick();
}

void TSFManagerForm::btnAssignToTrackClick()
{
    const int track = BankHost().FocusedTrack();
    // Passes on the file alone; the bank and preset being previewed are not part of the
    // assignment.
    if (selSf2File && track > 0) BankHost().AssignFileToTrack(selSf2File->FileName, track);
}

void TSFManagerForm::btnInfoClick()
{
    if (selSf2File) platform::qt::MessageBoxes::Info(QString::fromStdString(SoundFontInfoText(*selSf2File)));
}

void TSFManagerForm::ShowScanProgress(bool done)
{
    index_.FlushBadFiles();
    const TScanProgress p = index_.Progress();
    // done settles it even if Working() is still true when the message arrives. showEvent passes
    // false and still gets the final count when no scan is running.
    if (done || !index_.Working())
        laScan->setText(QString("Known sound files: %1").arg(index_.IndexSize()));
    else
        laScan->setText(QString("Searching %1: %2 files seen, %3 opened")
                            .arg(QString::fromStdString(p.Folder))
                            .arg(p.FilesSeen)
                            .arg(p.FilesOpened));
}

// ---- show, hide, keys ---------------------------------------------------------------------------

void TSFManagerForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    lbFoldersClick();
    // The host lends its keyboard window while this one is visible; hideEvent returns it.
    if ((keyboard_ = BankHost().KeyboardWindow())) {
        paKeyboard->layout()->addWidget(keyboard_);
        keyboard_->show();
    }
    CEGCTag = 0;
    Playing = false;
    btnPlay->setText("Play");
    btnPlay->setEnabled(BankHost().SongLoaded());
    rgPreview->setEnabled(model_->rowCount() > 0 && BankHost().PreviewEngine());
    ShowScanProgress(false);
    if (model_->rowCount() == 0 && !building_) {
        // The build is left to the timer, so the window can appear before the controls are
        // switched off and the work begins.
        CEGCTag = kBuildListTag;
        CEGC->start();
    } else if (!building_ && !lvSFFiles->currentIndex().isValid() && model_->rowCount() > 0) {
        // The list was filled while the window was hidden, and ListBuilt selected nothing then.
        lvSFFiles->setCurrentIndex(model_->index(0, 0));
    } else if (currItem >= 0 && !selSf2File) {
        // hideEvent gave the bank back but kept currItem. Making the same row current again would
        // be ignored, so the file is reopened here; bank and preset still hold their values.
        selSf2File = OpenFromPool(model_->Row(currItem).Path);
        PublishPreview();
    }
}

void TSFManagerForm::hideEvent(QHideEvent* event)
{
    // The order counts: the timer stops before the engine so that no new note starts, and the
    // engine stops before ReleaseSelected so that no note is left playing from the released bank.
    CEGC->stop();
    SetPreviewNothing();
    btnPlay->setEnabled(false);
    StopKeyboardEngine();
    ReleaseSelected();
    if (keyboard_) {
        // Taken out of the layout before the host gets the window back, and the pointer is cleared
        // so that it is returned once per showing.
        paKeyboard->layout()->removeWidget(keyboard_);
        keyboard_ = nullptr;
        BankHost().ReleaseKeyboardWindow();
    }
    btnPlay->setEnabled(BankHost().SongLoaded());
    QDialog::hideEvent(event);
}

bool TSFManagerForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Repeats from a held key are not passed on, so one press sounds one note until its
        // release. A key the host accepts goes no further, which keeps it from also moving through
        // the list or pressing a button.
        if (!key->isAutoRepeat() && BankHost().KeyboardKey(key, event->type() == QEvent::KeyPress))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace banks::ui
