#pragma once
// "Merge/Split tracks": merges the checked MIDI tracks of the focused track's channel into a new
// track (events in time order, duplicates once), or splits the focused track into one new track
// per line of key ranges; the originals go only after the user confirms. The new and deleted
// tracks are made by the main window's track commands, given through the hooks below.
#include <QDialog>

#include <functional>
#include <string>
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

    // A new, empty MIDI track for a merge; its row, or 0 when none was added.
    std::function<int()> newMergeTrack;
    // A new MIDI track with the notes of `source` in the key ranges of one line ("45,46, 90-100");
    // its row, or 0 when none was added.
    std::function<int(int source, const std::string& ranges)> newSplitTrack;
    // Deletes the given MIDI rows.
    std::function<void(const std::vector<int>& rows)> deleteTracks;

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
    TMainForm& form_;
    int focused_ = 0;
};

} // namespace mainwindow::ui
