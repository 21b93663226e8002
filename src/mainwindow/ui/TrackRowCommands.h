#pragma once
// The commands that add and remove track rows and set a track's channel and MIDI-out port: the
// tool buttons "New track", "Add layer" and "Delete track", their track-menu items, the "CHN"
// header's channel menu with "Change Midi Channel slot", and the "MIDI Out" menu. The table work
// is the core's (TrackRows.h); here are the questions, the note-range window and the focus.
#include "mainwindow/TrackRows.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;

namespace mainwindow::ui {

class TMainForm;

// "Copy notes": the note ranges of a copy or split ("60-72, 36").
class TFormCopyNotesRange : public QDialog
{
    Q_OBJECT
  public:
    explicit TFormCopyNotesRange(QWidget* parent = nullptr);
    QLineEdit* Edit = nullptr;
};

class TRowCommands : public QObject
{
    Q_OBJECT
  public:
    explicit TRowCommands(TMainForm& form);
    ~TRowCommands() override;

    // Who asked for the new track: a button, the merge/split window, or a caller without one
    // (the piano roll's add-track button).
    enum class Sender { Button, Split, Merge, None };
    // The new track's row, or 0 when none was added.
    int NewMidiTrack1Click(Sender sender = Sender::Button);
    int btnAddTrackLayerClick();
    void Deletetrack1Click();
    void ChannelSlot1Click();
    void SetMidiChnl(int channel); // -1: "None"
    void MidiOutPortOFFClick(int port);

    QMenu* ChannelMenu() const { return pmMidiChnl_; }
    QMenu* MidiOutMenu() const { return pmMidiOut_; }

    // Tests and other windows: the note-range window's answer (none: Cancel), the program the
    // controller lane offers for new tracks, the program chooser of a new track, the MIDI-out
    // devices, and the split's range text.
    std::function<std::optional<QString>()> askNoteRanges;
    std::function<int()> newProgramNumber;
    std::function<void()> chooseProgram;
    std::function<std::vector<std::string>()> midiOutDevices;
    QString splitRanges;

  private:
    class Host;
    void BuildMenus();
    void pmMidiChnlPopup();
    void pmMidiOutPopup();
    std::vector<int> SelectedTracks() const;
    void StopPlayback();
    bool CreateTrackMarkers() const;

    TMainForm& form_;
    std::unique_ptr<Host> host_;
    QMenu* pmMidiChnl_ = nullptr;
    QMenu* pmMidiOut_ = nullptr;
    QAction* channelNone_ = nullptr;
    std::vector<QAction*> channelItems_; // 0..31
};

} // namespace mainwindow::ui
