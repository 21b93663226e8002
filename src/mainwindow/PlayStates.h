#pragma once
// The two play states of every track, whether its notes sound and whether its events are
// processed at all, with the mute, inactivate, solo and restore commands of the tracks page.
// The arrangement's defaults (DefPlay, DefActive) are never changed here.
#include <vector>

namespace mainwindow {

// Which tracks a command acts on: the selected ones when Ctrl or Shift was held, else the
// focused one (none when it is not above 0).
struct TrackChoice
{
    int focused = 0;
    bool modifierHeld = false;
    std::vector<int> selected; // tracks for which the grid reports a selection
};

class PlayStatesHost
{
  public:
    virtual ~PlayStatesHost() = default;
    virtual bool EngineExists() { return false; }
    virtual bool EnginePlaying() { return false; }
    // The engine releases the sounding notes of a track that stops sounding.
    virtual void AllTrackNotesOff(int /*track*/) {}
    // Mute boxes follow the tracks' states (without raising their commands), the grid, the
    // all-notes strip and the track buttons are refreshed.
    virtual void SetTracksCheckedStatus() {}
    // The piano roll page is shown: it and the all-notes strip are repainted.
    virtual void RepaintPianoRoll() {}
    virtual void ShowTrackActivity() {}
    // The track edit window's "Mute" button.
    virtual void SetEditMuteButton(bool /*down*/) {}
    // The settings' "Double-click on track" choice is "Will change the solo status".
    virtual bool DoubleClickSolos() { return false; }
};

PlayStatesHost& PlayStatesHostNow();
void SetPlayStatesHost(PlayStatesHost* host);

void SwitchStatus(int track);
void SwitchActivation(int track);

// Mute (or, with inactivate, the activation command) on the chosen tracks. fromEditMuteButton:
// the track edit window's button gave the command and shows its own state.
void MuteTracksClick(const TrackChoice& choice, bool inactivate, bool fromEditMuteButton = false);
void SoloClick(const TrackChoice& choice);
void ShowAllClick();
void TrackInfoGridDblClick(const TrackChoice& choice);

// The start list's index before a solo selected "Track %d" (the list's Tag).
inline int StartMarkersTag = -1;

} // namespace mainwindow
