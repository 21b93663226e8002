#pragma once
// AAC and WMA encoding through libavcodec and libavformat, loaded at run time. The AAC writer
// loads them as "libfaac.dll" (encoder) and "libmp4v2_st.dll" (MP4 container), the WMA writer as
// the Windows Media runtime ("WMVCORE.DLL"). Once loaded they stay loaded for the program's run.
#include "engine/encoders/WriterSupport.h"

#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace engine {

// Encoder library (with its utility library) usable: AAC needs it, WMA too.
bool LoadAvCodec(const char* dllName);
// Container library usable.
bool LoadAvFormat(const char* dllName);
bool AvCodecLoaded();
bool AvFormatLoaded();
// Whether libavcodec has an encoder of this name, and libavformat a muxer of this name.
bool AvHasEncoder(const char* name);
bool AvHasMuxer(const char* name);
// Long name of an encoder ("" when unknown).
std::string AvEncoderLongName(const char* name);

using TagList = std::vector<std::pair<std::string, std::string>>;

// One encoded audio stream of 16-bit interleaved stereo input, written through a libavformat
// muxer, or handed packet by packet to `rawSink` when no muxer is named.
class AvAudioEncoder
{
public:
    struct Settings
    {
        const char* codec = nullptr;   // libavcodec encoder name
        const char* muxer = nullptr;   // libavformat muxer name; nullptr: raw packets
        std::string path;              // file the muxer creates
        int sampleRate = 44100;
        int64_t bitRate = 0;           // bit/s; 0 leaves the encoder's default
        int cutoff = 0;                // bandwidth in Hz; 0 leaves the encoder's default
        TagList tags;                  // container metadata, in order
    };
    using RawSink = bool (*)(void* context, const uint8_t* data, size_t size);

    AvAudioEncoder() = default;
    ~AvAudioEncoder();
    AvAudioEncoder(const AvAudioEncoder&) = delete;
    AvAudioEncoder& operator=(const AvAudioEncoder&) = delete;

    // Opens the encoder, then (with a muxer) creates the file and writes its header. The file is
    // written beside its name and put in place by Finish. On a false result error() holds the
    // reason and no file is left.
    bool Open(const Settings& settings, RawSink rawSink = nullptr, void* sinkContext = nullptr);
    bool Write(const int16_t* interleaved, uint32_t frames);
    bool Finish(); // drains the encoder and completes the container
    void Abort();  // closes and deletes the file
    int FrameSize() const;
    const std::string& Error() const { return error_; }
    int LastCode() const { return lastCode_; }
    // The file's own reason for the last failure ("no space left on device"); empty when the
    // failure was the library's.
    std::string FileReason() const;
    bool EncoderRefused() const { return refused_; }

private:
    bool SendFrame(bool flush);
    bool Drain();
    bool Fail(int code);
    void Release();

    AVCodecContext* ctx_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    RawSink rawSink_ = nullptr;
    void* sinkContext_ = nullptr;
    std::string path_;
    platform::PartialFile partial_; // the muxer writes here until Finish puts it in place
    std::string fileWhy_;
    std::string error_;
    int fill_ = 0;         // frames waiting in frame_
    int64_t nextPts_ = 0;
    bool padLastFrame_ = false;
    bool fileOpen_ = false;
    bool refused_ = false;
    int lastCode_ = 0;
};

} // namespace engine

namespace engine {
// Forgets the loaded libav libraries so the next writer loads (and decides) afresh. The program
// keeps them for its whole run; tests use this to change what is available.
void UnloadAvLibraries();
} // namespace engine
