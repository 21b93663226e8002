// Real plug-ins from Debian's packages (lsp-plugins-vst, dragonfly-reverb-vst, dpf-plugins-vst,
// amsynth): entry points, identity, processing noise in place and in separate buffers, an exact
// delay, two instances of one file, a mono instrument. Skipped when a package is not installed.
#include "VstFixtures.h"
#include "playback/vst/VstPlugIn.h"

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace playback::vst;

namespace {

// Runs installed plug-ins through the host's own classes, from loading a file to reading
// parameters and processing audio. Each test first skips if a file it opens is absent, then gets
// its plug-in from the fixture's Open, which adds it to the host's list, loads it and opens it.
// Audio travels in Blocks, one buffer per channel, passed as pointer arrays to ProcessReplacing.
// Results are judged by the samples that come back or by the parameter text the plug-in reports.
const std::string kLspCompDelay = std::string(vsttest::kLspFolder) + "comp-delay-mono.so";
const std::string kLspCore = std::string(vsttest::kLspFolder) + "lsp-plugins-vst2-1.2.5.so";
const std::string kDragonfly = std::string(vsttest::kLxvstFolder) + "DragonflyRoomReverb-vst.so";
const std::string kAmsynth = std::string(vsttest::kVstFolder) + "amsynth_vst.so";
const std::string kKars = std::string(vsttest::kVstFolder) + "Kars-vst.so";

// Linear search for the exact name; the first match wins and -1 means there is none, so check the
// index before using it.
int FindParam(TVstPlugIn& p, const std::string& name)
{
    for (int i = 0; i < p.numParams(); ++i)
        if (p.GetParamName(i) == name) return i;
    return -1;
}

// ptrs points into the buffers of data, so a Block must not be copied or have its channels
// resized: the pointers would still refer to the old buffers. All samples start at zero.
struct Block
{
    Block(int channels, int frames) : data(size_t(channels), std::vector<float>(size_t(frames)))
    {
        for (auto& c : data)
            ptrs.push_back(c.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
};

bool AllFinite(const Block& b)
{
    for (const auto& c : b.data)
        for (float v : c)
            if (!std::isfinite(v)) return false;
    return true;
}

class DebianPlugIns : public vsttest::VstTest
{
  protected:
    TVstHost host;
    // The reference belongs to the host's list and is held across later calls, so adding a plug-in
    // must not move those already there. A failed load or open is recorded, but the test goes on.
    TVstPlugIn& Open(const std::string& file)
    {
        // Kept mapped after unloading, so that what these plug-ins leave behind is reported under
        // their own names (and suppressed) by the leak checker.
        dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        TVstPlugIn& p = host.VstPlugIns().Add();
        EXPECT_TRUE(p.Load(file)) << file;
        EXPECT_TRUE(p.Open()) << file;
        return p;
    }
};

TEST_F(DebianPlugIns, EntryPointsIdentityAndTheCoreLibraryRefused)
{
    SKIP_WITHOUT(kLspCompDelay);
    SKIP_WITHOUT(kDragonfly);
    SKIP_WITHOUT(kAmsynth);
    // The order matters: the check after the loop finds amsynth at index 2, the third one opened.
    for (const std::string& file : {kLspCompDelay, kDragonfly, kAmsynth}) {
        SCOPED_TRACE(file);
        TVstPlugIn& p = Open(file);
        EXPECT_FALSE(p.GetEffectName().empty());
        EXPECT_FALSE(p.GetVendorString().empty());
        EXPECT_GE(p.VstVersion(), 2400);
        EXPECT_GE(int(p.PlugCategory()), 0);
        EXPECT_LE(int(p.PlugCategory()), 11);
        EXPECT_GT(p.numParams(), 0);
        EXPECT_TRUE(p.EffectOptions() & effFlagsCanReplacing);
        std::set<std::string> names;
        for (int i = 0; i < std::min(p.numParams(), 8); ++i)
            names.insert(p.GetParamName(i));
        // The set merges equal names, so its size matches only if all are distinct. One empty name
        // would still pass here, hence the separate check.
        EXPECT_EQ(names.size(), size_t(std::min(p.numParams(), 8))) << "distinct, non-empty names";
        EXPECT_FALSE(names.count(""));
    }
    EXPECT_TRUE(host.VstPlugIns()[2].isSynth) << "amsynth is an instrument";
    TVstPlugIn& core = host.VstPlugIns().Add();
    EXPECT_FALSE(core.Load(kLspCore)) << "exports no entry point";
    EXPECT_EQ(core.numInputs(), -1);
    EXPECT_EQ(core.numOutputs(), -1);
}

TEST_F(DebianPlugIns, NoiseStaysFiniteInPlaceAndInSeparateBuffers)
{
    SKIP_WITHOUT(kDragonfly);
    TVstPlugIn& p = Open(kDragonfly);
    // Stops the test on a mismatch, as the Blocks below supply exactly two channel pointers.
    ASSERT_EQ(p.numInputs(), 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    Block in(2, 512), out(2, 512);
    for (int block = 0; block < 300; ++block) {
        // Refilled for every block, because an in-place pass has overwritten the input with
        // output.
        for (auto& c : in.data)
            for (float& v : c)
                v = noise(random);
        // Odd blocks use separate buffers, even ones the same pointers for both sides, so one
        // instance has to cope with switching between them.
        if (block % 2) {
            p.ProcessReplacing(in.ptrs.data(), out.ptrs.data(), 512);
            ASSERT_TRUE(AllFinite(out)) << block;
        } else {
            p.ProcessReplacing(in.ptrs.data(), in.ptrs.data(), 512);
            ASSERT_TRUE(AllFinite(in)) << block;
        }
        host.UpdateVstTimeInfo(512);
    }
}

TEST_F(DebianPlugIns, DelayCompensatorDelaysAnImpulseByTheSamplesSet)
{
    SKIP_WITHOUT(kLspCompDelay);
    constexpr int delay = 100, frames = 64;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
        // A new instance for each pass, so nothing left in the delay line of the first can show up
        // in the second.
        TVstPlugIn& p = Open(kLspCompDelay);
        const int mode = FindParam(p, "mode"), samples = FindParam(p, "samp"), dry = FindParam(p, "dry");
        ASSERT_GE(mode, 0);
        ASSERT_GE(samples, 0);
        ASSERT_GE(dry, 0);
        p.SetParameter(mode, 0); // delay given in samples: 0 .. 10000
        // Parameters run from 0 to 1: 100 / 10000 = 0.01, which the display must show as "100"
        // before the audio is judged.
        p.SetParameter(samples, float(delay) / 10000);
        // With the dry signal up, the impulse would also appear undelayed at sample 0.
        p.SetParameter(dry, 0);
        ASSERT_EQ(p.GetParamDisplay(samples), std::to_string(delay));
        std::vector<float> output;
        for (int b = 0; b < 4; ++b) {
            Block in(1, frames), out(1, frames);
            // Only the very first sample is set. With 64 frames a block it has to come out at
            // sample 100, which is frame 36 of the second block, so the delay must carry over
            // between calls.
            if (b == 0) in.data[0][0] = 1.0f;
            float** target = inPlace ? in.ptrs.data() : out.ptrs.data();
            p.ProcessReplacing(in.ptrs.data(), target, frames);
            output.insert(output.end(), target[0], target[0] + frames);
        }
        for (int i = 0; i < int(output.size()); ++i)
            if (i == delay)
                EXPECT_NEAR(output[size_t(i)], 1.0f, 1e-3f);
            else
                EXPECT_NEAR(output[size_t(i)], 0.0f, 1e-6f) << i;
    }
}

TEST_F(DebianPlugIns, TwoInstancesOfOneFile)
{
    SKIP_WITHOUT(kLspCompDelay);
    TVstPlugIn& a = Open(kLspCompDelay);
    TVstPlugIn& b = Open(kLspCompDelay);
    // One index serves both instances, as they come from the same file.
    const int samples = FindParam(a, "samp");
    a.SetParameter(samples, 0.5f);
    b.SetParameter(samples, 0.25f);
    EXPECT_EQ(a.GetParamDisplay(samples), "5000");
    EXPECT_EQ(b.GetParamDisplay(samples), "2500");
    a.UnLoad();
    EXPECT_EQ(b.GetParamDisplay(samples), "2500") << "the second instance outlives the first";
}

TEST_F(DebianPlugIns, MonoOutputInstrumentPlaysANote)
{
    SKIP_WITHOUT(kKars);
    TVstPlugIn& kars = Open(kKars);
    EXPECT_TRUE(kars.isSynth);
    ASSERT_EQ(kars.numOutputs(), 1);
    TVstMidiEvent on;
    // Note on, channel 1, key 60, velocity 100.
    on.MidiData[0] = 0x90, on.MidiData[1] = 60, on.MidiData[2] = 100;
    TVstEventsN<4> events;
    // There is room for four events but only the first pointer is set, so the count has to say 1.
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<TVstEvent*>(&on);
    kars.ProcessEvents(reinterpret_cast<TVstEvents*>(&events));
    float peak = 0;
    for (int b = 0; b < 20; ++b) {
        Block out(1, 256);
        // No input buffers are passed, just the one output channel asserted above.
        kars.ProcessReplacing(nullptr, out.ptrs.data(), 256);
        ASSERT_TRUE(AllFinite(out));
        for (float v : out.data[0])
            peak = std::max(peak, std::fabs(v));
    }
    // Silence would leave the peak at 0; the note has 20 x 256 = 5120 frames to become audible.
    EXPECT_GT(peak, 0.01f);
}

} // namespace
