#pragma once
// "Default SoundFont Override": the default-bank override table as a tree, one branch per MIDI
// program with one line per bank variant. The user assigns a sound file and preset to a line,
// clears a user line, shows or hides groups of variants, reads the table from another settings
// file and switches the automatic lines off. "Close" stores the user lines and, without an
// arrangement file, assigns the song's presets again.
#include "banks/Overrides.h"

#include <QAbstractItemModel>
#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace banks {
class TSf2Alternatives;
class TSoundFileIndex;
} // namespace banks

namespace banks::ui {

class TSFManagerForm;

// Where the table's suppliers come from: the alternatives, then the sound-file index (file and
// name only: no samples are loaded for the table).
TOverrideSources OverrideSources(TSf2Alternatives& alternatives, TSoundFileIndex& index);

// Programs as top-level nodes (their first row), the other rows of a program as its children.
class TOverrideTreeModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    enum Column { colProg, colGroup, colBankHi, colBankLo, colPresetName, colSoundFont, colCount };

    explicit TOverrideTreeModel(TSf2OverrideTable& table, QObject* parent = nullptr);
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads the table again (after a read or a change of the default SoundFont).
    void Reload();
    // The program and row position of a node; false for an invalid index.
    static bool NodeOf(const QModelIndex& index, int& program, int& row);
    const TBanksPresets& Row(int program, int row) const;
    // Stores an edited row in the table (which marks it changed) and repaints its line.
    void SetRow(int program, int row, const TBanksPresets& value);

  private:
    TSf2OverrideTable& table_;
    std::array<std::vector<TBanksPresets>, 128> rows_;
};

class TSf2OverrideForm : public QDialog
{
    Q_OBJECT
  public:
    TSf2OverrideForm(TSf2OverrideTable& table, TSf2Alternatives& alternatives, TSoundFileIndex& index,
                     TSFManagerForm* manager, QWidget* parent = nullptr);

    // ---- components ----
    QLabel* Label2 = nullptr;
    QLabel* laInfo = nullptr;
    QPushButton* btnAltSf2Folders = nullptr;
    QTreeView* VT = nullptr;
    QLabel* stGMProg = nullptr;
    QLabel* Label1 = nullptr;
    QListWidget* lbPreset = nullptr;
    QPushButton* btnExpand = nullptr;
    QPushButton* btnCollapse = nullptr;
    QPushButton* btnClearRow = nullptr;
    QPushButton* btnSF2File = nullptr;
    QPushButton* btnReadFile = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* cbGS = nullptr;
    QCheckBox* cbG2 = nullptr;
    QCheckBox* cbG3 = nullptr;
    QCheckBox* cbG4 = nullptr;
    QCheckBox* cbPerc = nullptr;
    QCheckBox* cbNoGroup = nullptr;
    QCheckBox* cbDisableOverrides = nullptr;
    QPushButton* btnOK = nullptr;
    QLabel* Label3 = nullptr;

    // The file of "Read Overrides from file" and of the disable switch; the settings file when empty.
    std::string OvrFile;

    // ---- operations ----
    void BuildOverrideTree();
    // Lists the presets of the focused line's file and gives the name of its preset.
    void ShowRowPresets(std::string& name);
    TOverrideTreeModel* Model() const { return model_; }
    // Focuses the line of a program (row 0: the program's own line).
    void FocusRow(int program, int row);

    // ---- handlers ----
    void VTClick();
    void lbPresetClick();
    void btnSF2FileClick();
    void btnClearRowClick();
    void btnReadFileClick();
    void cbDisableOverridesClick();
    void btnAltSf2FoldersClick();
    void btnOKClick();
    void GroupClick(QCheckBox* box);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool FocusedRow(int& program, int& row) const;
    std::string OverrideFile() const;
    void ReassignSong();

    TSf2OverrideTable& table_;
    TSf2Alternatives& alternatives_;
    TSoundFileIndex& index_;
    TSFManagerForm* manager_;
    TOverrideTreeModel* model_ = nullptr;
};

} // namespace banks::ui
