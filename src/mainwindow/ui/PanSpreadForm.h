#pragma once
// "Pan Spread": spreads a track's notes over the stereo field by key ("piano back" or "piano
// front") with left and right amounts, for the selected tracks; its values can also be stored
// as the defaults of MIDI files opened without an arrangement ([Pan spread] of the settings).
#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSlider;

namespace mainwindow::ui {

class TPanSpreadDefaultsForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TPanSpreadDefaultsForm(std::string settingsFile, QWidget* parent = nullptr);

    void btnReadDefaultsClick();
    void FormShow();
    void btnOKClick();
    void btnSetDefaultsClick();
    void cbUseOnAllClick();
    void cbSyncClick();

    // The values being edited: type 0 none, 1 piano back, 2 piano front; amounts 0..200.
    int psType = 0;
    int psAmountL = 100;
    int psAmountR = 100;

    QRadioButton* rbNoSpread = nullptr;
    QRadioButton* rbPianoBack = nullptr;
    QRadioButton* rbPianoFront = nullptr;
    QSlider* tbAmountLeft = nullptr;
    QSlider* tbAmountRight = nullptr;
    QCheckBox* cbSync = nullptr;
    QCheckBox* cbNoMidiPan = nullptr;
    QCheckBox* cbUseOnAll = nullptr;
    QPushButton* btnReadDefaults = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnSetDefaults = nullptr;
    QPushButton* btnCancel = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowValues();
    std::string settingsFile_;
    bool syncing_ = false;
};

// The pan-spread command of the main window and the track edit window: the window starts from the
// focused track's values when an arrangement is in use; its values go to the selected tracks
// (and to all tracks with "Assign to all tracks" when no arrangement is in use). exec runs the
// window (tests answer it); empty: shown modally.
void PanSpreadCommand(TPanSpreadDefaultsForm& form, int focusedTrack,
                      const std::function<bool(int)>& selected,
                      const std::function<int(TPanSpreadDefaultsForm&)>& exec = {});

} // namespace mainwindow::ui
