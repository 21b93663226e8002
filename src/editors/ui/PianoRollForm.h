#pragma once
// The piano-roll window, docked into the main window's page "&2 Pianoroll". It owns the view
// state (zooms, the edit track, tools, scrolling, the following of the play position) and every
// edit the grid makes; its parts are thin views that paint from it and hand their input to it:
//   TNoteGrid      the note grid in its scroll area (PianoRoll), with the floating note, the key
//                  hint, the rubber band and the play line as overlays
//   TMarkerBar     bar numbers, time signatures, markers, program changes, play-range images
//   TOverviewStrip the whole song in miniature with the view frame (also painted for the main
//                  window's strip)
//   TKeyboardStrip the key picture left of the grid
//   TEditNoteFrame the note edit panel on the "Edit note" page
//   TScalePanel    root key and scale
// Files: PianoRollForm.cpp (window, settings, edit track, zoom, markers, following),
// PianoRollMouse.cpp (mouse editing and undo), PianoRollTools.cpp (tool commands, keyboard strip,
// play-range images), PianoRollPages.cpp (the pages "Copy / Paste", "Batch edit", "Edit track"),
// PianoRollBatch.cpp (the batch note tools), PianoRollCopy.cpp (copy buffers, clipboard, paste).
//
// Every change of a track's events goes through mainwindow::TrackEdit on the song document (undo
// copy first; refused when it cannot be stored); the document announces the change to every
// window. The window's own news (edit track, selection, cursor, view) go out as signals; the hooks
// answer questions only another window can.
#include "editors/BatchTools.h"
#include "editors/NoteClipboard.h"
#include "editors/PlayFollow.h"
#include "editors/RollGeometry.h"
#include "editors/RollSettings.h"
#include "editors/TrackEditing.h"
#include "editors/ui/RollPorts.h"
#include "mainwindow/TrackEdit.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;

namespace mainwindow {
class SongDocument;
}

namespace editors::ui {

class TNoteGrid;
class TMarkerBar;
class TOverviewStrip;
class TKeyboardStrip;
class TEditNoteFrame;
class TScalePanel;
class TPastePosForm;
class BbtEdits;
struct GridPaintState;

// Pages of PRPageControl.
enum RollPage : int { pgControllers = 0, pgEditNote, pgDrawNote, pgCopyPaste, pgBatchEdit, pgEditTrack };

// Questions and commands only other windows can answer; an empty hook does nothing.
struct PianoRollHooks
{
    std::function<bool()> isPlaying;          // a song plays (presses are refused)
    std::function<bool()> engineRuns;         // any engine runs (no cursor line)
    std::function<bool()> showsPianoRollPage; // the main window shows this page
    std::function<void(int panel, const QString&)> statusText;
    std::function<void(int track)> setTracksInfoGridRow;      // the main grid moves to a track
    std::function<int()> focusedTrack;                        // the main grid's focused track (0 none)
    std::function<const std::vector<bool>*()> savedPlayFlags; // solo play's saved flags
    std::function<void()> newMidiTrack;
    std::function<void(int track)> checkSoloPlayMode;
    std::function<void()> playToSpeakers; // play from the chosen marker
    std::function<void()> repaintMainOverview;
    std::function<void()> mainPlayLineToStart;
    std::function<void(int root)> scaleRootChanged; // the scale tuning takes the root
    std::function<void(const std::string& scale, int root, bool byUser)>
        scaleChosen;                       // kept in the arrangement
    std::function<void()> showScaleTuning; // the settings page of the tuning
};

class TPianoRollForm : public QWidget
{
    Q_OBJECT
  public:
    // `settingsFile` is read once here; single keys are written back to it.
    TPianoRollForm(std::string settingsFile, mainwindow::SongDocument& document, QWidget* parent = nullptr);
    ~TPianoRollForm() override;

    PianoRollHooks& Hooks() { return hooks_; }
    void SetPlayRange(PlayRangePort* port) { range_ = port ? port : &defaultRange_; }
    void SetKeyboard(KeyboardPort* port) { keyboard_ = port ? port : &defaultKeyboard_; }
    void SetPositionSource(PlayPositionSource* source, PlayClock* clock = nullptr);
    mainwindow::SongDocument& Document() { return doc_; }

    // ---- the window (creation, start-up, closing) ----
    void Init();
    void FormDestroy(const std::string& arrFilename, const std::string& arrPath);
    // A song was opened (or closed): the edit-track list, the marker list, the ranges.
    void SongOpened();
    // The song's view values of the arrangement: scroll positions, melodic scale, key signature.
    void ApplyViewValues(std::optional<int> horzPosition, std::optional<int> vertPosition,
                         const std::string& melodicScale, int keySignature);
    // A track's events changed (any window's edit, undo): repaint and recount.
    void TrackEdited(int track);
    // A track's colour (as the settings file keeps it, red in the low byte).
    void SetTrackColor(int track, uint32_t bgr);
    // The markers changed: the marker bar and, with byUser, the arrangement's change mark.
    void MarkersChanged(bool byUser);

    // ---- edit track ----
    int EditTrack() const;
    // The MIDI file was saved: the undo button and counter show the ended history.
    void MidiSaved() { ShowUndoDepth(EditTrack()); }
    void SelectTrack(int trackNr, bool callSetTracksInfoGridRow = false);
    void cbEditTrackChange(bool byUser);
    void udEditTrackClick();
    void UpdateEditTrackMenu();

    // ---- zoom and scrolling ----
    void tbHorizZoomChange();
    void cbHorizZoomChange();
    void cbVertZoomChange(bool repaint);
    void tbGridSizeChange();
    void btnZoomInClick();
    void btnZoomOutClick();
    void ScrollBox1Scroll();
    void ScrollBox1Resize();
    void SetHorzScrollRange(int64_t tickRange);
    void ScrollToEventPos(uint32_t when, bool showPlayPos);
    void ScrollToBeat(int beat);
    void FormMouseWheel(bool down);

    // ---- play position ----
    void SetScrollToPosTime(uint32_t atPos);
    void GotoStart();
    void StopFollowing();
    void FollowTimerTick();
    void StopKeyboardPlay();

    // ---- marker list ----
    void FillMarkerList();
    void lbMarkersClick();
    void lbMarkersDblClick();
    void btnPlayFromMarkClick();
    void btnEraseMarkertClick();
    // Marker bar: adds a user marker or sets the play range.
    void pbMarkersMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x);
    void SetStartStopImages();
    // A marker kept in the arrangement (the event list's "Add marker at event").
    void AddArrangementMarker(const std::string& name, int32_t tick);
    // An entry of the synth panel's start list only.
    void AddStartMarker(const std::string& name, int32_t tick);

    // ---- mouse editing and undo (PianoRollMouse.cpp) ----
    void PianoRollMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int64_t x, int y);
    void PianoRollMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int64_t x, int y);
    void PianoRollMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int64_t x, int y);
    void PianoRollDblClick();
    void btnUndoClick();
    // Applies the note panel's key, velocity, length and time to the selected note.
    void EditNoteApply(int key, int velocity, int32_t length, uint32_t when);
    // Inserts a copy of the selected note one key higher (the note panel's "Duplicate").
    void DuplicateNote(uint32_t when, int key, int velocity, int32_t length);
    void EraseNote(int track, size_t eventIx);
    void ClearSelNotes();
    int GetNumSelNotes();
    void SetCursorPos(uint32_t when);

    // ---- tool commands (PianoRollTools.cpp) ----
    void btnInsertNoteClick(bool fromMenu);
    void Getnoteinfo1Click();
    void btnMoveNoteClick(bool fromMenu);
    void btnEraseNoteClick();
    void btnSelectClick();
    void btnSnapClick(bool fromMenu);
    void btnSelAllClick();
    void btnPlayTrackSoloClick();
    void btnShowOnlyClick();
    void ShowKeyInfo1Click();
    void mnuBlackIsDarkClick(bool fromMenu);
    void PRPageControlChange();
    void btnAddTrackClick();
    // Keyboard strip (y in grid coordinates).
    void pbKeysMouseMove(int x, int y);
    void pbKeysMouseDown(Qt::MouseButton button);
    void pbKeysMouseUp();
    // Play-range images (x in marker-bar coordinates).
    void imStartStopMouseDown(bool stopImage, int grabX);
    void imStartStopMouseMove(bool stopImage, int x);
    void imStartStopMouseUp(bool stopImage);

    // ---- batch note tools (PianoRollBatch.cpp) ----
    // The Delete key: the selected note, after a question.
    void DeleteNote();
    // "Delete ALL or selected notes" (askWhich: the pop-up item asks which first).
    void btnDeleteNotesClick(bool askWhich);
    void DelSelectedClick();
    void SetStandardLengths();
    void cbNoteLengthsChange();
    void btnChangeLengthClick();
    void btnVelocityClick(bool addSub);
    void btnMoveUpDnClick();
    void btnApplyShiftClick();
    void spedShiftBarsChange();
    void spedLimitBarChange();
    void btnApplyStretchClick();
    void cbStretchAllClick();
    void spedPPQNChange();
    void btnChangeBPM_PPQNClick();
    WhichNotes Which() const;

    // ---- copy buffers, clipboard and paste (PianoRollCopy.cpp) ----
    void btnCopyNowClick();
    void btnPasteNowClick();
    // "Paste/Insert": the paste dialog at the cursor.
    void Paste1Click();
    void rbBufClick(int buffer);
    void rbClipboardClick();
    // Reads the system clipboard: its text and form (0 none, 1 notes, 2 events); the announced count.
    int NotesInClipboard(QString& text, int& version);
    void cbCopyCurrCtrlClick();
    // The controller lane's kind (laCurrentCtrl's tag) with its caption.
    void SetCurrentController(int kind, const QString& caption, bool copyable);
    int CurrentControllerKind() const { return currentCtrlKind_; }
    editors::CopyBuffers Buffers; // the three copy buffers with their PPQN
    int NumNotesClipboard = 0;
    TPastePosForm* PastePosForm = nullptr;

    // After a tool changed the song's events: the song's length, the scroll range, the views.
    void AfterSongChange();

    // ---- for the windows placed on the pages (the controller lane, the note tools) ----
    // A page of PRPageControl.
    QWidget* Page(RollPage page) const;
    // Where the grid's time axis starts, in this window's coordinates (the lane aligns to it).
    int GridLeft() const;

    // ---- state the views read ----
    const RollGeometry& Geometry() const { return geometry_; }
    GridPaintState PaintState() const;
    int64_t ScrollX() const;
    int ScrollY() const;
    int ViewWidth() const;
    uint32_t TrackColor(int track) const;
    const std::array<uint32_t, 255>& TrackColors() const { return settings_.trackColors; }
    int32_t LongestNoteOf(int track) const;
    bool FreeNoteVisible() const;
    bool ShowOnly() const;
    uint16_t ScalePitchClasses() const { return scalePitchClasses_; }
    bool ShowScale() const;
    void SetScalePitchClasses(uint16_t classes);
    void RepaintGrid();
    void RepaintViews(); // grid, marker bar, overview, keyboard

    // Fields other windows read or set.
    uint16_t QuartWidth = 32;
    uint32_t ScrollToPos = 0;
    int64_t prev_scroll_x = 0;
    int ScrollTo = stTick;
    int ScrollSmoothMode = smSmooth;
    int64_t LastWholeBarX = 0, NextWholeBarX = 0;
    uint32_t CursorPos = 0;
    bool playFromMarker = false;
    int NoteInfoTrack = 0;
    int OtherLength = 100;
    int PPQNDivision = 1;
    int BufferNr = -1;
    bool MouseIsDown = false, MouseIsDownMark = false;
    int LiveNote = 255;
    bool ShowKeyInfo = true;
    bool ShowDarkKeys = false;
    bool ErasedNote = false;
    bool DeleteYestoAll = false;
    int RowHeight = 8;

    // ---- components ----
    QWidget* Panel7 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QListWidget* lbMarkers = nullptr;
    QPushButton* btnEraseMarkert = nullptr;
    QPushButton* btnPlayFromMark = nullptr;
    QComboBox* cbEditTrack = nullptr;
    QSpinBox* udEditTrack = nullptr;
    QToolButton* btnAddTrack = nullptr;
    QToolButton* btnShowOnly = nullptr;
    QToolButton* btnPlayTrackSolo = nullptr;
    QWidget* RollEditToolBar = nullptr;
    QButtonGroup* toolGroup = nullptr;
    QToolButton* btnNoteInfo = nullptr;
    QToolButton* btnEraseNote = nullptr;
    QToolButton* btnInsertNote = nullptr;
    QToolButton* btnSelect = nullptr;
    QToolButton* btnMoveNote = nullptr;
    QToolButton* btnSnap = nullptr;
    QToolButton* btnUndo = nullptr;
    QToolButton* btnSelAll = nullptr;
    QToolButton* btnGroup = nullptr;
    QToolButton* btnMoreTools = nullptr;
    TMarkerBar* pbMarkers = nullptr;
    QLabel* imStartAt_pr = nullptr;
    QLabel* imStopAt_pr = nullptr;
    QWidget* paKeyboard = nullptr;
    TKeyboardStrip* imKeyboard = nullptr;
    QToolButton* btnZoomOut = nullptr;
    QToolButton* btnZoomIn = nullptr;
    TNoteGrid* ScrollBox1 = nullptr;
    TOverviewStrip* pbAllNotes = nullptr;
    QTabWidget* PRPageControl = nullptr;
    TEditNoteFrame* EditNoteFrame = nullptr;
    // Controls of the other pages that this window's commands set.
    std::array<QToolButton*, 9> lengthButtons{}; // btn1_1 .. btn1_32
    QToolButton* btnOther = nullptr;
    QCheckBox* cbDotted = nullptr;
    // "Copy / Paste"
    QLabel* stSelectedHint = nullptr;
    std::array<QRadioButton*, 3> rbBuf{}; // rbBuf_1 .. rbBuf_3
    QRadioButton* rbClipboard = nullptr;
    std::array<QLabel*, 3> stBuf{}; // stBuf1 .. stBuf3
    QLabel* stClipboard = nullptr;
    QPushButton* btnCopyNow = nullptr;
    QPushButton* btnPasteNow = nullptr;
    QCheckBox* cbCopyNotes = nullptr;
    QCheckBox* cbCopyProgs = nullptr;
    QCheckBox* cbCopyCtrls = nullptr;
    QCheckBox* cbCopyCurrCtrl = nullptr;
    QLabel* laCurrentCtrl = nullptr;
    // "Batch edit"
    QComboBox* rgWhichEvents = nullptr;
    QPushButton* btnDeleteNotes = nullptr;
    QComboBox* cbNoteLengths = nullptr;
    QCheckBox* cbDot = nullptr;
    QSpinBox* edLength = nullptr;
    QPushButton* btnChangeLength = nullptr;
    QSpinBox* edVelocity = nullptr;
    QPushButton* btnVelocity = nullptr;
    QSpinBox* edVelAddSub = nullptr;
    QPushButton* btnVelAddSub = nullptr;
    QSpinBox* edNote = nullptr;
    QPushButton* btnMoveUpDn = nullptr;
    QCheckBox* cbApplyToAll = nullptr;
    // "Edit track"
    QSpinBox* spedShiftBars = nullptr;
    QSpinBox* spedShiftBeats = nullptr;
    QSpinBox* spedShiftTicks = nullptr;
    QRadioButton* rbShiftBack = nullptr;
    QRadioButton* rbShiftForw = nullptr;
    QRadioButton* rbMoveAll = nullptr;
    QRadioButton* rbMoveBelowLimit = nullptr;
    QRadioButton* rbMoveAboveLimit = nullptr;
    QCheckBox* cbMoveAll = nullptr;
    QSpinBox* spedLimitBar = nullptr;
    QSpinBox* spedLimitBeat = nullptr;
    QSpinBox* spedLimitTicks = nullptr;
    QPushButton* btnApplyShift = nullptr;
    QLineEdit* edStretchAmount = nullptr;
    QPushButton* btnApplyStretch = nullptr;
    QCheckBox* cbStretchAll = nullptr;
    QCheckBox* cbChangedBPM = nullptr;
    QSpinBox* spedPPQN = nullptr;
    QPushButton* btnChangeBPM_PPQN = nullptr;
    QLabel* stPatchName = nullptr;
    QLabel* stTrackSize = nullptr;
    QLabel* stNumUndos = nullptr;
    QSlider* tbHorizZoom = nullptr;
    QComboBox* cbHorizZoom = nullptr;
    QComboBox* cbVertZoom = nullptr;
    QSlider* tbGridSize = nullptr;
    QComboBox* cbScrollTo = nullptr;
    QComboBox* cbScrollMode = nullptr;
    TScalePanel* ScalePanel = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* DelSelected = nullptr;
    QAction* Snap2Grid = nullptr;
    QAction* ShowKeyInfo1 = nullptr;
    QAction* mnuBlackIsDark = nullptr;

  signals:
    // The edit track changed (the event list and the controller lane show it).
    void editTrackChanged(int track);
    // The selection of the edit track changed: the number of selected events.
    void selectionChanged(int count);
    // The cursor moved (the limit edits of the note tools follow).
    void cursorMoved(uint32_t tick);
    // The view scrolled or zoomed horizontally (the controller lane follows).
    void viewChanged();
    // A note was picked in the grid: the event list shows it.
    void selectedNoteChanged(int track);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLeftColumn();
    void BuildRightArea(QWidget* area);
    void BuildPages();
    void BuildCopyPage(QWidget* page);
    void BuildBatchPage(QWidget* page);
    void BuildTrackPage(QWidget* page);
    void ConnectToolPages();
    // Batch helpers (PianoRollBatch.cpp).
    std::vector<int> BatchTracks(bool allTracks) const;
    void AfterBatch(int track);
    void BuildBottomPanel();
    void BuildPopupMenu();
    void ConnectControls();
    void ApplySettings();
    void WriteSetting(const char* section, const char* key, bool value);
    void WriteSetting(const char* section, const char* key, int value);
    void Status(int panel, const QString& text);
    bool Playing() const;
    void ShowUndoDepth(int track);
    void RefreshLongestNotes();
    void FollowStep(const editors::FollowStep& step);
    void MoveOverviewFrame();
    // Mouse editing helpers (PianoRollMouse.cpp).
    void PressOnNote(int t, const NoteHit& hit, Qt::KeyboardModifiers shift, int64_t x, int y);
    void InsertNoteAt(int t, Qt::KeyboardModifiers shift, int64_t x, int y);
    void ReleaseDrag(int t, int64_t x, int y);
    void ReleaseRubberBand(int t);
    void HoverInfo(int64_t x, int y);
    void ShowFreeNote(int t, int64_t x1, int top, int64_t width, int height);
    void Set_CursorPos(int64_t x);
    bool BeginGesture(int t);
    void EndGesture(bool changed);
    bool SnapOn(Qt::KeyboardModifiers shift) const;
    int LengthButtonDown() const;
    void ShowKeyHint(const QString& text, int64_t gridX, int gridY);

    std::string settingsFile_;
    mainwindow::SongDocument& doc_;
    PianoRollHooks hooks_;
    PianoRollSettings settings_;
    RollGeometry geometry_;
    PlayRangePort defaultRange_;
    KeyboardPort defaultKeyboard_;
    PlayRangePort* range_ = &defaultRange_;
    KeyboardPort* keyboard_ = &defaultKeyboard_;
    PlayPositionSource* positionSource_ = nullptr;
    PlayClock* clock_ = nullptr;
    PlayFollower follower_;
    QTimer* followTimer_ = nullptr;
    std::optional<mainwindow::TrackEdit> gesture_; // the edit of the press being handled
    bool gestureChanged_ = false;
    int32_t dragWhen_ = 0; // where a dragged note starts, until the release
    int64_t lastMoveX_ = INT64_MIN;
    int lastMoveY_ = INT32_MIN;
    int editTrackTag_ = 0;
    uint16_t scalePitchClasses_ = 0;
    std::vector<int32_t> longestNotes_; // by track, for the painters' walks
    bool initDone_ = false;
    bool following_ = false; // a song plays to the speakers and the view follows it
    bool moveBusy_ = false;
    int markGrabX_ = 0;
    int lastKeyX_ = -1, lastKeyY_ = -1;
    BbtEdits* limitTime_ = nullptr;   // the limit position of "Edit track"
    BbtEdits* shiftAmount_ = nullptr; // the shift amount of "Edit track"
    int currentCtrlKind_ = 0;         // laCurrentCtrl's tag
};

// The program's piano roll while it exists.
inline TPianoRollForm* PianoRollForm = nullptr;

} // namespace editors::ui
