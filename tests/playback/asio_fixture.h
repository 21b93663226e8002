/*
 * Lets tests drive the ASIO host with a driver that lives in memory. FakeDrivers points the
 * process at a temporary registry, enters its drivers there and registers a factory for each,
 * which builds a FakeAsioDriver from the shared configuration; the test then finds the newest one
 * through Last(). CreateBuffers takes the host's callbacks, and after it Pump or RunThread can
 * call them. Messages posted to the bus wait in its queue until DeliverNotices hands the host its
 * own. The environment variable, the bus and the driver count belong to the whole process, so only
 * one FakeDrivers should exist at a time.
 */
#pragma once
// A driver made for the host's tests: any sample type, buffer size, rate, channel count and
// failure; it records what the host calls, keeps its buffer halves for inspection and runs
// buffer switches when the test says so (or on a thread of its own at the pace of a period).
#include "platform/MessageBus.h"
#include "platform/Registry.h"
#include "playback/asio/AsioDriver.h"
#include "playback/asio/AsioHost.h"
#include "playback/asio/AsioRegistry.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asiotest {

using namespace playback;

// What a driver will report and how it will fail. The defaults allow a single buffer size:
// minimum, maximum and preferred are all 256. Each driver keeps its own copy, so later changes
// reach only drivers made afterwards.
struct FakeConfig
{
    int32_t inputs = 2, outputs = 2;
    int32_t sampleType = ASIOSTFloat32LSB;
    std::vector<int32_t> outputTypes; // per output channel, when given
    int32_t minSize = 256, maxSize = 256, preferred = 256, granularity = 0;
    double rate = 44100;
    bool acceptOtherRates = false; // SetSampleRate takes any rate
    AsioBool initResult = 1;
    bool startFails = false, startThrows = false;
};

class FakeAsioDriver final : public IAsioDriver
{
  public:
    static constexpr std::size_t kGuard = 16; // bytes after each half that must stay untouched

    // The argument has been moved from by the time `rate` is set, so it is read from cfg, which is
    // declared first and therefore already filled.
    explicit FakeAsioDriver(FakeConfig c) : cfg(std::move(c)), rate(cfg.rate), serial(++Made()) { Last() = this; }
    ~FakeAsioDriver() override
    {
        // The thread has to end before the members go: it uses the callbacks and counters, and
        // destroying a std::thread that is still joinable ends the program.
        StopThread();
        // Cleared only if no newer driver has taken the place, so replacing one driver by another
        // leaves Last() at the new one whichever order they are made and destroyed in.
        if (Last() == this) Last() = nullptr;
    }
    // Counts over the whole run and is not reset between tests, so compare differences or serials
    // rather than absolute values.
    static int& Made()
    {
        static int made = 0;
        return made;
    }
    static FakeAsioDriver*& Last()
    {
        static FakeAsioDriver* last = nullptr;
        return last;
    }

    AsioBool Init(void*) override { return Log("Init"), cfg.initResult; }
    void GetDriverName(char* name) override { std::strcpy(name, "Fake"); }
    int32_t GetDriverVersion() override { return 7; }
    void GetErrorMessage(char* text) override { text[0] = 0; }
    AsioError Start() override
    {
        // Logged before the failures, so a refused or throwing start still appears in Calls(),
        // while `started` keeps its earlier value.
        Log("Start");
        if (cfg.startThrows) throw std::runtime_error("start");
        if (cfg.startFails) return ASE_HWMalfunction;
        started = true;
        return ASE_OK;
    }
    AsioError Stop() override
    {
        Log("Stop");
        // Waits for a switch in progress on the driver's thread, so none arrives there after Stop
        // returns, unless Stop is called from that very thread.
        StopThread();
        started = false;
        return ASE_OK;
    }
    AsioError GetChannels(int32_t* in, int32_t* out) override
    {
        *in = cfg.inputs;
        *out = cfg.outputs;
        return ASE_OK;
    }
    AsioError GetLatencies(int32_t* in, int32_t* out) override
    {
        *in = *out = cfg.preferred;
        return ASE_OK;
    }
    AsioError GetBufferSize(int32_t* mn, int32_t* mx, int32_t* pref, int32_t* gran) override
    {
        *mn = cfg.minSize;
        *mx = cfg.maxSize;
        *pref = cfg.preferred;
        *gran = cfg.granularity;
        return ASE_OK;
    }
    AsioError CanSampleRate(double r) override { return r == rate || cfg.acceptOtherRates ? ASE_OK : ASE_NoClock; }
    AsioError GetSampleRate(double* r) override { return *r = rate, ASE_OK; }
    AsioError SetSampleRate(double r) override
    {
        // Refused rates are recorded as well. A rate of 0 is accepted but leaves the current one
        // as it is.
        ratesSet.push_back(r);
        if (r == 0 || r == rate) return ASE_OK;
        if (!cfg.acceptOtherRates) return ASE_NoClock;
        rate = r;
        return ASE_OK;
    }
    AsioError GetClockSources(TASIOClockSource*, int32_t* n) override { return *n = 0, ASE_OK; }
    AsioError SetClockSource(int32_t) override { return ASE_OK; }
    AsioError GetSamplePosition(TASIOSamples* pos, TASIOTimeStamp* time) override
    {
        *pos = Int64ToASIOSamples(position);
        *time = Int64ToASIOSamples(1000);
        return ASE_OK;
    }
    AsioError GetChannelInfo(TASIOChannelInfo* info) override
    {
        // The caller fills in `channel` and `isInput` first. Outputs beyond the end of outputTypes
        // fall back to sampleType: with four outputs and two types given, channels 2 and 3 use it.
        info->vType = cfg.sampleType;
        if (!info->isInput && std::size_t(info->channel) < cfg.outputTypes.size())
            info->vType = cfg.outputTypes[std::size_t(info->channel)];
        std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out", info->channel + 1);
        return ASE_OK;
    }
    AsioError CreateBuffers(TASIOBufferInfo* infos, int32_t n, int32_t size, const TASIOCallbacks* cb) override
    {
        Log("CreateBuffers");
        // Kept as a number, so a test can compare where the array lay without reading it after the
        // host has freed it.
        infoAddress = reinterpret_cast<uintptr_t>(infos);
        bufferSize = size;
        // Only the pointer is kept, so the host's table must outlive every later switch and
        // message.
        callbacks = cb;
        // The outer vector gets its final size before any address is handed out; growing it inside
        // the loop could invalidate the pointers already being collected.
        halves.assign(std::size_t(n), {});
        types.assign(std::size_t(n), 0);
        for (int32_t i = 0; i < n; ++i) {
            TASIOChannelInfo ci;
            ci.channel = infos[i].channelNum;
            ci.isInput = infos[i].isInput;
            GetChannelInfo(&ci);
            types[std::size_t(i)] = ci.vType;
            for (int h = 0; h < 2; ++h) {
                auto& b = halves[std::size_t(i)][std::size_t(h)];
                // With 256 frames of 4 bytes a half is 1024 bytes plus 16 of guard. The fill 0xAA
                // marks bytes not yet written, so a test can see both untouched samples and writes
                // past the end.
                b.assign(std::size_t(size) * std::size_t(AsioSampleBytes(ci.vType)) + kGuard, 0xAA);
                infos[i].buffers[h] = b.data();
            }
        }
        // Copied after the loop, so that the copy holds the buffer addresses too.
        infosCopy.assign(infos, infos + n);
        return ASE_OK;
    }
    // Frees the halves, so pointers from Half() or from the host's array must not be used
    // afterwards. The callbacks pointer stays set.
    AsioError DisposeBuffers() override { return Log("DisposeBuffers"), halves.clear(), ASE_OK; }
    AsioError ControlPanel() override { return Log("ControlPanel"), ASE_OK; }
    AsioError Future(int32_t selector, void* opt) override
    {
        if (selector == kAsioCanTimeInfo || selector == kAsioCanOutputMeter) return ASE_SUCCESS;
        if (selector == kAsioGetOutputMeter) static_cast<TASIOChannelControls*>(opt)->meter = 55;
        return ASE_NotPresent;
    }
    AsioError OutputReady() override { return ++outputReady, ASE_OK; }

    // Buffer switches on the calling thread, alternating halves.
    void Pump(int count, bool withTimeInfo = true)
    {
        // CreateBuffers must have been called, or there are no callbacks. The half and the
        // position carry on from the previous call: with 256 frames the switches see positions 0,
        // 256, 512 on halves 0, 1, 0.
        for (int i = 0; i < count; ++i) {
            TASIOTime t;
            t.timeInfo.samplePosition = Int64ToASIOSamples(position);
            if (withTimeInfo)
                callbacks->bufferSwitchTimeInfo(&t, half, 1);
            else
                callbacks->bufferSwitch(half, 1);
            half ^= 1;
            // Advanced after the callback, so GetSamplePosition called from within it still gives
            // the start of the current block.
            position += bufferSize;
        }
    }
    // Buffer switches on a thread of the driver's own, one per period at the rate.
    void RunThread()
    {
        // Set before the thread starts, or its loop could end at once. An earlier thread must have
        // been joined, because assigning over a joinable one ends the program.
        running = true;
        thread = std::thread([this] {
            const auto period = std::chrono::duration<double>(bufferSize / rate);
            // Each deadline is the previous one plus a period, about 5.8 ms for 256 frames at
            // 44100, so delays do not add up and late switches are caught up.
            auto next = std::chrono::steady_clock::now();
            while (running.load()) {
                Pump(1);
                // Counted once the switch is complete, and atomic so that a test can poll it.
                // `half` and `position` are plain members, so the test should not call Pump itself
                // while the thread runs.
                ++switches;
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
    }
    void StopThread()
    {
        running = false;
        // A callback may stop the driver from its own thread, which cannot join itself. The loop
        // then ends after the current switch, and a later call from another thread does the join.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
    // Sends a driver's request to the host through its callback table, so it too needs
    // CreateBuffers first.
    int32_t Message(int32_t selector, int32_t value) { return callbacks->asioMessage(selector, value, nullptr, nullptr); }

    // Channel i of CreateBuffers' order (inputs first); half 0 or 1.
    uint8_t* Half(std::size_t channel, int h) { return halves[channel][std::size_t(h)].data(); }
    // Reads sample i as a native 4-byte float, so it suits only channels of type ASIOSTFloat32LSB.
    // The copy avoids reading a float through a byte pointer.
    float OutFloat(std::size_t channel, int h, std::size_t i)
    {
        float v;
        std::memcpy(&v, Half(channel, h) + 4 * i, 4);
        return v;
    }
    // Returns a copy made under the lock, as the host may be logging calls from another thread
    // meanwhile.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    FakeConfig cfg;
    // The current rate; SetSampleRate changes this one and leaves cfg.rate at its starting value.
    double rate;
    int serial; // drivers made before this one, plus one
    std::vector<double> ratesSet;
    int32_t bufferSize = 0;
    const TASIOCallbacks* callbacks = nullptr;
    std::vector<std::array<std::vector<uint8_t>, 2>> halves;
    std::vector<int32_t> types;
    std::vector<TASIOBufferInfo> infosCopy;
    uintptr_t infoAddress = 0;
    int outputReady = 0;
    int half = 0;
    int64_t position = 0;
    bool started = false;
    std::atomic<bool> running{false};
    std::atomic<int> switches{0};
    std::thread thread;

  private:
    void Log(const char* what)
    {
        std::lock_guard lock(mutex);
        calls.emplace_back(what);
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

inline TGUID FakeClsid(int n)
{
    // The number goes into two fields, so ids differ for different n and the destructor can
    // rebuild the same ones to unregister.
    TGUID g{0xFA4EA510, 0x1234, uint16_t(0x5678 + n), {1, 2, 3, 4, 5, 6, 7, uint8_t(n)}};
    return g;
}

// A private registry file with `count` fake drivers ("Fake 0", "Fake 1", ...) that all make
// drivers of one configuration; the message bus becomes a plain queue.
class FakeDrivers
{
  public:
    explicit FakeDrivers(int count = 1, FakeConfig config = {}, const std::string& tag = "asio")
        : dir_(testsupport::FreshTempDir(tag)), registry_((dir_ / "registry.ini").string()), config_(std::move(config))
    {
        ::setenv("CV_REGISTRY_FILE", registry_.FileName().c_str(), 1);
        platform::SetBus(&bus);
        const auto library = dir_ / "fake.so";
        // The entries must name a library path, so a file with just the four bytes of the ELF mark
        // is put there; the driver itself comes from the factory.
        testsupport::WriteBytes(library, {0x7F, 'E', 'L', 'F'});
        for (int i = 0; i < count; ++i) {
            WriteAsioDriverEntry(registry_, "Fake " + std::to_string(i), FakeClsid(i), library.string());
            // The factory captures this object and reads config_ when it runs, so a change through
            // Config() takes effect at the next driver made.
            RegisterAsioDriver(FakeClsid(i), [this] { return std::make_unique<FakeAsioDriver>(config_); });
        }
        count_ = count;
    }
    ~FakeDrivers()
    {
        // The factories point into this object and the process-wide bus pointer at its member, so
        // both are replaced before the members are destroyed.
        for (int i = 0; i < count_; ++i)
            RegisterAsioDriver(FakeClsid(i), nullptr);
        platform::SetBus(nullptr);
        ::unsetenv("CV_REGISTRY_FILE");
    }
    platform::Registry& Registry() { return registry_; }
    FakeConfig& Config() { return config_; }
    // Hands the host's queued notices to it, as the control thread's mailbox would; returns once
    // one was delivered or `wait` is over.
    int DeliverNotices(TASIOHost& host, std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        int delivered = 0;
        const auto until = std::chrono::steady_clock::now() + wait;
        // The queue is looked at before the clock, so even a wait of zero picks up what is already
        // there. A result of 0 means that the time ran out.
        do {
            for (const auto& m : bus.TakeAll())
                if (m.target == platform::WindowId::AsioHost) {
                    // The whole batch is handed over before returning, so the result can be more
                    // than one.
                    host.Dispatch(m.msg, m.wParam, m.lParam);
                    ++delivered;
                } else {
                    // TakeAll has already removed these from the queue, so they are kept here for
                    // the test to check.
                    others.push_back(m);
                }
            if (delivered) return delivered;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
        return delivered;
    }
    platform::QueueMessageBus bus;
    std::vector<platform::Message> others; // messages for other windows met on the way

  private:
    // Declared before registry_, whose file name is built from it in the constructor; members are
    // set up in this order.
    std::filesystem::path dir_;
    platform::Registry registry_;
    FakeConfig config_;
    int count_ = 0;
};

} // namespace asiotest
