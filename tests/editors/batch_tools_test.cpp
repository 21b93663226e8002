/*
 * Runs the batch editing tools on small hand-built tracks and reads the events back. The tools
 * change a track in place, so tests that need the same start twice work on copies. A note is a
 * note-on linked to a note-off, and a change of time, length or pitch has to carry both along and
 * keep the track in order. TrackIsConsistent is therefore called after edits that could break
 * this, while exact times and values are checked separately.
 */
#include "editors/BatchTools.h"
#include "editors/EventInsert.h"
#include "track_checks.h"

#include <gtest/gtest.h>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using editortest::TrackIsConsistent;
using editortest::TrackOf;

namespace {

// Counts note-ons alone, so a note whose note-off is also in the track counts once.
int NotesIn(const TArrData& d)
{
    return static_cast<int>(
        std::count_if(d.begin(), d.end(), [](const TrackDataRec& e) { return e.IsNoteOn(); }));
}

// The tempo is in microseconds per quarter note, as in MIDI files: 500000 is 120 BPM.
TrackDataRec Tempo(int32_t when, int32_t tempo)
{
    TrackDataRec e;
    e.When = when;
    e.Ctrl = song::evMeta;
    e.Note = song::metaTempo;
    e.Tempo = tempo;
    return e;
}

} // namespace

TEST(BatchTools, StandardLengthsAndDottedItems)
{
    // At 96 ticks per quarter a whole note is 384, and each length is a fraction of it: 384 / 3 =
    // 128, 384 / 64 = 6.
    const std::vector<StandardLength> l = StandardLengths(96);
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0].text, "1/1  (384)");
    EXPECT_EQ(l[2].text, "1/3  (128)");
    EXPECT_EQ(l[6].text, "1/12 (32)");
    EXPECT_EQ(l[9].text, "1/64 (6)");
    EXPECT_EQ(l[9].ticks, 6);
    // Items count from 0, so 3 is the quarter; the dot adds half: 96 + 48 = 144.
    EXPECT_EQ(LengthOfItem(96, 3, true), 144); // a dotted quarter
    EXPECT_EQ(LengthOfItem(96, 2, false), 128);
}

TEST(BatchTools, DeletingNotes)
{
    TArrData d = TrackOf({Cc(0, 7, 100), Note(0, 60, 96), Note(48, 62, 96), Note(96, 64, 96)});
    d[2].Selected = true; // the second note-on (index 2 after the controller and the first note-on)
    ASSERT_TRUE(d[2].IsNoteOn());
    TArrData selected = d;
    EXPECT_EQ(DeleteNotes(selected, WhichNotes::Selected), 1u);
    EXPECT_EQ(NotesIn(selected), 2);
    EXPECT_TRUE(TrackIsConsistent(selected));
    TArrData all = d;
    EXPECT_EQ(DeleteNotes(all, WhichNotes::All), 3u);
    // One event left from three notes and a controller shows that the note-offs went too.
    ASSERT_EQ(all.size(), 1u); // the controller stays
    TArrData onlyNote = TrackOf({Note(0, 60, 10)});
    EXPECT_EQ(DeleteNotes(onlyNote, WhichNotes::All), 1u);
    EXPECT_TRUE(onlyNote.empty());
    TArrData none = TrackOf({Cc(0, 7, 100)});
    EXPECT_EQ(DeleteNotes(none, WhichNotes::Selected), 0u);
}

TEST(BatchTools, LengthsVelocitiesAndTransposition)
{
    // The notes overlap. At length 30 the first note-off moves from 96 to 30, ahead of the note-on
    // at 48, so the events need a new order: on 0, off 30, on 48, off 78. That makes index 2 the
    // second note-on further down.
    TArrData d = TrackOf({Note(0, 60, 96, 100), Note(48, 120, 96, 5)});
    ASSERT_TRUE(SetNoteLengths(d, WhichNotes::All, 30));
    EXPECT_TRUE(TrackIsConsistent(d));
    // Setting the same length again changes nothing, which the result reports as false.
    EXPECT_FALSE(SetNoteLengths(d, WhichNotes::All, 30));

    TArrData v = d;
    // A relative change: 100 - 127 and 5 - 127 both fall below 1 and stop there, as a note-on with
    // velocity 0 means note-off in MIDI.
    SetVelocities(v, WhichNotes::All, -127, true);
    for (const auto& e : v) {
        if (e.IsNoteOn()) {
            EXPECT_EQ(e.Vel, 1);
        }
        if (e.IsNoteOff()) {
            EXPECT_EQ(e.Vel, 0); // note-offs keep theirs
        }
    }
    SetVelocities(v, WhichNotes::All, 77, false);
    for (const auto& e : v)
        if (e.IsNoteOn()) {
            EXPECT_EQ(e.Vel, 77);
        }

    TransposeNotes(d, WhichNotes::All, 12);
    EXPECT_TRUE(TrackIsConsistent(d));
    EXPECT_EQ(d[0].Note, 72);
    EXPECT_EQ(d[2].Note, 127); // limited
}

TEST(BatchTools, ShiftingInTime)
{
    // One bar of 4 beats, 2 beats and 5 ticks: 384 + 192 + 5 = 581. The last argument turns the
    // sign.
    EXPECT_EQ(ShiftAmount(4, 96, 1, 2, 5, false), 4 * 96 + 2 * 96 + 5);
    EXPECT_EQ(ShiftAmount(4, 96, 0, 0, 100, true), -100);
    struct Case
    {
        const char* name;
        int32_t amount;
        ShiftWhich which;
        int32_t limit;
        std::vector<int32_t> whens; // of the events afterwards, in order
        int notes;
    };
    // A controller at 10, a note 50..150, a controller at 200.
    const Case cases[] = {
        {"towards the start removes the note and puts the controller at 0",
         -100,
         ShiftWhich::All,
         0,
         {0, 100},
         0},
        {"an event exactly at the limit stays", 100, ShiftWhich::AboveLimit, 200, {10, 50, 150, 200}, 1},
        {"above the limit moves later events", 100, ShiftWhich::AboveLimit, 10, {10, 150, 250, 300}, 1},
        {"below the limit, back into order", 300, ShiftWhich::BelowLimit, 100, {200, 310, 350, 450}, 1},
        {"moved earlier past an unmoved event", -150, ShiftWhich::AboveLimit, 100, {10, 50, 50, 150}, 1},
    };
    for (const Case& c : cases) {
        TArrData d = TrackOf({Cc(10, 7, 1), Note(50, 60, 100), Cc(200, 7, 2)});
        // A note moves or stays by its note-on. With limit 100 its note-off at 150 stays for
        // AboveLimit and moves to 450 for BelowLimit. In the first case the note would start at
        // -50 and is removed, while the controller at 10 is held at 0.
        ShiftInTime(d, c.amount, c.which, c.limit);
        std::vector<int32_t> whens;
        for (const auto& e : d)
            whens.push_back(e.When);
        EXPECT_EQ(whens, c.whens) << c.name;
        EXPECT_EQ(NotesIn(d), c.notes) << c.name;
        EXPECT_TRUE(TrackIsConsistent(d)) << c.name;
    }
}

TEST(BatchTools, StretchingAndTempoRescale)
{
    EXPECT_FLOAT_EQ(ParseStretchFactor("1,5"), 1.5f);
    EXPECT_FLOAT_EQ(ParseStretchFactor("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(ParseStretchFactor(" 2 "), 2.0f);
    EXPECT_EQ(ParseStretchFactor("-1"), 0.0f);
    EXPECT_EQ(ParseStretchFactor("abc"), 0.0f);

    TArrData d = TrackOf({Tempo(0, 500000), Note(3, 60, 3), Cc(6, 7, 1), Tempo(100, 1)});
    // Times grow by the factor and tempos shrink by it, so the playing time stays the same. The
    // result is the new value of the first tempo.
    const std::optional<int32_t> first = StretchEvents(d, 1.5f, true);
    EXPECT_TRUE(TrackIsConsistent(d));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 333333); // Round(500000 / 1.5)
    EXPECT_EQ(d.back().When, 150);
    EXPECT_EQ(d.back().Tempo, 1); // never below 1
    TArrData slow = TrackOf({Tempo(0, 0xFFFFFF)});
    StretchEvents(slow, 0.5f, true);
    EXPECT_EQ(slow[0].Tempo, 0xFFFFFF); // never beyond what a file holds

    TArrData t = TrackOf({Tempo(0, 500000)});
    // Twice the ticks per quarter needs twice the tempo for a tick to last as long: 500000 x 192 /
    // 96. An empty result becomes 0 and fails.
    EXPECT_EQ(RescaleTempos(t, 96, 192).value_or(0), 1000000);
}
