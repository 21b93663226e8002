/*
 * Runs one low-latency driver: it opens the selected driver, creates its buffers, starts and stops
 * it, and passes audio between the driver's buffers and the On... handlers. Opening leads from
 * OpenDriver through CreateBuffers to SetActive; closing goes the opposite way. On the driver's
 * thread the static callbacks find the host through ActiveASIOHost and end in
 * BufferSwitchTimeInfo, which converts input, calls a handler and converts output. Requests that
 * need the driver reopened are posted as notices and handled by Dispatch on the control thread,
 * with silence played meanwhile.
 */
#include "playback/asio/AsioHost.h"

#include "platform/Log.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace playback {

// The driver's callbacks carry no user pointer, so they reach their host through this global. It
// holds one host at a time.
std::atomic<TASIOHost*> ActiveASIOHost{nullptr};

// ---- buffer time ----

TASIOTimeSub::TASIOTimeSub()
{
    FBufferTime.timeInfo.speed = 1.0;
    FBufferTime.timeInfo.sampleRate = 44100;
    FBufferTime.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid;
}

void TASIOTimeSub::Changed()
{
    if (FOnChange) FOnChange();
}

// This setter and the ones below return early on an equal value, so FOnChange runs only on a real
// change.
void TASIOTimeSub::SetSpeed(double v)
{
    if (v == FBufferTime.timeInfo.speed) return;
    FBufferTime.timeInfo.speed = v;
    Changed();
}

void TASIOTimeSub::SetSampleRate(double v)
{
    if (v == FBufferTime.timeInfo.sampleRate) return;
    FBufferTime.timeInfo.sampleRate = v;
    Changed();
}

void TASIOTimeSub::SetSamplePos(int64_t v)
{
    if (v == SamplePos()) return;
    FBufferTime.timeInfo.samplePosition = Int64ToASIOSamples(v);
    Changed();
}

void TASIOTimeSub::SetFlags(uint32_t v)
{
    // Only the low six bits can be set from outside; higher bits keep their state. Passing 0x41
    // sets flag 0x01 and drops 0x40.
    v &= 0x3F;
    if (v == Flags()) return;
    FBufferTime.timeInfo.flags = (FBufferTime.timeInfo.flags & ~0x3Fu) | v;
    Changed();
}

// ---- host ----

TASIOHost::TASIOHost(const platform::Registry* registry)
{
    // CreateBuffers gives the driver the address of this table, so it must live as long as the
    // driver's buffers; as a member it does.
    FCallbacks.bufferSwitch = &CbBufferSwitch;
    FCallbacks.sampleRateDidChange = &CbSampleRateDidChange;
    FCallbacks.asioMessage = &CbAsioMessage;
    FCallbacks.bufferSwitchTimeInfo = &CbBufferSwitchTimeInfo;
    if (registry) {
        FASIOdriverlist = ListAsioDrivers(*registry);
    } else {
        const platform::Registry own;
        FASIOdriverlist = ListAsioDrivers(own);
    }
    // Names are copied in list order, so one index serves both FDriverList and FASIOdriverlist.
    for (const auto& d : FASIOdriverlist)
        FDriverList.push_back(d.name);
    // The host constructed last receives the callbacks.
    ActiveASIOHost = this;
}

TASIOHost::~TASIOHost()
{
    // The handler runs first, while the driver is still open. Notices stop only after the driver
    // is closed, since an open driver could still post them.
    if (OnDestroy) OnDestroy();
    FCallbacks.bufferSwitchTimeInfo = nullptr;
    SetActive(false);
    CloseDriver();
    notices_.Stop();
    // Cleared only if it still points here; a host constructed later keeps its registration.
    TASIOHost* self = this;
    ActiveASIOHost.compare_exchange_strong(self, nullptr);
}

// Derived from the handlers at each call; the 64-bit one wins when both are set.
TConvertMethod TASIOHost::ConvertMethod() const
{
    if (OnBufferSwitch64) return TConvertMethod::cm64;
    if (OnBufferSwitch32) return TConvertMethod::cm32;
    return TConvertMethod::cmNone;
}

void TASIOHost::SetDriverIndex(int value)
{
    // Selecting the same index again does nothing; Reset reopens the current driver.
    if (value == FDriverIndex) return;
    const bool wasActive = Active();
    SetActive(false);
    const int count = GetNumDrivers();
    // Limits the index to -1 (no driver) up to the last entry: with 3 drivers, 7 becomes 2 and -5
    // becomes -1. With an empty list the result is -1.
    FDriverIndex = value < -1 ? -1 : value < count ? value : count - 1;
    if (FDriverIndex == -1) {
        FDriverName.clear();
        FInputLatency = FOutputLatency = 0;
        FInputChannelCount = FOutputChannelCount = 0;
        FBufferSize = 0;
        CloseDriver();
    } else {
        // Closed before opening, so OpenDriver finds no old driver and leaves the restart to the
        // end of this method.
        CloseDriver();
        FDriverName = FDriverList[std::size_t(FDriverIndex)];
        // Fail has already reported the error; OnDriverChanged and the restart are skipped.
        if (!OpenDriver()) return;
        FDriverVersion = FDriver->GetDriverVersion();
        ProbeCanDos();
    }
    if (OnDriverChanged) OnDriverChanged();
    SetActive(wasActive);
}

// An unknown name leaves the selection as it is.
void TASIOHost::SetDriverName(const std::string& name)
{
    const auto it = std::find(FDriverList.begin(), FDriverList.end(), name);
    if (it != FDriverList.end()) SetDriverIndex(int(it - FDriverList.begin()));
}

void TASIOHost::ProbeCanDos()
{
    static constexpr int32_t kProbes[7] = {kAsioCanInputGain, kAsioCanInputMeter, kAsioCanOutputGain,
                                           kAsioCanOutputMeter, kAsioCanTimeCode,  kAsioCanTimeInfo,
                                           kAsioCanTransport};
    // Future reports success with ASE_SUCCESS, a different value from the ASE_OK of the other
    // calls. Without a driver each entry becomes false.
    for (std::size_t i = 0; i < 7; ++i)
        canDos_[i] = FDriver && FDriver->Future(kProbes[i], nullptr) == ASE_SUCCESS;
}

bool TASIOHost::OpenDriver()
{
    bool wasActive = false;
    if (FDriver) {
        // A running driver is restarted after reopening, so a reset resumes playback by itself.
        wasActive = Active();
        SetActive(false);
        try {
            CloseDriver();
        } catch (...) {
        }
    }
    // Cleared after the old driver is gone and before the new one exists, so a reset request from
    // the new driver is not lost.
    resetPending_ = false;
    if (FDriverIndex >= 0 && FDriverIndex < GetNumDrivers()) {
        try {
            if (CreateAsioDriverProxy(FASIOdriverlist[std::size_t(FDriverIndex)].id, FDriver) &&
                FDriver->Init(this) < 0)
                FDriver.reset();
        } catch (...) {
            FDriver.reset();
        }
    }
    if (!FDriver) {
        Fail();
        return false;
    }
    // The driver stays open even if it refuses the buffers; FBuffersCreated is then false and
    // BufferSwitchTimeInfo returns at once.
    FBuffersCreated = CreateBuffers();
    if (wasActive) SetActive(true);
    return true;
}

void TASIOHost::Fail()
{
    if (ErrorBox)
        ErrorBox("ASIO Driver Failed!", "ASIO");
    else
        platform::DebugLine("ASIO Driver Failed!");
}

void TASIOHost::CloseDriver()
{
    if (FDriver) {
        if (Active()) SetActive(false);
        // The second test covers a refused CreateBuffers: FBuffersCreated is false then, but the
        // host's arrays were filled and must be emptied.
        if (FBuffersCreated || !FUnAlignedBuffer.empty()) {
            try {
                DestroyBuffers();
            } catch (...) {
            }
        }
        FDriver.reset();
    }
    FInputLatency = FOutputLatency = 0;
    FInputChannelCount = FOutputChannelCount = 0;
    FSampleRate = 44100;
}

void TASIOHost::Reset()
{
    OpenDriver();
    if (OnReset) OnReset();
}

void TASIOHost::ControlPanel()
{
    if (FDriver) FDriver->ControlPanel();
}

AsioError TASIOHost::CanSampleRate(double rate)
{
    return FDriver ? FDriver->CanSampleRate(rate) : ASE_NotPresent;
}

void TASIOHost::SetSampleRate(double rate)
{
    // Rates outside 0 (exclusive) to 1048575, and NaN, which fails both comparisons, store 44100.
    FSampleRate = rate > 0 && rate <= 1048575 ? rate : 44100;
    FASIOTime.SetSampleRate(rate);
    if (FDriver) FDriver->SetSampleRate(rate);
}

void TASIOHost::ReadLatencies()
{
    if (FDriver) FDriver->GetLatencies(&FInputLatency, &FOutputLatency);
}

bool TASIOHost::CreateBuffers()
{
    if (!FDriver) return false;
    // The arrays below grow by push_back, so leftovers from an earlier call would shift the
    // channel indices.
    if (FBuffersCreated || !FUnAlignedBuffer.empty()) DestroyBuffers();

    FDriver->GetBufferSize(&Fmin, &Fmax, &Fpref, &Fgran);
    // Equal limits mean a fixed size, which then overrides the preferred one. A preferred size of
    // 512 is kept; 0 or 70000 gives 4096.
    if (Fmin == Fmax) Fpref = Fmin;
    FBufferSize = Fpref <= 0 || Fpref > 65530 ? 4096 : uint32_t(Fpref);
    // Starts from the current rate, so a driver that writes nothing leaves it unchanged.
    // SetSampleRate then checks the answer and passes it to FASIOTime and the driver.
    double rate = FSampleRate;
    FDriver->GetSampleRate(&rate);
    FSampleRate = rate;
    SetSampleRate(FSampleRate);
    // Zeroed in case the driver writes nothing; negative counts are raised to 0 because they are
    // cast to size_t below.
    FInputChannelCount = FOutputChannelCount = 0;
    FDriver->GetChannels(&FInputChannelCount, &FOutputChannelCount);
    FInputChannelCount = std::max(0, FInputChannelCount);
    FOutputChannelCount = std::max(0, FOutputChannelCount);
    FOutputVolume.assign(std::size_t(FOutputChannelCount), 1.0f);

    // One block for all buffer infos, the array at its first 16-byte boundary, inputs first.
    const std::size_t total = std::size_t(FInputChannelCount + FOutputChannelCount);
    // The 16 spare bytes leave room for aligning: 0x1008 + 15 = 0x1017, masked to 0x1010, uses 8
    // of them. They also keep the block non-empty with no channels at all, which CloseDriver
    // relies on as a sign of work to undo.
    FUnAlignedBuffer.assign(total * sizeof(TASIOBufferInfo) + 16, 0);
    auto address = reinterpret_cast<uintptr_t>(FUnAlignedBuffer.data());
    address = (address + 15) & ~uintptr_t(15);
    FInputBuffer = reinterpret_cast<TASIOBufferInfo*>(address);
    // Starts the lifetime of each element inside the raw byte block.
    for (std::size_t i = 0; i < total; ++i)
        new (FInputBuffer + i) TASIOBufferInfo{};
    FOutputBuffer = FInputBuffer + FInputChannelCount;

    const auto setUp = [&](bool isInput, int32_t count, std::vector<TASIOChannelInfo>& infos,
                           TASIOBufferInfo* buffers) {
        infos.assign(std::size_t(count), TASIOChannelInfo{});
        for (int32_t i = 0; i < count; ++i) {
            TASIOChannelInfo& info = infos[std::size_t(i)];
            // Channel and direction are the question put to GetChannelInfo; the driver fills in
            // the rest, including the sample type.
            info.channel = i;
            info.isInput = isInput;
            FDriver->GetChannelInfo(&info);
            TInConvertor in;
            TOutConvertor out;
            // A type without converters leaves empty pointers; the buffer switch then skips that
            // channel.
            ConvertorsFor(info.vType, in, out);
            if (isInput) {
                FInConvertors.push_back(in);
                FSingleInBuffer.emplace_back(FBufferSize, 0.0f);
                FDoubleInBuffer.emplace_back(FBufferSize, 0.0);
            } else {
                FOutConvertors.push_back(out);
                FSingleOutBuffer.emplace_back(FBufferSize, 0.0f);
                FDoubleOutBuffer.emplace_back(FBufferSize, 0.0);
            }
            // The two halves stay null until the driver's CreateBuffers sets them.
            buffers[i] = TASIOBufferInfo{isInput, i, {nullptr, nullptr}};
        }
    };
    setUp(1, FInputChannelCount, FInputChannelInfos, FInputBuffer);
    setUp(0, FOutputChannelCount, FOutputChannelInfos, FOutputBuffer);
    // Flat pointer arrays for the handlers, made here so the driver's thread needn't allocate.
    // They stay valid because the sample vectors keep their size until DestroyBuffers.
    for (auto& v : FSingleInBuffer) singleIn_.push_back(v.data());
    for (auto& v : FSingleOutBuffer) singleOut_.push_back(v.data());
    for (auto& v : FDoubleInBuffer) doubleIn_.push_back(v.data());
    for (auto& v : FDoubleOutBuffer) doubleOut_.push_back(v.data());
    for (std::size_t i = 0; i < total; ++i) nativeInfos_.push_back(FInputBuffer + i);

    const bool created =
        FDriver->CreateBuffers(FInputBuffer, int32_t(total), int32_t(FBufferSize), &FCallbacks) == ASE_OK;
    // Latencies are read after the buffers exist because they can depend on the buffer size. The
    // handlers below run even if the driver refused, and before OpenDriver stores the result.
    ReadLatencies();
    if (OnBuffersCreate) OnBuffersCreate();
    if (OnLatencyChanged) OnLatencyChanged();
    return created;
}

// The driver must be stopped first, as its callbacks use these arrays. The handler runs at the
// start, while channel data can still be read.
void TASIOHost::DestroyBuffers()
{
    if (!FDriver) return;
    if (OnBuffersDestroy) OnBuffersDestroy();
    FInputBuffer = FOutputBuffer = nullptr;
    FUnAlignedBuffer.clear();
    // An exception from the driver must not keep the host's arrays from being cleared.
    try {
        FDriver->DisposeBuffers();
    } catch (...) {
    }
    FBuffersCreated = false;
    FInputChannelInfos.clear();
    FOutputChannelInfos.clear();
    FInConvertors.clear();
    FOutConvertors.clear();
    FSingleInBuffer.clear();
    FSingleOutBuffer.clear();
    FDoubleInBuffer.clear();
    FDoubleOutBuffer.clear();
    singleIn_.clear();
    singleOut_.clear();
    doubleIn_.clear();
    doubleOut_.clear();
    nativeInfos_.clear();
}

void TASIOHost::SetActive(bool value)
{
    if (!FDriver || value == Active()) return;
    if (value) {
        bool started = false;
        try {
            started = FDriver->Start() == ASE_OK;
        } catch (...) {
            FBufferSize = 2048;
            FSampleRate = 44100;
        }
        // Set only after Start returns, so Active() is still false during callbacks the driver
        // makes from inside Start.
        FActive = started;
        // A failed start is followed by Stop, to undo whatever part of it took effect.
        if (!started) {
            try {
                FDriver->Stop();
            } catch (...) {
            }
        }
        return;
    }
    FActive = false;
    try {
        FDriver->Stop();
    } catch (...) {
    }
    if (!FBuffersCreated || !FInputBuffer) return;
    // Both halves of every output, then every input, back to silence.
    const auto clear = [this](TASIOBufferInfo* infos, const std::vector<TASIOChannelInfo>& channels) {
        // Done after Stop, so the last block isn't heard again at the next start. Zero bytes mean
        // silence in the integer and float formats alike. The size counts bytes: 512 frames of a
        // 24-bit type clear 1536.
        for (std::size_t i = 0; i < channels.size(); ++i)
            for (void* half : infos[i].buffers)
                if (half) std::memset(half, 0, std::size_t(FBufferSize) * AsioSampleBytes(channels[i].vType));
    };
    clear(FOutputBuffer, FOutputChannelInfos);
    clear(FInputBuffer, FInputChannelInfos);
}

// An index out of range leaves info untouched.
void TASIOHost::GetOutputChannelInfo(int index, TASIOChannelInfo& info) const
{
    if (index >= 0 && index < FOutputChannelCount && std::size_t(index) < FOutputChannelInfos.size())
        info = FOutputChannelInfos[std::size_t(index)];
}

// Shared path of the meter and gain calls: one structure carries the request and the answer.
// Without a driver it returns -1; the driver's result code is ignored, and the setters drop the
// returned meter.
int32_t TASIOHost::ChannelControl(int32_t selector, int32_t channel, bool input, int32_t gain)
{
    if (!FDriver) return -1;
    TASIOChannelControls cc;
    cc.channel = channel;
    cc.isInput = input ? 1 : 0;
    cc.gain = gain;
    FDriver->Future(selector, &cc);
    return cc.meter;
}

int32_t TASIOHost::GetInputMeter(int32_t channel)
{
    return ChannelControl(kAsioGetInputMeter, channel, true, 0);
}

int32_t TASIOHost::GetOutputMeter(int32_t channel)
{
    return ChannelControl(kAsioGetOutputMeter, channel, false, 0);
}

void TASIOHost::SetInputGain(int32_t channel, int32_t gain)
{
    ChannelControl(kAsioSetInputGain, channel, true, gain);
}

// Sends the gain to the driver; nothing is read back.
void TASIOHost::GetOutputGain(int32_t channel, int32_t gain)
{
    ChannelControl(kAsioSetOutputGain, channel, false, gain);
}

// ---- buffer switch (driver thread) ----

void TASIOHost::BufferSwitch(int index) noexcept
{
    // Builds the time record for a callback that brings none, then joins the common path. The
    // flags mark position and time as valid only if the driver delivered them.
    FSwitchTime = TASIOTime{};
    if (FDriver && FDriver->GetSamplePosition(&FSwitchTime.timeInfo.samplePosition,
                                              &FSwitchTime.timeInfo.systemTime) == ASE_OK)
        FSwitchTime.timeInfo.flags |= kSystemTimeValid | kSamplePositionValid;
    BufferSwitchTimeInfo(index, FSwitchTime);
}

void TASIOHost::BufferSwitchTimeInfo(int index, const TASIOTime& time) noexcept
{
    // Without created buffers there is nothing to fill, and index selects one of the two halves,
    // so other values are rejected.
    if (!FDriver || !FBuffersCreated || !FInputBuffer || (index != 0 && index != 1)) return;
    // The position is reported before the audio, so the handler for this block can already use it.
    if (OnUpdateSamplePos) OnUpdateSamplePos(ASIOSamplesToInt64(time.timeInfo.samplePosition));
    const auto frames = int32_t(FBufferSize);
    // While a reset waits for the control thread, the audio handlers are not called and the
    // outputs get silence.
    const bool quiet = resetPending_.load(std::memory_order_acquire);
    // The native handler works directly on the driver's buffers, without conversion, and takes
    // precedence. While quiet, control falls to the branches below, which write the silence
    // through the output converters.
    if (OnBufferSwitchNative && !quiet) {
        OnBufferSwitchNative(*this, nativeInfos_, index);
    } else if (ConvertMethod() == TConvertMethod::cm64) {
        // A channel with a null half or no converter is skipped; its array keeps its earlier
        // contents.
        for (int32_t i = 0; i < FInputChannelCount; ++i)
            if (void* b = FInputBuffer[i].buffers[index]; b && FInConvertors[std::size_t(i)].ic64)
                FInConvertors[std::size_t(i)].ic64(b, doubleIn_[std::size_t(i)], frames);
        if (quiet)
            for (double* o : doubleOut_) std::fill(o, o + frames, 0.0);
        else
            OnBufferSwitch64(*this, doubleIn_.data(), doubleOut_.data());
        for (int32_t i = 0; i < FOutputChannelCount; ++i)
            if (void* b = FOutputBuffer[i].buffers[index]; b && FOutConvertors[std::size_t(i)].oc64)
                FOutConvertors[std::size_t(i)].oc64(doubleOut_[std::size_t(i)], b, frames);
    } else {
        // Also taken when no handler is set: singleOut_, zeroed at creation, is then converted as
        // it stands.
        for (int32_t i = 0; i < FInputChannelCount; ++i)
            if (void* b = FInputBuffer[i].buffers[index]; b && FInConvertors[std::size_t(i)].ic32)
                FInConvertors[std::size_t(i)].ic32(b, singleIn_[std::size_t(i)], frames);
        if (quiet)
            for (float* o : singleOut_) std::fill(o, o + frames, 0.0f);
        else if (OnBufferSwitch32)
            OnBufferSwitch32(*this, singleIn_.data(), singleOut_.data());
        for (int32_t i = 0; i < FOutputChannelCount; ++i)
            if (void* b = FOutputBuffer[i].buffers[index]; b && FOutConvertors[std::size_t(i)].oc32)
                FOutConvertors[std::size_t(i)].oc32(singleOut_[std::size_t(i)], b, frames);
    }
    // Tells the driver that the output half is filled, so it must come after the conversion.
    FDriver->OutputReady();
}

// ---- messages and driver callbacks ----

void TASIOHost::PostNotice(int kind)
{
    // Set at once on the calling thread, so the next buffer switch is already silent. Reopening is
    // left to the control thread, because a driver can't be destroyed from inside its own
    // callback.
    if (kind == 0) resetPending_ = true;
    notices_.Post({platform::WindowId::AsioHost, WM_ASIO_NOTIFY, kind, 0});
}

intptr_t TASIOHost::Dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case WM_ASIO_NOTIFY:
        // The kinds match PostNotice: 0 reopens the driver, 3 rereads the latencies.
        if (wParam == 0) {
            // A reset or a new buffer size: open the driver again, here on the control thread.
            if (FDriver)
                OpenDriver();
            else
                resetPending_ = false;
            if (OnReset) OnReset();
        } else if (wParam == 1 && FDriver) {
            BufferSwitch(int(lParam));
        } else if (wParam == 2 && FDriver) {
            BufferSwitchTimeInfo(int(lParam), FSwitchTime);
        } else if (wParam == 3 && FDriver) {
            ReadLatencies();
            if (OnLatencyChanged) OnLatencyChanged();
        }
        return 0;
    case WM_ASIO_SAMPLEPOS:
        // Joins two 32-bit halves. The casts to uint32_t stop a negative half from spreading its
        // sign: wParam 1 and lParam 5 give 4294967301.
        if (OnUpdateSamplePos) OnUpdateSamplePos(int64_t((uint64_t(uint32_t(wParam)) << 32) | uint32_t(lParam)));
        return 0;
    case WM_ASIO_BUFFERSWITCH:
        BufferSwitch(int(lParam));
        return 0;
    case WM_ASIO_BUFFERSWITCHTIMEINFO:
        BufferSwitchTimeInfo(int(lParam), FSwitchTime);
        return 0;
    default:
        return 0;
    }
}

void TASIOHost::CbBufferSwitch(int32_t index, AsioBool)
{
    if (TASIOHost* host = ActiveASIOHost.load(std::memory_order_acquire)) host->BufferSwitch(index);
}

TASIOTime* TASIOHost::CbBufferSwitchTimeInfo(TASIOTime* params, int32_t index, AsioBool)
{
    TASIOHost* host = ActiveASIOHost.load(std::memory_order_acquire);
    if (!host) return nullptr;
    // Copied, because the record belongs to the driver; Dispatch also uses the copy when it
    // replays a switch.
    host->FSwitchTime = params ? *params : TASIOTime{};
    host->BufferSwitchTimeInfo(index, host->FSwitchTime);
    return nullptr;
}

// The new rate isn't passed on; the handler learns only that it changed.
void TASIOHost::CbSampleRateDidChange(double)
{
    TASIOHost* host = ActiveASIOHost.load(std::memory_order_acquire);
    if (host && host->OnSampleRateChanged) host->OnSampleRateChanged();
}

int32_t TASIOHost::CbAsioMessage(int32_t selector, int32_t value, void*, double*)
{
    TASIOHost* host = ActiveASIOHost.load(std::memory_order_acquire);
    switch (selector) {
    case kAsioSelectorSupported:
        // Values 2..9 map in order onto the members of the selector set.
        if (value >= kAsioEngineVersion && value <= kAsioLatenciesChanged)
            return !host || (host->SelectorSupport & (1u << unsigned(value - 2))) ? 1 : 0;
        // Bit value - 2 answers for each selector: 2 tests bit 0, 9 tests bit 7. Without a host
        // this upper group is denied, while the group above is granted.
        if (value >= kAsioSupportsTimeInfo && value <= kAsioMMCCommand)
            return host && (host->SelectorSupport & (1u << unsigned(value - 2))) ? 1 : 0;
        return 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
    case kAsioBufferSizeChange:
        // Both requests share one notice, since reopening reads the buffer size again.
        if (host) host->PostNotice(0);
        return 1;
    case kAsioResyncRequest:
        return 0;
    case kAsioLatenciesChanged:
        if (host) host->PostNotice(3);
        return 1;
    case kAsioSupportsTimeInfo:
        // With this answer a driver calls bufferSwitchTimeInfo instead of bufferSwitch.
        return 1;
    case kAsioSupportsTimeCode:
        return 0;
    case kAsioMMCCommand:
        return 1;
    default:
        return 0;
    }
}

} // namespace playback
