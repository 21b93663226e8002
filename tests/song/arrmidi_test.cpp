// The song's MIDI data inside an arrangement: record layout, reading back, and hostile values.
#include "FakeSongHost.h"
#include "platform/IniFile.h"
#include "support/SmfBuilder.h"

#include <gtest/gtest.h>

using namespace song;
using namespace songtest;
using platform::MemIniFile;

namespace {

// One row, set by hand: tempo, a text, a note of 20 ticks and a bend of -1.
void SmallSong()
{
    // FreshSong has to come first: the counts, resolution and row below are set on top of the
    // state it leaves, and rows are numbered from 1.
    FreshSong();
    NumMidiTracks = NumTracks = 1;
    MidiIO->PPQN = 96;
    TrackInfoRec& row = Tracks[1];
    // Carriage return and line feed would break the one-line "Name=" entry, so each is expected to
    // be saved as a space, giving "Lead  line" with two spaces.
    row.TrName = "Lead\r\nline";
    row.NumNotes = 1;
    row.MidiChnl = 0;
    // Eight events go in and six are counted on saving: the track name and the empty text drop
    // out. The note-off at 30 is counted but gets no record, since 10 plus the length of 20
    // already gives it. In the bend, 0x3F and 0x7F join to 63 * 128 + 127 = 8191, one below the
    // centre of 8192, which is why its signed value is -1.
    row.Data = {
        Ev(0, evMeta, 0, metaTempo, 0, 500000),
        Ev(0, evMeta, 0, metaText, 0, MidiIO->NewMessage("Hi")),
        Ev(0, evMeta, 0, metaTrackName, 0),                    // kept in "Name" only
        Ev(0, evMeta, 0, metaText, 0, MidiIO->NewMessage("")), // empty texts are not stored
        Ev(10, evNoteOn, 0, 60, 100, 2, 20),
        Ev(30, evNoteOff, 0, 60, 0, 2),
        Ev(40, evPitchBend, 0, 0x7F, 0x3F, -1),
        Ev(41, evMeta, 0, metaKeySig, 0, static_cast<int32_t>(0xFD010000u)),
    };
}

// Joins a section into one string in the order ReadSectionPairs returns it, so a comparison with
// the result pins down key order and missing or extra keys as well as the values.
std::string Pretty(const MemIniFile& arr, const std::string& section)
{
    std::string out;
    for (const auto& [k, v] : arr.ReadSectionPairs(section))
        out += k + "=" + v + "\n";
    return out;
}

} // namespace

// Pins the stored text byte for byte, because a change to the format that both writer and reader
// followed would still pass a round trip.
TEST(ArrangementMidi, RecordLayout)
{
    FakeSongHost host;
    SmallSong();
    MemIniFile arr = MemIniFile::FromText("");
    MidiIO->SaveMidiInArr(arr);
    EXPECT_EQ(arr.ReadString("File", "Has midi data", ""), "1");
    EXPECT_EQ(arr.ReadString("Midi data", "Num tracks", ""), "1");
    EXPECT_EQ(arr.ReadString("Midi data", "PPQN", ""), "96");
    // Each record starts with four bytes of time, low byte first, so tick 40 becomes 28000000.
    // Records are 12 bytes long, and a text adds its characters directly after its own record,
    // with their count in bytes 8 and 9: "Hi" takes 12 + 2 = 14.
    const std::string block = "00000000"
                              "FF51"
                              "0000"
                              "20A10700" // tempo 500000 in bytes 8..11
                              "00000000"
                              "FF01"
                              "0000"
                              "0200"
                              "00"
                              "01"
                              "4869" // text "Hi"
                              "0A000000"
                              "9000"
                              "0000"
                              "1400"
                              "64"
                              "3C" // note-on, length 20
                              "28000000"
                              "E000"
                              "0000"
                              "FFFF"
                              "3F"
                              "7F" // bend -1
                              "29000000"
                              "FF59"
                              "0000"
                              "000001FD"; // key: E flat minor
    // The block holds four plain records and one text, 4 * 12 + 14 = 62 bytes, which is the second
    // number in "Blocks". "Data size" is 6 rather than 5 because it counts events, including the
    // note-off that has no record of its own.
    EXPECT_EQ(Pretty(arr, "Midi track 1"), "Name=Lead  line\nNum notes=1\nMidi chnl=0\nBlock000=" + block +
                                               "\nBlocks=1,62\nData size=6\n");
}

// Covers the part of reading that has to invent events: note-offs are rebuilt from start and
// length and must land at the right place among the events that were stored.
TEST(ArrangementMidi, ReadBackRecreatesNoteOffs)
{
    FakeSongHost host;
    SmallSong();
    // A note of length 0, one ending where the next of its key starts, and one of 70000 ticks.
    TArrData& d = Tracks[1].Data;
    // Index 6 is the bend, so the new events go in after the note-off at 30 and before tick 40,
    // which keeps the row in time order. The length of 70000 is above 65535 and therefore cannot
    // fit in the two bytes that hold the 20 of the first note.
    d.insert(d.begin() + 6, {Ev(30, evNoteOn, 0, 62, 90, 0, 0), Ev(30, evNoteOn, 0, 60, 90, 0, 70000),
                             Ev(31, evNoteOff, 0, 62, 0)});
    // This note-off matches 30 + 70000 and is the last event of the row, far behind the key
    // signature at 41.
    d.push_back(Ev(70030, evNoteOff, 0, 60, 0));
    Tracks[1].NumNotes = 3;
    MemIniFile arr = MemIniFile::FromText("");
    MidiIO->SaveMidiInArr(arr);
    // A new object has none of the texts registered while the song was built, so "Hi" can only be
    // found later if the read brought it in from the arrangement.
    MidiIO = std::make_shared<TMidiIO>();
    ASSERT_TRUE(MidiIO->ReadMidiFromArr(arr));
    EXPECT_TRUE(MidiIO->FromArrangement);
    EXPECT_EQ(FirstTempo, 500000);
    EXPECT_EQ(MidiIO->keysig, "Eb");
    std::vector<std::string> got;
    for (const auto& e : Tracks[1].Data)
        got.push_back(std::to_string(e.When) + ":" + std::to_string(e.Ctrl) + "/" + std::to_string(e.Note));
    // Twelve events were saved and ten return, without the track name and the empty text. At tick
    // 30 the note-off of key 60 must precede the new note-on of the same key, or it would end the
    // note that is just starting. The note of length 0 gets its note-off one tick later, at 31, so
    // that it still follows its note-on.
    EXPECT_EQ(
        got, (std::vector<std::string>{"0:255/81", "0:255/1", "10:144/60", "30:128/60", "30:144/62",
                                       "30:144/60", "31:128/62", "40:224/127", "41:255/89", "70030:128/60"}));
    EXPECT_EQ(MidiIO->GetMessage(Tracks[1].Data[1].Pointr), "Hi");
    // The full length must survive; cut to 16 bits it would come back as 70000 - 65536 = 4464.
    EXPECT_EQ(Tracks[1].Data[5].NLength, 70000);
    // The bend was stored as the two bytes FFFF, which would read as 65535 if they were not
    // widened as a signed number.
    EXPECT_EQ(Tracks[1].Data[7].Pointr, -1); // the bend keeps its sign
    EXPECT_EQ(Tracks[1].Data[7].Vel, 0x3F);
    EXPECT_EQ(Tracks[1].MidiChnl, 0);
    EXPECT_EQ(lbMarkers.Count(), 3);
    EXPECT_EQ(StopMarkers.Items[0].Text, "End");
}

// Covers a row too long for one block, and a second row that has a tempo but no notes and no
// channel.
TEST(ArrangementMidi, ManyNotesAndNoChannel)
{
    FakeSongHost host;
    FreshSong();
    NumMidiTracks = NumTracks = 2;
    MidiIO->PPQN = 480;
    for (int i = 0; i < 1000; ++i) {
        // Notes start every 10 ticks and last 5, and a key comes back only after 40 notes, or 400
        // ticks. No two notes overlap, so the rebuilt note-offs have just one possible order.
        Tracks[1].Data.push_back(Ev(i * 10, evNoteOn, 3, static_cast<uint8_t>(40 + i % 40), 80, 0, 5));
        Tracks[1].Data.push_back(Ev(i * 10 + 5, evNoteOff, 3, static_cast<uint8_t>(40 + i % 40), 0));
    }
    Tracks[1].NumNotes = 1000;
    Tracks[1].MidiChnl = 3;
    // -1 stands for a row without a channel and has to come back as -1, not as channel 0.
    Tracks[2].MidiChnl = -1;
    Tracks[2].Data = {Ev(0, evMeta, 0, metaTempo, 0, 400000)};
    MemIniFile arr = MemIniFile::FromText("");
    MidiIO->SaveMidiInArr(arr);
    EXPECT_EQ(arr.ReadInteger("Midi track 1", "Data size", 0), 2000);
    // Only the 1000 note-ons are stored, 12000 bytes in all, and 4104 + 4104 + 3792 gives that
    // sum. 4104 is 342 * 12, so a block ends between two records and not inside one. The data size
    // above is still 2000, as it includes the note-offs.
    EXPECT_EQ(arr.ReadString("Midi track 1", "Blocks", ""), "3,4104,4104,3792");
    // The copy is needed because the next step resets the song, and the events read back are
    // compared with these.
    const TArrData before = Tracks[1].Data;
    FreshSong();
    ASSERT_TRUE(MidiIO->ReadMidiFromArr(arr));
    EXPECT_EQ(MidiIO->PPQN, 480);
    EXPECT_EQ(Tracks[2].MidiChnl, -1);
    // Stops the test on a different size, since the loop below indexes both rows with the same
    // counter.
    ASSERT_EQ(Tracks[1].Data.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(Tracks[1].Data[i].When, before[i].When) << i;
        EXPECT_EQ(Tracks[1].Data[i].Ctrl, before[i].Ctrl) << i;
        EXPECT_EQ(Tracks[1].Data[i].Note, before[i].Note) << i;
    }
}

// Saves, reads and saves again. Notes are compared first because a wrong note is easier to trace
// than a difference in hex text; the full texts then cover everything else.
TEST(ArrangementMidi, RealSongWritesTheSameTextTwice)
{
    const std::filesystem::path song = "/usr/share/planetblupi/music/music001.mid";
    if (!std::filesystem::exists(song)) GTEST_SKIP() << "planetblupi-music-midi not installed";
    FakeSongHost host;
    FreshSong();
    ASSERT_TRUE(MidiIO->ReadFile(song.string(), true));
    // Analysis runs before each of the two saves, so both texts are written from rows in the same
    // state.
    MidiIO->AnalyzeTracks(0);
    MemIniFile first = MemIniFile::FromText("");
    MidiIO->SaveMidiInArr(first);
    std::vector<std::string> notes;
    for (int r = 1; r <= NumMidiTracks; ++r)
        for (const auto& e : Tracks[r].Data)
            if (e.Ctrl == evNoteOn)
                notes.push_back(std::to_string(r) + " " + std::to_string(e.When) + " " +
                                std::to_string(e.Note) + " " + std::to_string(e.NLength));

    FreshSong();
    ASSERT_TRUE(MidiIO->ReadMidiFromArr(first));
    // ReadMidiFromArr leaves the row names to other code, so the test fills them in here; without
    // this the "Name" lines of the second text could not match.
    for (int r = 1; r <= NumMidiTracks; ++r) // names come from the arrangement's own reader
        Tracks[r].TrName = first.ReadString("Midi track " + std::to_string(r), "Name", "");
    MidiIO->AnalyzeTracks(0);
    std::vector<std::string> again;
    for (int r = 1; r <= NumMidiTracks; ++r)
        for (const auto& e : Tracks[r].Data)
            if (e.Ctrl == evNoteOn)
                again.push_back(std::to_string(r) + " " + std::to_string(e.When) + " " +
                                std::to_string(e.Note) + " " + std::to_string(e.NLength));
    EXPECT_EQ(notes.size(), again.size());
    // The size check above does not end the test, so the loop stops at the shorter list, and at
    // the first difference, as one shifted note would make all later ones differ too.
    for (size_t i = 0; i < std::min(notes.size(), again.size()); ++i)
        if (notes[i] != again[i]) {
            ADD_FAILURE() << i << ": " << notes[i] << " / " << again[i];
            break;
        }
    MemIniFile second = MemIniFile::FromText("");
    MidiIO->SaveMidiInArr(second);
    const std::string a = first.ToText(), b = second.ToText();
    if (a != b) {
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k])
            ++k;
        // Shows up to 200 characters before the difference and 100 from it on: at k = 1000 the
        // excerpt covers 800 to 1099. Near the start it begins at 0, as k - 200 would wrap around
        // in an unsigned type.
        ADD_FAILURE() << "texts differ at " << k << ": " << a.substr(k > 200 ? k - 200 : 0, 300) << "\n---\n"
                      << b.substr(k > 200 ? k - 200 : 0, 300);
    }
}

// Two levels of damage are told apart. An unusable track count or PPQN makes the whole read fail,
// while damage inside a row costs only events or the channel and the read still succeeds.
TEST(ArrangementMidi, HostileValuesAreRefusedOrBounded)
{
    FakeSongHost host;
    // These 24 hex digits are 12 bytes: tick 10, note-on, length 20, velocity 100, key 60. Read
    // intact, they yield two events, the note-on and its rebuilt note-off.
    const std::string note = "0A000000900000001400643C"; // one note-on record
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        // Stored counts are only upper limits: a data size of two billion or 999999999 blocks
        // still gives the 2 events really present, while a data size of 1 cuts the result to a
        // single event. A block with odd or invalid hex, or shorter than its listed length, gives
        // none. A text claiming FFFF bytes with none behind it is dropped, but the note before it
        // stays.
        size_t events; // of row 1
        // Channel 99 is replaced by -1, and the events of the row are kept.
        int channel;
    } cases[] = {
        {"no tracks", "[Midi data]\nNum tracks=0\nPPQN=96\n", false, 0, -1},
        {"too many tracks", "[Midi data]\nNum tracks=300\nPPQN=96\n", false, 0, -1},
        {"negative tracks", "[Midi data]\nNum tracks=-2\nPPQN=96\n", false, 0, -1},
        {"no PPQN", "[Midi data]\nNum tracks=1\n", false, 0, -1},
        {"huge PPQN", "[Midi data]\nNum tracks=1\nPPQN=2000000000\n", false, 0, -1},
        {"good",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=4\nData "
         "size=2\nBlocks=1,12\nBlock000=" +
             note + "\n",
         true, 2, 4},
        {"channel out of range",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=99\nData "
         "size=2\nBlocks=1,12\nBlock000=" +
             note + "\n",
         true, 2, -1},
        {"huge data size",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=2000000000\nBlocks=1,12\nBlock000=" +
             note + "\n",
         true, 2, 0},
        {"odd hex",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=2\nBlocks=1,12\nBlock000=" +
             note + "0\n",
         true, 0, 0},
        {"not hex",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=2\nBlocks=1,12\nBlock000=ZZ" +
             note.substr(2) + "\n",
         true, 0, 0},
        {"block shorter than listed",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=2\nBlocks=1,24\nBlock000=" +
             note + "\n",
         true, 0, 0},
        {"huge block count",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=2\nBlocks=999999999,12\nBlock000=" +
             note + "\n",
         true, 2, 0},
        {"text past the block",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=9\nBlocks=1,24\nBlock000=" +
             note + "00000000FF010000FFFF0001\n",
         true, 2, 0},
        {"data size limits",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=1\nMidi chnl=0\nData "
         "size=1\nBlocks=1,24\nBlock000=" +
             note + note + "\n",
         true, 1, 0},
        {"unknown kinds",
         "[Midi data]\nNum tracks=1\nPPQN=96\n[Midi track 1]\nNum notes=0\nMidi chnl=0\nData "
         "size=5\nBlocks=1,24\nBlock000=000000001200000000000000000000F7000000000000\n",
         true, 0, 0},
    };
    for (const auto& c : cases) {
        FreshSong();
        MemIniFile arr = MemIniFile::FromText(c.text);
        EXPECT_EQ(MidiIO->ReadMidiFromArr(arr), c.ok) << c.name;
        // After a refused read the row has no defined content to compare, so the expected values
        // of such cases are placeholders.
        if (!c.ok) continue;
        EXPECT_EQ(Tracks[1].Data.size(), c.events) << c.name;
        EXPECT_EQ(Tracks[1].MidiChnl, c.channel) << c.name;
        // Nothing is checked afterwards; the call shows that analysis can cope with whatever an
        // accepted but damaged row left behind.
        MidiIO->AnalyzeTracks(0);
    }
}
