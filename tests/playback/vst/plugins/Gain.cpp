// A gain effect: 2 inputs, NUM_OUTPUTS outputs (2), two parameters, three named programs. Logs
// every dispatcher call with the floating-point control state it found, reads the host's time once
// per block. Variants by macro: ENTRY_KIND, ENTRY_NULL, BAD_MAGIC, NO_REPLACING, NO_PROCESS, NULL_DSP.
#include "Fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

#ifndef NUM_OUTPUTS
// A build can set another number. Outputs beyond the second are filled with silence by
// ProcessReplacing.
#define NUM_OUTPUTS 2
#endif

using namespace fixture;

namespace {

constexpr int kLogSize = 4096;
// Shared by all instances in this library. It does not wrap: once 4096 calls are stored, later
// ones are counted but not kept.
CallLogEntry callLog[kLogSize];
std::atomic<int> logCount{0};
// Stays at -1 until a host has answered a time request.
std::atomic<double> lastSamplePos{-1};
std::atomic<int> instances{0};

const char* const kProgramNames[3] = {"Unity", "Half", "Mute"};
constexpr float kProgramGain[3] = {1.0f, 0.5f, 0.0f};

// One instance. The effect handed to the host is a member, so both live and die together, and its
// Object points back here. The parameters are atomic so that they can be set while a block is
// being processed.
struct Gain
{
    TVSTEffect effect{};
    TAudioMasterCallbackFunc host = nullptr;
    std::atomic<float> params[2] = {1.0f, 1.0f};
    int program = 0;
    char names[3][32] = {};
};

Gain* Self(TVSTEffect* e)
{
    return static_cast<Gain*>(e->Object);
}

void LogCall(int32_t opcode, int32_t index, intptr_t value, float opt)
{
    // The last two fields stay 0 on processors other than x86-64, where the control registers are
    // not read.
    CallLogEntry entry{opcode, index, value, opt, 0, 0};
#if defined(__x86_64__)
    __asm__ volatile("stmxcsr %0" : "=m"(entry.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(entry.x87));
#endif
    // Each call takes its own slot in one atomic step, so calls from several threads never write
    // the same entry.
    const int at = logCount.fetch_add(1);
    if (at < kLogSize) callLog[at] = entry;
}

[[maybe_unused]] intptr_t Dispatch(TVSTEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    LogCall(opcode, index, value, opt);
    Gain* g = Self(e);
    switch (opcode) {
    case effClose:
        // Also frees the TVSTEffect that e points to, so the host must not touch it after
        // effClose.
        delete g;
        instances.fetch_sub(1);
        return 0;
    case effSetProgram:
        // Other numbers are ignored. Program 1 sets the gain to 0.5; the second parameter keeps
        // its value.
        if (value >= 0 && value < 3) {
            g->program = int(value);
            g->params[0] = kProgramGain[value];
        }
        return 0;
    case effGetProgram:
        return g->program;
    case effSetProgramName:
        // Renames the current program only, and cuts the name to 31 characters.
        std::snprintf(g->names[g->program], sizeof g->names[0], "%s", static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        Put(ptr, g->names[g->program]);
        return 0;
    case effGetParamLabel:
        Put(ptr, index == 0 ? "x" : "%");
        return 0;
    case effGetParamDisplay:
        // The mask keeps any index inside the array of two: index 2 shows parameter 0.
        std::snprintf(static_cast<char*>(ptr), 64, "%.2f", double(g->params[index & 1].load()));
        return 0;
    case effGetParamName:
        Put(ptr, index == 0 ? "Gain" : "Mix");
        return 0;
    case effGetEffectName:
        Put(ptr, "CV Gain");
        return 1;
    case effGetVendorString:
        Put(ptr, "Corvalune Tests");
        return 1;
    case effGetProductString:
        Put(ptr, "Gain Fixture");
        return 1;
    case effGetPlugCategory:
        return vpcEffect;
    case effGetVstVersion:
        return 2400;
    case effCanDo:
        return std::strcmp(static_cast<const char*>(ptr), "bypass") == 0 ? 1 : 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= 3) return 0;
        Put(ptr, g->names[index]);
        return 1;
    default:
        return 0;
    }
}

void ReadTime(Gain* g)
{
    // The answer is a pointer passed as an integer; 0 means the host has no time to give, and the
    // last position is kept.
    const intptr_t t = g->host(&g->effect, audioMasterGetTime, 0, 0, nullptr, 0);
    if (t) lastSamplePos.store(reinterpret_cast<const TVstTimeInfo*>(t)->SamplePos);
}

[[maybe_unused]] void ProcessReplacing(TVSTEffect* e, float** in, float** out, int32_t frames)
{
    Gain* g = Self(e);
    // Comes before the NULL_DSP return, so that variant still makes the time request.
    ReadTime(g);
#ifdef NULL_DSP
    (void)in, (void)out, (void)frames;
    return; // the host's own cost is what is measured with this one
#endif
    // Read once, so the gain stays the same throughout the block even if the parameter is set
    // meanwhile.
    const float gain = g->params[0].load(std::memory_order_relaxed);
    for (int c = 0; c < NUM_OUTPUTS; ++c)
        for (int32_t i = 0; i < frames; ++i)
            out[c][i] = c < 2 ? in[c][i] * gain : 0.0f;
}

// Adds to what the output buffers already hold, where ProcessReplacing overwrites them. Installed
// only in the NO_REPLACING build.
[[maybe_unused]] void ProcessAccumulating(TVSTEffect* e, float** in, float** out, int32_t frames)
{
    Gain* g = Self(e);
    ReadTime(g);
    const float gain = g->params[0].load(std::memory_order_relaxed);
    for (int c = 0; c < 2 && c < NUM_OUTPUTS; ++c)
        for (int32_t i = 0; i < frames; ++i)
            out[c][i] += in[c][i] * gain;
}

[[maybe_unused]] void SetParameter(TVSTEffect* e, int32_t index, float value)
{
    if (index >= 0 && index < 2) Self(e)->params[index].store(value, std::memory_order_relaxed);
}

[[maybe_unused]] float GetParameter(TVSTEffect* e, int32_t index)
{
    return index >= 0 && index < 2 ? Self(e)->params[index].load(std::memory_order_relaxed) : 0.0f;
}

[[maybe_unused]] TVSTEffect* Create(TAudioMasterCallbackFunc host)
{
#ifdef ENTRY_NULL
    (void)host;
    return nullptr;
#else
    auto* g = new Gain;
    g->host = host;
    // Each instance gets its own copy, so renaming a program in one leaves the others alone.
    for (int p = 0; p < 3; ++p)
        std::snprintf(g->names[p], sizeof g->names[p], "%s", kProgramNames[p]);
    TVSTEffect& e = g->effect;
#ifdef BAD_MAGIC
    e.Magic = 0x12345678;
#else
    e.Magic = kEffectMagic;
#endif
    e.Dispatcher = Dispatch;
    e.SetParameter = SetParameter;
    e.GetParameter = GetParameter;
    e.numPrograms = 3;
    e.numParams = 2;
    e.numInputs = 2;
    e.numOutputs = NUM_OUTPUTS;
    e.UniqueID = FourCharToLong('C', 'v', 'G', 'n');
    e.Version = 1100;
    // Every callback that needs the instance finds it through this pointer.
    e.Object = g;
#if defined(NO_PROCESS)
    // Neither processing function is set in this variant, and no flag claims one.
    e.EffectFlags = 0;
#elif defined(NO_REPLACING)
    e.Process = ProcessAccumulating;
    e.EffectFlags = 0;
#else
    e.ProcessReplacing = ProcessReplacing;
    e.EffectFlags = effFlagsCanReplacing;
#endif
    // Paired with the decrement in effClose, so the count returns to 0 once every instance has
    // been closed.
    instances.fetch_add(1);
    return &e;
#endif
}

} // namespace

CV_DEFINE_ENTRY(Create)

CV_EXPORT const CallLogEntry* cvtest_log(int* count)
{
    *count = std::min(logCount.load(), kLogSize);
    return callLog;
}
CV_EXPORT void cvtest_log_clear()
{
    // Only the count is reset; old entries stay in the array until new calls overwrite them.
    logCount.store(0);
}
CV_EXPORT double cvtest_last_sample_pos()
{
    return lastSamplePos.load();
}
CV_EXPORT int cvtest_instances()
{
    return instances.load();
}
