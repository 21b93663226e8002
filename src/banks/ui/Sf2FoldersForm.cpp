/*
 * Runs a dialog over two independent lists, both filled again at each show. Edits to the file list
 * go straight into the shared alternatives_ object, and the list is then rebuilt from it, so a row
 * number is also an index there; the settings file gets them in btnCloseClick. Folder edits go
 * through lbFolders, which is handed the settings file, and FoldersChanged then makes the
 * sound-file manager read its folders again.
 */
#include "banks/ui/Sf2FoldersForm.h"

#include "banks/Alternatives.h"
#include "banks/Sf2Pool.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/FormParts.h"
#include "banks/ui/SFManagerForm.h"
#include "banks/ui/SoundFolderList.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace banks::ui {

// alternatives is kept as a reference and manager as a plain pointer, so both must outlive the
// dialog.
TSf2FoldersForm::TSf2FoldersForm(TSf2Alternatives& alternatives, TSFManagerForm* manager, QWidget* parent)
    : QDialog(parent), alternatives_(alternatives), manager_(manager)
{
    setObjectName("Sf2FoldersForm");
    setWindowTitle("Default SoundFont Alternatives and SoundFont folders");
    auto* layout = new QVBoxLayout(this);

    auto* files = new QGroupBox("Default SoundFont Alternatives", this);
    auto* filesLayout = new QVBoxLayout(files);
    lbFiles = new QListWidget(files);
    lbFiles->setObjectName("lbFiles");
    filesLayout->addWidget(lbFiles);
    auto* fileButtons = new QHBoxLayout;
    btnAddFile = AddButton(this, "btnAddFile", "Add file", fileButtons);
    btnDelete = AddButton(this, "btnDelete", "Drop file", fileButtons);
    fileButtons->addStretch();
    filesLayout->addLayout(fileButtons);
    layout->addWidget(files);

    auto* folders = new QGroupBox("SoundFont folders", this);
    auto* foldersLayout = new QVBoxLayout(folders);
    lbFolders = new TSoundFolderList(folders);
    lbFolders->setObjectName("lbFolders");
    foldersLayout->addWidget(lbFolders);
    auto* folderButtons = new QHBoxLayout;
    btnAddFolder = AddButton(this, "btnAddFolder", "Add folder.", folderButtons);
    btnDropFolder = AddButton(this, "btnDropFolder", "Drop folder", folderButtons);
    folderButtons->addStretch();
    foldersLayout->addLayout(folderButtons);
    layout->addWidget(folders);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnClose = AddButton(this, "btnClose", "Close", bottom);
    layout->addLayout(bottom);
    resize(560, 480);

    connect(btnAddFile, &QPushButton::clicked, this, &TSf2FoldersForm::btnAddFileClick);
    connect(btnDelete, &QPushButton::clicked, this, &TSf2FoldersForm::btnDeleteClick);
    connect(btnAddFolder, &QPushButton::clicked, this, &TSf2FoldersForm::btnAddFolderClick);
    connect(btnDropFolder, &QPushButton::clicked, this, &TSf2FoldersForm::btnDropFolderClick);
    connect(btnClose, &QPushButton::clicked, this, &TSf2FoldersForm::btnCloseClick);
    connect(lbFolders, &QListWidget::currentRowChanged, this,
            [this] { btnDropFolder->setEnabled(lbFolders->currentItem() != nullptr); });
    // Ticking a folder takes the same path as adding or dropping one, so the manager follows a
    // tick at once.
    connect(lbFolders, &TSoundFolderList::folderChecked, this, &TSf2FoldersForm::FoldersChanged);
}

void TSf2FoldersForm::showEvent(QShowEvent* event)
{
    FillFiles();
    lbFolders->Fill(BankHost().SettingsFile());
    // Comes after Fill, so a row change raised while filling cannot leave the button enabled.
    btnDropFolder->setEnabled(false);
    QDialog::showEvent(event);
}

// Keeps the order of Files(), because btnDeleteClick passes the list row to Drop as an index.
void TSf2FoldersForm::FillFiles()
{
    lbFiles->clear();
    for (const std::string& file : alternatives_.Files())
        lbFiles->addItem(QString::fromStdString(file));
}

void TSf2FoldersForm::FoldersChanged()
{
    // RefillFolders reads the settings file, so this must run after lbFolders has made its change.
    if (manager_) manager_->RefillFolders();
    btnDropFolder->setEnabled(lbFolders->currentItem() != nullptr);
}

void TSf2FoldersForm::btnAddFileClick()
{
    // The chooser needs these two variables, but an alternative is a whole file, so their values
    // are not used afterwards.
    int bank = 0, preset = 0;
    const std::string start =
        lbFiles->currentItem() ? lbFiles->currentItem()->text().toStdString() : DefaultSf2File;
    const auto file = BankHost().ChooseSoundFile("Add a default SoundFont alternative", start, bank, preset);
    if (!file) return;
    // A refused file leaves the list and its selection as they were.
    if (!alternatives_.Add(*file)) {
        platform::qt::MessageBoxes::Info("File already exists in the list.");
        return;
    }
    FillFiles();
    lbFiles->setCurrentRow(lbFiles->count() - 1);
}

void TSf2FoldersForm::btnDeleteClick()
{
    const int row = lbFiles->currentRow();
    // Without a selection the row is -1, which the cast below would turn into a huge index.
    if (row < 0) return;
    alternatives_.Drop(static_cast<size_t>(row));
    FillFiles();
    // Selects the line above the dropped one: after dropping row 2, row 1 is current; after
    // dropping row 0, -1 leaves nothing selected.
    lbFiles->setCurrentRow(row - 1);
}

void TSf2FoldersForm::btnAddFolderClick()
{
    // The folder of the default SoundFont is the suggestion: "/sf/gm.sf2" gives "/sf", and no
    // default file gives an empty string.
    const std::string def =
        DefaultSf2File.empty() ? std::string() : std::filesystem::path(DefaultSf2File).parent_path().string();
    if (lbFolders->AddFolder(BankHost().SettingsFile(), def)) FoldersChanged();
}

void TSf2FoldersForm::btnDropFolderClick()
{
    if (lbFolders->DropSelected(BankHost().SettingsFile())) FoldersChanged();
}

void TSf2FoldersForm::btnCloseClick()
{
    // A failed save is reported, but the dialog closes all the same.
    if (!alternatives_.Save(BankHost().SettingsFile())) song::BadIniFile();
    accept();
}

} // namespace banks::ui
