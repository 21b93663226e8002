#pragma once
// "Search for lost midi files": every arrangement in the arrangement folder whose MIDI file is gone
// is matched by name under a folder the user picks; found files are written into the arrangements,
// and the arrangements still lost can be renamed to ".bad" so they no longer show up.
#include "shell/LostFiles.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace shell::ui {

class FolderTree;

class TSearchForMidiForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TSearchForMidiForm(QWidget* parent = nullptr);

    std::string IniFile;      // the settings file (empty: the program's)
    std::string CurrentMidi;  // the open MIDI file, for the start folder

    void btnSearchClick();
    void cbShowOnlyLostClick();
    void btnHideClick();
    // The folder chosen in the tree.
    QString SelectedFolder() const;
    bool SelectFolder(const QString& folder);

    std::vector<std::string> BadArrs;
    FolderTree* JamShellTree = nullptr;
    QTableWidget* ValueListEditor1 = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnHide = nullptr;
    QCheckBox* cbShowOnlyLost = nullptr;
    QLabel* stAllFound = nullptr;
    QLabel* stSomeLost = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void AddRow(const std::string& caption, const std::string& status);
    std::string SettingsFile() const;
};

} // namespace shell::ui
