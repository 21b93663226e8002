// The song document: every kind of edit goes through it, leaves one change mark and is announced
// to its listeners in the order the windows rely on.
#include "save_fixture.h"

#include "mainwindow/PlayStates.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "platform/IniFile.h"
#include "song/MidiIO.h"

#include <new>
#include <stdexcept>

namespace {

using mainwindow::Document;
using mainwindow::SongValue;
using mainwindow::TrackValue;

// Writes every announcement as a line of text.
class Recorder : public mainwindow::SongListener
{
  public:
    // Registering in the constructor and removing in the destructor ties the subscription to this
    // object's lifetime, so the document holds no pointer to a recorder that is gone.
    Recorder() { Document().AddListener(this); }
    ~Recorder() override { Document().RemoveListener(this); }

    void SongOpened() override { log.push_back("opened"); }
    void TrackEdited(int t) override { log.push_back("edited " + std::to_string(t)); }
    // The enumerator is logged as its number. Track() below builds the expected text with the same
    // cast, so the comparison holds if the enumerators are renumbered.
    void TrackChanged(int t, TrackValue what) override
    {
        log.push_back("track " + std::to_string(t) + " " + std::to_string(static_cast<int>(what)));
    }
    void RowsChanged() override { log.push_back("rows"); }
    void SongValueChanged(SongValue what) override
    {
        log.push_back("value " + std::to_string(static_cast<int>(what)));
    }
    void ChangeMarksChanged(bool midi, bool arr) override
    {
        log.push_back(std::string("marks ") + (midi ? "M" : "-") + (arr ? "A" : "-"));
    }
    // Captions go to their own list, so the order checks on the log don't depend on when or how
    // often the caption is rebuilt.
    void CaptionChanged(const std::string& caption) override { captions.push_back(caption); }
    void PlayStateChanged(bool playing) override { log.push_back(playing ? "playing" : "idle"); }
    void TrackFocused(int t) override { log.push_back("focused " + std::to_string(t)); }
    void ArrangementSaved(const std::string&, bool newFile) override
    {
        log.push_back(newFile ? "saved new" : "saved");
    }

    // Returns the log and leaves it empty, so each call covers just what was announced since the
    // previous one. The captions are not touched.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log, captions;
};

std::string Track(int t, TrackValue what)
{
    return "track " + std::to_string(t) + " " + std::to_string(static_cast<int>(what));
}

class SongDocumentTest : public savetest::SaveFixture
{
  protected:
    // The recorder is a member and is constructed before SetUp runs, so it also hears what the
    // base set-up and SetPlaying announce. Both lists are emptied last, and each test starts from
    // silence.
    void SetUp() override
    {
        SaveFixture::SetUp();
        Document().SetPlaying(false);
        recorder.Take();
        recorder.captions.clear();
    }
    Recorder recorder;
};

TEST_F(SongDocumentTest, OpeningAnnouncesTheSongWithCleanMarks)
{
    // The mark is set first so that opening has something to clear. Its own "marks -A" is taken
    // out of the log before the open.
    Document().ArrHasChanged(true);
    recorder.Take();
    ASSERT_EQ(Open(midi), mainwindow::orOk);
    // The marks are cleared before the listeners hear of the new song, so a listener that reads
    // them in SongOpened sees a clean document.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"marks --", "opened"}));
    EXPECT_FALSE(Document().ArrChanged());
    EXPECT_EQ(Document().Values().values.selectedTrack, 2);
}

TEST_F(SongDocumentTest, TrackEditKeepsItsOrderAndUndoes)
{
    const size_t events = song::Tracks[2].Data.size();
    {
        // The constructor stores the undo copy before any event can be touched. The inner scope
        // ends the edit's life before the results are checked.
        mainwindow::TrackEdit edit(Document(), 2);
        EXPECT_EQ(song::Tracks[2].UndoData.size(), 1u); // the copy comes first
        edit.Data().erase(edit.Data().begin() + 3);     // a note-on; the analysis drops its note-off
        edit.Commit();
    }
    // One event is erased by hand and its orphaned note-off goes in Commit, so two are missing and
    // the note count falls from 2 to 1.
    EXPECT_EQ(song::Tracks[2].Data.size(), events - 2);
    EXPECT_EQ(song::Tracks[2].NumNotes, 1);
    EXPECT_TRUE(Document().MidiChanged());
    // The change mark comes before the edit announcement, and just the MIDI half is set: an edit
    // of the events does not mark the arrangement.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"marks M-", "edited 2"}));
    ASSERT_FALSE(recorder.captions.empty());
    EXPECT_NE(recorder.captions.back().find("song.mid*"), std::string::npos);

    // Undo takes the copy back; with no copy left the MIDI data counts as unchanged.
    EXPECT_TRUE(Document().UndoTrackEdit(2));
    EXPECT_EQ(song::Tracks[2].Data.size(), events);
    EXPECT_EQ(song::Tracks[2].NumNotes, 2);
    EXPECT_FALSE(Document().MidiChanged());
    // The single copy was used up by the first undo, so a second call has nothing to take back and
    // reports false.
    EXPECT_FALSE(Document().UndoTrackEdit(2));
}

TEST_F(SongDocumentTest, AnEditLeftWithoutCommitPutsTheEventsBack)
{
    const song::TArrData before = song::Tracks[2].Data;
    // The exception unwinds through the edit's destructor without a Commit. That path must put the
    // events back, drop the undo copy and stay silent, or a failed editor would leave an empty
    // track behind.
    try {
        mainwindow::TrackEdit edit(Document(), 2);
        edit.Data().clear();
        throw std::runtime_error("editor failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(song::Tracks[2].Data.size(), before.size());
    EXPECT_TRUE(song::Tracks[2].UndoData.empty());
    EXPECT_FALSE(Document().MidiChanged());
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(SongDocumentTest, AnEditWhoseUndoCopyCannotBeStoredIsRefused)
{
    {
        // A first committed edit leaves one undo copy on the track, so the refused edit below has
        // an earlier copy that it could damage.
        mainwindow::TrackEdit first(Document(), 2);
        first.Commit();
    }
    recorder.Take();
    const song::TArrData before = song::Tracks[2].Data;
    // The probe makes storing the undo copy fail as if memory had run out. It is needed just while
    // the constructor runs and is removed right after, so that later allocations work again.
    song::SetUndoAllocProbe([](size_t) { throw std::bad_alloc(); });
    {
        mainwindow::TrackEdit edit(Document(), 2);
        song::SetUndoAllocProbe(nullptr);
        // The refusal shows as a false edit object and not as an exception, so callers have to
        // test it before they change events.
        EXPECT_FALSE(edit);
        edit.Commit(); // a refused edit commits nothing
    }
    // One copy means that the earlier one was neither thrown away to make room nor joined by a
    // partial second one.
    EXPECT_EQ(song::Tracks[2].UndoData.size(), 1u); // the earlier copy is kept
    EXPECT_EQ(song::Tracks[2].Data.size(), before.size());
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(SongDocumentTest, EachKindOfChangeIsMarkedOnceAndAnnounced)
{
    // A case holds one change and the complete log it must produce. Because whole logs are
    // compared, a second mark or a repeated announcement fails the case just as a missing one
    // does.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> expected;
        bool arrChanged;
    };
    const std::string settings = saveHost.settingsFile;
    const std::vector<Case> cases = {
        {"play state (mute)",
         [] {
             mainwindow::MuteTracksClick({2, false, {}}, false);
         },
         {"marks -A", Track(2, TrackValue::PlayState)},
         true},
        {"sound source",
         [] { Document().TrackChanged(3, TrackValue::SoundSource); },
         {"marks -A", Track(3, TrackValue::SoundSource)},
         true},
        {"tempo factor",
         [] {
             // The callback alters the values in place, and the first argument names the value
             // that is announced. The two have to be kept in step by the caller.
             Document().ChangeValues(SongValue::TempoFactor,
                                     [](mainwindow::ArrWindowValues& v) { v.values.bpmFactor = 1.5f; });
         },
         {"marks -A", "value " + std::to_string(static_cast<int>(SongValue::TempoFactor))},
         true},
        {"colour (settings file only)",
         [settings] {
             // The colours are loaded from the settings file first, and the new colour is later
             // read back from that same file. No arrangement mark is expected, since the colour is
             // not part of the arrangement.
             Document().LoadTrackColors(settings);
             Document().SetTrackColor(2, 0x123456);
         },
         {Track(2, TrackValue::Color)},
         false},
        {"focus and play state",
         [] {
             Document().SetFocusedTrack(3);
             Document().SetPlaying(true, 1);
             Document().SetPlaying(false);
         },
         {"focused 3", "playing", "idle"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both marks are cleared before each case, because a mark left by the previous one would
        // hide the "marks -A" line. Take then drops whatever the clearing announced.
        Document().SetChangeMarks(false, false);
        recorder.Take();
        c.change();
        EXPECT_EQ(recorder.Take(), c.expected);
        EXPECT_EQ(Document().ArrChanged(), c.arrChanged);
    }
    EXPECT_EQ(Document().Values().values.bpmFactor, 1.5f);
    // The colour is stored as hexadecimal digits without a prefix: 0x123456 becomes "123456".
    // Track 3 was not coloured and keeps its default, found at index 2 because the default list
    // counts from zero.
    EXPECT_EQ(platform::MemIniFile(settings).ReadString("Track Colors", "Track2", ""), "123456");
    EXPECT_EQ(Document().TrackColor(3), mainwindow::SongDocument::DefaultTrackColors()[2]);
    Document().LoadTrackColors({});
}

TEST_F(SongDocumentTest, NothingIsMarkedWhileAFileOpens)
{
    // While Loading is set a change is still announced, so the windows can follow, but it leaves
    // no mark. Otherwise a freshly opened file would already count as changed.
    mainwindow::SongFiles.Loading = true;
    Document().TrackChanged(2, TrackValue::Mixer);
    mainwindow::SongFiles.Loading = false;
    EXPECT_FALSE(Document().ArrChanged());
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{Track(2, TrackValue::Mixer)}));
}

TEST_F(SongDocumentTest, SavingClearsTheMarkAndAnnouncesTheFile)
{
    Document().TrackChanged(2, TrackValue::Mixer);
    recorder.Take();
    ASSERT_TRUE(mainwindow::SaveArr(mainwindow::SaveSender::Button));
    // The mark is cleared before the file is announced, so listeners to the save see a clean
    // document. The caption checked below loses its asterisk too.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"marks --", "saved new"}));
    EXPECT_FALSE(Document().ArrChanged());
    ASSERT_FALSE(recorder.captions.empty());
    EXPECT_EQ(recorder.captions.back().find('*'), std::string::npos);
}

} // namespace
