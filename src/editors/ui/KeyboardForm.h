#pragma once
// TKeyboardForm: a playable picture of a 128-key piano keyboard. Mouse clicks and drags and the
// computer keys A..P play notes through the engine's live keyboard mode, with the focused
// track's sound or, docked as a preset preview (Sf2Preview), the previewed preset. It floats as
// a stay-on-top tool window ("Show Virtual Midi Keyboard") or docks into a preview pane.
//
// The picture is drawn in units of a 964 x 50 keyboard (75 white keys, an octave 90 units wide,
// black keys 8 units wide over the upper 31/50) and stretched over the window; hit tests use the
// same geometry scaled to the window.
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace mainwindow::ui {
class TMainForm;
class TLiveInput;
} // namespace mainwindow::ui

namespace editors::ui {

// The engine as the keyboard uses it; the program's implementation drives the live engine.
class IKeyboardEngine
{
  public:
    virtual ~IKeyboardEngine() = default;
    virtual bool Running() = 0;          // an engine exists
    virtual bool SongPlaying() = 0;      // the engine plays a song (the mouse then plays nothing)
    virtual bool KeyboardMode() = 0;     // the engine runs in keyboard mode
    virtual void StartKeyboardEngine() = 0;
    virtual void PlayOneNote(bool preview, int velocity, int note) = 0;
    virtual void KeyOff(int note) = 0;
    virtual bool IsNotPlaying(int note) = 0;
    virtual void AllLiveKeysOff() = 0;
    // Stops the keyboard engine and waits (handling messages) up to the given time.
    virtual void StopAndWait(int timeoutMs) = 0;
};

// The live engine of the program.
std::unique_ptr<IKeyboardEngine> MakeProgramKeyboardEngine();

class TKeyboardForm : public QWidget
{
    Q_OBJECT
  public:
    // The keyboard picture's size in units.
    static constexpr int kUnitsWide = 964, kUnitsHigh = 50;

    explicit TKeyboardForm(QWidget* parent = nullptr, std::unique_ptr<IKeyboardEngine> engine = {});
    ~TKeyboardForm() override;

    // ---- geometry (pure) ----
    // The note under a point of a keyboard drawn at the given size; -1 for none.
    static int NoteAt(int x, int y, int width, int height);
    static bool IsBlackNote(int note);
    // Velocity from the vertical position (integer division, kept within 1..127).
    static int VelocityAt(int y, int height, bool blackKey);
    // The note value of a computer key (A 36 .. P 51), 0 for other keys.
    static int GetLiveNote(int key);

    // ---- handlers ----
    void FormKeyDown(int key, bool autoRepeat = false);
    void FormKeyUp(int key);
    void FormShow();
    void FormHide();
    void imKeyBoardMouseMove(int x, int y, bool leftDown);
    void imKeyBoardMouseDown(int x, int y);
    void imKeyBoardMouseUp();
    void imKeyBoardMouseWheel(int steps);

    // ---- docking ----
    // Into a preview pane: notes then play the previewed preset. Float() makes it a window of
    // its owner again (hidden), ending a keyboard engine as hiding does.
    void DockInto(QWidget* pane);
    void Float();

    // ---- drawing ----
    void DrawPCKeyRegion();
    void DrawRegion(int keyLo, int KeyHi);
    void ShowKeyDown(int note, bool down);

    // ---- state ----
    bool isBlack = false;
    bool KeyPressed = false;
    QRect aRect, bRect;
    QImage bm0; // what lay under the last key drawn pressed
    QImage bm1; // the clean keyboard
    int PCKey = 0;
    std::array<bool, 128> PCKeys{};
    int Velocity = 100;
    int LiveNote = 255;
    int LiveOctave = 12;
    bool Sf2Preview = false;
    bool VelocityFromWheel() const;

    QWidget* imKeyBoard = nullptr;
    QMenu* KeysMenu = nullptr;
    QAction* VerticalVelocity = nullptr;
    QAction* MousewheelVelocity = nullptr;
    std::array<QAction*, 9> OctaveItems{};

    // The picture as it is shown (keyboard units).
    const QImage& Picture() const { return picture_; }

    // Set by the program: the main window's status text, its "Show Virtual Midi Keyboard" item,
    // the settings file, and what to wait between the steps of a click (tests make it 0).
    std::function<void(const QString&)> statusText;
    std::function<void(bool)> setViewKeyboardChecked;
    QString iniFile;
    int startWaitMs = 100;
    int keyUpWaitMs = 100;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    class KeyboardPicture;
    void BuildMenu();
    void SetOctave(int index);
    void NoteOn(int note, int velocity);
    void NoteOff(int note);
    void ShowNoteText(int note);
    void Wait(int ms);
    QRect KeyRect(int note, int& shape) const;

    std::unique_ptr<IKeyboardEngine> engine_;
    QWidget* owner_ = nullptr; // the window it floats over
    QImage picture_;
    std::array<QImage, 6> whiteDown_;
    QImage blackDown_;
};

// The program's keyboard window while it exists.
inline TKeyboardForm* KeyboardForm = nullptr;

// Creates the keyboard window of the main window with its "Show Virtual Midi Keyboard" command
// (View menu and the toolbar's keyboard button); live MIDI input hides it before it starts.
TKeyboardForm* InstallKeyboard(mainwindow::ui::TMainForm& form, mainwindow::ui::TLiveInput* liveInput);

} // namespace editors::ui
