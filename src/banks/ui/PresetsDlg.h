#pragma once
// "Presets": lists the presets of one sound bank and lets the user pick one, in three modes:
//   track mode:  shown without blocking for the focused track; every click assigns the preset to
//                the track (and to the other selected tracks) and a running engine switches;
//   choice mode: shown modally by the preset assignment; nothing is assigned, the caller reads
//                currSf2File, Bank and Preset back;
//   group mode:  shown modally by the group-file editor; every click hands the preset to it.
// A combo offers the track's bank, the default SoundFont and its alternatives.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace banks {
class TSf2Riff;
}

namespace banks::ui {

class TPresetsDlg : public QDialog
{
    Q_OBJECT
  public:
    explicit TPresetsDlg(QWidget* parent = nullptr);
    ~TPresetsDlg() override;

    // ---- components ----
    QLabel* Heading = nullptr;
    QLabel* StaticText1 = nullptr;
    QComboBox* cbxSoundFont = nullptr; // items: file names; data: full paths
    QCheckBox* cbSortByName = nullptr;
    QListWidget* ListBox = nullptr;
    QCheckBox* cbLockPresetLive = nullptr;
    QPushButton* btnShowGigaDims = nullptr;
    QPushButton* btnCancel = nullptr;

    // ---- fields ----
    int ListBox_ItemIndex = -1;
    int ShownGigDimsix = -1;
    int CurrChnl = 0;
    int CurrTrack = 0;
    bool ModalDlg = false;
    bool setBank = false; // group mode
    bool AssignPresetToAllTracks = true;
    bool DoAssign = true;
    bool DrumsOnly = false;
    std::shared_ptr<TSf2Riff> currSf2File;
    int Bank = 0;
    int Preset = 0;
    int defBank = 0;
    int defPreset = 0;
    bool ShowLayer = true;
    // Group mode: the text after "Select preset for: " and the editor's SetPreset.
    QString GroupHeading;
    std::function<void(int bank, int preset, const std::string& name)> GroupSetPreset;

    // ---- the three callers ----
    // Track mode: shown without blocking for the track (0: the focused one).
    void ShowForTrack(int track, bool drumsOnly);
    // Choice mode: the bank and pair proposed go in, the user's choice comes out.
    void ChooseForTrack(int track, std::shared_ptr<TSf2Riff>& bank, int& bankNr, int& presetNr);
    // Group mode: lists bank (the default SoundFont when nil) for one row of the group editor.
    void ChooseForGroup(std::shared_ptr<TSf2Riff> bank, bool drumsOnly, int bankNr, int presetNr,
                        const QString& heading, std::function<void(int, int, const std::string&)> setPreset);

    // Keys passed on by the main window while the picker is open: Escape, Up, Down.
    bool KeyPressed(int key);
    // The main window's focused track changed while the picker shows in track mode.
    void FocusedTrackChanged();

    // ---- handlers ----
    void FormShow();
    void FillList();
    void Select(int bank, int preset);
    void Assign(int key);
    void ListBoxClick();
    void ListBoxDblClick();
    void cbSortByNameClick();
    void cbxSoundFontChange(int index);
    void cbLockPresetLiveClick();
    // sender: the button (the choice window is then shown even with nothing to choose).
    void btnShowGigaDimsClick(bool fromButton);
    void btnCancelClick();

    // The line read back as bank and preset; false without lines.
    bool LineNumbers(int row, int& bank, int& preset) const;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool TrackMode() const { return !setBank && DoAssign; }
    void FillSoundFontCombo();
    void SelectRow(int row);
    void ResetModes();
    void ReleaseComboUse();

    bool filling_ = false;
    bool closing_ = false;
    std::shared_ptr<TSf2Riff> comboUse_; // the pool use taken by the sound-file combo
};

// The program's picker, made on first use as a window of owner (made again when owner went).
TPresetsDlg* PresetsDlg(QWidget* owner);
// The picker when it exists and is visible; nil otherwise.
TPresetsDlg* VisiblePresetsDlg();

} // namespace banks::ui
