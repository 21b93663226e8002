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

// What the play-state commands ask of the windows and the engine (abstract: the track commands
// answer; BatchPlayStatesHost answers as a run without windows).
class PlayStatesHost
{
  public:
    virtual ~PlayStatesHost() = default;
    virtual bool EngineExists() = 0;
    virtual bool EnginePlaying() = 0;
    // The engine releases the sounding notes of a track that stops sounding.
    virtual void AllTrackNotesOff(int track) = 0;
    // Mute boxes follow the tracks' states (without raising their commands), the grid, the
    // all-notes strip and the track buttons are refreshed.
    virtual void SetTracksCheckedStatus() = 0;
    // The piano roll page is shown: it and the all-notes strip are repainted.
    virtual void RepaintPianoRoll() = 0;
    virtual void ShowTrackActivity() = 0;
    // The track edit window's "Mute" button.
    virtual void SetEditMuteButton(bool down) = 0;
    // The settings' "Double-click on track" choice is "Will change the solo status".
    virtual bool DoubleClickSolos() = 0;
};

class BatchPlayStatesHost : public PlayStatesHost
{
  public:
    bool EngineExists() override { return false; }
    bool EnginePlaying() override { return false; }
    void AllTrackNotesOff(int) override {}
    void SetTracksCheckedStatus() override {}
    void RepaintPianoRoll() override {}
    void ShowTrackActivity() override {}
    void SetEditMuteButton(bool) override {}
    bool DoubleClickSolos() override { return false; }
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
