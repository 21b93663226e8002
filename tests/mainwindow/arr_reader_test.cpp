// Arrangements applied to the song: values, rows, old formats and hostile files.
#include "arr_fixture.h"
#include "playback/vst/VstBuses.h"

#include "song/Markers.h"
#include "song/MidiIO.h"

#include <cmath>

using namespace arrtest;
using mainwindow::SongFiles;

namespace {

// The text ends inside the [Arrangement] section, so keys appended right after it still belong
// there until the caller opens another section.
std::string Header(const std::string& midi)
{
    return "[Arrangement]\nMidi file=" + midi + "\n";
}

} // namespace

TEST_F(OpenFixture, CurrentArrangementValues)
{
    // Most values are picked to differ from what a default would give, and several are malformed
    // or out of range on purpose, so each check below can tell a value that was read from one that
    // was replaced or ignored.
    std::string arr = WriteArr(
        "full.c2arr",
        "[File]\nVersion=950\n" + Header(midi) +
            "Play Tracks=,1,0,1\nActive Tracks=,1,1,0\nTrack 2 extras=64,-20,5,30,0,1,-1,90,0,1000,-593,\n"
            "Track 3 extras=127,0,0,0,0,1,-1,255,0,1000,-2400,\n"
            "Left Volume 2=0,8\nRight Volume 2=zz\nRight Volume=150\nSync LR Vol=0\nBMP factor=1069547520\n"
            "Mixer state=4\nSelected track=3\nTuning scale=Werckmeister\nTuning root key=12\n"
            "MidiChnl to VSTBus=0,2,0,0,0,0,0,0,0,5\n"
            "[Track names]\n2=Grand piano\n3=\n"
            "[Pitch Shifting Method]\nTrack2=1\n"
            "[Pan spread]\nTrack 2=1,50,150,1\n"
            "[Options]\nMax polyphony=50\n"
            "[Play region]\nStart at=5,2\nStop at=5,2\nLoop=1\nLoop count=3\n"
            "[PianoRoll]\nVertical position=9999\n[Pianoroll]\nMelodic scale=Blues\nKey signature=4\n"
            "[Pianoroll Markers]\nStart at=Verse\n"
            "[MainVolL Auto]\nCount=2\n0=90;0\n1=40;960\n[BPM Auto]\nCount=1\n0=1.25;384\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    EXPECT_TRUE(SongFiles.ArrLoaded);

    // The list starts with a comma, so item 0 is empty and the item index equals the track number:
    // ",1,0,1" gives track 1 on, track 2 off and track 3 on.
    EXPECT_TRUE(ByOrig(1).Play);
    EXPECT_FALSE(ByOrig(2).Play);
    EXPECT_TRUE(ByOrig(3).Play);
    EXPECT_FALSE(ByOrig(3).Active);

    const song::TrackInfoRec& piano = ByOrig(2);
    EXPECT_EQ(piano.TrName, "Grand piano");
    // Extras are read by position. In "64,-20,5,30,0,1,-1,90,0,1000,-593," the first three items
    // are volume, pan and transpose, the eighth is the filter amount and the eleventh the dB
    // volume. The trailing comma must not count as a bad item.
    EXPECT_EQ(piano.NewVol, 64);
    EXPECT_EQ(piano.NewVolDB, -593);
    EXPECT_EQ(piano.NewPan, -20);
    EXPECT_EQ(piano.Transpose, 5);
    EXPECT_EQ(piano.LPFIlterAmount, 90);
    // This key is spelled "Track2" without a space, unlike "Track 2" in the extras and pan spread
    // keys.
    EXPECT_EQ(piano.PerfectPitch, 1);
    EXPECT_EQ(piano.PanSpreadType, 1);
    EXPECT_EQ(piano.PanSpreadAmountLeft, 50);
    EXPECT_TRUE(piano.PanSpreadNoPan);
    EXPECT_EQ(ByOrig(3).TrName, "Drums"); // an empty name keeps the file's
    EXPECT_EQ(ByOrig(3).NewVol, 0);
    EXPECT_EQ(ByOrig(3).DefBank, 128); // drum channel

    const mainwindow::ArrangementValues& v = host.values;
    EXPECT_TRUE(v.fromArrangement);
    // The stored text is "0,8", so a decimal comma has to be accepted whatever the locale of the
    // machine.
    EXPECT_DOUBLE_EQ(v.volL, 0.8);
    EXPECT_DOUBLE_EQ(v.volR, 1.5); // unparsable "2" key: the old key
    EXPECT_FALSE(v.syncLR);
    // The factor is stored as the integer holding the bits of a single-precision float: 1069547520
    // is 0x3FC00000, which is 1.5.
    EXPECT_FLOAT_EQ(v.bpmFactor, 1.5f);
    EXPECT_EQ(v.mixerState, 4); // version 2000 whatever the key says: "Transpose all"
    EXPECT_EQ(v.maxPolyphony, 100);
    EXPECT_EQ(v.tuningScale, "Werckmeister");
    // Twelve semitones are numbered 0 to 11, so the stored 12 is outside the range and must not
    // reach the tuning code.
    EXPECT_EQ(v.tuningRootKey, 0);
    // Unlike the track lists, this list has no leading comma: item 0 is channel 0, so the 2 lands
    // at index 1 and the 5 at index 9.
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[1], 2);
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[9], 5);
    EXPECT_EQ(v.startBarBeat, std::make_pair(5, 2));
    EXPECT_FALSE(v.stopBarBeat); // the same text as the start: defaults kept
    EXPECT_TRUE(v.loop);
    EXPECT_EQ(v.loopCount, 3);
    EXPECT_TRUE(v.loopStartPos);
    EXPECT_EQ(v.vertPosition, 9999); // the piano roll clamps it to its range
    EXPECT_EQ(v.melodicScale, "Blues");
    EXPECT_EQ(v.keySignature, 4);
    EXPECT_EQ(v.startMarker, "Verse");
    EXPECT_EQ(v.stopMarker, "End");
    // Automation entries are "value;tick" under keys counted from 0, with Count giving how many to
    // read: "1=40;960" becomes value 40 at tick 960.
    ASSERT_EQ(v.volAutoL.size(), 2u);
    EXPECT_EQ(v.volAutoL[1].IValue, 40);
    EXPECT_EQ(v.volAutoL[1].When, 960);
    ASSERT_EQ(v.bpmAuto.size(), 1u);
    EXPECT_FLOAT_EQ(v.bpmAuto[0].SValue, 1.25f);
    EXPECT_EQ(host.finishedWith, 3);
}

TEST_F(OpenFixture, OldArrangementsUseRowKeysAndOldRules)
{
    // Version 1030: rows instead of OrigTrack (the same here), "ShowTracks" is not read, the
    // mixer state shifts onto the hidden item.
    std::string arr = WriteArr("old.cvarr", "[File]\r\nVersion=1030\r\n[Arrangement]\r\nMidi file=" + midi +
                                                "\r\nPlay Tracks=,0,0,0\r\nMixer state=4\r\n"
                                                "Track 2 extras=100,0,0,0,0,1,-1,255\r\n");
    // The file uses CRLF line ends. A carriage return left on the "Midi file" value would name a
    // file that does not exist, and the open would fail.
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    EXPECT_FALSE(ByOrig(2).Play);
    EXPECT_FALSE(host.values.mixerState);

    // Before 963 the flags come from "ShowTracks" and "Active Tracks" is not read.
    arr = WriteArr("older.cvarr", "[File]\nVersion=962\n" + Header(midi) +
                                      "ShowTracks=,1,0,1\nPlay Tracks=,0,0,0\nActive Tracks=,0,0,0\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    // The two lists contradict each other, so track 3 can only be on if "ShowTracks" won over the
    // all-zero "Play Tracks".
    EXPECT_FALSE(ByOrig(2).Play);
    EXPECT_TRUE(ByOrig(3).Play);
    EXPECT_TRUE(ByOrig(3).Active);
}

TEST_F(OpenFixture, VeryOldExtrasAreRescaledOrSkipped)
{
    // A stored volume was relative to the track's file volume.
    std::string arr = WriteArr("v950.cvarr", "[File]\nVersion=950\n" + Header(midi) +
                                                 "Track 2 extras=100,10\nTrack 3 extras=50,20\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    const int defVol = ByOrig(2).DefVol;
    // The expected volume below divides by this value, so a zero has to stop the test here.
    ASSERT_GT(defVol, 0);
    // The stored 100 is scaled by 127 over the file volume and capped at 254. A file volume of 100
    // gives 127, one of 50 gives 254, and one of 40 would give 317.5 and is cut to 254.
    EXPECT_EQ(ByOrig(2).NewVol, std::min(254, int(std::nearbyint(100.0 * 127 / defVol))));
    EXPECT_EQ(ByOrig(2).NewPan, 10);
    EXPECT_TRUE(host.questions.empty());

    // With questions: Yes for the first track, No stops reading and asks for a save.
    host.answers = {song::mrYes, song::mrNo};
    ASSERT_EQ(Open(arr, false), mainwindow::orOk);
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_EQ(ByOrig(2).NewPan, 10);
    // The stored pan of 20 is not applied, because the second answer ended the reading before this
    // track's extras took effect.
    EXPECT_EQ(ByOrig(3).NewPan, 0);
    EXPECT_EQ(host.saveOnDemand, 1);
}

TEST_F(OpenFixture, LayerAndAudioRows)
{
    std::string wav = (dir / "take.wav").string();
    WriteWav(wav);
    std::string arr = WriteArr("rows.c2arr", Header(midi) +
                                                 "Num Layer Tracks=3\nNum Audio Tracks=1\n"
                                                 "Track 4 parent=2\nTrack 5 parent=5\nTrack 6 parent=9\n"
                                                 "Track 7 Audio Data=" +
                                                 wav +
                                                 "\n"
                                                 "[Track names]\n4=Piano layer\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    // The MIDI file brings 3 rows, followed by 3 layer rows and 1 audio row. Layers that are
    // refused below still occupy their rows, so later row numbers in the file keep their meaning.
    ASSERT_EQ(song::NumTracks, 7);
    EXPECT_EQ(song::Tracks[4].ParentTrack, 2);
    EXPECT_EQ(song::Tracks[4].MidiChnl, 16);
    EXPECT_EQ(song::Tracks[4].TrName, "Piano layer");
    // A layer holds no events of its own; it refers to its parent through ParentTrack.
    EXPECT_TRUE(song::Tracks[4].Data.empty());
    EXPECT_EQ(song::Tracks[5].MidiChnl, -1); // its own parent: not created
    EXPECT_EQ(song::Tracks[6].MidiChnl, -1); // beyond the rows
    ASSERT_TRUE(song::Tracks[7].AudioData);
    EXPECT_EQ(song::Tracks[7].AudioData->NumSmpls, 4u);
    EXPECT_EQ(song::Tracks[7].MidiChnl, 17); // the first free second-slot channel
}

TEST_F(OpenFixture, LayerOfALayerStaysWithinTheChannels)
{
    // Row 5 layers row 4, which sounds on channel 16: the next slot wraps to 0, not 32.
    std::string arr =
        WriteArr("wrap.c2arr", Header(midi) + "Num Layer Tracks=2\nTrack 4 parent=2\nTrack 5 parent=4\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    // Row 4 needs its channel before row 5 is worked out, since row 5 derives its own from it.
    EXPECT_EQ(song::Tracks[4].MidiChnl, 16);
    EXPECT_EQ(song::Tracks[5].MidiChnl, 0);
}

TEST_F(OpenFixture, TrackMarkersNameTheBarOfTheFirstNote)
{
    EXPECT_EQ(mainwindow::TrackMarkerText(3, 12), "Track 003 [Bar012]");
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    // Markers left from the open would spoil the counts below, so the lists start empty.
    song::ClearMarkerLists();
    mainwindow::AddMarkers(3); // drums start at tick 384: bar 2 in 4/4 at 96 PPQN
    ASSERT_EQ(song::lbMarkers.Count(), 1);
    EXPECT_EQ(song::lbMarkers.Items[0].Text, "Track 003 [Bar002]");
    EXPECT_EQ(song::StartMarkers.Items[0].When, 384);
    EXPECT_EQ(song::StopMarkers.Count(), 1);
}

TEST_F(OpenFixture, HostileArrangementsFailAtTheirStage)
{
    // Each body is paired with the stage where Open must stop, or orOk when the oddity is
    // tolerated. Row counts need checking before they are added up: twice 2147483647 wraps to -2
    // in 32 bits and would slip under an upper limit.
    struct Case
    {
        const char* what;
        std::string body;
        int result;
    } cases[] = {
        {"layer rows beyond the table", "Num Layer Tracks=300\n", mainwindow::orTrackCounts},
        {"audio rows beyond the table", "Num Audio Tracks=2147483647\nNum Layer Tracks=2147483647\n",
         mainwindow::orTrackCounts},
        {"negative rows", "Num Layer Tracks=-5\n", mainwindow::orTrackCounts},
        {"bus item", "MidiChnl to VSTBus=1,x\n", mainwindow::orBuses},
        {"extras item", "Track 2 extras=12x\n", mainwindow::orBankFixups},
        {"pan spread", "[Pan spread]\nTrack 1=1,2\n", mainwindow::orBankFixups},
        {"channel out of range", "Track 2 extras=127,0,0,0,0,1,99,255\n", mainwindow::orOk},
        {"40 bus items",
         "MidiChnl to VSTBus=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,"
         "1,1,1,1,1,1\n",
         mainwindow::orOk},
        {"bus number too long", "MidiChnl to VSTBus=" + std::string(200, '1') + "\n", mainwindow::orBuses},
        {"huge automation count", "[BPM Auto]\nCount=2000000000\n", mainwindow::orOk},
        {"selected track beyond the rows", "Selected track=250\n", mainwindow::orOk},
        {"factor that is no number", "BMP factor=2143289344\n", mainwindow::orOk},
        {"line breaks in a name", "[Track names]\n2=first\r\r\nsecond=x\n", mainwindow::orOk},
        {"polyphony beyond int", "[Options]\nMax polyphony=99999999999\n", mainwindow::orOk},
    };
    for (const Case& c : cases) {
        // The header leaves the body in [Arrangement]; a body that starts with a bracket switches
        // section first. Every case overwrites the same file.
        std::string arr = WriteArr("hostile.c2arr", Header(midi) + c.body);
        host.errors.clear();
        EXPECT_EQ(Open(arr, false), c.result) << c.what;
        // The flag has to drop on the failing paths as well as on success.
        EXPECT_FALSE(SongFiles.Loading) << c.what;
        if (c.result == mainwindow::orOk) {
            EXPECT_GE(host.finishedWith, 1) << c.what;
            // A stored selection of 250 must end up on a row that exists.
            EXPECT_LE(host.finishedWith, song::NumTracks) << c.what;
            // Only one case sets the factor, and its bits are a NaN, so all tolerated cases must
            // end with the neutral 1.0.
            EXPECT_FLOAT_EQ(host.values.bpmFactor, 1.0f) << c.what;
            // Channels run to 31, two slots of 16. Only the upper end is checked, because -1 is a
            // valid mark for a row without a channel.
            for (int r = 1; r <= song::NumTracks; ++r)
                EXPECT_LE(song::Tracks[r].MidiChnl, 31) << c.what;
        } else {
            // The message names the file and why it failed.
            ASSERT_EQ(host.errors.size(), 1u) << c.what;
            // Searching backwards from position 0 can match only at the very start, so this is a
            // "starts with" test.
            EXPECT_EQ(host.errors[0].rfind(std::string(mainwindow::kOpenFailedText) + "\r\n" + arr, 0), 0u)
                << c.what;
            // The 4 covers two line breaks of two characters each, one after the heading and one
            // after the file name; anything longer means a reason follows.
            EXPECT_GT(host.errors[0].size(), mainwindow::kOpenFailedText.size() + arr.size() + 4) << c.what;
        }
    }
}

TEST_F(OpenFixture, LayerTakesItsStoredChannelBeforeAudioRowsLookForOne)
{
    std::string arr =
        WriteArr("stored.c2arr", Header(midi) + "Num Layer Tracks=1\nNum Audio Tracks=1\n"
                                                "Track 4 parent=2\nTrack 4 extras=127,0,0,0,0,1,19,255\n"
                                                "Track 5 Audio Data=/nowhere/take.wav\n");
    // The audio file does not exist, yet the open succeeds and the row still gets a channel.
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    // The seventh extras item is the stored channel, and it wins over the 16 a layer of track 2
    // gets without one.
    EXPECT_EQ(song::Tracks[4].MidiChnl, 19);
    // Had the audio row searched first, the layer would still have held 16 and this row would have
    // got 17.
    EXPECT_EQ(song::Tracks[5].MidiChnl, 16); // the first free second-slot channel stays free
}
