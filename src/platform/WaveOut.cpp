/*
 * Plays queued blocks in order on a device thread, through ALSA or, without a card, against the
 * system clock alone. Write puts a block into the ring, marks its slot and wakes Run, which plays
 * it, frees the ring entry and clears the mark in FinishBlock. Write moves head_ and the device
 * thread moves tail_, so no lock is needed as long as one thread does the writing. Reset and Close
 * raise resetGen_, so blocks queued earlier are skipped yet still reported done.
 */
#include "platform/WaveOut.h"

#include "platform/AlsaDevices.h"
#include "platform/Log.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {

namespace {

snd_pcm_t* Pcm(void* p)
{
    return static_cast<snd_pcm_t*>(p);
}

void LogNullDeviceOnce(const std::string& why)
{
    static std::once_flag once;
    // Later calls log nothing, even with a different reason.
    std::call_once(once, [&] {
        DebugLine("WaveOut: no sound card (" + why + "), playing to a null device");
        if (!DebugEnabled())
            std::fprintf(stderr, "WaveOut: no sound card (%s), playing to a null device\n", why.c_str());
    });
}

// The null and file plug-ins over no card take any amount at once: without a pace of our own a
// run to them would go as fast as it renders.
bool HasNoClock(void* pcm)
{
    if (!pcm) return true;
    const snd_pcm_type_t type = snd_pcm_type(Pcm(pcm));
    if (type != SND_PCM_TYPE_NULL && type != SND_PCM_TYPE_FILE) return false;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    // A file plug-in may sit on top of a real card, whose clock then sets the pace; a negative
    // card number means there is none.
    return snd_pcm_info(Pcm(pcm), info) < 0 || snd_pcm_info_get_card(info) < 0;
}

} // namespace

WaveOut::~WaveOut()
{
    Close();
}

std::vector<std::string> WaveOut::DeviceNames()
{
    return PcmDeviceNames("Output");
}

std::vector<std::string> WaveOut::InputDeviceNames()
{
    return PcmDeviceNames("Input");
}

int WaveOut::Open(int device, const Format& format, uint32_t blockFrames, uint32_t maxBlocks)
{
    std::string name = "default";
    if (device >= 0) {
        const auto names = DeviceNames();
        // An index past the list falls back to the default device, where WaveIn fails.
        if (std::size_t(device) < names.size()) name = names[std::size_t(device)];
    }
    return Open(name, format, blockFrames, maxBlocks);
}

int WaveOut::Open(const std::string& alsaName, const Format& format, uint32_t blockFrames, uint32_t maxBlocks)
{
    Close();
    QuietAlsa();
    format_ = format;
    null_ = false;
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, alsaName.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    // A busy card exists, so this is reported to the caller and does not lead to the null device.
    if (err == -EBUSY) return kDeviceAllocated;
    if (err < 0) {
        // No card at all (this machine, containers): keep the run going at the real-time pace.
        if (err == -ENOENT || err == -ENODEV || err == -ENXIO || err == -EINVAL) {
            LogNullDeviceOnce(snd_strerror(err));
            null_ = true;
        } else {
            return -err;
        }
    } else {
        // The buffer covers the whole queue, counted as at least two blocks: 1024 frames times 4
        // blocks at 44100 Hz give 92879 microseconds.
        const unsigned latencyUs = unsigned(uint64_t(blockFrames) * std::max<uint32_t>(2, maxBlocks) *
                                            1000000ull / format.sampleRate);
        err = snd_pcm_set_params(
            pcm, format.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_S24_3LE,
            SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.sampleRate, 1, latencyUs);
        if (err < 0) {
            snd_pcm_close(pcm);
            return -err;
        }
        pcm_ = pcm;
    }
    clockPaced_ = null_ || HasNoClock(pcm_);
    slots_ = std::max<uint32_t>(1, maxBlocks);
    // One entry stays unused because head equal to tail means empty; 4 slots get 5 entries, and 4
    // blocks can wait.
    ring_.assign(slots_ + 1, Block{});
    queued_ = std::make_unique<std::atomic<uint32_t>[]>(slots_);
    for (uint32_t i = 0; i < slots_; ++i)
        queued_[i].store(0);
    head_ = 0;
    tail_ = 0;
    quit_ = false;
    paused_ = false;
    framesPlayed_ = 0;
    underruns_ = 0;
    streamBreak_ = true;
    open_ = true;
    // Started last, so the thread finds the ring, the format and the flags in place.
    thread_ = std::thread([this] { Run(); });
    return 0;
}

bool WaveOut::Write(uint32_t slot, const int16_t* frames, uint32_t frameCount)
{
    if (!open_ || slot >= slots_) return false;
    const uint32_t head = head_.load(std::memory_order_relaxed);
    const uint32_t next = (head + 1) % uint32_t(ring_.size());
    if (next == tail_.load(std::memory_order_acquire)) return false;
    // The current generation is stamped on the block, and a later Reset makes it stale.
    ring_[head] = Block{frames, frameCount, slot, resetGen_.load(std::memory_order_relaxed),
                        std::chrono::steady_clock::now()};
    // The mark must be set before head_ publishes the block. In the other order the device thread
    // could finish it first, and the late mark would leave the slot busy for good.
    queued_[slot].store(1, std::memory_order_release);
    head_.store(next, std::memory_order_release);
    Wake();
    return true;
}

void WaveOut::Wake()
{
    // The value changes before the notify, so a thread about to wait on the old value returns at
    // once.
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
}

bool WaveOut::IsDone(uint32_t slot) const
{
    return slot >= slots_ || !queued_ || queued_[slot].load(std::memory_order_acquire) == 0;
}

void WaveOut::WaitDone(uint32_t slot) const
{
    if (slot >= slots_ || !queued_) return;
    while (queued_[slot].load(std::memory_order_acquire) != 0)
        queued_[slot].wait(1, std::memory_order_acquire);
}

void WaveOut::FinishBlock(const Block& b)
{
    // The mark is cleared before the callback runs, so IsDone is already true inside it.
    queued_[b.slot].store(0, std::memory_order_release);
    queued_[b.slot].notify_all();
    if (doneCallback_) doneCallback_(b.slot);
}

bool WaveOut::PlayBlock(const Block& b)
{
    if (b.generation != resetGen_.load(std::memory_order_acquire)) return true; // dropped by a reset
    if (clockPaced_) StartOnTheClock(b);
    bool ok = true;
    if (pcm_) {
        ok = WriteToPcm(b);
    } else {
        // The null device counts the block in full before its playing time has passed.
        framesPlayed_.fetch_add(b.frames, std::memory_order_relaxed);
    }
    if (clockPaced_) WaitForTheClock(b);
    return ok;
}

// A block that came after the one before had played out finds the device run dry: it starts
// again from now, as a card would.
void WaveOut::StartOnTheClock(const Block& b)
{
    const auto now = std::chrono::steady_clock::now();
    if (streamBreak_.exchange(false, std::memory_order_acq_rel)) {
        clockDue_ = now;
    } else if (b.queuedAt > clockDue_) {
        // With the last block due to end at 100 ms, one queued at 98 ms continues the stream,
        // while one queued at 103 ms counts as an underrun and restarts the clock.
        underruns_.fetch_add(1, std::memory_order_relaxed);
        clockDue_ = now;
    }
    // Moves the end time on by the block's length: 441 frames at 44100 Hz add 10 ms.
    clockDue_ += std::chrono::microseconds(uint64_t(b.frames) * 1000000ull / format_.sampleRate);
}

// Holds the block until the clock has played it, against an absolute time so the pace does not drift.
void WaveOut::WaitForTheClock(const Block& b)
{
    using clock = std::chrono::steady_clock;
    while (!quit_.load() && b.generation == resetGen_.load()) {
        const auto left = clockDue_ - clock::now();
        if (left <= clock::duration::zero()) break;
        std::this_thread::sleep_for(std::min<clock::duration>(left, std::chrono::milliseconds(5)));
    }
}

bool WaveOut::WriteToPcm(const Block& b)
{
    const int16_t* p = b.data;
    snd_pcm_uframes_t left = b.frames;
    // Tested again after each partial write, so a reset or close abandons the rest of the block.
    while (left > 0 && !quit_.load() && b.generation == resetGen_.load()) {
        snd_pcm_sframes_t n = snd_pcm_writei(Pcm(pcm_), p, left);
        if (n < 0) {
            if (n == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed); // the card ran dry
            // After a successful recovery the loop offers the same frames again, since p and left
            // have not moved.
            n = snd_pcm_recover(Pcm(pcm_), int(n), 1);
            if (n < 0) return false;
            continue;
        }
        p += n * format_.channels;
        left -= snd_pcm_uframes_t(n);
        framesPlayed_.fetch_add(uint64_t(n), std::memory_order_relaxed);
    }
    return true;
}

void WaveOut::Run()
{
    for (;;) {
        // Read before the flags and the queue are checked: a Wake after this point changes wake_,
        // so the wait on w returns at once and no block is overlooked.
        const uint32_t w = wake_.load(std::memory_order_acquire);
        if (quit_.load()) break;
        const uint32_t tail = tail_.load(std::memory_order_relaxed);
        const uint32_t head = head_.load(std::memory_order_acquire);
        if (tail == head || paused_.load()) {
            wake_.wait(w, std::memory_order_acquire);
            continue;
        }
        const Block b = ring_[tail];
        PlayBlock(b);
        // The entry is freed before the block is reported done, so a caller that writes again on
        // that report finds room even if the ring was full.
        tail_.store((tail + 1) % uint32_t(ring_.size()), std::memory_order_release);
        FinishBlock(b);
    }
    // Report what is left as done so no waiter hangs.
    uint32_t tail = tail_.load();
    const uint32_t head = head_.load();
    while (tail != head) {
        FinishBlock(ring_[tail]);
        tail = (tail + 1) % uint32_t(ring_.size());
    }
    tail_.store(tail);
}

void WaveOut::Reset()
{
    if (!open_) return;
    resetGen_.fetch_add(1);
    streamBreak_ = true;
    if (pcm_) snd_pcm_drop(Pcm(pcm_));
    // Run leaves the queue alone while paused, so the wait below gives up in that case; the stale
    // blocks are skipped after Restart.
    Wake();
    // The device thread skips blocks of an older generation, so the queue drains at once.
    while (tail_.load(std::memory_order_acquire) != head_.load(std::memory_order_acquire) && !paused_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A dropped PCM accepts no frames until it is prepared again.
    if (pcm_) snd_pcm_prepare(Pcm(pcm_));
}

void WaveOut::Pause()
{
    // Run looks at this between blocks, so a block already taken from the queue is not held back
    // by it.
    paused_ = true;
    streamBreak_ = true;
    if (pcm_) snd_pcm_pause(Pcm(pcm_), 1);
}

void WaveOut::Restart()
{
    if (paused_.exchange(false) && pcm_) snd_pcm_pause(Pcm(pcm_), 0);
    // Run may be asleep on wake_ with blocks queued, and clearing paused_ alone would not rouse
    // it.
    Wake();
}

int WaveOut::Close()
{
    if (!open_) return 0;
    // Both values change before the Wake, so the thread leaves its current block and then its
    // loop. The handle is closed after the join because the thread uses it until then. Close must
    // not be called from the done callback, which runs on that thread.
    quit_ = true;
    resetGen_.fetch_add(1);
    if (pcm_) snd_pcm_drop(Pcm(pcm_));
    Wake();
    if (thread_.joinable()) thread_.join();
    if (pcm_) {
        snd_pcm_close(Pcm(pcm_));
        pcm_ = nullptr;
    }
    open_ = false;
    null_ = false;
    clockPaced_ = false;
    paused_ = false;
    return 0;
}

} // namespace platform
