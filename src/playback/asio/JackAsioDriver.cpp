/*
 * Presents a JACK server as a low-latency driver with one fixed period and one clock. Init loads
 * libjack, opens a client and lists the physical ports; CreateBuffers then registers one port of
 * our own per channel, and Start activates the client and connects those ports. From then on
 * JACK's thread runs ProcessCycle, which encodes the inputs into the current half, calls the host
 * and decodes the outputs from that same half. The atomic buffersReady_ tells that thread whether
 * channels_ and callbacks_ may be used, so it is set last and cleared before they are freed. When
 * the server goes away, serverGone_ turns later server calls into early returns.
 */
#include "playback/asio/JackAsioDriver.h"

#include "platform/DynLib.h"
#include "platform/Log.h"

#include <jack/jack.h>
#include <jack/thread.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace playback {

namespace {

// The sample type that drivers constructed from now on will present; a driver copies it once, in
// its constructor.
std::atomic<int32_t> gPresentedType{ASIOSTFloat32LSB};

// Clears the whole field and copies at most size - 1 bytes, so the text ends in a zero even when
// cut: a 32-byte field holds 31 bytes of name.
void CopyText(char* target, std::size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(text.size(), size - 1));
}

// The driver's own conversion between the server's floats and a presented sample type: plain
// code apart from the host's converters, so a test through the server checks those.
struct Reference
{
    // Size of the container in the driver buffer, which can be wider than the value:
    // ASIOSTInt32LSB24 has 4 bytes but 24 value bits.
    int bytes = 4;
    bool msb = false;
    bool isFloat = true;
    int valueBits = 32;

    static Reference Of(int32_t type)
    {
        Reference r;
        // The MSB types that have a case below are numbered 0 to 11 and the LSB ones start at 16,
        // so one comparison gives the byte order.
        r.msb = type < ASIOSTInt16LSB;
        switch (type) {
        case ASIOSTInt16LSB:
        case ASIOSTInt16MSB:
            return {2, r.msb, false, 16};
        case ASIOSTInt24LSB:
        case ASIOSTInt24MSB:
            return {3, r.msb, false, 24};
        case ASIOSTInt32LSB:
        case ASIOSTInt32MSB:
            return {4, r.msb, false, 32};
        case ASIOSTInt32LSB16:
        case ASIOSTInt32MSB16:
            return {4, r.msb, false, 16};
        case ASIOSTInt32LSB18:
        case ASIOSTInt32MSB18:
            return {4, r.msb, false, 18};
        case ASIOSTInt32LSB20:
        case ASIOSTInt32MSB20:
            return {4, r.msb, false, 20};
        case ASIOSTInt32LSB24:
        case ASIOSTInt32MSB24:
            return {4, r.msb, false, 24};
        case ASIOSTFloat64LSB:
        case ASIOSTFloat64MSB:
            return {8, r.msb, true, 64};
        default:
            return {4, r.msb, true, 32};
        }
    }
    // The largest positive value of valueBits bits, which stands for 1.0: 32767 for 16 bits,
    // 8388607 for 24. The shift is done in 64 bits because 1 << 31 would not fit a signed 32-bit
    // int.
    double Scale() const { return double((int64_t(1) << (valueBits - 1)) - 1); }

    // Brings a stored sample into little-endian order; Store is the inverse. With 3 bytes and msb
    // set, little[0] comes from p[2] and little[2] from p[0].
    void Bytes(const uint8_t* p, uint8_t* little) const
    {
        for (int i = 0; i < bytes; ++i)
            little[i] = p[msb ? bytes - 1 - i : i];
    }
    void Store(uint8_t* p, const uint8_t* little) const
    {
        for (int i = 0; i < bytes; ++i)
            p[msb ? bytes - 1 - i : i] = little[i];
    }

    // Turns one stored sample into a float. Integers are built from the top byte down,
    // sign-corrected and divided by Scale, so the most negative 16-bit value gives slightly less
    // than -1.
    float Decode(const uint8_t* p) const
    {
        uint8_t b[8] = {};
        Bytes(p, b);
        if (isFloat) {
            if (bytes == 8) {
                double d;
                std::memcpy(&d, b, 8);
                return float(d);
            }
            float f;
            std::memcpy(&f, b, 4);
            return f;
        }
        int64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v * 256 + b[i];
        // Sign correction goes by the container's width and not by valueBits, so a narrow value
        // must be sign-extended through its container. For 2 bytes, FF FF reads as 65535, which is
        // at least 32768, and 65535 - 65536 gives -1.
        if (v >= int64_t(1) << (8 * bytes - 1)) v -= int64_t(1) << (8 * bytes);
        return float(double(v) / Scale());
    }

    // The reverse of Decode. Float types are copied without clamping, so values beyond 1.0 pass
    // through; integer types are clamped and rounded to the nearest step.
    void Encode(float x, uint8_t* p) const
    {
        uint8_t b[8] = {};
        if (isFloat) {
            if (bytes == 8) {
                const double d = x;
                std::memcpy(b, &d, 8);
            } else {
                std::memcpy(b, &x, 4);
            }
        } else {
            const double limit = Scale();
            // The clamp comes before rounding so that a loud sample saturates and doesn't wrap
            // round. In 16 bits 1.0 gives 32767, -1.0 gives -32767, and -2.0 stops at -32768.
            const int64_t v = std::llround(std::clamp(double(x) * limit, -limit - 1, limit));
            // The cast to unsigned keeps the two's complement bits of a negative value: -32767 is
            // 8001 in hex, so b gets 01 then 80, and Store swaps them for an MSB type.
            for (int i = 0; i < bytes; ++i)
                b[i] = uint8_t(uint64_t(v) >> (8 * i));
        }
        Store(p, b);
    }
};

// libjack runs the process callback on a thread of its own with a stack of half a megabyte. The
// callback renders the song there (voices, effects, plug-ins), which may need more: the
// library's threads get the stack every other thread of the program has.
constexpr std::size_t kJackThreadStack = std::size_t(8) << 20;

// Has the signature of pthread_create, so JACK can call it in its place. The caller's attributes
// are const, so they are copied one by one into a fresh set in which only the stack size may
// differ.
int CreateJackThread(pthread_t* thread, const pthread_attr_t* given, void* (*run)(void*), void* arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    std::size_t stack = 0;
    if (given) {
        int value = 0;
        sched_param param{};
        if (pthread_attr_getdetachstate(given, &value) == 0) pthread_attr_setdetachstate(&attr, value);
        if (pthread_attr_getscope(given, &value) == 0) pthread_attr_setscope(&attr, value);
        // Without this the new thread could inherit its creator's scheduling, and the policy and
        // priority copied next would be ignored.
        if (pthread_attr_getinheritsched(given, &value) == 0) pthread_attr_setinheritsched(&attr, value);
        // The policy goes before the priority, since the priority is valid only within the range
        // of its policy.
        if (pthread_attr_getschedpolicy(given, &value) == 0) pthread_attr_setschedpolicy(&attr, value);
        if (pthread_attr_getschedparam(given, &param) == 0) pthread_attr_setschedparam(&attr, &param);
        pthread_attr_getstacksize(given, &stack);
    }
    // Raises the stack to at least 8 MiB and keeps a larger request. With no attributes given,
    // stack is 0 and the minimum applies.
    pthread_attr_setstacksize(&attr, std::max(stack, kJackThreadStack));
    const int rc = pthread_create(thread, &attr, run, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

} // namespace

// The JACK functions, looked up at run time. decltype takes their signatures from the JACK header
// without referring to the symbols themselves, and the pointers are valid only while lib stays
// loaded.
struct JackAsioDriver::Api
{
    platform::DynLib lib;
    decltype(&jack_client_open) client_open = nullptr;
    decltype(&jack_client_close) client_close = nullptr;
    decltype(&jack_get_buffer_size) get_buffer_size = nullptr;
    decltype(&jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&jack_get_ports) get_ports = nullptr;
    decltype(&jack_free) free = nullptr;
    decltype(&jack_port_register) port_register = nullptr;
    decltype(&jack_port_unregister) port_unregister = nullptr;
    decltype(&jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&jack_port_name) port_name = nullptr;
    decltype(&jack_port_by_name) port_by_name = nullptr;
    decltype(&jack_port_get_latency_range) port_get_latency_range = nullptr;
    decltype(&jack_connect) connect = nullptr;
    decltype(&jack_set_process_callback) set_process_callback = nullptr;
    decltype(&jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype(&jack_on_shutdown) on_shutdown = nullptr;
    decltype(&jack_activate) activate = nullptr;
    decltype(&jack_deactivate) deactivate = nullptr;
    decltype(&jack_get_time) get_time = nullptr;
    decltype(&jack_set_thread_creator) set_thread_creator = nullptr; // optional

    // Returns false when the library or a required function is missing. The lookups go on after a
    // miss, but one null pointer is enough to keep ok false.
    bool Load()
    {
        if (!lib.Load(kJackDllName)) return false;
        bool ok = true;
        const auto get = [&](auto& fn, const char* name) {
            fn = lib.Function<std::remove_reference_t<decltype(fn)>>(name);
            ok = ok && fn != nullptr;
        };
        get(client_open, "jack_client_open");
        get(client_close, "jack_client_close");
        get(get_buffer_size, "jack_get_buffer_size");
        get(get_sample_rate, "jack_get_sample_rate");
        get(get_ports, "jack_get_ports");
        get(free, "jack_free");
        get(port_register, "jack_port_register");
        get(port_unregister, "jack_port_unregister");
        get(port_get_buffer, "jack_port_get_buffer");
        get(port_name, "jack_port_name");
        get(port_by_name, "jack_port_by_name");
        get(port_get_latency_range, "jack_port_get_latency_range");
        get(connect, "jack_connect");
        get(set_process_callback, "jack_set_process_callback");
        get(set_buffer_size_callback, "jack_set_buffer_size_callback");
        get(on_shutdown, "jack_on_shutdown");
        get(activate, "jack_activate");
        get(deactivate, "jack_deactivate");
        get(get_time, "jack_get_time");
        // Kept out of ok: a library without this function still loads, and Init then leaves the
        // thread stacks at JACK's own size.
        set_thread_creator = lib.Function<decltype(&jack_set_thread_creator)>("jack_set_thread_creator");
        return ok;
    }
};

// One registered port with its two buffer halves. The host holds raw pointers into half, so these
// vectors must not be resized between CreateBuffers and FreeChannels.
struct JackAsioDriver::Channel
{
    jack_port_t* port = nullptr;
    bool isInput = false;
    int number = 0;
    std::vector<uint8_t> half[2];
};

// Fixes the sample type here, so a later SetPresentedType can't change the layout of buffers the
// host already holds.
JackAsioDriver::JackAsioDriver() : api_(std::make_unique<Api>()), presentedType_(gPresentedType.load()) {}

// Deactivates first so that no process cycle is running when the client closes, and skips that
// when the server has gone. Closing the client also gives up its ports, so they aren't
// unregistered one by one.
JackAsioDriver::~JackAsioDriver()
{
    if (!client_) return;
    if (active_ && !serverGone_) api_->deactivate(static_cast<jack_client_t*>(client_));
    api_->client_close(static_cast<jack_client_t*>(client_));
    client_ = nullptr;
}

void JackAsioDriver::SetPresentedType(int32_t sampleType)
{
    gPresentedType = sampleType;
}

// Opens the client and returns 1 at once if it is already open. client_ is set only on success, so
// after a failure the other calls still see a null client and report ASE_NotPresent, while error_
// holds the reason for GetErrorMessage.
AsioBool JackAsioDriver::Init(void*)
{
    if (client_) return 1;
    if (!api_->Load()) {
        error_ = "The JACK library is not installed";
        return ASE_NotPresent;
    }
    // Must come before the client is opened, because libjack uses the creator for the threads it
    // starts from then on.
    if (api_->set_thread_creator) api_->set_thread_creator(&CreateJackThread);
    jack_status_t status{};
    auto* client = api_->client_open("Corvalune2", JackNoStartServer, &status);
    // A busy server may turn a client away for a moment (one that closed just now, say); a
    // server that is not there answers at once.
    for (int attempt = 0; !client && !(status & JackServerFailed) && attempt < 5; ++attempt) {
        // Blocks the calling thread: with five retries the waits alone can add up to half a
        // second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client = api_->client_open("Corvalune2", JackNoStartServer, &status);
    }
    if (!client) {
        error_ =
            status & JackServerFailed ? "No JACK server is running" : "The JACK server refused the client";
        return ASE_NotPresent;
    }
    client_ = client;
    const auto collect = [&](unsigned long flags, std::vector<std::string>& names) {
        names.clear();
        // JACK returns a null-terminated array, or null when no port matches, which leaves names
        // empty. The names are copied because the array is freed right after. The lists are taken
        // once, so ports that appear later don't change the channel counts.
        if (const char** ports = api_->get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags)) {
            for (const char** p = ports; *p; ++p)
                names.emplace_back(*p);
            api_->free(ports);
        }
    };
    // The server's playback ports take our output; its capture ports give our input.
    collect(JackPortIsPhysical | JackPortIsInput, physicalOut_);
    collect(JackPortIsPhysical | JackPortIsOutput, physicalIn_);
    api_->on_shutdown(client, &JackAsioDriver::ShutDown, this);
    return 1;
}

void JackAsioDriver::GetDriverName(char* name)
{
    CopyText(name, 32, "JACK");
}

void JackAsioDriver::GetErrorMessage(char* text)
{
    CopyText(text, 124, serverGone_ ? "The JACK server has shut down" : error_);
}

// Needs CreateBuffers first, as a running client calls ProcessCycle straight away. A second Start
// while active does nothing and succeeds.
AsioError JackAsioDriver::Start()
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    if (!buffersReady_) return ASE_InvalidMode;
    if (active_) return ASE_OK;
    if (api_->activate(static_cast<jack_client_t*>(client_)) != 0) return ASE_HWMalfunction;
    active_ = true;
    // JACK connects ports only for an active client, and deactivating drops the connections, so
    // this follows each activation.
    ConnectPorts();
    return ASE_OK;
}

// Joins channel n to physical port n of its direction. jack_connect takes the source first: a
// capture port feeds our input, and our output feeds a playback port.
void JackAsioDriver::ConnectPorts()
{
    auto* client = static_cast<jack_client_t*>(client_);
    for (const Channel& c : channels_) {
        const auto& physical = c.isInput ? physicalIn_ : physicalOut_;
        if (c.number >= int(physical.size())) continue;
        const char* ours = api_->port_name(c.port);
        if (c.isInput)
            api_->connect(client, physical[std::size_t(c.number)].c_str(), ours);
        else
            api_->connect(client, ours, physical[std::size_t(c.number)].c_str());
    }
}

AsioError JackAsioDriver::Stop()
{
    if (!client_) return ASE_NotPresent;
    if (!active_) return ASE_OK;
    // Cleared even if the deactivation below fails, so the next Start activates and connects
    // again.
    active_ = false;
    if (serverGone_) return ASE_OK;
    return api_->deactivate(static_cast<jack_client_t*>(client_)) == 0 ? ASE_OK : ASE_HWMalfunction;
}

AsioError JackAsioDriver::GetChannels(int32_t* numInputChannels, int32_t* numOutputChannels)
{
    if (!client_) return ASE_NotPresent;
    *numInputChannels = int32_t(physicalIn_.size());
    *numOutputChannels = int32_t(physicalOut_.size());
    return ASE_OK;
}

// Reports the larger of one period and the worst latency range among the created channels. With a
// period of 256, a range maximum of 1024 gives 1024, while 0, as an unconnected port may report,
// gives 256. Before CreateBuffers there are no channels and both values are the period.
AsioError JackAsioDriver::GetLatencies(int32_t* inputLatency, int32_t* outputLatency)
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    const auto period = int32_t(api_->get_buffer_size(static_cast<jack_client_t*>(client_)));
    *inputLatency = *outputLatency = period;
    for (const Channel& c : channels_) {
        jack_latency_range_t range{};
        api_->port_get_latency_range(c.port, c.isInput ? JackCaptureLatency : JackPlaybackLatency, &range);
        int32_t& latency = c.isInput ? *inputLatency : *outputLatency;
        latency = std::max(latency, int32_t(range.max));
    }
    return ASE_OK;
}

// The server sets the period, so minimum, maximum and preferred size are the same and the
// granularity is 0. CreateBuffers refuses other sizes.
AsioError JackAsioDriver::GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize,
                                        int32_t* granularity)
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    const auto period = int32_t(api_->get_buffer_size(static_cast<jack_client_t*>(client_)));
    *minSize = *maxSize = *preferredSize = period;
    *granularity = 0;
    return ASE_OK;
}

AsioError JackAsioDriver::CanSampleRate(double sampleRate)
{
    double rate = 0;
    if (GetSampleRate(&rate) != ASE_OK) return ASE_NotPresent;
    // An exact comparison is enough, since the server's rate is a whole number: on a server at
    // 48000, 44100 gives ASE_NoClock.
    return sampleRate == rate ? ASE_OK : ASE_NoClock;
}

AsioError JackAsioDriver::GetSampleRate(double* sampleRate)
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    *sampleRate = double(api_->get_sample_rate(static_cast<jack_client_t*>(client_)));
    return ASE_OK;
}

// Never changes the server's rate: it accepts the rate that is already running and refuses
// another.
AsioError JackAsioDriver::SetSampleRate(double sampleRate)
{
    if (sampleRate == 0) return client_ ? ASE_OK : ASE_NotPresent; // keep the clock as it is
    return CanSampleRate(sampleRate);
}

// On entry numSources is the room in clocks, on return the number filled in, which is 1. The
// source keeps index 0, the one value SetClockSource accepts.
AsioError JackAsioDriver::GetClockSources(TASIOClockSource* clocks, int32_t* numSources)
{
    if (!clocks || !numSources || *numSources < 1) return ASE_InvalidParameter;
    *clocks = TASIOClockSource{};
    clocks->isCurrentSource = 1;
    CopyText(clocks->name, sizeof clocks->name, "JACK server");
    *numSources = 1;
    return ASE_OK;
}

AsioError JackAsioDriver::SetClockSource(int32_t reference)
{
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

// The position is the number of frames in finished cycles. JACK's clock counts microseconds, hence
// the factor 1000 to get nanoseconds.
AsioError JackAsioDriver::GetSamplePosition(TASIOSamples* samplePosition, TASIOTimeStamp* timeStamp)
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    *samplePosition = Int64ToASIOSamples(samplePosition_.load(std::memory_order_relaxed));
    *timeStamp = Int64ToASIOSamples(int64_t(api_->get_time()) * 1000);
    return ASE_OK;
}

// The caller sets channel and isInput, and the rest is filled in from the lists made by Init, so
// it works without buffers and after a server shutdown.
AsioError JackAsioDriver::GetChannelInfo(TASIOChannelInfo* info)
{
    if (!client_) return ASE_NotPresent;
    const auto& physical = info->isInput ? physicalIn_ : physicalOut_;
    if (info->channel < 0 || info->channel >= int32_t(physical.size())) return ASE_InvalidParameter;
    const std::string& full = physical[std::size_t(info->channel)];
    const auto colon = full.find(':');
    // Drops the JACK client's name in front of the colon: "system:playback_1" becomes
    // "playback_1".
    CopyText(info->name, sizeof info->name, colon == std::string::npos ? full : full.substr(colon + 1));
    info->isActive = 0;
    for (const Channel& c : channels_)
        if (c.isInput == bool(info->isInput) && c.number == info->channel) info->isActive = 1;
    info->channelGroup = 0;
    info->vType = presentedType_;
    return ASE_OK;
}

// Registers a port and allocates two zeroed halves per requested channel, then writes their
// addresses into bufferInfos. The memory belongs to channels_ and is valid until DisposeBuffers or
// the next CreateBuffers. A failure part way frees the channels made so far, so the pointers
// already written must not be used.
AsioError JackAsioDriver::CreateBuffers(TASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                                        const TASIOCallbacks* callbacks)
{
    if (!client_ || serverGone_) return ASE_NotPresent;
    auto* client = static_cast<jack_client_t*>(client_);
    if (!callbacks || numChannels < 0 || bufferSize != int32_t(api_->get_buffer_size(client)))
        return ASE_InvalidMode;
    // Stops a running client and drops the earlier ports. JACK takes new callbacks only from an
    // inactive client, so this has to come before they are set below.
    DisposeBuffers();
    // For a period of 256 frames, a 3-byte type needs 768 bytes per half.
    const std::size_t halfBytes = std::size_t(bufferSize) * std::size_t(AsioSampleBytes(presentedType_));
    channels_.resize(std::size_t(numChannels));
    for (int32_t i = 0; i < numChannels; ++i) {
        TASIOBufferInfo& info = bufferInfos[i];
        Channel& c = channels_[std::size_t(i)];
        c.isInput = info.isInput != 0;
        c.number = info.channelNum;
        const auto& physical = c.isInput ? physicalIn_ : physicalOut_;
        if (c.number < 0 || c.number >= int32_t(physical.size())) {
            FreeChannels();
            return ASE_InvalidParameter;
        }
        // Port names count from 1: input channel 0 becomes "in_1".
        const std::string name = (c.isInput ? "in_" : "out_") + std::to_string(c.number + 1);
        c.port = api_->port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                     c.isInput ? JackPortIsInput : JackPortIsOutput, 0);
        if (!c.port) {
            FreeChannels();
            return ASE_NoMemory;
        }
        for (auto& h : c.half)
            h.assign(halfBytes, 0);
        info.buffers[0] = c.half[0].data();
        info.buffers[1] = c.half[1].data();
    }
    // Only the pointer is kept, so the host's record must stay alive and in place until
    // DisposeBuffers.
    callbacks_ = callbacks;
    bufferFrames_ = uint32_t(bufferSize);
    index_ = 0;
    api_->set_process_callback(client, &JackAsioDriver::Process, this);
    api_->set_buffer_size_callback(client, &JackAsioDriver::BufferSizeChanged, this);
    // Set last: once ProcessCycle reads true here, it also sees the channels, callbacks and frame
    // count stored above.
    buffersReady_ = true;
    return ASE_OK;
}

// Also serves a half-built list: a channel whose registration failed or wasn't reached has a null
// port and is skipped. After a server shutdown the ports are gone and only our memory is freed.
void JackAsioDriver::FreeChannels()
{
    auto* client = static_cast<jack_client_t*>(client_);
    for (Channel& c : channels_)
        if (c.port && !serverGone_) api_->port_unregister(client, c.port);
    channels_.clear();
}

AsioError JackAsioDriver::DisposeBuffers()
{
    if (!client_) return ASE_NotPresent;
    if (channels_.empty() && !buffersReady_) return ASE_OK;
    // Deactivating comes first because the process thread walks channels_ and writes into the
    // halves; FreeChannels must not run while a cycle does.
    if (active_) Stop();
    buffersReady_ = false;
    FreeChannels();
    callbacks_ = nullptr;
    return ASE_OK;
}

// A supported request is answered with ASE_SUCCESS and not with ASE_OK, as this call expects. Time
// info is the one feature offered, and ProcessCycle delivers it.
AsioError JackAsioDriver::Future(int32_t selector, void*)
{
    return selector == kAsioCanTimeInfo ? ASE_SUCCESS : ASE_NotPresent;
}

int JackAsioDriver::Process(uint32_t frames, void* self)
{
    static_cast<JackAsioDriver*>(self)->ProcessCycle(frames);
    // JACK takes a nonzero result as a failure of the client.
    return 0;
}

// Runs one period on JACK's thread. The host's callback returns only after filling the outputs, so
// the half just given to it can be played in the same cycle, with no extra period of delay.
void JackAsioDriver::ProcessCycle(uint32_t frames) noexcept
{
    // The halves hold exactly bufferFrames_ frames, so a longer period would run past their end.
    // The acquire pairs with the store at the end of CreateBuffers.
    if (!buffersReady_.load(std::memory_order_acquire) || frames != bufferFrames_) {
        // Waiting for the host to take the new period: silence meanwhile.
        for (Channel& c : channels_)
            if (!c.isInput) std::memset(api_->port_get_buffer(c.port, frames), 0, frames * sizeof(float));
        return;
    }
    const Reference ref = Reference::Of(presentedType_);
    const int half = index_;
    for (Channel& c : channels_) {
        if (!c.isInput) continue;
        const auto* source = static_cast<const float*>(api_->port_get_buffer(c.port, frames));
        uint8_t* target = c.half[half].data();
        // The server's samples already have this layout on a little-endian machine, so they are
        // copied whole; other types go through Reference sample by sample.
        if (presentedType_ == ASIOSTFloat32LSB)
            std::memcpy(target, source, frames * sizeof(float));
        else
            for (uint32_t i = 0; i < frames; ++i)
                ref.Encode(source[i], target + i * std::size_t(ref.bytes));
    }
    TASIOTime time;
    time.timeInfo.speed = 1.0;
    time.timeInfo.samplePosition = Int64ToASIOSamples(samplePosition_.load(std::memory_order_relaxed));
    time.timeInfo.systemTime = Int64ToASIOSamples(int64_t(api_->get_time()) * 1000);
    // The sample rate isn't flagged, so the host must not read the field, which stays 0.
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    // Relaxed is enough, because the acquire on buffersReady_ has already made this pointer
    // visible.
    const TASIOCallbacks* callbacks = callbacks_.load(std::memory_order_relaxed);
    if (callbacks->bufferSwitchTimeInfo)
        callbacks->bufferSwitchTimeInfo(&time, half, 1);
    else if (callbacks->bufferSwitch)
        callbacks->bufferSwitch(half, 1);
    for (Channel& c : channels_) {
        if (c.isInput) continue;
        auto* target = static_cast<float*>(api_->port_get_buffer(c.port, frames));
        const uint8_t* source = c.half[half].data();
        if (presentedType_ == ASIOSTFloat32LSB)
            std::memcpy(target, source, frames * sizeof(float));
        else
            for (uint32_t i = 0; i < frames; ++i)
                target[i] = ref.Decode(source + i * std::size_t(ref.bytes));
    }
    // Alternates 0, 1, 0, 1 from the 0 set by CreateBuffers. A silent cycle returns earlier and
    // changes neither the half nor the position.
    index_ = half ^ 1;
    // Advanced after the callback, so the host is told the position at which its period starts:
    // with 256 frames, 0 on the first cycle and 256 on the second.
    samplePosition_.fetch_add(frames, std::memory_order_relaxed);
}

// Only sends a notice, and only when the size really differs from the one in use. The old buffers
// stay as they are, and ProcessCycle plays silence until the host has created new ones.
int JackAsioDriver::BufferSizeChanged(uint32_t frames, void* self)
{
    auto* d = static_cast<JackAsioDriver*>(self);
    const TASIOCallbacks* callbacks = d->callbacks_.load();
    if (d->buffersReady_ && frames != d->bufferFrames_ && callbacks && callbacks->asioMessage)
        callbacks->asioMessage(kAsioBufferSizeChange, int32_t(frames), nullptr, nullptr);
    return 0;
}

// JACK calls this on a thread of its own when the server goes away. The flags are set before the
// host is told, so whatever it calls in response already sees the server as gone. The client
// itself is closed later, in the destructor.
void JackAsioDriver::ShutDown(void* self)
{
    auto* d = static_cast<JackAsioDriver*>(self);
    d->serverGone_ = true;
    d->buffersReady_ = false;
    const TASIOCallbacks* callbacks = d->callbacks_.load();
    if (callbacks && callbacks->asioMessage) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}

} // namespace playback
