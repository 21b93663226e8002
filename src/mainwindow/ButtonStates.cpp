/*
 * Turns one snapshot of the focused track and the play state into name and state pairs, keeping
 * nothing between calls. Effect buttons come first because they need no track. Without a track a
 * short list of disabled controls ends the work; otherwise a few combined conditions decide the
 * full set. A control that a path does not list gets no new state from that call.
 */
#include "mainwindow/ButtonStates.h"

namespace mainwindow {

std::vector<ButtonState> ComputeButtonStates(const ButtonTrack& track, const ButtonPlayState& play)
{
    std::vector<ButtonState> s;
    const bool effects = play.numVstEffects > 0;
    for (std::string_view name : {"SynthForm.btnVSTBus", "SynthForm.btnDropEffect",
                                  "SynthForm.btnBypassAllEffects", "SynthForm.btnDropALLEffects"})
        s.emplace_back(name, effects);
    const bool saving = !play.previewPlaying; // a preview is not the user's song
    // Needed for the early return below, which never reaches the later btnSaveArr entry; with a
    // track the name occurs twice, false both times.
    if (!saving) s.emplace_back("btnSaveArr", false);

    if (!track.exists) {
        for (std::string_view name :
             {"AssignVSTInstrument1", "btnAssignVSTi", "btnSelSF2File", "btnSelPreset", "btnMidiChnlSlot",
              "btnArmForRec", "btnDeletetrack", "btnAddLayer", "ArmForRecording1", "btnPlaySolo",
              "btnDeleteTrack", "btnShowKeyBoard", "btnTrackExtras1"})
            s.emplace_back(name, false);
        return s;
    }

    // A channel of -1 means no MIDI row, and an audio row is excluded whatever channel it carries.
    const bool midiRow = !track.audio && track.midiChnl >= 0;
    const bool synthRow = midiRow && track.midiOutPort == 0 && !track.simpleTrack;
    const bool busy = play.isPlaying || play.liveInput;
    // Not the opposite of busy: a playing song whose engine is being stopped is both.
    const bool quiet = play.stopping || !play.engineExists || play.engineLive;
    const bool file = play.fileOpen;
    const bool newTrack = saving && !busy;

    s.emplace_back("btnPlayAll", file);
    // While an engine exists these three are not listed. Port -1 passes the test, -2 leaves only
    // playing to a file.
    if (!play.engineExists) {
        s.emplace_back("btnPlayToFile", file);
        s.emplace_back("btnPlayToLine", file && play.audioOutputPort >= -1);
        s.emplace_back("btnPlayToBoth", file && play.audioOutputPort >= -1);
    }
    for (std::string_view name : {"btnSaveArr", "SaveArrangement1", "SaveArrangementAs"})
        s.emplace_back(name, saving);
    for (std::string_view name : {"btnNewTrack", "Newmidifile1", "btnNewAudioTrack", "btnNewMidiTrack"})
        s.emplace_back(name, newTrack);
    s.emplace_back("Originaltrackorder1", saving && !play.liveInput);
    s.emplace_back("SaveMIDIfileas1", saving && file && newTrack);
    s.emplace_back("ReOpenMIDIfile", saving && file);
    s.emplace_back("OpenExternalEditor", saving && file);
    s.emplace_back("SynthForm.btnPlay", file);
    s.emplace_back("SynthForm.udBPMFine", file);
    s.emplace_back("mnuSaveMIDIinArr", saving && !play.arrHasMidiData && !play.liveInput);
    for (std::string_view name : {"btnDeleteTrack", "Deletetrack1", "btnDeletetrack"})
        s.emplace_back(name, !busy);
    // A row that has a VSTi keeps this enabled while a song runs; one without waits for quiet.
    // btnSelSF2File below mirrors it: there the row without a VSTi is the one that need not wait.
    const bool vsti = synthRow && (track.hasVsti || quiet);
    s.emplace_back("AssignVSTInstrument1", vsti);
    s.emplace_back("btnAssignVSTi", vsti);
    s.emplace_back("btnMidiOutPort", midiRow);
    s.emplace_back("btnVstBus", effects);
    s.emplace_back("btnPSM", synthRow);
    s.emplace_back("btnSelPreset", synthRow);
    s.emplace_back("btnSelSF2File", synthRow && (!track.hasVsti || quiet));
    s.emplace_back("ArmForRecording1", track.armable);
    for (std::string_view name : {"btnArmForRec", "btnChangeAudioTrack", "Changeaudiotrack1"})
        s.emplace_back(name, track.armable && !play.liveInput);
    // Tests the channel itself instead of midiRow, so an audio row with a channel qualifies too.
    s.emplace_back("btnMidiProg", track.midiChnl >= 0 && !play.isPlaying && !play.liveInput);
    s.emplace_back("btnMidiChannel", midiRow && !busy && !track.multiChnl);
    s.emplace_back("btnBanks", midiRow && !play.isPlaying);
    s.emplace_back("btnShowKeyBoard", midiRow && !play.isPlaying);
    s.emplace_back("btnPlaySolo", midiRow);
    for (std::string_view name : {"btnAddLayer", "Newmiditracklayer1"})
        s.emplace_back(name, midiRow && !busy);
    s.emplace_back("btnTrackExtras1", midiRow || track.audio);
    s.emplace_back("mnuQuillet", !track.hasVsti && !play.isPlaying);
    s.emplace_back("btnQuillet", !track.hasVsti && !play.isPlaying);
    s.emplace_back("pmTrackExtras", play.tracksPage && midiRow);
    return s;
}

} // namespace mainwindow
