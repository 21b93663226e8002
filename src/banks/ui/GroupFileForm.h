#pragma once
// "Group file - can be used instead of any other file, for example a GM SoundFont": the editor
// of group files. A melodic pool of 128 program rows and a percussion pool of 16 kit rows each
// name a sound file, its source preset, a volume and the path. Files are added to selected rows
// or to every empty row, one preset chosen per row, rows cleared or duplicated; "Add folder"
// distributes a folder of single-instrument files over the rows by the numbers their names
// begin with, waiting for the user where a name gives no row (an import driven by the buttons
// and timers, the window staying responsive).
#include "banks/GroupEditor.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace banks {
class TSf2Riff;
}

namespace banks::ui {

// The folder import's hand-over from the buttons.
enum TAddFiles { STOP_NOW = 0, SEL_IS_OK = 1, SKIP_FILE = 2, ALL_FILES = 3, WAITING = 4 };

class TGroupFileForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TGroupFileForm(QWidget* parent = nullptr);
    ~TGroupFileForm() override;

    // ---- components ----
    QPushButton* btnOpen = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnSaveAs = nullptr;
    QPushButton* btnNew = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTabWidget* pcAdd = nullptr; // "Add files", "Add folder"
    QPushButton* btnSoundFile = nullptr;
    QButtonGroup* rgAssignTo = nullptr; // 0 selected programs only, 1 all empty programs
    QPushButton* btnPreset = nullptr;
    QSpinBox* seVolume = nullptr;
    QPushButton* btnFolder = nullptr;
    QPushButton* btnAccept = nullptr;
    QPushButton* btnAll = nullptr;
    QPushButton* btnSkipFile = nullptr;
    QPushButton* btnStop = nullptr;
    QCheckBox* cbSkipBanks = nullptr;
    QLabel* laStatus = nullptr;
    QTabWidget* pcPools = nullptr; // "Melodic pool", "Percussion pool"
    QTreeWidget* lvMelodic = nullptr;
    QTreeWidget* lvPercussion = nullptr;
    QPushButton* btnClearRows = nullptr;
    QPushButton* btnDuplicateRow = nullptr;
    QPushButton* btnOK = nullptr;

    // ---- fields ----
    bool unsaved = false;
    int CurrBank = 0;
    QTreeWidget* lvFiles = nullptr;
    TAddFiles SelectRow = STOP_NOW;
    std::string GrpFile;

    const TGroupRows& Rows() const { return rows_; }
    TGroupPool Pool() const { return CurrBank == 128 ? TGroupPool::Percussion : TGroupPool::Melodic; }

    // ---- operations ----
    void OpenGroup();
    // The picker's choice for the row being chosen.
    void SetPreset(int Bank, int Prst, const std::string& name);

    // ---- handlers ----
    void btnNewClick();
    void btnOpenClick();
    bool btnSaveClick();
    bool btnSaveAsClick();
    void btnOKClick();
    void PageChange();
    void RowSelected();
    void seVolumeChange();
    void btnSoundFileClick();
    void btnPresetClick();
    void btnClearRowsClick();
    void btnDuplicateRowClick();
    void AddTabChange();
    void btnFolderClick();
    void btnAcceptClick();
    void btnAllClick();
    void btnSkipFileClick();
    void btnStopClick();

    // The selected rows of the page shown, in row order.
    std::vector<int> SelectedRows() const;
    void SelectOnly(int row);
    // The folder import's file waiting for a row (empty when none).
    const std::string& ImportFile() const { return importFile_; }
    bool Blinking() const;
    // Asked after every 10 seconds of waiting for a row: Abort ends the import, Retry waits on.
    void BreakQuestion();
    bool BreakPending() const;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildForm();
    QTreeWidget* MakeList(TGroupPool pool);
    QTreeWidget* ListOf(TGroupPool pool) const;
    void ShowRow(TGroupPool pool, int row);
    void ShowAllRows();
    int CurrentRow() const;
    // The preset choice for a row; true when a preset is chosen afterwards.
    bool PresetChoice(int row);
    bool Save(bool askName);
    bool SaveTo(const std::string& file);
    std::string SaveDialogStart() const;
    void SetCaption(const QString& caption);
    // Takes a file into a row; true when the row has a preset afterwards (the choice may run).
    void PlaceFile(int row, const std::string& path, const std::shared_ptr<TSf2Riff>& bank, int bankNr,
                   int preset);

    // The folder import.
    void NextImportFile();
    void WaitForRow(const std::string& fileName);
    void AcceptImportFile();
    void EndImport();
    void SetImportButtons(bool importing);

    TGroupRows rows_;
    int choosingRow_ = -1;
    std::vector<std::string> importFiles_;
    std::size_t importIndex_ = 0;
    std::string importFile_;
    std::shared_ptr<TSf2Riff> importBank_;
    bool allFiles_ = false;
    QTimer* blink_ = nullptr;
    QTimer* blinkStop_ = nullptr;
    QTimer* breakTimer_ = nullptr;
    int addTab_ = 0;
};

// The editor while it is open (set by its constructor, cleared by its destructor).
inline TGroupFileForm* GroupFileForm = nullptr;

} // namespace banks::ui
