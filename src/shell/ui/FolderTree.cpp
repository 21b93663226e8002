/*
 * Shows the file system's folders as a one-column tree over a QFileSystemModel, turning paths into
 * model indexes to select a folder and indexes back into paths to report one.
 */
#include "shell/ui/FolderTree.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>

namespace shell::ui {

FolderTree::FolderTree(const char* name, QWidget* parent) : QTreeView(parent)
{
    setObjectName(name);
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders_->setRootPath("/");
    setModel(folders_);
    for (int c = 1; c < folders_->columnCount(); ++c)
        hideColumn(c);
    setHeaderHidden(true);
    // The tree fills in as folders are read: keep the chosen folder in view.
    connect(folders_, &QFileSystemModel::directoryLoaded, this, [this] { scrollTo(currentIndex()); });
}

bool FolderTree::SelectFolder(const QString& folder)
{
    const QModelIndex index = folders_->index(QFileInfo(folder).absoluteFilePath());
    if (!index.isValid()) return false;
    // Expanding an item does not open its ancestors, so each parent up to the root is opened in
    // turn.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

QString FolderTree::SelectedFolder() const
{
    return FolderOf(currentIndex());
}

// An invalid index, as when nothing is selected, gives an empty string.
QString FolderTree::FolderOf(const QModelIndex& index) const
{
    return folders_->filePath(index);
}

} // namespace shell::ui
