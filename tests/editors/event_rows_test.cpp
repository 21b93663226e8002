/*
 * Checks how track events become the rows of a list, the lines of a text export, and a filtered
 * index between rows and events. The index is built from the track and a filter, and its list of
 * event numbers tells the export which events to write. Row texts also depend on a context with
 * the song, the numbering base and the track's name, so the same event can read differently in two
 * contexts.
 */
#include "editors/EventListIndex.h"
#include "editors/EventRows.h"
#include "editors/NewEvents.h"
#include "support/test_paths.h"
#include "track_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using song::TrackDataRec;

namespace {

// Meta events reuse the note fields: the type sits in Note, and Pointr holds either the packed
// value or the index of a text.
TrackDataRec Meta(int32_t when, uint8_t type, int32_t value)
{
    TrackDataRec e;
    e.When = when;
    e.Ctrl = song::evMeta;
    e.Note = type;
    e.Pointr = value;
    return e;
}

TrackDataRec Program(int32_t when, int program)
{
    TrackDataRec e;
    e.When = when;
    e.Ctrl = song::evProgram;
    e.Note = static_cast<uint8_t>(program);
    return e;
}

song::TMidiIO SongOf96()
{
    song::TMidiIO io;
    io.PPQN = 96;
    io.BarSize = 4;
    io.BeatSize = 4;
    // One text only, so index 0 is valid and the index 7 used below is beyond the end.
    io.TextMessages = {"Intro"};
    io.NumMessages = 1;
    return io;
}

} // namespace

TEST(EventRows, TextsOfTheListedKinds)
{
    const song::TMidiIO io = SongOf96();
    const RowContext zeroBased{io, 0, 0, "Piano"};
    const RowContext oneBased{io, 1, 0, "Piano"};
    const RowContext drums{io, 0, 9, "Drums"};
    struct Case
    {
        const char* name;
        TrackDataRec e;
        const RowContext* ctx;
        const char* operation;
        const char* data;
        const char* note;
        const char* vel;
    };
    // The values sit on the edges of each rule: pedal 63 is off and 64 is on. In 0xFD010000 the
    // top byte is -3, three flats, and the next byte 1 means minor; a mode of 5 is neither major
    // nor minor, so both numbers are shown raw.
    const Case cases[] = {
        {"short note", Note(0, 60, 3), &zeroBased, "note on", "Note length < 5!", "60", "100"},
        {"long enough note", Note(0, 60, 5), &zeroBased, "note on", "", "60", "100"},
        {"sustain on", Cc(0, 64, 64), &zeroBased, "controller ->", "Hold Pedal = 64 (ON)", "64", "64"},
        {"sustain off", Cc(0, 64, 63), &zeroBased, "controller ->", "Hold Pedal = 63 (OFF)", "64", "63"},
        {"program 0 from 1", Program(0, 0), &oneBased, "program", "1: Acoustic Grand", "1", ""},
        {"drum set", Program(0, 0), &drums, "program", "0: Standard 1", "0", ""},
        {"tempo 500000", Meta(0, song::metaTempo, 500000), &zeroBased, "METAEVENT ->", "Tempo = 120.00 BPM",
         "", ""},
        {"tempo 0", Meta(0, song::metaTempo, 0), &zeroBased, "METAEVENT ->", "Undefined tempo!", "", ""},
        {"three flats minor", Meta(0, song::metaKeySig, int32_t(0xFD010000u)), &zeroBased, "METAEVENT ->",
         "Key signature: 3 flats = Eb, Minor", "", ""},
        {"odd key mode", Meta(0, song::metaKeySig, 0x02050000), &zeroBased, "METAEVENT ->",
         "Key signature: 2, 5 ???", "", ""},
        {"time signature", Meta(0, song::metaTimeSig, 0x03031808), &zeroBased, "METAEVENT ->",
         "Time signature:  3/8, clocks/tick=24, clocks/quarternote=8", "", ""},
        {"marker text", Meta(0, song::metaMarker, 0), &zeroBased, "METAEVENT ->", "Marker = Intro", "", ""},
        {"bad text index", Meta(0, song::metaText, 7), &zeroBased, "METAEVENT ->", "Text = ??", "", ""},
        {"track name", Meta(0, song::metaTrackName, 0), &zeroBased, "METAEVENT ->", "Track name = Piano", "",
         ""},
        {"end of track", Meta(0, song::metaEndOfTrack, 0), &zeroBased, "METAEVENT ->",
         "---- End of track ----", "", ""},
    };
    for (const Case& c : cases) {
        const EventRowTexts r = EventRow(c.e, 4, *c.ctx);
        // Events are numbered from 0 but shown from 1, so event 4 reads as 5.
        EXPECT_EQ(r.columns[colNumber], "5") << c.name;
        EXPECT_EQ(r.columns[colOperation], c.operation) << c.name;
        EXPECT_EQ(r.columns[colData], c.data) << c.name;
        EXPECT_EQ(r.columns[colNote], c.note) << c.name;
        EXPECT_EQ(r.columns[colVel], c.vel) << c.name;
    }
    // 487 ticks are five beats and 7 ticks: one full bar of four, then one beat more. Bars and
    // beats count from 1 and ticks from 0, which gives 2:2:7.
    EXPECT_EQ(EventRow(Note(96 * 5 + 7, 60, 96), 0, zeroBased).columns[colBarBeatTick], "0002:002:000007");
}

TEST(EventRows, ExportWritesTheFixedWidthTableWithCrLf)
{
    song::TMidiIO io = SongOf96();
    const RowContext ctx{io, 1, 2, "Piano"};
    song::TArrData data{Meta(0, song::metaTempo, 500000), Cc(0, 7, 100), Note(96, 60, 48, 90, 2)};
    // The track is filled by hand, without InsertEvent, so the link must be set here. It names
    // index 3, where the note-off lands when it is appended below.
    data[2].NoteOffEvent = 3;
    TrackDataRec off = data[2];
    off.Ctrl = song::evNoteOff;
    off.When = 144;
    off.Vel = 0;
    off.NLength = 0;
    data.push_back(off);
    EventListIndex index;
    EventFilter noNoteOffs;
    // Four events but three rows: the note-off stays in the data and is only left out of the
    // index.
    noNoteOffs.noteOff = false;
    index.Build(data, noNoteOffs);
    const std::string file = (testsupport::FreshTempDir("event_export") / "events.txt").string();
    ASSERT_TRUE(WriteEventsText(file, data, index.Events(), ctx));
    // Binary mode keeps the carriage returns, which a text stream could translate away on Windows
    // and so hide a wrong line ending.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(
        bytes.str(),
        "     # | Bar:Beat:Tick  | When  | Length|Chnl| Vel|Note|  Operation  | Data\r\n"
        "     1 |0001:001:000000     0 |       |  1 |    |    |METAEVENT ->     |Tempo = 120.00 BPM\r\n"
        "     2 |0001:001:000000     0 |     0 |  1 |100 |  7 |controller-> | Volume (coarse) = 100|\r\n"
        "     3 |0001:002:000000    96 |    48 |  3 | 90 | 60 |note on      |\r\n");
    // A tempo added to the conductor track (no channel) reads as channel 0, like one read from a file.
    TrackDataRec added = Meta(0, song::metaTempo, 500000);
    added.Chnl = -1;
    const std::string start = "     1 |0001:001:000000     0 |       |  1 |";
    // Only the columns up to the channel are compared, as the rest of the line does not depend on
    // it.
    EXPECT_EQ(ExportLine(added, 0, ctx).substr(0, start.size()), start);
    // Folders that do not exist are not created; the failed open is reported as false.
    EXPECT_FALSE(WriteEventsText(testsupport::FreshTempDir("event_export").string() + "/no/such/folder.txt",
                                 data, index.Events(), ctx));
}

TEST(EventListIndex, FiltersAndFindsRowsBothWays)
{
    song::TArrData data{Meta(0, song::metaTempo, 500000), Cc(0, 7, 100), Note(0, 60, 10), Note(0, 62, 10),
                        Program(5, 1)};
    // A nonzero NLength on a controller marks it as surplus; the index counts such events while it
    // is built.
    data[1].NLength = 1; // surplus
    struct Case
    {
        const char* name;
        EventFilter filter;
        std::vector<int32_t> events;
    };
    EventFilter all;
    EventFilter key60;
    // The key filter applies to notes alone. Event 3, key 62, drops out, while the controller
    // stays although its Note field holds 7.
    key60.keyFilter = 60;
    EventFilter key0;
    key0.keyFilter = 0;
    EventFilter noMeta;
    noMeta.meta = false;
    const Case cases[] = {
        {"everything", all, {0, 1, 2, 3, 4}},
        {"key 60 among the notes", key60, {0, 1, 2, 4}},
        {"key filter 0 shows all keys", key0, {0, 1, 2, 3, 4}},
        {"no metas", noMeta, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        EventListIndex index;
        index.Build(data, c.filter);
        EXPECT_EQ(index.Events(), c.events) << c.name;
        // Going from row to event and back must return the same row, which catches the two tables
        // drifting apart once a filter leaves gaps.
        for (size_t r = 0; r < index.Rows(); ++r)
            EXPECT_EQ(index.RowOfEvent(static_cast<size_t>(index.EventOfRow(r))), static_cast<int32_t>(r))
                << c.name;
    }
    EventListIndex index;
    index.Build(data, key60);
    // A filtered-out event has no row, so callers must expect -1 before using the result as an
    // index.
    EXPECT_EQ(index.RowOfEvent(3), -1);
    EXPECT_EQ(index.SurplusCount(), 1);
}
