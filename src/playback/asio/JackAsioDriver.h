#pragma once
// The built-in low-latency driver over the JACK audio server. The JACK library is loaded at run
// time, so a machine without it simply has no such driver; the server is the one the user runs
// (JACK_DEFAULT_SERVER chooses another), and it is never started by us.
//
// Channels are the server's physical ports: its playback ports are our outputs ("out_1", ...,
// connected to them in order when the driver starts), its capture ports our inputs. Buffers are
// the server's period; the sample rate is the server's and cannot be changed from here. Each
// JACK cycle is one buffer switch: the capture data goes into the input half, the host fills the
// output half, and that half goes straight to the ports, so no latency is added.
//
// A change of the server's period and the server going away reach the host as a buffer-size
// change and a reset request; until the host re-opens the driver the cycles play silence.
#include "playback/asio/AsioDriver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace playback {

// The library's name in the program's table of run-time libraries.
inline constexpr const char* kJackDllName = "libjack64.dll";

class JackAsioDriver final : public IAsioDriver
{
  public:
    JackAsioDriver();
    ~JackAsioDriver() override;

    // Tests: the sample type the next drivers present instead of 32-bit floats. The driver then
    // converts between that type and the server's floats with its own plain reference code.
    static void SetPresentedType(int32_t sampleType);

    AsioBool Init(void* sysHandle) override;
    void GetDriverName(char* name) override;
    int32_t GetDriverVersion() override { return 1; }
    void GetErrorMessage(char* text) override;
    AsioError Start() override;
    AsioError Stop() override;
    AsioError GetChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
    AsioError GetLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
    AsioError GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                            int32_t* granularity) override;
    AsioError CanSampleRate(double sampleRate) override;
    AsioError GetSampleRate(double* sampleRate) override;
    AsioError SetSampleRate(double sampleRate) override;
    AsioError GetClockSources(TASIOClockSource* clocks, int32_t* numSources) override;
    AsioError SetClockSource(int32_t reference) override;
    AsioError GetSamplePosition(TASIOSamples* samplePosition, TASIOTimeStamp* timeStamp) override;
    AsioError GetChannelInfo(TASIOChannelInfo* info) override;
    AsioError CreateBuffers(TASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                            const TASIOCallbacks* callbacks) override;
    AsioError DisposeBuffers() override;
    AsioError ControlPanel() override { return ASE_NotPresent; }
    AsioError Future(int32_t selector, void* opt) override;
    AsioError OutputReady() override { return ASE_OK; }

  private:
    struct Api;
    struct Channel;
    static int Process(uint32_t frames, void* self);
    static int BufferSizeChanged(uint32_t frames, void* self);
    static void ShutDown(void* self);
    void ProcessCycle(uint32_t frames) noexcept;
    void ConnectPorts();
    void FreeChannels();

    std::unique_ptr<Api> api_;
    void* client_ = nullptr; // jack_client_t*
    std::string error_;
    std::vector<std::string> physicalIn_, physicalOut_; // capture and playback ports of the server
    std::vector<Channel> channels_;
    std::atomic<const TASIOCallbacks*> callbacks_{nullptr};
    int32_t presentedType_;
    uint32_t bufferFrames_ = 0;
    std::atomic<bool> buffersReady_{false};
    std::atomic<bool> serverGone_{false};
    bool active_ = false;
    int index_ = 0;                       // the half the next cycle uses (driver thread)
    std::atomic<int64_t> samplePosition_{0};
};

} // namespace playback
