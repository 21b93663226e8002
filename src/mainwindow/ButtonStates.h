#pragma once
// Which commands of the main window, the track edit window, the settings window and the synth
// panel are enabled, as a pure function of the focused track and the play state. The windows
// apply the result to their controls by object name (a name no window has is skipped); a name
// "Window.control" stands for the control of that name inside the window of that name only.
#include <string_view>
#include <utility>
#include <vector>

namespace mainwindow {

// The focused track as the enabling rules see it.
struct ButtonTrack
{
    bool exists = false; // 1..NumTracks
    bool audio = false;
    int midiChnl = -1;
    int midiOutPort = 0;
    bool simpleTrack = false; // only meta events
    bool hasVsti = false;
    bool multiChnl = false;
    bool armable = false; // an audio track, and no other track is armed for recording
};

struct ButtonPlayState
{
    bool isPlaying = false;      // a song plays
    bool liveInput = false;      // live MIDI input is on
    bool engineExists = false;   // any engine runs
    bool engineLive = false;     // ... in a live mode (keyboard, MIDI input)
    bool stopping = false;       // the engine is being stopped: counts as quiet
    bool fileOpen = false;       // MidiFileName is set
    bool previewPlaying = false; // the file browser plays a preview
    bool arrHasMidiData = false;
    bool tracksPage = false;  // the main window shows the tracks page
    int audioOutputPort = -1; // the settings' output port (-2: no device)
    int numVstEffects = 0;    // installed VST effects
};

using ButtonState = std::pair<std::string_view, bool>;

// The states to apply, in order; a control named twice takes the last state.
std::vector<ButtonState> ComputeButtonStates(const ButtonTrack& track, const ButtonPlayState& play);

} // namespace mainwindow
