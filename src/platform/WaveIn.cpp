/*
 * Captures 16-bit audio from ALSA on its own thread and passes what it reads to a sink. Open
 * configures a non-blocking device and sizes the buffer, Start launches Run, and Stop sets quit_
 * and joins the thread. Close stops before it closes the handle, so the thread never outlives the
 * device it reads. Run waits, reads, delivers and paces in turn, and ends with Drain unless the
 * device was paced or failed.
 */
#include "platform/WaveIn.h"

#include "platform/AlsaDevices.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

snd_pcm_t* Pcm(void* p)
{
    return static_cast<snd_pcm_t*>(p);
}

using Clock = std::chrono::steady_clock;

} // namespace

WaveIn::~WaveIn()
{
    Close();
}

std::vector<std::string> WaveIn::DeviceNames()
{
    return PcmDeviceNames("Input");
}

int WaveIn::Open(int device, const Format& format, uint32_t periodFrames)
{
    std::string name = "default";
    if (device >= 0) {
        const auto names = DeviceNames();
        // An index past the list is an error here, not a reason to take the default device.
        if (std::size_t(device) >= names.size()) return ENODEV;
        name = names[std::size_t(device)];
    }
    return Open(name, format, periodFrames);
}

int WaveIn::Open(const std::string& alsaName, const Format& format, uint32_t periodFrames)
{
    // The old device is closed before the arguments are checked, so a failed Open leaves nothing
    // open.
    Close();
    QuietAlsa();
    if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0) return EINVAL;
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, alsaName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0) return -err;
    periodFrames_ = std::max<uint32_t>(64, periodFrames);
    // Asks for four periods of buffering: 2205 frames at 44100 Hz give 200000 microseconds. The
    // product is formed in 64 bits because it would overflow 32.
    const unsigned latencyUs = unsigned(uint64_t(periodFrames_) * 4 * 1000000ull / format.sampleRate);
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                             format.sampleRate, 0, latencyUs);
    if (err < 0) {
        snd_pcm_close(pcm);
        return -err;
    }
    // Set after the configuration succeeded, so IsOpen is never true for a half-configured device.
    pcm_ = pcm;
    format_ = format;
    buffer_.assign(std::size_t(periodFrames_) * format.channels, 0);
    framesCaptured_ = 0;
    overruns_ = 0;
    failed_ = false;
    return 0;
}

bool WaveIn::Start(Sink sink)
{
    if (!pcm_ || thread_.joinable()) return false;
    // The sink and the flags are set before the thread exists, so it sees them without a lock.
    sink_ = std::move(sink);
    quit_ = false;
    paced_ = false;
    snd_pcm_prepare(Pcm(pcm_));
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Sleeps until `frames` are due by the wall clock since the start; true when it had to wait (the
// device is faster than real time).
bool WaveIn::PaceTo(uint64_t frames)
{
    // Measured from start_ and not from the last read, so late wake-ups do not add up; 44100
    // frames at 44100 Hz are due after one second.
    const auto due = start_ + std::chrono::microseconds(frames * 1000000ull / format_.sampleRate);
    // A real card blocks in its read; only a device well ahead of the clock is held back.
    if (due - Clock::now() < std::chrono::milliseconds(2)) return false;
    while (!quit_.load(std::memory_order_relaxed)) {
        const auto left = due - Clock::now();
        if (left <= Clock::duration::zero()) break;
        // Short slices let a Stop be noticed within about 5 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(5)));
    }
    return true;
}

void WaveIn::Run()
{
    start_ = Clock::now();
    uint64_t frames = 0;
    while (!quit_.load(std::memory_order_relaxed)) {
        // The device is non-blocking: a wait with a timeout keeps Stop prompt even when a card
        // delivers nothing.
        const int ready = snd_pcm_wait(Pcm(pcm_), 100);
        if (ready == 0) continue;
        // A failed wait is passed on as if the read had failed, so both share the recovery below.
        const snd_pcm_sframes_t n =
            ready < 0 ? snd_pcm_sframes_t(ready) : snd_pcm_readi(Pcm(pcm_), buffer_.data(), periodFrames_);
        if (n == -EPIPE || n == -ESTRPIPE) {
            overruns_.fetch_add(1, std::memory_order_relaxed);
            if (snd_pcm_recover(Pcm(pcm_), int(n), 1) < 0) break;
            continue;
        }
        if (n == -EAGAIN || n == -EINTR) continue;
        if (n < 0) {
            if (snd_pcm_recover(Pcm(pcm_), int(n), 1) < 0) {
                failed_ = true;
                break;
            }
            continue;
        }
        if (n == 0) continue;
        if (sink_) sink_(buffer_.data(), uint32_t(n));
        frames += uint64_t(n);
        framesCaptured_.store(frames, std::memory_order_relaxed);
        if (PaceTo(frames)) paced_ = true;
    }
    // A device faster than the clock could keep supplying frames and make the recording longer
    // than its running time, so it is not drained.
    if (!paced_ && !failed_) Drain();
}

// What a card captured before the stop and the thread has not read yet.
void WaveIn::Drain()
{
    const snd_pcm_sframes_t avail = snd_pcm_avail(Pcm(pcm_));
    if (avail <= 0) return;
    // The cap of eight periods bounds how long Stop can take.
    snd_pcm_uframes_t left = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), periodFrames_ * 8u);
    while (left > 0) {
        const snd_pcm_sframes_t n =
            snd_pcm_readi(Pcm(pcm_), buffer_.data(), std::min<snd_pcm_uframes_t>(left, periodFrames_));
        if (n <= 0) break;
        if (sink_) sink_(buffer_.data(), uint32_t(n));
        framesCaptured_.fetch_add(uint64_t(n), std::memory_order_relaxed);
        left -= snd_pcm_uframes_t(n);
    }
}

void WaveIn::Stop()
{
    if (!thread_.joinable()) return;
    quit_ = true;
    // The join comes before the drop because Drain still reads from the device. Stop must not be
    // called from the sink, as the thread would then join itself.
    thread_.join();
    if (pcm_) snd_pcm_drop(Pcm(pcm_));
    sink_ = nullptr;
}

void WaveIn::Close()
{
    Stop();
    if (pcm_) {
        snd_pcm_close(Pcm(pcm_));
        pcm_ = nullptr;
    }
}

} // namespace platform
