#pragma once
// "Merge/Split tracks": merges the checked MIDI tracks of the focused track's channel into a new
// track (events in time order, duplicates once), or splits the focused track into one new track
// per line of key ranges; the originals go only after the user confirms. The new and deleted
// tracks are made by the main window's track commands.
#include <QDialog>

#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace mainwindow::ui {

class TMainForm;

class TMergeSplitForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TMergeSplitForm(TMainForm& form, QWidget* parent = nullptr);

    QLabel* laChannel = nullptr;
    QListWidget* cblbMergeTracks = nullptr;
    QCheckBox* cbDeleteMerged = nullptr;
    QPushButton* btnMerge = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* cbDeleteSplit = nullptr;
    QPushButton* btnSplit = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormShow();
    void cblbMergeTracksClickCheck();
    void btnMergeClick();
    void btnSplitClick();

    // The rows the merge list holds, and those checked.
    std::vector<int> ListedRows() const;
    std::vector<int> CheckedRows() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Focus(int track);

    TMainForm& form_;
    int focused_ = 0;
};

} // namespace mainwindow::ui
