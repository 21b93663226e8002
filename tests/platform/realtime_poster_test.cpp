#include "platform/RealTimePoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

using namespace platform;

namespace {
struct BusSwap
{
    QueueMessageBus queue;
    BusSwap() { SetBus(&queue); }
    ~BusSwap() { SetBus(nullptr); }
};
} // namespace

// Several threads post at once: every message arrives or is counted as dropped (a full ring),
// each thread's in its own order, and the ones posted after Stop go straight to the bus.
TEST(RealTimePosterThreads, MessagesArriveInOrderPerSender)
{
    BusSwap bus;
    RealTimePoster poster;
    constexpr int kSenders = 4, kEach = 5000;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) poster.Post({WindowId::MainForm, uint32_t(s), i, 0});
        });
    for (auto& t : senders) t.join();
    poster.Stop();
    poster.Post({WindowId::SynthForm, 99, 0, 0});

    std::map<uint32_t, std::vector<intptr_t>> got;
    const auto all = bus.queue.TakeAll();
    for (const auto& m : all)
        if (m.target == WindowId::MainForm) got[m.msg].push_back(m.wParam);
    uint64_t delivered = 0;
    for (auto& [sender, values] : got) {
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << sender;
        delivered += values.size();
    }
    EXPECT_EQ(delivered + poster.Dropped(), uint64_t(kSenders) * kEach);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().msg, 99u);
}
