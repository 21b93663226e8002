// A chunk synth: IsSynth and ProgramChunks, four programs whose 1000-byte chunks are a known pattern,
// no inputs, two outputs carrying a DC level of velocity / 127 for every held note. Records the
// MIDI events it receives and names MIDI programs (MIDI_NAMES of them, 128 by default).
#include "Fixture.h"

#include <atomic>
#include <cstdio>
#include <vector>

#ifndef MIDI_NAMES
// Turns incoming note events into a constant output level and serves programs, names and chunks
// from memory. Create allocates one Synth holding the effect record, and the record's Object
// points back to it, so Dispatch and ProcessReplacing reach the same state. Events change the held
// levels, and the next processed block sums them. The event log lies outside the instance, shared
// by all instances in the loaded library, and the exported functions read and clear it.
#define MIDI_NAMES 128
#endif

using namespace fixture;

namespace {

constexpr int kChunk = 1000;
constexpr int kPrograms = 4;
std::vector<SeenEvent> seen;
std::atomic<int> blocksWithEvents{0};

struct Synth
{
    TVSTEffect effect{};
    int program = 0;
    std::vector<uint8_t> chunks[kPrograms];
    // Owns the joined bytes handed out by a whole-bank effGetChunk, so that pointer holds only
    // until the next such request or effClose.
    std::vector<uint8_t> bank;
    char names[kPrograms][32] = {};
    // Indexed by key alone: the same key on two channels shares one slot, and a note-off on either
    // silences it.
    float held[128] = {};
};

Synth* Self(TVSTEffect* e)
{
    return static_cast<Synth*>(e->Object);
}

intptr_t Dispatch(TVSTEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Synth* s = Self(e);
    switch (opcode) {
    case effClose:
        // Also frees the effect record, which is a member of the Synth, so e is dangling
        // afterwards.
        delete s;
        return 0;
    case effSetProgram:
        // Out-of-range values are ignored, which keeps program a valid index for the names and
        // chunks.
        if (value >= 0 && value < kPrograms) s->program = int(value);
        return 0;
    case effGetProgram:
        return s->program;
    case effSetProgramName:
        std::snprintf(s->names[s->program], sizeof s->names[0], "%s", static_cast<const char*>(ptr));
        return 0;
    case effGetProgramName:
        Put(ptr, s->names[s->program]);
        return 0;
    case effGetChunk: {
        auto** out = static_cast<void**>(ptr);
        // Index 1 means the current program alone; any other index joins all four in order, 4000
        // bytes until a chunk is replaced.
        if (index == 1) {
            *out = s->chunks[s->program].data();
            return intptr_t(s->chunks[s->program].size());
        }
        s->bank.clear();
        for (auto& c : s->chunks)
            s->bank.insert(s->bank.end(), c.begin(), c.end());
        *out = s->bank.data();
        return intptr_t(s->bank.size());
    }
    case effSetChunk:
        if (index == 1 && value > 0) {
            const auto* data = static_cast<const uint8_t*>(ptr);
            // Copies the caller's bytes and takes their length as the new size, which need not be
            // 1000.
            s->chunks[s->program].assign(data, data + value);
            return 1;
        }
        return 0;
    case effProcessEvents: {
        const auto* events = static_cast<const TVstEvents*>(ptr);
        TVstEvent* const* list = events->events; // as many pointers as numEvents says
        for (int i = 0; i < events->numEvents; ++i) {
            const auto* ev = reinterpret_cast<const TVstMidiEvent*>(list[i]);
            if (ev->EventType != kVstMidiType) continue;
            seen.push_back({ev->DeltaFrames, {ev->MidiData[0], ev->MidiData[1], ev->MidiData[2]}});
            // The channel is masked off, so 0x93 counts as a note-on just like 0x90.
            const uint8_t status = ev->MidiData[0] & 0xF0, key = ev->MidiData[1] & 0x7F;
            if (status == 0x90 && ev->MidiData[2]) s->held[key] = ev->MidiData[2] / 127.0f;
            // A note-on with velocity 0 is a note-off, as MIDI defines it.
            if (status == 0x80 || (status == 0x90 && !ev->MidiData[2])) s->held[key] = 0;
        }
        blocksWithEvents.fetch_add(1);
        return 1;
    }
    case effGetMidiProgramName: {
        auto* record = static_cast<TMidiProgramName*>(ptr);
        if (record->thisProgramIndex < 0 || record->thisProgramIndex >= MIDI_NAMES) return 0;
        std::snprintf(record->name, sizeof record->name, "Sound %d", record->thisProgramIndex);
        // The count stays 128 whatever MIDI_NAMES is; with a smaller value, the indices from
        // MIDI_NAMES up answer 0.
        return 128;
    }
    case effGetEffectName:
        Put(ptr, "CV Synth");
        return 1;
    case effGetVendorString:
        Put(ptr, "Corvalune Tests");
        return 1;
    case effGetProductString:
        Put(ptr, "Synth Fixture");
        return 1;
    case effGetPlugCategory:
        return vpcSynth;
    case effGetVstVersion:
        return 2400;
    default:
        return 0;
    }
}

void ProcessReplacing(TVSTEffect* e, float**, float** out, int32_t frames)
{
    float level = 0;
    // The sum is not limited: two keys at velocity 127 give 2.0. Event offsets play no part, so
    // the level holds for the whole block.
    for (float v : Self(e)->held)
        level += v;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            out[c][i] = level;
}

TVSTEffect* Create(TAudioMasterCallbackFunc)
{
    auto* s = new Synth;
    for (int p = 0; p < kPrograms; ++p) {
        s->chunks[p].resize(kChunk);
        // Wraps at 256, so each program differs: byte 40 of program 2 is 280 + 62 = 342, stored as
        // 86.
        for (int i = 0; i < kChunk; ++i)
            s->chunks[p][size_t(i)] = uint8_t(i * 7 + p * 31);
        std::snprintf(s->names[p], sizeof s->names[p], "Program %d", p);
    }
    TVSTEffect& e = s->effect;
    e.Magic = kEffectMagic;
    e.Dispatcher = Dispatch;
    e.ProcessReplacing = ProcessReplacing;
    e.SetParameter = [](TVSTEffect*, int32_t, float) {};
    e.GetParameter = [](TVSTEffect*, int32_t) { return 0.0f; };
    e.numPrograms = kPrograms;
    e.numParams = 0;
    e.numInputs = 0;
    e.numOutputs = 2;
    e.EffectFlags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth;
    e.UniqueID = FourCharToLong('C', 'v', 'S', 'y');
    e.Version = 1000;
    e.Object = s;
    return &e;
}

} // namespace

CV_DEFINE_ENTRY(Create)

CV_EXPORT const SeenEvent* cvtest_events(int* count)
{
    *count = int(seen.size());
    // Valid only until the next event is logged or the log is cleared.
    return seen.data();
}
CV_EXPORT void cvtest_events_clear()
{
    seen.clear();
}
