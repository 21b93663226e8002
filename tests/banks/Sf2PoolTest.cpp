// The bank pool over the track table, with a fake engine.
#include "banks/Sf2Pool.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

using namespace banks;
using namespace testsupport;

namespace {

// Tests set exists and mode by hand, and the pool's requests are logged in calls, so both the
// requests and their order can be compared.
class FakeEngine : public IEngineControl
{
  public:
    bool exists = false;
    TEngineMode mode = TEngineMode::NotPlaying;
    // With false, a stop request is logged but the engine stays, and WaitEngineGone then reports
    // failure.
    bool stopsWhenAsked = true;
    std::vector<std::string> calls;

    bool EngineExists() const override { return exists; }
    TEngineMode EngineMode() const override { return exists ? mode : TEngineMode::NotPlaying; }
    void AllLiveKeysOff() override { calls.push_back("keys off"); }
    void StopEngine() override
    {
        calls.push_back("stop");
        if (stopsWhenAsked) exists = false;
    }
    // The wait time is ignored and the answer comes at once, so a refused stop costs a test no
    // time.
    bool WaitEngineGone(int) override { return !exists; }
    void RestartEngine(TEngineMode m) override
    {
        calls.push_back("restart " + std::to_string(static_cast<int>(m)));
        exists = true;
        mode = m;
    }
    void Pause(int) override {}
};

void WriteBank(const std::filesystem::path& path, int presets)
{
    Sf2Builder b;
    // The presets share one instrument and one sample, so versions of a file differ in numPresets,
    // which is how the tests tell a reload from the old content.
    int s = b.AddSample("S", Sf2Builder::Sine(100, 25.0));
    int inst = b.AddInstrument("I", {SampleZone(s)});
    for (int p = 0; p < presets; ++p) {
        std::string name(1, 'P');
        name += std::to_string(p);
        b.AddPreset(name, 0, static_cast<uint16_t>(p), {InstZone(inst)});
    }
    b.Write(path);
}

// Makes the file look changed since the bank read it.
void Touch(const std::filesystem::path& path, const TSf2Riff& bank)
{
    // Counting from the time the bank recorded makes the difference certain even when the file is
    // rewritten within one tick of the file clock. Call this after WriteBank, since writing sets
    // the time anew.
    std::filesystem::last_write_time(path, bank.FileAge0 + std::chrono::seconds(2));
}

class Sf2PoolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = FreshTempDir(std::string("pool-") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The track table and the default bank are globals that outlive a test, so they are reset
        // before and after it.
        ResetGlobals();
        WriteBank(dir / "default.sf2", 2);
        WriteBank(dir / "a.sf2", 1);
        WriteBank(dir / "b.sf2", 3);
        DefaultSf2File = (dir / "default.sf2").string();
        pool.SetEngine(&engine);
        pool.SetNotices(&notices);
    }
    void TearDown() override { ResetGlobals(); }
    static void ResetGlobals()
    {
        song::ClearTrackTable();
        song::NumTracks = 0;
        DefaultSf2.reset();
        DefaultSf2File.clear();
        ReloadAllYes = false;
    }
    // Gives row `row` a program entry that uses `file` through the pool.
    std::shared_ptr<TSf2Riff> Assign(int row, const std::string& file)
    {
        // Rows count from 1, and the maximum keeps a higher row counted when a lower one is
        // assigned later.
        song::NumTracks = std::max(song::NumTracks, row);
        auto bank = pool.GetSF(file, false);
        auto& prog = song::Tracks[row].Progs.emplace_back();
        prog.Sf2 = bank;
        prog.Sf2Orig = file;
        return bank;
    }

    std::filesystem::path dir;
    TSf2Pool pool;
    FakeEngine engine;
    TRecordingNoticeSink notices;
};

} // namespace

TEST_F(Sf2PoolTest, SharesBanksAndCountsUses)
{
    auto a1 = Assign(1, (dir / "a.sf2").string());
    // The same name in other letter case (no such file here) is the same bank.
    auto a2 = Assign(2, (dir / "A.SF2").string());
    auto b = Assign(2, (dir / "b.sf2").string());
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    // Update recounts from the track table: a.sf2 is used by rows 1 and 2 and gets 2, b.sf2 by row
    // 2 alone and gets 1.
    pool.Update(false);
    EXPECT_EQ(a1->UseCount, 2);
    EXPECT_EQ(b->UseCount, 1);
    EXPECT_EQ(pool.Sf2List().size(), 2u);
    EXPECT_EQ(song::Tracks[2].numProgs, 2);
    // A preset leads back to a reference that keeps its bank alive.
    EXPECT_EQ(b->Presets[0].Owner->weak_from_this().lock(), b);

    EXPECT_EQ(pool.GetSF((dir / "missing.sf2").string(), false), nullptr);
    EXPECT_EQ(pool.Sf2List().size(), 2u);
}

TEST_F(Sf2PoolTest, DefaultBankIsHeldApart)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    auto def = pool.GetSF(DefaultSf2File, false);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def, DefaultSf2);
    // No row plays from the default bank, so its count is 0, and being held in DefaultSf2 it is
    // absent from the list.
    EXPECT_EQ(def->UseCount, 0);
    EXPECT_EQ(pool.Sf2List().size(), 1u);
    EXPECT_EQ(pool.GetSF(DefaultSf2File, false), def); // no second bank

    // DeleteSF clears the reference it is given when it frees a bank, so a copy is passed and def
    // stays available for comparison.
    auto defRef = def;
    pool.DeleteSF(defRef);
    EXPECT_EQ(defRef, def);
    EXPECT_EQ(DefaultSf2, def);
    EXPECT_EQ(a->UseCount, 1);
}

TEST_F(Sf2PoolTest, VanishedFilePlaysFromTheDefaultBank)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    Assign(2, (dir / "b.sf2").string());
    std::filesystem::remove(dir / "a.sf2");
    pool.Update(true);
    ASSERT_NE(DefaultSf2, nullptr);
    EXPECT_EQ(song::Tracks[1].Progs[0].Sf2, DefaultSf2);
    // The requested name is replaced along with the bank, so the row no longer remembers a.sf2.
    EXPECT_EQ(song::Tracks[1].Progs[0].Sf2Orig, DefaultSf2File);
    EXPECT_EQ(DefaultSf2->UseCount, 1);
    ASSERT_EQ(pool.Sf2List().size(), 1u);
    EXPECT_EQ(pool.Sf2List()[0]->FileName, (dir / "b.sf2").string());
}

TEST_F(Sf2PoolTest, DeleteFreesOnlyUnusedBanks)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    auto unused = pool.GetSF((dir / "b.sf2").string(), false);
    ASSERT_EQ(pool.Sf2List().size(), 2u);
    // Row 1 still uses this bank, so the reference and the list entry stay; the bank of b.sf2 is
    // in no row and goes.
    pool.DeleteSF(a);
    EXPECT_NE(a, nullptr);
    pool.DeleteSF(unused);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(pool.Sf2List().size(), 1u);
}

TEST_F(Sf2PoolTest, NothingIsRecountedWhileAnEngineExists)
{
    Assign(1, (dir / "a.sf2").string());
    auto b = pool.GetSF((dir / "b.sf2").string(), false);
    engine.exists = true;
    engine.mode = TEngineMode::PlayMidiFile;
    pool.Update(true);
    EXPECT_EQ(pool.Sf2List().size(), 2u);
    // No row uses b.sf2, so a recount would have brought this to 0.
    EXPECT_EQ(b->UseCount, 1);
}

TEST_F(Sf2PoolTest, ReloadsAChangedFileWithoutAnEngine)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    ASSERT_EQ(a->numPresets, 1);
    EXPECT_FALSE(pool.CheckChanged(true));
    WriteBank(dir / "a.sf2", 4);
    Touch(dir / "a.sf2", *a);
    EXPECT_TRUE(pool.CheckChanged(true));
    // The same object now holds four presets: a reload works in place, so references kept in track
    // rows see the new content.
    EXPECT_EQ(a->numPresets, 4);
    EXPECT_TRUE(notices.Questions().empty());
    EXPECT_FALSE(pool.CheckChanged(true)); // nothing changed since
}

TEST_F(Sf2PoolTest, NoReloadWhileASongOrLiveInputPlays)
{
    for (auto mode : {TEngineMode::PlayMidiFile, TEngineMode::LiveMidiInput}) {
        auto a = Assign(1, (dir / "a.sf2").string());
        WriteBank(dir / "a.sf2", 4);
        Touch(dir / "a.sf2", *a);
        engine.exists = true;
        engine.mode = mode;
        EXPECT_FALSE(pool.CheckChanged(true));
        EXPECT_EQ(a->numPresets, 1);
        // Playback is not even asked to stop; the change stays pending and is picked up once the
        // engine is gone.
        EXPECT_TRUE(engine.calls.empty());
        engine.exists = false;
        EXPECT_TRUE(pool.CheckChanged(true));
        EXPECT_EQ(a->numPresets, 4);
        // The one-preset file, the empty table and the empty pool give the second mode the same
        // start as the first.
        WriteBank(dir / "a.sf2", 1);
        song::ClearTrackTable();
        pool.Clear();
    }
}

TEST_F(Sf2PoolTest, KeyboardEngineIsStoppedAndRestartedAroundAReload)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    WriteBank(dir / "a.sf2", 4);
    Touch(dir / "a.sf2", *a);
    engine.exists = true;
    engine.mode = TEngineMode::PlayKeyboard;
    EXPECT_TRUE(pool.CheckChanged(true));
    EXPECT_EQ(a->numPresets, 4);
    // The engine must be gone before the bank's data is replaced, and it comes back in the mode it
    // had; 2 is the number of PlayKeyboard.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"keys off", "stop", "restart 2"}));
    EXPECT_TRUE(engine.exists);
}

TEST_F(Sf2PoolTest, NoReloadUnderAnEngineThatDoesNotStop)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    WriteBank(dir / "a.sf2", 4);
    Touch(dir / "a.sf2", *a);
    engine.exists = true;
    engine.mode = TEngineMode::PlayKeyboard;
    engine.stopsWhenAsked = false;
    EXPECT_FALSE(pool.CheckChanged(true));
    EXPECT_EQ(a->numPresets, 1);
    engine.stopsWhenAsked = true;
    engine.calls.clear();
    EXPECT_TRUE(pool.CheckChanged(true)); // the next check reloads it
    EXPECT_EQ(a->numPresets, 4);
}

TEST_F(Sf2PoolTest, ReloadQuestionAndYesToAll)
{
    auto a = Assign(1, (dir / "a.sf2").string());
    auto b = Assign(1, (dir / "b.sf2").string());
    WriteBank(dir / "a.sf2", 5);
    Touch(dir / "a.sf2", *a);

    notices.SetAnswer(TAnswer::No);
    EXPECT_FALSE(pool.CheckChanged(false));
    ASSERT_EQ(notices.Questions().size(), 1u);
    EXPECT_EQ(notices.Questions()[0],
              "The SoundFont file \"" + a->FileName + "\" has changed. Do you want to reload?");
    EXPECT_EQ(a->numPresets, 1);
    // No leaves the bank as it is: no question until its file changes again.
    EXPECT_FALSE(pool.CheckChanged(false));
    EXPECT_EQ(notices.Questions().size(), 1u);
    // Touch counts from FileAge0, so getting a second question relies on the No having moved that
    // field on to the declined time.
    Touch(dir / "a.sf2", *a);

    notices.SetAnswer(TAnswer::YesToAll);
    EXPECT_TRUE(pool.CheckChanged(false));
    EXPECT_EQ(notices.Questions().size(), 2u);
    EXPECT_EQ(a->numPresets, 5);
    EXPECT_TRUE(ReloadAllYes);

    // Clear empties the question log, but the consent is kept in ReloadAllYes, so b.sf2 reloads
    // unasked even with false passed.
    notices.Clear();
    WriteBank(dir / "b.sf2", 6);
    Touch(dir / "b.sf2", *b);
    EXPECT_TRUE(pool.CheckChanged(false));
    EXPECT_TRUE(notices.Questions().empty());
    EXPECT_EQ(b->numPresets, 6);
}

TEST_F(Sf2PoolTest, DefaultBankReloadWaitsForTheEngine)
{
    Assign(1, (dir / "a.sf2").string());
    auto def = pool.GetSF(DefaultSf2File, false);
    WriteBank(dir / "default.sf2", 7);
    Touch(dir / "default.sf2", *def);
    engine.exists = true;
    engine.mode = TEngineMode::PlayMidiFile;
    EXPECT_FALSE(pool.CheckChanged(true));
    EXPECT_EQ(def->numPresets, 2);
    engine.exists = false;
    EXPECT_TRUE(pool.CheckChanged(true));
    EXPECT_EQ(def->numPresets, 7);
}
