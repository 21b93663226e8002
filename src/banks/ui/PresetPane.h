#pragma once
// The sound-file open dialog (ApOpenSF2Dialog): a file dialog with the preset pane at its right,
// the keyboard preview at its bottom and the folder history at its top. The pane lists the
// presets of the file under the cursor, proposes the preset that fits the caller's program and
// lets the user choose another; the docked keyboard previews it through the engine. For a VST
// plug-in file it says whether it is an instrument, from the VST catalogue or, for a file the
// catalogue does not list, from a probe in a process of its own: selecting a file never loads
// it into the program.
#include <QFileDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;

namespace banks {
class TSf2Riff;
}

namespace banks::ui {

class TPresetPaneForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TPresetPaneForm(QWidget* parent = nullptr);
    ~TPresetPaneForm() override;

    QCheckBox* cbShowPresets = nullptr;
    QCheckBox* cbSortByName = nullptr;
    QListWidget* ListBox = nullptr;

    std::shared_ptr<TSf2Riff> selSf2File;
    int Bank = 0;
    int Preset = 0;
    int Bank0 = 0;
    int Preset0 = 0;
    bool DrumsOnly = false;
    // Set by the owner: 2 or more means several programs are assigned at once (no preset choice).
    int ListTag = 0;

    // The dialog's current file and its OK button.
    std::function<std::string()> CurrentFile;
    std::function<void(bool)> SetOkVisible;

    void OpenSoundFont(const std::string& file);
    int FindPreset();
    void FillList();
    void ListBoxClick(int row);
    void cbShowPresetsClick();
    void cbSortByNameClick();
    // The plug-in file listed may be taken (it is an instrument); true for sound files.
    bool MayAccept() const { return pluginKind_ == 1 || pluginFile_.empty(); }
    // A probe of a plug-in file runs.
    bool Probing() const { return !probing_.empty(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void ListPlugin(const std::string& file);
    void ShowPluginKind(const std::string& file, int kind);
    void PublishPreview();
    void StopPreview();
    std::vector<std::string> Lines() const;

    std::string pluginFile_;
    int pluginKind_ = -1;
    std::string probing_;
    std::map<std::string, int> probed_; // plug-in files identified while the dialog is open
    bool published_ = false;
};

class TSoundFileDialog : public QFileDialog
{
    Q_OBJECT
  public:
    explicit TSoundFileDialog(QWidget* parent = nullptr);
    ~TSoundFileDialog() override;

    TPresetPaneForm* pane = nullptr;
    QWidget* Panel1 = nullptr; // the keyboard preview
    QLabel* laNoPreview = nullptr;

    // The file under the cursor (with the dialog's folder when it has none).
    std::string CurrentFile() const;
    void SetOkVisible(bool visible);
    bool OkVisible() const;
    // Docks the keyboard window (nil: the caption says that no preview is available).
    void DockKeyboard(QWidget* keyboard);
    void SelectionChange(const QString& path);

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QString current_;
};

// The sound-file dialog's request and answer.
struct TSoundFileChoice
{
    std::string Title;
    std::string InitialFile; // its folder is where the dialog starts
    bool MultiSelect = false;
    int Bank = 0; // in: the proposal; out: the pane's choice
    int Preset = 0;
    int ListTag = 0;
    bool DrumsOnly = false;
    std::vector<std::string> Files; // out: the chosen files
};

// Shows the sound-file dialog modally; false when cancelled. Unless a test runs the dialog itself
// (SetSoundFileDialogRunner), a test that answers file requests (MessageBoxes) answers this one
// too, as do automatic answers.
bool ChooseSoundFiles(TSoundFileChoice& choice, QWidget* parent);

// Tests: runs the open dialog instead of exec() (answer QDialog::Accepted or Rejected).
using TSoundFileDialogRunner = std::function<int(TSoundFileDialog&)>;
void SetSoundFileDialogRunner(TSoundFileDialogRunner runner);

// The program's filter of sound files.
extern const char* const kSoundFileFilter;

// The pane of the dialog that is open; nil when none.
inline TPresetPaneForm* PresetPaneForm = nullptr;

} // namespace banks::ui
