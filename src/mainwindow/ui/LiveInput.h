#pragma once
// Live MIDI input mode of the main window: the record button ("Turn Midi Input ON") and the Play
// menu's "Activate &Midi Input" (Ctrl+I) switch it on and off. On: every channel the input ports
// play without a track gets a temporary track, the grid shows them and the engine runs in
// LiveMidiInput mode (its render thread asks for real-time scheduling). Off: the engine stops,
// the temporary tracks go and the song's tracks are shown again. A live-input arrangement keeps
// its own tracks.
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QToolButton;

namespace mainwindow::ui {

class TMainForm;
class TTracksGrid;

class TLiveInput : public QObject
{
    Q_OBJECT
  public:
    explicit TLiveInput(TMainForm& form);

    // The toggle; fromUser false (the engine ended by itself) always switches off.
    void btnRecordClick(bool fromUser);
    bool On() const { return recordTag_ == 1; }

    // A playable keyboard's engine ends first: through its window when it shows, else directly.
    void EndKeyboardEngine();

    // Set by the program: the playable keyboard window and its hiding (which ends its engine).
    std::function<bool()> keyboardVisible;
    std::function<void()> hideKeyboard;

    QToolButton* btnRecord = nullptr;
    QAction* ActivateMidiInput = nullptr;

  private:
    void SwitchOn();
    void SwitchOff(bool fromUser);
    void Done();
    void SetEditorsEnabled(bool enabled);
    void GiveCtrlI();

    TMainForm& form_;
    TTracksGrid* grid_ = nullptr;
    int recordTag_ = 0;
    int savedMidiTracks_ = 0, savedNumTracks_ = 0;
    QString storedCaption_;
    bool captionStored_ = false;
};

// Connects the record button, the Play menu item and the end of a live run to the window.
TLiveInput* InstallLiveInput(TMainForm& form);

} // namespace mainwindow::ui
