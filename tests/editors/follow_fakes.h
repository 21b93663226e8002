#pragma once
// A play position and a clock the tests set by hand.
#include "editors/PlayFollow.h"

namespace editortest {

struct FakeClock : editors::PlayClock
{
    double now = 0;
    double NowMs() override { return now; }
};

struct FakeSource : editors::PlayPositionSource
{
    editors::PlayPositionSample sample;
    bool playing = true;
    bool Read(editors::PlayPositionSample& out) override
    {
        out = sample;
        return playing;
    }
    // The walk heard an entry: a new reading.
    void Heard(double tick, double atMs, double msPerTick)
    {
        sample.tick = tick;
        sample.atMs = atMs;
        sample.msPerTick = msPerTick;
        ++sample.sequence;
    }
};

} // namespace editortest
