#pragma once
// The low-latency driver interface: the 21 driver methods in their fixed order, and the drivers
// the program carries, each made by a factory keyed by its class id. No driver code is ever
// loaded from a path found in a settings file or the registry: the registry's driver list only
// names class ids, and only the factories compiled into the program (or registered by a test)
// can answer them.
//
// Threads: a driver is created, opened and closed on the control (GUI or engine) thread; its
// callbacks and the calls made during a buffer switch (GetSamplePosition, OutputReady) come from
// the driver's own audio thread.
#include "playback/asio/AsioTypes.h"

#include <functional>
#include <memory>

namespace playback {

class IAsioDriver
{
  public:
    virtual ~IAsioDriver() = default;
    // 1..21, in the order of the driver's method table.
    virtual AsioBool Init(void* sysHandle) = 0;
    virtual void GetDriverName(char* name) = 0; // 32 characters
    virtual int32_t GetDriverVersion() = 0;
    virtual void GetErrorMessage(char* text) = 0; // 124 characters
    virtual AsioError Start() = 0;
    virtual AsioError Stop() = 0;
    virtual AsioError GetChannels(int32_t* numInputChannels, int32_t* numOutputChannels) = 0;
    virtual AsioError GetLatencies(int32_t* inputLatency, int32_t* outputLatency) = 0;
    virtual AsioError GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                    int32_t* granularity) = 0;
    virtual AsioError CanSampleRate(double sampleRate) = 0;
    virtual AsioError GetSampleRate(double* sampleRate) = 0;
    virtual AsioError SetSampleRate(double sampleRate) = 0;
    virtual AsioError GetClockSources(TASIOClockSource* clocks, int32_t* numSources) = 0;
    virtual AsioError SetClockSource(int32_t reference) = 0;
    virtual AsioError GetSamplePosition(TASIOSamples* samplePosition, TASIOTimeStamp* timeStamp) = 0;
    virtual AsioError GetChannelInfo(TASIOChannelInfo* info) = 0;
    virtual AsioError CreateBuffers(TASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                    const TASIOCallbacks* callbacks) = 0;
    virtual AsioError DisposeBuffers() = 0;
    virtual AsioError ControlPanel() = 0;
    virtual AsioError Future(int32_t selector, void* opt) = 0;
    virtual AsioError OutputReady() = 0;
};

using AsioDriverFactory = std::function<std::unique_ptr<IAsioDriver>()>;

// Makes the driver of a class id; false (driver empty) when no factory answers it or it fails.
bool CreateAsioDriverProxy(const TGUID& clsid, std::unique_ptr<IAsioDriver>& driver);

// Drivers known to the program. A later registration of the same id replaces the earlier one;
// an empty factory removes it. Control thread only.
void RegisterAsioDriver(const TGUID& clsid, AsioDriverFactory factory);

// The built-in driver over the JACK audio server.
extern const TGUID kJackAsioClsid;
inline constexpr const char* kJackAsioName = "JACK Audio Connection Kit";
// The library the JACK driver runs on (its "InprocServer32" path must exist for it to be listed).
std::string JackLibraryPath();

// Writes the registry entries of the built-in drivers (a driver whose library is missing is not
// written, and its old entry is removed), so the host's list shows them.
void RegisterBuiltInAsioDrivers();

} // namespace playback
