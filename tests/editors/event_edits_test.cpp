/*
 * Builds MIDI events from musical values, then edits them in a track and checks both the stored
 * fields and the links between events. Text is parsed first and an event is changed only if the
 * value is valid, so a refused edit must leave the old value in place. Edits can re-sort the
 * track, which is why later checks use the index the edit returns.
 */
#include "editors/EventEdits.h"
#include "editors/EventInsert.h"
#include "editors/NewEvents.h"
#include "track_checks.h"

#include <gtest/gtest.h>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using editortest::TrackIsConsistent;

namespace {

// Inserting one by one keeps the row in time order and adds a note-off for each note, so indexes
// in the result can differ from those in the list.
song::TrackInfoRec RowOf(const std::vector<TrackDataRec>& events)
{
    song::TrackInfoRec row;
    for (const auto& e : events)
        InsertEvent(row.Data, e);
    return row;
}

} // namespace

TEST(NewEvents, BuiltEventsHoldValidValues)
{
    const TrackDataRec tempo = TempoEvent(0, 0, 120);
    // Tempo is stored as microseconds per quarter note: 60000000 / 120 = 500000.
    EXPECT_EQ(tempo.Tempo, 500000);
    EXPECT_EQ(TempoEvent(0, 0, 1.0).Tempo, 0xFFFFFF); // 60000000 does not fit: the slowest a file holds
    const std::optional<TrackDataRec> ts = TimeSignatureEvent(0, 0, 6, 8);
    ASSERT_TRUE(ts);
    EXPECT_EQ(static_cast<uint32_t>(ts->Pointr), 0x06031808u); // 24 clocks, 8 32nd notes
    // The denominator is stored as a power of two, so 6 has no exponent that fits.
    EXPECT_FALSE(TimeSignatureEvent(0, 0, 3, 6));
    EXPECT_FALSE(TimeSignatureEvent(0, 0, 0, 4));
    const TrackDataRec note = NoteEvent(0, 1, 60, 100, 200);
    song::TArrData d;
    InsertEvent(d, note);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].When, 200);
    EXPECT_EQ(d[1].Vel, 0);
}

TEST(NewEvents, KeySignaturesAreSignedCounts)
{
    struct Case
    {
        const char* name;
        int key;
        bool minor;
        int sharps;
    };
    const Case cases[] = {
        {"C major", 0, false, 0},   {"G major", 7, false, 1},   {"F major", 5, false, -1},
        {"A major", 9, false, 3},   {"Db major", 1, false, -5}, {"F# major", 6, false, 6},
        {"A minor", 9, true, 0},    {"C minor", 0, true, -3},   {"E minor", 4, true, 1},
        {"Bb minor", 10, true, -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeySignatureCount(c.key, c.minor), c.sharps) << c.name;
        EXPECT_EQ(KeyIndexOfSignature(c.sharps, c.minor), c.key) << c.name;
        const TrackDataRec e = KeySignatureEvent(0, 0, c.key, c.minor);
        // The count is a signed top byte: five flats are stored as 0xFB and read back as -5. The
        // unsigned cast keeps the shift free of sign bits, and the cast to int8_t restores the
        // sign.
        EXPECT_EQ(static_cast<int8_t>(static_cast<uint32_t>(e.Pointr) >> 24), c.sharps) << c.name;
        EXPECT_EQ((static_cast<uint32_t>(e.Pointr) >> 16) & 0xFF, c.minor ? 1u : 0u) << c.name;
    }
}

TEST(NewEvents, TextParsers)
{
    EXPECT_EQ(ParseTimeSignature("3/8")->exponent, 3);
    EXPECT_EQ(ParseTimeSignature("3/8")->numerator, 3);
    for (const char* bad : {"3/6", "/4", "0/4", "256/4", "3/", "x/4", "3-4", "3/0"})
        EXPECT_FALSE(ParseTimeSignature(bad)) << bad;
    EXPECT_DOUBLE_EQ(ParseDecimal("99,5").value_or(0), 99.5);
    EXPECT_FALSE(ParseDecimal("fast"));
}

TEST(NewEvents, PresetsComeFromTrackOneUpToThePosition)
{
    song::TArrData t1;
    InsertEvent(t1, TempoEvent(0, 0, 120));
    InsertEvent(t1, *TimeSignatureEvent(0, 0, 3, 4));
    InsertEvent(t1, KeySignatureEvent(0, 0, 2, false));
    InsertEvent(t1, TempoEvent(960, 0, 90));
    const Track1Presets early = PresetsFromTrack1(t1, 100);
    EXPECT_DOUBLE_EQ(early.bpm.value_or(0), 120);
    EXPECT_EQ(early.numerator.value_or(0), 3);
    EXPECT_EQ(early.denominator.value_or(0), 4);
    EXPECT_EQ(early.keyIndex.value_or(-1), 2);
    // An event exactly at the position counts. The tolerance is needed because 60000000 / 90 is
    // not whole, so the stored tempo is slightly off 90 BPM.
    EXPECT_NEAR(PresetsFromTrack1(t1, 960).bpm.value_or(0), 90, 1e-3);
}

TEST(EventEdits, ApplyByKind)
{
    // A note moved later with Apply keeps its note-off at the same distance; both are re-sorted.
    song::TrackInfoRec row = RowOf({Note(0, 60, 48), Cc(24, 7, 1), Cc(100, 7, 2)});
    EventEditInput in;
    in.note = 62;
    in.velocity = 90;
    in.length = 48;
    in.when = 200;
    // The note passes both controllers on its way to 200, so index 0 afterwards belongs to another
    // event and only r.index still finds the note.
    EditResult r = ApplyEventEdit(row, 0, in);
    EXPECT_TRUE(TrackIsConsistent(row.Data));
    EXPECT_EQ(row.Data[r.index].When, 200);
    EXPECT_EQ(row.Data[row.Data[r.index].NoteOffEvent].When, 248);
    EXPECT_EQ(row.Data[row.Data[r.index].NoteOffEvent].Note, 62);

    song::TrackInfoRec meta = RowOf({TempoEvent(0, 0, 120), *TimeSignatureEvent(0, 0, 4, 4)});
    // The input is reused and still holds 200 from the note edit. Both meta events have to stay at
    // 0 so that indexes 0 and 1 keep naming the tempo and the time signature.
    in.when = 0;
    in.valueText = std::string("0");
    EXPECT_EQ(ApplyEventEdit(meta, 0, in).error, EditError::BadTempo);
    EXPECT_EQ(meta.Data[0].Tempo, 500000);
    in.valueText = std::string("150,00");
    EXPECT_EQ(ApplyEventEdit(meta, 0, in).error, EditError::None);
    EXPECT_EQ(meta.Data[0].Tempo, 400000);
    in.valueText = std::string("3/6");
    EXPECT_EQ(ApplyEventEdit(meta, 1, in).error, EditError::BadTimeSignature);
    in.valueText = std::string("3/8");
    r = ApplyEventEdit(meta, 1, in);
    EXPECT_EQ(r.barSize, 3);
    EXPECT_EQ(static_cast<uint32_t>(meta.Data[1].Pointr), 0x03031808u);

    TrackDataRec bend;
    bend.Ctrl = song::evPitchBend;
    song::TrackInfoRec pitch = RowOf({bend});
    in.valueText = std::string("9000");
    ApplyEventEdit(pitch, 0, in);
    EXPECT_EQ(pitch.Data[0].Pointr, 8191);
    // The same bend is also held as two 7-bit halves, offset by 8192 so that it is not negative:
    // 8191 + 8192 = 16383, which is 127 + 128 * 127.
    EXPECT_EQ(pitch.Data[0].Note + 128 * pitch.Data[0].Vel, 8191 + 8192);
}

TEST(EventEdits, DeleteSurplusAndChannel)
{
    song::TrackInfoRec row = RowOf({Cc(0, 7, 100), Note(0, 60, 10), Cc(5, 7, 100)});
    // On a controller, NLength is no length but the mark that RemoveSurplus looks for. The order
    // here is controller, note-on, controller at 5, note-off at 10, so index 2 is the second
    // controller.
    row.Data[2].NLength = 1; // the second controller (after the note-on)
    ASSERT_EQ(row.Data[2].When, 5);
    ASSERT_TRUE(DeleteEvent(row.Data, 1)); // the note-on with its note-off
    EXPECT_EQ(row.Data.size(), 2u);
    EXPECT_EQ(RemoveSurplus(row.Data), 1u);
    EXPECT_EQ(RemoveSurplus(row.Data), 0u);
    row.MidiChnl = 2;
    row.Progs.resize(1);
    row.Progs[0].DefBank = 5;
    // The change reaches beyond the row's own channel: the default bank, the bank of the program
    // entry and the channel stored in the event must all follow.
    EXPECT_TRUE(SetTrackChannel(row, 25));
    EXPECT_EQ(row.DefBank, 128);
    EXPECT_EQ(row.Progs[0].DefBank, 0);
    EXPECT_EQ(row.Data[0].Chnl, 25);
    EXPECT_FALSE(SetTrackChannel(row, 9));
    EXPECT_EQ(MarkerNameAt(4, 2, 3), "Mark 4 [Bar 2.3]");
}
