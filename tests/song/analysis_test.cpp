// The track analysis: note pairing, program lists, redundancy marks, time signatures, layers and
// the empty-bar check.
#include "FakeSongHost.h"
#include "song/Analysis.h"
#include "support/SmfBuilder.h"

#include <gtest/gtest.h>

using namespace song;
using namespace songtest;
using testsupport::Bytes;
using testsupport::SmfBuilder;

namespace {

// Reads the built file into a new song and, unless told otherwise, analyses all rows. A
// FakeSongHost must exist before the call, since its constructor registers it as the song's host.
// A failed read ends this helper but not the calling test.
void Load(const SmfBuilder& smf, bool analyze = true, int split = -1)
{
    FreshSong();
    // Has to follow FreshSong, which replaces MidiIO and with it any option set earlier.
    MidiIO->DoSplitTracks = split;
    Bytes b = smf.Build();
    ASSERT_TRUE(MidiIO->ReadFromMemory("a.mid", b.data(), b.size(), true));
    if (analyze) MidiIO->AnalyzeTracks(0);
}

// The pointers lead into d itself, so they are valid until the row's events are inserted, removed
// or reallocated. Tests also subtract nothing from them: they compare addresses to check event
// indexes.
std::vector<const TrackDataRec*> Kind(const TArrData& d, uint8_t ctrl)
{
    std::vector<const TrackDataRec*> out;
    for (const auto& e : d)
        if (e.Ctrl == ctrl) out.push_back(&e);
    return out;
}

// Includes NLength, NoteOffEvent and Pointr, which the analysis fills in, so a shifted index
// counts as a difference even when the music is the same.
bool SameEvents(const TArrData& a, const TArrData& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.When != y.When || x.Chnl != y.Chnl || x.Vel != y.Vel || x.Note != y.Note || x.Ctrl != y.Ctrl ||
            x.NLength != y.NLength || x.NoteOffEvent != y.NoteOffEvent || x.Pointr != y.Pointr)
            return false;
    }
    return true;
}

} // namespace

// A row with nothing but a name gets no Play flag and keeps channel -1, while a tempo track plays
// without having a channel. Controllers alone are enough to give row 3 a channel and a mixer
// control.
TEST(TrackAnalysis, PlayFlagsAndChannels)
{
    FakeSongHost host;
    // The builder's times are ticks since the previous event of the same track, so the note-off
    // below falls on tick 0 + 96 = 96.
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "only a name");
    smf.AddTrack().Controller(0, 4, 7, 100).Controller(10, 4, 10, 64);
    smf.AddTrack().NoteOn(0, 2, 60, 90).NoteOff(96, 2, 60);
    Load(smf);
    EXPECT_TRUE(Tracks[1].Play);
    EXPECT_FALSE(Tracks[2].Play);
    EXPECT_EQ(Tracks[2].MidiChnl, -1);
    EXPECT_TRUE(Tracks[3].Play);
    EXPECT_TRUE(Tracks[4].Play);
    EXPECT_EQ(Tracks[4].NumNotes, 1);
    EXPECT_EQ(Tracks[4].DefMidiChnl, 2);
    EXPECT_EQ(MidiIO->lastNoteEnd, 96u);
    EXPECT_EQ(MidiIO->FullStopWhen, 96u);
    // Rows with a channel got mixer controls and program buttons.
    EXPECT_EQ(host.trackBars, (std::vector<int>{3, 4}));
}

// In absolute ticks, key 60 starts on channel 0 at 0 and 10 and on channel 1 at 10; the note-offs
// come at 30 for channel 0 and 35 for channel 1. Key 72 starts at 35 and the closing controller is
// at 75. Added note-offs can be told by their velocity: 1 for one placed before another event of
// the same key, 2 for one placed at the end.
TEST(TrackAnalysis, NotePairingAndRepair)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .NoteOff(0, 0, 50) // before any note-on: removed
        .NoteOn(0, 0, 60, 90)
        .NoteOn(10, 0, 60, 80) // overlaps the first: it has no note-off of its own
        .NoteOn(0, 1, 60, 70)  // same key on another channel is another note
        .NoteOff(20, 0, 60)    // ends the first note-on
        .NoteOff(5, 1, 60)
        .NoteOn(0, 0, 72, 90) // never ended: a note-off at the last event
        .Controller(40, 0, 7, 1);
    smf.AddTrack().NoteOn(0, 2, 60, 90).NoteOn(10, 2, 60, 90).Controller(10, 2, 7, 1); // no note-offs at all
    // mrNo keeps the two channels of the first track in one row; the row numbers and event counts
    // below depend on that.
    Load(smf, true, mrNo);
    const TArrData& d = Tracks[1].Data;
    auto offs = Kind(d, 0x80);
    ASSERT_EQ(offs.size(), 4u);
    EXPECT_EQ(offs[0]->When, 30); // the second note ends just before the first one's note-off
    EXPECT_EQ(offs[0]->Vel, 1);
    EXPECT_EQ(offs[1]->Vel, 64);
    EXPECT_EQ(offs[3]->Note, 72);
    EXPECT_EQ(offs[3]->Vel, 2);
    EXPECT_EQ(offs[3]->When, 75);
    auto ons = Kind(d, 0x90);
    ASSERT_EQ(ons.size(), 4u);
    // Note-off minus note-on: 30 - 0, 30 - 10, 35 - 10 and 75 - 35.
    const int lengths[] = {30, 20, 25, 40};
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(ons[i]->NLength, lengths[i]) << i;
        // The links are indexes into the row's Data: NoteOffEvent leads from a note-on to its
        // note-off, the note-off's Pointr leads back, and a note-on's Pointr holds its own index.
        // Every insertion or removal has to renumber them.
        const TrackDataRec& off = d[ons[i]->NoteOffEvent];
        EXPECT_EQ(off.Ctrl, 0x80);
        EXPECT_EQ(off.Note, ons[i]->Note);
        EXPECT_EQ(off.Chnl, ons[i]->Chnl);
        EXPECT_EQ(&d[static_cast<size_t>(off.Pointr)], ons[i]);
        EXPECT_EQ(&d[static_cast<size_t>(ons[i]->Pointr)], ons[i]);
    }
    EXPECT_TRUE(std::is_sorted(d.begin(), d.end(), [](auto& a, auto& b) { return a.When < b.When; }));
    // Two note-ons of one key without a note-off: one goes just before the second.
    std::vector<std::string> second;
    for (const auto& e : Tracks[2].Data)
        second.push_back(std::to_string(e.When) + ":" + std::to_string(e.Ctrl) + "/" + std::to_string(e.Vel));
    // The last note-off is at 75, the end of the longest track, though this row's own last event
    // is at 20. The program change at the front was added by the analysis, as the track has none.
    EXPECT_EQ(second, (std::vector<std::string>{"0:192/0", "0:144/90", "10:128/1", "10:144/90", "20:176/1",
                                                "75:128/2"}));
    EXPECT_TRUE(host.questions.empty()); // repairs ask nothing
}

// Calls ResolveBadNotes directly, because a normal read would already have repaired such notes.
// Two of the three events are lone note-ons and one is a lone note-off, so removing the note-ons
// leaves one event and removing both kinds leaves none.
TEST(TrackAnalysis, BadNotesQuestionForEveryAnswer)
{
    // Rows changed behind the analysis' back: unpaired notes are reported and asked about.
    auto makeRow = [] {
        FreshSong();
        NumMidiTracks = NumTracks = 1;
        TArrData& d = Tracks[1].Data;
        d.clear();
        auto ev = [&](int when, uint8_t ctrl, uint8_t note) {
            TrackDataRec e;
            e.When = when;
            e.Ctrl = ctrl;
            e.Note = note;
            d.push_back(e);
        };
        ev(0, 0x90, 60); // no note-off
        ev(5, 0x90, 62); // no note-off
        ev(6, 0x80, 64); // no note-on
    };
    // Holds the scripted answers in order, then what must be left afterwards: the events, the
    // number of questions and the two "to all" flags.
    struct Case
    {
        std::vector<int> answers;
        bool skipWarnings;
        size_t eventsLeft;
        size_t questions;
        bool ignoreAfter;
        bool yesToAllAfter;
    } cases[] = {
        {{mrYes, mrYes}, false, 0, 2, false, false}, // note-ons first, then note-offs
        {{mrNo}, false, 3, 1, false, false},
        {{mrNoToAll}, false, 3, 1, true, false},
        {{mrYesToAll}, false, 0, 1, false, true}, // the note-off question is not asked again
        {{}, true, 0, 0, false, false},           // batch read: removed without asking
    };
    for (const auto& c : cases) {
        FakeSongHost host;
        // This flag is a global that outlives the host and the song, so a "yes to all" from one
        // case would answer the next one.
        BadNotesYesToAll = false;
        makeRow();
        // Set after makeRow, which creates a new MidiIO.
        MidiIO->zSkipWarnings = c.skipWarnings;
        host.answers.assign(c.answers.begin(), c.answers.end());
        ResolveBadNotes(*MidiIO, 1);
        EXPECT_EQ(Tracks[1].Data.size(), c.eventsLeft);
        EXPECT_EQ(host.questions.size(), c.questions);
        EXPECT_EQ(MidiIO->IgnoreBadNotes, c.ignoreAfter);
        EXPECT_EQ(BadNotesYesToAll, c.yesToAllAfter);
        if (!host.questions.empty()) {
            // rfind with position 0 tests for a prefix, so the rest of the question's wording
            // stays free.
            EXPECT_EQ(
                host.questions[0].rfind("2 bad NOTEON events found in Track 1.\n\n Remove bad notes", 0), 0u)
                << host.questions[0];
        }
        if (c.questions == 2) {
            EXPECT_EQ(
                host.questions[1].rfind("1 bad NOTEOFF event found in Track 1.\nYou may want to save the "
                                        "file later.\n\n Remove bad notes",
                                        0),
                0u);
        }
    }
    // Leaves the global as later tests expect it.
    BadNotesYesToAll = false;
}

TEST(TrackAnalysis, BanksProgramListsAndPresets)
{
    FakeSongHost host;
    // A made-up address that serves as an identity; the test compares it and does not read through
    // it.
    static banks::RPresetData* const found = reinterpret_cast<banks::RPresetData*>(0x1234);
    std::vector<std::tuple<int, int, int>> asked;
    // Resolves every request with the same preset and notes which track, program and bank were
    // asked for, the bank already in its converted form.
    host.findPreset = [&](int track, int preset, int bank, RPresetDataPtr& out) {
        asked.emplace_back(track, preset, bank);
        out = found;
    };
    SmfBuilder smf(1, 96);
    smf.AddTrack().Controller(0, 9, 0, 5).Program(0, 9, 25).NoteOn(0, 9, 36, 90).NoteOff(10, 9, 36);
    smf.AddTrack()
        .Controller(0, 0, 0, 1)
        .Controller(0, 0, 32, 3)
        .Program(0, 0, 5)
        .NoteOn(0, 0, 60, 90)
        .Program(10, 0, 6)
        .NoteOff(5, 0, 60)
        .NoteOn(0, 0, 62, 90)
        .NoteOff(5, 0, 62);
    // It plays on channel 0 like track 2 but has no program change of its own.
    smf.AddTrack().NoteOn(0, 0, 64, 90).NoteOff(10, 0, 64); // borrows track 2's list
    smf.AddTrack().NoteOn(0, 5, 64, 90).NoteOff(10, 5, 64); // gets a default program 0
    Load(smf);
    // Drum bank select 5 is bank 133, kept in the event.
    EXPECT_EQ(Kind(Tracks[1].Data, 0xB0)[0]->Vel, 133);
    ASSERT_EQ(Tracks[1].Progs.size(), 1u);
    // Channel 9 is the drum channel, where 128 is added to the bank: 128 + 5 = 133. The program
    // event carries the same bank in its Vel.
    EXPECT_EQ(Tracks[1].Progs[0].DefBank, 133);
    EXPECT_EQ(Tracks[1].Progs[0].DefPreset, 25);
    EXPECT_EQ(Tracks[1].Progs[0].PPreset, found);
    EXPECT_EQ(Kind(Tracks[1].Data, 0xC0)[0]->Vel, 133);
    // Controller 32 after controller 0 is ignored.
    ASSERT_EQ(Tracks[2].Progs.size(), 2u);
    EXPECT_EQ(Tracks[2].Progs[0].DefBank, 1);
    EXPECT_EQ(Tracks[2].Progs[1].When, 10);
    EXPECT_EQ(Tracks[2].Progs[1].DefPreset, 6);
    // A program event's Pointr is its index in Progs, counted from 0, so the second change has 1.
    EXPECT_EQ(Kind(Tracks[2].Data, 0xC0)[1]->Pointr, 1);
    EXPECT_TRUE(Tracks[3].HasProgChange);
    EXPECT_EQ(Tracks[3].Progs.size(), 2u);
    EXPECT_EQ(Tracks[3].DefPreset, 5);
    ASSERT_EQ(Tracks[4].Progs.size(), 1u);
    EXPECT_EQ(Tracks[4].Progs[0].DefPreset, 0);
    ASSERT_FALSE(Tracks[4].Data.empty());
    // The default program change goes in front of the notes and shifts their indexes; the note
    // length checked below must survive that.
    EXPECT_EQ(Tracks[4].Data[0].Ctrl, 0xC0);
    EXPECT_EQ(Tracks[4].Data[0].Chnl, 5);
    EXPECT_EQ(Kind(Tracks[4].Data, 0x90)[0]->NLength, 10);
    EXPECT_EQ(host.findPresetCalls, 1 + 2 + 1 + 2); // every row's entries, then track 4's default
    EXPECT_EQ(asked[0], std::make_tuple(1, 25, 133));

    // A one-track analysis keeps the user's assignments of entries at the same time.
    Tracks[2].Progs[1].ArrPreset = 40;
    Tracks[2].Progs[1].Sf2Orig = "user.sf2";
    Tracks[2].currProg = 1;
    host.findPresetCalls = 0;
    MidiIO->AnalyzeTracks(2);
    EXPECT_EQ(Tracks[2].Progs[1].ArrPreset, 40);
    EXPECT_EQ(Tracks[2].Progs[1].Sf2Orig, "user.sf2");
    EXPECT_EQ(Tracks[2].currProg, 1);
    // DefPreset follows the current entry: currProg 1 is the change to program 6, not the first
    // one to 5.
    EXPECT_EQ(Tracks[2].DefPreset, 6);
    EXPECT_EQ(host.findPresetCalls, 0); // both entries were resolved before
    EXPECT_EQ(host.shownPresets.back(), std::make_pair(2, -1));
    // Analysing the drum track again leaves bank 133 alone.
    MidiIO->AnalyzeTracks(1);
    // The converted bank is stored in the event, so a second pass must recognise it and not add
    // 128 again.
    EXPECT_EQ(Kind(Tracks[1].Data, 0xB0)[0]->Vel, 133);
    EXPECT_EQ(Tracks[1].Progs[0].DefBank, 133);
}

// The analysis writes its mark into NLength, a field these events don't need for a length: 1 for
// an event that changes nothing, 0 for one that counts. Values are compared per channel and per
// controller number.
TEST(TrackAnalysis, RedundantEvents)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .Tempo(0, 500000)
        .Tempo(0, 500001) // the same to 1/100 BPM
        .Tempo(0, 400000)
        .Tempo(0, 0)
        .Controller(0, 0, 7, 100)
        .Controller(0, 0, 7, 100)
        .Controller(0, 1, 7, 100) // another channel
        .Controller(0, 0, 10, 100)
        .PitchBend(0, 0, 9000)
        .PitchBend(0, 0, 9000)
        .Program(0, 0, 3)
        .Program(0, 0, 3)
        .Program(0, 0, 4)
        .NoteOn(0, 0, 60, 90)
        .NoteOff(96, 0, 60)
        .Program(10, 0, 7) // after the last note-on
        .Tempo(0, 300000); // after the last note's end
    FreshSong();
    // Two channels share this track, and the marks are expected in a single row.
    MidiIO->DoSplitTracks = mrNo;
    Bytes b = smf.Build();
    ASSERT_TRUE(MidiIO->ReadFromMemory("r.mid", b.data(), b.size(), true));
    MidiIO->AnalyzeTracks(0);
    std::vector<int> marks;
    for (const auto& e : Tracks[1].Data)
        if (e.Ctrl == 0xB0 || e.Ctrl == 0xC0 || e.Ctrl == 0xE0 || e.IsMeta(0x51)) marks.push_back(e.NLength);
    // In file order. 500001 microseconds per beat is 119.9998 BPM and rounds to the same 120.00 as
    // 500000, so it is marked. The last two are marked because of their place at tick 106: program
    // 7 has no note after it, and the tempo comes after the last note ended at 96.
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1}));
}

// The third argument is a power of two, so 2 means quarters and 3 eighths. The signatures stand at
// ticks 0, 576, 676, 976 and 976; the one at 676 repeats 4/4, and the one with exponent 12 is
// dropped.
TEST(TrackAnalysis, TimeSignatureList)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().TimeSig(0, 3, 2).TimeSig(576, 4, 2).TimeSig(100, 4, 2).TimeSig(300, 6, 3).TimeSig(0, 6,
                                                                                                     12);
    smf.AddTrack().TimeSig(0, 5, 2).NoteOn(0, 0, 60, 1).NoteOff(2000, 0, 60);
    Load(smf);
    auto& ts = MidiIO->TimeSignature;
    ASSERT_EQ(ts.size(), 3u); // repeated and unusable signatures and other tracks' are left out
    EXPECT_TRUE(MidiIO->MultipleTimeSignatures);
    EXPECT_EQ(ts[1].When, 576);
    // A 3/4 bar has 3 * 96 = 288 ticks, so tick 576 is two full bars or six beats in: bar 3, beat
    // 7, both counted from 1.
    EXPECT_EQ(ts[1].BarNr, 3);
    EXPECT_EQ(ts[1].BeatNr, 7);
    // 6/8 at tick 976 lies inside bar 4's second beat: it starts bar 5 at the next beat.
    EXPECT_EQ(ts[2].When, 1056);
    // In 4/4 from tick 576 a bar has 384 ticks, so bar 4 starts at 960. Tick 976 is 16 ticks past
    // that, and the next beat is at 960 + 96 = 1056.
    EXPECT_EQ(ts[2].BarNr, 5);
    EXPECT_EQ(ts[2].BeatLen, 8);
    EXPECT_EQ(MidiIO->BarSize, 3);
    // A one-track analysis of another track keeps the song's signatures.
    MidiIO->AnalyzeTracks(2);
    // Row 2 has a 5/4 signature of its own, which must not get into the list when that row is
    // analysed alone.
    EXPECT_EQ(MidiIO->TimeSignature.size(), 3u);
    int bar, beat, tick;
    MidiIO->GetBarBeatTick(1056, bar, beat, tick);
    EXPECT_EQ(bar, 5);
}

// A layer row has no events of its own; ParentTrack names the row it plays along with. When the
// parent's program changes grow from two to three, the layer's list has to grow too without losing
// what was chosen for the layer.
TEST(TrackAnalysis, LayerRowsFollowTheirTrack)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().Program(0, 0, 5).NoteOn(0, 0, 60, 90).Program(10, 0, 6).NoteOff(10, 0, 60);
    Load(smf);
    NumTracks = 2;
    Tracks[2] = Tracks[1];
    Tracks[2].Data.clear();
    Tracks[2].ParentTrack = 1;
    Tracks[2].MidiChnl = 3;
    Tracks[2].Progs[0].ArrBank = 7; // the layer's own choice
    // Copies the program change at the front. Time 50 is later than the row's last event at 20, so
    // appending keeps the events in time order.
    Tracks[1].Data.push_back(Tracks[1].Data.front());
    Tracks[1].Data.back().When = 50; // a third program change
    Tracks[1].Data.back().Note = 9;
    MidiIO->AnalyzeTracks(1);
    ASSERT_EQ(Tracks[2].Progs.size(), 3u);
    // numProgs is stored beside the list and has to match its size.
    EXPECT_EQ(Tracks[2].numProgs, 3);
    EXPECT_EQ(Tracks[2].Progs[0].ArrBank, 7);
    EXPECT_EQ(Tracks[2].Progs[2].DefPreset, 9);
    EXPECT_EQ(host.progButtons.back(), 2);
}

// Runs the whole analysis twice over material that needs repairs, inserted programs, bank
// conversion and redundancy marks. A step that works on its own output again, such as one more
// added note-off, shows up as a difference.
TEST(TrackAnalysis, AnalysingTwiceChangesNothing)
{
    FakeSongHost host;
    host.findPreset = [](int, int, int, RPresetDataPtr& out) {
        // Used as a mark for "found"; the pointer is not read through here.
        out = reinterpret_cast<banks::RPresetData*>(8);
    };
    SmfBuilder smf(1, 96);
    smf.AddTrack().TimeSig(0, 3, 2).Tempo(0, 500000).Tempo(5, 500000).TimeSig(576, 7, 3);
    smf.AddTrack()
        .Controller(0, 9, 0, 5)
        .NoteOn(0, 9, 36, 90)
        .NoteOn(3, 9, 36, 90)
        .NoteOff(9, 9, 36)
        .NoteOff(0, 9, 50);
    smf.AddTrack().NoteOn(0, 1, 60, 90).PitchBend(3, 1, 100).PitchBend(3, 1, 100).NoteOn(1000, 1, 61, 2);
    smf.AddTrack().NoteOn(0, 1, 40, 90).NoteOff(10, 1, 40);
    std::vector<std::string> files = {"built"};
    const std::filesystem::path real = "/usr/share/planetblupi/music/music004.mid";
    // The song from the system folder is an extra: where it isn't installed, the built file is
    // tested alone.
    if (std::filesystem::exists(real)) files.push_back(real.string());
    for (const auto& f : files) {
        FreshSong();
        if (f == "built") {
            Bytes b = smf.Build();
            ASSERT_TRUE(MidiIO->ReadFromMemory(f, b.data(), b.size(), true));
        } else {
            ASSERT_TRUE(MidiIO->ReadFile(f, true));
        }
        MidiIO->AnalyzeTracks(0);
        // Full copies, since the second analysis changes Tracks in place. The copies count from 0
        // and the rows from 1, hence r - 1 below.
        std::vector<TrackInfoRec> once;
        for (int r = 1; r <= NumTracks; ++r)
            once.push_back(Tracks[r]);
        auto ts = MidiIO->TimeSignature;
        MidiIO->AnalyzeTracks(0);
        for (int r = 1; r <= NumTracks; ++r) {
            const auto &a = once[static_cast<size_t>(r - 1)], &b = Tracks[r];
            EXPECT_TRUE(SameEvents(a.Data, b.Data)) << f << " row " << r;
            // Stops here when the sizes differ, because the loop below indexes both lists.
            ASSERT_EQ(a.Progs.size(), b.Progs.size()) << f << " row " << r;
            for (size_t p = 0; p < a.Progs.size(); ++p) {
                EXPECT_EQ(a.Progs[p].When, b.Progs[p].When);
                EXPECT_EQ(a.Progs[p].DefBank, b.Progs[p].DefBank);
                EXPECT_EQ(a.Progs[p].DefPreset, b.Progs[p].DefPreset);
                EXPECT_EQ(a.Progs[p].PPreset, b.Progs[p].PPreset);
            }
            EXPECT_EQ(a.MidiChnl, b.MidiChnl);
            EXPECT_EQ(a.Play, b.Play);
            EXPECT_EQ(a.NumNotes, b.NumNotes);
            EXPECT_EQ(a.currProg, b.currProg);
        }
        ASSERT_EQ(ts.size(), MidiIO->TimeSignature.size());
        for (size_t i = 0; i < ts.size(); ++i) {
            EXPECT_EQ(ts[i].When, MidiIO->TimeSignature[i].When);
            EXPECT_EQ(ts[i].BarNr, MidiIO->TimeSignature[i].BarNr);
        }
    }
}

// Without a time signature a bar is 4 * 96 = 384 ticks, so the limit of two bars is 768. A silence
// of exactly 768 passes and 769 asks. The result is true for OK, while Ignore returns false and
// also switches the option off.
TEST(TrackAnalysis, EmptyBars)
{
    struct Case
    {
        int silence;
        std::vector<int> answers;
        bool result;
        size_t questions;
        bool unchecked;
    } cases[] = {
        {768, {}, false, 0, false},
        {769, {mrOk}, true, 1, false},
        {769, {mrIgnore}, false, 1, true},
    };
    for (const auto& c : cases) {
        // Adds the one callback the shared fake doesn't record; a new host for each case starts
        // with the flag cleared.
        struct Host : FakeSongHost
        {
            bool unchecked = false;
            void UncheckEmptyBarsOption() override { unchecked = true; }
        } host;
        host.answers.assign(c.answers.begin(), c.answers.end());
        SmfBuilder smf(1, 96);
        smf.AddTrack()
            .NoteOn(0, 0, 60, 90)
            .NoteOff(96, 0, 60)
            .NoteOn(static_cast<uint32_t>(c.silence), 0, 62, 90)
            .NoteOff(96, 0, 62);
        Load(smf);
        // Load has just made a new MidiIO, so the setting has to be given here, before the check.
        MidiIO->zSkipWarnings = false;
        EXPECT_EQ(MidiIO->CheckEmptyBars(2), c.result) << c.silence;
        EXPECT_EQ(host.questions.size(), c.questions) << c.silence;
        EXPECT_EQ(host.unchecked, c.unchecked);
        if (!host.questions.empty()) {
            // The silence starts where the first note ends, at tick 96, which is bar 1, beat 2.
            EXPECT_EQ(host.questions[0].rfind("Empty space between bars 1.2 to 3.3! ", 0), 0u)
                << host.questions[0];
        }
    }
}

// The second signature is at tick 200 and the second tempo at 500. Signatures shape the beat
// events (245) but don't appear themselves, so both 255 entries of track 1 are tempos.
TEST(TrackAnalysis, MergedEventList)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .TimeSig(0, 4, 2)
        .Tempo(0, 500000)
        .Text(0, 0x01, "not lyrics")
        .TimeSig(200, 6, 3)
        .Tempo(300, 400000);
    smf.AddTrack().Text(0, 0x05, "la").NoteOn(0, 1, 60, 1).Controller(0, 1, 10, 1).NoteOff(500, 1, 60);
    Load(smf);
    // These options filter the merge: the pan controller of track 2 and the plain text of track 1
    // are missing from the result, while the lyric "la" stays.
    Tracks[2].PanSpreadNoPan = true;
    MidiIO->LyricsTrack = 2;
    MidiIO->UseLyricsOnly = true;
    std::vector<MergedEvent> list;
    // The result is the index of the last event, not a count, so the loop runs up to and including
    // it.
    const int last = GetMergedEvents(list);
    std::vector<std::string> got;
    for (int i = 0; i <= last; ++i) {
        const auto& e = list[static_cast<size_t>(i)];
        got.push_back(std::to_string(e.Start) + ":" + std::to_string(e.Ctrl) + "/" + std::to_string(e.Track));
    }
    // Beats are written when the next kept event comes: the 6/8 signature at 200 has set a step of
    // 48 by then, one old step (96) after the last beat. Track 1 comes before track 2 at equal
    // times. Track 2's program change was added by the analysis.
    EXPECT_EQ(got,
              (std::vector<std::string>{"0:255/1", "0:192/2", "0:255/2", "0:144/2", "96:245/1", "144:245/1",
                                        "192:245/1", "240:245/1", "288:245/1", "336:245/1", "384:245/1",
                                        "432:245/1", "480:245/1", "500:255/1", "500:128/2"}));
    EXPECT_EQ(list[3].aChnl, 1);
    EXPECT_EQ(list[4].Pointr, 1); // beat numbers
    EXPECT_EQ(list[5].Pointr, 2);
    // One kept event only: nothing.
    SmfBuilder one(1, 96);
    one.AddTrack().Tempo(0, 500000);
    Load(one);
    // 0 would also be the index of a first event, so a caller has to look at the list itself to
    // know that it is empty. The list still held the earlier events, so this also shows that it
    // gets cleared.
    EXPECT_EQ(GetMergedEvents(list), 0);
    EXPECT_TRUE(list.empty());
}
