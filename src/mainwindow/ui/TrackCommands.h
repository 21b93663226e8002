#pragma once
// The track commands of the tracks page: the play states (mute, inactivate, solo, restore
// defaults) from the track pop-up menu, its hidden F7-F9 items, the tool buttons "Play solo" and
// "Play all", the mute boxes and a double-click in the grid; the pitch-method menu of the "PSM"
// header button; and the grid's context menu, which is the track pop-up menu pmTracksInfo.
#include <QKeySequence>
#include <QObject>

#include <functional>
#include <vector>

class QAction;

#include "mainwindow/PlayStates.h"

namespace mainwindow::ui {

class TMainForm;

// A key of the tracks page without a menu item (a hidden item): it acts only while that page shows.
QAction* AddTracksPageKey(TMainForm& form, const char* name, const QKeySequence& key, QObject* context,
                          std::function<void()> run);

class TTrackCommands : public QObject
{
    Q_OBJECT
  public:
    // extraItems: commands of other parts that belong in the track pop-up menu: "Assign SoundFont
    // file" and "Assign Preset", which the grid's "SF2 File" and "SF2 Preset" buttons give too.
    TTrackCommands(TMainForm& form, const std::vector<QAction*>& extraItems);
    ~TTrackCommands() override;

    // The tracks a command acts on: the selected ones with Ctrl or Shift held, else the focused one.
    TrackChoice Choice() const;

    void MuteTracksClick(bool inactivate);
    void SoloClick();
    void ShowAllClick();
    void TrackMuteBoxClick(int track);
    void TrackInfoGridDblClick();
    void pmPSMClick(int method);

  private:
    class StatesHost;
    QAction* Item(const char* name, const char* caption, const QKeySequence& key, std::function<void()> run);

    TMainForm& form_;
    StatesHost* host_;
};

} // namespace mainwindow::ui
