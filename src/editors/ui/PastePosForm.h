#pragma once
// The paste dialog of the piano roll: pastes a copy buffer or the clipboard's events into a MIDI
// track at the cursor, merged with the events there or inserted with the later events moved back,
// or, with "Empty" as the source, only inserts empty space. It stays open (on top) while the user
// clicks in the piano roll to choose other positions.
#include "song/TrackTable.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace editors::ui {

class BbtEdits;
class TPianoRollForm;

class TPastePosForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TPastePosForm(TPianoRollForm& roll);

    // The events of the clipboard text into ClipNotes and ClipPPQN.
    void ReadClipboardEvents();
    // The position from the piano roll's cursor, and the extent of the source.
    void SetPosition();
    // Inserting empty space (source "Empty") or pasting.
    void UpdatePasteOptions();
    void cbInsertClick();
    void udShiftAmountClick();
    void btnAtFirstEventClick();
    void btnOKClick();
    void btnCancelClick();
    void SourceClick(QRadioButton* source);

    song::TArrData ClipNotes;
    int32_t ClipPPQN = 0;
    int UseBuffer = -2; // 0..2 copy buffer, -1 clipboard, -2 nothing
    std::string clipbrd;

    QSpinBox* spedTrack = nullptr;
    QSpinBox* spedBar = nullptr;
    QSpinBox* spedBeat = nullptr;
    QSpinBox* spedTicks = nullptr;
    QPushButton* btnAtFirstEvent = nullptr;
    QCheckBox* cbInsert = nullptr;
    QCheckBox* cbShiftAllTracks = nullptr;
    QCheckBox* cbShiftBars = nullptr;
    QLineEdit* edShiftAmount = nullptr;
    QSpinBox* udShiftAmount = nullptr;
    QGroupBox* gbManipulations = nullptr;
    QSpinBox* spedNoteShift = nullptr;
    QRadioButton* rbNone = nullptr;
    QRadioButton* rbBuf1 = nullptr;
    QRadioButton* rbBuf2 = nullptr;
    QRadioButton* rbBuf3 = nullptr;
    QRadioButton* rbClipboard = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void PositionChanged();
    // The chosen source's events and their PPQN (the clipboard read first when not yet read).
    const song::TArrData* Source(int32_t& ppqn);
    void ShowAmount(int bars, int beats, int ticks);

    TPianoRollForm& roll_;
    BbtEdits* time_ = nullptr;
    int clipSkipped_ = 0; // entries of the clipboard text left out for their values
    int barsTag_ = 0;   // whole bars of the amount
    int amountTag_ = 0; // the amount when last shown
    bool showing_ = false;
};

} // namespace editors::ui
