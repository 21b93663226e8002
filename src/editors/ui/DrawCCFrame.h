#pragma once
// The controller lane on the piano roll's "Controllers" page: the edit track's events of one kind
// (a controller, program changes, channel pressure, pitch wheel, tempo or note velocity) as bars on
// the grid's time axis, drawn anew as a line or a free-hand curve, erased, marked for copying or
// selected for the event list. Its program pop-up also serves the main window's program button.
//
// A stroke is one edit of the track (one undo step): the events of the kind under it go, the new
// ones are merged in at once. The lane's picture is kept between repaints, so a drag only draws
// its preview over it.
#include "editors/ControllerLane.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QToolButton;

namespace editors::ui {

class TPianoRollForm;

struct DrawCCHooks
{
    std::function<void(int panel, const QString&)> statusText;
    std::function<int()> focusedTrack; // the main grid's focused track (0: none)
    std::function<void(int track)> setTracksInfoGridRow;
    std::function<void()> showEventsPage; // the main window shows the event list
    std::function<void(int track, size_t event)> showEventInList;
    std::function<bool()> channelNumbersFromOne;        // program numbers shown from 1
    std::function<void(int program)> mainProgramChosen; // an item of the main window's program menu
    // Chooses from the program pop-up at a point of the lane (tests answer it; default: the menu).
    std::function<std::optional<int>(QMenu& menu, QPoint at)> popUp;
};

enum DrawType : int { dtLine, dtCurve, dtErase, dtCopy, dtSelection };

class TDrawCCFrame : public QWidget
{
    Q_OBJECT
  public:
    TDrawCCFrame(TPianoRollForm& roll, QWidget* parent = nullptr);

    DrawCCHooks& Hooks() { return hooks_; }
    int Kind() const { return kind_; }

    // Makes a kind current (its menu item checked, captions, the piano roll's copy option).
    void ControllerMenuClick(int kind);
    // Left or Right over the kind button: true when the key was used.
    bool FormKeyUp(int key);
    void cbDrawtypeChange();
    // A stroke in the drawing area's coordinates.
    void pbControllerMouseDown(int x, int y);
    void pbControllerMouseMove(int x, int y);
    void pbControllerMouseUp();
    void udEventNrClick();
    // Fills a program pop-up for the focused track; forLane: its items set NewProgNum, else they
    // go to the main window's program button.
    void pmMidiProgsPopup(QMenu& menu, bool forLane);
    void SetwindowheightClick(int height);
    void LocktothissizeClick(bool locked);
    // The drawing area starts where the grid's time axis starts.
    void AlignControllerLane();
    // The song, the track or the view changed: the lane's picture is made again.
    void Invalidate();
    // The lane's picture (tests look at it).
    QImage Render();
    // The height values are measured against: the drawing area's height - 4.
    int ValueHeight() const;

    int NewProgNum = 255;
    bool CCMouseIsDown = false;
    std::vector<LanePoint> CC; // the curve's points
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

    // ---- components ----
    QWidget* Panel1 = nullptr;
    QToolButton* btnControllers = nullptr;
    QMenu* pmControllers = nullptr;
    QLabel* stCurrCC = nullptr;
    QSpinBox* udEventNr = nullptr;
    QComboBox* cbDrawtype = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* pbYLabels = nullptr;
    QWidget* pbController = nullptr;
    QMenu* pmWindowSize = nullptr;
    QAction* Locktothissize = nullptr;

    // Painting (called by the two areas).
    void PaintLane(QPainter& p, const QRect& clip);
    void PaintLabels(QPainter& p);
    void PaintPreview(QPainter& p);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void StepKind(bool right);
    void ShowOtherEvents(QPainter& p, int track);
    void FinishBand(int t, bool copy);
    void FinishDrawing(int t);
    std::optional<int> AskProgram(QPoint at);
    std::optional<int> AskBank(QPoint at);
    LaneStroke StrokeOf() const;
    int DrawTypeNow() const;

    TPianoRollForm& roll_;
    DrawCCHooks hooks_;
    int kind_ = lkNoteVelocity;
    bool kindButtonEntered_ = false;
    std::vector<QAction*> kindItems_;
    QImage picture_; // the lane without the stroke preview
    bool pictureValid_ = false;
};

inline TDrawCCFrame* DrawCCFrame = nullptr;

} // namespace editors::ui
