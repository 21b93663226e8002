#pragma once
// A tree of the file system's folders (the shell folder tree of the browser and the lost-file
// search): selecting a folder opens its parents and keeps it in view while the tree fills in.
#include <QTreeView>

class QFileSystemModel;

namespace shell::ui {

class FolderTree : public QTreeView
{
    Q_OBJECT
  public:
    FolderTree(const char* name, QWidget* parent);
    // False for a folder the tree does not have.
    bool SelectFolder(const QString& folder);
    QString SelectedFolder() const;
    QString FolderOf(const QModelIndex& index) const;

  private:
    QFileSystemModel* folders_ = nullptr;
};

} // namespace shell::ui
