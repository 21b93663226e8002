#pragma once
// The sound card input ("wave-in"): 16-bit interleaved capture over ALSA on a thread of its own,
// handed period by period to a sink on that thread. There is no fallback: without an input device
// Open fails, because recording silence would look like a recording.
//
// A device that does not block (ALSA's null or file plug-ins) is read at the real-time pace, so a
// recording from it is as long as the time it ran. An overrun of the device (the capture thread
// fell behind) is counted and capture goes on.
//
//   platform::WaveIn in;
//   if (in.Open(-1, {44100, 2, 16}, 2205) != 0) ... "Could not open audio input"
//   in.Start([](const int16_t* frames, uint32_t count) { ... });   // on the capture thread
//   ... in.Stop();  // what the device still holds is delivered first
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class WaveIn
{
  public:
    struct Format
    {
        uint32_t sampleRate = 44100;
        uint16_t channels = 2;
        uint16_t bitsPerSample = 16;
    };
    using Sink = std::function<void(const int16_t* frames, uint32_t frameCount)>;

    WaveIn() = default;
    ~WaveIn();
    WaveIn(const WaveIn&) = delete;
    WaveIn& operator=(const WaveIn&) = delete;

    // Device -1 (or below) is the system default; 0.. index the list of DeviceNames(). Returns 0
    // or the (positive) ALSA error number.
    int Open(int device, const Format& format, uint32_t periodFrames);
    // Opens an ALSA device by name ("default", "hw:1", a PCM of the user's configuration).
    int Open(const std::string& alsaName, const Format& format, uint32_t periodFrames);
    // Starts the capture thread; false when not open or already started.
    bool Start(Sink sink);
    // Ends capture; frames the device already holds reach the sink first. The device stays open.
    void Stop();
    void Close();

    bool IsOpen() const { return pcm_ != nullptr; }
    const Format& GetFormat() const { return format_; }
    uint64_t FramesCaptured() const { return framesCaptured_.load(std::memory_order_relaxed); }
    // Times the device overran (input was lost before the thread read it).
    uint64_t Overruns() const { return overruns_.load(std::memory_order_relaxed); }
    // The capture stopped on a device error it could not recover from.
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }

    // Capture devices ALSA lists.
    static std::vector<std::string> DeviceNames();

  private:
    void Run();
    void Drain();
    bool PaceTo(uint64_t frames);

    void* pcm_ = nullptr; // snd_pcm_t*
    Format format_;
    uint32_t periodFrames_ = 0;
    std::vector<int16_t> buffer_;
    Sink sink_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    bool paced_ = false; // capture thread only: the device delivered faster than real time
    std::chrono::steady_clock::time_point start_{};
    std::atomic<uint64_t> framesCaptured_{0};
    std::atomic<uint64_t> overruns_{0};
    std::atomic<bool> failed_{false};
};

} // namespace platform
