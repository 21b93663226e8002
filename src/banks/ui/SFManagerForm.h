#pragma once
// "Sound File and Presets Manager": the user's sound-file folders, a General MIDI program (or a
// drum kit) to look for, and the list of every file of the checked folders that has it, one row
// per bank. Selecting a row makes its file the preview source: the docked on-screen keyboard,
// the computer keyboard and the automatic preview (middle C, or the arpeggio C E G C G E) play
// it. "Assign to track" gives the file to the focused track's channel, "Play" plays the song,
// "SF Info" shows the file's information texts.
//
// The list is built on a worker thread and fills in as files are read; a new request cancels the
// running build. The index of known files (TSoundFileIndex) is the window's data: the window
// starts its first scan, starts a scan when folders are added or dropped, and shows the scan's
// progress.
#include "banks/ManagerList.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

namespace banks {
class TSf2Riff;
class TSoundFileIndex;
} // namespace banks

namespace banks::ui {

class TSoundFolderList;

// The rows of the list, in the order of the sort column (none: as they came).
class TManagerListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    void AddRows(std::vector<TManagerRow> rows);
    void SortBy(int column); // -1: no order
    const TManagerRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    // A cell's text: the bank as "%.3d", then name, file name and path.
    static std::string Text(const TManagerRow& row, int column);

  private:
    bool Less(const TManagerRow& a, const TManagerRow& b) const;
    std::vector<TManagerRow> rows_;
    int sortCol_ = -1;
};

class TSFManagerForm : public QDialog
{
    Q_OBJECT
  public:
    enum Preview { pvNothing = 0, pvMiddleC = 1, pvArpeggio = 2 };
    static constexpr int kBuildListTag = 100;

    // Loads the index's cache and starts its first scan.
    explicit TSFManagerForm(TSoundFileIndex& index, QWidget* parent = nullptr);
    ~TSFManagerForm() override;

    // ---- components ----
    TSoundFolderList* lbFolders = nullptr;
    QPushButton* btnAddFolder = nullptr;
    QPushButton* btnDropFolder = nullptr;
    QPushButton* btnHideFolder = nullptr;
    QPushButton* btnSearchNow = nullptr;
    QPushButton* btnMelodics = nullptr;
    QPushButton* btnPercussion = nullptr;
    QTreeView* lvSFFiles = nullptr;
    QGroupBox* rgPreview = nullptr;
    QButtonGroup* rgPreviewButtons = nullptr;
    QWidget* paKeyboard = nullptr;
    QPushButton* btnAssignToTrack = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnInfo = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* laScan = nullptr; // the folder scan's progress
    QTimer* CEGC = nullptr;
    int CEGCTag = 0; // arpeggio step 0..5, or kBuildListTag

    // ---- fields ----
    int currItem = -1;
    bool Updating = false;
    bool showMelodic = true;
    bool Playing = false;
    int sortCol = -1;
    int bank = 0;
    int preset = 0;
    std::shared_ptr<TSf2Riff> selSf2File;

    // ---- operations ----
    void UpdateList();
    void EnableButtons();
    // nullptr: the main window reports that the song stopped.
    void btnPlayClick(QObject* sender);
    // The first folder of the list without its subfolder mark; unchanged when there is none.
    void GetFirstFolder(std::string& folder) const;
    // Fills the folder list again from the settings file (the alternatives window changed it).
    void RefillFolders();
    int PreviewChoice() const;
    void SetPreviewChoice(int choice); // as a click on the choice
    TManagerListModel* Model() const { return model_; }
    // A list build is running (tests wait for its end).
    bool ListBuilding() const { return building_; }

    // ---- handlers ----
    void btnAddFolderClick();
    void btnDropFolderClick();
    void btnHideFolderClick();
    void lbFoldersClick();
    void btnMelodicsClick();
    void btnPercussionClick();
    void lvSFFilesSelectItem(int row);
    void lvSFFilesColumnClick(int column);
    void rgPreviewClick(int choice);
    void CEGCTimer();
    void btnAssignToTrackClick();
    void btnInfoClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildForm();
    void ReadFolders();
    void SetProgramButton(QPushButton* button, int program, bool melodic);
    void StopBuild();
    void ListBuilt(uint64_t generation);
    void ReleaseSelected();
    void PublishPreview();
    void StopKeyboardEngine();
    void SetPreviewNothing();
    void ShowScanProgress(bool done);
    void StartArpeggio(bool running);
    std::string IniFile() const;

    TSoundFileIndex& index_;
    TManagerListModel* model_ = nullptr;
    TPresetHeaderCache headers_;
    std::jthread builder_;
    uint64_t generation_ = 0;
    bool building_ = false;
    QWidget* keyboard_ = nullptr;
};

// The program's sound-file manager while it exists (set by its constructor).
inline TSFManagerForm* SFManagerForm = nullptr;

} // namespace banks::ui
