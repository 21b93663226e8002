// The MIDI file reader: formats, events, metas, restructuring and hostile files.
#include "FakeSongHost.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace song;
using namespace songtest;
using testsupport::Bytes;
using testsupport::SmfBuilder;

namespace {

// Runs FreshSong before the read, so a test can read several songs in a row without rows or
// settings of the last one showing through. Tests that must change MidiIO between those two steps,
// such as setting Rearrange or DoSplitTracks, call them directly instead. With skipWarnings left
// at true a test should not count on warnings, so those that check warning texts pass false.
bool Read(const Bytes& bytes, bool skipWarnings = true, const std::string& name = "mem.mid")
{
    FreshSong();
    return MidiIO->ReadFromMemory(name, bytes.data(), bytes.size(), skipWarnings);
}

// Returns copies in row order, so a result stays usable after the next Read has replaced the rows.
// ctrl is compared with the whole Ctrl value, which holds the status without its channel: 0x90
// finds note-ons of every channel. With no match the result is empty, and an .at(0) on it throws,
// which fails the test.
std::vector<TrackDataRec> Kind(const TArrData& data, uint8_t ctrl)
{
    std::vector<TrackDataRec> out;
    std::copy_if(data.begin(), data.end(), std::back_inserter(out),
                 [ctrl](const TrackDataRec& e) { return e.Ctrl == ctrl; });
    return out;
}

// Returns the first match in row order, or nullptr. The pointer leads into the vector itself, so
// it must not be kept across another Read or a change to the row.
const TrackDataRec* FindMeta(const TArrData& data, uint8_t type)
{
    for (const auto& e : data)
        if (e.IsMeta(type)) return &e;
    return nullptr;
}

} // namespace

TEST(MidiReader, Format1TracksEventsAndNames)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Conductor").Tempo(0, 500000).TimeSig(0, 3, 2).Tempo(96, 400000);
    // The first argument of each event is its delta time, so the ticks here run 0, 0, 0, 10, 15,
    // 16, 17, 18 and 19. The closing note-off is therefore expected at 19.
    smf.AddTrack()
        .TrackName(0, "Piano")
        .Program(0, 2, 5)
        .NoteOn(0, 2, 60, 100)
        .NoteOn(10, 2, 62, 0) // velocity 0 is a note-off
        .Controller(5, 2, 7, 200 & 0x7F)
        .PitchBend(1, 2, 0)
        .ChannelPressure(1, 2, 33)
        .PolyPressure(1, 2, 60, 44)
        .NoteOff(1, 2, 60, 30);
    smf.AddTrack().Text(0, 0x01, "first text").NoteOn(0, 9, 36, 90).NoteOff(48, 9, 36);
    ASSERT_TRUE(Read(smf.Build()));
    EXPECT_EQ(NumMidiTracks, 3);
    EXPECT_EQ(NumTracks, 3);
    EXPECT_EQ(MidiIO->PPQN, 96);
    EXPECT_EQ(MidiIO->midiType, 1);
    // The tempo of 400000 at tick 96 must not replace the one met first.
    EXPECT_EQ(FirstTempo, 500000);
    EXPECT_EQ(MidiIO->BarSize, 3);
    // A time signature stores its denominator as a power of two: 3, 2 means 3 over 2^2, hence a
    // bar size of 3 and a beat size of 4.
    EXPECT_EQ(MidiIO->BeatSize, 4);
    // Rows are counted from 1, so row r holds the r-th track of the file.
    EXPECT_EQ(Tracks[1].TrName, "Conductor");
    EXPECT_EQ(Tracks[2].TrName, "Piano");
    EXPECT_EQ(Tracks[3].TrName, "first text"); // no name: the first text names the track
    // The conductor track holds metas and no channel events, and -1 stands for having no channel.
    EXPECT_EQ(Tracks[1].MidiChnl, -1);
    EXPECT_EQ(Tracks[2].MidiChnl, 2);
    EXPECT_EQ(Tracks[3].MidiChnl, 9);
    EXPECT_TRUE(Tracks[2].Play);

    const TArrData& d = Tracks[2].Data;
    auto pc = Kind(d, 0xC0);
    ASSERT_EQ(pc.size(), 1u);
    EXPECT_EQ(pc[0].Note, 5);
    // On a program change Vel carries the bank: 0 here on channel 2, but 128 for the drum channel
    // at the end of this test.
    EXPECT_EQ(pc[0].Vel, 0);
    auto offs = Kind(d, 0x80);
    // Two note-offs come from one NoteOff call, because the velocity-0 note-on is stored with Ctrl
    // 0x80 as well. It stands first, at tick 10.
    ASSERT_EQ(offs.size(), 2u);
    EXPECT_EQ(offs[0].Note, 62);
    EXPECT_EQ(offs[0].When, 10);
    auto bend = Kind(d, 0xE0);
    ASSERT_EQ(bend.size(), 1u);
    // Bends are stored around the centre: the raw 14-bit value 0 less 8192 gives -8192.
    EXPECT_EQ(bend[0].Pointr, -8192);
    EXPECT_EQ(Kind(d, 0xD0).at(0).Vel, 33);
    EXPECT_EQ(Kind(d, 0xA0).at(0).Vel, 44);
    EXPECT_EQ(Kind(d, 0xB0).at(0).Vel, 200 & 0x7F);
    EXPECT_EQ(offs[1].When, 19);
    // Drum-channel program changes carry bank 128.
    SmfBuilder drums(1, 96);
    drums.AddTrack().Program(0, 9, 16).NoteOn(0, 9, 36, 1).NoteOff(1, 9, 36);
    ASSERT_TRUE(Read(drums.Build()));
    EXPECT_EQ(Kind(Tracks[1].Data, 0xC0).at(0).Vel, 128);
}

TEST(MidiReader, Format0BecomesOneRowPerChannelWithMetasOnChannelZero)
{
    FakeSongHost host;
    SmfBuilder smf(0, 96);
    // Channel 1 sounds before channel 0 here, yet the rows must come out in channel order 0, 1, 9
    // and not in order of appearance. The track name belongs to the channel of the event before
    // it, so it goes to row 2 while the tempo goes to row 1.
    smf.AddTrack()
        .Tempo(0, 600000)
        .NoteOn(0, 1, 50, 90)
        .TrackName(0, "Bass") // named after a channel-1 event
        .NoteOn(0, 0, 60, 90)
        .NoteOn(0, 9, 38, 90)
        .NoteOff(96, 0, 60)
        .NoteOff(0, 1, 50)
        .NoteOff(0, 9, 38);
    ASSERT_TRUE(Read(smf.Build()));
    ASSERT_EQ(NumMidiTracks, 3);
    EXPECT_EQ(Tracks[1].MidiChnl, 0);
    EXPECT_EQ(Tracks[2].MidiChnl, 1);
    EXPECT_EQ(Tracks[3].MidiChnl, 9);
    EXPECT_NE(FindMeta(Tracks[1].Data, 0x51), nullptr);
    EXPECT_EQ(Tracks[2].TrName, "Bass");
    // A row without a name or text gets one made from its row number.
    EXPECT_EQ(Tracks[3].TrName, "Track 3");
    // The split turns the song into format 1 in memory, while origMidiType remembers what the file
    // said.
    EXPECT_EQ(MidiIO->origMidiType, 0);
    EXPECT_EQ(MidiIO->midiType, 1);
    for (int r = 1; r <= 3; ++r) {
        for (const auto& e : Tracks[r].Data) {
            // Metas are left out of the check because they belong to no channel.
            if (e.Ctrl != 0xFF) {
                EXPECT_EQ(e.Chnl, Tracks[r].MidiChnl);
            }
        }
    }

    // Metas but no channel-0 events still give a channel-0 row.
    SmfBuilder noZero(0, 96);
    // The note uses channel 3 alone, so the time signature is the sole reason for a channel-0 row,
    // and that row must hold nothing but metas.
    noZero.AddTrack().TimeSig(0, 4, 2).NoteOn(0, 3, 60, 90).NoteOff(10, 3, 60);
    ASSERT_TRUE(Read(noZero.Build()));
    ASSERT_EQ(NumMidiTracks, 2);
    EXPECT_EQ(Tracks[1].MidiChnl, 0);
    EXPECT_TRUE(std::all_of(Tracks[1].Data.begin(), Tracks[1].Data.end(),
                            [](const TrackDataRec& e) { return e.Ctrl == 0xFF; }));
    EXPECT_EQ(Tracks[2].MidiChnl, 3);

    // Format 0 with several tracks is read as format 1, with a warning.
    SmfBuilder wrong(0, 96);
    wrong.AddTrack().NoteOn(0, 0, 60, 1).NoteOff(1, 0, 60);
    wrong.AddTrack().NoteOn(0, 1, 60, 1).NoteOff(1, 1, 60);
    // Warnings are let through here because the message text is part of what is checked.
    ASSERT_TRUE(Read(wrong.Build(), false));
    EXPECT_EQ(NumMidiTracks, 2);
    EXPECT_TRUE(host.HasMessage("This file is wrongly encoded as MIDI Type 0 (=one single track)\r\n"
                                "although it contains 2 tracks! It will be read as a MIDI Type 1 file."));
}

TEST(MidiReader, Format2SequencesFollowEachOtherWithMarkers)
{
    FakeSongHost host;
    SmfBuilder smf(2, 96);
    // The three sequences share channel 0 and so end up in a single row. With no time signature a
    // bar is 4 * 96 = 384 ticks. Sequence 1 ends at 100, so sequence 2 starts at 384; that one
    // ends at 384 + 200 = 584, so sequence 3 starts at 768.
    smf.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(100, 0, 60);
    smf.AddTrack().NoteOn(0, 0, 62, 90).NoteOff(200, 0, 62);
    smf.AddTrack().NoteOn(0, 0, 64, 90); // no note-off: one is added at the end
    ASSERT_TRUE(Read(smf.Build(), false));
    EXPECT_TRUE(MidiIO->wasType2);
    EXPECT_EQ(MidiIO->midiType, 1);
    ASSERT_EQ(NumMidiTracks, 1);
    const TArrData& d = Tracks[1].Data;
    std::vector<std::string> markers;
    for (const auto& e : d)
        if (e.IsMeta(0x06)) markers.push_back(MidiIO->GetMessage(e.Pointr) + "@" + std::to_string(e.When));
    // The last sequence gets no END marker, since nothing follows it. Each text is joined with its
    // tick, so the comparison covers wording, order and position together.
    EXPECT_EQ(markers, (std::vector<std::string>{"Sequence 1 END@100", "NEXT Sequence: 2@384",
                                                 "Sequence 2 END@584", "NEXT Sequence: 3@768"}));
    auto ons = Kind(d, 0x90);
    ASSERT_EQ(ons.size(), 3u);
    EXPECT_EQ(ons[1].When, 384); // first bar line after sequence 1
    EXPECT_EQ(ons[2].When, 768);
    auto offs = Kind(d, 0x80);
    ASSERT_EQ(offs.size(), 3u);
    // The note-off added for the unfinished note of sequence 3 can be told by its velocity of 2.
    EXPECT_EQ(offs[2].Vel, 2);
    EXPECT_TRUE(host.HasMessage("This file was originally a Format 2 file. It has been converted\r\n"
                                " to a Format 1 file with multiple Sequences."));
    // Three entries stand in the list for every song (Start, Bar/beat start, Bar/beat stop), and
    // the four sequence markers come on top.
    EXPECT_EQ(lbMarkers.Count(), 3 + 4);
    EXPECT_EQ(StartMarkers.Count(), 1 + 2);

    // Sequences on channels 0 and 3 give two rows and no empty ones.
    SmfBuilder two(2, 96);
    two.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(10, 0, 60);
    two.AddTrack().NoteOn(0, 3, 60, 90).NoteOff(10, 3, 60);
    ASSERT_TRUE(Read(two.Build()));
    ASSERT_EQ(NumMidiTracks, 2);
    EXPECT_EQ(Tracks[1].MidiChnl, 0);
    EXPECT_EQ(Tracks[2].MidiChnl, 3);
}

TEST(MidiReader, RiffWrapperAndHeaderErrors)
{
    FakeSongHost host;
    SmfBuilder smf(1, 120);
    smf.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(10, 0, 60);
    ASSERT_TRUE(Read(smf.BuildRmid()));
    EXPECT_EQ(MidiIO->PPQN, 120);
    EXPECT_EQ(Kind(Tracks[1].Data, 0x90).size(), 1u);

    // In a RIFF file the form type follows the 4-byte tag and the 4-byte size, so offset 8 is the
    // first letter of RMID.
    Bytes badRiff = smf.BuildRmid();
    badRiff[8] = 'X';
    // Offset 7 is the low byte of the big-endian header length, which is normally 6.
    Bytes headerLen = smf.Build();
    headerLen[7] = 7;
    // Offsets 8 and 9 hold the format word, so this makes it format 3, one above the highest
    // defined format.
    Bytes format3 = smf.Build();
    format3[9] = 3;
    struct Case
    {
        // The bytes are held by value, so each case owns its own file. The case with a header
        // count of 256 has no tracks behind it: the count in the header alone must be enough to
        // refuse the file.
        Bytes bytes;
        const char* message;
    } cases[] = {
        {badRiff, "Corvalune cannot currently read this file structure."},
        {Bytes{'R', 'I', 'F', 'F'}, "Corvalune cannot currently read this file structure."},
        {Bytes{'M', 'Z', 0, 0, 1, 2}, "Not a valid MIDI file"},
        {Bytes{}, "Not a valid MIDI file"},
        {headerLen, "Cannot read this kind of file!"},
        {format3, "Cannot read this kind of file!"},
        {SmfBuilder(1, 96).HeaderTrackCount(256).Build(), "Too many tracks (>255)!"},
    };
    for (const auto& c : cases) {
        // Messages pile up in the shared host, so without this a message from an earlier case
        // could satisfy a later one. Several cases expect the same text.
        host.messages.clear();
        EXPECT_FALSE(Read(c.bytes, false)) << c.message;
        EXPECT_TRUE(host.HasMessage(c.message)) << c.message;
    }
}

TEST(MidiReader, RunningStatusSysexAndEscapes)
{
    FakeSongHost host;
    // The length counts the closing 0xF7 as well. 300 is 2 * 128 + 44, written as the two bytes
    // 0x82 0x2C, so a reader that took one length byte would lose its place in the track.
    Bytes longSysex(300, 0x11);
    longSysex.back() = 0xF7;
    SmfBuilder smf(1, 96);
    // The ticks run 0, 0, 5, 5, 10, 10 and 10 for the tempo. The meta ends running status, so the
    // 0x40 bytes after it have no status to belong to. The skipped bytes and the real-time byte
    // add no time, which puts the last note-off at 10 + 3 = 13.
    smf.AddTrack()
        .UseRunningStatus()
        .NoteOn(0, 0, 60, 90)
        .NoteOn(0, 0, 64, 90) // running status
        .Sysex(5, longSysex)  // length >= 128: its first length byte has the top bit set
        .Escape(0, {0xF8, 0xFA, 0x81})
        .NoteOff(5, 0, 60)
        .NoteOff(0, 0, 64)
        .Tempo(0, 500000)
        .Raw({0x00, 0x40, 0x40}) // data bytes after a meta: skipped to the next status
        .Raw({0x90, 0x48, 0x50}) // ... which is this note-on (its delta belongs to the skipped bytes)
        .Raw({0x00, 0xF8})       // a real-time byte: no data
        .NoteOff(3, 0, 0x48);
    ASSERT_TRUE(Read(smf.Build()));
    const TArrData& d = Tracks[1].Data;
    auto ons = Kind(d, 0x90);
    auto offs = Kind(d, 0x80);
    ASSERT_EQ(ons.size(), 3u);
    ASSERT_EQ(offs.size(), 3u);
    EXPECT_EQ(ons[1].Note, 64);
    EXPECT_EQ(offs[0].When, 10);
    EXPECT_EQ(ons[2].Note, 0x48);
    EXPECT_EQ(ons[2].Vel, 0x50);
    EXPECT_EQ(offs[2].When, 13);
    // System-exclusive data and escapes are kept as their bytes for a save.
    ASSERT_EQ(d.size(), 9u);
    auto sysex = Kind(d, 0xF0);
    auto escapes = Kind(d, 0xF7);
    ASSERT_EQ(sysex.size(), 1u);
    ASSERT_EQ(escapes.size(), 1u);
    EXPECT_EQ(MidiIO->GetMessage(sysex[0].Pointr), std::string(longSysex.begin(), longSysex.end()));
    // The text form must keep bytes above 0x7F unchanged, or a saved file would differ from the
    // one read.
    EXPECT_EQ(MidiIO->GetMessage(escapes[0].Pointr), "\xF8\xFA\x81");
}

TEST(MidiReader, MetaEventsOfEveryKind)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    // Everything but the note-off sits at tick 0, so this test is about what each meta is turned
    // into and not about time. Where a type occurs twice, FindMeta gives the first one.
    smf.AddTrack()
        .Meta(0, 0x00, {0x01, 0x02})
        .Text(0, 0x01, "text")
        .Text(0, 0x02, "(c)")
        .TrackName(0, "Name")
        .Text(0, 0x04, "Instrument")
        .Text(0, 0x05, "\rla")
        .Text(0, 0x06, "Verse")
        .Text(0, 0x06, "   ")
        .Text(0, 0x07, "Cue")
        .Meta(0, 0x20, {0x05})
        .Meta(0, 0x21, {0x01})
        .Tempo(0, 0)
        .Meta(0, 0x54, {1, 2, 3, 4, 5})
        .TimeSig(0, 6, 3)
        .KeySig(0, -3, 0)
        .Meta(0, 0x7F, {'x', 0, 'y'})
        .Meta(0, 0x08, {'a'})
        .Meta(0, 0x09, {'b'})
        .Meta(0, 0x00, {}) // an empty sequence number is legal
        .Tempo(0, 500000)
        .NoteOn(0, 0, 60, 1)
        .NoteOff(1, 0, 60);
    ASSERT_TRUE(Read(smf.Build(), false));
    const TArrData& d = Tracks[1].Data;
    // The two payload bytes 01 02 are joined high byte first. The empty sequence number further on
    // must leave this value as it is.
    EXPECT_EQ(MidiIO->SeqNumber.w, 0x0102);
    EXPECT_EQ(FindMeta(d, 0x00)->Pointr, 0x0102);
    EXPECT_EQ(MidiIO->GetMessage(FindMeta(d, 0x01)->Pointr), "text");
    EXPECT_EQ(MidiIO->GetMessage(FindMeta(d, 0x02)->Pointr), "(c)");
    EXPECT_EQ(Tracks[1].TrName, "Name");
    // The carriage return that opens a lyric line is stored as a slash.
    EXPECT_EQ(MidiIO->GetMessage(FindMeta(d, 0x05)->Pointr), "/la");
    EXPECT_EQ(MidiIO->GetMessage(FindMeta(d, 0x07)->Pointr), "Cue");
    EXPECT_EQ(MidiIO->GetMessage(FindMeta(d, 0x7F)->Pointr), std::string("x\0y", 3)); // binary, whole
    EXPECT_EQ(FindMeta(d, 0x20)->Vel, 5);
    EXPECT_EQ(FindMeta(d, 0x21)->Vel, 1);
    EXPECT_EQ(FindMeta(d, 0x51)->Tempo, 0);
    EXPECT_EQ(FirstTempo, 500000); // a zero tempo does not count as the first
    EXPECT_TRUE(host.HasMessage("Tempo = 0? Hey..."));
    // The SMPTE offset makes no event in the row. Its five bytes go to fields of MidiIO, from hr =
    // 1 to ff = 5.
    EXPECT_EQ(FindMeta(d, 0x54), nullptr);
    EXPECT_EQ(MidiIO->hr, 1);
    EXPECT_EQ(MidiIO->ff, 5);
    // The four payload bytes are packed high byte first: 06 beats, 03 for 2^3 = 8, 0x18 = 24
    // clocks per click and 08 thirty-seconds per quarter.
    EXPECT_EQ(static_cast<uint32_t>(FindMeta(d, 0x58)->Pointr), 0x06031808u);
    EXPECT_EQ(MidiIO->BarSize, 6);
    EXPECT_EQ(MidiIO->BeatSize, 8);
    // The sharps or flats are a signed byte in the top position: -3 becomes 0xFD, and the major
    // mode is the 00 after it.
    EXPECT_EQ(static_cast<uint32_t>(FindMeta(d, 0x59)->Pointr), 0xFD000000u);
    EXPECT_EQ(MidiIO->keysig, "Eb");
    // Types 0x08 and 0x09 are not known to the reader and are left out of the row.
    EXPECT_EQ(FindMeta(d, 0x08), nullptr);
    std::vector<std::string> markerTexts;
    for (const auto& m : lbMarkers.Items)
        markerTexts.push_back(m.Text);
    // The first three entries are there in every song. The marker of three spaces stays in the
    // list as an empty text, and cue points (0x07) are listed along with markers (0x06).
    EXPECT_EQ(markerTexts,
              (std::vector<std::string>{"Start", "Bar/beat start", "Bar/beat stop", "Verse", "", "Cue"}));
    EXPECT_EQ(StopMarkers.Items.front().Text, "End");

    // Names are given for -6 to 6 and for a mode of 0 or 1; the cases outside those ranges give an
    // empty name. The minor cases still get the major name of their signature: two sharps with
    // mode 1 give D.
    struct KeyCase
    {
        int sf, mi;
        const char* name;
    } keys[] = {{0, 0, "C"},   {6, 0, "F#"}, {7, 0, ""},  {-1, 0, "F"},
                {-6, 1, "Gb"}, {-7, 0, ""},  {2, 1, "D"}, {2, 2, ""}};
    for (const auto& k : keys)
        EXPECT_EQ(TMidiIO::KeyName(k.sf, k.mi), k.name) << k.sf << "/" << k.mi;
}

TEST(MidiReader, UnknownMetasAreCountedInTheLog)
{
    FakeSongHost host;
    std::string logName = "reader-log-test.txt";
    // The log name is appended straight to ExePath, so the path has to end in a slash.
    ExePath = testsupport::FreshTempDir("reader-log").string() + "/";
    // The two-byte prefix with a name after it makes Info write its log to that name under
    // ExePath. The same prefix alone, after the read, ends the log before the test opens it.
    Info(std::string("\xC2\xA8") + logName);
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .Meta(0, 0x08, {'a'})
        .Meta(0, 0x09, {})
        .Meta(0, 0x60, {1, 2})
        .NoteOn(0, 0, 1, 1)
        .NoteOff(1, 0, 1);
    ASSERT_TRUE(Read(smf.Build()));
    Info("\xC2\xA8");
    auto log = testsupport::ReadBytes(ExePath + logName);
    std::string text(log.begin(), log.end());
    // The types 0x08, 0x09 and 0x60 count once each, including the one with an empty payload.
    EXPECT_NE(text.find("Skipped 3 unknown meta events"), std::string::npos) << text;
}

TEST(MidiReader, TrackEndsAndEmptyTracks)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(10, 0, 60);
    smf.AddTrack().NoEndOfTrack(); // an empty chunk
    smf.AddTrack().NoteOn(0, 1, 60, 90).NoteOff(10, 1, 60).NoEndOfTrack();
    smf.AddTrack()
        .NoteOn(0, 2, 60, 90)
        .EndOfTrack(0)
        .Raw({0x00, 0x90, 0x40, 0x40, 0x00}); // bytes after the end
    const Bytes file = smf.Build();
    // The warning is remembered under the file name, so a name of its own is needed here and again
    // for the second read.
    ASSERT_TRUE(Read(file, false, "/songs/bad-end.mid"));
    EXPECT_EQ(NumMidiTracks, 4);
    // An empty chunk still takes up a row, so the tracks after it keep their numbers.
    EXPECT_TRUE(Tracks[2].Data.empty());
    EXPECT_EQ(Tracks[2].MidiChnl, -1);
    EXPECT_EQ(Kind(Tracks[3].Data, 0x80).size(), 1u);
    EXPECT_EQ(Kind(Tracks[4].Data, 0x90).size(), 1u); // the rest of the track is skipped
    EXPECT_TRUE(host.HasMessage("All events not read at end of track (trksize>1)"));
    EXPECT_TRUE(host.settings["Bad end//songs/bad-end.mid"]);
    // The warning is given once per file.
    host.messages.clear();
    // Reads again with the same host, whose stored setting for this name now silences the warning.
    ASSERT_TRUE(MidiIO->ReadFromMemory("/songs/bad-end.mid", file.data(), file.size(), false));
    EXPECT_FALSE(host.HasMessage("All events not read at end of track (trksize>1)"));
}

TEST(MidiReader, MultiChannelTracksSplitAsAnswered)
{
    auto build = [] {
        SmfBuilder smf(1, 96);
        // The track uses channels 5, 0, 9 and 4. The program change comes first and gives the row
        // its channel, although no note plays on 5.
        smf.AddTrack()
            .Program(0, 5, 10)
            .NoteOn(0, 0, 60, 90)
            .NoteOn(0, 9, 36, 90)
            .NoteOn(0, 4, 40, 90)
            .NoteOff(10, 0, 60)
            .NoteOff(0, 9, 36)
            .NoteOff(0, 4, 40)
            .TrackName(0, "Mixed");
        smf.AddTrack().NoteOn(0, 1, 60, 90).NoteOff(10, 1, 60);
        smf.AddTrack().NoteOn(5, 9, 38, 90).NoteOff(10, 9, 38);
        return smf.Build();
    };
    {
        FakeSongHost host;
        host.answers = {mrNo};
        FreshSong();
        Bytes b = build();
        ASSERT_TRUE(MidiIO->ReadFromMemory("m.mid", b.data(), b.size(), false));
        // One question settles the matter for the whole file.
        EXPECT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(MidiIO->DoSplitTracks, mrNo);
        EXPECT_EQ(NumMidiTracks, 3);
        EXPECT_TRUE(Tracks[1].MultiChnl);
    }
    for (bool rearrange : {false, true}) {
        FakeSongHost host;
        host.answers = {mrYes};
        FreshSong();
        // Rearrange has to be set after FreshSong and before the read, which is why the Read
        // helper is not used here.
        MidiIO->Rearrange = rearrange;
        Bytes b = build();
        ASSERT_TRUE(MidiIO->ReadFromMemory("m.mid", b.data(), b.size(), false));
        // The program change set the track's channel (5); channel 9 merges into track 3, which
        // already plays it; channels 0 and 4 get new rows.
        ASSERT_EQ(NumMidiTracks, 5);
        // Without Rearrange the new rows 4 and 5 go to the end and the old ones keep their
        // numbers. With it they follow their source as rows 2 and 3, which moves the two other
        // tracks down to 4 and 5.
        const int split0 = rearrange ? 2 : 4;
        const int split4 = rearrange ? 3 : 5;
        const int second = rearrange ? 4 : 2;
        const int drums = rearrange ? 5 : 3;
        EXPECT_EQ(Tracks[1].MidiChnl, 5);
        EXPECT_FALSE(Tracks[1].MultiChnl);
        EXPECT_EQ(Kind(Tracks[1].Data, 0xC0).size(), 1u);
        EXPECT_EQ(Tracks[split0].MidiChnl, 0);
        EXPECT_EQ(Tracks[split4].MidiChnl, 4);
        EXPECT_EQ(Tracks[split4].TrName, "[Split from track 1]");
        EXPECT_NE(FindMeta(Tracks[1].Data, 0x03), nullptr); // metas stay in their track
        EXPECT_EQ(Tracks[second].MidiChnl, 1);
        EXPECT_EQ(Tracks[drums].MidiChnl, 9);
        auto drumOns = Kind(Tracks[drums].Data, 0x90);
        ASSERT_EQ(drumOns.size(), 2u);
        // The note from track 1 at tick 0 must stand before the drum track's own note at tick 5:
        // merging keeps the row in time order.
        EXPECT_EQ(drumOns[0].Note, 36);
        // Once the split is done, no row may still point at the track it came from.
        for (int r = 1; r <= NumMidiTracks; ++r)
            EXPECT_EQ(Tracks[r].ParentTrack, 0);
    }
    // Program change on another channel alone does not mark a track multi-channel.
    FakeSongHost host;
    SmfBuilder pc(1, 96);
    // The note is on channel 3 and the only event on channel 7 is the program change.
    pc.AddTrack().Program(0, 3, 1).NoteOn(0, 3, 60, 1).NoteOff(1, 3, 60).Program(1, 7, 2);
    ASSERT_TRUE(Read(pc.Build(), false));
    EXPECT_TRUE(host.questions.empty());
}

TEST(MidiReader, TrackCountLimits)
{
    FakeSongHost host;
    SmfBuilder full(1, 96);
    // The two channels of a track differ for every t, including t = 15, where they are 15 and 0.
    // Each track would thus like to split, but there is no free row left.
    for (int t = 0; t < 255; ++t)
        full.AddTrack()
            .NoteOn(0, t % 16, 60, 1)
            .NoteOn(0, (t + 1) % 16, 61, 1)
            .NoteOff(1, t % 16, 60)
            .NoteOff(0, (t + 1) % 16, 61);
    ASSERT_TRUE(Read(full.Build()));
    // Every track holds two channels, but the table never grows beyond 255 rows.
    EXPECT_EQ(NumMidiTracks, 255);
    size_t notes = 0;
    for (int r = 1; r <= NumMidiTracks; ++r)
        notes += Kind(Tracks[r].Data, 0x90).size();
    // 255 tracks with two notes each: a track that cannot be split must keep its notes.
    EXPECT_EQ(notes, 510u);

    SmfBuilder tooMany(1, 96);
    for (int t = 0; t < 256; ++t)
        tooMany.AddTrack();
    // One track above the limit refuses the whole file rather than dropping the last track.
    EXPECT_FALSE(Read(tooMany.Build()));
}

TEST(MidiReader, DivisionRescaledOrConverted)
{
    FakeSongHost host;
    struct Case
    {
        uint16_t division;
        int ppqn;
        std::vector<int> whens;
    } cases[] = {
        // 1920 -> 1024: each delta rounded by itself, halves to even (15 * 8/15 = 8; 1 * 0.533 = 1;
        // 3*0.5333=1.6 -> 2)
        {1920, 1024, {0, 8, 9, 11}},
        {0, 96, {0, 15, 16, 19}},
        {0xE728, 500, {0, 15, 16, 19}}, // 25 fps x 40 ticks per frame / 2
        {96, 96, {0, 15, 16, 19}},
    };
    for (const auto& c : cases) {
        SmfBuilder smf(1, c.division);
        smf.AddTrack().NoteOn(0, 0, 60, 1).NoteOn(15, 0, 61, 1).NoteOn(1, 0, 62, 1).NoteOn(3, 0, 63, 1);
        ASSERT_TRUE(Read(smf.Build())) << c.division;
        EXPECT_EQ(MidiIO->PPQN, c.ppqn) << c.division;
        std::vector<int> whens;
        for (const auto& e : Kind(Tracks[1].Data, 0x90))
            whens.push_back(e.When);
        EXPECT_EQ(whens, c.whens) << c.division;
    }
}

TEST(MidiReader, TempoAndProgramChangesMoveToTheirRows)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    // Row 1 is where tempos are gathered, so the later tracks must end up without any.
    smf.AddTrack().Tempo(0, 500000).Tempo(96, 400000);
    // A program change for channel 1 left in a channel-0 track (split declined) goes to the channel-1 row.
    smf.AddTrack()
        .Program(0, 1, 7)
        .NoteOn(0, 0, 60, 1)
        .Tempo(96, 400000)
        .Tempo(0, 300000)
        .Program(10, 0, 3)
        .NoteOff(0, 0, 60);
    // The controller stands at 200 + 10000 = 10200, far behind the last note-off at 200.
    smf.AddTrack().NoteOn(0, 1, 60, 1).NoteOff(200, 1, 60).Controller(10000, 1, 7, 100);
    FreshSong();
    // The answer is set beforehand, after FreshSong, so the program change for channel 1 is still
    // in its track when the moving starts.
    MidiIO->DoSplitTracks = mrNo;
    Bytes b = smf.Build();
    ASSERT_TRUE(MidiIO->ReadFromMemory("t.mid", b.data(), b.size(), true));
    std::vector<int> tempos;
    for (const auto& e : Tracks[1].Data)
        if (e.IsMeta(0x51)) tempos.push_back(e.Tempo);
    // The identical tempo at tick 96 is dropped; the new one goes after row 1's events of that time.
    EXPECT_EQ(tempos, (std::vector<int>{500000, 400000, 300000}));
    EXPECT_EQ(FindMeta(Tracks[2].Data, 0x51), nullptr);
    EXPECT_EQ(Tracks[2].MidiChnl, 0);
    ASSERT_EQ(Kind(Tracks[2].Data, 0xC0).size(), 1u);
    EXPECT_EQ(Kind(Tracks[2].Data, 0xC0)[0].Note, 3);
    auto pcs = Kind(Tracks[3].Data, 0xC0);
    ASSERT_EQ(pcs.size(), 1u);
    EXPECT_EQ(pcs[0].Note, 7);
    EXPECT_EQ(pcs[0].When, 0);
    EXPECT_EQ(Tracks[3].Data.front().Ctrl, 0xC0); // before the note at the same time
    // The controller far behind the last note-off is pulled in to 3 bars after it.
    auto cc = Kind(Tracks[3].Data, 0xB0);
    ASSERT_EQ(cc.size(), 1u);
    // Three bars of 4 * 96 ticks are 1152, so the controller ends up at 1352.
    EXPECT_EQ(cc[0].When, 200 + 4 * 96 * 3);
}

TEST(MidiReader, LyricsTrackIsTheOneWithMostTexts)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().Text(0, 0x01, "a").Text(0, 0x01, "b");
    smf.AddTrack().Text(0, 0x05, "la").Text(0, 0x05, "la").Text(0, 0x01, "x");
    ASSERT_TRUE(Read(smf.Build()));
    // Row 2 wins with three texts against two; plain texts and lyrics both count. UseLyricsOnly is
    // set although that row also holds one plain text.
    EXPECT_EQ(MidiIO->LyricsTrack, 2);
    EXPECT_TRUE(MidiIO->UseLyricsOnly);
}

TEST(MidiReader, HostileFilesNeverCrashOrHang)
{
    FakeSongHost host;
    SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Name").Tempo(0, 500000).TimeSig(0, 4, 2).Text(0, 0x05, "lyric");
    smf.AddTrack().NoteOn(0, 0, 60, 1).Sysex(0, Bytes(200, 1)).Controller(3, 0, 7, 1).NoteOff(4, 0, 60);
    const Bytes good = smf.Build();
    // Every truncation of a good file.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        Read(cut);
    }
    // Lying lengths: chunk and meta lengths far beyond the file, and huge delta times.
    SmfBuilder lying(1, 96);
    lying.AddTrack().NoteOn(0, 0, 60, 1).LyingLength(0xFFFFFFFF);
    lying.AddTrack().Raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'}).LyingLength(0x7FFFFFF0);
    lying.AddTrack().Raw({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0});
    EXPECT_TRUE(Read(lying.Build()));
    SmfBuilder shortLen(1, 96);
    // A length of 3 ends the chunk inside its first note-on, so the search for the next chunk
    // starts among event bytes.
    shortLen.AddTrack().NoteOn(0, 0, 60, 1).NoteOff(1, 0, 60).LyingLength(3);
    shortLen.AddTrack().NoteOn(0, 1, 60, 1).NoteOff(1, 1, 60);
    Read(shortLen.Build());
    // Unknown chunks (of odd length, holding bytes that look like a track) before the first
    // track and between tracks are passed over by their lengths.
    for (size_t before : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(before);
        SmfBuilder extra(1, 96);
        extra.AddTrack().NoteOn(0, 0, 60, 1).NoteOff(1, 0, 60);
        extra.AddTrack().NoteOn(0, 1, 60, 1).NoteOff(1, 1, 60);
        // The payload has 7 bytes and no padding byte follows. A reader that searched for the
        // letters MTrk instead of using the length would take the payload for a track. The second
        // chunk has length 0, which must still move the reader on past its header.
        extra.ExtraChunk(before, "XFIH", {'M', 'T', 'r', 'k', 0, 0, 0});
        extra.ExtraChunk(before, "SEM1", {});
        ASSERT_TRUE(Read(extra.Build()));
        EXPECT_EQ(NumMidiTracks, 2);
        EXPECT_EQ(Kind(Tracks[1].Data, 0x90).size(), 1u);
        EXPECT_EQ(Kind(Tracks[2].Data, 0x90).size(), 1u);
    }
}

TEST(MidiReader, ReadsFilesFromDisk)
{
    FakeSongHost host;
    auto dir = testsupport::FreshTempDir("reader-disk");
    SmfBuilder smf(1, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 1).NoteOff(1, 0, 60);
    auto path = smf.Write(dir / "a.mid").string();
    FreshSong();
    ASSERT_TRUE(MidiIO->ReadFile(path, true));
    EXPECT_EQ(MidiIO->Filename, path);
    EXPECT_GT(MidiIO->File_Age, 40000.0);
    EXPECT_FALSE(MidiIO->isReadOnly);
    EXPECT_EQ(host.statusTexts.front(), "Reading Midi file ...");
    EXPECT_FALSE(MidiIO->ReadFile((dir / "missing.mid").string(), true));
    // With warnings skipped, a missing file is reported by the return value alone.
    EXPECT_TRUE(host.messages.empty());

    struct InfoCase
    {
        Bytes bytes;
        std::string text;
    } infos[] = {
        {smf.Build(), "Midi type 1, num tracks=1. "},
        {smf.BuildRmid(), "Midi type 1, num tracks=1.  File is RIFF type (RMID)."},
        {SmfBuilder(0, 96).Build(),
         "Midi type 0, num tracks=0. File has one single track which will be split into several tracks"},
        {SmfBuilder(0, 96).HeaderTrackCount(3).Build(),
         "Midi type 0, num tracks=3. This file is marked as MIDI Type 0 (=one single track)although it "
         "contains more than 1 track! It will be read as a MIDI Type 1 file."},
        {SmfBuilder(3, 96).Build(), "Midi type 3, num tracks=0. Cannot read this kind of file!"},
        {SmfBuilder(1, 96).HeaderLength(8).Build(), ""},
        {Bytes{'x', 'y', 'z', 'w'}, "Not a valid MIDI file"},
    };
    for (const auto& c : infos) {
        testsupport::WriteBytes(dir / "info.mid", c.bytes);
        EXPECT_EQ(GetFileInfo((dir / "info.mid").string()), c.text);
    }
    EXPECT_EQ(GetFileInfo((dir / "missing.mid").string()), "");
}

TEST(MidiReader, SharedEdgeCaseFiles)
{
    auto dir = testsupport::SharedDataDir() / "midi-edge-cases";
    // GTEST_SKIP leaves the test at once, so a machine without these samples reports a skip and
    // not a failure.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared MIDI edge cases at " << dir;
    FakeSongHost host;
    int files = 0, read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The comparison is case-sensitive, so names ending in .MID are passed over.
        if (entry.path().extension() != ".mid") continue;
        ++files;
        FreshSong();
        // A refused file is no failure by itself; it counts in files but not in read.
        if (MidiIO->ReadFile(entry.path().string(), true)) {
            ++read;
            EXPECT_LE(NumMidiTracks, MaxTracks);
            // Rows must be in time order whatever the file held. Events at the same tick are fine,
            // because the comparison is strict.
            for (int r = 1; r <= NumMidiTracks; ++r)
                EXPECT_TRUE(std::is_sorted(
                    Tracks[r].Data.begin(), Tracks[r].Data.end(),
                    [](const TrackDataRec& a, const TrackDataRec& b) { return a.When < b.When; }))
                    << entry.path() << " row " << r;
        }
    }
    EXPECT_GT(files, 0);
    // More than half must be readable: of 5 files at least 3, as 5 / 2 rounds down to 2.
    EXPECT_GT(read, files / 2);
}
