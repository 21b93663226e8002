#pragma once
// The reverb dialog: amount, width and room size of one output (the main output or a MIDI
// channel). It edits ReverbSettings; a running engine follows the record from its next block, and
// switching the reverb on or off clears the running reverb.
#include "engine/ui/EffectsDialogHooks.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace engine::ui {

class TFmReverb : public QDialog
{
  public:
    explicit TFmReverb(QWidget* parent = nullptr, EffectsDialogHooks hooks = {});

    // Shows the record of channel c (-1 the main output).
    void SetReveerbdata(int c);

    int MidiChnl = -1;

    QSlider* tbAmount = nullptr;
    QSlider* tbWidth = nullptr;
    QSlider* tbRoom = nullptr;
    QLabel* stAmount = nullptr;
    QLabel* stWidth = nullptr;
    QCheckBox* cbEnabled = nullptr;
    QPushButton* btnOK = nullptr;

    void tbAmountChange();
    void tbWidthChange();
    void tbRoomChange();
    void cbEnabledClick();

  private:
    int RecordIndex() const { return MidiChnl + 1; }

    EffectsDialogHooks hooks_;
    bool loading_ = false;
};

} // namespace engine::ui
