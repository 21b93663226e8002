/*
 * Keeps a checkable list of sound folders in step with the settings file. Fill turns the stored
 * entries into items, and each later tick by the user is written back by the itemChanged handler
 * before folderChecked goes out. An item is its own record: the path sits in the display text, the
 * subfolder flag under kSubfoldersRole, and the hidden flag is the inverse of the check box. The
 * handler writes to iniFile_, so Fill or AddFolder has to run before a tick can be stored.
 */
#include "banks/ui/SoundFolderList.h"

#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"

#include <filesystem>

namespace banks::ui {

namespace {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

constexpr int kSubfoldersRole = Qt::UserRole;

} // namespace

TSoundFolderList::TSoundFolderList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Filling and adding also raise itemChanged; without this test they would be stored and
        // announced as if the user had ticked a box.
        if (filling_) return;
        StoreCheckState(item, iniFile_);
        emit folderChecked(item);
    });
}

// Callers set filling_ first: the item joins the list in its constructor, so the setters after it
// already raise itemChanged.
QListWidgetItem* TSoundFolderList::AddItem(const std::string& folder, int value)
{
    const bool sub = (value & ffSubfolders) != 0;
    auto* item = new QListWidgetItem(QString::fromStdString(FolderDisplayText(folder, sub)), this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setData(kSubfoldersRole, sub ? 1 : 0);
    item->setCheckState((value & ffHidden) ? Qt::Unchecked : Qt::Checked);
    return item;
}

void TSoundFolderList::Fill(const std::string& iniFile)
{
    iniFile_ = iniFile;
    filling_ = true;
    clear();
    for (const TSoundFolder& f : ReadSoundFolders(platform::MemIniFile(iniFile), true))
        AddItem(f.Path, f.Value);
    filling_ = false;
}

std::string TSoundFolderList::FolderOf(const QListWidgetItem* item)
{
    // A null item gives an empty path, which AddFolder uses to detect that nothing is selected.
    return item ? StripFolderSuffix(item->text().toStdString()) : std::string();
}

bool TSoundFolderList::WithSubfolders(const QListWidgetItem* item)
{
    return item && item->data(kSubfoldersRole).toInt() == 1;
}

std::vector<TSoundFolder> TSoundFolderList::Folders() const
{
    std::vector<TSoundFolder> folders;
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem* it = item(i);
        folders.push_back({FolderOf(it), (WithSubfolders(it) ? ffSubfolders : 0) |
                                             (it->checkState() == Qt::Checked ? 0 : ffHidden)});
    }
    return folders;
}

std::vector<TSoundFolder> TSoundFolderList::CheckedFolders() const
{
    std::vector<TSoundFolder> folders;
    for (const TSoundFolder& f : Folders())
        if (!f.Hidden()) folders.push_back(f);
    return folders;
}

void TSoundFolderList::StoreCheckState(const QListWidgetItem* item, const std::string& iniFile)
{
    if (!item || iniFile.empty()) return;
    const int value =
        (item->checkState() == Qt::Checked ? 0 : ffHidden) + (WithSubfolders(item) ? ffSubfolders : 0);
    WriteSoundFolder(iniFile, FolderOf(item), value);
}

bool TSoundFolderList::AddFolder(const std::string& iniFile, const std::string& defaultFolder)
{
    iniFile_ = iniFile;
    std::string start = FolderOf(currentItem());
    if (start.empty())
        start = platform::MemIniFile(iniFile).ReadString(kFolderHistorySf2, "1", defaultFolder);
    // Catches a history entry that is present but empty.
    if (start.empty()) start = defaultFolder;
    platform::qt::FileRequest request;
    request.title = "Add sound file folder";
    request.folder = QString::fromStdString(start);
    request.directory = true;
    QString chosen = MessageBoxes::AskFileName(request);
    // Items are matched by exact path, so "/music/" has to become "/music"; the size test keeps
    // the root "/" intact.
    while (chosen.size() > 1 && chosen.endsWith('/'))
        chosen.chop(1);
    if (chosen.isEmpty()) return false;
    const bool sub =
        MessageBoxes::Confirm("Include subfoders?", {Answer::Yes, Answer::No}, Answer::Yes) == Answer::Yes;
    const std::string folder = chosen.toStdString();
    // Stored before the list is touched, so a failed write leaves the items as they were.
    if (!WriteSoundFolder(iniFile, folder, sub ? ffSubfolders : 0)) return false;
    const QString text = QString::fromStdString(FolderDisplayText(folder, sub));
    QListWidgetItem* item = nullptr;
    // A folder already listed is reused with its new suffix and flag, so it never gets a second
    // item here.
    for (int i = 0; i < count() && !item; ++i)
        if (FolderOf(this->item(i)) == folder) item = this->item(i);
    filling_ = true;
    if (!item) item = AddItem(folder, sub ? ffSubfolders : 0);
    item->setText(text);
    item->setData(kSubfoldersRole, sub ? 1 : 0);
    item->setCheckState(Qt::Checked);
    filling_ = false;
    setCurrentItem(item);
    return true;
}

bool TSoundFolderList::DropSelected(const std::string& iniFile)
{
    QListWidgetItem* item = currentItem();
    if (!item) return false;
    // Has to come before the delete, as the path is read from the item.
    DropSoundFolder(iniFile, FolderOf(item));
    const int at = row(item);
    // takeItem hands ownership to the caller, hence the delete.
    delete takeItem(at);
    if (at > 0)
        setCurrentRow(at - 1);
    else
        setCurrentItem(nullptr);
    return true;
}

} // namespace banks::ui
