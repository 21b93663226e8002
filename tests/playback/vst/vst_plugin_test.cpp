// The plug-in object: loading and entry points, the open sequence and the floating-point step,
// wrapper fallbacks, processing with and without the replacing call, events, misbehaving plug-ins.
#include "VstFixtures.h"
#include "plugins/FixtureExports.h"
#include "playback/vst/VstPlugIn.h"

#include <atomic>
#include <cfenv>
#include <filesystem>
#include <thread>
#include <vector>

using namespace playback::vst;
using vsttest::Fixture;

namespace {

using fixture::CallLogEntry;

// Drives fixture plug-ins through the plug-in object and checks both its answers and what each
// plug-in saw. A plug-in is added to a host, loaded, opened and then used, in that order; some
// tests leave steps out to reach the fallbacks. The fixtures record calls and events, which the
// tests read through functions exported by the same libraries, as GainLog does for the gain
// fixture. A library can stay loaded from one test to the next, so a record is cleared before its
// entries are counted.
std::vector<CallLogEntry> GainLog()
{
    int count = 0;
    auto log = vsttest::FixtureExport<fixture::LogFn>("gain", "cvtest_log");
    // Without the export the result is an empty log, so a caller's comparison fails instead of a
    // null function being called.
    if (!log) return {};
    const CallLogEntry* entries = log(&count);
    return {entries, entries + count};
}

// Stereo buffers of one block.
struct Buffers
{
    // The pointers are taken once the channel vectors have their final size. They refer to this
    // object's own samples, so resizing a channel or copying a Buffers would leave them pointing
    // elsewhere; the tests build each one in place.
    explicit Buffers(int channels, int frames, float value = 0)
        : data(size_t(channels), std::vector<float>(size_t(frames), value))
    {
        for (auto& c : data)
            ptrs.push_back(c.data());
    }
    float** p() { return ptrs.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

class VstPlugInTest : public vsttest::VstTest
{
  protected:
    TVstHost host;
    // A reference into the host's list. Tests add further plug-ins and go on using this one, so
    // Add must not move those already there. The host is declared first because this initializer
    // needs it.
    TVstPlugIn& plugIn = host.VstPlugIns().Add();
};

TEST_F(VstPlugInTest, EntryPointsAndRecords)
{
    struct Case
    {
        const char* file;
        bool loads, opens;
    };
    const Case cases[] = {
        {"gain", true, true},        // "VSTPluginMain" only
        {"mainonly", true, true},    // "main" only
        {"synth", true, true},       // both
        {"noentry", false, false},   // neither
        {"nullentry", false, false}, // entry gives no record
        {"badmagic", true, false},   // record with the wrong magic: the library stays loaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new plug-in for each case, so the -1 counts after a failed load cannot be hidden by a
        // record from the case before.
        TVstPlugIn& p = host.VstPlugIns().Add();
        EXPECT_EQ(p.Load(Fixture(c.file)), c.loads);
        if (!c.loads) {
            EXPECT_EQ(p.VstEffect(), nullptr);
            EXPECT_EQ(p.numInputs(), -1);
            EXPECT_EQ(p.numOutputs(), -1);
            EXPECT_EQ(p.uID(), "");
        }
        // Open is also called after a failed load, where it has to answer false rather than use a
        // record that does not exist.
        EXPECT_EQ(p.Open(), c.opens);
    }
    EXPECT_FALSE(plugIn.Load("/nonexistent/plug-in.so"));
    EXPECT_EQ(plugIn.VstEffect(), nullptr);
    EXPECT_EQ(plugIn.numInputs(), -1);
}

TEST_F(VstPlugInTest, OpenSendsItsCallsInOrderUnderTheHostsFloatingPointState)
{
    ASSERT_TRUE(plugIn.Load(Fixture("gain")));
    EXPECT_TRUE(plugIn.Active());
    EXPECT_EQ(plugIn.uID(), "CvGn");
    EXPECT_FALSE(plugIn.isSynth);
    EXPECT_FALSE(plugIn.hasProgChunks);
    // The library stays loaded between tests: its record starts with this open.
    if (auto clear = vsttest::FixtureExport<void (*)()>("gain", "cvtest_log_clear")) clear();
    // Rounding down differs from what the plug-in should see. A call made without switching the
    // state would show up in the log's control words.
    std::fesetround(FE_DOWNWARD); // the caller's own state must come back
    ASSERT_TRUE(plugIn.Open());
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // Back to the usual mode before the remaining checks, and so that later tests in the same
    // process do not inherit downward rounding.
    std::fesetround(FE_TONEAREST);
    std::vector<int32_t> opcodes;
    for (const CallLogEntry& e : GainLog()) {
        opcodes.push_back(e.opcode);
#if defined(__x86_64__)
        // The mask leaves out the sticky exception flags in the lowest bits, which ordinary
        // arithmetic can set at any time.
        EXPECT_EQ(e.mxcsr & 0x7F80u, 0x1F80u) << "all masked, round to nearest, no flush to zero";
        EXPECT_EQ(e.x87 & 0x0F3Fu, 0x033Fu) << "all masked, 64-bit precision, round to nearest";
#endif
    }
    const std::vector<int32_t> expected = {effOpen,         effCanDo,         effSetSampleRate,
                                           effSetBlockSize, effSetBypass,     effGetVstVersion,
                                           effGetPlugCategory, effMainsChanged};
    EXPECT_EQ(opcodes, expected);
    const std::vector<CallLogEntry> log = GainLog();
    // The indexes follow the expected order above: 2 is the sample rate, 3 the block size, 4 the
    // bypass switched off and 7 the mains switched on.
    EXPECT_EQ(log[2].opt, 44100.0f);
    EXPECT_EQ(log[3].value, 2048);
    EXPECT_EQ(log[4].value, 0);
    EXPECT_EQ(log[7].value, 1);
    EXPECT_EQ(plugIn.VstVersion(), 2400);
    EXPECT_EQ(plugIn.PlugCategory(), vpcEffect);
    EXPECT_EQ(plugIn.numParams(), 2);
    EXPECT_EQ(plugIn.numPrograms(), 3);
}

TEST_F(VstPlugInTest, WrappersAnswerTheirFallbacksWhenNotActive)
{
    // Nothing is loaded here. The program calls answer -1 because 0 is a valid program index,
    // while texts come back empty and the category, parameter and options calls answer 0.
    EXPECT_EQ(plugIn.CallDispatcher(effIdentify, 0, 0, nullptr, 0), -1);
    EXPECT_EQ(plugIn.GetProgram(), -1);
    EXPECT_EQ(plugIn.ProgramNr(), -1);
    EXPECT_EQ(plugIn.GetProgramName(), "");
    EXPECT_EQ(plugIn.GetEffectName(), "");
    EXPECT_EQ(plugIn.GetVstVersion(), -1);
    EXPECT_EQ(plugIn.GetPlugCategory(), 0);
    std::string name = "x";
    EXPECT_EQ(plugIn.GetProgramNameIndexed(0, 0, name), -1);
    TMidiProgramName record;
    EXPECT_EQ(plugIn.GetMidiProgramName(record), 0);
    EXPECT_EQ(plugIn.GetParameter(0), 0.0f);
    EXPECT_EQ(plugIn.EffectOptions(), 0);
    EXPECT_FALSE(plugIn.EditGetRect());
    Buffers io(2, 16);
    plugIn.ProcessReplacing(io.p(), io.p(), 16); // no record: nothing happens
}

TEST_F(VstPlugInTest, TextWrappersTakeTheBufferByEachOpcodesRule)
{
    // This fixture's answers and buffer contents disagree on purpose, which separates the two
    // rules: the effect name counts only with a nonzero answer, the program and parameter texts
    // are taken from the buffer regardless.
    ASSERT_TRUE(plugIn.Load(Fixture("prober")));
    ASSERT_TRUE(plugIn.Open());
    EXPECT_EQ(plugIn.GetEffectName(), "") << "answer 0: no text even with a filled buffer";
    EXPECT_EQ(plugIn.GetProgramName(), "Said yes") << "program and parameter texts whatever the answer";
    EXPECT_EQ(plugIn.GetParamName(0), "Said zero");

    TVstPlugIn& gain = host.VstPlugIns().Add();
    ASSERT_TRUE(gain.Load(Fixture("gain")) && gain.Open());
    EXPECT_EQ(gain.GetEffectName(), "CV Gain");
    EXPECT_EQ(gain.GetVendorString(), "Corvalune Tests");
    EXPECT_EQ(gain.GetProductString(), "Gain Fixture");
    EXPECT_EQ(gain.GetParamName(1), "Mix");
    EXPECT_EQ(gain.GetParamLabel(0), "x");
    gain.SetProgram(1);
    EXPECT_EQ(gain.GetProgram(), 1);
    EXPECT_EQ(gain.GetProgramName(), "Half");
    EXPECT_EQ(gain.GetParamDisplay(0), "0.50");
    gain.SetProgramName(std::string(300, 'n')); // longer than any plug-in buffer: cut, not overrun
    EXPECT_EQ(gain.GetProgramName(), std::string(31, 'n'));
    // Program 2 is read by its index while program 1 is the current one; indexes start at 0.
    std::string indexed;
    EXPECT_EQ(gain.GetProgramNameIndexed(0, 2, indexed), 1);
    EXPECT_EQ(indexed, "Mute");
}

TEST(EffOptions2String, NamesTheSetFlags)
{
    // 0x0111 has bits 0, 4 and 8 set, and the names come out from the lowest bit up.
    EXPECT_EQ(EffOptions2String(0x0111), "HasEditor, CanReplacing, IsSynth");
    EXPECT_EQ(EffOptions2String(0), "");
    EXPECT_EQ(EffOptions2String(0x10C0 | 0x20), "ProgramChunks") << "bits 6, 7 and 12 give nothing";
    // Twelve bits are set but ten names appear, since bits 6 and 7 have none.
    EXPECT_EQ(EffOptions2String(0x0FFF),
              "HasEditor, HasClip, HasVU, CanMono, CanReplacing, ProgramChunks, IsSynth, NoSoundInStop, "
              "ExtIsAsync, ExtHasBuffer");
}

TEST_F(VstPlugInTest, ProcessingWithAndWithoutTheReplacingCall)
{
    constexpr int frames = 3000; // more than the block size: the scratch is used in pieces
    struct Case
    {
        const char* file;
        float replacing; // output of ProcessReplacing over outputs holding 1, input 0.5
        float accumulating;
    };
    // The gain is 1 by default, so replacing writes 0.5 over the old 1, and accumulating gives 1 +
    // 0.5 = 1.5. These values are exact in binary, which allows comparing with EXPECT_EQ.
    const Case cases[] = {
        {"gain", 0.5f, 1.5f},      // replacing only: the accumulating call goes through scratch
        {"noreplace", 0.5f, 1.5f}, // accumulating only: replacing clears and accumulates
        {"noprocess", 1.0f, 1.0f}, // neither: outputs untouched, nothing crashes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TVstPlugIn& p = host.VstPlugIns().Add();
        ASSERT_TRUE(p.Load(Fixture(c.file)) && p.Open());
        Buffers in(2, frames, 0.5f), out(2, frames, 1.0f);
        p.ProcessReplacing(in.p(), out.p(), frames);
        // Frame 2999 lies beyond the first 2048 frames, so it is right only if the later piece is
        // processed too and at the right offset.
        EXPECT_EQ(out.data[1][frames - 1], c.replacing);
        Buffers out2(2, frames, 1.0f);
        p.Process(in.p(), out2.p(), frames);
        EXPECT_EQ(out2.data[0][0], c.accumulating);
        EXPECT_EQ(out2.data[1][frames - 1], c.accumulating);
    }
}

TEST_F(VstPlugInTest, ManyOutputsAndInPlaceBuffers)
{
    ASSERT_TRUE(plugIn.Load(Fixture("wide")) && plugIn.Open());
    EXPECT_EQ(plugIn.numOutputs(), 64);
    Buffers in(2, 64, 0.25f), out(64, 64, 9.0f);
    // The outputs start at 9, so the 0 expected in channel 63 shows that it was written and not
    // just left alone.
    plugIn.ProcessReplacing(in.p(), out.p(), 64);
    EXPECT_EQ(out.data[1][10], 0.25f);
    EXPECT_EQ(out.data[63][10], 0.0f);
    Buffers same(2, 64, 0.5f);
    TVstPlugIn& gain = host.VstPlugIns().Add();
    ASSERT_TRUE(gain.Load(Fixture("gain")) && gain.Open());
    gain.SetParameter(0, 2.0f);
    // Input and output are the same memory: 0.5 times a gain of 2 must give 1, with no clearing of
    // the output before the input is read.
    gain.ProcessReplacing(same.p(), same.p(), 64);
    EXPECT_EQ(same.data[0][5], 1.0f);
}

TEST_F(VstPlugInTest, ExceptionsFromPlugInsBecomeFallbacks)
{
    ASSERT_TRUE(plugIn.Load(Fixture("throw")));
    ASSERT_TRUE(plugIn.Open());
    EXPECT_EQ(plugIn.VstVersion(), 0) << "a failing dispatcher call answers 0";
    EXPECT_EQ(plugIn.GetEffectName(), "");
    // The calls without a check count as well: an exception that got past the wrapper would fail
    // the test here.
    plugIn.SetProgram(2);
    Buffers io(2, 32);
    plugIn.ProcessReplacing(io.p(), io.p(), 32);
    plugIn.Process(io.p(), io.p(), 32);
    plugIn.SetParameter(0, 1);
    EXPECT_EQ(plugIn.GetParameter(0), 0.0f);
}

TEST_F(VstPlugInTest, EventsReachTheInstrument)
{
    ASSERT_TRUE(plugIn.Load(Fixture("synth")) && plugIn.Open());
    EXPECT_TRUE(plugIn.isSynth);
    EXPECT_TRUE(plugIn.hasProgChunks);
    EXPECT_EQ(plugIn.numInputs(), 0);
    if (auto clear = vsttest::FixtureExport<void (*)()>("synth", "cvtest_events_clear")) clear();
    TVstMidiEvent on, on2;
    on.MidiData[0] = 0x90, on.MidiData[1] = 60, on.MidiData[2] = 127;
    on2.MidiData[0] = 0x91, on2.MidiData[1] = 64, on2.MidiData[2] = 127, on2.DeltaFrames = 7;
    TVstEventsN<128> block;
    block.numEvents = 2;
    // The block holds pointers only, so both events must stay alive until ProcessEvents has
    // returned.
    block.events[0] = reinterpret_cast<TVstEvent*>(&on);
    block.events[1] = reinterpret_cast<TVstEvent*>(&on2);
    EXPECT_EQ(plugIn.ProcessEvents(reinterpret_cast<TVstEvents*>(&block)), 1);
    Buffers out(2, 8);
    // Null inputs are accepted here because the instrument has no input channels.
    plugIn.ProcessReplacing(nullptr, out.p(), 8);
    // Two notes at full velocity give 2.0 already in frame 0, although the second has an offset of
    // 7. The offset is therefore checked in the recorded events below.
    EXPECT_FLOAT_EQ(out.data[0][0], 2.0f);
    int count = 0;
    const fixture::SeenEvent* seen = vsttest::FixtureExport<fixture::EventsFn>("synth", "cvtest_events")(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(seen[1].deltaFrames, 7);
    EXPECT_EQ(seen[1].data[0], 0x91);
    TMidiProgramName name;
    // The index is set by the caller and selects the program whose name the plug-in fills in.
    name.thisProgramIndex = 5;
    EXPECT_GT(plugIn.GetMidiProgramName(name), 0);
    EXPECT_STREQ(name.name, "Sound 5");
}

TEST_F(VstPlugInTest, TwoInstancesOfOneFileAndReloads)
{
    TVstPlugIn& second = host.VstPlugIns().Add();
    ASSERT_TRUE(plugIn.Load(Fixture("gain")) && plugIn.Open());
    ASSERT_TRUE(second.Load(Fixture("gain")) && second.Open());
    auto instances = vsttest::FixtureExport<fixture::CountFn>("gain", "cvtest_instances");
    EXPECT_EQ(instances(), 2);
    plugIn.SetParameter(0, 0.25f);
    // The other instance keeps its default of 1, so the two share the library but not their
    // parameters.
    EXPECT_EQ(second.GetParameter(0), 1.0f);
    second.Close();
    EXPECT_EQ(instances(), 1);
    // Closed and unloaded differ: after Close the counts are 0, after UnLoad they are -1.
    EXPECT_EQ(second.numOutputs(), 0);
    EXPECT_TRUE(second.Open()) << "a closed plug-in loads again";
    plugIn.UnLoad();
    EXPECT_EQ(plugIn.numInputs(), -1);
    EXPECT_EQ(plugIn.Version(), -1);
}

// Parameters are set from the GUI thread while the engine thread processes.
TEST(VstThreads, ParametersWhileProcessing)
{
    TVstHost host;
    TVstPlugIn& p = host.VstPlugIns().Add();
    ASSERT_TRUE(p.Load(Fixture("gain")) && p.Open());
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        Buffers in(2, 256, 0.5f), out(2, 256);
        while (!stop.load()) {
            // A refused block is skipped whole. EndBlock belongs only to a TryBeginBlock that
            // succeeded.
            if (!p.TryBeginBlock()) continue;
            p.ProcessReplacing(in.p(), out.p(), 256);
            p.EndBlock();
            host.UpdateVstTimeInfo(256);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Runs through 0, 0.5 and 1. No value is checked; what matters is that both threads get to
        // the end.
        p.SetParameter(0, float(i % 3) / 2);
        (void)p.GetParameter(0);
        if (i % 200 == 0) p.SetProgram(i % 3); // state change: waits for the block to end
    }
    stop = true;
    // The thread uses the host and the plug-in by reference, so it must finish before they are
    // destroyed.
    engine.join();
}

} // namespace
