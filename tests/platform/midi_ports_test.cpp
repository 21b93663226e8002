/*
 * Drives MidiOutPort and MidiInPort against real JACK peers. Each test opens an RtMidi virtual
 * port on the server the fixture started, looks it up by name in the list reported by the code
 * under test, opens that index and compares the bytes that cross. The virtual port has to be open
 * before the lookup, or the list has no entry to find. Messages arrive on another thread, so
 * callbacks push them into an Inbox and the test thread waits there for a given number.
 */
#include "platform/Event.h"
#include "platform/MidiPorts.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <RtMidi.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// A private JACK server with the dummy driver, for as long as the fixture lives.
class MidiPorts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Start answers with an empty string on success and a reason otherwise, so a machine that
        // cannot run the server reports skipped tests instead of failures.
        if (const std::string why = jack_.Start("cvtest", 256); !why.empty()) GTEST_SKIP() << why;
    }
    // GoogleTest runs this even after a skip in SetUp, so Stop is also called when Start did not
    // succeed.
    void TearDown() override { jack_.Stop(); }

    // Collects messages delivered on another thread.
    struct Inbox
    {
        std::mutex mutex;
        std::vector<Bytes> messages;
        // Auto-reset: one Wait consumes the signal, and several quick Adds may leave just one.
        // WaitFor therefore counts the stored messages, never the wake-ups.
        Event arrived{false};
        void Add(Bytes b)
        {
            {
                // The lock ends before Set, so the woken thread does not run straight into a held
                // mutex.
                std::lock_guard lock(mutex);
                messages.push_back(std::move(b));
            }
            arrived.Set();
        }
        // Returns a copy of everything received so far once at least count messages are there. On
        // a timeout it returns what did arrive, so the caller's comparison fails and shows it.
        // WaitFor(0) is a plain snapshot.
        std::vector<Bytes> WaitFor(std::size_t count)
        {
            for (auto until = std::chrono::steady_clock::now() + 30s; // only a hang reaches it
                 std::chrono::steady_clock::now() < until;) {
                {
                    std::lock_guard lock(mutex);
                    if (messages.size() >= count) return messages;
                }
                // An Add between the check above and this line leaves the event set, so the wait
                // returns at once. The short limit lets the loop look at its deadline again.
                arrived.Wait(100ms);
            }
            std::lock_guard lock(mutex);
            return messages;
        }
    };

    // Matches a part of the name, since the listed names may carry more than the port's own. The
    // first match wins. Callers must rule out -1 before the cast to unsigned, which would turn it
    // into a huge index.
    static int IndexOf(const std::vector<std::string>& names, const std::string& part)
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    testsupport::JackServer jack_;
};

} // namespace

TEST_F(MidiPorts, MidiOutPortSendsShortAndSysExMessages)
{
    // Declared before the probe so that it is destroyed after it; the callback holds a bare
    // pointer to it.
    Inbox inbox;
    RtMidiIn probe(RtMidi::UNIX_JACK, "probe");
    // RtMidi drops SysEx unless told otherwise, and the third expected message is one.
    probe.ignoreTypes(false, false, false);
    probe.setCallback([](double, std::vector<unsigned char>* m,
                         void* box) { static_cast<Inbox*>(box)->Add(Bytes(m->begin(), m->end())); },
                      &inbox);
    probe.openVirtualPort("probe-in");

    int index = IndexOf(MidiOutPortNames(), "probe-in");
    ASSERT_GE(index, 0);
    MidiOutPort out;
    EXPECT_FALSE(out.Open(100000));
    EXPECT_FALSE(out.Error().empty());
    EXPECT_FALSE(out.SendShort(0x90, 60, 100)); // not open
    ASSERT_TRUE(out.Open(static_cast<unsigned>(index))) << out.Error();

    const Bytes sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_FALSE(out.SendShort(0x3C, 1, 2));                     // not a status byte
    EXPECT_FALSE(out.SendSysEx(sysex.data(), sysex.size() - 1)); // no end byte
    EXPECT_TRUE(out.SendShort(0x93, 60, 100));
    EXPECT_TRUE(out.SendShort(0xC3, 5, 99)); // program change: one data byte
    EXPECT_TRUE(out.SendSysEx(sysex.data(), sysex.size()));
    // The two refused messages must leave no trace, and the program change arrives as two bytes,
    // without the 99.
    EXPECT_EQ(inbox.WaitFor(3), (std::vector<Bytes>{{0x93, 60, 100}, {0xC3, 5}, sysex}));
    out.Close();
    EXPECT_FALSE(out.IsOpen());
}

// Closing a port while its messages are still on their way, again and again: every message sent
// arrives or the close drops it, nothing is read after the port is gone, and a message too long to
// ever fit is refused instead of waiting forever.
TEST_F(MidiPorts, MidiOutPortSurvivesRepeatedOpenSendClose)
{
    Inbox inbox;
    RtMidiIn probe(RtMidi::UNIX_JACK, "probe");
    probe.setCallback([](double, std::vector<unsigned char>* m,
                         void* box) { static_cast<Inbox*>(box)->Add(Bytes(m->begin(), m->end())); },
                      &inbox);
    probe.openVirtualPort("probe-in");
    const int index = IndexOf(MidiOutPortNames(), "probe-in");
    ASSERT_GE(index, 0);

    MidiOutPort out;
    // 40 rounds of 50 notes make 2000 messages. The probe port stays open throughout, so the index
    // found once remains usable.
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(out.Open(static_cast<unsigned>(index))) << round << ": " << out.Error();
        for (uint8_t note = 0; note < 50; ++note)
            ASSERT_TRUE(out.SendShort(0x90, note, 1)) << out.Error();
        out.Close();
    }
    ASSERT_TRUE(out.Open(static_cast<unsigned>(index))) << out.Error();
    // Well formed apart from its length: F0, data bytes below 0x80, F7. Only the size can be the
    // cause of the refusal.
    Bytes huge(20000, 0x11);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    EXPECT_FALSE(out.SendSysEx(huge.data(), huge.size()));
    EXPECT_FALSE(out.Error().empty());
    // The port still works after a refusal.
    EXPECT_TRUE(out.SendShort(0x80, 60, 0));
    const Bytes noteOff = {0x80, 60, 0};
    bool arrived = false;
    for (std::size_t seen = inbox.WaitFor(0).size(); !arrived;) {
        const auto got = inbox.WaitFor(seen + 1);
        if (got.size() <= seen) break; // waited in vain
        arrived = std::find(got.begin() + std::ptrdiff_t(seen), got.end(), noteOff) != got.end();
        seen = got.size();
    }
    EXPECT_TRUE(arrived);
}

TEST_F(MidiPorts, MidiInPortDeliversShortMessages)
{
    RtMidiOut source(RtMidi::UNIX_JACK, "source");
    source.openVirtualPort("source-out");
    int index = IndexOf(MidiInPortNames(), "source-out");
    ASSERT_GE(index, 0);

    Inbox inbox;
    MidiInPort in;
    // The index is valid here, so the empty callback alone makes Open fail.
    EXPECT_FALSE(in.Open(static_cast<unsigned>(index), nullptr));
    ASSERT_TRUE(in.Open(static_cast<unsigned>(index), [&](const uint8_t* d, std::size_t n) {
        inbox.Add(Bytes(d, d + n));
    })) << in.Error();
    std::this_thread::sleep_for(50ms); // let the connection settle
    // The SysEx goes out between the two short messages. Receiving exactly a and b shows that it
    // was left out without disturbing what follows.
    const Bytes a = {0xB0, 7, 100}, sysex = {0xF0, 0x41, 0x10, 0xF7}, b = {0x80, 60, 0};
    source.sendMessage(&a);
    source.sendMessage(&sysex);
    source.sendMessage(&b);
    EXPECT_EQ(inbox.WaitFor(2), (std::vector<Bytes>{a, b}));
    in.Close();
    source.sendMessage(&a);
    std::this_thread::sleep_for(50ms);
    // Two messages are already stored, so this returns at once. A size of 2 means nothing came
    // through after Close, for which the sleep allowed time.
    EXPECT_EQ(inbox.WaitFor(2).size(), 2u);
}
