#pragma once
// "Add new event": builds one event for the track the event list shows and inserts it in time
// order: a note, a controller, a program change, a text meta event (text, track name, instrument,
// marker) or, on track 1 only, a tempo, time signature, key signature, copyright or lyrics event.
//
//   NewEventStart start{bar, beat, tick, note, vel, length, hasSelectedNote};
//   if (dialog.ShowFor(t, start) == QDialog::Accepted) ...   // the event is in the track
#include "editors/ui/BbtEdits.h"
#include "song/TrackTable.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace mainwindow {
class SongDocument;
}

namespace editors::ui {

// Where the dialog starts: the event list's position and note edits.
struct NewEventStart
{
    int bar = 1, beat = 1, tick = 0;
    int note = 60, velocity = 100;
    int32_t length = 0;
    bool fromSelectedNote = false; // take note, velocity and length from here
};

class TNewEventFrm : public QDialog
{
    Q_OBJECT
  public:
    TNewEventFrm(mainwindow::SongDocument& document, QWidget* parent = nullptr);

    // Sets the dialog up for track t and shows it modally.
    int ShowFor(int track, const NewEventStart& start);
    // The same set-up without showing (tests drive the controls, then press "Add").
    void Prepare(int track, const NewEventStart& start);
    // After an event was added (the synth panel's play range).
    std::function<void()> added;

    void PageControl1Change();
    void lbControllersClick();
    void rbTextClick(QRadioButton* sender);
    void rbTempoClick(QRadioButton* sender);
    void cbNoteLengthsChange();
    void btnAddClick();
    int Track() const { return track_; }
    uint32_t lastTimeSign = 0;

    QSpinBox* spedBar = nullptr;
    QSpinBox* spedBeat = nullptr;
    QSpinBox* spedTicks = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QSpinBox* spedNote = nullptr;
    QSpinBox* spedVel = nullptr;
    QSpinBox* spedLength = nullptr;
    QComboBox* cbNoteLengths = nullptr;
    QCheckBox* cbDot = nullptr;
    QListWidget* lbControllers = nullptr;
    QSpinBox* spedCTRLValue = nullptr;
    QListWidget* lbMidiProgs = nullptr;
    QRadioButton* rbText = nullptr;
    QRadioButton* rbTrackname = nullptr;
    QRadioButton* rbInstrument = nullptr;
    QRadioButton* rbMarker = nullptr;
    QGroupBox* gbTrack1 = nullptr;
    QRadioButton* rbTempo = nullptr;
    QDoubleSpinBox* spedTempo = nullptr;
    QRadioButton* rbTimeSign = nullptr;
    QSpinBox* spedTimeSign1 = nullptr;
    QComboBox* cbTimeSign2 = nullptr;
    QRadioButton* rbKeySign = nullptr;
    QComboBox* cbKey = nullptr;
    QComboBox* cbMajMin = nullptr;
    QRadioButton* rbCopyright = nullptr;
    QRadioButton* rbLyrics = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    QWidget* BuildNotePage();
    QWidget* BuildControllerPage();
    QWidget* BuildProgramPage();
    QWidget* BuildMetaPage();
    void ConnectControls();
    void SetDefault();
    void CheckOption(QRadioButton* option);
    bool AnyMetaChecked() const;
    std::optional<song::TrackDataRec> BuildEvent();
    std::optional<double> TypedTempo() const;

    mainwindow::SongDocument& doc_;
    QString typedTempo_;
    BbtEdits* time_ = nullptr;
    int track_ = 0;
    std::vector<int> programOfItem_;
    std::vector<int32_t> lengthTicks_;
};

inline TNewEventFrm* NewEventFrm = nullptr;

} // namespace editors::ui
