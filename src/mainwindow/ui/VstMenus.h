#pragma once
// The main window's VST commands: the "VSTi" header button's instrument menu with an instance
// submenu per instrument, "Manage VST instruments", "Remove instrument from track", "Assign VST
// Instrument" (Ctrl+F3); the "FxBus" header button's bus menu, "Remove VST Fx bus" and the hidden
// add/drop-effect keys (Ctrl+E, Ctrl+Alt+E). LinkVstRack also ties the synth panel's VST rack to
// the main window: selection, change marks, the grid's instrument texts, the refusal of chain
// edits during a render to one file per channel, and the release of every plug-in at close.
#include <QObject>

class QMenu;

namespace playback::ui {
class TSynthForm;
}

namespace mainwindow::ui {

class TMainForm;
class TTransport;

class TVstMenus : public QObject
{
    Q_OBJECT
  public:
    TVstMenus(TMainForm& form, playback::ui::TSynthForm& panel);

    void pmVSTInstrPopup();
    void pmAssignVSTInstrument(int row, int tag);
    void AssignVSTi();
    void ManageVSTinstrumentsClick();
    void RemoveVSTIfromTrackClick();
    void pmVSTBusClick(int bus);
    void RemoveVSTbusClick();
    void AddVSTEffectClick();
    void DropVSTEffectClick();

    QMenu* pmVSTInstr = nullptr;
    QMenu* pmVSTBuses = nullptr;

  private:
    std::vector<int> SelectedTracks() const;

    TMainForm& form_;
    playback::ui::TSynthForm& panel_;
};

// Installs the menus and the links; called once the synth panel and the transport exist.
void LinkVstRack(TMainForm& form, playback::ui::TSynthForm& panel, TTransport& transport);

} // namespace mainwindow::ui
