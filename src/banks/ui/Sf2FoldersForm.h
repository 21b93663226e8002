#pragma once
// "Default SoundFont Alternatives and SoundFont folders": the alternative SoundFonts searched
// after the default SoundFont for a bank:preset it lacks, and the sound-file folders shared with
// the sound-file manager. Folder changes are stored at once; the alternatives at "Close".
#include <QDialog>

class QListWidget;
class QPushButton;

namespace banks {
class TSf2Alternatives;
}

namespace banks::ui {

class TSoundFolderList;
class TSFManagerForm;

class TSf2FoldersForm : public QDialog
{
    Q_OBJECT
  public:
    // manager: refilled when folders change here (may be nil).
    TSf2FoldersForm(TSf2Alternatives& alternatives, TSFManagerForm* manager, QWidget* parent = nullptr);

    QListWidget* lbFiles = nullptr;
    QPushButton* btnAddFile = nullptr;
    QPushButton* btnDelete = nullptr;
    TSoundFolderList* lbFolders = nullptr;
    QPushButton* btnAddFolder = nullptr;
    QPushButton* btnDropFolder = nullptr;
    QPushButton* btnClose = nullptr;

    void btnAddFileClick();
    void btnDeleteClick();
    void btnAddFolderClick();
    void btnDropFolderClick();
    void btnCloseClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FillFiles();
    void FoldersChanged();

    TSf2Alternatives& alternatives_;
    TSFManagerForm* manager_;
};

} // namespace banks::ui
