#pragma once
// The equaliser dialog: ten band gains of one output (the main output or a MIDI channel), the
// named presets of the settings file, and the record's enabled state. It edits Equalizers; a
// running engine takes gain changes from its next block.
#include "engine/Equalizer.h"
#include "engine/ui/EffectsDialogHooks.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace platform {
class MemIniFile;
}

namespace engine::ui {

class TEqualizerForm : public QDialog
{
  public:
    static constexpr const char* kFlat = "Flat";
    static constexpr const char* kFromArrangement = "From Arrangement";

    // settings: the program's settings file holding the presets (may be nullptr: no presets).
    explicit TEqualizerForm(platform::MemIniFile* settings, QWidget* parent = nullptr,
                            EffectsDialogHooks hooks = {});

    // Points the dialog at Equalizers[EqIX + 1] (-1 the main output) and shows that record.
    void SetMyEqualizer(int EqIX);

    TEqualizer* MyEqualizer = nullptr;

    std::array<QSlider*, kEqBands> bars{}; // tb32Hz .. tb16kHz, Tag 101..110
    QComboBox* cbPresets10 = nullptr;
    QToolButton* btnSave10 = nullptr;
    QToolButton* btnAdd10 = nullptr;
    QToolButton* btnRemove10 = nullptr;
    QToolButton* btnFlat10 = nullptr;
    QCheckBox* cbEnabled10 = nullptr;
    QPushButton* btnOK = nullptr;

    void tbXXChange(QSlider* bar);
    void cbPresets10Change();
    void btnFlat10Click();
    void btnAdd10Click(QToolButton* sender);
    void btnRemove10Click();
    void cbEnabled10Click();

  private:
    void FormCreate();
    void SetBars(const TGains& gains);
    void SetMyEqualizerGain();
    TGains BarGains() const;
    int FindItem(const QString& name) const;
    void UpdateRemoveButton(bool allowFromArrangement);
    std::optional<QString> AskName() const;

    platform::MemIniFile* settings_;
    EffectsDialogHooks hooks_;
    bool created_ = false;
    bool settingBars_ = false;
};

} // namespace engine::ui
