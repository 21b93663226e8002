/*
 * Checks that inserting, moving, shifting and removing events keeps a track in time order and each
 * note tied to its note-off. The tie is an index into the same array, so any change that moves
 * events has to renumber the links as well. Callers may change a time or a length directly, but
 * must then call the function that restores order. Most checks pair exact positions with a
 * consistency check of the whole track.
 */
#include "editors/EventInsert.h"
#include "song/MidiIO.h"
#include "track_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using editortest::SameEvents;
using editortest::TrackIsConsistent;
using editortest::TrackOf;

TEST(EventInsert, EventGoesAfterEventsOfItsTimeAndNoteGetsItsNoteOff)
{
    TArrData d = TrackOf({Cc(0, 7, 100), Note(96, 60, 96), Cc(96, 10, 64), Cc(200, 7, 90)});
    // The earlier note's note-off lies at 192, so the new note takes index 3, behind the three
    // events at 0 and 96 and ahead of that note-off.
    const size_t ix = InsertEvent(d, Note(96, 64, 48, 90));
    ASSERT_EQ(ix, 3u); // after the note and the controller already at 96
    const TrackDataRec& off = d[d[ix].NoteOffEvent];
    EXPECT_EQ(off.Ctrl, song::evNoteOff);
    EXPECT_EQ(off.When, 144);
    EXPECT_EQ(off.Vel, 0);
    EXPECT_EQ(off.NLength, 0);
    EXPECT_TRUE(TrackIsConsistent(d));
}

TEST(EventInsert, RepositionKeepsTheOrderOfEqualTimes)
{
    struct Case
    {
        const char* name;
        int32_t newWhen;
        size_t expected; // index of the moved controller afterwards
    };
    // Controllers at 0, 100, 100, 200, 300; the one at 200 (index 3) moves.
    const Case cases[] = {
        {"moved earlier lands after the events of its time", 100, 3},
        {"moved later lands before the events of its time", 300, 3},
        {"moved to the start lands after the event at 0", 0, 1},
        {"moved beyond the end goes last", 400, 4},
    };
    for (const Case& c : cases) {
        TArrData d{Cc(0, 1, 0), Cc(100, 1, 1), Cc(100, 1, 2), Cc(200, 1, 3), Cc(300, 1, 4)};
        // The track is out of order from here until RepositionEvent returns. Ties depend on the
        // direction of travel: the event moves only as far as it must, so going back to 100 it
        // stops behind the events there, and going on to 300 it stops in front.
        d[3].When = c.newWhen;
        const size_t ix = RepositionEvent(d, 3);
        EXPECT_EQ(ix, c.expected) << c.name;
        // The controller value serves as an identity tag, since several of these events share a
        // time and a controller number.
        EXPECT_EQ(d[ix].Vel, 3) << c.name;
        EXPECT_TRUE(std::is_sorted(d.begin(), d.end(), [](auto& a, auto& b) { return a.When < b.When; }));
    }
}

TEST(EventInsert, RepositionMovesTheNoteOffWithTheNote)
{
    TArrData d = TrackOf({Note(0, 60, 96), Note(96, 62, 96), Note(192, 64, 96)});
    d[0].When = 250; // the first note moves after the others, its length kept
    const size_t ix = RepositionEvent(d, 0);
    EXPECT_EQ(d[ix].When, 250);
    EXPECT_EQ(d[ix].Note, 60);
    EXPECT_EQ(d[d[ix].NoteOffEvent].When, 346);
    EXPECT_TRUE(TrackIsConsistent(d));
}

TEST(EventInsert, BatchInsertEqualsOneByOneInsertion)
{
    // A fixed seed makes a failing round repeat on the same build.
    std::mt19937 rng(7);
    // Lengths start at 0, so a note may end on the tick where it starts, and its note-off must
    // still follow it. Three of the four kinds give a note.
    std::uniform_int_distribution<int> when(0, 2000), key(30, 90), len(0, 300), kind(0, 3);
    for (int round = 0; round < 20; ++round) {
        std::vector<TrackDataRec> base, added;
        for (int i = 0; i < 60; ++i)
            base.push_back(kind(rng) ? Note(when(rng), key(rng), len(rng)) : Cc(when(rng), 7, 1));
        // Rounding note starts down to tens makes equal times frequent, which is where batch and
        // single insertion could differ in order.
        for (int i = 0; i < 25; ++i)
            added.push_back(kind(rng) ? Note(when(rng) / 10 * 10, key(rng), len(rng)) : Cc(when(rng), 10, 2));
        TArrData one = TrackOf(base), batch = one;
        for (const auto& e : added)
            InsertEvent(one, e);
        const std::vector<size_t> got = InsertEvents(batch, added);
        ASSERT_TRUE(SameEvents(one, batch)) << "round " << round;
        EXPECT_TRUE(TrackIsConsistent(batch));
        // The returned indexes follow the order of the added events and hold for the finished
        // track, not for the moment each one was inserted.
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(batch[got[i]].When, added[i].When);
            EXPECT_EQ(batch[got[i]].Ctrl, added[i].Ctrl);
        }
    }
}

TEST(EventInsert, ShiftMovesNotesThatCrossTheLimitAsAWhole)
{
    TArrData d = TrackOf({Note(900, 60, 100), Note(100, 62, 50), Cc(960, 7, 1)});
    // The note starts before 960 but ends at 1000. Moving only its note-off would put the end at
    // 1480 and stretch the note from 100 ticks to 580.
    ShiftEvents(d, 960, 480);
    EXPECT_TRUE(TrackIsConsistent(d));
    auto find = [&d](int key) {
        return *std::find_if(d.begin(), d.end(), [key](auto& e) { return e.Ctrl == song::evNoteOn && e.Note == key; });
    };
    EXPECT_EQ(find(60).When, 1380); // 900..1000 moved whole
    EXPECT_EQ(find(62).When, 100);  // before the limit: stays
}

TEST(EventInsert, ShiftTowardsTheStartStopsAtZeroInOrder)
{
    TArrData d = TrackOf({Cc(10, 7, 1), Cc(50, 7, 2), Note(60, 60, 10)});
    ShiftEvents(d, 0, -100);
    EXPECT_TRUE(TrackIsConsistent(d));
    // Note-offs stop at 0 too: the note's end at 70 would otherwise land at -30.
    for (const auto& e : d)
        EXPECT_EQ(e.When, 0);
    EXPECT_EQ(d[0].Vel, 1); // equal times keep their order
}

TEST(EventInsert, ShiftStopsAtTheLatestTickTheEditorsReach)
{
    TArrData d = TrackOf({Note(100, 60, 50), Cc(900, 7, 1), Note(950, 62, 40)});
    // Times past the last argument are held there: the controller would reach 1100 and the second
    // note 1150 to 1190, so all three events end at 1000.
    ShiftEvents(d, 500, 200, 1000);
    EXPECT_TRUE(TrackIsConsistent(d));
    for (const auto& e : d)
        EXPECT_LE(e.When, 1000);
    EXPECT_EQ(d.front().When, 100); // before the shift's start: stays
    EXPECT_EQ(d.back().When, 1000);

    // The editors' time edits end at bar 65535: at PPQN 96 in 4/4 its start is 65534 bars of 384 ticks.
    song::TMidiIO io;
    io.PPQN = 96;
    io.BarSize = 4;
    io.BeatSize = 4;
    EXPECT_EQ(LatestEditTick(io), 65534 * 384);
}

TEST(EventInsert, MoveNoteOffsFollowsChangedLengths)
{
    TArrData d = TrackOf({Note(0, 60, 96), Note(0, 64, 96), Cc(50, 7, 1), Note(96, 67, 96)});
    MoveNoteOffEvents(d); // note-offs go after the note-ons of their time
    EXPECT_TRUE(TrackIsConsistent(d));
    EXPECT_FALSE(MoveNoteOffEvents(d)); // nothing changed since
    // Only the length changes here; the note-off stays at 96 until MoveNoteOffEvents recomputes it
    // from start and length.
    for (auto& e : d)
        if (e.Ctrl == song::evNoteOn && e.Note == 60) e.NLength = 40;
    EXPECT_TRUE(MoveNoteOffEvents(d));
    EXPECT_TRUE(TrackIsConsistent(d));
    // The shortened note's note-off now comes before the controller at 50.
    EXPECT_EQ(d[2].Ctrl, song::evNoteOff);
    EXPECT_EQ(d[2].When, 40);
}

TEST(EventInsert, RemoveNoteTakesItsNoteOffAndKeepsPairs)
{
    TArrData d = TrackOf({Note(0, 60, 200), Note(10, 62, 20), Cc(15, 1, 1)});
    // A note-off carries its key as well, so this search finds the note-on only because it comes
    // first in the track.
    const size_t ix = static_cast<size_t>(std::find_if(d.begin(), d.end(), [](auto& e) { return e.Note == 60; }) - d.begin());
    EXPECT_TRUE(RemoveNote(d, ix));
    EXPECT_EQ(d.size(), 3u);
    EXPECT_TRUE(TrackIsConsistent(d));
    EXPECT_FALSE(RemoveNote(d, 99));
}
