// The undo histories: exact restores, packing and temporary files under a small budget, and a
// failed copy that changes nothing.
#include "editors/EventInsert.h"
#include "track_checks.h"

#include <gtest/gtest.h>

#include <new>
#include <random>

using namespace editors;
using editortest::Note;
using editortest::SameEvents;

namespace {

song::TArrData RandomTrack(std::mt19937& rng, int notes)
{
    std::uniform_int_distribution<int> when(0, 100000), key(0, 127), len(1, 2000);
    song::TArrData d;
    std::vector<song::TrackDataRec> all;
    for (int i = 0; i < notes; ++i) {
        auto n = Note(when(rng), key(rng), len(rng), 1 + key(rng) % 127);
        n.Selected = i % 7 == 0;
        all.push_back(n);
    }
    InsertEvents(d, all);
    return d;
}

struct BudgetGuard
{
    song::UndoBudget saved = song::GetUndoBudget();
    ~BudgetGuard()
    {
        song::SetUndoBudget(saved);
        song::SetUndoAllocProbe(nullptr);
    }
};

} // namespace

TEST(UndoData, EveryFormRestoresTheEventsExactly)
{
    BudgetGuard guard;
    // Budgets this small pack every older step and move most of them to files.
    song::SetUndoBudget({64 * 1024, 32 * 1024});
    std::mt19937 rng(11);
    song::TUndoData undo;
    std::vector<song::TArrData> pushed;
    for (int i = 0; i < 12; ++i) {
        pushed.push_back(RandomTrack(rng, 300 + 50 * i));
        ASSERT_TRUE(undo.Push(pushed.back()));
    }
    const song::UndoUsage usage = song::CurrentUndoUsage();
    EXPECT_EQ(usage.plainSteps, 1u); // the newest only
    EXPECT_GT(usage.packedSteps, 0u);
    EXPECT_GT(usage.filedSteps, 0u);
    for (size_t i = pushed.size(); i-- > 0;) {
        song::TArrData back;
        ASSERT_TRUE(undo.Pop(back)) << i;
        EXPECT_TRUE(SameEvents(back, pushed[i])) << "step " << i;
    }
    EXPECT_TRUE(undo.empty());
    EXPECT_EQ(song::CurrentUndoUsage().filedSteps, 0u); // files go with their steps
}

TEST(UndoData, AFailedCopyLeavesTheHistoryAsItWas)
{
    BudgetGuard guard;
    song::SetUndoBudget({1, size_t(1) << 20}); // every step but the newest is packed
    song::TUndoData undo;
    const song::TArrData first{Note(0, 60, 10)}, second{Note(5, 61, 10), Note(6, 62, 10)};
    ASSERT_TRUE(undo.Push(first));
    ASSERT_TRUE(undo.Push(second));
    song::SetUndoAllocProbe([](size_t bytes) {
        if (bytes > 0) throw std::bad_alloc();
    });
    EXPECT_FALSE(undo.Push(first));
    EXPECT_EQ(undo.size(), 2u);
    song::TArrData back;
    ASSERT_TRUE(undo.Pop(back)); // the newest is a whole array: it needs no memory
    EXPECT_TRUE(SameEvents(back, second));
    EXPECT_FALSE(undo.Pop(back)); // unpacking does: nothing changes
    EXPECT_TRUE(SameEvents(back, second));
    song::SetUndoAllocProbe(nullptr);
    ASSERT_TRUE(undo.Pop(back));
    EXPECT_TRUE(SameEvents(back, first));
}
