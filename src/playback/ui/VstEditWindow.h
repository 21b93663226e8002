#pragma once
// The window of one hosted VST plug-in instance, for bus effects and track instruments alike: the
// plug-in's own editor (an X11 window of its own inside Panel2) or, for a plug-in without one and
// wherever no X11 window exists (the offscreen platform), one slider row per parameter; above it
// the groups "Program" (choice, name, program files, stored data) and "Process mode" (active,
// replace or mix, MIDI channel 0, program lock, reset, keyboard). The window floats, or docks in
// the main window's "Preset data" tab. Closing it only hides it.
//
// The program's data of the instance live in its program store (TVstPlugIn::Programs); the window
// shows them and watches the shown program for changes once a second.
//
// GUI thread only. The plug-in's editor is opened when the window is first shown, closed before
// the window moves between the tab and the desktop and opened again after, and idled by the
// window's own timer while it is visible.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QScrollBar;
class QTimer;

namespace playback::vst {
class TVstPlugIn;
struct TVSTEffectRec;
} // namespace playback::vst

namespace playback::ui {

// What the editor windows ask of the main window and the rest of the program. A hook left empty
// does nothing (answers false or empty).
struct VstEditorHooks
{
    QWidget* owner = nullptr; // parent of the floating windows (the main window)
    // The "Preset data" tab page an editor docks into; told when an editor docks in (true) or
    // leaves (false), so that the page's own view steps aside.
    std::function<QWidget*()> presetDataPage;
    std::function<void(bool docked)> presetDataDocked;
    // The main window's key handler; true when it used the key.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> keyDown;
    std::function<void()> showKeyboard; // the main window's "Virtual keyboard" command
    std::function<bool()> keyboardModeRunning;
    std::function<bool()> keyboardVisible;
    std::function<void()> hideKeyboard;
    std::function<void()> arrHasChanged;
    std::function<bool()> overrideWindowVisible; // no change marks while it shows
    std::function<void()> setProgramCaption;     // the main window's caption
    std::function<void()> repaintGrid;
    std::function<std::string()> selectedEffectFolder; // the settings' VST-effect folder list
    // Asks for a line of text; nothing when cancelled. Empty: a QInputDialog.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& value)>
        askText;
};
VstEditorHooks& EditorHooks();

class TVSTEWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit TVSTEWindow(QWidget* owner = nullptr);
    ~TVSTEWindow() override; // FormDestroy

    // Binds the window to an instance and builds its contents; for the bound instance it only
    // shows the window.
    void CreateEditor(vst::TVstPlugIn* effect);
    // The first slot (buses -1 .. 16) whose instance has this window; false when none.
    bool FindBusSlot(int& bus, int& slot) const;
    vst::TVSTEffectRec* BusSlot() const;
    void FitIn_tabPresetData();
    void ShowAsWindow();
    bool Docked() const { return docked_; }

    // ---- Programs ----
    // n < 0: the plug-in's current program; else the plug-in goes to program n. Shows it.
    void SelectProg(int n);
    void UpdateProgramCaption();
    // Writes the shown program; nullptr: into the settings file.
    bool SaveProgToIni(const std::string* arrFile);
    void SetDefaultFXP(const std::string& fileName);
    // The program store changed behind the window (restored programs): shows it again.
    void ShowProgramState();
    // The plug-in asks for another editor size (GUI thread).
    void SizeEditor(int width, int height);

    // Handlers.
    void ScrollBar1Change(int row);
    void cbActiveClick();
    void rbReplaceClick();
    void cbForceMidi0Click();
    void cbLockProgClick();
    void btnPanicClick();
    void btnKeyboardClick();
    void btnProgramClick();
    void btnNameClick();
    void btnSaveProgClick();
    void btnEffsFileClick();
    void btnDeleteprogClick();
    void Timer1Timer();

    // Components.
    QWidget* FlowPanel1 = nullptr;
    QGroupBox* Panel3 = nullptr;
    QGroupBox* Panel4 = nullptr;
    QPushButton* btnProgram = nullptr;
    QPushButton* btnName = nullptr;
    QCheckBox* cbLockProg = nullptr;
    QPushButton* btnSaveProg = nullptr;
    QPushButton* btnEffsFile = nullptr;
    QPushButton* btnDeleteprog = nullptr;
    QLabel* stProgFile = nullptr;
    QCheckBox* cbActive = nullptr;
    QPushButton* btnPanic = nullptr;
    QCheckBox* cbForceMidi0 = nullptr;
    QRadioButton* rbReplace = nullptr;
    QRadioButton* rbMix = nullptr;
    QPushButton* btnKeyboard = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QWidget* Panel2 = nullptr;
    QTimer* Timer1 = nullptr;

    // Fields.
    int CHeight = 0, CWidth = 0; // the program picker's last size
    int Top1 = 0, Left1 = 0;     // the floating position
    bool Updating = false;
    std::vector<QScrollBar*> ScrollBars;
    std::vector<QLabel*> Labels, Values;
    bool EditorOpen = false;
    bool donotclose = false;
    bool WasVisible = false;
    vst::TVstPlugIn* AEffect = nullptr;
    int MinWidth = 0; // a floating window is at least this wide

    // The native window the plug-in's editor lives in (nullptr with generic sliders).
    QWidget* EditorHost() const { return editorHost_; }
    // The plug-in's own editor is used (false: generic sliders).
    bool UsesOwnEditor() const { return ownEditor_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildGroups();
    void SetProcessMode();
    void BuildSliders();
    void FreeSliders();
    void RefreshSliders();
    void OpenPlugInEditor();
    void ClosePlugInEditor();
    void SizeFromEditor(int threshold);
    int FlowHeight(int width) const;
    void LayOut();
    void ShowProgramFile();
    void SetProgramButton(const QString& text);
    std::string EffectName(bool withInstance) const;
    void MarkArrChanged();
    std::vector<int> InstrumentTracks() const;
    void WatchKeys(QWidget* widget);

    QWidget* editorHost_ = nullptr;
    QTimer* idleTimer_ = nullptr;
    bool ownEditor_ = false;
    bool shownOnce_ = false;
    bool docked_ = false;
    bool resetting_ = false;
    bool showing_ = false; // FormShow sets the boxes
    std::string openFolder_;
};

// The program's editor windows: installs the editor link the VST code calls (create, show, hide,
// place, programs) and the host's answer to a plug-in's resize request. Windows are owned by
// hooks.owner (or are top-level without one).
void InstallVstEditors(VstEditorHooks hooks);
// Brings the visible floating editor windows of in-use plug-ins to the front.
void BringVSTEditorsFront();

} // namespace playback::ui
