// Batch play without windows: a fake main window opens songs (some cannot be opened), plays each at
// once, and the test steps the batch the way the main window's wait timer does after each song.
#include "shell/BatchList.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace shell;
namespace fs = std::filesystem;

namespace {

// Stands in for the main window and records what the batch asks of it, so each decision can be
// checked without windows or sound. Build fills the batch, opens the first song and starts it,
// while Start with AddSong only fills the list. NextSong moves on or back and drops songs that
// cannot be opened. At its end the batch asks the host either to repeat or to reopen the earlier
// file. The tests compare the recorded songs, targets, button states and message boxes.
class FakeMainWindow : public BatchHost
{
  public:
    bool IsPlaying() override { return playing; }
    int OpenSong(const std::string& song) override
    {
        opened.push_back(song);
        // An answer of 0 means the song could not be opened. The attempt is recorded either way,
        // so opened can be longer than played.
        return unopenable.count(song) ? 0 : 3;
    }
    void ShowSong(const std::string& song, int mode) override { shown.emplace_back(song, mode); }
    void PlayStart(int playTo) override
    {
        // PlayStart is not told the song, so the last one opened is taken; this relies on OpenSong
        // coming first.
        played.push_back(opened.back());
        targets.push_back(playTo);
    }
    void EnableListButtons(bool enable) override { listButtons.push_back(enable); }
    void EnableRepeat(bool enable) override { repeatEnabled = enable; }
    bool RepeatChecked() override { return repeat; }
    void RepeatBatch() override { ++repeats; }
    void ReopenLastSong() override { ++reopened; }
    void InfoBox(const std::string& text) override { boxes.push_back(text); }
    void ProcessMessages() override {}
    bool Terminating() override { return false; }
    void Wait(int) override {}
    void EnableBrowserTools(bool) override {}

    bool playing = false;
    bool repeat = false;
    bool repeatEnabled = true;
    int repeats = 0, reopened = 0;
    std::set<std::string> unopenable;
    std::vector<std::string> opened, played, boxes;
    std::vector<std::pair<std::string, int>> shown;
    std::vector<int> targets;
    std::vector<bool> listButtons;
};

const std::vector<std::string> kFive = {"/s/1.mid", "/s/2.mid", "/s/3.mid", "/s/4.mid", "/s/5.mid"};

// Plays the whole batch: each song ends and the next one starts, as after each DonePlaying.
void PlayToTheEnd(TBatchList& batch)
{
    // The guard ends the loop if a batch never finishes. A hundred steps are far more than the
    // five songs need, so a stuck batch fails the checks instead of hanging the run.
    for (int guard = 0; batch.Exists() && guard < 100; ++guard)
        batch.NextSong(false, 1);
}

} // namespace

TEST(BatchList, OrdersOfTheFavouritesList)
{
    const std::vector<bool> selected = {false, true, false, true, false};
    struct Case
    {
        int order;
        int focused;
        std::vector<std::string> songs;
    };
    // The focused index counts from 0, so 2 means the third song, and -1 means no focus, which
    // plays the whole list. First to last ignores the focus, and selected files follow the flags
    // above: entries 1 and 3.
    const Case cases[] = {
        {poFirstToLast, 3, kFive},
        {poSelectedToLast, 2, {"/s/3.mid", "/s/4.mid", "/s/5.mid"}},
        {poSelectedToLast, -1, kFive},
        {poRandom, 2, {"/s/3.mid", "/s/4.mid", "/s/5.mid"}},
        {poSelectedFiles, 0, {"/s/2.mid", "/s/4.mid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        FakeMainWindow main;
        TBatchList batch(main);
        batch.Seed(7);
        ASSERT_TRUE(batch.Build(FavouritesForBatch(kFive, selected, c.focused, c.order), c.order, 1, {}, 1));
        // The list buttons are switched off once as the batch starts; their last recorded state
        // after the end must be on again.
        EXPECT_EQ(main.listButtons, std::vector<bool>{false});
        PlayToTheEnd(batch);
        if (c.order == poRandom) {
            // Entries 3 to 5, each once, in the order drawn.
            EXPECT_TRUE(std::is_permutation(main.played.begin(), main.played.end(), c.songs.begin()));
        } else {
            EXPECT_EQ(main.played, c.songs);
        }
        // Each song was started with the target given to Build, here 1, once per song played.
        EXPECT_EQ(main.targets, std::vector<int>(c.songs.size(), 1));
        EXPECT_EQ(main.shown.front().second, 1);
        EXPECT_EQ(main.reopened, 1); // "<<": the file open before the batch
        EXPECT_EQ(main.listButtons.back(), true);
    }
}

TEST(BatchList, RandomDrawsEveryOrder)
{
    std::set<std::vector<std::string>> orders;
    FakeMainWindow main;
    TBatchList batch(main);
    // Seeded once, outside the loop: the runs draw different orders, yet the whole test repeats
    // exactly. Seeding in each run would give the same order 200 times.
    batch.Seed(1);
    for (int run = 0; run < 200; ++run) {
        // Start empties the list, so each run orders just the three songs added below.
        batch.Start(1, {});
        for (int i = 2; i < 5; ++i)
            batch.AddSong(kFive[size_t(i)]);
        batch.RandomizePlayList(poRandom);
        orders.insert(*batch.PlayList1);
    }
    // With 200 draws and six equally likely orders, missing one is practically impossible, so a
    // smaller set points to a draw that cannot reach some order.
    EXPECT_EQ(orders.size(), 6u); // all 3! orders of entries 3..5
}

TEST(BatchList, NothingToPlay)
{
    FakeMainWindow main;
    TBatchList batch(main);
    // "Selected files" without a selection.
    EXPECT_FALSE(batch.Build(FavouritesForBatch(kFive, {}, 2, poSelectedFiles), poSelectedFiles, 1, {}, 1));
    EXPECT_EQ(main.boxes,
              std::vector<std::string>{"No valid files or nothing selected. Nothing to do! Nada."});
    EXPECT_FALSE(batch.Exists());
    EXPECT_TRUE(main.opened.empty());
    // The buttons go back to their idle states.
    EXPECT_EQ(main.listButtons, std::vector<bool>{true});
}

TEST(BatchList, PreviousAtTheFirstSongPlaysItAgain)
{
    FakeMainWindow main;
    TBatchList batch(main);
    batch.Build(kFive, poFirstToLast, 1, {}, 1);
    // True asks for the previous song. Build plays 1, going back plays 1 again, the next step
    // plays 2 and going back returns to 1.
    batch.NextSong(true, 1);
    batch.NextSong(false, 1);
    batch.NextSong(true, 1);
    EXPECT_EQ(main.played, (std::vector<std::string>{"/s/1.mid", "/s/1.mid", "/s/2.mid", "/s/1.mid"}));
}

TEST(BatchList, SongsThatCannotBeOpenedLeaveTheBatch)
{
    FakeMainWindow main;
    main.unopenable = {"/s/2.mid", "/s/3.mid", "/s/5.mid"};
    TBatchList batch(main);
    batch.Build(kFive, poFirstToLast, 1, {}, 1);
    // Song 1 is over; 2 and 3 fail to open and are removed, and 4 starts. That leaves 5 - 2 = 3
    // entries, with 5 not tried yet.
    batch.NextSong(false, 1);
    EXPECT_EQ(batch.Count(), 3); // 2 and 3 went while looking for the next song to start
    PlayToTheEnd(batch);
    EXPECT_EQ(main.played, (std::vector<std::string>{"/s/1.mid", "/s/4.mid"}));
    // Song 5 cannot be opened either, so the batch ends there like any other and the earlier file
    // comes back once.
    EXPECT_EQ(main.reopened, 1);
}

TEST(BatchList, RepeatOnlyToTheSpeakers)
{
    for (int playTo : {1, 2}) {
        SCOPED_TRACE(playTo);
        FakeMainWindow main;
        main.repeat = true;
        TBatchList batch(main);
        batch.Build({"/s/1.mid", "/s/2.mid"}, poFirstToLast, playTo, {}, 1);
        // Target 1 is the speakers. With target 2 the repeat control is disabled for the length of
        // the batch, although it is checked.
        EXPECT_EQ(main.repeatEnabled, playTo == 1);
        PlayToTheEnd(batch);
        // Repeating and reopening exclude each other: a batch that repeats does not bring back the
        // earlier file. The fake only counts the request, so the loop above still comes to an end.
        EXPECT_EQ(main.repeats, playTo == 1 ? 1 : 0);
        EXPECT_EQ(main.reopened, playTo == 1 ? 0 : 1);
        EXPECT_TRUE(main.repeatEnabled);
    }
}

TEST(BatchList, AStoppedBatchEndsWithoutRepeating)
{
    FakeMainWindow main;
    main.repeat = true;
    TBatchList batch(main);
    batch.Build(kFive, poFirstToLast, 1, {}, 1);
    // The transport stopped the batch (PlaylistMode 0): the next step ends it.
    batch.Abandon();
    EXPECT_FALSE(batch.Exists());
    // Repeat is checked and the target is the speakers, so only the stop itself keeps the batch
    // from repeating.
    EXPECT_EQ(main.repeats, 0);
    EXPECT_EQ(main.reopened, 1);
    // A step with no batch mode left ends it the same way.
    TBatchList other(main);
    other.Build(kFive, poFirstToLast, 2, {}, 1);
    other.NextSong(false, 0);
    EXPECT_FALSE(other.Exists());
    // The same window serves both batches, so the count goes from 1 to 2.
    EXPECT_EQ(main.reopened, 2);
}

TEST(BatchList, SkipRuleOverEveryOutputTypeAndFolder)
{
    const auto dir = testsupport::FreshTempDir("batch_skip");
    for (const char* sub : {"songs", "arr", "audio", "app"})
        fs::create_directories(dir / sub);
    // The dot inside the name matters: only the last extension is replaced, giving Tune.v1.wav and
    // not Tune.wav.
    const std::string song = (dir / "songs/Tune.v1.mid").string();
    const char* const extensions[] = {".wav", ".mp3", ".ogg", ".flac", ".ape", ".wma", ".m4a"};
    const fs::path folders[] = {dir / "songs", dir / "arr", dir / "audio", dir / "app"};
    for (int type = 0; type < 7; ++type)
        for (int dest = 0; dest < 4; ++dest) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(dest));
            SkipRule rule;
            rule.skipConverted = true;
            rule.audioFileType = type;
            // Destination 2 is tested twice, once with an audio folder and once without, where the
            // application folder takes its place.
            rule.destFolder = dest == 3 ? 2 : dest; // 3: the audio folder left empty
            rule.arrPath = (dir / "arr").string() + "/";
            rule.audioFolder = dest == 3 ? "" : (dir / "audio").string(); // no trailing slash
            rule.appPath = (dir / "app").string() + "/";
            const fs::path expected = folders[dest] / (std::string("Tune.v1") + extensions[type]);
            EXPECT_EQ(RenderedFileOf(song, rule), expected.string());

            FakeMainWindow main;
            TBatchList batch(main);
            batch.Start(2, rule);
            batch.AddSong(song);
            EXPECT_EQ(batch.Count(), 1);
            // Once the output exists, adding the same song again must leave the count at 1.
            std::ofstream(expected) << "x";
            batch.AddSong(song);
            EXPECT_EQ(batch.Count(), 1); // rendered already
            // Start clears the list, so the count of 1 below means the song was taken although its
            // output exists.
            batch.Start(1, rule);        // to the speakers nothing is skipped
            batch.AddSong(song);
            EXPECT_EQ(batch.Count(), 1);
            // Removed again so that no output is left over for the other combinations.
            fs::remove(expected);
        }
    // Every output present: nothing to do, nothing opened.
    FakeMainWindow main;
    TBatchList batch(main);
    SkipRule rule;
    rule.skipConverted = true;
    // The rule keeps its default type and folder, which lead to a .wav file beside the song.
    std::ofstream(dir / "songs/Tune.v1.wav") << "x";
    EXPECT_FALSE(batch.Build({song}, poFirstToLast, 2, rule, 1));
    EXPECT_EQ(main.boxes, std::vector<std::string>{"All files are already converted. Nothing to do! Nada."});
    EXPECT_TRUE(main.opened.empty());
}

TEST(BatchList, FolderSongs)
{
    const auto dir = testsupport::FreshTempDir("batch_folder");
    for (const char* f : {"b.mid", "A.kar", "c.txt", "sub/z.mid", "sub/y.MID", "d.c2arr"}) {
        fs::create_directories((dir / f).parent_path());
        std::ofstream(dir / f) << "x";
    }
    const std::string d = dir.string() + "/";
    // The text file is left out, and so is the subfolder, because the second argument is false.
    EXPECT_EQ(FolderSongs(dir.string(), false),
              (std::vector<std::string>{d + "A.kar", d + "b.mid", d + "d.c2arr"}));
    const auto all = FolderSongs(dir.string(), true);
    // The three files at the top plus two in the subfolder; y.MID shows that the case of the
    // extension does not matter.
    ASSERT_EQ(all.size(), 5u);
    // Only the order within the subfolder is checked, not where its run stands in the whole list.
    // The song is looked up first for that reason.
    const auto y = std::find(all.begin(), all.end(), d + "sub/y.MID");
    ASSERT_NE(y, all.end());
    EXPECT_EQ(*(y + 1), d + "sub/z.mid"); // a folder's run is sorted

    // A folder batch announces its songs and takes them without the skip rule.
    FakeMainWindow main;
    TBatchList batch(main);
    SkipRule rule;
    rule.skipConverted = true;
    // Under the skip rule this file would mark b.mid as rendered already, so the count of 3 below
    // shows that the rule was not applied.
    std::ofstream(dir / "b.wav") << "x";
    ASSERT_TRUE(batch.Build(FolderSongs(dir.string(), false), poFirstToLast, 2, rule, 2, false, true));
    EXPECT_EQ(main.boxes, std::vector<std::string>{"Found 3 files to play"});
    EXPECT_EQ(main.shown.front().second, 2);
}
