#pragma once
// TSKeyboardForm: the now-playing keyboard. A small floating tool window with a 128-key keyboard on
// which the keys sounding during song playback light up, a check list of the song's tracks whose
// notes are shown, and transport buttons that repeat the synth panel's.
//
// The follower thread writes the keys it hears into the shared tables (engine::TNowPlayingKeys)
// and posts WM_KEYBOARDUPDATE; the window redraws the keys that changed. The main window shows and
// hides it ("Player Piano"), captions it and rebuilds its track list after every open.
//
//   TSKeyboardForm keys(settingsFile, owner);
//   keys.hooks.isTrackSelected = ...; keys.ConnectPanel(synthPanel);
//   keys.CreateTrackList(); keys.btnPlayerPianoClick();
#include "engine/NowPlayingKeys.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTimer;
class QToolButton;

namespace playback::ui {
class TSynthForm;
}

namespace editors::ui {

inline constexpr uint32_t WM_SETPLAYALL = 1046;

// The keyboard picture: 75 white keys of 9 pixels.
class TKeysBox : public QWidget
{
  public:
    explicit TKeysBox(QWidget* parent);
    const QImage& Picture() const { return picture_; }
    QImage& Picture() { return picture_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  public:
    std::function<void()> paintAll; // draws the whole keyboard into the picture

  private:
    QImage picture_;
};

struct SKeyboardHooks
{
    // The track's row in the main window's grid is selected (> 0), else -1.
    std::function<int(int track)> isTrackSelected;
    // The main window's track grid is repainted.
    std::function<void()> repaintGrid;
    // A file is being opened.
    std::function<bool()> loading;
    // The piano roll's colour of a track ($BBGGRR).
    std::function<uint32_t(int track)> trackColor;
    // The shell's fading notice at a screen position: height, time shown, text, and the [Options]
    // key its "Do not show this message again" box writes.
    std::function<void(QPoint at, int height, int ms, const QString& text, const QString& iniOption)>
        showHint;
};

class TSKeyboardForm : public QWidget
{
    Q_OBJECT
  public:
    enum NoteColor : int { TrackClr = 0, RedClr, BlueClr, GreenClr };
    static constexpr uint32_t kRed = 255, kBlue = 16711680, kGreen = 32768;
    static constexpr int kLessHeight = 70, kMoreHeight = 182;

    // keys: the shared tables (the program's by default); owner: the main window.
    TSKeyboardForm(std::string settingsFile, QWidget* owner, engine::TNowPlayingKeys* keys = nullptr);
    ~TSKeyboardForm() override;

    SKeyboardHooks hooks;

    // Messages of the window: WM_KEYBOARDUPDATE and WM_SETPLAYALL.
    intptr_t HandleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);
    void AllKeysUp();
    void MsgUpdateKeys();
    void MsgSelectAll(bool down);
    void CreateTrackList();
    // "Player Piano": hides a shown window, else releases every key and shows it.
    void btnPlayerPianoClick();
    // The transport buttons call the synth panel and follow its buttons.
    void ConnectPanel(playback::ui::TSynthForm& panel);

    // ---- handlers ----
    void clbTracksClickCheck();
    void btnCheckAllClick();
    void btnClearAllClick();
    void btnSelectAllClick();
    void btnMoreOrLessClick();
    // From the button (steps to the next colour), a menu item (that colour), or none (the timer).
    void NoteClrClick(int chosen, bool fromButton);
    void Timer1Timer();
    void cbKeepOnTopClick();

    // ---- state ----
    std::array<uint8_t, 128> LiveNotes{};
    engine::TNowPlayingKeys& Keys() const { return keys_; }
    NoteColor Color() const { return color_; }
    // The colour a key of a track is drawn in ($BBGGRR).
    uint32_t KeyColor(int track) const;
    // Columns of the track list for a number of MIDI tracks.
    static int ColumnsFor(int tracks);
    int Columns() const { return columns_; }
    // Keys drawn one by one since the window was made.
    uint64_t KeysDrawn() const { return keysDrawn_; }
    // x of a key: a white key's left edge, a black key's centre.
    static int KeyX(int note);
    static bool IsWhite(int note);
    // The window's client area without the title bar (70 or 182 high).
    int ClientHeight() const { return clientHeight_; }

    TKeysBox* pbKeyboard = nullptr;
    QListWidget* clbTracks = nullptr;
    QToolButton* btnSelectAll = nullptr;
    QToolButton* btnMoreOrLess = nullptr;
    QToolButton* btnNoteClr = nullptr;
    QMenu* PopupMenu1 = nullptr;
    std::array<QAction*, 4> colorItems{}; // TrackClr, RedClr, BlueClr, GreenClr
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnBackward = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnBackwardBars = nullptr;
    QToolButton* btnForwardBars = nullptr;
    QToolButton* btnAddMarkerNow = nullptr;
    QToolButton* btnPlayNextSong = nullptr;
    QLabel* stRenderInfo = nullptr;
    QToolButton* btnClearAll = nullptr;
    QToolButton* btnCheckAll = nullptr;
    QToolButton* btnClose = nullptr;
    QCheckBox* cbKeepOnTop = nullptr;
    QImage imRainbow;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildTransport(QWidget* row);
    void SetClientHeight(int h);
    void PaintKeyboard();
    void DrawKey(int note);
    void ShowHint();
    bool ReadBool(const char* section, const char* key, bool def = false) const;
    // Column widths that show each track's whole "number - name".
    void FitTrackColumns();
    void WriteBool(const char* section, const char* key, bool value) const;
    int TrackOf(const QListWidgetItem* item) const;

    std::string settingsFile_;
    engine::TNowPlayingKeys& keys_;
    QWidget* owner_;
    playback::ui::TSynthForm* panel_ = nullptr;
    QWidget* listPanel_ = nullptr;
    NoteColor color_ = TrackClr;
    int columns_ = 1;
    int clientHeight_ = kLessHeight;
    uint64_t keysDrawn_ = 0;
    std::array<bool, 128> drawnRainbow_{};
    bool checking_ = false;
};

// The program's now-playing keyboard while it exists.
inline TSKeyboardForm* SKeyboardForm = nullptr;

} // namespace editors::ui

namespace mainwindow::ui {
class TMainForm;
}

namespace editors::ui {

// Creates the program's now-playing keyboard: the "Player Piano" button shows and hides it, every
// opened song gives it its caption and track list, its transport buttons repeat the synth panel's.
TSKeyboardForm* InstallPlayerPiano(mainwindow::ui::TMainForm& form, playback::ui::TSynthForm* panel);

} // namespace editors::ui
