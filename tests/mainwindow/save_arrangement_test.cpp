// Saving arrangements: the written file read back, the questions and names of a save, failures.
#include "playback/vst/VstBuses.h"
#include "save_fixture.h"

#include "engine/EffectsIni.h"
#include "engine/Equalizer.h"
#include "engine/Reverb.h"
#include "mainwindow/TrackRows.h"
#include "mainwindow/TrackTexts.h"
#include "platform/IniFile.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <cstdlib>

using namespace savetest;
using arrtest::WriteWav;
using mainwindow::SaveArr;
using mainwindow::SaveSender;
using mainwindow::SongFiles;
using song::Tracks;
namespace fs = std::filesystem;

namespace {

// The channel effects go through the engine's records (the open host's default loads them).
using EffectsReadingHost = arrtest::RecordingHost;

void ResetChannelEffects()
{
    for (auto& eq : engine::Equalizers) {
        for (auto& g : eq.Gains)
            g = 0;
        eq.Enabled = false;
    }
    for (auto& r : engine::ReverbSettings)
        r.ResetToDefaults();
}

// What the arrangement keeps of each row (sound sources aside), as text for readable differences.
std::vector<std::string> Rows()
{
    std::vector<std::string> rows;
    for (int t = 1; t <= song::NumTracks; ++t) {
        const song::TrackInfoRec& r = Tracks[t];
        rows.push_back(song::Fmt("%s|%s|ch %d|orig %d|parent %d|vol %d %d|pan %d|tr %d|dyn %d|lpf %d|"
                                 "spread %d %d %d %d|pitch %d|play %d|active %d",
                                 r.TrName.c_str(), r.AudioData ? r.AudioData->FileName.c_str() : "",
                                 r.MidiChnl, r.OrigTrack, r.ParentTrack, r.NewVol, r.NewVolDB, r.NewPan,
                                 r.Transpose, r.VelDyn, r.LPFIlterAmount, r.PanSpreadType,
                                 r.PanSpreadAmountLeft, r.PanSpreadAmountRight, r.PanSpreadNoPan,
                                 r.PerfectPitch, r.Play, r.Active));
    }
    return rows;
}

// The piano roll takes the user markers back from the file (numbers of at least 0).
void ReadUserMarkers(const std::string& file)
{
    platform::MemIniFile arr(file);
    song::FirstNewMarker = song::lbMarkers.Count();
    for (const auto& [key, value] : arr.ReadSectionPairs("Pianoroll Markers"))
        if (key != "Start at" && key != "Stop at") song::lbMarkers.Add(key, std::stoi(value));
}

} // namespace

TEST_F(SaveFixture, RoundTripThroughTheReaderIsExact)
{
    // The session: three MIDI tracks, a layer of the piano on a channel of its own, an audio row.
    song::TrackInfoRec& piano = Tracks[2];
    piano.NewVolDB = -593;
    piano.NewVol = mainwindow::VolFromVolDB(-593);
    piano.NewPan = -40;
    piano.Transpose = 3;
    piano.PanSpreadType = 1;
    piano.PanSpreadAmountLeft = 50;
    piano.PanSpreadAmountRight = 150;
    piano.PanSpreadNoPan = true;
    piano.PerfectPitch = 2;
    piano.TrName = "Grand\npiano"; // a line break in a name must not break the file
    Tracks[3].NewVolDB = 600;
    Tracks[3].NewVol = mainwindow::VolFromVolDB(600);
    Tracks[3].Play = false;
    song::NumTracks = 5;
    mainwindow::CreateLayerTrack(4, 2, 19);
    Tracks[4].NewVolDB = -2400;
    Tracks[4].NewVol = 0;
    Tracks[4].TrName = "Piano layer";
    const std::string wav = (dir / "take.wav").string();
    WriteWav(wav);
    Tracks[5].ResetForOpen(5);
    Tracks[5].MidiChnl = Tracks[5].DefMidiChnl = 16;
    ASSERT_TRUE(mainwindow::Host().LoadAudioTrackFile(5, wav, true));
    Tracks[5].NewPan = 100;
    Tracks[5].Play = false;
    Tracks[5].Active = false;

    song::lbMarkers.Add("Verse", 384);
    song::lbMarkers.Add("Chorus=2", 768);
    song::lbMarkers.Add("Mark 3 [Bar 4]", 1152); // the name the marker bar proposes keeps its brackets
    song::FirstNewMarker = song::lbMarkers.Count() - 3;

    mainwindow::ArrWindowValues& w = saveHost.window;
    w.values.volL = 0.8;
    w.values.volR = 1.25;
    w.values.syncLR = false;
    w.values.bpmFactor = 1.5f;
    w.values.mixerState = 4;
    w.values.maxPolyphony = 512;
    playback::vst::BusRouting.MidiChnlToVSTBus[9] = 3;
    w.values.startMarker = "Verse";
    w.values.stopMarker = "End";
    w.values.useMarkers = false;
    w.values.startBarBeat = std::make_pair(2, 1);
    w.values.stopBarBeat = std::make_pair(9, 3);
    w.values.loop = true;
    w.values.loopCount = 3;
    w.values.melodicScale = "Blues";
    w.values.keySignature = 4;
    w.values.volAutoL = {{0, 90, 0}, {960, 40, 0}};
    w.values.volAutoR = {{0, 80, 0}};
    w.values.bpmAuto = {{384, 0, 1.25f}};
    w.recVolAuto = w.recBPMAuto = true;
    w.focusedTrack = 2;
    w.mainReverb = {30, 60, 2, true};
    ResetChannelEffects();
    engine::Equalizers[3].Gains[0] = 6;
    engine::Equalizers[3].Gains[9] = -4;
    engine::Equalizers[3].Enabled = true;
    engine::ReverbSettings[0].Amount = 25;
    engine::ReverbSettings[0].Enabled = true;
    engine::ReverbSettings[10].Room = 5;

    song::ArrChanged = true;
    ASSERT_TRUE(SaveArr(SaveSender::Button));
    EXPECT_EQ(SongFiles.ArrFilename, ArrName());
    EXPECT_FALSE(song::ArrChanged);
    EXPECT_EQ(saveHost.listsRebuilt, 1); // a new file
    EXPECT_EQ(saveHost.recent, std::vector<std::string>{ArrName()});
    const std::string first = ReadText(ArrName());

    // Forms other programs and older readers rely on.
    EXPECT_NE(first.find("Play Tracks=,1,1,0,1,0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Active Tracks=,1,1,1,1,0\n"), std::string::npos);
    EXPECT_NE(first.find("Tracks order=1,2,3,4,5\n"), std::string::npos);
    EXPECT_NE(first.find("Track 4 extras=0,-40,3,0,0,1,19,255,0,1000,-2400,\n"), std::string::npos);
    EXPECT_NE(first.find("Track 4 parent=2\n"), std::string::npos);
    EXPECT_NE(first.find("Track 5 Audio Data=" + wav + "\n"), std::string::npos);
    EXPECT_NE(first.find("BMP factor=1069547520\n"), std::string::npos);
    EXPECT_NE(first.find("[Pianoroll Markers]\nVerse=384\nChorus 2=768\nMark 3 [Bar 4]=1152\nStart "
                         "at=Verse\nStop at=End\n"),
              std::string::npos);
    EXPECT_NE(first.find("2=Grand piano\n"), std::string::npos);
    EXPECT_NE(first.find("[VST Main X Effects]\nUse mode=0\n"), std::string::npos);
    EXPECT_NE(first.find("Chnl 2=6,0,0,0,0,0,0,0,0,-4,1\n"), std::string::npos);
    EXPECT_NE(first.find("Has midi data=0\n"), std::string::npos);

    // An independent INI reader takes the file as it is.
    const std::string cmd =
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(interpolation=None, "
        "strict=False); c.optionxform=str; c.read(sys.argv[1], encoding='utf-8'); "
        "assert c['Arrangement']['Num Layer Tracks']=='1'\" '" +
        ArrName() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    // Read back through the song open: the same session.
    std::vector<std::string> before = Rows();
    before[1].replace(0, 11, "Grand piano");
    EffectsReadingHost reading;
    reading.settingsFile = host.settingsFile;
    mainwindow::SetOpenHost(&reading);
    ResetChannelEffects();
    SongFiles.MidiFileName = ArrName();
    ASSERT_EQ(mainwindow::OpenFile(true), mainwindow::orOk);
    EXPECT_EQ(Rows(), before);
    const mainwindow::ArrangementValues& r = reading.values;
    EXPECT_DOUBLE_EQ(r.volL, 0.8);
    EXPECT_DOUBLE_EQ(r.volR, 1.25);
    EXPECT_FALSE(r.syncLR);
    EXPECT_FLOAT_EQ(r.bpmFactor, 1.5f);
    EXPECT_EQ(r.mixerState, 4);
    EXPECT_EQ(r.maxPolyphony, 512);
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[9], 3);
    EXPECT_EQ(r.startMarker, "Verse");
    EXPECT_FALSE(r.useMarkers);
    EXPECT_EQ(r.startBarBeat, w.values.startBarBeat);
    EXPECT_EQ(r.stopBarBeat, w.values.stopBarBeat);
    EXPECT_TRUE(r.loop);
    EXPECT_EQ(r.loopCount, 3);
    EXPECT_EQ(r.melodicScale, "Blues");
    EXPECT_EQ(r.keySignature, 4);
    EXPECT_EQ(r.selectedTrack, 2);
    ASSERT_EQ(r.volAutoL.size(), 2u);
    EXPECT_EQ(r.volAutoL[1].IValue, 40);
    ASSERT_EQ(r.bpmAuto.size(), 1u);
    EXPECT_FLOAT_EQ(r.bpmAuto[0].SValue, 1.25f);
    EXPECT_EQ(engine::Equalizers[3].Gains[9].load(), -4);
    EXPECT_EQ(engine::ReverbSettings[0].Amount.load(), 25);
    EXPECT_EQ(engine::ReverbSettings[10].Room.load(), 5);

    // Written again from what was read: the same bytes.
    mainwindow::SetOpenHost(&host);
    ReadUserMarkers(ArrName());
    w.values = r;
    song::ArrChanged = true;
    ASSERT_TRUE(SaveArr(SaveSender::Button));
    EXPECT_EQ(ReadText(ArrName()), first);
    EXPECT_EQ(saveHost.listsRebuilt, 1); // the file existed
    ResetChannelEffects();
}

TEST_F(SaveFixture, SaveOnDemandAsksAndHonoursCancel)
{
    // Nothing changed and no MIDI data wanted: nothing to do.
    EXPECT_TRUE(SaveArr(SaveSender::OnDemand));
    EXPECT_TRUE(saveHost.questions.empty());

    // Changed, without arrangement: the offer to create one; Cancel stops the caller.
    song::ArrChanged = true;
    saveHost.answers = {song::mrCancel};
    EXPECT_FALSE(SaveArr(SaveSender::OnDemand));
    EXPECT_EQ(saveHost.questions.back(), mainwindow::kNoArrangementText);
    EXPECT_FALSE(fs::exists(ArrName()));

    // Yes creates it without a second question.
    saveHost.answers = {song::mrYes};
    EXPECT_TRUE(SaveArr(SaveSender::OnDemand));
    EXPECT_EQ(saveHost.questions.size(), 2u);
    EXPECT_TRUE(fs::exists(ArrName()));

    // Unchanged, but "Save with MIDI data" and the MIDI data changed: asked by name.
    mainwindow::SaveMidiInArrChecked = true;
    SongFiles.MidiChanged = true;
    saveHost.answers = {song::mrYes};
    EXPECT_TRUE(SaveArr(SaveSender::OnDemand));
    EXPECT_EQ(saveHost.questions.back(), "Save arrangement " + ArrName() + "?");
    EXPECT_TRUE(SongFiles.ArrHasMidiData);
    EXPECT_FALSE(SongFiles.MidiChanged);
    platform::MemIniFile saved(ArrName());
    EXPECT_TRUE(saved.ReadBool("File", "Has midi data", false));
    EXPECT_TRUE(saved.SectionExists("Midi data"));

    // Saving when leaving is off: nothing is written.
    saveHost.saveWhenExit = false;
    song::ArrChanged = true;
    EXPECT_TRUE(SaveArr(SaveSender::OnDemand));
    EXPECT_TRUE(song::ArrChanged);
}

TEST_F(SaveFixture, OldFormatAndChosenNames)
{
    // An open ".cvarr" arrangement is saved as ".c2arr" after the notice; the old file stays.
    const std::string old = WriteArr("song.cvarr", "[Arrangement]\nMidi file=" + midi + "\n");
    SongFiles.ArrFilename = old;
    const std::string oldText = ReadText(old);
    EXPECT_TRUE(SaveArr(SaveSender::Button));
    EXPECT_EQ(saveHost.questions.back(), mainwindow::kCvarrToC2arrText);
    EXPECT_EQ(SongFiles.ArrFilename, ArrName());
    EXPECT_TRUE(fs::exists(ArrName()));
    EXPECT_EQ(ReadText(old), oldText);

    // Save As: the chosen name wins, always with the current extension.
    SongFiles.ArrFilename = old;
    saveHost.chosenName = (dir / "arr" / "other.cvarr").string();
    EXPECT_TRUE(SaveArr(SaveSender::SaveAs));
    EXPECT_EQ(SongFiles.ArrFilename, (dir / "arr" / "other.c2arr").string());

    // The live-input save proposes its own name and leaves the open arrangement as it was.
    saveHost.chosenName = (dir / "arr" / "MidiInput (other).c2arr").string();
    EXPECT_TRUE(SaveArr(SaveSender::LiveInput));
    EXPECT_EQ(saveHost.proposed, song::ArrPath + "MidiInput (other).c2arr");
    EXPECT_EQ(SongFiles.ArrFilename, (dir / "arr" / "other.c2arr").string());
    platform::MemIniFile live(*saveHost.chosenName);
    EXPECT_TRUE(live.ReadBool("File", "For live input only", false));
    EXPECT_FALSE(live.ValueExists("Arrangement", "Num Audio Tracks"));
    EXPECT_FALSE(live.ValueExists("File", "Split tracks"));

    // A cancelled dialog writes nothing.
    saveHost.chosenName.reset();
    EXPECT_TRUE(SaveArr(SaveSender::SaveAs));
}

TEST_F(SaveFixture, FailedWriteKeepsTheChangeMark)
{
    // The target cannot be replaced: a folder stands in its place.
    fs::create_directories(ArrName());
    std::ofstream(fs::path(ArrName()) / "keep") << "x";
    song::ArrChanged = true;
    EXPECT_FALSE(SaveArr(SaveSender::Button));
    EXPECT_EQ(saveHost.errors.back(), mainwindow::kCannotWriteArrText);
    EXPECT_TRUE(song::ArrChanged);
    EXPECT_TRUE(SongFiles.ArrFilename.empty());
    EXPECT_TRUE(fs::exists(fs::path(ArrName()) / "keep"));
    EXPECT_TRUE(saveHost.recent.empty());
}

TEST_F(SaveFixture, FailedWriteWithMidiDataKeepsTheMidiMarks)
{
    fs::create_directories(ArrName());
    std::ofstream(fs::path(ArrName()) / "keep") << "x";
    mainwindow::SaveMidiInArrChecked = true;
    SongFiles.MidiChanged = true;
    song::ArrChanged = true;
    const bool fromArr = song::MidiIO->FromArrangement;
    EXPECT_FALSE(SaveArr(SaveSender::Button));
    EXPECT_EQ(saveHost.errors.back(), mainwindow::kCannotWriteArrText);
    // Nothing reached the disk: the MIDI changes are still to be saved.
    EXPECT_TRUE(SongFiles.MidiChanged);
    EXPECT_FALSE(SongFiles.ArrHasMidiData);
    EXPECT_EQ(song::MidiIO->FromArrangement, fromArr);

    // Once the file can be written, the next save stores the MIDI data.
    fs::remove_all(ArrName());
    EXPECT_TRUE(SaveArr(SaveSender::Button));
    platform::MemIniFile saved(ArrName());
    EXPECT_TRUE(saved.ReadBool("File", "Has midi data", false));
    EXPECT_TRUE(saved.SectionExists("Midi data"));
    EXPECT_FALSE(SongFiles.MidiChanged);
}

TEST_F(SaveFixture, AutomationSaveKeepsOtherMarksAndTheCaption)
{
    SongFiles.ArrFilename = ArrName();
    saveHost.window.values.volAutoL = {{10, 70, 0}};
    song::ArrChanged = true;
    EXPECT_TRUE(SaveArr(SaveSender::VolAuto));
    EXPECT_TRUE(song::ArrChanged);
    platform::MemIniFile arr(ArrName());
    EXPECT_EQ(arr.ReadString("MainVolL Auto", "0", ""), "70;10");
    EXPECT_FALSE(arr.ValueExists("Arrangement", "Play Tracks"));

    // Caption: the arrangement and the MIDI file share their name.
    EXPECT_EQ(mainwindow::ProgramCaption(), "Corvalune2 [Version 2.0.1.5] - song.c2arr* (=.mid)");
    ASSERT_TRUE(SaveArr(SaveSender::Button));
    EXPECT_EQ(saveHost.caption, "Corvalune2 [Version 2.0.1.5] - song.c2arr (=.mid)");
    mainwindow::MidiHasChanged(true);
    EXPECT_EQ(saveHost.caption, "Corvalune2 [Version 2.0.1.5] - song.c2arr (=.mid*)");
    // Marks are not taken while a file opens.
    SongFiles.Loading = true;
    mainwindow::ArrHasChanged(true);
    EXPECT_FALSE(song::ArrChanged);
    SongFiles.Loading = false;
}

TEST_F(SaveFixture, RealSongSavedAndReopenedShowsTheSameGrid)
{
    const fs::path file = testsupport::SharedDataDir() / "midi-edge-cases" / "test-karaoke-kar.mid";
    if (!fs::exists(file)) GTEST_SKIP() << "no shared test data";
    const std::string copy = (dir / "songs" / "gm.mid").string();
    fs::copy_file(file, copy);
    ASSERT_EQ(Open(copy), mainwindow::orOk);
    ASSERT_GE(song::NumTracks, 2);
    for (int t = 1; t <= song::NumTracks; ++t) {
        Tracks[t].NewVolDB = static_cast<int16_t>(-100 * t);
        Tracks[t].NewVol = mainwindow::VolFromVolDB(Tracks[t].NewVolDB);
        Tracks[t].NewPan = static_cast<int8_t>(10 * t - 30);
    }
    Tracks[song::NumTracks].Play = false;
    auto grid = [] {
        mainwindow::TrackTextContext ctx;
        std::vector<std::string> cells;
        for (int t = 1; t <= song::NumTracks; ++t)
            for (int c = 0; c < mainwindow::kGridColumns; ++c)
                cells.push_back(mainwindow::CellText(t, c, ctx));
        return cells;
    };
    const std::vector<std::string> before = grid();
    ASSERT_TRUE(SaveArr(SaveSender::Button));
    const std::string saved = SongFiles.ArrFilename;
    EXPECT_EQ(saved, song::ArrPath + "gm.c2arr");

    // As a new run: an empty table, then the arrangement through the open.
    song::ResetTracksForOpen();
    SongFiles = {};
    SongFiles.MidiFileName = saved;
    ASSERT_EQ(mainwindow::OpenFile(true), mainwindow::orOk);
    EXPECT_EQ(grid(), before);
    EXPECT_FALSE(Tracks[song::NumTracks].Play);
}
