/*
 * Follows events through the clipboard, one stage per test. KeepCopyableSelection narrows the
 * selection, SelectedEvents collects it and ClipboardText writes a header with count and PPQN,
 * then one record per event. ReadClipboardEvents turns such text back into events, and
 * PastedEvents moves and rescales them for InsertEvents to put into a track. Text may come from
 * anywhere, so reading must drop records that do not make a valid event.
 */
#include "editors/EventInsert.h"
#include "editors/NoteClipboard.h"
#include "track_checks.h"

#include <gtest/gtest.h>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using editortest::TrackIsConsistent;

namespace {

// Leaves length, channel and Pointr at their defaults; a pitch bend needs its Pointr set by the
// caller to agree with the two data bytes.
TrackDataRec Kind(int32_t when, uint8_t ctrl, int note, int vel)
{
    TrackDataRec e;
    e.When = when;
    e.Ctrl = ctrl;
    e.Note = static_cast<uint8_t>(note);
    e.Vel = static_cast<uint8_t>(vel);
    return e;
}

} // namespace

TEST(NoteClipboard, TextIsWrittenByteForByte)
{
    TrackDataRec bend = Kind(480, song::evPitchBend, 0, 64);
    bend.Pointr = 0;
    const song::TArrData events{Note(0, 60, 96, 100), Cc(96, 7, 90), Kind(120, song::evProgram, 5, 0), bend};
    // A record is time, status, two data bytes and length. The note-off has no record of its own,
    // as the fifth field (96 here) holds the note's length. Status 144 is 0x90, a note-on with
    // channel bits 0.
    EXPECT_EQ(ClipboardText(events, 96),
              "Corvalune:Evnts=4|PPQN=96|0,144,60,100,96|96,176,7,90,0|120,192,5,0,0|480,224,0,64,0|");
    // An empty list still gives a full header, with count 0.
    EXPECT_EQ(ClipboardText({}, 480), "Corvalune:Evnts=0|PPQN=480|");
}

TEST(NoteClipboard, OwnTextReadsBackAndPitchKeepsItsValue)
{
    TrackDataRec bend = Kind(480, song::evPitchBend, 0, 96); // 0 + 96 x 128 - 8192 = 4096
    bend.Pointr = 4096;
    const song::TArrData events{Note(10, 60, 96, 100), Cc(96, 7, 90), bend};
    // The text says 240 and the song 96; the text's own resolution must win, or a paste would
    // scale wrongly.
    const ClipboardEvents got = ReadClipboardEvents(ClipboardText(events, 240), 96);
    ASSERT_EQ(got.count, 3);
    ASSERT_EQ(got.events.size(), 3u);
    EXPECT_EQ(got.ppqn, 240);
    EXPECT_EQ(got.events[0].When, 10);
    EXPECT_EQ(got.events[0].NLength, 96);
    EXPECT_EQ(got.events[1].Ctrl, song::evController);
    // The text carries just the two data bytes, so Pointr has to be worked out again on reading.
    EXPECT_EQ(got.events[2].Pointr, 4096);
}

TEST(NoteClipboard, TextFromOutsideGivesCheckedEventsOrNothing)
{
    struct Case
    {
        const char* name;
        const char* text;
        // Events really read, not the number announced: 12 announced with 10 given makes 10.
        int32_t count;
        size_t events;
        // Compared only when events were read.
        int32_t ppqn;
        // Records refused as invalid. Note-offs are dropped without being counted, so the case
        // with five kinds gives 3 and not 4.
        int skipped;
    };
    const Case cases[] = {
        {"no PPQN= reads nothing", "Corvalune:Evnts=2|0,144,60,100,96|10,144,62,100,96|", 0, 0, 0, 0},
        {"unknown tag", "Something:Evnts=1|PPQN=96|0,144,60,100,96|", 0, 0, 0, 0},
        {"too short for a tag", "Corvalune", 0, 0, 0, 0},
        {"announced count 0", "Corvalune:Evnts=0|PPQN=96|0,144,60,100,96|", 0, 0, 0, 0},
        {"12 announced, 10 given",
         "Corvalune:Evnts=12|PPQN=96|0,144,60,1,9|1,144,60,1,9|2,144,60,1,9|3,144,60,1,9|4,144,60,1,9|"
         "5,144,60,1,9|6,144,60,1,9|7,144,60,1,9|8,144,60,1,9|9,144,60,1,9|",
         10, 10, 96, 0},
        {"a six-digit count is read as its first five", "Corvalune:Evnts=123456|PPQN=96|0,144,60,1,9|", 1, 1,
         96, 0},
        {"negative and non-numeric times are skipped",
         "Corvalune:Evnts=3|PPQN=96|-5,144,60,1,9|x,144,60,1,9|7,144,60,1,9|", 1, 1, 96, 2},
        {"values outside 0..127, velocity 0 and negative lengths are skipped, not clamped",
         "Corvalune:Evnts=5|PPQN=96|0,144,300,4,9|0,176,7,-4,0|0,144,60,0,9|0,144,60,9,-9|0,176,7,127,0|", 1,
         1, 96, 4},
        {"kinds a copy does not write are skipped (a program change with a channel too), note-offs dropped",
         "Corvalune:Evnts=5|PPQN=96|0,255,81,0,0|0,240,0,0,0|0,200,5,0,0|0,128,60,0,0|0,176,7,90,0|", 1, 1,
         96, 3},
        {"PPQN 0 or junk takes the song's", "Corvalune:Evnts=1|PPQN=0|0,176,7,90,0|", 1, 1, 480, 0},
        {"junk fields", "Corvalune:Evnts=2|PPQN=96|,,,|||abc|def,ghi", 0, 0, 96, 0},
        {"older form reads notes", "Corvalune:Notes=2|PPQN=96|0,60,100,48|48,62,90,48|", 2, 2, 96, 0},
    };
    for (const Case& c : cases) {
        // 480 stands for the song's resolution, used when the text gives no usable PPQN.
        const ClipboardEvents got = ReadClipboardEvents(c.text, 480);
        EXPECT_EQ(got.count, c.count) << c.name;
        EXPECT_EQ(got.events.size(), c.events) << c.name;
        EXPECT_EQ(got.skipped, c.skipped) << c.name;
        if (c.events > 0) {
            EXPECT_EQ(got.ppqn, c.ppqn) << c.name;
        }
        for (const TrackDataRec& e : got.events) {
            EXPECT_GE(e.When, 0) << c.name;
            EXPECT_GE(e.NLength, 0) << c.name;
            EXPECT_LE(e.Note, 127) << c.name;
            EXPECT_LE(e.Vel, 127) << c.name;
            // The low four bits of a status byte are the channel and must be 0. 200 is 0xC8, a
            // program change with channel bits 8, and so is refused.
            EXPECT_TRUE(e.Ctrl >= 0x90 && e.Ctrl <= 0xE0 && (e.Ctrl & 0x0F) == 0) << c.name;
            // A note-on with velocity 0 would act as a note-off, so it must not get through.
            if (e.Ctrl == song::evNoteOn) {
                EXPECT_GE(e.Vel, 1) << c.name;
            }
        }
    }
    // The probe looks at the header alone: it gives the announced 12 though no records follow, and
    // version 1 for the "Notes" form.
    EXPECT_EQ(ProbeClipboard("Corvalune:Evnts=12|PPQN=96|").count, 12);
    EXPECT_EQ(ProbeClipboard("Corvalune:Notes=7|").version, 1);
}

TEST(NoteClipboard, CopyTakesWhatTheFilterAllowsAndUnselectsTheRest)
{
    song::TArrData d;
    InsertEvent(d, Note(0, 60, 96));
    InsertEvent(d, Cc(10, 7, 90));
    InsertEvent(d, Cc(20, 10, 64));
    InsertEvent(d, Kind(30, song::evProgram, 3, 0));
    // This selects the note-off as well, which a copy must leave out because the length already
    // covers it.
    for (auto& e : d)
        e.Selected = true;
    song::TArrData onlyOffs = d;
    for (auto& e : onlyOffs)
        e.Selected = e.Ctrl == song::evNoteOff;

    struct Case
    {
        const char* name;
        // Notes, all controllers, then one lane kind or -1 for none. As the cases show, 110 picks
        // controller 10 and 0 the program changes.
        CopyFilter filter;
        int kept;
    };
    const Case cases[] = {
        {"notes only", {true, false, -1}, 1},
        {"notes and every controller", {true, true, -1}, 3},
        {"the lane's controller 10", {false, false, 110}, 1},
        {"program changes", {false, false, 0}, 1},
    };
    for (const Case& c : cases) {
        // The filter clears selections in place, so each case needs a fresh copy.
        song::TArrData copy = d;
        EXPECT_EQ(KeepCopyableSelection(copy, c.filter), c.kept) << c.name;
        EXPECT_EQ(SelectedEvents(copy).size(), static_cast<size_t>(c.kept)) << c.name;
        for (const auto& e : copy)
            if (e.Ctrl == song::evNoteOff) {
                EXPECT_FALSE(e.Selected) << c.name;
            }
    }
    // Note-offs alone give nothing to copy, even with notes and controllers allowed.
    EXPECT_EQ(KeepCopyableSelection(onlyOffs, {true, true, -1}), 0);
    EXPECT_TRUE(SelectedEvents(onlyOffs).empty());
}

TEST(NoteClipboard, PastePlacesTheEarliestAtTheCursorAndRescales)
{
    const song::TArrData source{Note(96, 60, 48), Cc(120, 7, 90), Note(192, 100, 96)};
    // Same resolution: distances kept.
    song::TArrData same = PastedEvents(source, 96, 96, 1000, 3, 0);
    // The earliest event, at 96, lands on the cursor and the others keep their distance: 120 - 96
    // = 24 gives 1024.
    EXPECT_EQ(same[0].When, 1000);
    EXPECT_EQ(same[1].When, 1024);
    EXPECT_EQ(same[2].When, 1096);
    EXPECT_EQ(same[1].Chnl, 3);
    // PPQN 96 into 480: times, lengths and the offset times 5.
    song::TArrData scaled = PastedEvents(source, 96, 480, 0, 0, 0);
    EXPECT_EQ(scaled[0].When, 0);
    EXPECT_EQ(scaled[0].NLength, 240);
    EXPECT_EQ(scaled[1].When, 120);
    EXPECT_EQ(scaled[2].When, 480);
    // The extent is in the song's ticks and reaches to the end of the last note: 96 x 5 = 480 to
    // (192 + 96) x 5 = 1440.
    const SourceExtent x = ExtentOf(source, 96, 480);
    EXPECT_EQ(x.first, 480);
    EXPECT_EQ(x.Span(), 1440 - 480);
    // Nothing lands after the latest tick the editors reach: later events are left out and counted,
    // a note that would end after it ends there.
    int leftOut = -1;
    // With 1060 as the latest tick, the note from 1000 to 1096 is cut to length 60 and the
    // controller at 1050 fits. The third event would land at 2147484000, beyond a 32-bit integer,
    // so the sum must not wrap round to an early time.
    const song::TArrData near = PastedEvents({Note(0, 60, 96), Cc(50, 7, 90), Note(2147483000, 62, 96)}, 96,
                                             96, 1000, 0, 0, 1060, &leftOut);
    EXPECT_EQ(leftOut, 1);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(near[0].When, 1000);
    EXPECT_EQ(near[0].NLength, 60);
    EXPECT_EQ(near[1].When, 1050);
    // Note shift +70 from note 100 lands on 127, and the note-off follows when inserted.
    song::TArrData dest;
    InsertEvents(dest, PastedEvents({Note(0, 50, 48), Note(48, 100, 48)}, 96, 96, 0, 0, 70));
    ASSERT_TRUE(TrackIsConsistent(dest));
    for (const auto& e : dest)
        if (e.Ctrl == song::evNoteOn) {
            // The note-off is reached through the index in its note-on, which is why consistency
            // is asserted first. 50 + 70 = 120 fits; 100 + 70 = 170 is limited to 127.
            EXPECT_EQ(dest[e.NoteOffEvent].Note, e.When == 0 ? 120 : 127);
        }
}
