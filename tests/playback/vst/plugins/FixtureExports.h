#pragma once
// Records the test plug-ins export for the tests to read (shared, so both sides call through the
// same function types).
#include <cstdint>

namespace fixture {

struct CallLogEntry
{
    int32_t opcode, index;
    intptr_t value;
    float opt;
    uint32_t mxcsr;
    uint16_t x87;
};

struct SeenEvent
{
    int32_t deltaFrames;
    uint8_t data[3];
};

struct ProbeAnswers
{
    intptr_t version, sampleRate, blockSize, tempoAt, quantization5, quantizationAll, currentId, language,
        vendorVersion, inputLatency, automatable, unknownOpcode, getTime;
    int canDo[8];
    char vendor[64];
    char product[64];
    char directory[512];
    double timeSampleRate, timeTempo;
    int32_t timeSigNumerator, timeFlags;
};

using LogFn = const CallLogEntry* (*)(int* count);
using EventsFn = const SeenEvent* (*)(int* count);
using AnswersFn = const ProbeAnswers* (*)(int atOpen);
using CountFn = int (*)();

} // namespace fixture
