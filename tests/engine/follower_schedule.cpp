/*
 * Plays short event lists through TPlayRealtime on a virtual clock and compares the MIDI messages
 * and their millisecond times with exact lists. SetupFor ties a list to a recording port and a
 * message bus, the follower works on them between Start and Join, and the tests read port, bus and
 * host only after that. Clock, port, bus and host are declared before the follower because it
 * keeps using them while it runs. At the opening tempo 96 ticks last 500 ms, which gives the
 * expected times. The lyric text rules are checked by direct calls, without a follower.
 */
#include "follower_fixture.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace followertest;

namespace {
// Join waits without a deadline, so the setup must come to an end by itself, through evEnd or a
// stop tick; an endless loop would hang here. The port is emptied after Join, when the follower
// adds nothing more.
std::vector<Sent> RunToEnd(FollowerSetup setup, VirtualClock& clock, RecordingMidiOut& out,
                           FollowerHost& host)
{
    TPlayRealtime f(std::move(setup), host, clock);
    f.Start();
    f.Join();
    EXPECT_TRUE(f.Stopped());
    return out.Take();
}

// Keeps the matching messages in the order they were taken and drops the others of that take. A
// test that checks several kinds of message therefore works on one TakeAll list of its own.
std::vector<platform::Message> Posted(platform::QueueMessageBus& bus, uint32_t msg)
{
    std::vector<platform::Message> r;
    for (auto& m : bus.TakeAll())
        if (m.msg == msg) r.push_back(m);
    return r;
}
} // namespace

// A tempo change must affect only the ticks after it. The first 192 ticks take 1000 ms; from there
// 96 ticks take 250 ms, so tick 288 falls at 1250 ms and tick 432 at 1000 + 240 * 250 / 96 = 1625
// ms.
TEST(FollowerSchedule, NotesLeaveOnTimeAcrossATempoChange)
{
    const TEventArray list = {
        Ev(0, 0x90, 60, 100),
        Ev(96, 0x80, 60, 0),
        Ev(192, 0xFF, song::metaTempo, 0, 2, -1, 250000), // twice as fast from here on
        Ev(192, 0x90, 62, 90),
        Ev(288, 0x80, 62, 0),
        Ev(384, 0x90, 64, 80),
        Ev(432, 0x80, 64, 0),
        Ev(432, evEnd),
    };
    VirtualClock clock;
    RecordingMidiOut out(clock);
    platform::QueueMessageBus bus;
    CountingHost host;
    const auto sent = RunToEnd(SetupFor(list, &out, &bus), clock, out, host);
    const std::vector<Sent> expected = {
        {0, 2, 0x90, 60, 100},  {500, 2, 0x80, 60, 0},   {1000, 2, 0x90, 62, 90},
        {1250, 2, 0x80, 62, 0}, {1500, 2, 0x90, 64, 80}, {1625, 2, 0x80, 64, 0},
    };
    EXPECT_EQ(sent, expected);
    const auto tempo = Posted(bus, WM_TEMPOCHANGE);
    // An assertion rather than an expectation, since the lines below index the first element.
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_EQ(tempo[0].wParam, 250000);
    EXPECT_EQ(tempo[0].target, platform::WindowId::SynthForm);
    EXPECT_GT(host.activity, 0);
}

TEST(FollowerSchedule, MessageBytesOnTheExternalPort)
{
    TEventArray list = {
        Ev(0, 0xB0, 7, 99, 1, 16),    // channel 17 goes out on channel 1
        Ev(0, 0xC0, 0, 0, 1, 16, 1),  // program entry 1 of the track
        Ev(0, 0xD0, 0, 77, 1, 16),    // channel pressure: the pressure only
        Ev(0, 0xE0, 0, 0, 1, 16, 4096), // a signed bend goes out as 12288: low 7 bits, then high
        Ev(0, 0x90, 120, 100, 1, 16), // transposed to 132: not sent, nor its note-off
        Ev(0, 0x90, 60, 100, 1, 16),  Ev(96, 0x80, 120, 0, 1, 16), Ev(96, 0x80, 60, 0, 1, 16), Ev(96, evEnd),
    };
    VirtualClock clock;
    RecordingMidiOut out(clock);
    platform::QueueMessageBus bus;
    CountingHost host;
    auto setup = SetupFor(list, &out, &bus);
    // Shifts the keys by an octave: 60 leaves as 72, in the note-off as well, while 120 would
    // become 132, above the MIDI limit of 127.
    setup.tracks[1].Transpose = 12;
    // The program event carries an index into this list, not a program number: entry 1 makes the
    // port receive 42.
    setup.tracks[1].ProgPresets = {5, 42};
    const auto sent = RunToEnd(setup, clock, out, host);
    const std::vector<Sent> expected = {
        {0, 2, 0xB0, 7, 99},   {0, 2, 0xC0, 42, 0},   {0, 2, 0xD0, 77, 0}, {0, 2, 0xE0, 0, 96},
        {0, 2, 0x90, 72, 100}, {500, 2, 0x80, 72, 0},
    };
    EXPECT_EQ(sent, expected);
    // Taken once, because the counts and the check of the last message need the same complete
    // list.
    const auto all = bus.TakeAll();
    int controllers = 0, programs = 0;
    for (const auto& m : all) {
        if (m.msg == WM_CONTROLLERCHANGE) {
            ++controllers;
            // The controller number is in the low 16 bits and its value in the high 16 bits.
            EXPECT_EQ(m.lParam, 7 + 99 * 65536);
        }
        programs += m.msg == WM_PROGRAMCHANGE;
    }
    EXPECT_EQ(controllers, 1);
    EXPECT_EQ(programs, 1);
    EXPECT_EQ(all.back().msg, WM_KEYBOARDUPDATE);
    EXPECT_EQ(all.back().wParam, 1);
}

// Starting at tick 144 skips the note of ticks 0 to 96 completely, but the controller and program
// before it are still sent, at time 0. Times count from the start tick: the note at 192 is 48
// ticks away, so it sounds at 250 ms, and its end at 288 comes at 750 ms.
TEST(FollowerSchedule, SeekingPassesNotesButKeepsTheState)
{
    const TEventArray list = {
        Ev(0, 0x90, 60, 100), Ev(0, 0xB0, 10, 30),   Ev(48, 0xC0, 0, 0, 1, 0, 1),
        Ev(96, 0x80, 60, 0),  Ev(192, 0x90, 62, 90), Ev(288, 0x80, 62, 0),
        Ev(288, evEnd),
    };
    VirtualClock clock;
    RecordingMidiOut out(clock);
    platform::QueueMessageBus bus;
    CountingHost host;
    auto setup = SetupFor(list, &out, &bus);
    setup.PlayStartTick = 144;
    setup.tracks[1].ProgPresets = {0, 9};
    const auto sent = RunToEnd(setup, clock, out, host);
    const std::vector<Sent> expected = {
        {0, 2, 0xB0, 10, 30},
        {0, 2, 0xC0, 9, 0},
        {250, 2, 0x90, 62, 90},
        {750, 2, 0x80, 62, 0},
    };
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(host.programsWhileSeeking.size(), 1u) << "no message to the main window while seeking";
    // The host is told track 1 and entry 1, the index from the event; the preset number 9 goes to
    // the port only.
    EXPECT_EQ(host.programsWhileSeeking[0], std::make_pair(1, int32_t(1)));
    EXPECT_TRUE(Posted(bus, WM_PROGRAMCHANGE).empty());
}

// The loop count is the number of repeats after the first pass, so 1 gives two passes and 3 gives
// four. A pass sends two notes, four messages in all, and passes two beats.
TEST(FollowerSchedule, LoopCountPlaysTheRangeOneMoreTime)
{
    const TEventArray list = {
        Ev(0, evBeat, 0, 0, 0, -1, 1),  Ev(0, 0x90, 60, 100),  Ev(48, 0x80, 60, 0),
        Ev(96, evBeat, 0, 0, 0, -1, 2), Ev(96, 0x90, 62, 100), Ev(144, 0x80, 62, 0),
        Ev(192, 0x90, 64, 100),         Ev(240, 0x80, 64, 0),  Ev(240, evEnd),
    };
    for (int count : {1, 3}) {
        VirtualClock clock;
        RecordingMidiOut out(clock);
        platform::QueueMessageBus bus;
        CountingHost host;
        auto setup = SetupFor(list, &out, &bus);
        setup.loop = true;
        setup.loopCount = count;
        setup.PlayStopTick = 192; // the note at the stop tick is not part of the range
        TPlayRealtime f(setup, host, clock);
        f.Start();
        f.Join();
        const auto sent = out.Take();
        EXPECT_EQ(f.Passes(), count + 1);
        // Counting also proves that the note at tick 192 stays out, as it would add messages to a
        // pass. The indexing below relies on this size.
        ASSERT_EQ(sent.size(), std::size_t(4 * (count + 1))) << count;
        for (int pass = 0; pass <= count; ++pass) {
            // Every pass starts one range (1000 ms) after the previous one.
            EXPECT_EQ(sent[std::size_t(4 * pass)], (Sent{1000.0 * pass, 2, 0x90, 60, 100})) << pass;
            EXPECT_EQ(sent[std::size_t(4 * pass + 3)], (Sent{1000.0 * pass + 750, 2, 0x80, 62, 0})) << pass;
        }
        const auto beats = Posted(bus, WM_PLAYPOSITION);
        EXPECT_EQ(beats.size(), std::size_t(2 * (count + 1)));
    }
}

// Notes start every 96 ticks up to 672, and the stop tick moves to 288 while the follower is
// running. The notes at 0, 96 and 192 remain; the last one ends at tick 240, which is 1250 ms.
TEST(FollowerSchedule, AStopTickMovedDuringThePlayIsFollowed)
{
    TEventArray list;
    for (uint32_t k = 0; k < 8; ++k) {
        list.push_back(Ev(96 * k, 0x90, 60, 100));
        list.push_back(Ev(96 * k + 48, 0x80, 60, 0));
    }
    list.push_back(Ev(768, evEnd));
    struct MovingHost : CountingHost
    {
        TPlayRealtime* f = nullptr;
        void TrackActivity() override
        {
            if (++activity == 2) f->SetStopTick(288); // while the first note plays
        }
    } host;
    VirtualClock clock;
    RecordingMidiOut out(clock);
    platform::QueueMessageBus bus;
    TPlayRealtime f(SetupFor(list, &out, &bus), host, clock);
    // Must be set before Start, since TrackActivity calls through this pointer during the play.
    host.f = &f;
    f.Start();
    f.Join();
    const auto sent = out.Take();
    ASSERT_EQ(sent.size(), 6u) << "three notes before the new stop tick";
    EXPECT_EQ(sent.back(), (Sent{1250, 2, 0x80, 60, 0}));
}

// Lyric and plain text events both reach the window, each with the last value of its event (4,
// then 5) in wParam.
TEST(FollowerSchedule, LyricsAreSentToTheLyricsWindowInOrder)
{
    const TEventArray list = {
        Ev(0, 0xFF, song::metaLyric, 0, 2, -1, 4),
        Ev(0, 0x90, 60, 100),
        Ev(96, 0xFF, song::metaText, 0, 2, -1, 5),
        Ev(96, 0x80, 60, 0),
        Ev(192, 0xFF, song::metaLyric, 0, 2, -1, 6), // after the stop tick: not sung
        Ev(200, evEnd),
    };
    VirtualClock clock;
    RecordingMidiOut out(clock);
    platform::QueueMessageBus bus;
    CountingHost host;
    FollowerSetup setup = SetupFor(list, &out, &bus);
    setup.PlayStopTick = 150;
    RunToEnd(setup, clock, out, host);
    const auto sung = Posted(bus, WM_SHOWLYRIC);
    ASSERT_EQ(sung.size(), 2u);
    EXPECT_EQ(sung[0].target, platform::WindowId::Lyrics);
    EXPECT_EQ(sung[0].wParam, 4);
    EXPECT_EQ(sung[1].wParam, 5);
}

// A leading slash or backslash starts a new line and is not shown, even after a space, while an
// ordinary leading space is kept. Texts starting with @ or % show nothing. A lone space is shown
// but gives no text to mark.
TEST(FollowerSchedule, LyricTextRules)
{
    struct Case
    {
        const char* text;
        const char* shown;
        bool newLine;
        const char* marked;
    };
    const Case cases[] = {
        {"Hel", "Hel", false, "Hel"},     {"/lo", "lo", true, "lo"},       {" \\world", "world", true, "world"},
        {"<", "", true, ""},              {" x", " x", false, " x"},       {" ", " ", false, ""},
        {"@KMIDI KARAOKE", "", false, ""}, {"%comment", "", false, ""},    {"", "", false, ""},
    };
    for (const Case& c : cases) {
        // Starts as true so that the cases expecting false prove that the function writes the
        // flag.
        bool newLine = true;
        EXPECT_EQ(LyricDisplayText(c.text, newLine), c.shown) << c.text;
        EXPECT_EQ(newLine, c.newLine) << c.text;
        EXPECT_EQ(LyricMarkText(c.text), c.marked) << c.text;
    }
}
