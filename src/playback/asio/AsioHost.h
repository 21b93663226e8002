#pragma once
// TASIOHost: the host of a low-latency driver. It lists the installed drivers from the registry,
// opens one (AsioDriver.h), creates its double buffers with one converter pair per channel
// (AsioConvert.h), starts and stops it, and on every buffer switch converts the driver's input
// halves to float arrays, lets its owner fill the float outputs (OnBufferSwitch32) and converts
// them into the driver's output halves.
//
// Threads: everything but the buffer switch runs on the control thread (the GUI thread; the
// engine's live run only starts and stops the driver). The buffer switch runs on the driver's
// thread and only converts and calls the handler: it allocates nothing and takes no lock. The
// driver's notices (reset request, buffer-size change, latency change) arrive on its threads and
// are posted to the control thread as WM_ASIO_NOTIFY for the host's window id; the owner hands
// them to Dispatch. A driver that asks for a reset plays silence until the control thread has
// re-opened it. Only that thread shows "ASIO Driver Failed!".
//
//   TASIOHost host;                       // the driver list is read here
//   host.OnBufferSwitch32 = handler;      // float inputs and outputs of BufferSize() samples
//   host.SetDriverIndex(0);               // opens it and creates the buffers
//   host.SetActive(true); ... host.SetActive(false);
//   host.SetDriverIndex(-1);              // closes it
#include "platform/RealTimePoster.h"
#include "playback/asio/AsioConvert.h"
#include "playback/asio/AsioDriver.h"
#include "playback/asio/AsioRegistry.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Registry;
}

namespace playback {

// Messages of the host's window id.
inline constexpr uint32_t WM_ASIO_NOTIFY = 2676;
inline constexpr uint32_t WM_ASIO_SAMPLEPOS = 2677;
inline constexpr uint32_t WM_ASIO_BUFFERSWITCH = 2678;
inline constexpr uint32_t WM_ASIO_BUFFERSWITCHTIMEINFO = 2679;

enum class TASIOSelectorSupport {
    assEngineVersion,
    assResetRequest,
    assBufferSizeChange,
    assResyncRequest,
    assLatenciesChanged,
    assSupportsTimeInfo,
    assSupportsTimeCode,
    assSupportsInputMonitor,
};
using TASIOSelectorSupports = uint32_t; // bit set of TASIOSelectorSupport
inline constexpr TASIOSelectorSupports Bit(TASIOSelectorSupport s)
{
    return 1u << unsigned(s);
}

enum class TConvertMethod { cmNone, cm32, cm64 };

// The buffer time of the host: its setters store a changed value and report it.
class TASIOTimeSub
{
  public:
    TASIOTimeSub();
    double Speed() const { return FBufferTime.timeInfo.speed; }
    void SetSpeed(double v);
    double SampleRate() const { return FBufferTime.timeInfo.sampleRate; }
    void SetSampleRate(double v);
    int64_t SamplePos() const { return ASIOSamplesToInt64(FBufferTime.timeInfo.samplePosition); }
    void SetSamplePos(int64_t v);
    uint32_t Flags() const { return FBufferTime.timeInfo.flags & 0x3F; }
    void SetFlags(uint32_t v);
    std::function<void()> FOnChange;
    TASIOTime FBufferTime;

  private:
    void Changed();
};

class TASIOHost
{
  public:
    using BufferSwitch32 = std::function<void(TASIOHost& sender, float* const* inputs, float* const* outputs)>;
    using BufferSwitch64 = std::function<void(TASIOHost& sender, double* const* inputs, double* const* outputs)>;

    // Reads the driver list from the registry (the per-user registry without one).
    explicit TASIOHost(const platform::Registry* registry = nullptr);
    ~TASIOHost();
    TASIOHost(const TASIOHost&) = delete;
    TASIOHost& operator=(const TASIOHost&) = delete;

    // ---- drivers ----
    int GetNumDrivers() const { return int(FASIOdriverlist.size()); }
    const std::vector<std::string>& DriverList() const { return FDriverList; }
    const TAsioDriverList& DriverDescs() const { return FASIOdriverlist; }
    int DriverIndex() const { return FDriverIndex; }
    void SetDriverIndex(int value);
    const std::string& DriverName() const { return FDriverName; }
    void SetDriverName(const std::string& name);
    bool HasDriver() const { return FDriver != nullptr; }
    int32_t DriverVersion() const { return FDriverVersion; }
    void ControlPanel();
    void Reset();
    bool OpenDriver();
    void CloseDriver();
    AsioError CanSampleRate(double rate);

    // ---- running ----
    bool Active() const { return FActive.load(); }
    void SetActive(bool value);
    double SampleRate() const { return FSampleRate; }
    void SetSampleRate(double rate);
    uint32_t BufferSize() const { return FBufferSize; }
    int32_t InputChannelCount() const { return FInputChannelCount; }
    int32_t OutputChannelCount() const { return FOutputChannelCount; }
    int32_t InputLatency() const { return FInputLatency; }
    int32_t OutputLatency() const { return FOutputLatency; }
    bool BuffersCreated() const { return FBuffersCreated; }
    // The output channel the owner's first channel goes to (the handler applies it).
    int OutputChannelOffset = 0;

    // Copies an output channel's info; the record stays as it was for an index out of range.
    void GetOutputChannelInfo(int index, TASIOChannelInfo& info) const;
    int32_t GetInputMeter(int32_t channel);
    int32_t GetOutputMeter(int32_t channel);
    void SetInputGain(int32_t channel, int32_t gain);
    void GetOutputGain(int32_t channel, int32_t gain);
    bool CanInputGain() const { return canDos_[0]; }
    bool CanInputMeter() const { return canDos_[1]; }
    bool CanOutputGain() const { return canDos_[2]; }
    bool CanOutputMeter() const { return canDos_[3]; }
    bool CanTimeCode() const { return canDos_[4]; }
    bool CanTimeInfo() const { return canDos_[5]; }
    bool CanTransport() const { return canDos_[6]; }

    // ---- settings ----
    TASIOSelectorSupports SelectorSupport = Bit(TASIOSelectorSupport::assEngineVersion) |
                                            Bit(TASIOSelectorSupport::assResetRequest) |
                                            Bit(TASIOSelectorSupport::assBufferSizeChange) |
                                            Bit(TASIOSelectorSupport::assResyncRequest) |
                                            Bit(TASIOSelectorSupport::assLatenciesChanged);
    uint32_t CanDos = 0; // kept for the settings; nothing reads it
    // Processor-specific converter forms are not offered: the plain forms serve every choice.
    uint32_t ConvertOptimizations = 0;
    TASIOTimeSub& ASIOTime() { return FASIOTime; }
    TConvertMethod ConvertMethod() const;

    // ---- events ----
    BufferSwitch32 OnBufferSwitch32;
    BufferSwitch64 OnBufferSwitch64;
    std::function<void(TASIOHost&, const std::vector<TASIOBufferInfo*>& infos, int index)> OnBufferSwitchNative;
    std::function<void(int64_t position)> OnUpdateSamplePos;
    std::function<void()> OnReset, OnDriverChanged, OnLatencyChanged, OnSampleRateChanged, OnBuffersCreate,
        OnBuffersDestroy, OnDestroy;
    // Shows a failure to the user (GUI thread); without it the text goes to the debug log.
    std::function<void(const std::string& text, const std::string& caption)> ErrorBox;

    // The host's window messages (WM_ASIO_*), on the thread that handles them.
    intptr_t Dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam);

    // The driver callbacks; they reach the host through ActiveASIOHost.
    static void CbBufferSwitch(int32_t index, AsioBool directProcess);
    static void CbSampleRateDidChange(double rate);
    static int32_t CbAsioMessage(int32_t selector, int32_t value, void* message, double* opt);
    static TASIOTime* CbBufferSwitchTimeInfo(TASIOTime* params, int32_t index, AsioBool directProcess);

  private:
    bool CreateBuffers();
    void DestroyBuffers();
    void BufferSwitch(int index) noexcept;
    void BufferSwitchTimeInfo(int index, const TASIOTime& time) noexcept;
    void ProbeCanDos();
    // One of the driver's channel meters or gains; the meter, or -1 without a driver.
    int32_t ChannelControl(int32_t selector, int32_t channel, bool input, int32_t gain);
    void ReadLatencies();
    void Fail();
    void PostNotice(int kind);

    TAsioDriverList FASIOdriverlist;
    std::vector<std::string> FDriverList;
    std::unique_ptr<IAsioDriver> FDriver;
    TASIOCallbacks FCallbacks;
    TASIOTimeSub FASIOTime;
    TASIOTime FSwitchTime; // the record of the current buffer switch (driver thread)
    int FDriverIndex = -1;
    std::string FDriverName;
    int32_t FDriverVersion = 0;
    int32_t Fmin = 0, Fmax = 0, Fpref = 0, Fgran = 0;
    double FSampleRate = 44100;
    uint32_t FBufferSize = 0;
    int32_t FInputChannelCount = 0, FOutputChannelCount = 0;
    int32_t FInputLatency = 0, FOutputLatency = 0;
    bool FBuffersCreated = false;
    std::atomic<bool> FActive{false};
    std::atomic<bool> resetPending_{false};
    std::array<bool, 7> canDos_{};

    std::vector<uint8_t> FUnAlignedBuffer;   // the buffer infos, placed at a 16-byte boundary
    TASIOBufferInfo* FInputBuffer = nullptr; // into FUnAlignedBuffer; the outputs follow
    TASIOBufferInfo* FOutputBuffer = nullptr;
    std::vector<TASIOChannelInfo> FInputChannelInfos, FOutputChannelInfos;
    std::vector<TInConvertor> FInConvertors;
    std::vector<TOutConvertor> FOutConvertors;
    std::vector<std::vector<float>> FSingleInBuffer, FSingleOutBuffer;
    std::vector<std::vector<double>> FDoubleInBuffer, FDoubleOutBuffer;
    std::vector<float*> singleIn_, singleOut_;
    std::vector<double*> doubleIn_, doubleOut_;
    std::vector<TASIOBufferInfo*> nativeInfos_;
    std::vector<float> FOutputVolume;

    platform::RealTimePoster notices_; // the driver's notices on their way to the control thread
};

// The host created last: the driver callbacks find the host through it.
extern std::atomic<TASIOHost*> ActiveASIOHost;

} // namespace playback
