#pragma once
// The check list of sound-file folders shared by the sound-file manager and the alternatives
// window: one item per folder of "Sound File Folders" that exists, unchecked when hidden, shown
// with "\*\*\..." when its subfolders are included. Checking or adding a folder writes the
// settings file at once.
#include "banks/SoundFolders.h"

#include <QListWidget>

#include <string>
#include <vector>

namespace banks::ui {

class TSoundFolderList : public QListWidget
{
    Q_OBJECT
  public:
    explicit TSoundFolderList(QWidget* parent = nullptr);

    // Fills the list from the settings file (the selection and check states as stored).
    void Fill(const std::string& iniFile);
    // The folder of an item (without the subfolder mark) and whether it includes subfolders.
    static std::string FolderOf(const QListWidgetItem* item);
    static bool WithSubfolders(const QListWidgetItem* item);
    std::vector<TSoundFolder> CheckedFolders() const;
    std::vector<TSoundFolder> Folders() const;

    // "Add...": asks for a folder and whether to include its subfolders; adds, selects, checks and
    // stores it. False when cancelled or when the folder cannot be stored.
    bool AddFolder(const std::string& iniFile, const std::string& defaultFolder);
    // "Drop": removes the selected folder from the list and the settings; the one before it is
    // selected. False when none is selected.
    bool DropSelected(const std::string& iniFile);
    // Writes the item's value after its check box changed.
    static void StoreCheckState(const QListWidgetItem* item, const std::string& iniFile);

  signals:
    // The user checked or unchecked a folder (its value is already stored).
    void folderChecked(QListWidgetItem* item);

  private:
    QListWidgetItem* AddItem(const std::string& folder, int value);
    bool filling_ = false;
    std::string iniFile_;
};

} // namespace banks::ui
