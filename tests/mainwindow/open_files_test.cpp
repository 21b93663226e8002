// Opening songs: name forms, pairing MIDI files with arrangements, moved files, stored MIDI data.
#include "arr_fixture.h"

#include "platform/IniFile.h"
#include "song/MidiIO.h"

using namespace arrtest;
using mainwindow::SongFiles;

// Opens songs through the fixture and checks the result code, the names and flags in SongFiles,
// the global track table and what the host recorded. A MIDI file can bring in its arrangement, and
// an arrangement leads to its MIDI file or to MIDI data stored inside it. Passing false as the
// second argument of Open lets messages and questions reach the host. Several tests open more than
// once, because a failed opening must leave the earlier song and its names in place.
TEST_F(OpenFixture, PlainMidiFileOpensWithoutArrangement)
{
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    EXPECT_EQ(song::NumMidiTracks, 3);
    EXPECT_EQ(song::NumTracks, 3);
    EXPECT_FALSE(SongFiles.ArrLoaded);
    EXPECT_FALSE(SongFiles.Loading);
    EXPECT_EQ(song::Tracks[2].TrName, "Piano");
    EXPECT_EQ(host.finishedWith, 2); // without an arrangement the second row is shown
    EXPECT_FALSE(host.values.fromArrangement);
    EXPECT_EQ(SongFiles.MidiPath, (dir / "songs").string() + "/");
    // "<<" opens it again from the settings file.
    EXPECT_EQ(platform::MemIniFile(host.settingsFile).ReadString("Files", "Last 2", ""), midi);
    // Empties the table, so the three tracks counted below must come from the second opening.
    song::ResetTracksForOpen();
    ASSERT_EQ(Open("<<"), mainwindow::orOk);
    EXPECT_EQ(song::NumMidiTracks, 3);
}

// "<<" stands for the last file, and "?" with a number for a new song with that many rows.
TEST_F(OpenFixture, NameFormsWithoutAFile)
{
    EXPECT_EQ(Open("<<"), mainwindow::orNotFound); // no "Last 2" yet
    EXPECT_EQ(Open((dir / "songs" / "gone.mid").string()), mainwindow::orNotFound);
    EXPECT_TRUE(host.errors.empty()); // no boxes with noMessages

    ASSERT_EQ(Open("?16"), mainwindow::orOk);
    EXPECT_EQ(song::NumTracks, 16);
    EXPECT_EQ(song::Tracks[1].TrName, "METADATA");
    // The first row of a new song holds one tempo event: 500000 microseconds per quarter note,
    // which is 120 beats per minute.
    ASSERT_EQ(song::Tracks[1].Data.size(), 1u);
    EXPECT_EQ(song::Tracks[1].Data[0].Tempo, 500000);
    EXPECT_EQ(SongFiles.MidiFileName, "New unsaved file.mid");
    EXPECT_TRUE(song::MidiIO->NewUnsavedFile);

    EXPECT_EQ(Open("?abc", false), mainwindow::orSongData);
    // The text reaches the host because this call passes false; the box has the general line first
    // and the cause below it.
    EXPECT_EQ(host.errors.back(), std::string(mainwindow::kOpenFailedText) + "\r\nnot a number of tracks: ?abc");
    EXPECT_EQ(Open("?300"), mainwindow::orSongData); // more rows than the table holds
}

TEST_F(OpenFixture, AFileThatIsNoMidiFileLeavesTheOpenSong)
{
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    const std::string text = (dir / "songs" / "notes.mid").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before Open
    // reads it.
    std::ofstream(text) << "just some text\n";
    EXPECT_EQ(Open(text, false), mainwindow::orUnreadable);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], std::string(mainwindow::kOpenFailedText) + "\r\n" + text + "\r\nNot a valid MIDI file");
    EXPECT_EQ(SongFiles.MidiFileName, midi);
    EXPECT_EQ(song::NumMidiTracks, 3);
    // So does a file that is not there: the names stay those of the song in the table.
    EXPECT_EQ(Open((dir / "songs" / "gone.mid").string()), mainwindow::orNotFound);
    // Still the name of the first song, after two failed openings.
    EXPECT_EQ(SongFiles.MidiFileName, midi);
    EXPECT_TRUE(SongFiles.ArrFilename.empty());
    EXPECT_EQ(song::NumMidiTracks, 3);

    // A file that cannot be read at all says why.
    const std::string locked = (dir / "songs" / "locked.mid").string();
    ThreeTrackSong().Write(locked);
    fs::permissions(locked, fs::perms::none);
    // Tried out instead of assumed: where the file can be read despite its permissions, the check
    // below is left out.
    const bool readable = std::ifstream(locked).good(); // root reads anything
    // Drops the message of the earlier failure, so what is found below belongs to this opening.
    host.errors.clear();
    if (!readable) {
        EXPECT_EQ(Open(locked, false), mainwindow::orUnreadable);
        ASSERT_FALSE(host.errors.empty());
        EXPECT_NE(host.errors.back().find("Permission denied"), std::string::npos) << host.errors.back();
    }
    fs::permissions(locked, fs::perms::owner_all);
}

// The host plays the user: it is told that the file is missing, is asked to look for it, and hands
// back chosenFile, which is then opened in place of the missing one.
TEST_F(OpenFixture, MissingFileAsksTheUser)
{
    std::string gone = (dir / "songs" / "gone.mid").string();
    host.chosenFile = midi;
    ASSERT_EQ(Open(gone, false), mainwindow::orOk);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], gone + "\nThe MIDI file cannot be found!");
    EXPECT_EQ(host.lookedFor, std::vector<std::string>{gone});
    EXPECT_EQ(song::NumMidiTracks, 3);
}

// The arrangement names no MIDI file. The live input entry alone makes 32 tracks, and unlike "?16"
// the song does not count as a new unsaved file.
TEST_F(OpenFixture, LiveInputArrangementMakesEmptyTracks)
{
    std::string arr = WriteArr("live.c2arr", "[File]\nFor live input only=1\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    EXPECT_EQ(song::NumTracks, 32);
    EXPECT_TRUE(SongFiles.LiveInputArrangement);
    EXPECT_FALSE(song::MidiIO->NewUnsavedFile);
}

// The arrangement has the same base name as the MIDI file, but its entry names a different one.
// The song then opens plain, and no arrangement name is kept.
TEST_F(OpenFixture, ArrangementOfAnotherMidiFileIsIgnored)
{
    WriteArr("song.c2arr", "[Arrangement]\nMidi file=/somewhere/else.mid\nPlay Tracks=,0,0,0\n");
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    EXPECT_FALSE(SongFiles.ArrLoaded);
    EXPECT_TRUE(SongFiles.ArrFilename.empty());
}

TEST_F(OpenFixture, MidiFileOpensWithItsArrangement)
{
    // The list starts with a comma, so its entry 0 is empty and the values line up with tracks
    // counted from 1: ",1,0,1" turns off track 2.
    std::string arr = WriteArr("song.c2arr", "[Arrangement]\nMidi file=" + midi + "\nPlay Tracks=,1,0,1\n");
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    EXPECT_TRUE(SongFiles.ArrLoaded);
    EXPECT_EQ(SongFiles.ArrFilename, arr);
    EXPECT_FALSE(ByOrig(2).Play);
    // Without reading arrangement data the same file opens plain.
    SongFiles.ReadArrData = false;
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    EXPECT_FALSE(SongFiles.ArrLoaded);
    // Track 2 plays again, so nothing is left over from the arrangement read before.
    EXPECT_TRUE(ByOrig(2).Play);
}

TEST_F(OpenFixture, MovedMidiFileIsFoundUnderAnotherRootAndRecorded)
{
    // The song lived under root "old" and now lies under root "new" with the same folders.
    fs::create_directories(dir / "old");
    fs::create_directories(dir / "new" / "Music");
    std::string moved = (dir / "new" / "Music" / "song.mid").string();
    // The copy exists under "new" alone; "old" has no Music folder, so the stored path itself
    // leads nowhere.
    fs::copy_file(midi, moved);
    // Roots are separated by colons. A path stored under one of them is also looked for under the
    // others.
    setenv("CV_MOUNT_POINTS", ((dir / "old").string() + ":" + (dir / "new").string()).c_str(), 1);

    struct Case
    {
        const char* name;
        // The three forms differ in what has to be matched: another root, a drive letter with
        // backslashes, and a different letter case. All of them must lead to the same moved file.
        std::string stored;
    } cases[] = {
        {"unix.c2arr", (dir / "old" / "Music" / "song.mid").string()},
        {"windows.c2arr", "D:\\Music\\song.mid"},
        {"case.c2arr", "E:\\MUSIC\\Song.MID"}, // names of a case-blind file system
    };
    for (const Case& c : cases) {
        std::string arr =
            WriteArr(c.name, "[Arrangement]\r\nMidi file=" + c.stored + "\r\nSelected track=3\r\n");
        ASSERT_EQ(Open(arr), mainwindow::orOk) << c.name;
        EXPECT_EQ(SongFiles.MidiFileName, moved) << c.name;
        // Read afresh from disk: the place found has replaced the stored name, so the arrangement
        // now points straight to the file.
        EXPECT_EQ(platform::MemIniFile(arr).ReadString("Arrangement", "Midi file", ""), moved) << c.name;
        // Comes from the "Selected track" entry.
        EXPECT_EQ(host.finishedWith, 3) << c.name;
        EXPECT_TRUE(host.questions.empty());
    }
}

// The entry is just "song", without folder or extension. Adding ".mid" and the folder of the
// arrangement gives the file copied there.
TEST_F(OpenFixture, StoredNameWithoutFolderIsLookedForBesideTheArrangement)
{
    fs::copy_file(midi, dir / "arr" / "song.mid");
    std::string arr = WriteArr("bare.cvarr", "[File]\nVersion=2015\n[Arrangement]\nMidi file=song\n");
    ASSERT_EQ(Open(arr), mainwindow::orOk);
    EXPECT_EQ(SongFiles.MidiFileName, song::ArrPath + "song.mid");
}

TEST_F(OpenFixture, StoredMidiDataIsReadInsteadOfTheFile)
{
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    platform::MemIniFile arr(song::ArrPath + "song.c2arr");
    // Names the MIDI file, so that opening that file further down finds this arrangement.
    arr.WriteString("Arrangement", "Midi file", midi);
    song::MidiIO->SaveMidiInArr(arr);
    // Open reads the arrangement from disk, so the entries must be written out first.
    ASSERT_TRUE(arr.UpdateFile());

    // Opened by its own name: the stored data, without a question.
    ASSERT_EQ(Open(arr.FileName(), false), mainwindow::orOk);
    EXPECT_TRUE(song::MidiIO->FromArrangement);
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(song::NumMidiTracks, 3);

    // Opened through the MIDI file: the user is asked; No reads the file.
    host.answers = {song::mrNo};
    ASSERT_EQ(Open(midi, false), mainwindow::orOk);
    // Checked before the text below is read, since an empty list has no first element.
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "The Arrangement file has MIDI data. Read that data instead of the actual MIDI file?");
    EXPECT_FALSE(song::MidiIO->FromArrangement);

    // With the MIDI file gone the stored data still open the song.
    fs::remove(midi);
    ASSERT_EQ(Open(arr.FileName()), mainwindow::orOk);
    EXPECT_TRUE(song::MidiIO->FromArrangement);
    // The notes are back as well, not just the rows.
    EXPECT_EQ(song::Tracks[2].NumNotes, 2);
}

// Needs a shared file and is skipped where that is not installed.
TEST_F(OpenFixture, RealMultiTrackSong)
{
    fs::path file = testsupport::SharedDataDir() / "midi-edge-cases" / "test-2-tracks-type-1.mid";
    if (!fs::exists(file)) GTEST_SKIP() << "no shared test data";
    ASSERT_EQ(Open(file.string()), mainwindow::orOk);
    EXPECT_GE(song::NumMidiTracks, 2);
}

// Returns 0 when the file was read, and 1 for an empty name, an arrangement or a missing file. The
// arrangement written here belongs to the same song, yet reading the MIDI file directly leaves
// ArrHasMidiData off.
TEST_F(OpenFixture, OpenMidiFileReadsOnlyMidiFiles)
{
    std::string arr = WriteArr("song.c2arr", "[Arrangement]\nMidi file=" + midi + "\n");
    EXPECT_EQ(mainwindow::OpenMidiFile("", true), 1);
    EXPECT_EQ(mainwindow::OpenMidiFile(arr, true), 1);
    EXPECT_EQ(mainwindow::OpenMidiFile((dir / "songs" / "gone.mid").string(), true), 1);
    ASSERT_EQ(mainwindow::OpenMidiFile(midi, true), 0);
    EXPECT_EQ(song::NumMidiTracks, 3);
    EXPECT_EQ(SongFiles.MidiFileName, midi);
    EXPECT_FALSE(SongFiles.ArrHasMidiData);
}
