// Live play across threads: two input ports sending faster than the blocks drain them, program
// changes answered by the run's control thread, and the block itself free of allocations.
#include "live_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature. The test is nested because a compiler
// without that macro could not parse the call.
#define CV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros instead.
#define CV_SANITIZED 1
#endif

#ifndef CV_SANITIZED
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the pair below is matched: malloc and free
#endif
// Allocations of the thread that asks to count them (the sanitizers bring their own allocator).
namespace {
// Per thread, so what the run's control thread allocates meanwhile is not counted.
thread_local bool tCounting = false;
std::atomic<int> gCounted{0};
} // namespace
// Replaces the allocator of the whole test program. A request for 0 bytes asks malloc for 1, since
// malloc(0) may return null and would then be thrown as bad_alloc.
void* operator new(std::size_t n)
{
    if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
// The compiler may call this sized form instead of the plain one; both must hand the malloc memory
// to free.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

using namespace livetest;
using engine::PlayModes;

namespace {

class LiveThreads : public LiveTest
{
};

} // namespace

TEST_F(LiveThreads, BurstBeyondTheQueueLeavesNoStuckNote)
{
    // Channels 0 and 1 of each port: the second port's arrive as 16 and 17.
    MakeTracks(bank_, {0, 1, 16, 17});
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    ASSERT_NE(run.r, nullptr);
    std::atomic<int> running{2};
    std::vector<std::thread> ports;
    for (int port = 0; port < 2; ++port)
        ports.emplace_back([&, port] {
            for (int i = 0; i < 1500; ++i) {
                const uint8_t ch = uint8_t(i % 2), key = uint8_t(36 + i % 48);
                const uint8_t on[3] = {uint8_t(0x90 | ch), key, 90}, off[3] = {uint8_t(0x80 | ch), key, 0};
                run.r->MidiInProc(port, on, 3);
                // The program change falls between a note-on and its note-off, so a key is down
                // when it arrives.
                if (i % 250 == 0) {
                    const uint8_t program[2] = {uint8_t(0xC0 | ch), uint8_t(i % 2 ? 5 : 0)};
                    run.r->MidiInProc(port, program, 2);
                }
                run.r->MidiInProc(port, off, 3);
            }
            running.fetch_sub(1);
        });
    // The test is the driver: blocks until both ports are done and everything is drained.
    int quiet = 0;
    // Sixty blocks in a row must pass after both ports have finished; the count starts again at 0
    // while one still sends. The 20000 blocks bound the loop.
    for (int block = 0; block < 20000 && quiet < 60; ++block) {
        run.Blocks(1);
        quiet = running.load() == 0 ? quiet + 1 : 0;
        if (block % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The threads use locals by reference and call into the run, so they end before the final
    // checks.
    for (auto& t : ports)
        t.join();
    run.Blocks(100);
    for (int k = 0; k < 128; ++k)
        EXPECT_FALSE(run.r->IsNotPlaying(k)) << k;
    EXPECT_EQ(run.r->LiveEventsDropped(), 0u);
    EXPECT_EQ(run.Level(), 0.0f);
}

TEST_F(LiveThreads, KeyboardAndInputTogether)
{
    MakeTracks(bank_, {0, 5});
    Sources sources;
    sources.focused = 2;
    LiveRun run(*host_, PlayModes::PlayKeyboard, {}, nullptr, &sources);
    std::atomic<bool> done{false};
    std::thread driver([&] {
        while (!done.load())
            run.Blocks(1);
    });
    // The keys go down and up on this thread while the driver renders; the result of IsNotPlaying
    // is not used, the call only has to run beside the blocks.
    for (int i = 0; i < 300; ++i) {
        run.r->PlayOneNote(-1, -1, 0, false, true, 100, 60 + i % 12);
        run.r->IsNotPlaying(60 + i % 12);
        run.r->PlayOneNote(-1, -1, 0, false, true, 0, 60 + i % 12);
        if (i % 50 == 0) run.r->AllLiveKeysOff();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    // Joined first, so that the blocks below are not rendered by two threads at once.
    driver.join();
    run.Blocks(60);
    for (int k = 0; k < 128; ++k)
        EXPECT_FALSE(run.r->IsNotPlaying(k)) << k;
}

TEST_F(LiveThreads, TheBlockAllocatesNothing)
{
#ifdef CV_SANITIZED
    GTEST_SKIP() << "the sanitizers replace the allocator";
#else
    tCounting = true;
    int* probe = new int(1); // the count sees what this thread allocates
    // The compiler may drop a new and delete pair whose result is unused; passing the pointer to
    // the asm keeps it.
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    tCounting = false;
    ASSERT_EQ(gCounted.load(), 1);
    MakeTracks(bank_, {0, 9});
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    run.Blocks(4);
    const std::vector<std::vector<uint8_t>> input = {
        {0x90, 60, 100}, {0x99, 36, 100}, {0xB0, 7, 90},  {0xB0, 10, 20}, {0xE0, 0, 80}, {0xA0, 60, 50},
        {0xB0, 64, 127}, {0x80, 60, 0},   {0xB0, 64, 0},  {0xC0, 5},      {0x90, 62, 0}, {0xB0, 121, 0},
        {0x89, 36, 0},   {0x90, 64, 80},  {0xB0, 123, 0},
    };
    // Only the two blocks after each message are counted, not MidiInProc or the test's own checks.
    for (const auto& m : input) {
        run.r->MidiInProc(0, m.data(), m.size());
        gCounted = 0;
        tCounting = true;
        run.r->PlayLiveBlock(256);
        run.r->PlayLiveBlock(256);
        tCounting = false;
        EXPECT_EQ(gCounted.load(), 0) << "after " << int(m[0]) << " " << int(m[1]);
    }
#endif
}
