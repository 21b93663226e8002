#pragma once
// The records, codes and selectors that the low-latency driver interface passes between the
// host and a driver. They follow the published ASIO 2 interface in meaning; the layout is our
// own (native pointers), since drivers are built into the program rather than loaded.
#include <cstdint>
#include <string>

namespace playback {

using AsioError = int32_t;
using AsioBool = int32_t;

// Results.
inline constexpr AsioError ASE_OK = 0;
inline constexpr AsioError ASE_SUCCESS = 0x3F4847A0;
inline constexpr AsioError ASE_NotPresent = -1000;
inline constexpr AsioError ASE_HWMalfunction = -999;
inline constexpr AsioError ASE_InvalidParameter = -998;
inline constexpr AsioError ASE_InvalidMode = -997;
inline constexpr AsioError ASE_SPNotAdvancing = -996;
inline constexpr AsioError ASE_NoClock = -995;
inline constexpr AsioError ASE_NoMemory = -994;

// Sample types of a channel's buffers.
enum AsioSampleType : int32_t {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
};

// Selectors of the driver's message callback.
enum : int32_t {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMMCCommand = 9,
};

// Selectors of the driver's Future call.
enum : int32_t {
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead = 2,
    kAsioSetInputMonitor = 3,
    kAsioTransport = 4,
    kAsioSetInputGain = 5,
    kAsioGetInputMeter = 6,
    kAsioSetOutputGain = 7,
    kAsioGetOutputMeter = 8,
    kAsioCanInputMonitor = 9,
    kAsioCanTimeInfo = 10,
    kAsioCanTimeCode = 11,
    kAsioCanTransport = 12,
    kAsioCanInputGain = 13,
    kAsioCanInputMeter = 14,
    kAsioCanOutputGain = 15,
    kAsioCanOutputMeter = 16,
};

// A 64-bit value in two halves.
struct TASIOInt64
{
    uint32_t hi = 0;
    uint32_t lo = 0;
};
using TASIOSamples = TASIOInt64;
using TASIOTimeStamp = TASIOInt64;

inline int64_t ASIOSamplesToInt64(const TASIOInt64& v)
{
    return int64_t((uint64_t(v.hi) << 32) | v.lo);
}
inline TASIOInt64 Int64ToASIOSamples(int64_t v)
{
    return {uint32_t(uint64_t(v) >> 32), uint32_t(uint64_t(v))};
}

#pragma pack(push, 4)
struct TASIOChannelInfo
{
    int32_t channel = 0;
    AsioBool isInput = 0;
    AsioBool isActive = 0;
    int32_t channelGroup = 0;
    int32_t vType = 0; // AsioSampleType
    char name[32] = {};
};
static_assert(sizeof(TASIOChannelInfo) == 52);

// Time-info flags.
enum : uint32_t {
    kSystemTimeValid = 1,
    kSamplePositionValid = 2,
    kSampleRateValid = 4,
    kSpeedValid = 8,
    kSampleRateChanged = 16,
    kClockSourceChanged = 32,
};

struct TAsioTimeInfo
{
    double speed = 0;
    TASIOTimeStamp systemTime;
    TASIOSamples samplePosition;
    double sampleRate = 0;
    uint32_t flags = 0;
    char reserved[12] = {};
};
static_assert(sizeof(TAsioTimeInfo) == 48);

struct TASIOTimeCode
{
    double speed = 0;
    TASIOSamples timeCodeSamples;
    uint32_t flags = 0;
    char future[64] = {};
};
static_assert(sizeof(TASIOTimeCode) == 84);

struct TASIOTime
{
    int32_t reserved[4] = {};
    TAsioTimeInfo timeInfo;
    TASIOTimeCode timeCode;
};
static_assert(sizeof(TASIOTime) == 148);

struct TASIOChannelControls
{
    int32_t channel = 0;
    AsioBool isInput = 0;
    int32_t gain = 0;
    int32_t meter = 0;
    char future[32] = {};
};

struct TASIOClockSource
{
    int32_t index = 0;
    int32_t associatedChannel = 0;
    int32_t associatedGroup = 0;
    AsioBool isCurrentSource = 0;
    char name[32] = {};
};
#pragma pack(pop)

// One channel's double buffer; the driver fills both pointers in CreateBuffers.
struct alignas(8) TASIOBufferInfo
{
    AsioBool isInput = 0;
    int32_t channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};
};

// What the host hands the driver. The callbacks carry no context: they reach the host through
// ActiveASIOHost.
struct TASIOCallbacks
{
    void (*bufferSwitch)(int32_t doubleBufferIndex, AsioBool directProcess) = nullptr;
    void (*sampleRateDidChange)(double sRate) = nullptr;
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
    TASIOTime* (*bufferSwitchTimeInfo)(TASIOTime* params, int32_t doubleBufferIndex,
                                        AsioBool directProcess) = nullptr;
};

// A class id ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}").
struct TGUID
{
    uint32_t D1 = 0;
    uint16_t D2 = 0, D3 = 0;
    uint8_t D4[8] = {};
    bool operator==(const TGUID& o) const;
};
// False when the text is not a GUID in braces.
bool StringToGUID(const std::string& text, TGUID& guid);
std::string GUIDToString(const TGUID& guid);

// Bytes of one sample of a type in a driver buffer (0 for types without converters).
int AsioSampleBytes(int32_t sampleType);

} // namespace playback
