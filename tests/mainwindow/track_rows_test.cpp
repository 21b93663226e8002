// New, copied, split, layered and deleted tracks; channels, channel slots and MIDI-out ports.
#include "arr_fixture.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackRows.h"

#include <deque>

using namespace mainwindow;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

// Records errors, questions and opened devices, and replies from settings the test makes
// beforehand.
class QuestionHost : public BatchRowsHost
{
  public:
    void ErrorBox(std::string_view text) override { errors.emplace_back(text); }
    bool Confirm(std::string_view text, bool defaultYes) override
    {
        questions.emplace_back(text);
        // With no answer queued the default button is taken, so a test can also check which
        // default the code offers.
        if (answers.empty()) return defaultYes;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    bool EngineExists() override { return engine; }
    bool EngineFollowerRuns() override { return follower; }
    bool OpenMidiOutPort(int device) override
    {
        opened.push_back(device);
        // The device is still recorded when opening fails. The initial failingDevice of -1 lets
        // the ordinary device numbers succeed.
        return device != failingDevice;
    }

    std::vector<std::string> errors, questions;
    std::deque<bool> answers;
    std::vector<int> opened;
    bool engine = false, follower = false;
    int failingDevice = -1;
};

// Each test starts from the same song, with Tempo in row 1, Piano in row 2 and Drums in row 3; the
// row numbers below rely on that.
class TrackRowsTest : public arrtest::OpenFixture
{
  protected:
    void SetUp() override
    {
        OpenFixture::SetUp();
        SetRowsHost(&rows);
        ASSERT_EQ(Open(midi), orOk);
        ASSERT_EQ(NumMidiTracks, 3); // tempo, piano on 0, drums on 9
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp: the pointer to the member goes first, then the base
        // class cleans up.
        SetRowsHost(nullptr);
        OpenFixture::TearDown();
    }
    static std::string Names()
    {
        std::string s;
        for (int t = 1; t <= NumTracks; ++t)
            s += (t > 1 ? "|" : "") + Tracks[t].TrName;
        return s;
    }
    static void AddAudioRow()
    {
        // NumMidiTracks is left alone, which is what sets an audio row apart from the MIDI rows in
        // front of it.
        ++NumTracks;
        Tracks[NumTracks].ResetForOpen(NumTracks);
        Tracks[NumTracks].TrName = "Audio";
        Tracks[NumTracks].AudioData = std::make_shared<song::AudioTrackRec>();
    }

    QuestionHost rows;
};

} // namespace

TEST(TrackRegions, NoteRangeTexts)
{
    using R = std::vector<NoteRegion>;
    EXPECT_EQ(GetRegions("60-72, 36"), (R{{60, 72}, {36, 36}}));
    // Blanks are ignored and reversed ends are put in order.
    EXPECT_EQ(GetRegions(" 72 - 60 "), (R{{60, 72}}));
    // Numbers above 127 are held at 127, so both ends of this single note become 127.
    EXPECT_EQ(GetRegions("200"), (R{{127, 127}}));
    // An upper end that is not wholly a number counts as 127; the next case shows that "7x" is not
    // read as 7.
    EXPECT_EQ(GetRegions("60-x"), (R{{60, 127}}));
    EXPECT_EQ(GetRegions("60-7x"), (R{{60, 127}}));
    // A single note is read more leniently than an upper end: the leading digit counts and the
    // rest is dropped.
    EXPECT_EQ(GetRegions("5a"), (R{{5, 5}}));
    // An empty part stands for the full range, here the one before the comma, and so does an empty
    // text as a whole.
    EXPECT_EQ(GetRegions(",40"), (R{{0, 127}, {40, 40}}));
    EXPECT_TRUE(AllNotes(GetRegions("")));
    EXPECT_TRUE(AllNotes(GetRegions("0-127")));
    EXPECT_FALSE(AllNotes(GetRegions("0-126")));
}

TEST_F(TrackRowsTest, NewEmptyTracksGoAfterTheLastTrackWithNotes)
{
    // The drums in row 3 are the last track with notes, so the new one becomes row 4. The 19 is
    // the program it starts with.
    const int first = NewMidiTrack({NewTrackKind::Empty, 0, {}, 19});
    EXPECT_EQ(first, 4);
    EXPECT_EQ(NumMidiTracks, 4);
    // This reference names slot 4, not the track, so its checks come before the next insertion
    // moves the track to slot 5.
    const song::TrackInfoRec& t = Tracks[4];
    EXPECT_EQ(t.TrName, "Track 4");
    EXPECT_EQ(t.MidiChnl, 1); // 0 and 9 are taken
    // A new track starts with a program change and two controllers, 7 (volume) at 100 and 10 (pan)
    // at 64; Note carries the controller number and Vel its value.
    ASSERT_EQ(t.Data.size(), 3u);
    EXPECT_EQ(t.Data[0].Ctrl, song::evProgram);
    EXPECT_EQ(t.Data[0].Note, 19);
    EXPECT_EQ(t.Data[1].Note, 7);
    EXPECT_EQ(t.Data[1].Vel, 100);
    EXPECT_EQ(t.Data[2].Note, 10);
    EXPECT_EQ(t.Data[2].Vel, 64);
    ASSERT_EQ(t.Progs.size(), 1u);
    EXPECT_EQ(t.DefPreset, 19);
    EXPECT_EQ(t.NewVol, 127);
    EXPECT_TRUE(Document().MidiChanged());

    // The new track has no notes: the next one goes before it.
    EXPECT_EQ(NewMidiTrack({}), 4);
    // The older track moves to row 5 but keeps its name, hence "Track 4" twice. OrigTrack does
    // follow the new row, and channel 2 is next because 0, 1 and 9 are in use.
    EXPECT_EQ(Names(), "Tempo|Piano|Drums|Track 4|Track 4");
    EXPECT_EQ(Tracks[5].OrigTrack, 5);
    EXPECT_EQ(Tracks[4].MidiChnl, 2);
}

TEST_F(TrackRowsTest, CopiesKeepTheirNoteRanges)
{
    song::TArrData& piano = Tracks[2].Data;
    auto note = [](int key) {
        song::TrackDataRec e;
        e.Ctrl = song::evNoteOn;
        e.Note = static_cast<uint8_t>(key);
        e.Vel = 90;
        return e;
    };
    // The piano already has the keys 60 and 64. With the ranges 60-72 and 36, the copy should lose
    // 30 and 80 from this list and keep 36, 66 and 72.
    for (int key : {30, 36, 66, 72, 80})
        piano.push_back(note(key));
    const std::vector<NoteRegion> regions = GetRegions("60-72, 36");
    const int n = NewMidiTrack({NewTrackKind::Copy, 2, regions});
    ASSERT_EQ(n, 4);
    const song::TrackInfoRec& copy = Tracks[n];
    EXPECT_EQ(copy.TrName, "4: copy of 2");
    EXPECT_EQ(copy.MidiChnl, 1);
    std::vector<int> keys;
    int nonNotes = 0;
    for (const auto& e : copy.Data) {
        if (e.Ctrl == song::evNoteOn)
            keys.push_back(e.Note);
        else if (e.Ctrl != song::evNoteOff)
            ++nonNotes;
        // Only status values from 0x80 to 0xEF carry a channel, so other events, such as the track
        // name, are left out of this check.
        if (e.Ctrl >= 0x80 && e.Ctrl < 0xF0) {
            EXPECT_EQ(e.Chnl, 1);
        }
    }
    // The kept notes stay in the order of the source's events, not sorted by key or by range.
    EXPECT_EQ(keys, (std::vector<int>{60, 64, 36, 66, 72}));
    EXPECT_EQ(nonNotes, 3); // name, program, volume
    EXPECT_EQ(copy.NumNotes, 5);
    EXPECT_EQ(copy.Progs.size(), Tracks[2].Progs.size());

    // A split stays on its source's channel.
    EXPECT_EQ(Tracks[NewMidiTrack({NewTrackKind::Split, 2, GetRegions("64")})].MidiChnl, 0);
}

TEST_F(TrackRowsTest, LayersComeBeforeAudioRows)
{
    // The audio row is row 4 at first; the layer takes that place and pushes it to row 5.
    AddAudioRow();
    const int drumLayer = AddLayerTrack(3);
    ASSERT_EQ(drumLayer, 4);
    // A layer plays on its parent's channel plus 16: drums 9 + 16 = 25, and further down piano 0 +
    // 16 = 16.
    EXPECT_EQ(Tracks[4].MidiChnl, 25);
    EXPECT_EQ(Tracks[4].ParentTrack, 3);
    EXPECT_EQ(Tracks[4].TrName, "Layer for track 3");
    EXPECT_TRUE(Tracks[4].Data.empty());
    EXPECT_TRUE(Tracks[5].AudioData);
    EXPECT_EQ(Tracks[5].OrigTrack, 5);
    const int pianoLayer = AddLayerTrack(2);
    EXPECT_EQ(pianoLayer, 5);
    EXPECT_EQ(Tracks[5].MidiChnl, 16);
    EXPECT_EQ(Names(), "Tempo|Piano|Drums|Layer for track 3|Layer for track 2|Audio");
    EXPECT_TRUE(Document().ArrChanged() || !SongFiles.ArrLoaded);

    // A new MIDI track moves the rows behind it: the layers still name their parents.
    NewMidiTrack({});
    // The new track enters as row 4, behind the drums, so the layers move to rows 5 and 6 while
    // their parents stay in rows 3 and 2.
    EXPECT_EQ(Tracks[5].ParentTrack, 3);
    EXPECT_EQ(Tracks[6].ParentTrack, 2);
}

TEST_F(TrackRowsTest, NoFreeChannelForALayer)
{
    // Sixteen rows take the channels 16 to 31, which is the whole range layers are given, so the
    // call returns 0 and reports one error.
    for (int t = 0; t < 16; ++t) {
        ++NumTracks;
        Tracks[NumTracks].ResetForOpen(NumTracks);
        Tracks[NumTracks].MidiChnl = static_cast<int8_t>(16 + t);
    }
    EXPECT_EQ(AddLayerTrack(2), 0);
    EXPECT_EQ(rows.errors, std::vector<std::string>{std::string(kNoFreeChannelText)});
}

TEST_F(TrackRowsTest, TheTableHoldsAtMost255Rows)
{
    // Audio rows fill the table here, so the limit counts rows of every kind. Both calls return 0,
    // report an error and add nothing.
    while (NumTracks < song::MaxTracks)
        AddAudioRow();
    EXPECT_EQ(NewMidiTrack({}), 0);
    EXPECT_EQ(AddLayerTrack(2), 0);
    EXPECT_EQ(NumTracks, 255);
    EXPECT_EQ(rows.errors.size(), 2u);
    EXPECT_EQ(rows.errors[0], kTableFullText);
}

TEST_F(TrackRowsTest, DeletingTakesTheLayersAlongAndAsksForTempoTracks)
{
    AddLayerTrack(2); // row 4, layer of the piano
    AddLayerTrack(3); // row 5, layer of the drums
    // The tempo track's deletion is refused by the user; the piano goes with its layer.
    rows.answers = {false};
    // Row 4 goes too, though it is not in the list, because its parent is row 2. The drums move
    // from 3 to 2 and their layer from 5 to 3, so its ParentTrack has to change from 3 to 2.
    const int focus = DeleteTracks({1, 2}, 2);
    EXPECT_EQ(rows.questions, std::vector<std::string>{std::string(kTempoTrackText)});
    EXPECT_EQ(Names(), "Tempo|Drums|Layer for track 3");
    EXPECT_EQ(NumTracks, 3);
    // Layers are not counted as MIDI tracks: three rows remain, but only Tempo and Drums count.
    EXPECT_EQ(NumMidiTracks, 2);
    EXPECT_EQ(Tracks[3].ParentTrack, 2);
    EXPECT_EQ(Tracks[3].OrigTrack, 3);
    EXPECT_EQ(focus, 2);
    // With nothing to delete there is no row to focus, which is reported as -1.
    EXPECT_EQ(DeleteTracks({}, 1), -1);
}

TEST_F(TrackRowsTest, ChannelsSwitchDrumBanksAndSlots)
{
    // Piano to 9: its banks become the drum bank; drums to 3: back to 0.
    EXPECT_FALSE(SetMidiChnl(2, 9));
    EXPECT_EQ(rows.questions.size(), 1u); // the drums use 9 already
    EXPECT_EQ(Tracks[2].MidiChnl, 0);     // the default answer keeps it
    rows.answers = {true};
    ASSERT_TRUE(SetMidiChnl(2, 9));
    EXPECT_EQ(Tracks[2].MidiChnl, 9);
    EXPECT_EQ(Tracks[2].DefBank, 128);
    for (const auto& p : Tracks[2].Progs)
        EXPECT_EQ(p.DefBank, 128);
    // The channel is stored in each channel event as well as in the row, so both have to change
    // together.
    for (const auto& e : Tracks[2].Data)
        if (e.Ctrl >= 0x80 && e.Ctrl < 0xF0) {
            EXPECT_EQ(e.Chnl, 9);
        }
    // No answer is queued any more, so a question here would get the default, no, and fail the
    // test; a free channel must be taken without asking.
    ASSERT_TRUE(SetMidiChnl(3, 3));
    EXPECT_EQ(Tracks[3].DefBank, 0);
    ASSERT_TRUE(SetMidiChnl(3, -1));
    EXPECT_EQ(Tracks[3].MidiChnl, -1);

    // The other slot, counted from the track's own channel, always within 0..31.
    Tracks[2].MidiChnl = 5;
    // The own channel is set along with the current one because the slot is counted from it: 5 +
    // 16 = 21 and 21 - 16 = 5. A second call brings both back.
    Tracks[2].DefMidiChnl = 5;
    Tracks[3].MidiChnl = 21;
    Tracks[3].DefMidiChnl = 21;
    ChannelSlot({2, 3});
    EXPECT_EQ(Tracks[2].MidiChnl, 21);
    EXPECT_EQ(Tracks[3].MidiChnl, 5);
    ChannelSlot({2, 3});
    EXPECT_EQ(Tracks[2].MidiChnl, 5);
    EXPECT_EQ(Tracks[3].MidiChnl, 21);
}

TEST_F(TrackRowsTest, MidiOutPortsOpenInARunningEngine)
{
    ASSERT_TRUE(SetMidiOutPort({2, 3}, 2));
    EXPECT_EQ(Tracks[2].MidiOutPort, 2);
    EXPECT_TRUE(rows.opened.empty()); // no engine: opened when a song plays
    // While a song plays to the speakers the port opens at once; a port that fails is undone.
    rows.engine = rows.follower = true;
    // Ports count from 1 and devices from 0, with port 0 for none, so asking for port 3 opens
    // device 2, the one set to fail.
    rows.failingDevice = 2;
    EXPECT_FALSE(SetMidiOutPort({2}, 3));
    EXPECT_EQ(rows.errors, std::vector<std::string>{std::string(kCouldNotOpenPortText)});
    // After the failure the row ends at 0, not at the port 2 it had before.
    EXPECT_EQ(Tracks[2].MidiOutPort, 0);
    // A run to a file (no follower) cannot change ports.
    rows.follower = false;
    // Even port 0, which needs no device, is refused during such a run, and row 3 keeps port 2
    // from the first call.
    EXPECT_FALSE(SetMidiOutPort({3}, 0));
    EXPECT_EQ(Tracks[3].MidiOutPort, 2);
}
