// The enabled state of the track and play commands over track kinds and play states.
#include "mainwindow/ButtonStates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace mainwindow;

namespace {

// Checks ComputeButtonStates by comparing the name and enabled pairs it returns with expected
// values. States collects the pairs in a map, so a test can tell a command that is switched off
// from one that the result does not mention at all. MidiTrack and Idle give a plain starting
// point, and the cases change the fields they are about. The first test runs a table of track
// kinds against play states; the second looks at a missing track, file or output device, a running
// engine and a preview.
std::map<std::string, bool> States(const ButtonTrack& track, const ButtonPlayState& play)
{
    std::map<std::string, bool> m;
    // A name returned twice would keep its last value here.
    for (const auto& [name, on] : ComputeButtonStates(track, play))
        m[std::string(name)] = on;
    return m;
}

// Channel 0 is a real channel; the case without one uses -1. Fields not set here keep the defaults
// of ButtonTrack.
ButtonTrack MidiTrack()
{
    ButtonTrack t;
    t.exists = true;
    t.midiChnl = 0;
    return t;
}

// Nothing plays and no engine exists, because those fields keep their defaults.
ButtonPlayState Idle()
{
    ButtonPlayState p;
    p.fileOpen = true;
    p.tracksPage = true;
    return p;
}

} // namespace

TEST(ButtonStates, TrackKindsAndPlayStates)
{
    ButtonTrack midi = MidiTrack();
    ButtonTrack audio = MidiTrack();
    audio.audio = true;
    audio.armable = true;
    ButtonTrack port = MidiTrack();
    port.midiOutPort = 2;
    ButtonTrack meta = MidiTrack();
    meta.simpleTrack = true;
    ButtonTrack vsti = MidiTrack();
    vsti.hasVsti = true;
    ButtonTrack noChannel = MidiTrack();
    noChannel.midiChnl = -1;

    ButtonPlayState idle = Idle();
    ButtonPlayState playing = Idle();
    // Both flags go on together; an engine that exists without playing is checked in the second
    // test.
    playing.isPlaying = playing.engineExists = true;
    ButtonPlayState live = Idle();
    live.liveInput = live.engineExists = live.engineLive = true;
    // Copied from playing, so isPlaying and engineExists stay on. The "midi stopping" case thus
    // shows that stopping alone brings btnAssignVSTi back.
    ButtonPlayState stopping = playing;
    stopping.stopping = true;

    struct Case
    {
        const char* what;
        ButtonTrack track;
        ButtonPlayState play;
        // Holds just the commands that matter to the case; others in the result are not compared.
        std::map<std::string, bool> expect;
    };
    const Case cases[] = {
        {"midi idle",
         midi,
         idle,
         {{"btnSelSF2File", true},
          {"btnSelPreset", true},
          {"btnAssignVSTi", true},
          {"btnMidiProg", true},
          {"btnMidiChannel", true},
          {"btnAddLayer", true},
          {"btnDeleteTrack", true},
          {"btnNewTrack", true},
          {"btnPlayToLine", true},
          {"ArmForRecording1", false},
          {"mnuQuillet", true},
          {"pmTrackExtras", true}}},
        {"midi playing",
         midi,
         playing,
         {{"btnSelSF2File", true},
          {"btnAssignVSTi", false},
          {"btnSelPreset", true},
          {"btnMidiProg", false},
          {"btnBanks", false},
          {"btnMidiChannel", false},
          {"btnAddLayer", false},
          {"btnDeleteTrack", false},
          {"btnNewTrack", false},
          {"btnPlaySolo", true},
          {"mnuQuillet", false}}},
        {"midi stopping", midi, stopping, {{"btnSelSF2File", true}, {"btnAssignVSTi", true}}},
        {"midi live input",
         midi,
         live,
         {{"btnSelSF2File", true},
          {"btnMidiProg", false},
          {"btnMidiChannel", false},
          {"btnBanks", true},
          {"Originaltrackorder1", false},
          {"mnuSaveMIDIinArr", false}}},
        {"vsti playing",
         vsti,
         playing,
         {{"btnAssignVSTi", true}, {"btnSelSF2File", false}, {"mnuQuillet", false}, {"btnQuillet", false}}},
        {"midi-out port",
         port,
         idle,
         {{"btnSelSF2File", false},
          {"btnSelPreset", false},
          {"btnPSM", false},
          {"btnMidiOutPort", true},
          {"btnMidiChannel", true}}},
        {"meta track",
         meta,
         idle,
         {{"btnSelSF2File", false}, {"btnMidiOutPort", true}, {"btnPlaySolo", true}}},
        {"no channel",
         noChannel,
         idle,
         {{"btnMidiProg", false},
          {"btnMidiOutPort", false},
          {"btnTrackExtras1", false},
          {"btnAddLayer", false}}},
        {"audio",
         audio,
         idle,
         {{"ArmForRecording1", true},
          {"btnArmForRec", true},
          {"btnSelSF2File", false},
          {"btnMidiChannel", false},
          {"btnTrackExtras1", true},
          {"pmTrackExtras", false}}},
        {"audio live", audio, live, {{"ArmForRecording1", true}, {"btnArmForRec", false}}},
    };
    for (const Case& c : cases) {
        const auto states = States(c.track, c.play);
        for (const auto& [name, on] : c.expect) {
            // Comes before at(), which would throw on a missing name and lose the message that
            // tells the case and the command.
            ASSERT_TRUE(states.count(name)) << c.what << ": " << name;
            EXPECT_EQ(states.at(name), on) << c.what << ": " << name;
        }
    }
}

TEST(ButtonStates, NoTrackFileAndEngine)
{
    // Without a focused track only the track commands go off; nothing else is touched.
    const auto none = States(ButtonTrack{}, Idle());
    // at() throws when the name is missing, so these two lines also require the commands to be
    // reported, as off.
    EXPECT_FALSE(none.at("btnDeleteTrack"));
    EXPECT_FALSE(none.at("btnShowKeyBoard"));
    // Absent is not the same as off: the caller gets no entry for these commands and has nothing
    // to apply.
    EXPECT_FALSE(none.count("btnNewTrack"));
    EXPECT_FALSE(none.count("btnPlayAll"));

    ButtonPlayState noFile = Idle();
    noFile.fileOpen = false;
    noFile.audioOutputPort = -2;
    auto s = States(MidiTrack(), noFile);
    EXPECT_FALSE(s.at("btnPlayAll"));
    EXPECT_FALSE(s.at("SynthForm.btnPlay"));
    EXPECT_FALSE(s.at("ReOpenMIDIfile"));
    // The same port value with a file open: playing to a file stays possible, playing to the line
    // does not.
    ButtonPlayState noDevice = Idle();
    noDevice.audioOutputPort = -2;
    s = States(MidiTrack(), noDevice);
    EXPECT_TRUE(s.at("btnPlayToFile"));
    EXPECT_FALSE(s.at("btnPlayToLine"));
    // The play buttons belong to the transport while an engine runs.
    ButtonPlayState engine = Idle();
    // isPlaying stays off, so the existence of the engine is enough to drop the entry.
    engine.engineExists = true;
    EXPECT_FALSE(States(MidiTrack(), engine).count("btnPlayToFile"));

    ButtonPlayState preview = Idle();
    preview.previewPlaying = true;
    // With two effects the effect commands stay on, while the preview turns off saving and adding
    // tracks.
    preview.numVstEffects = 2;
    s = States(MidiTrack(), preview);
    EXPECT_FALSE(s.at("btnSaveArr"));
    EXPECT_FALSE(s.at("btnNewTrack"));
    EXPECT_FALSE(s.at("SaveMIDIfileas1"));
    EXPECT_TRUE(s.at("btnVstBus"));
    EXPECT_TRUE(s.at("SynthForm.btnDropALLEffects"));
}
