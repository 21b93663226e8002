#pragma once
// The folder-history pane at the top of the program's file dialogs: a list of the folders used
// with that dialog (the last one first), "Go!", "Add" and "Del". Seven dialogs keep a history each
// (three settings sections between them); the pane loads the dialog's history when it is shown and
// writes it back, the folder in use first, when the dialog closes.
#include "shell/FolderHistory.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QComboBox;
class QFileDialog;
class QPushButton;

namespace shell::ui {

// The dialogs' owner number from a dialog's title, for requests that do not name one.
int HistoryOwnerOfTitle(const QString& title);

class TTopPane : public QWidget
{
    Q_OBJECT
  public:
    TTopPane(QFileDialog& dialog, QWidget* parent = nullptr);

    // The history shared by every pane (the pane's state between dialogs); it lives in the
    // program's settings file and adds the arrangement folder to the MIDI dialogs.
    static FolderHistory& History();

    static void SetFolderHistory(int owner);
    static void SelectHistoryFolder(const std::string& folder);
    static std::string SearchForFile(const std::string& fileName);
    static void SaveFolderHistory();

    // Fills the list from the history and points the dialog at its current folder.
    void ShowHistory(bool moveDialog);
    void btnGoClick();
    void btnAddClick();
    void btnDelClick();

    QComboBox* cbFavFolders = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDel = nullptr;

  private:
    QPointer<QFileDialog> dialog_;
};

// Puts the pane at the top of a (non-native) file dialog for the owner's history; the history is
// saved when the dialog closes.
TTopPane* AttachTopPane(QFileDialog& dialog, int owner);
// Makes every file dialog of the program carry the pane.
void InstallTopPanes();

} // namespace shell::ui
