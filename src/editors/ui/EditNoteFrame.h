#pragma once
// The note edit panel on the piano roll's "Edit note" page: shows the edit track's selected note
// as bar, beat and tick, key, velocity and length, and changes it: key, velocity and length apply
// at once (each change one undo step), the time with its "Apply" button. "Duplicate" inserts a
// copy one key higher, "Locate" scrolls the piano roll to the note. It also holds two options of
// the mouse editing, written to the settings file when clicked.
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

namespace editors::ui {

class BbtEdits;
class TPianoRollForm;

class TEditNoteFrame : public QWidget
{
    Q_OBJECT
  public:
    TEditNoteFrame(TPianoRollForm& roll, std::string settingsFile, QWidget* parent = nullptr);

    void ShowSelectedNote(int track);
    void SetNumbers();
    // The standard lengths (1/1 .. 1/64) with their tick values at the song's resolution.
    void SetStandardLengths();
    void ApplyNoteTime();
    void btnDuplicateClick();
    void btnLocateClick();
    // The length being dragged in the grid, shown without applying anything.
    void ShowDraggedLength(int32_t length);

    uint32_t NoteWhen = 0;
    bool Updating = false;

    QGroupBox* GroupBox = nullptr;
    QSpinBox* spedBar = nullptr;
    QSpinBox* spedBeat = nullptr;
    QSpinBox* spedTicks = nullptr;
    QPushButton* btnWhen = nullptr;
    QSpinBox* spedNote = nullptr;
    QSpinBox* spedVel = nullptr;
    QSpinBox* spedLength = nullptr;
    QComboBox* cbNoteLengths = nullptr;
    QCheckBox* cbDot = nullptr;
    QPushButton* btnApplyNote = nullptr;
    QPushButton* btnApplyVel = nullptr;
    QPushButton* btnApplyLength = nullptr;
    QPushButton* btnDuplicate = nullptr;
    QPushButton* btnLocate = nullptr;
    QCheckBox* cbInsertWhenMove = nullptr;
    QCheckBox* cbSnapLengthToGrid = nullptr;

  private:
    void cbNoteLengthsChange();
    void EnableNote(bool on);
    void WriteOption(const char* key, bool value);

    TPianoRollForm& roll_;
    std::string settingsFile_;
    BbtEdits* time_ = nullptr;
    std::vector<int32_t> lengthTicks_;
};

} // namespace editors::ui
