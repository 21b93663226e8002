#pragma once
// The sound card output ("wave-out"): 16-bit stereo blocks written in order, each reported done
// once the device has taken it. Over ALSA; when no sound card exists it falls back to a null
// device that consumes blocks at the real-time pace and says so once in the log. ALSA devices
// without a clock of their own (the null and file plug-ins) are held to the same pace.
//
// An underrun is counted each time the device runs dry between two blocks of a stream: the next
// block came after the one before had played out. The first block, and the first after a reset or
// a pause, start a stream.
//
// The caller owns the block memory: a block handed to Write stays untouched until IsDone says
// the device has finished with it (the same contract as a prepared wave header).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class WaveOut
{
  public:
    struct Format
    {
        uint32_t sampleRate = 44100;
        uint16_t channels = 2;
        uint16_t bitsPerSample = 16;
    };

    // Open results besides 0: the device is in use elsewhere, or the ALSA error number.
    static constexpr int kDeviceAllocated = 4;

    WaveOut() = default;
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Device -1 (or below) is the system default; 0.. index the list of DeviceNames().
    // blockFrames and maxBlocks size the queue. Returns 0 or an error code.
    int Open(int device, const Format& format, uint32_t blockFrames, uint32_t maxBlocks);
    // Opens an ALSA device by name ("default", "null", "hw:0" ...).
    int Open(const std::string& alsaName, const Format& format, uint32_t blockFrames, uint32_t maxBlocks);
    // Queues block `slot` (0..maxBlocks-1) of `frames` frames; false when the queue is full or closed.
    bool Write(uint32_t slot, const int16_t* frames, uint32_t frameCount);
    // True when the block in `slot` is not queued (never written, or played).
    bool IsDone(uint32_t slot) const;
    // Blocks until `slot` is done or the device is reset/closed.
    void WaitDone(uint32_t slot) const;
    // Drops every queued block (they are reported done) and keeps the device open.
    void Reset();
    // Reset and close; returns 0.
    int Close();
    // Pause and restart keep the queue.
    void Pause();
    void Restart();

    bool IsOpen() const { return open_; }
    bool IsNullDevice() const { return null_; }
    // The device takes blocks at the pace of the system clock, not of a card.
    bool IsClockPaced() const { return clockPaced_; }
    // Times the device ran dry since Open.
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Called on the device thread once a block is done.
    void SetDoneCallback(std::function<void(uint32_t slot)> cb) { doneCallback_ = std::move(cb); }
    // Frames the device has consumed since Open.
    uint64_t FramesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }

    // PCM devices ALSA lists for playback, and for capture (the recording devices).
    static std::vector<std::string> DeviceNames();
    static std::vector<std::string> InputDeviceNames();

  private:
    struct Block
    {
        const int16_t* data = nullptr;
        uint32_t frames = 0;
        uint32_t slot = 0;
        uint32_t generation = 0;
        std::chrono::steady_clock::time_point queuedAt{};
    };
    void Run();
    void Wake();
    bool PlayBlock(const Block& b);
    bool WriteToPcm(const Block& b);
    void StartOnTheClock(const Block& b);
    void WaitForTheClock(const Block& b);
    void FinishBlock(const Block& b);

    void* pcm_ = nullptr; // snd_pcm_t*
    bool open_ = false;
    bool null_ = false;
    bool clockPaced_ = false;
    Format format_;
    std::vector<Block> ring_;
    std::atomic<uint32_t> head_{0}; // next write (owner thread)
    std::atomic<uint32_t> tail_{0}; // next play (device thread)
    std::unique_ptr<std::atomic<uint32_t>[]> queued_;
    uint32_t slots_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<bool> paused_{false};
    std::atomic<uint32_t> resetGen_{0};
    std::atomic<uint32_t> wake_{0};
    std::chrono::steady_clock::time_point clockDue_{}; // device thread only: the end of the last block
    std::atomic<bool> streamBreak_{true}; // opened, reset or paused: the next block starts a stream
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> framesPlayed_{0};
    std::function<void(uint32_t)> doneCallback_;
    std::thread thread_;
};

} // namespace platform
