#include "playback/vst/VstWatchdog.h"

namespace playback::vst {

namespace {

// How often the watchdog looks; a stuck call is noticed at most this much after the limit.
constexpr auto kLookEvery = std::chrono::milliseconds(50);

} // namespace

TVstWatchdog::~TVstWatchdog()
{
    Stop();
}

void TVstWatchdog::Start(std::chrono::milliseconds limit, Expired onExpired)
{
    Stop();
    limit_ = limit;
    onExpired_ = std::move(onExpired);
    stop_ = false;
    fired_ = false;
    calls_ = 0;
    thread_ = std::thread([this] { Run(); });
}

void TVstWatchdog::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // the expiry handler ends the watch: its thread ends by itself
    else
        thread_.join();
}

void TVstWatchdog::Enter(const std::string* name) noexcept
{
    name_.store(name, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_release);
}

void TVstWatchdog::Leave() noexcept
{
    calls_.fetch_add(1, std::memory_order_release);
    // The run was given up while this call was under way: nothing of it may go on.
    if (fired_.load(std::memory_order_acquire))
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
}

void TVstWatchdog::Run()
{
    uint64_t seen = 0;
    auto since = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kLookEvery, [this] { return stop_; })) {
        const uint64_t now = calls_.load(std::memory_order_acquire);
        const auto clock = std::chrono::steady_clock::now();
        if (now % 2 == 0 || now != seen) {
            seen = now; // no call, or a new one since the last look
            since = clock;
            continue;
        }
        if (clock - since < limit_) continue;
        fired_.store(true, std::memory_order_release);
        const std::string* name = name_.load(std::memory_order_relaxed);
        const std::string plugIn = name ? *name : std::string();
        Expired handler = onExpired_;
        lock.unlock();
        if (handler) handler(plugIn);
        return;
    }
}

} // namespace playback::vst
