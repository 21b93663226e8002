/*
 * Shows the catalogue's plug-ins and folders on one page per kind and turns the page's buttons
 * into catalogue, chain and track calls. The pages share a single router, created by the first
 * page and deleted with the last, which passes the catalogue's change notices to the page of the
 * right kind. The router also runs the folder scan: a worker thread probes the files, while
 * results are applied to the catalogue through queued calls on the GUI thread. While a scan runs,
 * the buttons that change the lists are disabled and their handlers return at once.
 */
#include "playback/ui/VstPluginsPage.h"

#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstQtUi.h"
#include "playback/vst/VstRack.h"
#include "playback/vst/VstUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

namespace playback::ui {

// Mirrors the router's own scan flag so that code without access to the router can test it.
// QtVstUi::ProcessMessages relies on it.
bool ScanRunning = false;

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using vst::VstKind;

namespace {

// Catalogue text goes through DecodeText before it is shown, and the pages compare folder entries
// in this decoded form when they restore a selection.
QString Q(const std::string& s)
{
    return QString::fromStdString(platform::DecodeText(s));
}

std::string S(const QString& s)
{
    return s.toStdString();
}

const char* const kColumns[7] = {"File", "UID", "Version", "Name", "Vendor", "Product", "Path"};

// The pages of the program and the one folder scan that may run at a time.
class PagesRouter : public QObject, public vst::TVstCatalogueView
{
  public:
    explicit PagesRouter(vst::TVstCatalogue& catalogue) : catalogue_(catalogue) { catalogue_.SetView(this); }
    // The scan is stopped before the view is withdrawn, because the worker's callbacks use this
    // object. Calls still queued for the router are dropped by Qt when the QObject is destroyed.
    ~PagesRouter() override
    {
        StopScan();
        catalogue_.SetView(nullptr);
    }

    void Register(TVstPluginsPage* page) { pages_[int(page->Kind())] = page; }
    void Unregister(TVstPluginsPage* page)
    {
        // The slot is cleared only if it still holds this page. If a newer page of the same kind
        // has registered meanwhile, the older one's destructor must not unhook it.
        if (pages_[int(page->Kind())] == page) pages_[int(page->Kind())] = nullptr;
    }
    bool Empty() const { return !pages_[0] && !pages_[1]; }
    TVstPluginsPage* Page(VstKind kind) const { return pages_[int(kind)]; }
    vst::TVstCatalogue& Catalogue() const { return catalogue_; }

    void RowsChanged(VstKind kind) override
    {
        // A kind without a page is normal, for example while the second page is still being built,
        // so the notices below simply skip it.
        if (TVstPluginsPage* p = Page(kind)) p->RowsChanged();
    }
    void FoldersChanged(VstKind kind) override
    {
        if (TVstPluginsPage* p = Page(kind)) p->FoldersChanged();
    }
    void SelectRow(VstKind kind, int row) override
    {
        if (TVstPluginsPage* p = Page(kind)) p->SelectRow(row);
    }
    std::vector<int> SelectedRows(VstKind kind) const override
    {
        TVstPluginsPage* p = Page(kind);
        return p ? p->SelectedRows() : std::vector<int>{};
    }
    void SetStatus(const QString& text)
    {
        for (TVstPluginsPage* p : pages_)
            if (p) p->SetStatus(text);
    }

    bool Scanning() const { return scanning_; }

    // Starts the worker and returns at once; FinishScan ends the scan later. A call during a
    // running scan is ignored. The new thread may be assigned to worker_ because FinishScan joins
    // the old one before it clears scanning_; assigning over a joinable std::thread would end the
    // program.
    void StartScan(vst::TScanPlan plan, VstKind page, bool sayDone)
    {
        if (scanning_) return;
        scanning_ = true;
        SetBusy(true);
        // The plan is shared because the worker reads its file list while the queued calls need
        // the same plan later. It lives until the last of them is done.
        auto shared = std::make_shared<vst::TScanPlan>(std::move(plan));
        cancel_ = std::make_shared<std::atomic<bool>>(false);
        QPointer<PagesRouter> self(this);
        // Thread count and limit are copied here, before the thread starts, so that the worker
        // does not read them from the catalogue.
        const int threads = catalogue_.ProbeThreads();
        const auto limit = catalogue_.probeLimit;
        worker_ = std::thread([this, shared, page, sayDone, threads, limit, cancel = cancel_] {
            vst::ProbeFiles(
                shared->files, threads,
                [this, shared](vst::ProbeResult&& result) {
                    // Each result is moved into a queued call, so ApplyProbe, and the page updates
                    // it may cause, run on the GUI thread and not on a probing thread.
                    QMetaObject::invokeMethod(
                        this, [this, shared, r = std::move(result)] { catalogue_.ApplyProbe(*shared, r); },
                        Qt::QueuedConnection);
                },
                [cancel] { return cancel->load(); }, limit);
            // Posted after ProbeFiles has returned. Qt delivers queued calls to one object in the
            // order of posting, so results posted earlier are applied before the scan is finished.
            QMetaObject::invokeMethod(
                this, [this, shared, page, sayDone] { FinishScan(*shared, page, sayDone); }, Qt::QueuedConnection);
        });
    }

    void WaitForScan()
    {
        // The loop has to process events: scanning_ is cleared by FinishScan, which arrives as a
        // queued call, so a plain blocking wait would never end. Each round handles events for up
        // to about 50 ms.
        while (scanning_)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

  private:
    void SetBusy(bool busy)
    {
        ScanRunning = busy;
        for (TVstPluginsPage* p : pages_)
            if (p) p->SetBusy(busy);
    }

    void FinishScan(vst::TScanPlan& plan, VstKind page, bool sayDone)
    {
        // Posting this call was the worker's last step, so the join hardly waits.
        if (worker_.joinable()) worker_.join();
        catalogue_.FinishScan(plan, page);
        scanning_ = false;
        SetBusy(false);
        // The last row is brought into view on the page that started the scan, even if the scan
        // covered both kinds. An empty list is left alone.
        if (TVstPluginsPage* p = Page(page); p && p->model->rowCount() > 0)
            p->SelectRow(p->model->rowCount() - 1);
        // The box comes last because it is modal: by now the flags are cleared and the buttons
        // work again.
        if (sayDone) MessageBoxes::Info("Done");
    }

    // Cancels instead of waiting for the result: the flag is set first, so that the probing can
    // break off, then the thread is joined. It runs from the destructor when no page is registered
    // any more, so it resets the flags without calling SetBusy's page loop.
    void StopScan()
    {
        if (cancel_) cancel_->store(true);
        if (worker_.joinable()) worker_.join();
        scanning_ = false;
        ScanRunning = false;
    }

    vst::TVstCatalogue& catalogue_;
    TVstPluginsPage* pages_[2] = {nullptr, nullptr};
    bool scanning_ = false;
    std::thread worker_;
    // Shared with the worker, which holds its own copy of the pointer and so can read the flag for
    // as long as it runs.
    std::shared_ptr<std::atomic<bool>> cancel_;
};

// One for all pages; null while no page exists, so code outside the router tests it first.
PagesRouter* Router = nullptr;

} // namespace

// ---- List model ----------------------------------------------------------------------------------

TVstListModel::TVstListModel(vst::TVstCatalogue& catalogue, VstKind kind, QObject* parent)
    : QAbstractTableModel(parent), catalogue_(catalogue), kind_(kind)
{}

int TVstListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0. The count is read from the catalogue
    // each time; the model stores no rows itself.
    return parent.isValid() ? 0 : int(catalogue_.Rows(kind_).size());
}

int TVstListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant TVstListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto& rows = catalogue_.Rows(kind_);
    // A view may still hold an index from before rows were removed, so the row is checked against
    // the present size.
    if (!index.isValid() || index.row() >= int(rows.size())) return {};
    const vst::TVstRow& row = rows[size_t(index.row())];
    if (index.column() == 0) return Q(row.Caption);
    // Column 0 is the caption and the others are shifted by one: column 6, "Path", reads
    // SubItems[5]. A row with fewer sub-items shows an empty cell.
    const size_t item = size_t(index.column() - 1);
    return item < row.SubItems.size() ? Q(row.SubItems[item]) : QString();
}

QVariant TVstListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 7) return {};
    return QString(kColumns[section]);
}

// Nothing is reloaded, since the rows live in the catalogue. The pair of calls only makes the view
// drop its indexes, and with them the selection, and read everything again.
void TVstListModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// ---- Page ----------------------------------------------------------------------------------------

TVstPluginsPage::TVstPluginsPage(vst::TVstCatalogue& catalogue, VstKind kind, QWidget* parent)
    : QWidget(parent), catalogue_(catalogue), kind_(kind)
{
    setObjectName(kind == VstKind::Effects ? "VSTEffs" : "VSTInstr");
    // The folder chooser is a replaceable function; this is the default, a native directory
    // dialog.
    browseForFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start);
    };
    // Build comes before Register because a registered page can receive notices, and those use the
    // model and the lists. The two calls at the end fill the lists from what the catalogue already
    // holds.
    Build();
    if (!Router) Router = new PagesRouter(catalogue);
    Router->Register(this);
    RowsChanged();
    FoldersChanged();
}

TVstPluginsPage::~TVstPluginsPage()
{
    if (!Router) return;
    Router->Unregister(this);
    // The last page takes the router with it, which also cancels a scan still running. A page
    // created later starts with a new router.
    if (Router->Empty()) {
        delete Router;
        Router = nullptr;
    }
}

void TVstPluginsPage::Build()
{
    const bool fx = kind_ == VstKind::Effects;
    auto* layout = new QVBoxLayout(this);

    auto* folders = new QGridLayout;
    lbFolders = new QListWidget(this);
    lbFolders->setObjectName(fx ? "lbVSTEFolders" : "lbVSTIFolders");
    lbFolders->setMaximumHeight(110);
    folders->addWidget(new QLabel(fx ? "VST effects folders:" : "VST instruments folders:", this), 0, 0);
    folders->addWidget(lbFolders, 1, 0, 4, 1);
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    btnAddFolder = button(fx ? "btnAddFolder" : "btnAddVSTIFolder", "Add...");
    btnRefreshFolder = button(fx ? "btnRefreshFolder" : "btnRefreshVSTIFolder", "Refresh");
    btnDropFolder = button(fx ? "btnDropFolder" : "btnDropVSTIFolder", "Drop");
    cbSubfolders = new QCheckBox("Include subfolders", this);
    cbSubfolders->setObjectName(fx ? "cbVSTESubfolders" : "cbVSTISubfolders");
    cbSubfolders->setChecked(true);
    folders->addWidget(btnAddFolder, 1, 1);
    folders->addWidget(btnRefreshFolder, 2, 1);
    folders->addWidget(btnDropFolder, 3, 1);
    folders->addWidget(cbSubfolders, 4, 1);
    layout->addLayout(folders);

    model = new TVstListModel(catalogue_, kind_, this);
    lvList = new QTableView(this);
    lvList->setObjectName(fx ? "lvVSTEffs" : "lvVSTInsts");
    lvList->setModel(model);
    lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvList->verticalHeader()->setVisible(false);
    lvList->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    lvList->horizontalHeader()->setStretchLastSection(true);
    lvList->setAlternatingRowColors(true);
    layout->addWidget(lvList, 1);

    auto* bottom = new QHBoxLayout;
    btnAddSingle = button(fx ? "btnAddSingle" : "btnAddSingleInstr", "Add file");
    btnRemove = button(fx ? "btnRemoveEffect" : "btnRemoveInstr", "Remove file(s)");
    cbAll = new QCheckBox("All", this);
    cbAll->setObjectName(fx ? "cbAll1" : "cbAll2");
    Panel1Txt = new QLabel(this);
    Panel1Txt->setObjectName("Panel1Txt");
    bottom->addWidget(btnAddSingle);
    bottom->addWidget(btnRemove);
    bottom->addWidget(cbAll);
    bottom->addWidget(Panel1Txt, 1);
    if (fx) {
        btnAddToChain = button("btnAddToChain", "Add to chain");
        // The button is there only if the catalogue asked for it when the page was built, and it
        // disappears after one use.
        btnAddToChain->setVisible(catalogue_.AddToChain);
        bottom->addWidget(btnAddToChain);
        connect(btnAddToChain, &QPushButton::clicked, this, &TVstPluginsPage::btnAddToChainClick);
    } else {
        BuildAssignButton(bottom);
    }
    layout->addLayout(bottom);
    // A double click does what the page's main button does. On the effects page it has no effect
    // unless a chain is waiting for plug-ins.
    connect(lvList, &QTableView::doubleClicked, this, [this] {
        if (kind_ == VstKind::Effects && catalogue_.AddToChain) btnAddToChainClick();
        if (kind_ == VstKind::Instruments) AssignVSTInstr(vst::AssignSender::Control);
    });

    connect(btnAddFolder, &QPushButton::clicked, this, &TVstPluginsPage::btnAddFolderClick);
    connect(btnRefreshFolder, &QPushButton::clicked, this, &TVstPluginsPage::btnRefreshFolderClick);
    connect(btnDropFolder, &QPushButton::clicked, this, &TVstPluginsPage::btnDropFolderClick);
    connect(btnRemove, &QPushButton::clicked, this, &TVstPluginsPage::btnRemoveClick);
    connect(btnAddSingle, &QPushButton::clicked, this, &TVstPluginsPage::btnAddSingleClick);
}

TVstPluginsPage* TVstPluginsPage::Other() const
{
    return Router ? Router->Page(kind_ == VstKind::Effects ? VstKind::Instruments : VstKind::Effects) : nullptr;
}

bool TVstPluginsPage::Scanning() const
{
    return Router && Router->Scanning();
}

void TVstPluginsPage::WaitForScan()
{
    if (Router) Router->WaitForScan();
}

void TVstPluginsPage::RowsChanged()
{
    model->Reset();
    lvList->resizeColumnsToContents();
}

void TVstPluginsPage::FoldersChanged()
{
    // The selection is remembered by text, since clear() removes it and the row numbers may shift.
    // A folder that has been dropped finds no match and is not selected again.
    const QString selected = SelectedFolderText();
    lbFolders->clear();
    for (const vst::TFolderItem& f : catalogue_.Folders(kind_)) {
        lbFolders->addItem(Q(f.Text));
        if (Q(f.Text) == selected) lbFolders->setCurrentRow(lbFolders->count() - 1);
    }
}

void TVstPluginsPage::SelectRow(int row)
{
    // Callers may pass -1 or an outdated row; either is ignored and the present selection stays.
    if (row < 0 || row >= model->rowCount()) return;
    lvList->clearSelection();
    lvList->selectRow(row);
    lvList->scrollTo(model->index(row, 0));
}

std::vector<int> TVstPluginsPage::SelectedRows() const
{
    std::vector<int> rows;
    // The view shows the model directly, without a sorting proxy, so these numbers are also
    // indexes into the catalogue's rows.
    for (const QModelIndex& index : lvList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    return rows;
}

void TVstPluginsPage::SetStatus(const QString& text)
{
    Panel1Txt->setText(text);
}

void TVstPluginsPage::SetBusy(bool busy)
{
    // Only the buttons that change the catalogue are blocked. Assigning to a track or adding to a
    // chain stays possible during a scan.
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddFolder, btnRefreshFolder, btnDropFolder, btnAddSingle,
                                                     btnRemove})
        w->setEnabled(!busy);
}

QString TVstPluginsPage::SelectedFolderText() const
{
    const int row = lbFolders->currentRow();
    // A list can have a current row that is not selected, so both are checked. Callers take the
    // empty text to mean that no folder is chosen.
    return row >= 0 && lbFolders->item(row)->isSelected() ? lbFolders->item(row)->text() : QString();
}

// The kinds are a bit set, so one pass over the folder can serve both pages. The plan is made here
// on the GUI thread and only the probing moves to the worker.
void TVstPluginsPage::Scan(const std::string& folder, bool recursive, int kinds, bool sayDone)
{
    if (!Router || Router->Scanning()) return;
    vst::TScanPlan plan = catalogue_.PlanScan(folder, "", recursive, false, kinds);
    Router->StartScan(std::move(plan), kind_, sayDone);
}

void TVstPluginsPage::btnAddFolderClick()
{
    if (Scanning()) return;
    const bool fx = kind_ == VstKind::Effects;
    QString start = SelectedFolderText();
    // The chooser opens at this page's selected folder, else at the other page's, else at the
    // catalogue's default plug-in path.
    if (start.isEmpty() && Other()) start = Other()->SelectedFolderText();
    start = Q(vst::TVstCatalogue::FolderOfItem(S(start)));
    if (start.isEmpty()) start = Q(catalogue_.GetVstPluginsPath());
    QString folder = browseForFolder(fx ? "Add VST effects folder" : "Add VST instruments folder", start);
    if (folder.isEmpty()) return;
    // Trailing slashes are removed so that "/opt/vst//" and "/opt/vst" give the same entry. The
    // length test keeps the root "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    const bool subfolders = cbSubfolders->isChecked();
    const int index = catalogue_.AddFolder(kind_, S(folder), subfolders);
    lbFolders->setCurrentRow(index);
    int kinds = fx ? vst::kScanEffects : vst::kScanInstruments;
    if (MessageBoxes::Confirm(fx ? "Do you want to add VST Instruments as well?"
                                 : "Do you want to add VST Effects as well?",
                              {Answer::Yes, Answer::No}, Answer::No) == Answer::Yes) {
        kinds = vst::kScanEffects | vst::kScanInstruments;
        const VstKind other = fx ? VstKind::Instruments : VstKind::Effects;
        // The other page's box is set to match, so that it shows how its new folder was added.
        if (Other()) Other()->cbSubfolders->setChecked(subfolders);
        const int otherIndex = catalogue_.AddFolder(other, S(folder), subfolders);
        if (Other()) Other()->lbFolders->setCurrentRow(otherIndex);
    }
    // One scan covers both kinds if the user agreed, because a second one could not start while
    // the first runs. It ends without the "Done" box, unlike a refresh.
    Scan(S(folder), subfolders, kinds, false);
}

void TVstPluginsPage::btnRefreshFolderClick()
{
    if (Scanning()) return;
    const QString text = SelectedFolderText();
    if (text.isEmpty()) return;
    const bool fx = kind_ == VstKind::Effects;
    int kinds = fx ? vst::kScanEffects : vst::kScanInstruments;
    // The instruments page's subfolder box decides for both pages.
    TVstPluginsPage* instruments = fx ? Other() : this;
    const bool subfolders = instruments ? instruments->cbSubfolders->isChecked() : cbSubfolders->isChecked();
    if (MessageBoxes::Confirm(fx ? "Do you want to add VST Instruments as well?"
                                 : "Do you want to add VST Effects as well?",
                              {Answer::Yes, Answer::No}, Answer::No) == Answer::Yes) {
        kinds = vst::kScanEffects | vst::kScanInstruments;
        const VstKind other = fx ? VstKind::Instruments : VstKind::Effects;
        const std::string folder = vst::TVstCatalogue::FolderOfItem(S(text));
        bool listed = false;
        for (const vst::TFolderItem& f : catalogue_.Folders(other))
            listed = listed || f.Text == S(text);
        // The other kind's list gets the folder only if it has no entry with the same text, so a
        // repeated refresh adds no duplicates.
        if (!listed)
            catalogue_.AddFolder(other, folder, Other() ? Other()->cbSubfolders->isChecked() : subfolders);
    }
    Scan(S(text), subfolders, kinds, true);
}

void TVstPluginsPage::btnDropFolderClick()
{
    if (Scanning()) return;
    const int row = lbFolders->currentRow();
    if (row < 0 || SelectedFolderText().isEmpty()) return;
    // FoldersChanged fills the list in the catalogue's order, so the list row is the folder's
    // index there.
    catalogue_.DropFolder(kind_, row);
}

void TVstPluginsPage::btnRemoveClick()
{
    if (Scanning()) return;
    const bool fx = kind_ == VstKind::Effects;
    // "All" takes precedence over the selection. It is unchecked afterwards, so that the next
    // click removes only selected rows unless the user checks it again.
    if (cbAll->isChecked()) {
        fx ? catalogue_.RemoveAllEffects() : catalogue_.RemoveAllInstruments();
        cbAll->setChecked(false);
        return;
    }
    fx ? catalogue_.RemoveEffects(SelectedRows()) : catalogue_.RemoveInstruments(SelectedRows());
}

TVstPluginsPage::Classification TVstPluginsPage::ApOpenDialog1SelectionChange(const QString& file) const
{
    std::string path = S(file);
    // A name without the suffix is tried with it: "reverb" becomes "reverb.so", and "reverb.txt"
    // becomes "reverb.txt.so". If no such file exists, the answer is given without probing.
    if (QFileInfo(file).suffix().toLower() != "so") {
        path += ".so";
        if (!QFileInfo::exists(Q(path))) return {"NOT a VST file", false};
    }
    // Negative means no plug-in, 0 an effect, and above that an instrument. The page accepts only
    // its own kind: 0 on the effects page, 1 on the instruments page. The title tells the user
    // what a refused file is.
    const int t = catalogue_.IsVSTInstrument(path);
    const QString title = t < 0 ? "NOT a VST file" : t == 0 ? "VST Effect" : "VST Instrument";
    return {title, t == (kind_ == VstKind::Effects ? 0 : 1)};
}

void TVstPluginsPage::btnAddSingleClick()
{
    if (Scanning()) return;
    const bool fx = kind_ == VstKind::Effects;
    QString start = Q(vst::TVstCatalogue::FolderOfItem(S(SelectedFolderText())));
    if (start.isEmpty()) start = Q(catalogue_.GetVstPluginsPath());
    const QString file = MessageBoxes::AskFileName(
        {fx ? "Add VST effect" : "Add VST instrument", start, {}, "VST plug-ins (*.so)|*.so|All files|*.*", false});
    if (file.isEmpty() || QFileInfo(file).suffix().toLower() != "so") return;
    // The file is identified (in the probe) before it is taken.
    const Classification what = ApOpenDialog1SelectionChange(file);
    if (!what.accept) {
        MessageBoxes::Error(QString("%1: %2").arg(what.title, file));
        return;
    }
    const std::string path = S(file);
    if (fx) {
        const QFileInfo info(file);
        // An effect is added by a scan of its own folder restricted to this file name, without
        // subfolders. An instrument has a direct call, and its row is selected only if that call
        // succeeds.
        catalogue_.ScanVstFolder(S(info.absolutePath()), S(info.fileName()), false, true, vst::kScanEffects);
        catalogue_.SelectStringGridRow1(catalogue_.FindRow(VstKind::Effects, path));
    } else if (catalogue_.AddVstInstrumentFile(path)) {
        catalogue_.SelectStringGridRow2(catalogue_.FindRow(VstKind::Instruments, path));
    }
}

// ---- Effects into a chain, instruments onto tracks ----------------------------------------------

void TVstPluginsPage::btnAddToChainClick()
{
    vst::TVstRack* rack = vst::VstRack;
    if (!rack || catalogue_.NumVSTeffs == 0) return;
    bool added = false;
    for (int row : SelectedRows()) {
        std::string name;
        vst::TVstPlugIn* p = rack->buses.GetEffectAtRow(row, rack->buses.CurrentBus, name);
        added = p && rack->buses.AddVSTEffect(-1, name, true, true, -1, -1, 0, true, true, p);
    }
    // The request to fill a chain counts once: the flag is cleared and the button hidden, and
    // double clicks stop adding until the catalogue sets the flag again.
    catalogue_.AddToChain = false;
    btnAddToChain->setVisible(false);
    if (added) rack->buses.NewVSTEffects();
}

void TVstPluginsPage::BuildAssignButton(QHBoxLayout* row)
{
    btnAssignVSTi = new QToolButton(this);
    btnAssignVSTi->setObjectName("btnAssignVSTi");
    btnAssignVSTi->setText("Assign to track");
    btnAssignVSTi->setPopupMode(QToolButton::MenuButtonPopup);
    PopupMenu1 = new QMenu(btnAssignVSTi);
    PopupMenu1->setObjectName("PopupMenu1");
    QAction* fresh = PopupMenu1->addAction("New instance");
    fresh->setObjectName("Newinstance1");
    // The tag -1 stands for a new instance; the entries added by PopupMenu1Popup carry the
    // instance's number, from 1 up.
    connect(fresh, &QAction::triggered, this, [this] { AssignVSTInstr(vst::AssignSender::MenuItem, -1); });
    PopupMenu1->addSeparator();
    btnAssignVSTi->setMenu(PopupMenu1);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TVstPluginsPage::PopupMenu1Popup);
    connect(btnAssignVSTi, &QToolButton::clicked, this,
            [this] { AssignVSTInstr(vst::AssignSender::Control); });
    row->addWidget(btnAssignVSTi);
}

void TVstPluginsPage::PopupMenu1Popup()
{
    const std::vector<int> rows = SelectedRows();
    const QList<QAction*> items = PopupMenu1->actions();
    // The first two actions, "New instance" and the separator, stay; the rest belong to the
    // previous showing. Deleting an action takes it out of the menu, and the loop runs over a copy
    // of the list, so its indexes do not shift.
    for (int i = 2; i < items.size(); ++i)
        delete items[i];
    if (rows.empty()) return;
    const int row = rows.front();
    const QString caption = Q(catalogue_.Rows(VstKind::Instruments)[size_t(row)].Caption);
    // With two instances of a row captioned "Organ", the menu gains "Organ(1)" and "Organ(2)",
    // which pass the tags 1 and 2. Only the first selected row is used.
    for (int n = 1; n <= catalogue_.GetVSTINumInstances(row); ++n) {
        QAction* a = PopupMenu1->addAction(caption + "(" + QString::number(n) + ")");
        connect(a, &QAction::triggered, this, [this, n] { AssignVSTInstr(vst::AssignSender::MenuItem, n); });
    }
}

void TVstPluginsPage::AssignVSTInstr(vst::AssignSender sender, int tag)
{
    if (!vst::VstRack) return;
    const std::vector<int> rows = SelectedRows();
    // One instrument is assigned at a time, so further selected rows are ignored. Without a
    // selection the rack gets row -1.
    vst::VstRack->instruments.AssignVSTInstr(rows.empty() ? -1 : rows.front(), sender, tag);
}

// ---- The Qt side of the plug-in code's requests --------------------------------------------------

namespace {

class QtVstUi final : public vst::VstUiHost
{
  public:
    void ErrorBox(std::string_view text) override { MessageBoxes::Error(Q(std::string(text))); }
    void InfoBox(std::string_view text) override { MessageBoxes::Info(Q(std::string(text))); }
    void NotAllowed(std::string_view text) override
    {
        MessageBoxes::Show({platform::qt::BoxKind::Warning, "Not allowed", Q(std::string(text))});
    }
    void StatusText(std::string_view text) override
    {
        // The text goes to both pages, whichever is in front, and is dropped while no page exists.
        if (Router) Router->SetStatus(Q(std::string(text)));
    }
    void ProcessMessages() override
    {
        // During a scan on the worker thread the event loop is running already.
        if (!ScanRunning) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // True only if this call stopped the timer. The caller can tell from it whether to resume, and
    // so does not start a timer that was not running before.
    bool PauseIdleTimer() override
    {
        if (!SynthForm || !SynthForm->IdleTimerRunning()) return false;
        SynthForm->SetIdleTimerRunning(false);
        return true;
    }
    void ResumeIdleTimer() override
    {
        if (SynthForm) SynthForm->SetIdleTimerRunning(true);
    }
    void BusyCursor(bool on) override
    {
        // Qt keeps override cursors on a stack, so each call with true needs one with false;
        // otherwise the wait cursor stays.
        if (on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
};

} // namespace

void InstallQtVstUi()
{
    // Static, because the VST code is given a pointer to it that must stay valid after this
    // function returns. Calling it again installs the same object.
    static QtVstUi ui;
    vst::SetVstUi(&ui);
}

} // namespace playback::ui
