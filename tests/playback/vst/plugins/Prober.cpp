// Asks the host from inside its entry point (no effect record known yet) and again from effOpen
// (its record known), and keeps every answer for the tests. Its effGetEffectName fills the buffer
// but answers 0; its effGetProgramName answers 1.
#include "Fixture.h"

#include <cstdio>

using namespace fixture;

// A plug-in that makes no sound and puts one fixed list of host questions twice, so that answers
// given without a record can be compared with those given with one. Create stores the host
// callback, asks with a null record and then fills that record in; effOpen later asks again
// through Dispatch. Each pass writes its own static answer block, which the exported function
// hands out by pointer.
inline const char* const kCanDoAsked[8] = {"sizeWindow",    "supportShell", "editFile",      "SizeWindow",
                                           "notAThing",     "sendVstEvents", "startStopProcess", "offline"};

namespace {

ProbeAnswers atEntry{}, atOpen{};
TAudioMasterCallbackFunc hostCallback = nullptr;

void Ask(TVSTEffect* e, ProbeAnswers& a)
{
    auto call = [&](int32_t op, int32_t index, intptr_t value, void* ptr) {
        return hostCallback(e, op, index, value, ptr, 0);
    };
    a.version = call(audioMasterVersion, 0, 0, nullptr);
    a.sampleRate = call(audioMasterGetSampleRate, 0, 0, nullptr);
    a.blockSize = call(audioMasterGetBlockSize, 0, 0, nullptr);
    a.tempoAt = call(audioMasterTempoAt, 0, 0, nullptr);
    a.quantization5 = call(audioMasterGetParameterQuantization, 0, 5, nullptr);
    a.quantizationAll = call(audioMasterGetParameterQuantization, 0, -1, nullptr);
    a.currentId = call(audioMasterCurrentId, 0, 0, nullptr);
    a.language = call(audioMasterGetLanguage, 0, 0, nullptr);
    a.vendorVersion = call(audioMasterGetVendorVersion, 0, 0, nullptr);
    a.inputLatency = call(audioMasterGetInputLatency, 0, 0, nullptr);
    a.automatable = call(audioMasterGetNumAutomatableParameters, 0, 0, nullptr);
    a.unknownOpcode = call(77, 0, 0, nullptr);
    for (int i = 0; i < 8; ++i)
        a.canDo[i] = int(call(audioMasterCanDo, 0, 0, const_cast<char*>(kCanDoAsked[i])));
    // The host writes these two strings straight into the answer block, and their return values
    // are not kept.
    call(audioMasterGetVendorString, 0, 0, a.vendor);
    call(audioMasterGetProductString, 0, 0, a.product);
    // Here the answer is itself a pointer to text. Zero leaves the directory as it was, and a
    // longer path is cut to fit.
    if (auto dir = reinterpret_cast<const char*>(call(audioMasterGetDirectory, 0, 0, nullptr)))
        std::snprintf(a.directory, sizeof a.directory, "%s", dir);
    a.getTime = call(audioMasterGetTime, 0, 0, nullptr);
    if (a.getTime) {
        // The fields are copied out by byte offset, so no host time structure has to be declared
        // here.
        const auto* bytes = reinterpret_cast<const uint8_t*>(a.getTime);
        std::memcpy(&a.timeSampleRate, bytes + 8, 8);
        std::memcpy(&a.timeTempo, bytes + 32, 8);
        std::memcpy(&a.timeSigNumerator, bytes + 64, 4);
        std::memcpy(&a.timeFlags, bytes + 84, 4);
    }
}

intptr_t Dispatch(TVSTEffect* e, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case effOpen:
        // Asked before numOutputs goes from 2 to 4, so these answers belong to the counts set in
        // Create.
        Ask(e, atOpen);
        // Plug-in level requests: the counts change and the host is told.
        e->numOutputs = 4;
        hostCallback(e, audioMasterIOChanged, 0, 0, nullptr, 0);
        hostCallback(e, audioMasterNeedIdle, 0, 0, nullptr, 0);
        return 0;
    case effClose:
        delete e;
        return 0;
    case effGetEffectName:
        Put(ptr, "Filled but says no");
        return 0;
    case effGetProgramName:
        Put(ptr, "Said yes");
        return 1;
    case effGetParamName:
        Put(ptr, "Said zero");
        return 0;
    case effIdentify:
        return FourCharToLong('N', 'v', 'E', 'f');
    default:
        return 0;
    }
}

TVSTEffect* Create(TAudioMasterCallbackFunc host)
{
    // Must come before Ask, which calls through this pointer.
    hostCallback = host;
    auto* e = new TVSTEffect{};
    Ask(nullptr, atEntry);
    e->Magic = kEffectMagic;
    e->Dispatcher = Dispatch;
    e->numInputs = 2;
    e->numOutputs = 2;
    e->EffectFlags = 0;
    e->UniqueID = 0x41424344; // "ABCD"
    return e;
}

} // namespace

CV_DEFINE_ENTRY(Create)

CV_EXPORT const ProbeAnswers* cvtest_answers(int atOpenCall)
{
    // Any nonzero argument picks the effOpen answers, which are all zero until effOpen has run.
    return atOpenCall ? &atOpen : &atEntry;
}
