#pragma once
// "Scale-tuning": the twelve deviations in cents (C .. B) that a song run applies, chosen from the
// named scales of "Tuning scales.txt" and rotated to a key note, or edited by hand. The window's
// spin edits are the tuning in force; it is shown modally and closed with "Close and apply".
#include "mainwindow/TuningScales.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace platform {
class MemIniFile;
}

namespace mainwindow::ui {

class TScaleTuningForm : public QDialog
{
    Q_OBJECT
  public:
    // readFolders: where "Tuning scales.txt" is looked for, in order; writeFolder: where it is
    // stored (each ending with '/'). settingsFile: the settings file.
    TScaleTuningForm(std::vector<std::string> readFolders, std::string writeFolder, std::string settingsFile,
                     QWidget* parent = nullptr);
    ~TScaleTuningForm() override;

    // The tuning in force (cents of C .. B).
    TuningCents Cents() const;
    // Selects a scale by name (a name not in the list leaves the list) and a key note, then applies.
    void SelectScale(const std::string& name, int rootKey);
    void cbTuningScalesClick();
    void clRootKeyChange() { cbTuningScalesClick(); }
    void GetDefaults(const platform::MemIniFile& ini);
    void btnDefaultScaleClick();
    // False when the scales file could not be written (the user was told).
    bool btnSaveTuningClick();
    void btnDelTuningClick();
    void FormCreate();

    int DefaultScale = -1;
    int DefaultRootKey = 0;
    // An arrangement is in use: a save marks it changed instead of writing the settings file.
    std::function<bool()> arrangementLoaded;
    std::function<void()> arrangementChanged;

    QComboBox* cbTuningScales = nullptr;
    QComboBox* clRootKey = nullptr;
    std::array<QSpinBox*, 12> ed{};
    std::array<QLabel*, 12> st{};
    QPushButton* btnSaveTuning = nullptr;
    QPushButton* btnDelTuning = nullptr;
    QPushButton* btnDefaultScale = nullptr;
    QPushButton* btnClose = nullptr;

  private:
    void ShowFactor(int pitchClass);
    void SetEditing(bool on);

    std::unique_ptr<TuningScalesFile> file_;
    std::string settingsFile_;
    bool applying_ = false;
};

} // namespace mainwindow::ui
