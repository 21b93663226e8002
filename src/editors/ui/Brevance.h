#pragma once
// The practice window ("The Brevance system"): a play range from one bar and beat to another,
// played once or repeated, moved by bars and beats, slowed down or sped up, nearly all of it by
// single keys while the song plays. It works through the synth panel: it writes the panel's range,
// loop option and tempo factor, and gives the panel's own range and loop options back when it
// closes. The keys are the short cuts of its pop-up menu, kept in "Brevance shortcuts.txt" and
// changed in the shortcut editor TfBrevanceComs.
#include "editors/PracticeRange.h"
#include "shell/ShortcutText.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QDoubleSpinBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;

namespace playback::ui {
class TSynthForm;
}

namespace editors::ui {

// What the practice window uses of the synth panel.
class PracticePanel
{
  public:
    virtual ~PracticePanel() = default;
    struct Range
    {
        int startBar = 1, startBeat = 1, stopBar = 1, stopBeat = 1;
    };
    struct Loops
    {
        bool loop = false, startLoopFrom = false, contAfterLoop = false;
    };
    virtual Range PlayRange() const = 0;
    virtual void SetPlayRange(const Range& range) = 0;
    // Tick edits to 0 and the range counted in bars and beats.
    virtual void UseBarsAndBeats() = 0;
    virtual Loops LoopOptions() const = 0;
    virtual void SetLoopOptions(const Loops& loops) = 0;
    virtual void SetLoop(bool on) = 0;
    virtual double BpmFactor() const = 0;
    virtual void SetBpmFactor(double factor) = 0;
    virtual QString SongBpmText() const = 0;   // stBPM
    virtual QString FactorBpmText() const = 0; // stFBPM
    virtual void Pause() = 0;
    virtual bool Paused() const = 0;
};

// The panel as it stands: controls it lacks are looked up by name, and their values kept here
// until the panel has them.
std::unique_ptr<PracticePanel> MakeSynthPracticePanel(playback::ui::TSynthForm* synth);

// The shortcut editor.
class TfBrevanceComs : public QDialog
{
    Q_OBJECT
  public:
    // Reads the rows from the shortcut file (none while the program is terminating).
    explicit TfBrevanceComs(std::string shortcutFile, bool terminating, QWidget* parent = nullptr);
    // "&Close": writes every row, then closes.
    void btnCloseClick();

    std::vector<QLabel*> Labels;
    std::vector<QKeySequenceEdit*> Hotkeys;
    QScrollArea* ScrollBox1 = nullptr;

  private:
    std::string file_;
    std::vector<shell::ShortcutEntry> entries_;
};

class TfBrevance : public QDialog
{
    Q_OBJECT
  public:
    explicit TfBrevance(PracticePanel& panel, QWidget* parent = nullptr);

    // Installed by the main window.
    std::function<void()> playClick;        // the main play command with the speakers button
    std::function<bool()> enginePlaying;    // an engine runs
    std::function<int32_t()> firstTempo;    // the song's first tempo (microseconds per quarter)
    std::function<int(int bar)> beatsPerBar;
    std::function<bool()> terminating;
    QPointer<QAction> mainMenuItem;         // the main menu item that opens this window
    std::string shortcutFile;               // where the short cuts are read (AppPath, ExePath, share)
    std::string shortcutWriteFile;          // where the editor writes them (AppPath)

    void done(int result) override;
    void PlayPosition(int bar, int beat, int tick);
    void SetPlayCaption(bool done);
    void LoadShortcuts();
    void ApplySpeedFactor();

    // Commands of the pop-up menu.
    void btnPlayClick();
    void btnPauseClick();
    void RepeatClick(bool fromMenu);
    void RangeCommand(void (PracticeRange::*command)());
    void SetSpace(int bars);
    void SetChangeWhat(int changeWhat);
    void SpeedStep(bool up, double step);
    void mnuShortcutsClick();

    // The menu item of a tag of the shortcut file (0 close, 1..22), or nullptr.
    QAction* TaggedItem(int tag) const;

    PracticeRange range;
    int ChangeWhat() const { return range.ChangeWhat; }
    bool CannotClose = false;

    QSpinBox* Bar_From = nullptr;
    QSpinBox* Beat_From = nullptr;
    QSpinBox* Bar_To = nullptr;
    QSpinBox* Beat_To = nullptr;
    std::array<QRadioButton*, 3> rgChangeWhich{}; // "&From", "&Both", "&To"
    QLabel* stPlayPos = nullptr;
    QPushButton* btnPosToFrom = nullptr;
    QPushButton* btnPosToTo = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnPause = nullptr;
    QCheckBox* cbRepeat = nullptr;
    QLineEdit* Original_BPM = nullptr;
    QDoubleSpinBox* Speed_factor = nullptr;
    QLineEdit* New_BPM = nullptr;
    QLabel* stRenderInfo = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnShortcuts = nullptr;
    QMenu* PopupMenu1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void reject() override;

  private:
    void BuildControls();
    void BuildMenu();
    QAction* AddItem(const char* name, const QString& caption, int tag, const QKeySequence& key);
    void SyncEdits();
    void BarEdited(bool toEnd, int value);
    void BeatEdited(bool toEnd, int value);
    void UpdateRenderInfo();
    // True (once) when a close request is to be refused.
    bool RefuseClose();
    // The synth panel's range and loop options as they were when the window opened.
    void GiveBackPanel();

    PracticePanel& panel_;
    PracticePanel::Range savedRange_;
    PracticePanel::Loops savedLoops_;
    std::array<QAction*, 23> tagged_{};
    QAction* Repeat1 = nullptr;
    QActionGroup* changeGroup_ = nullptr;
    bool syncing_ = false;
    bool holdsPanel_ = false;
};

inline TfBrevance* fBrevance = nullptr;

} // namespace editors::ui
