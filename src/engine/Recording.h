#pragma once
// Recording from the sound card input into an audio track's WAV file (16-bit stereo at the output
// rate), or only watching the input's level while a track is armed.
//
// The capture thread hands its frames to a ring of several seconds; a writer thread of the
// recording empties the ring into the file, so a slow disk never stalls the capture. The writer
// patches the RIFF and data sizes about once a second (a crash leaves a readable file missing at
// most that last second) and posts the input's peak to the main window (WM_WAVEIN_DATA: WParam the
// track, LParam the largest absolute left sample 0..32768 since the last message). A full disk or
// a file-size limit stops the writing with the file completed up to there; frames the ring could
// not take are counted. Finish drains everything captured, patches the sizes and closes the file.
//
//   WaveRecording rec(track);
//   if (rec.OpenInput(input) != 0) ... "Could not open audio input"   // before the file exists
//   if (!rec.CreateFile(path)) ... rec.ErrorText()
//   rec.Start();  ...  WaveRecording::Result r = rec.Finish();
#include "platform/WakeSignal.h"
#include "platform/WaveIn.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace engine {

inline constexpr uint32_t WM_WAVEIN_DATA = 1038;

// The input device: an ALSA name when given, else the device number (-1 the default device).
struct RecordingInput
{
    int device = -1;
    std::string alsaName;
    uint32_t sampleRate = 44100;
};

class WaveRecording
{
  public:
    struct Result
    {
        std::string fileName; // empty: only the level was watched
        uint64_t dataBytes = 0;
        uint64_t capturedFrames = 0; // frames the input delivered
        uint64_t lostFrames = 0;     // the ring was full, or the file could take no more
        uint64_t overruns = 0;       // the device overran before the capture thread read it
        bool writeFailed = false;
        std::string writeError;
        bool sizeLimit = false; // the 4 GiB a WAV can hold were reached
        bool inputFailed = false;
    };

    explicit WaveRecording(int track, uint32_t ringSeconds = 8);
    ~WaveRecording();
    WaveRecording(const WaveRecording&) = delete;
    WaveRecording& operator=(const WaveRecording&) = delete;

    // 0 or the device's error number.
    int OpenInput(const RecordingInput& input);
    // Creates (or empties) the WAV file and writes its header; false with ErrorText when it cannot.
    bool CreateFile(const std::string& path);
    // Capture (and writing, with a file) begins.
    bool Start();
    // Ends capture and completes the file; later calls return the same result.
    Result Finish();

    int Track() const { return track_; }
    bool HasFile() const { return fd_ >= 0 || !path_.empty(); }
    const std::string& ErrorText() const { return error_; }
    uint32_t SampleRate() const { return rate_; }
    // Data bytes in the file so far.
    uint64_t DataBytes() const { return dataBytes_.load(std::memory_order_relaxed); }

    // How often the sizes in the header are brought up to date (tests make it short).
    static void SetSizePatchInterval(std::chrono::milliseconds interval);

  private:
    void Capture(const int16_t* frames, uint32_t count);
    void WriterLoop();
    uint64_t TakeFromRing(std::vector<int16_t>& out);
    void Write(const int16_t* frames, uint64_t count);
    void StopWriting(int err);
    void PatchSizes(bool sync);
    void CloseFile();

    int track_;
    uint32_t rate_ = 44100;
    platform::WaveIn input_;
    std::vector<int16_t> ring_;
    uint64_t ringFrames_ = 0;
    uint32_t ringSeconds_;
    std::atomic<uint64_t> writePos_{0}, readPos_{0}; // frames; the capture thread writes, the writer reads
    std::atomic<uint64_t> ringLost_{0};
    platform::WakeSignal wake_;
    std::atomic<bool> quit_{false};
    std::thread writer_;
    bool started_ = false, finished_ = false;

    // Writer thread (and Finish after it ended).
    int fd_ = -1;
    std::string path_;
    std::string error_;
    std::atomic<uint64_t> dataBytes_{0};
    uint64_t fileLost_ = 0;
    bool writeFailed_ = false, sizeLimit_ = false;
    std::string writeError_;
    Result result_;
};

} // namespace engine
