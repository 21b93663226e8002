// The JACK driver under the host, on a private jackd with the dummy backend: which ports carry
// the block, every sample type through the server, a period change and the server going away.
#include "asio_fixture.h"
#include "jack_capture.h"

#include "platform/DynLib.h"
#include "playback/asio/JackAsioDriver.h"
#include "support/JackServer.h"
#include "support/RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace asiotest;

namespace {

// Every frame the handler writes (code + 0.5) / 4096 with a running code, on the chosen outputs.
struct RampHandler
{
    std::atomic<uint32_t> code{0};
    // Raised on the driver's thread and polled by the tests, so it must be atomic.
    std::atomic<int> calls{0};
    std::atomic<uint32_t> lastSize{0};
    std::vector<int> outputs{0, 1};

    TASIOHost::BufferSwitch32 Handler()
    {
        // The lambda holds a plain pointer to this object, so the object must be declared before
        // the host and live longer.
        return [this](TASIOHost& host, float* const*, float* const* out) {
            const uint32_t n = host.BufferSize();
            lastSize = n;
            // The code carries over from block to block, which makes the ramp run on without a
            // break across block boundaries and changes of period.
            uint32_t c = code.load(std::memory_order_relaxed);
            // All chosen outputs get the same code in a frame. The half step keeps code 0 away
            // from silence (0.5 / 4096), and every value stays below 1 and is exact in a float.
            for (uint32_t i = 0; i < n; ++i, ++c)
                for (int o : outputs)
                    out[o][i] = (float(c % 4096) + 0.5f) / 4096.0f;
            code.store(c, std::memory_order_relaxed);
            calls.fetch_add(1);
        };
    }
};

// Each test gets its own server and its own registry, in which the JACK driver is the only entry
// and therefore has index 0.
class AsioJack : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::JackServerOptions options;
        options.sampleRate = 44100;
        options.periodFrames = 256;
        options.playbackPorts = 8;
        // The skip leaves SetUp at once with drivers_ still null. TearDown runs all the same and
        // has to cope with that.
        if (const std::string why = jack_.Start("cvasio", options); !why.empty()) GTEST_SKIP() << why;
        drivers_ = std::make_unique<FakeDrivers>(0, FakeConfig{}, "asio_jack");
        WriteAsioDriverEntry(drivers_->Registry(), kJackAsioName, kJackAsioClsid, JackLibraryPath());
    }
    void TearDown() override
    {
        // The presented type is static and would otherwise carry over from the sample type test
        // into the next one.
        JackAsioDriver::SetPresentedType(ASIOSTFloat32LSB);
        drivers_.reset();
        jack_.Stop();
    }
    // The host's notices, as the control thread's mailbox hands them on.
    bool WaitForNotice(TASIOHost& host)
    {
        // Waits at most 30 seconds. False means that no notice came, so callers assert on it.
        return drivers_->DeliverNotices(host, std::chrono::seconds(30)) > 0;
    }

    testsupport::JackServer jack_;
    std::unique_ptr<FakeDrivers> drivers_;
};

// Checks that port k of the capture holds the ramp within the tolerance of a type. A cycle the
// capture client missed (a loaded machine) skips whole periods of the ramp.
void ExpectRamp(const JackCapture& capture, std::size_t port, std::size_t frames, double tolerance,
                const std::string& what, int period = 256)
{
    const auto& f = capture.Port(port);
    // The capture may begin before the first block arrives, so leading zeros are passed over. The
    // ramp itself never contains a zero.
    std::size_t start = 0;
    while (start < frames && f[start] == 0.0f) ++start;
    ASSERT_LT(start + 512, frames) << what << ": no signal";
    int64_t previous = -1;
    for (std::size_t i = start; i < frames; ++i) {
        // The inverse of the handler's formula: code 3 was sent as 3.5 / 4096, and 3.5 - 0.5 gives
        // 3 again. Rounding absorbs the error of the coarser sample types.
        const double code = std::nearbyint(double(f[i]) * 4096.0 - 0.5);
        ASSERT_NEAR(f[i], (code + 0.5) / 4096.0, tolerance) << what << " frame " << i;
        if (previous >= 0) {
            // The number of frames missing between two neighbours. 10 then 11 gives 0, 10 then 267
            // gives 256, one lost period, and 4095 then 0 gives 0. Adding 4096 keeps the remainder
            // from going negative, and the wrap does no harm because 4096 is a multiple of the
            // period.
            const int64_t step = (int64_t(code) - previous - 1 + 4096) % 4096;
            ASSERT_EQ(step % period, 0) << what << " frame " << i << ": " << previous << " then " << code;
        }
        previous = int64_t(code);
    }
}

} // namespace

TEST_F(AsioJack, OnlyTheChosenPairSoundsAndTheFloatsArriveExactly)
{
    RampHandler ramp; // outlives the host, whose driver thread calls it
    // Output indices count from 0 while port names count from 1, so these are out_3 and out_4, and
    // ports 2 and 3 of the capture.
    ramp.outputs = {2, 3};
    TASIOHost host(&drivers_->Registry());
    ASSERT_EQ(host.DriverList(), std::vector<std::string>{kJackAsioName});
    host.OnBufferSwitch32 = ramp.Handler();
    host.SetDriverIndex(0);
    ASSERT_TRUE(host.HasDriver());
    EXPECT_EQ(host.OutputChannelCount(), 8);
    EXPECT_EQ(host.InputChannelCount(), 2);
    EXPECT_EQ(host.BufferSize(), 256u);
    EXPECT_EQ(host.SampleRate(), 44100);
    EXPECT_EQ(host.CanSampleRate(44100), ASE_OK);
    // The server runs at 44100 and the driver offers no other rate.
    EXPECT_NE(host.CanSampleRate(48000), ASE_OK);
    EXPECT_TRUE(host.CanTimeInfo());
    TASIOChannelInfo info;
    host.GetOutputChannelInfo(7, info);
    EXPECT_STREQ(info.name, "playback_8");
    EXPECT_EQ(info.vType, ASIOSTFloat32LSB);

    JackCapture capture(8);
    ASSERT_TRUE(capture.Ok());
    host.SetActive(true);
    ASSERT_TRUE(host.Active());
    // The count proves that all eight ports are wired. Without it an unconnected port would pass
    // the silence check below.
    EXPECT_EQ(capture.ConnectFrom("Corvalune2.*:out_"), 8);
    capture.Arm();
    const std::size_t frames = capture.Take(8192);
    host.SetActive(false);
    ASSERT_GE(frames, 8192u);
    for (std::size_t k : {0u, 1u, 4u, 5u, 6u, 7u})
        EXPECT_TRUE(capture.Silent(k, frames)) << "port " << k + 1;
    // A tolerance of 0 demands bit-exact floats, which works because the ramp values need no
    // rounding.
    ExpectRamp(capture, 2, frames, 0.0, "out_3");
    ExpectRamp(capture, 3, frames, 0.0, "out_4");
    EXPECT_GT(ramp.calls.load(), 20);
    host.SetDriverIndex(-1);
}

TEST_F(AsioJack, EverySampleTypeThroughTheServer)
{
    JackCapture capture(2);
    ASSERT_TRUE(capture.Ok());
    struct Type
    {
        int32_t type;
        double tolerance;
    };
    // The tolerance is one step of the type's resolution: 1/32767 for 16 bits, 1/131071 for 18,
    // 1/524287 for 20 and 1/8388607 for 24. At 32 bits the limit is the precision of the float
    // instead, and float types must match exactly.
    const Type types[] = {{ASIOSTInt16LSB, 1.0 / 32767},    {ASIOSTInt24LSB, 1.0 / 8388607},
                          {ASIOSTInt32LSB, 1e-7},           {ASIOSTFloat32LSB, 0},
                          {ASIOSTFloat64LSB, 0},            {ASIOSTInt32LSB16, 1.0 / 32767},
                          {ASIOSTInt32LSB18, 1.0 / 131071}, {ASIOSTInt32LSB20, 1.0 / 524287},
                          {ASIOSTInt32LSB24, 1.0 / 8388607}, {ASIOSTInt16MSB, 1.0 / 32767},
                          {ASIOSTInt24MSB, 1.0 / 8388607},  {ASIOSTInt32MSB, 1e-7},
                          {ASIOSTFloat32MSB, 0},            {ASIOSTFloat64MSB, 0},
                          {ASIOSTInt32MSB16, 1.0 / 32767},  {ASIOSTInt32MSB18, 1.0 / 131071},
                          {ASIOSTInt32MSB20, 1.0 / 524287}, {ASIOSTInt32MSB24, 1.0 / 8388607}};
    for (const Type& t : types) {
        // Must be set before the driver is opened. The vType check below confirms that the new
        // type was picked up.
        JackAsioDriver::SetPresentedType(t.type);
        RampHandler ramp;
        TASIOHost host(&drivers_->Registry());
        host.OnBufferSwitch32 = ramp.Handler();
        host.SetDriverIndex(0);
        ASSERT_TRUE(host.HasDriver());
        TASIOChannelInfo info;
        host.GetOutputChannelInfo(0, info);
        EXPECT_EQ(info.vType, t.type);
        host.SetActive(true);
        // The capture client outlives every host in this loop, so it has to be connected again to
        // each new driver's ports.
        ASSERT_EQ(capture.ConnectFrom("Corvalune2.*:out_"), 2);
        capture.Arm();
        const std::size_t frames = capture.Take(2048);
        host.SetActive(false);
        ExpectRamp(capture, 0, frames, t.tolerance, "type " + std::to_string(t.type));
    }
}

TEST_F(AsioJack, PeriodChangeWhilePlaying)
{
    RampHandler ramp;
    TASIOHost host(&drivers_->Registry());
    host.OnBufferSwitch32 = ramp.Handler();
    int resets = 0;
    host.OnReset = [&] { ++resets; };
    host.SetDriverIndex(0);
    host.SetActive(true);
    ASSERT_TRUE(host.Active());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Lets a few blocks pass so that the change hits a running stream. The deadline only ends the
    // wait; it is not a failure by itself.
    while (ramp.calls.load() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int status = -1;
    testsupport::RunCommand("jack_bufsize 128 >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(WaitForNotice(host));
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(host.Active());
    EXPECT_EQ(host.BufferSize(), 128u);
    // Taken after the re-open, so the five further blocks come from the new driver and lastSize
    // cannot be left over from a block of 256.
    const int before = ramp.calls.load();
    while (ramp.calls.load() < before + 5 &&
           std::chrono::steady_clock::now() < until + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ramp.lastSize.load(), 128u);
}

TEST_F(AsioJack, ServerGoneAndBack)
{
    std::vector<std::string> boxes;
    RampHandler ramp;
    {
        TASIOHost host(&drivers_->Registry());
        host.ErrorBox = [&](const std::string& text, const std::string&) { boxes.push_back(text); };
        host.OnBufferSwitch32 = ramp.Handler();
        host.SetDriverIndex(0);
        host.SetActive(true);
        ASSERT_TRUE(host.Active());
        jack_.Kill();
        // The loss of the server is noticed on a JACK thread, but the host drops the driver and
        // shows its message only when the notice is delivered here.
        ASSERT_TRUE(WaitForNotice(host));
        EXPECT_FALSE(host.HasDriver());
        EXPECT_EQ(boxes, std::vector<std::string>{"ASIO Driver Failed!"});

        ASSERT_EQ(jack_.Restart(), "");
        // Setting an unchanged index does not re-open a driver, so the index goes to -1 first to
        // force a fresh open on the restarted server.
        host.SetDriverIndex(-1);
        host.SetDriverIndex(0);
        ASSERT_TRUE(host.HasDriver());
        host.SetActive(true);
        EXPECT_TRUE(host.Active());
        const int before = ramp.calls.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ramp.calls.load() < before + 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GE(ramp.calls.load(), before + 5);
    }
}

TEST_F(AsioJack, NoServerOrNoLibrary)
{
    std::vector<std::string> boxes;
    const auto box = [&](const std::string& text, const std::string&) { boxes.push_back(text); };
    ::setenv("JACK_DEFAULT_SERVER", (jack_.Name() + "_absent").c_str(), 1); // a server that is not there
    {
        TASIOHost host(&drivers_->Registry());
        host.ErrorBox = box;
        host.SetDriverIndex(0);
        EXPECT_FALSE(host.HasDriver());
    }
    // The registry entry keeps the path written in SetUp, so the driver can still be chosen and
    // the failure comes when it is opened.
    platform::DynLib::SetHidden({kJackDllName});
    EXPECT_EQ(JackLibraryPath(), "");
    {
        TASIOHost host(&drivers_->Registry());
        host.ErrorBox = box;
        host.SetDriverIndex(0);
        EXPECT_FALSE(host.HasDriver());
    }
    // The hidden list is static and must be emptied, or later tests in this process would not find
    // the library.
    platform::DynLib::SetHidden({});
    // One message for each failed open: first no server, then no library.
    EXPECT_EQ(boxes, (std::vector<std::string>{"ASIO Driver Failed!", "ASIO Driver Failed!"}));
}
