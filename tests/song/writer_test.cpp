// The MIDI file writer: bytes written, dialogs and questions, backups, and failures that must
// leave the old file whole.
#include "FakeSongHost.h"
#include "song/FileOps.h"
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace song;
using namespace songtest;
using testsupport::Bytes;
using testsupport::SmfBuilder;
namespace fs = std::filesystem;

namespace {

// Plays the user and the application for the writer: the fields up to arrName are answers a test
// sets, the counters and arrSaves record what the writer asked for. The tests read a file with
// ReadInto, change the global song, call Save, then compare files, events and these records.
struct WriterHost : FakeSongHost
{
    // Empty means the user cancelled the save dialog.
    std::optional<SaveMidiChoice> choice;
    int dialogs = 0;
    bool history = false, arrLoaded = false, playing = false;
    double silence = 0;
    std::string arrName;
    std::vector<std::string> arrSaves;
    int undoResets = 0;
    std::optional<SaveMidiChoice> AskSaveMidiName(std::string_view, int) override
    {
        ++dialogs;
        return choice;
    }
    bool MidiHistoryOption() override { return history; }
    bool ArrLoaded() override { return arrLoaded; }
    std::string ArrFilename() override { return arrName; }
    bool SaveArr(std::string_view name) override
    {
        // Nothing is written to disk; success is reported and the name kept, so a test can check
        // which arrangement would have been saved.
        arrSaves.emplace_back(name);
        return true;
    }
    bool EnginePlaying() override { return playing; }
    double InitialSilenceBeats() override { return silence; }
    void ResetUndoUi() override { ++undoResets; }
};

// The song lives in globals, so FreshSong must come first, and the split choice has to be set
// before ReadFile uses it. The ASSERT only leaves this helper; the calling test goes on after a
// failure.
void ReadInto(const fs::path& file, int split = -1)
{
    FreshSong();
    MidiIO->DoSplitTracks = split;
    ASSERT_TRUE(MidiIO->ReadFile(file.string(), true)) << file;
    MidiIO->AnalyzeTracks(0);
}

// Every event of the song by channel, in a form that survives a save (lyrics are written as texts).
std::map<int, std::vector<std::string>> EventsByChannel()
{
    // Grouping by channel instead of row makes formats 0 and 1 comparable, since format 0 packs
    // every row into one track. Metas have no channel of their own here and go under -1.
    std::map<int, std::vector<std::string>> out;
    for (int r = 1; r <= NumMidiTracks; ++r) {
        for (const auto& e : Tracks[r].Data) {
            std::string s =
                std::to_string(e.When) + " " + std::to_string(e.Ctrl) + " " + std::to_string(e.Note);
            if (e.Ctrl == evMeta) {
                const uint8_t type = e.Note == metaLyric ? uint8_t{metaText} : e.Note;
                s = std::to_string(e.When) + " meta " + std::to_string(type) + " ";
                // Text indexes may differ after a reload, so texts are compared by content. The
                // track name is taken from the row.
                if (type == metaTrackName)
                    s += Tracks[r].TrName;
                else if (type == metaText || type == metaCopyright || type == metaInstrument ||
                         type == metaMarker || type == metaSequencer)
                    s += MidiIO->GetMessage(e.Pointr);
                else
                    s += std::to_string(e.Pointr) + " " + std::to_string(e.Vel);
                out[-1].push_back(s);
                continue;
            }
            s += ' ';
            s += std::to_string(e.Vel);
            // The bend amount is held in Pointr, not Vel, so leaving it out would hide a changed
            // bend.
            if (e.Ctrl == evPitchBend) {
                s += ' ';
                s += std::to_string(e.Pointr);
            }
            out[e.Chnl].push_back(s);
        }
    }
    // Sorting removes the order of events at one time, which merging rows may change. Repeated
    // events stay in the list, so a lost or doubled one still shows.
    for (auto& [ch, list] : out)
        std::sort(list.begin(), list.end());
    return out;
}

// Reading a format-0 file gives the metas a channel-0 row, which then gets its default program.
void DropAddedChannelZeroProgram(const std::map<int, std::vector<std::string>>& before,
                                 std::map<int, std::vector<std::string>>& after)
{
    // The entry goes only if it is exactly one program change to 0 at time 0 (status 192) and the
    // source had no channel 0 at all. Any further event on that channel stays and makes the
    // comparison fail. Testing count first keeps after[0] from creating an empty entry.
    if (!before.count(0) && after.count(0) && after[0] == std::vector<std::string>{"0 192 0 0"})
        after.erase(0);
}

std::string Run(const std::string& cmd)
{
    return testsupport::RunCommand(cmd);
}

bool HaveMido()
{
    return std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") == 0;
}

// mido's strict reading of a file: "ok TYPE TRACKS" or its error.
std::string MidoReads(const fs::path& file)
{
    // Error output is joined to the normal output, so a rejected file returns mido's own error
    // text to the failing check.
    return Run("/usr/bin/python3 -c \"import sys, mido\nm = mido.MidiFile(sys.argv[1])\nprint('ok', m.type, "
               "len(m.tracks))\" '" +
               file.string() + "' 2>&1");
}

// SaveFile takes the name by reference and may change it, through the dialog or an added
// extension; the changed name is returned. Its result is dropped, so tests judge a save by its
// effects.
std::string Save(std::string name, bool saveAs = false)
{
    MidiIO->SaveFile(name, saveAs, false);
    return name;
}

SmfBuilder EveryKind()
{
    // The first argument is the format, the second the resolution. The times are deltas: the
    // marker stands at 10, the drum note runs from 0 to 10 with the lyric at 5, and the pitch bend
    // falls at 13.
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .TrackName(0, "Conductor")
        .Meta(0, 0x00, {0, 7})
        .Text(0, 0x02, "(c) us")
        .Tempo(0, 600000)
        .TimeSig(0, 6, 3)
        .KeySig(0, -2, 1)
        .Meta(0, 0x54, {1, 2, 3, 4, 5})
        .Text(10, 0x06, "Verse")
        .Meta(0, 0x21, {1});
    smf.AddTrack()
        .TrackName(0, "Lead")
        .Text(0, 0x04, "Flute")
        .Controller(0, 9, 0, 5)
        .Program(0, 9, 1)
        .NoteOn(0, 9, 36, 100)
        .Text(5, 0x05, "la")
        .Text(0, 0x07, "cue") // dropped without moving the next note
        .Meta(0, 0x20, {9})   // dropped
        .NoteOff(5, 9, 36)
        .ChannelPressure(0, 9, 77)
        .PitchBend(3, 9, 100)
        .Meta(0, 0x7F, {'s', 'q'})
        .PolyPressure(2, 9, 36, 5);
    return smf;
}

} // namespace

TEST(MidiWriter, EventsSurviveASaveInBothFormats)
{
    WriterHost host;
    auto dir = testsupport::FreshTempDir("writer-kinds");
    EveryKind().Write(dir / "in.mid");
    // The source is read again for each format because a save can change the song in memory.
    for (int format : {1, 0}) {
        ReadInto(dir / "in.mid");
        auto before = EventsByChannel();
        host.choice = SaveMidiChoice{(dir / ("out" + std::to_string(format) + ".mid")).string(), format};
        const std::string written = Save((dir / "in.mid").string(), true);
        ASSERT_EQ(written, host.choice->FileName);
        EXPECT_EQ(MidiIO->Filename, written);
        EXPECT_TRUE(host.HasMessage("Skipped 0 unknown meta events") == false);
        const Bytes bytes = testsupport::ReadBytes(written);
        ASSERT_GT(bytes.size(), 14u);
        // The format is a big-endian 16-bit number at offset 8, after the chunk name and length,
        // so its low byte is at 9. The size check above protects this access.
        EXPECT_EQ(bytes[9], format);
        ReadInto(written);
        auto after = EventsByChannel();
        // The cue point and the channel prefix are not written; everything else comes back.
        for (auto* side : {&before}) {
            // Only the source side loses its cue points (7) and channel prefixes (32), so the test
            // fails if the writer ever writes them. Track names (3) go from both sides because
            // format 0 has none; format 1 checks them through TrName below.
            auto& metas = (*side)[-1];
            metas.erase(std::remove_if(metas.begin(), metas.end(),
                                       [](const std::string& s) {
                                           // The spaces around the number matter: without the
                                           // closing one, type 3 would match type 32 too.
                                           return s.find(" meta 7 ") != std::string::npos ||
                                                  s.find(" meta 32 ") != std::string::npos ||
                                                  s.find(" meta 3 ") != std::string::npos;
                                       }),
                        metas.end());
        }
        auto& metasAfter = after[-1];
        metasAfter.erase(
            std::remove_if(metasAfter.begin(), metasAfter.end(),
                           [](const std::string& s) { return s.find(" meta 3 ") != std::string::npos; }),
            metasAfter.end());
        if (format == 0) DropAddedChannelZeroProgram(before, after);
        EXPECT_EQ(before, after) << "format " << format;
        // First and last byte of the SMPTE offset meta in the source, 1 and 5.
        EXPECT_EQ(MidiIO->hr, 1);
        EXPECT_EQ(MidiIO->ff, 5);
        if (format == 1) {
            EXPECT_EQ(Tracks[1].TrName, "Conductor");
            EXPECT_EQ(Tracks[2].TrName, "Lead");
        }
        // The drum bank 133 is kept in the song and written as its controller value.
        const Bytes again = testsupport::ReadBytes(written);
        // Controller 0 on channel 9 with value 5: the 133 held in the song is 128 + 5, and the
        // added 128 must not reach the file.
        const Bytes bankSelect = {0xB9, 0x00, 0x05};
        EXPECT_NE(std::search(again.begin(), again.end(), bankSelect.begin(), bankSelect.end()), again.end());
        if (HaveMido()) {
            // rfind with position 0 returns 0 only if the text starts with the given prefix.
            EXPECT_EQ(MidoReads(written).rfind("ok " + std::to_string(format), 0), 0u) << MidoReads(written);
        }
    }
}

TEST(MidiWriter, ChunksUseNoRunningStatusAndEndAtDeltaZero)
{
    WriterHost host;
    auto dir = testsupport::FreshTempDir("writer-bytes");
    SmfBuilder smf(1, 96);
    smf.AddTrack()
        .UseRunningStatus()
        .NoteOn(0, 0, 60, 90)
        .NoteOn(0, 0, 62, 90)
        .NoteOff(10, 0, 60)
        .NoteOff(0, 0, 62);
    smf.Write(dir / "a.mid");
    ReadInto(dir / "a.mid");
    Tracks[1].Data.push_back(Tracks[1].Data.back()); // an event of a row beyond 16 without a channel
    // Rows 2 to 20 are made by hand; all but the last stay empty, and each must still get a chunk
    // of its own.
    NumMidiTracks = NumTracks = 20;
    for (int r = 2; r <= 20; ++r) {
        Tracks[r].ResetForOpen(r);
        Tracks[r].Data.clear();
    }
    TrackDataRec e;
    e.Ctrl = evChannelPressure;
    e.Chnl = -1;
    // Out of range on purpose: the writer has to limit it to 127, the largest data byte, and it
    // corrects the event in the song as well as in the file.
    e.Vel = 200;
    Tracks[20].Data.push_back(e);
    const std::string name = Save((dir / "a.mid").string());
    EXPECT_EQ(Tracks[20].Data[0].Chnl, 3); // row 20 without a channel writes on channel 19 & 15
    EXPECT_EQ(Tracks[20].Data[0].Vel, 127);
    const Bytes b = testsupport::ReadBytes(name);
    // Walk the chunks: each ends with 00 FF 2F 00, and every event has its status byte.
    size_t pos = 14;
    int chunks = 0;
    while (pos + 8 <= b.size()) {
        ASSERT_EQ(std::string(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos) + 4),
                  "MTrk");
        // Chunk lengths are big-endian. Widening the top bytes before the shift keeps the value
        // unsigned.
        const size_t len =
            (size_t{b[pos + 4]} << 24) | (size_t{b[pos + 5]} << 16) | (size_t{b[pos + 6]} << 8) | b[pos + 7];
        const size_t end = pos + 8 + len;
        // Must hold before the slice below, which reads the last four bytes of the chunk.
        ASSERT_LE(end, b.size());
        EXPECT_EQ(Bytes(b.begin() + static_cast<long>(end) - 4, b.begin() + static_cast<long>(end)),
                  (Bytes{0, 0xFF, 0x2F, 0}));
        ++chunks;
        pos = end;
    }
    EXPECT_EQ(chunks, 20);
    // Starts after the 14-byte header and the 8-byte chunk head, and covers one 3-byte program
    // change and four 4-byte notes. The source wrote its notes with running status, yet 0x90 and
    // 0x80 are repeated here. The copied last event lies beyond the slice.
    const Bytes firstTrack(b.begin() + 22, b.begin() + 22 + 3 + 4 * 4);
    EXPECT_EQ(firstTrack,
              (Bytes{0, 0xC0, 0, 0, 0x90, 60, 90, 0, 0x90, 62, 90, 10, 0x80, 60, 64, 0, 0x80, 62, 64}));
    const Bytes pressure = {0x00, 0xD3, 0x7F};
    EXPECT_NE(std::search(b.begin(), b.end(), pressure.begin(), pressure.end()), b.end());
}

TEST(MidiWriter, TrackOrderAndInitialSilence)
{
    auto dir = testsupport::FreshTempDir("writer-order");
    SmfBuilder smf(1, 96);
    for (int t = 0; t < 3; ++t)
        smf.AddTrack().NoteOn(static_cast<uint32_t>(200 + t), static_cast<int>(t), 60, 90).NoteOff(10, t, 60);
    smf.Write(dir / "a.mid");
    // Track t has its note at 200 + t on channel t, so both the channels and the first time reveal
    // which track was written first. Two beats of silence are 2 * 96 = 192 ticks, and they are
    // taken off only while the engine plays.
    struct Case
    {
        int answer;
        bool playing;
        std::vector<int> channels; // channel of each written track
        int firstNote;             // time of the first note of the first written track
    } cases[] = {
        {mrNo, false, {0, 1, 2}, 200},
        {mrYes, false, {2, 0, 1}, 202},
        {mrNo, true, {0, 1, 2}, 200 - 192}, // two beats of silence shifted out while playing
    };
    for (const auto& c : cases) {
        WriterHost host;
        host.silence = 2;
        host.playing = c.playing;
        ReadInto(dir / "a.mid");
        // The range ends one past row 3, so rows 1, 2, 3 become 3, 1, 2. Each row carries its
        // OrigTrack along, which is how the writer can notice the new order.
        std::rotate(&Tracks[1], &Tracks[3], &Tracks[3] + 1); // track 3 moved to the top
        host.answers = {c.answer};
        host.arrName = "/x/song.c2arr";
        const std::string out = (dir / "out.mid").string();
        host.choice = SaveMidiChoice{out, 1};
        Save(out, true);
        EXPECT_EQ(host.questions, std::vector<std::string>{"Save the new track order?"});
        // Yes makes the new order the file's order and renumbers the rows, so the arrangement is
        // saved too. No writes the old order but leaves the rows on screen as they were, with file
        // track 3 still on top.
        EXPECT_EQ(Tracks[1].OrigTrack, c.answer == mrYes ? 1 : 3);
        EXPECT_EQ(host.arrSaves.size(), c.answer == mrYes ? 1u : 0u);
        ReadInto(out);
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(Tracks[r].MidiChnl, c.channels[static_cast<size_t>(r - 1)]);
        for (const auto& e : Tracks[1].Data) {
            // Only the first note counts; events before it, such as an added program, have other
            // times.
            if (e.Ctrl == evNoteOn) {
                EXPECT_EQ(e.When, c.firstNote);
                break;
            }
        }
    }
}

TEST(MidiWriter, DialogsAndReadOnlyFiles)
{
    auto dir = testsupport::FreshTempDir("writer-dialogs");
    SmfBuilder smf(2, 96);
    smf.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(10, 0, 60);
    smf.Write(dir / "f2.mid");
    {
        // Format-2 origin: No saves nothing; Yes forces the save dialog.
        WriterHost host;
        ReadInto(dir / "f2.mid");
        host.answers = {mrNo};
        Save((dir / "f2.mid").string());
        EXPECT_EQ(host.dialogs, 0);
        // The dialog opens although this is a plain save, and the empty choice then cancels it.
        host.answers = {mrYes};
        Save((dir / "f2.mid").string());
        EXPECT_EQ(host.dialogs, 1);
        EXPECT_TRUE(host.HasMessage("File was NOT saved"));
    }
    {
        // A save that must happen insists after a cancel, then gives up.
        WriterHost host;
        EveryKind().Write(dir / "must.mid");
        ReadInto(dir / "must.mid");
        std::string name = (dir / "must.mid").string();
        // Called directly because Save never sets the last argument, which demands a save. The
        // first dialog plus three repeats make 4, with the insisting message once before each
        // repeat.
        MidiIO->SaveFile(name, true, true);
        EXPECT_EQ(host.dialogs, 4);
        EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), "You MUST save the file now"), 3);
    }
    {
        // A name without extension gets ".mid"; a plain save keeps format 1.
        WriterHost host;
        EveryKind().Write(dir / "plain.mid");
        ReadInto(dir / "plain.mid");
        // The extension is added before writing, so the existing plain.mid is overwritten and the
        // returned name carries it.
        EXPECT_EQ(Save((dir / "plain").string()), (dir / "plain.mid").string());
        EXPECT_EQ(testsupport::ReadBytes(dir / "plain.mid")[9], 1);
        EXPECT_EQ(host.dialogs, 0);
        EXPECT_EQ(host.statusTexts.back(), "Created file " + (dir / "plain.mid").string());
        EXPECT_EQ(host.undoResets, 1);
    }
    {
        // A read-only file must get another name.
        WriterHost host;
        const fs::path ro = dir / "ro.mid";
        EveryKind().Write(ro);
        const Bytes original = testsupport::ReadBytes(ro);
        ::chmod(ro.c_str(), 0444);
        // Read only after the mode was changed, because the check below expects the read to have
        // noticed it.
        ReadInto(ro);
        EXPECT_TRUE(MidiIO->isReadOnly);
        // Gives the row one undo step, which shows whether the writer treated the save as done.
        Tracks[2].UndoData.Push(Tracks[2].Data);
        host.choice = SaveMidiChoice{ro.string(), 1};
        // Picking the read-only name again brings the question each time. OK reopens the dialog
        // and Cancel ends the save, giving two dialogs and two questions.
        host.answers = {mrOk, mrCancel};
        Save(ro.string());
        EXPECT_EQ(host.dialogs, 2);
        EXPECT_EQ(std::count(host.questions.begin(), host.questions.end(),
                             "File is Read-Only. You must change the file name!"),
                  2);
        EXPECT_EQ(testsupport::ReadBytes(ro), original);
        EXPECT_EQ(Tracks[2].UndoData.size(), 1u); // nothing saved: undo history stays
        // A new name ends the loop. This save succeeds, so it clears the undo steps and follows
        // the dialog's format 0.
        host.choice = SaveMidiChoice{(dir / "copy.mid").string(), 0};
        EXPECT_EQ(Save(ro.string()), (dir / "copy.mid").string());
        EXPECT_TRUE(Tracks[2].UndoData.empty());
        EXPECT_EQ(testsupport::ReadBytes(dir / "copy.mid")[9], 0);
    }
}

TEST(MidiWriter, StampedBackups)
{
    auto dir = testsupport::FreshTempDir("writer-backup");
    EveryKind().Write(dir / "song.mid");
    const Bytes original = testsupport::ReadBytes(dir / "song.mid");
    WriterHost host;
    host.history = true;
    host.arrLoaded = true;
    host.arrName = (dir / "song.c2arr").string();
    ReadInto(dir / "song.mid");
    host.answers = {mrNo};
    Save((dir / "song.mid").string());
    EXPECT_FALSE(fs::exists(dir / "Corvalune Midi Backup"));
    // The first save already rewrites the file, without the cue point among others. A backup must
    // hold the file as it stood just before its own save, so these bytes are the reference and not
    // the original ones.
    const Bytes beforeSecondSave = testsupport::ReadBytes(dir / "song.mid");
    EXPECT_NE(beforeSecondSave, original);
    // One answer serves two purposes: it makes this backup and switches the question off for later
    // saves.
    host.answers = {mrYesToAll};
    Save((dir / "song.mid").string());
    EXPECT_TRUE(MidiIO->SaveBackupAlways);
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(dir / "Corvalune Midi Backup"))
        copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    const std::string name = copies[0].filename().string();
    EXPECT_EQ(name.rfind("song {\xC2\xAB", 0), 0u) << name;
    // The last 7 bytes are the closing quote mark (2 in UTF-8), the brace and the four of ".mid".
    EXPECT_EQ(name.substr(name.size() - 7), "\xC2\xBB}.mid") << name;
    EXPECT_EQ(testsupport::ReadBytes(copies[0]), beforeSecondSave);
    ASSERT_EQ(host.arrSaves.size(), 1u);
    // Cutting "song" and ".mid", 4 bytes each, leaves the stamp in its braces. The arrangement
    // copy must carry the same stamp so that the two can be matched.
    EXPECT_EQ(host.arrSaves[0], (dir / "Corvalune Midi Backup").string() + "/song" +
                                    name.substr(4, name.size() - 8) + ".c2arr");
    // "Yes to all": no more questions.
    const size_t asked = host.questions.size();
    Save((dir / "song.mid").string());
    EXPECT_EQ(host.questions.size(), asked);
}

namespace {

// Puts chosen failures in front of the real file operations. The test's folder has "writer-fail"
// in its name, so a path with that text is recognised as being beside the target.
struct FailingFiles : FileOps
{
    bool failTempInFolder = false, failAllTemps = false, failRename = false;
    std::vector<std::string> temps;
    int MakeTemp(std::string& t) override
    {
        // A refused file is never created and so not recorded in temps.
        if (failAllTemps || (failTempInFolder && t.find("writer-fail") != std::string::npos)) return -1;
        int fd = FileOps::MakeTemp(t);
        // Noted after the real call, since the name is passed by reference and can be filled in
        // there.
        temps.push_back(t);
        return fd;
    }
    int Rename(const std::string& from, const std::string& to) override
    {
        // Failure is returned as an error number. A temporary file from outside the folder gets
        // EXDEV, as a rename between file systems would.
        if (failRename || (failTempInFolder && from.find("writer-fail") == std::string::npos)) return EXDEV;
        return FileOps::Rename(from, to);
    }
};

} // namespace

TEST(MidiWriter, FailuresLeaveTheOldFileWhole)
{
    auto dir = testsupport::FreshTempDir("writer-fail");
    const fs::path file = dir / "song.mid";
    struct Case
    {
        const char* name;
        bool tempInFolder, allTemps, rename;
        std::string message;
    } cases[] = {
        {"no temporary file anywhere", false, true, false,
         "Cannot create a temporary file. Cannot save the file. Sorry."},
        {"folder not writable", true, false, false, "Could not write file " + file.string()},
        {"move into place fails", false, false, true, "Could not write file " + file.string()},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so every case starts from a complete file and its own
        // reference bytes.
        EveryKind().Write(file);
        const Bytes original = testsupport::ReadBytes(file);
        WriterHost host;
        FailingFiles files;
        files.failTempInFolder = c.tempInFolder;
        files.failAllTemps = c.allTemps;
        files.failRename = c.rename;
        // The pointer must be taken back before files goes out of scope at the end of the round.
        // No ASSERT stands between the two calls, so the reset is always reached.
        SetFileOps(&files);
        ReadInto(file);
        // A marker value: a save that counted as done would replace it. The undo step pushed below
        // tells the same for the history.
        MidiIO->Filename = "before";
        Tracks[1].Data.front().When = 0;
        Tracks[2].UndoData.Push({});
        Save(file.string());
        SetFileOps(nullptr);
        EXPECT_TRUE(host.HasMessage(c.message)) << c.name;
        EXPECT_EQ(testsupport::ReadBytes(file), original) << c.name;
        EXPECT_EQ(MidiIO->Filename, "before") << c.name;
        EXPECT_EQ(Tracks[2].UndoData.size(), 1u) << c.name;
        // With failAllTemps the list is empty. In the other two cases a temporary file did exist,
        // in the folder or elsewhere, and must be gone again.
        for (const auto& t : files.temps)
            EXPECT_FALSE(fs::exists(t)) << c.name << ": " << t;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir))
            left.push_back(e.path().filename().string());
        // The listing also catches leftovers that did not come from MakeTemp.
        EXPECT_EQ(left, std::vector<std::string>{"song.mid"}) << c.name;
    }
}

TEST(MidiWriter, SavesThroughLinksAndRefusesWhatIsNoFile)
{
    auto dir = testsupport::FreshTempDir("writer-links");
    const fs::path real = dir / "real.mid", link = dir / "link.mid", pipe = dir / "pipe.mid";
    EveryKind().Write(real);
    // The target is relative, so it is resolved from the folder of the link.
    fs::create_symlink("real.mid", link);
    ::mkfifo(pipe.c_str(), 0600);
    WriterHost host;
    ReadInto(real);
    Tracks[2].Data.front().When = 0; // a change the save must carry
    const Bytes before = testsupport::ReadBytes(real);
    EXPECT_EQ(Save(link.string()), link.string());
    // Renaming a new file onto the link's own name would replace the link, so the writer has to
    // work on its target. The song still keeps the name the user chose.
    EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file";
    EXPECT_NE(testsupport::ReadBytes(real), before);
    EXPECT_EQ(MidiIO->Filename, link.string());

    // A pipe, a device and a new name in the device folder are refused; nothing changes there.
    const struct Case
    {
        std::string name, message;
    } cases[] = {
        {pipe.string(), "Could not write file " + pipe.string() + ": not a regular file"},
        {"/dev/full", "Could not write file /dev/full.mid: inside the device folder /dev"},
        {"/dev/null.mid", "Could not write file /dev/null.mid: inside the device folder /dev"},
    };
    for (const Case& c : cases) {
        // Old messages go first, so a match can only come from the current case.
        host.messages.clear();
        MidiIO->Filename = "before";
        Save(c.name);
        EXPECT_TRUE(host.HasMessage(c.message)) << c.name;
        EXPECT_EQ(MidiIO->Filename, "before") << c.name;
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists("/dev/full.mid"));
    EXPECT_FALSE(fs::exists("/dev/null.mid"));
}

TEST(MidiWriterSlow, RealSongsRoundTripAndRenderTheSame)
{
    std::vector<fs::path> songs;
    if (fs::is_directory("/usr/share/planetblupi/music"))
        for (const auto& e : fs::directory_iterator("/usr/share/planetblupi/music"))
            songs.push_back(e.path());
    // Directory order is not defined; sorting fixes which songs are taken for the checks with mido
    // and for the rendering.
    std::sort(songs.begin(), songs.end());
    if (songs.empty()) GTEST_SKIP() << "planetblupi-music-midi not installed";
    WriterHost host;
    auto dir = testsupport::FreshTempDir("writer-real");
    for (size_t i = 0; i < songs.size(); ++i) {
        const fs::path& song = songs[i];
        for (int format : {1, 0}) {
            // The split answer is given in advance, both here and on reading back, so the two
            // reads divide tracks by the same rule.
            ReadInto(song, mrNo);
            auto before = EventsByChannel();
            const fs::path out = dir / (song.stem().string() + "-" + std::to_string(format) + ".mid");
            host.choice = SaveMidiChoice{out.string(), format};
            ASSERT_EQ(Save(song.string(), true), out.string());
            ReadInto(out, mrNo);
            auto after = EventsByChannel();
            if (format == 0) { // track names are not written in format 0
                DropAddedChannelZeroProgram(before, after);
                // Indexing with -1 creates a missing entry, but it does so on both sides, so the
                // maps stay comparable.
                for (auto* m : {&before, &after}) {
                    auto& metas = (*m)[-1];
                    metas.erase(std::remove_if(metas.begin(), metas.end(),
                                               [](const std::string& s) {
                                                   return s.find(" meta 3 ") != std::string::npos;
                                               }),
                                metas.end());
                }
            }
            EXPECT_EQ(before, after) << song << " format " << format;
            if (i < 3 && HaveMido()) { // mido is slow on long songs: a few suffice
                EXPECT_EQ(MidoReads(out).rfind("ok " + std::to_string(format), 0), 0u) << MidoReads(out);
            }
        }
    }
    // Audio: the original and the files we wrote render to the same samples.
    const char* sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // Comes after the event checks, so those have run and their failures count even when the
    // rendering is skipped.
    if (std::system("command -v fluidsynth > /dev/null") != 0 || !fs::exists(sf2))
        GTEST_SKIP() << "fluidsynth or TimGM6mb.sf2 missing";
    auto render = [&](const fs::path& mid, const fs::path& wav) {
        // Reverb and chorus are switched off and the rate is fixed, so that the output depends on
        // the MIDI data and the sound font.
        std::string cmd = std::string("fluidsynth -ni -F '") + wav.string() + "' -R 0 -C 0 -r 44100 " + sf2 +
                          " '" + mid.string() + "' > /dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    // Takes the fifth song, or the last one of a shorter list. The list is not empty here, so
    // size() - 1 cannot wrap around.
    const fs::path& song = songs[std::min<size_t>(4, songs.size() - 1)];
    ASSERT_TRUE(render(song, dir / "orig.wav"));
    const Bytes original = testsupport::ReadBytes(dir / "orig.wav");
    for (int format : {1, 0}) {
        const fs::path mid = dir / (song.stem().string() + "-" + std::to_string(format) + ".mid");
        ASSERT_TRUE(render(mid, dir / "ours.wav"));
        // Comparing inside EXPECT_TRUE keeps the sample bytes out of the failure text.
        EXPECT_TRUE(testsupport::ReadBytes(dir / "ours.wav") == original) << song << " format " << format;
    }
}

// What the file had and no edit touched comes back byte for byte: where each track ended,
// binary meta and system-exclusive data, and events far behind the last note.
TEST(MidiWriter, KeepsWhatTheFileHad)
{
    WriterHost host;
    auto dir = testsupport::FreshTempDir("writer-keeps");
    struct Case
    {
        const char* name;
        std::function<void()> edit;     // after the read, before the save
        std::vector<int32_t> trackEnds; // end-of-track times read back
        int32_t lateTime;               // time of the conductor's late marker read back
    };
    // A 4/4 song at PPQN 96 whose notes end at 192; the conductor ends at 4000, the melody at 300;
    // a marker at 3000 lies more than three bars behind the last note (the read pulls it to 1344).
    const Case cases[] = {
        {"unedited", [] {}, {4000, 300}, 3000},
        {"a note moved past the end",
         [] {
             TArrData& d = Tracks[2].Data;
             for (auto& e : d)
                 if (e.Ctrl == evNoteOff) e.When = 500;
         },
         {4000, 500},
         3000},
        {"the late marker edited", [] { Tracks[1].Data.back().Vel = 1; }, {4000, 300}, 1344},
    };
    for (const Case& c : cases) {
        SmfBuilder smf(1, 96);
        // Deltas add up to the expected ends: 3000 + 1000 = 4000 here, and 192 + 108 = 300 for the
        // melody.
        smf.AddTrack()
            .Tempo(0, 500000)
            .Meta(0, 0x7F, {0x00, 0x00, 0x41})
            .Sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
            .Escape(0, {0xF3, 0x01})
            .Text(3000, 0x06, "late")
            .EndOfTrack(1000);
        smf.AddTrack().Program(0, 0, 5).NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60).EndOfTrack(108);
        smf.Write(dir / "song.mid");
        ReadInto(dir / "song.mid");
        // Confirms that the read moved the marker, since otherwise the unedited case would prove
        // nothing.
        ASSERT_EQ(Tracks[1].Data.back().When, 1344) << c.name;
        c.edit();
        host.choice.reset();
        const std::string saved = Save((dir / "song.mid").string());
        ReadInto(saved);
        std::vector<int32_t> ends;
        for (int r = 1; r <= NumMidiTracks; ++r)
            ends.push_back(Tracks[r].EndOfTrack);
        EXPECT_EQ(ends, c.trackEnds) << c.name;
        const TrackInfoRec& conductor = Tracks[1];
        // The marker's time in the file (a late one is pulled in again by the read).
        const int32_t marker =
            conductor.LateEvents.empty() ? conductor.Data.back().When : conductor.LateEvents.back().When;
        EXPECT_EQ(marker, c.lateTime) << c.name;
        std::vector<std::string> data;
        for (const auto& e : conductor.Data)
            if (e.IsSysEx() || e.IsMeta(metaSequencer))
                data.push_back(std::to_string(e.Ctrl) + ":" + MidiIO->GetMessage(e.Pointr));
        // The explicit length of 7 is needed because a plain literal would stop at its first zero
        // byte. The numbers in front are the status bytes for meta, system-exclusive and escape
        // events.
        EXPECT_EQ(data, (std::vector<std::string>{std::string("255:\0\0A", 7), "240:\x7E\x7F\x09\x01\xF7",
                                                  "247:\xF3\x01"}))
            << c.name;
    }
}
