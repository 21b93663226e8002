#pragma once
// The piano roll's "Key Signature and Melodic Scale" panel: a root key and a scale (six built-in
// scales and the user's own from the settings file's "User scales"), twelve key boxes showing the
// scale's notes, "Show scale:" greying the rows outside it, adding and deleting user scales, and
// handing the root to the scale tuning.
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace editors::ui {

class TPianoRollForm;

class TScalePanel : public QWidget
{
    Q_OBJECT
  public:
    TScalePanel(TPianoRollForm& roll, std::string settingsFile, QWidget* parent = nullptr);

    // Applies the chosen root and scale; byUser marks the arrangement changed.
    void clScaleModeChange(bool byUser);
    void cbSnapScaleClick();
    void clScaleRootChange();
    void cbKey1Change();
    void btnAddScaleClick();
    void btnDelScaleClick();
    void cbScale_TuningClick();
    // The scale by name and the root (arrangement values); unknown names keep the choice.
    void Choose(const std::string& scaleName, int root);
    std::string ScaleName() const;
    int Root() const;

    QComboBox* clScaleRoot = nullptr;
    QComboBox* clScaleMode = nullptr;
    std::array<QCheckBox*, 12> KeyTLMDCheckBox{};
    QCheckBox* cbSnapScale = nullptr;
    QPushButton* btnAddScale = nullptr;
    QPushButton* btnDelScale = nullptr;
    QCheckBox* cbScale_Tuning = nullptr;
    QPushButton* btnSeeScaleTuning = nullptr;

  private:
    void ReadUserScales();
    uint16_t CheckedBoxes() const;
    std::vector<uint16_t> UserSets() const;

    TPianoRollForm& roll_;
    std::string settingsFile_;
    std::vector<uint16_t> userSets_; // values of the user scales, in list order
    bool applying_ = false;          // clScaleMode's tag
    bool snapTag_ = false;           // cbSnapScale's tag
    QString lastName_;
};

} // namespace editors::ui
