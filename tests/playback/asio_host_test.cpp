// The low-latency driver host on the test driver: the driver list, driver choice, buffer
// creation, start and stop, the buffer switch, the driver's messages and a reset request.
#include "asio_fixture.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

using namespace asiotest;

// Four registry entries are added beside the fake one, and a malformed clsid, an empty clsid or a
// missing library file each keeps its entry out of the list. The list that remains is what a
// driver index counts through.
TEST(AsioHost, DriverListSkipsEntriesThatCannotLoad)
{
    FakeDrivers drivers(1);
    platform::Registry& reg = drivers.Registry();
    const std::string base = playback::kAsioDriversKey;
    reg.WriteString(base + "\\Not a guid", "clsid", "{1234}");
    reg.WriteString(base + "\\Empty", "clsid", "");
    WriteAsioDriverEntry(reg, "Missing file", FakeClsid(7), "/nonexistent/driver.so");
    WriteAsioDriverEntry(reg, "No folder", FakeClsid(8), "libc.so.6"); // found in the library folders

    TASIOHost host(&reg);
    EXPECT_EQ(host.DriverList(), (std::vector<std::string>{"Fake 0", "No folder"}));
    EXPECT_EQ(host.GetNumDrivers(), 2);
    // A bare file name is resolved to a full path when the list is built, so the second
    // description no longer holds "libc.so.6" alone. The first nine characters are compared
    // because the rest of the folder differs between systems.
    EXPECT_EQ(host.DriverDescs()[1].path.substr(0, 9), "/usr/lib/");
    EXPECT_EQ(host.DriverIndex(), -1);
    // The driver callbacks are static and take no host argument, so a live host has to be
    // reachable through this global.
    EXPECT_EQ(ActiveASIOHost.load(), &host);

    TGUID g;
    EXPECT_TRUE(StringToGUID(GUIDToString(FakeClsid(3)), g));
    EXPECT_TRUE(g == FakeClsid(3));
    // One defect for each string: nothing at all, braces only, a last group of 11 digits instead
    // of 12, no braces, a G that is no hex digit, and a plus where a dash belongs.
    for (const char* bad : {"", "{}", "{FA4EA510-1234-567B-0102-03040506070}", "FA4EA510-1234-567B-0102-030405060703",
                            "{FA4EA510-1234-567B-0102-03040506070G}", "{FA4EA510+1234-567B-0102-030405060703}"})
        EXPECT_FALSE(StringToGUID(bad, g)) << bad;
}

TEST(AsioHost, DriverIndexIsLimitedToTheList)
{
    FakeDrivers drivers(3);
    TASIOHost host(&drivers.Registry());
    struct Case
    {
        int set, expected;
        bool open;
    };
    // Three drivers give the indices 0 to 2, so 99 is cut to 2 and -5 is raised to -1, which means
    // no driver. One host runs through the whole table, so the cases also cover moving from one
    // open driver to another, closing, and opening again.
    for (const Case c : {Case{99, 2, true}, Case{1, 1, true}, Case{-5, -1, false}, Case{0, 0, true}, Case{-1, -1, false}}) {
        host.SetDriverIndex(c.set);
        EXPECT_EQ(host.DriverIndex(), c.expected) << c.set;
        EXPECT_EQ(host.HasDriver(), c.open) << c.set;
        EXPECT_EQ(host.DriverName(), c.open ? "Fake " + std::to_string(c.expected) : "") << c.set;
    }
    // The last case left the index at -1, and a host without a driver reports no buffer size.
    EXPECT_EQ(host.BufferSize(), 0u);
    host.SetDriverName("Fake 1");
    EXPECT_EQ(host.DriverIndex(), 1);
    EXPECT_EQ(host.DriverVersion(), 7);
    EXPECT_TRUE(host.CanTimeInfo());
    EXPECT_TRUE(host.CanOutputMeter());
    EXPECT_FALSE(host.CanInputGain());
    EXPECT_EQ(host.GetOutputMeter(0), 55);
    // A name that is not in the list leaves the driver chosen before in place, unlike an index out
    // of range, which is limited.
    host.SetDriverName("Nobody");
    EXPECT_EQ(host.DriverIndex(), 1);
    // The same index again neither closes nor re-opens.
    const int made = FakeAsioDriver::Made();
    host.SetDriverIndex(1);
    EXPECT_EQ(FakeAsioDriver::Made(), made);
}

TEST(AsioHost, BufferSizeFromTheDriversAnswer)
{
    struct Case
    {
        int32_t min, max, preferred;
        uint32_t expected;
    };
    // A preferred size within the driver's range is taken as it is. One outside it, such as 0 or
    // 70000, gives way to 4096 held between min and max, so a range of 256 to 256 yields 256 and
    // 32 to 32 yields 32.
    for (const Case c : {Case{64, 8192, 0, 4096}, Case{64, 8192, 70000, 4096}, Case{256, 256, 999, 256},
                         Case{64, 8192, 512, 512}, Case{32, 32, 0, 32}}) {
        FakeConfig cfg;
        cfg.minSize = c.min;
        cfg.maxSize = c.max;
        cfg.preferred = c.preferred;
        FakeDrivers drivers(1, cfg);
        TASIOHost host(&drivers.Registry());
        host.SetDriverIndex(0);
        EXPECT_EQ(host.BufferSize(), c.expected) << c.preferred;
        ASSERT_NE(FakeAsioDriver::Last(), nullptr);
        // The driver must be given the same size the host reports, because handlers fill
        // BufferSize() samples for each half.
        EXPECT_EQ(FakeAsioDriver::Last()->bufferSize, int32_t(c.expected));
        EXPECT_EQ(FakeAsioDriver::Last()->infoAddress % 16, 0u);
        EXPECT_TRUE(host.BuffersCreated());
    }
}

TEST(AsioHost, SampleRateSetterKeepsSaneRates)
{
    FakeConfig cfg;
    cfg.acceptOtherRates = true;
    FakeDrivers drivers(1, cfg);
    TASIOHost host(&drivers.Registry());
    host.SetDriverIndex(0);
    struct Case
    {
        double set, stored;
    };
    // The stored rate falls back to 44100 for zero, negative values and anything from 1048576 up;
    // 1048575 is the last one kept. The final case follows 1048575, which shows that a refused
    // rate resets to 44100 instead of keeping the previous one.
    for (const Case c : {Case{0, 44100}, Case{2000000, 44100}, Case{-1, 44100}, Case{48000, 48000},
                         Case{1048575, 1048575}, Case{1048576, 44100}}) {
        host.SetSampleRate(c.set);
        EXPECT_EQ(host.SampleRate(), c.stored) << c.set;
        EXPECT_EQ(FakeAsioDriver::Last()->ratesSet.back(), c.set) << "the driver gets the rate as given";
        // The time info also carries the rate as given, so it can differ from SampleRate() after a
        // refused value.
        EXPECT_EQ(host.ASIOTime().SampleRate(), c.set);
    }
    EXPECT_EQ(host.CanSampleRate(96000), ASE_OK);
    host.SetDriverIndex(-1);
    // Without a driver there is nobody to ask, so the query answers with an error code, while the
    // host's own rate is 44100.
    EXPECT_EQ(host.CanSampleRate(44100), ASE_NotPresent);
    EXPECT_EQ(host.SampleRate(), 44100);
}

TEST(AsioHost, DriverMessagesAnswers)
{
    FakeDrivers drivers(1);
    auto answer = [](int32_t selector, int32_t value) {
        return TASIOHost::CbAsioMessage(selector, value, nullptr, nullptr);
    };
    {
        // The host lives only in this inner block, so the same callback can be asked again below
        // when no host exists.
        TASIOHost host(&drivers.Registry());
        struct Case
        {
            int32_t selector, value, answer;
        };
        // Selector 1 asks whether the selector in value is supported: 2 to 6 are, 7 to 10 and 1
        // itself are not. Selector 2 returns the engine version, 2. Unknown selectors such as 42
        // return 0.
        const Case cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 0}, {1, 8, 0},
                              {1, 9, 0}, {1, 10, 0}, {1, 1, 0}, {2, 0, 2}, {5, 0, 0}, {7, 0, 1}, {8, 0, 0},
                              {9, 0, 1}, {42, 0, 0}, {0, 0, 0}};
        for (const Case& c : cases)
            EXPECT_EQ(answer(c.selector, c.value), c.answer) << c.selector << "," << c.value;
        // The answers to selector 1 come from this bit set at the time of the call, so setting a
        // bit turns a 0 into a 1 and clearing one does the reverse.
        host.SelectorSupport |= Bit(TASIOSelectorSupport::assSupportsTimeInfo);
        EXPECT_EQ(answer(1, 7), 1);
        host.SelectorSupport &= ~Bit(TASIOSelectorSupport::assResyncRequest);
        EXPECT_EQ(answer(1, 5), 0);
        // A latency change is posted and read again on the control thread.
        int latencyNotices = 0;
        host.OnLatencyChanged = [&] { ++latencyNotices; };
        host.SetDriverIndex(0);
        // Cleared again so that notices raised while the driver was being opened do not count
        // towards the one expected from message 6.
        latencyNotices = 0;
        EXPECT_EQ(answer(6, 0), 1);
        EXPECT_EQ(drivers.DeliverNotices(host), 1);
        EXPECT_EQ(latencyNotices, 1);
    }
    // Without a host: the engine-side selectors are supported, the optional ones are not.
    EXPECT_EQ(answer(1, 3), 1);
    EXPECT_EQ(answer(1, 7), 0);
    EXPECT_EQ(answer(3, 0), 1);
}

TEST(AsioHost, BufferSwitchConvertsAroundTheHandler)
{
    FakeConfig cfg;
    cfg.inputs = 1;
    cfg.outputs = 4;
    cfg.sampleType = ASIOSTInt16LSB;
    // Each output has its own sample type, so one switch runs several converters side by side. The
    // third type is one the host has no converter for.
    cfg.outputTypes = {ASIOSTInt16LSB, ASIOSTInt24MSB, ASIOSTDSDInt8LSB1, ASIOSTFloat32LSB};
    cfg.minSize = cfg.maxSize = cfg.preferred = 8;
    FakeDrivers drivers(1, cfg);
    TASIOHost host(&drivers.Registry());
    std::vector<float> seenInput;
    int calls = 0;
    host.OnBufferSwitch32 = [&](TASIOHost& sender, float* const* in, float* const* out) {
        EXPECT_EQ(&sender, &host);
        seenInput.assign(in[0], in[0] + sender.BufferSize());
        // Counted before the outputs are filled, so calls > 1 already holds during the second
        // switch and channel 3 is then left untouched.
        ++calls;
        for (int ch = 0; ch < 4; ++ch)
            for (uint32_t i = 0; i < sender.BufferSize(); ++i)
                out[ch][i] = ch == 3 && calls > 1 ? out[ch][i] : 0.25f * float(ch + 1) - 0.5f; // -0.25, 0, 0.25, 0.5
    };
    std::vector<int64_t> positions;
    host.OnUpdateSamplePos = [&](int64_t p) { positions.push_back(p); };
    host.SetDriverIndex(0);
    host.SetActive(true);
    ASSERT_TRUE(host.Active());
    FakeAsioDriver& d = *FakeAsioDriver::Last();
    // input channel 0 half 0: the codes -32768 and 16384
    int16_t codes[8] = {-32768, 16384, 0, 0, 0, 0, 0, 0};
    // The fake numbers inputs first: with one input, channel 0 is that input and channels 1 to 4
    // are outputs 0 to 3. The second argument picks the half.
    std::memcpy(d.Half(0, 0), codes, sizeof codes);
    d.Pump(1);
    ASSERT_EQ(calls, 1);
    // Input codes are divided by 32767, so the lowest code lands slightly below -1 (-32768 / 32767
    // = -1.0000305) and is not clamped.
    EXPECT_NEAR(seenInput[0], -1.0000305f, 1e-7);
    EXPECT_EQ(seenInput[1], 16384.0f / 32767.0f);
    int16_t first;
    std::memcpy(&first, d.Half(1, 0), 2);
    // The exact product is -8191.75, so truncation would give -8191 and fail here.
    EXPECT_EQ(first, int16_t(-8192)); // round(-0.25 * 32767)
    EXPECT_EQ(d.Half(2, 0)[0], 0) << "24-bit big-endian zero";
    EXPECT_EQ(d.Half(3, 0)[0], 0xAA) << "a channel without converters is skipped";
    EXPECT_EQ(d.OutFloat(4, 0, 7), 0.5f);
    EXPECT_EQ(d.Half(1, 1)[0], 0xAA) << "only the half of this switch is written";
    EXPECT_EQ(d.outputReady, 1);
    // The second switch: what the handler leaves alone keeps the previous block.
    d.Pump(1, false);
    EXPECT_EQ(calls, 2);
    // Half 1 had never been written before, yet it holds 0.5: the handler's float block is shared
    // by both halves and is converted again at each switch.
    EXPECT_EQ(d.OutFloat(4, 1, 0), 0.5f);
    EXPECT_EQ(d.outputReady, 2);
    // The position is that of the block's first sample, so it starts at 0 and grows by the buffer
    // size of 8.
    EXPECT_EQ(positions, (std::vector<int64_t>{0, 8}));
    // Eight 16-bit samples take 16 bytes, so byte 16 is the first one beyond the half and must
    // keep the fake's fill value.
    for (int h = 0; h < 2; ++h)
        EXPECT_EQ(d.Half(1, h)[8 * 2], 0xAA) << "nothing written past the half";
}

TEST(AsioHost, StoppingClearsEveryHalfOfItsSize)
{
    FakeConfig cfg;
    cfg.inputs = 2;
    cfg.outputs = 2;
    cfg.sampleType = ASIOSTInt24LSB;
    cfg.minSize = cfg.maxSize = cfg.preferred = 512;
    FakeDrivers drivers(1, cfg);
    TASIOHost host(&drivers.Registry());
    host.SetDriverIndex(0);
    host.SetActive(true);
    FakeAsioDriver& d = *FakeAsioDriver::Last();
    host.SetActive(false);
    EXPECT_FALSE(host.Active());
    // Channels 0 and 1 are the inputs and 2 and 3 the outputs, so stopping clears the input halves
    // as well.
    for (std::size_t ch = 0; ch < 4; ++ch)
        for (int h = 0; h < 2; ++h) {
            const uint8_t* b = d.Half(ch, h);
            // 512 samples of 3 bytes make 1536. The clearing must use the size of the sample type:
            // 4 bytes a sample would run past the half, 2 would leave old sound in it.
            EXPECT_EQ(std::count(b, b + 1536, 0), 1536) << ch;
            EXPECT_EQ(b[1536], 0xAA) << "1536 bytes and no more";
        }
    const auto calls = d.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 1);
}

TEST(AsioHost, FailuresOfTheDriver)
{
    std::vector<std::string> boxes;
    // Shared by the first and last blocks, so boxes keeps growing across them. The two blocks
    // between do not set it.
    const auto box = [&](const std::string& text, const std::string& caption) { boxes.push_back(caption + ": " + text); };
    {
        FakeConfig cfg;
        cfg.initResult = -1;
        FakeDrivers drivers(1, cfg);
        TASIOHost host(&drivers.Registry());
        host.ErrorBox = box;
        bool changed = false;
        host.OnDriverChanged = [&] { changed = true; };
        host.SetDriverIndex(0);
        EXPECT_FALSE(host.HasDriver());
        // A driver whose init fails never becomes the current one, so listeners hear of no change.
        EXPECT_FALSE(changed);
        EXPECT_EQ(boxes, (std::vector<std::string>{"ASIO: ASIO Driver Failed!"}));
        host.SetActive(true);
        EXPECT_FALSE(host.Active());
    }
    {
        FakeConfig cfg;
        cfg.startFails = true;
        FakeDrivers drivers(1, cfg);
        TASIOHost host(&drivers.Registry());
        host.SetDriverIndex(0);
        host.SetActive(true);
        EXPECT_FALSE(host.Active());
        const auto calls = FakeAsioDriver::Last()->Calls();
        EXPECT_EQ(calls.back(), "Stop") << "a driver that did not start is stopped";
    }
    {
        FakeConfig cfg;
        cfg.startThrows = true;
        cfg.minSize = cfg.maxSize = cfg.preferred = 128;
        cfg.rate = 48000;
        FakeDrivers drivers(1, cfg);
        TASIOHost host(&drivers.Registry());
        host.SetDriverIndex(0);
        EXPECT_EQ(host.SampleRate(), 48000);
        host.SetActive(true);
        EXPECT_FALSE(host.Active());
        // Opening had accepted 128 frames and 48000 Hz. An exception from start discards both, and
        // the host is back at its defaults of 2048 and 44100.
        EXPECT_EQ(host.BufferSize(), 2048u);
        EXPECT_EQ(host.SampleRate(), 44100);
    }
    {
        FakeDrivers drivers(1);
        TASIOHost host(&drivers.Registry());
        // The factory yields no object, which has to be handled like a failed init. It must be
        // registered before SetDriverIndex, where the driver is created.
        RegisterAsioDriver(FakeClsid(0), [] { return std::unique_ptr<IAsioDriver>(); });
        host.ErrorBox = box;
        host.SetDriverIndex(0);
        EXPECT_FALSE(host.HasDriver());
        EXPECT_EQ(boxes.size(), 2u);
    }
}

// A reset request from the driver's thread: silence until the control thread has opened the
// driver again; then it runs as before.
TEST(AsioHost, ResetRequestReopensOnTheControlThread)
{
    FakeConfig cfg;
    cfg.minSize = cfg.maxSize = cfg.preferred = 16;
    FakeDrivers drivers(1, cfg);
    TASIOHost host(&drivers.Registry());
    int calls = 0, resets = 0;
    host.OnBufferSwitch32 = [&](TASIOHost& h, float* const*, float* const* out) {
        ++calls;
        std::fill(out[0], out[0] + h.BufferSize(), 0.75f);
    };
    host.OnReset = [&] { ++resets; };
    host.SetDriverIndex(0);
    host.SetActive(true);
    FakeAsioDriver* first = FakeAsioDriver::Last();
    // Copied now because delivering the notice replaces the driver, after which first must not be
    // used any more.
    const int firstSerial = first->serial;
    first->Pump(1);
    EXPECT_EQ(first->OutFloat(2, 0, 3), 0.75f);

    // Changed before the message is sent, so that the re-open finds 32 as the only size on offer.
    drivers.Config().preferred = drivers.Config().minSize = drivers.Config().maxSize = 32;
    EXPECT_EQ(first->Message(kAsioBufferSizeChange, 32), 1);
    // The old driver keeps switching until the notice is delivered. Its half is filled with zeros
    // and the handler is not called, as the block size is about to change.
    first->Pump(1);
    EXPECT_EQ(calls, 1) << "no block for the old buffers";
    EXPECT_EQ(first->OutFloat(2, 1, 3), 0.0f);

    // The re-open runs inside this call, on the thread of the test, and it restores the active
    // state without another SetActive.
    EXPECT_EQ(drivers.DeliverNotices(host), 1);
    EXPECT_EQ(resets, 1);
    FakeAsioDriver* second = FakeAsioDriver::Last();
    ASSERT_NE(second->serial, firstSerial);
    EXPECT_TRUE(host.Active());
    EXPECT_EQ(host.BufferSize(), 32u);
    second->Pump(1);
    EXPECT_EQ(calls, 2);
    // Frame 31 is the last of the new block and lies outside the old 16, so the handler saw the
    // new size.
    EXPECT_EQ(second->OutFloat(2, 0, 31), 0.75f);
}

TEST(AsioHost, OutputChannelInfoForTheSettingsList)
{
    FakeConfig cfg;
    cfg.outputs = 5;
    FakeDrivers drivers(1, cfg);
    TASIOHost host(&drivers.Registry());
    TASIOChannelInfo info;
    std::strcpy(info.name, "untouched");
    // With no driver open the caller's struct is left as it was, so callers must fill it
    // beforehand if they show it.
    host.GetOutputChannelInfo(0, info);
    EXPECT_STREQ(info.name, "untouched");
    host.SetDriverIndex(0);
    host.GetOutputChannelInfo(4, info);
    EXPECT_STREQ(info.name, "Out 5");
    // Valid channels are 0 to 4. For 5 and for -1 the struct keeps the answer of the previous good
    // call.
    host.GetOutputChannelInfo(5, info);
    EXPECT_STREQ(info.name, "Out 5");
    host.GetOutputChannelInfo(-1, info);
    EXPECT_EQ(info.channel, 4);
    EXPECT_EQ(host.OutputChannelCount() / 2, 2) << "five outputs make two pairs";
}
