#pragma once
// TPlayControlsForm: a small floating tool window, above the main window, with the synth panel's
// transport buttons and the play position, so a song can be controlled from any page. It can be
// semi-transparent: the user sets the opacity by dragging on a button, and it can turn opaque
// while it is the active window. Its options live in the settings file's [Play Control] section.
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;

namespace playback::ui {
class TSynthForm;
}

namespace editors::ui {

class TPlayControlsForm : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int kMinAlpha = 100, kMaxAlpha = 255;

    // settingsFile: the [Play Control] keys are read here and written back one by one. owner: the
    // main window (the window belongs to it unless "Always on top" keeps it on the desktop).
    TPlayControlsForm(std::string settingsFile, QWidget* owner);

    // The buttons act on the synth panel and follow its buttons' states and pause look.
    void ConnectPanel(playback::ui::TSynthForm& panel);

    // ---- handlers ----
    void btnAlphaBlendMouseDown(int x);
    void btnAlphaBlendMouseMove(int x);
    void btnAlphaBlendMouseUp();
    void FormActivate();
    void FormDeactivate();
    void Timer1Timer();
    void Allowsemitransparency1Click();
    void Alwaysopaquewhenactiveted1Click();
    void Alwaysontop1Click();
    // Closing: the first close of a run (not by Esc) asks whether to hide the window for good.
    void CloseByUser(bool byEscape);

    // The opacity the window is drawn with when transparency is on (TrackBar1's value).
    int AlphaBlendValue() const;
    bool AlphaBlend() const { return alphaBlend_; }

    // The main window gets the focus back 3 s after this window was activated; empty: none.
    std::function<void()> focusMainWindow;
    // The settings window's option "Show Play Controls in other panes than Tracks" was switched off.
    std::function<void()> playControlsOptionOff;

    QToolButton* LMDSpeedButton1 = nullptr;
    QLabel* stRenderInfo = nullptr;
    QToolButton* btnAlphaBlend = nullptr;
    QSlider* TrackBar1 = nullptr;
    QToolButton* btnBackwardBars = nullptr;
    QToolButton* btnBackward = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnForwardBars = nullptr;
    QToolButton* btnAddMarkerNow = nullptr;
    QToolButton* btnPlayNextSong = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Alwaysontop1 = nullptr;
    QAction* Allowsemitransparency1 = nullptr;
    QAction* Alwaysopaquewhenactiveted1 = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void SetAlphaBlend(bool on);
    void ApplyOpacity();
    void WriteKey(const char* key, int value);
    void ApplyWindowFlags();

    std::string settingsFile_;
    QWidget* owner_;
    playback::ui::TSynthForm* panel_ = nullptr;
    bool alphaBlend_ = false;
    int mouseX_ = 0; // MP: the x of the last mouse position while the opacity button is held
    bool asked_ = false;
    bool closingByEscape_ = false;
};

// The program's play-controls window while it exists.
inline TPlayControlsForm* PlayControlsForm = nullptr;

} // namespace editors::ui

namespace mainwindow::ui {
class TMainForm;
}

namespace editors::ui {

// Creates the program's play-controls window: shown while a song plays when [Play Control] "Show"
// is on (the View menu's "Show Play Controls" switches it), captioned with the song, written by
// the synth panel's position texts.
TPlayControlsForm* InstallPlayControls(mainwindow::ui::TMainForm& form, playback::ui::TSynthForm& panel);

} // namespace editors::ui
