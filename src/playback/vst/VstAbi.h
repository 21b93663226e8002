#pragma once
// The binary interface between a host and a VST 2.x plug-in on 64-bit Linux: the effect record a
// plug-in's entry point returns, the dispatcher and host-callback opcodes, the time information,
// event blocks, the editor rectangle, the patch-chunk information and the window record.
//
// Pointer-sized fields ("value", the results, the reserved words) are 64 bits wide here; every
// offset is checked at compile time against the layout the plug-ins are built for.
#include <cstddef>
#include <cstdint>

namespace playback::vst {

struct TVSTEffect;

// The host callback and the plug-in's dispatcher share one signature.
using TAudioMasterCallbackFunc = intptr_t (*)(TVSTEffect* effect, int32_t opcode, int32_t index,
                                              intptr_t value, void* ptr, float opt);
using TDispatcherFunc = intptr_t (*)(TVSTEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                     void* ptr, float opt);
using TProcessFunc = void (*)(TVSTEffect* effect, float** inputs, float** outputs, int32_t frames);
using TProcessDoubleFunc = void (*)(TVSTEffect* effect, double** inputs, double** outputs, int32_t frames);
using TSetParameterFunc = void (*)(TVSTEffect* effect, int32_t index, float value);
using TGetParameterFunc = float (*)(TVSTEffect* effect, int32_t index);
// The exported entry point ("main" or "VSTPluginMain").
using TMainProc = TVSTEffect* (*)(TAudioMasterCallbackFunc callback);

// Four characters to an identifier, the first in the most significant byte.
constexpr int32_t FourCharToLong(char a, char b, char c, char d)
{
    return int32_t((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
                   uint32_t(uint8_t(d)));
}
inline constexpr int32_t kEffectMagic = FourCharToLong('V', 's', 't', 'P'); // 0x56737450

// Effect flags (TEffFlag), bit n of the record's flags word.
enum TEffFlag : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsUnused1 = 1 << 6,
    effFlagsUnused2 = 1 << 7,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// The effect record (the plug-in owns it; the host writes only resvd1).
struct TVSTEffect
{
    int32_t Magic;
    TDispatcherFunc Dispatcher;
    TProcessFunc Process; // accumulating; often null in newer plug-ins
    TSetParameterFunc SetParameter;
    TGetParameterFunc GetParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t EffectFlags;
    intptr_t resvd1; // host-reserved: the host's plug-in object
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* Object;
    void* User;
    int32_t UniqueID;
    int32_t Version;
    TProcessFunc ProcessReplacing;
    TProcessDoubleFunc ProcessDoubleReplacing;
    char future[56];
};
static_assert(offsetof(TVSTEffect, Magic) == 0);
static_assert(offsetof(TVSTEffect, Dispatcher) == 8);
static_assert(offsetof(TVSTEffect, Process) == 16);
static_assert(offsetof(TVSTEffect, SetParameter) == 24);
static_assert(offsetof(TVSTEffect, GetParameter) == 32);
static_assert(offsetof(TVSTEffect, numPrograms) == 40);
static_assert(offsetof(TVSTEffect, numParams) == 44);
static_assert(offsetof(TVSTEffect, numInputs) == 48);
static_assert(offsetof(TVSTEffect, numOutputs) == 52);
static_assert(offsetof(TVSTEffect, EffectFlags) == 56);
static_assert(offsetof(TVSTEffect, resvd1) == 64);
static_assert(offsetof(TVSTEffect, resvd2) == 72);
static_assert(offsetof(TVSTEffect, initialDelay) == 80);
static_assert(offsetof(TVSTEffect, ioRatio) == 92);
static_assert(offsetof(TVSTEffect, Object) == 96);
static_assert(offsetof(TVSTEffect, User) == 104);
static_assert(offsetof(TVSTEffect, UniqueID) == 112);
static_assert(offsetof(TVSTEffect, Version) == 116);
static_assert(offsetof(TVSTEffect, ProcessReplacing) == 120);
static_assert(offsetof(TVSTEffect, ProcessDoubleReplacing) == 128);
static_assert(sizeof(TVSTEffect) == 192);

// Dispatcher opcodes (TDispatcherOpcode), in their published order.
enum TDispatcherOpcode : int32_t {
    effOpen,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};
static_assert(effMainsChanged == 12 && effSetBypass == 44 && effCanDo == 51 && effGetVstVersion == 58);
static_assert(effBeginLoadProgram == 76 && effGetNumMidiOutputChannels == 79);

// Host-callback opcodes (TAudioMasterOpcode), in their published order.
enum TAudioMasterOpcode : int32_t {
    audioMasterAutomate,
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected,
    audioMasterUnused,
    audioMasterWantMidi,
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,
    audioMasterTempoAt,
    audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization,
    audioMasterIOChanged,
    audioMasterNeedIdle,
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,
    audioMasterGetNextPlug,
    audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,
    audioMasterGetOutputSpeakerArrangement,
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon,
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,
    audioMasterCloseWindow,
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterEditFile,
    audioMasterGetChunkFile,
    audioMasterGetInputSpeakerArrangement,
};
static_assert(audioMasterCanDo == 37 && audioMasterEndEdit == 44 && audioMasterGetInputSpeakerArrangement == 49);

// Flags of the time information (TVstTimeInfoFlag), bits 0..15.
enum TVstTimeInfoFlag : int32_t {
    vtiTransportChanged = 1 << 0,
    vtiTransportPlaying = 1 << 1,
    vtiTransportCycleActive = 1 << 2,
    vtiTransportRecording = 1 << 3,
    vtiTransportUnused1 = 1 << 4,
    vtiTransportUnused2 = 1 << 5,
    vtiAutomationWriting = 1 << 6,
    vtiAutomationReading = 1 << 7,
    vtiNanosValid = 1 << 8,
    vtiPpqPosValid = 1 << 9,
    vtiTempoValid = 1 << 10,
    vtiBarsValid = 1 << 11,
    vtiCyclePosValid = 1 << 12,
    vtiTimeSigValid = 1 << 13,
    vtiSmpteValid = 1 << 14,
    vtiClockValid = 1 << 15,
};

struct TVstTimeInfo
{
    double SamplePos = 0;
    double SampleRate = 44100;
    double NanoSeconds = 0;
    double ppqPos = 0;
    double Tempo = 0;
    double BarStartPos = 0;
    double CycleStartPos = 0;
    double CycleEndPos = 0;
    int32_t TimeSigNumerator = 4;
    int32_t TimeSigDenominator = 4;
    int32_t SmpteOffset = 0;
    int32_t SmpteFrameRate = 1;
    int32_t SamplesToNextClock = 0;
    uint16_t Flags = 0xFF00; // a plug-in reading 32 bits sees the zero half below
    uint16_t FlagsHigh = 0;
};
static_assert(offsetof(TVstTimeInfo, ppqPos) == 24);
static_assert(offsetof(TVstTimeInfo, Tempo) == 32);
static_assert(offsetof(TVstTimeInfo, CycleEndPos) == 56);
static_assert(offsetof(TVstTimeInfo, TimeSigNumerator) == 64);
static_assert(offsetof(TVstTimeInfo, SamplesToNextClock) == 80);
static_assert(offsetof(TVstTimeInfo, Flags) == 84);
static_assert(sizeof(TVstTimeInfo) == 88);

// One event of an event block; MIDI events have type 1 and 24 bytes after the first eight.
struct TVstEvent
{
    int32_t EventType;
    int32_t ByteSize;
    int32_t DeltaFrames;
    int32_t Flags;
    char Data[16];
};
static_assert(sizeof(TVstEvent) == 32);

inline constexpr int32_t kVstMidiType = 1;

struct TVstMidiEvent
{
    int32_t EventType = kVstMidiType;
    int32_t ByteSize = 24;
    int32_t DeltaFrames = 0;
    int32_t Flags = 0;
    int32_t NoteLength = 0;
    int32_t NoteOffset = 0;
    uint8_t MidiData[4] = {0, 0, 0, 0};
    int8_t Detune = 0;
    uint8_t NoteOffVelocity = 0;
    uint8_t Reserved1 = 0;
    uint8_t Reserved2 = 0;
};
static_assert(offsetof(TVstMidiEvent, MidiData) == 24);
static_assert(offsetof(TVstMidiEvent, Detune) == 28);
static_assert(sizeof(TVstMidiEvent) == 32);

// An event block with room for N event pointers (the record's own array is declared with 2).
template <int N> struct TVstEventsN
{
    int32_t numEvents = 0;
    intptr_t reserved = 0;
    TVstEvent* events[N] = {};
};
using TVstEvents = TVstEventsN<2>;
static_assert(offsetof(TVstEvents, reserved) == 8);
static_assert(offsetof(TVstEvents, events) == 16);

struct ERect
{
    int16_t Top;
    int16_t Left;
    int16_t Bottom;
    int16_t Right;
};
static_assert(sizeof(ERect) == 8);

// Handed to the plug-in before a parameter program or a bank is loaded.
struct TVstPatchChunkInfo
{
    int32_t version = 1;
    int32_t pluginUniqueID = 0;
    int32_t pluginVersion = 0;
    int32_t numElements = 0;
    char future[48] = {};
};
static_assert(sizeof(TVstPatchChunkInfo) == 64);

struct TMidiProgramName
{
    int32_t thisProgramIndex = 0;
    char name[64] = {};
    int8_t midiProgram = 0;
    int8_t midiBankMsb = 0;
    int8_t midiBankLsb = 0;
    int8_t reserved = 0;
    int32_t parentCategoryIndex = 0;
    int32_t flags = 0;
};
static_assert(offsetof(TMidiProgramName, midiProgram) == 68);
static_assert(sizeof(TMidiProgramName) == 80);

// The window record of audioMasterOpenWindow.
struct TVstWindow
{
    char title[128];
    int16_t xPos;
    int16_t yPos;
    int16_t width;
    int16_t height;
    int32_t style;
    void* parent;
    void* userHandle;
    void* winHandle;
    char future[104];
};
static_assert(offsetof(TVstWindow, xPos) == 128);
static_assert(offsetof(TVstWindow, style) == 136);
static_assert(offsetof(TVstWindow, parent) == 144);
static_assert(offsetof(TVstWindow, winHandle) == 160);
static_assert(offsetof(TVstWindow, future) == 168);

enum TVstPluginCategory : int32_t {
    vpcUnknown,
    vpcEffect,
    vpcSynth,
    vpcAnalysis,
    vpcMastering,
    vpcSpacializer,
    vpcRoomFx,
    vpcSurroundFx,
    vpcRestoration,
    vpcOfflineProcess,
    vpcShell,
    vpcGenerator,
};

enum TVstHostLanguage : int32_t { kVstLangEnglish = 1, kVstLangGerman, kVstLangFrench, kVstLangItalian,
                                  kVstLangSpanish, kVstLangJapanese };

} // namespace playback::vst
