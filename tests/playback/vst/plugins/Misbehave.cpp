// Plug-ins that misbehave, one way per build: MODE_THROW throws C++ exceptions from the dispatcher,
// the processing calls and the parameter calls; MODE_CRASH dies in effOpen; MODE_HANG never returns
// from effOpen; MODE_STALL opens well and never returns from its first processing call.
#include "Fixture.h"

#include <csignal>
#include <stdexcept>
#include <thread>

using namespace fixture;

namespace {

intptr_t Dispatch(TVSTEffect* e, int32_t opcode, int32_t, intptr_t, void*, float)
{
    switch (opcode) {
    case effOpen:
#if defined(MODE_CRASH)
        std::raise(SIGSEGV);
#elif defined(MODE_HANG)
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
        return 0;
    case effClose:
        delete e;
        return 0;
#if defined(MODE_THROW)
    case effGetVstVersion:
    case effGetEffectName:
    case effSetProgram:
        throw std::runtime_error("plug-in failure");
#endif
    default:
        return 0;
    }
}

void ProcessReplacing(TVSTEffect*, float**, float**, int32_t)
{
#if defined(MODE_THROW)
    throw std::runtime_error("process failure");
#elif defined(MODE_STALL)
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
#endif
}

void SetParameter(TVSTEffect*, int32_t, float)
{
#if defined(MODE_THROW)
    throw std::runtime_error("parameter failure");
#endif
}

float GetParameter(TVSTEffect*, int32_t)
{
#if defined(MODE_THROW)
    throw std::runtime_error("parameter failure");
#endif
    return 0;
}

TVSTEffect* Create(TAudioMasterCallbackFunc)
{
    auto* e = new TVSTEffect{};
    e->Magic = kEffectMagic;
    e->Dispatcher = Dispatch;
    e->ProcessReplacing = ProcessReplacing;
    e->SetParameter = SetParameter;
    e->GetParameter = GetParameter;
    e->numParams = 1;
    e->numInputs = 2;
    e->numOutputs = 2;
    e->EffectFlags = effFlagsCanReplacing;
    e->UniqueID = FourCharToLong('C', 'v', 'M', 'b');
    return e;
}

} // namespace

CV_DEFINE_ENTRY(Create)
