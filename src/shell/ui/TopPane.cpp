/*
 * Puts a row with favourite folders on top of Qt's file dialogs and keeps it in step with one
 * shared folder history. A decorator hook picks the history for each file request by its owner
 * number or its title, loads it, and places the pane in the dialog's grid. The buttons change the
 * history and then refill the list from it, so the history is the master and the combo box only
 * shows it. When the dialog finishes, the history is written back.
 */
#include "shell/ui/TopPane.h"

#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace shell::ui {

int HistoryOwnerOfTitle(const QString& title)
{
    // The order of the tests matters: "Open MIDI or arrangement" also starts with "open midi", so
    // the longer prefix must come first. The loose search for "soundfont" comes last, after the
    // save and erase titles.
    const QString t = title.toLower();
    if (t.startsWith("open midi or arrangement") || t.startsWith("select files to add")) return hoOpenMidiOrArrangement;
    if (t.startsWith("open midi")) return hoOpenMidi;
    if (t.startsWith("save audio")) return hoSaveAudio;
    if (t.startsWith("save midi")) return hoSaveMidi;
    if (t.startsWith("erase arrangement")) return hoEraseArrangement;
    if (t.startsWith("save arrangement")) return hoSaveArrangement;
    if (t.contains("soundfont") || t.startsWith("assign")) return hoAssignSoundFont;
    return hoNone;
}

FolderHistory& TTopPane::History()
{
    static FolderHistory history;
    return history;
}

void TTopPane::SetFolderHistory(int owner)
{
    History().SetFolderHistory(owner, song::INIFILEX, song::ArrPath);
}

void TTopPane::SelectHistoryFolder(const std::string& folder)
{
    History().SelectHistoryFolder(folder);
}

std::string TTopPane::SearchForFile(const std::string& fileName)
{
    return History().SearchForFile(fileName);
}

void TTopPane::SaveFolderHistory()
{
    History().SaveFolderHistory(song::INIFILEX);
}

TTopPane::TTopPane(QFileDialog& dialog, QWidget* parent) : QWidget(parent), dialog_(&dialog)
{
    setObjectName("TopPane");
    cbFavFolders = new QComboBox(this);
    cbFavFolders->setObjectName("cbFavFolders");
    cbFavFolders->setMinimumContentsLength(40);
    btnGo = new QPushButton("Go!", this);
    btnGo->setToolTip("Go to this folder");
    btnAdd = new QPushButton("Add", this);
    btnAdd->setToolTip("Add current folder to the list");
    btnDel = new QPushButton("Del", this);
    btnDel->setToolTip("Remove folder from the list");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("Favorite folders:", this));
    layout->addWidget(cbFavFolders, 1);
    for (QPushButton* b : {btnGo, btnAdd, btnDel}) {
        // QDialog makes its push buttons auto-default; without this, Enter in the file dialog
        // could press one of the pane's buttons.
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    connect(btnGo, &QPushButton::clicked, this, &TTopPane::btnGoClick);
    connect(btnAdd, &QPushButton::clicked, this, &TTopPane::btnAddClick);
    connect(btnDel, &QPushButton::clicked, this, &TTopPane::btnDelClick);
    // The activated signal comes from the user's choice only, so filling the list in code does not
    // move the dialog.
    connect(cbFavFolders, &QComboBox::activated, this, [this](int index) {
        History().SetCurrent(index);
        btnGoClick();
    });
}

void TTopPane::ShowHistory(bool moveDialog)
{
    const FolderHistory& h = History();
    // Clearing and refilling changes the combo box's index several times; its signals are held
    // back until the function ends.
    QSignalBlocker block(cbFavFolders);
    cbFavFolders->clear();
    for (const std::string& folder : h.Folders())
        cbFavFolders->addItem(QString::fromStdString(folder));
    cbFavFolders->setCurrentIndex(h.Current());
    // A negative index means that there is no current folder, and the dialog stays where it is.
    if (moveDialog && dialog_ && h.Current() >= 0) dialog_->setDirectory(QString::fromStdString(h.CurrentFolder()));
}

void TTopPane::btnGoClick()
{
    const std::string folder = History().CurrentFolder();
    // A favourite may have been deleted or be on a missing drive; the dialog then keeps its
    // folder.
    if (dialog_ && !folder.empty() && platform::DirectoryExists(platform::NormalizeSeparators(folder)))
        dialog_->setDirectory(QString::fromStdString(platform::NormalizeSeparators(folder)));
}

void TTopPane::btnAddClick()
{
    if (!dialog_) return;
    History().Add(dialog_->directory().absolutePath().toStdString(), song::INIFILEX);
    ShowHistory(false);
}

void TTopPane::btnDelClick()
{
    History().Remove();
    ShowHistory(false);
}

TTopPane* AttachTopPane(QFileDialog& dialog, int owner)
{
    // The native dialog has no Qt layout to put the pane into, so the option must be set before
    // the layout is asked for.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* pane = new TTopPane(dialog, &dialog);
    // The owner's list must be loaded before a folder is selected in it or shown.
    TTopPane::SetFolderHistory(owner);
    const QString start = dialog.directory().absolutePath();
    // A dialog prepared with a folder of its own keeps it; the list shows where that folder is.
    const bool ownFolder = !start.isEmpty() && start != QDir::currentPath();
    if (ownFolder) TTopPane::SelectHistoryFolder(start.toStdString());
    pane->ShowHistory(!ownFolder);
    // The pane goes on top: every item of the dialog's grid moves one row down.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        struct Placed
        {
            QLayoutItem* item;
            int row, column, rowSpan, columnSpan;
        };
        std::vector<Placed> items;
        // Taken from the end, because takeAt shifts the indexes of the items behind the removed
        // one.
        for (int i = grid->count() - 1; i >= 0; --i) {
            Placed p{nullptr, 0, 0, 0, 0};
            grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
            p.item = grid->takeAt(i);
            items.push_back(p);
        }
        // Between takeAt and addItem the layout does not own the items, so nothing may leave the
        // function before all are back.
        for (const Placed& p : items)
            grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
        grid->addWidget(pane, 0, 0, 1, std::max(1, grid->columnCount()));
    }
    // Runs on accept and on cancel alike, so added and removed folders are kept even when no file
    // is chosen.
    QObject::connect(&dialog, &QDialog::finished, pane, [] { TTopPane::SaveFolderHistory(); });
    return pane;
}

void InstallTopPanes()
{
    platform::qt::MessageBoxes::SetFileDialogDecorator(
        [](QFileDialog& dialog, const platform::qt::FileRequest& request) {
            // A request's own owner number wins; 0 falls back to the title, and a title that is
            // not recognised gets no pane.
            const int owner = request.historyOwner ? request.historyOwner : HistoryOwnerOfTitle(request.title);
            if (owner != hoNone) AttachTopPane(dialog, owner);
        });
}

} // namespace shell::ui
