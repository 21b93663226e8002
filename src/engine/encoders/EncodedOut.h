#pragma once
// Encoded-file writers: the shape every writer (MP3, Ogg Vorbis, FLAC, APE, AAC/MP4, WMA) follows.
//
// How the render engine drives a writer (one writer per output file):
//   1. Construct it (MakeWriter(AudioFileType) or the class itself). Nothing is opened yet.
//   2. Prepare(...) once, before the render thread starts writing. It gets the output name as the
//      engine chose it (any extension: the writer puts its own, see FileName()), the sample rate,
//      the engine's block buffer and the format's options. The writer does NOT own the buffer:
//      the engine refills it before every DoOutput. False means nothing was started and no file
//      is left behind; ErrorText() then says why when there is something to tell the user
//      (a rate or bit rate the codec refuses, a library that would not load).
//   3. DoOutput(count) once per rendered block, after the engine has filled the buffer.
//      The buffer holds interleaved stereo frames (left, right):
//        - MP3, Ogg Vorbis, AAC/MP4, WMA: 16-bit signed integers (native byte order);
//        - FLAC, APE: 16-bit, or 24-bit as 3 little-endian bytes per sample (BitsPerSample given
//          to Prepare). Float renders are converted to 24-bit by the engine first.
//      The count is in bytes, except for AAC/MP4 where it is in stereo frames; WriteFrames()
//      takes frames for every writer. A count of 0 writes nothing. DoOutput returns false when
//      the library or the file failed: the engine must end the run and show ErrorText().
//   4. Done() once at the end: flushes the encoder, finishes headers and tags, closes the file.
//      When anything failed (during encoding or in Done itself) the partial file is deleted and
//      Done returns false, so no file claims to be a finished render.
//      Abort() ends a run that will not be finished: the file is closed and deleted.
//   5. The engine destroys the writer; a writer destroyed without Done() behaves as Abort().
//      After all files of a render are finished the engine unloads the encoder libraries
//      (UnloadEncoderLibraries); AAC/MP4 and WMA stay loaded for the program's run.
//
// Tags: every writer writes the current year, a title (the output name without folder and
// extension) and "Made with Corvalune2", plus the meta-tag values below when they are not empty.
// Prepare reads them, so they must not change while a render is being set up.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// Meta-tag values set by the save-audio pane's meta-tags dialog (at most 255 characters each;
// empty means "not written"). Written on the GUI thread only, read by Prepare.
extern std::string MetaArtist;
extern std::string MetaAlbum;
extern std::string MetaTrack;
extern std::string MetaGenre;

inline constexpr std::string_view MadeWithText = "Made with Corvalune2";

// The file types of the save dialogs (AudioFileType).
enum class AudioFileKind : uint8_t { Wav = 0, Mp3 = 1, Ogg = 2, Flac = 3, Ape = 4, Wma = 5, Mp4 = 6 };

// Everything a writer may need from the engine's set-up, for callers that treat all writers alike.
struct WriterSettings
{
    std::string FileName;     // output name as chosen by the engine; the writer sets its extension
    uint32_t SamplesPerSec = 44100;
    uint16_t BitsPerSample = 16; // FLAC and APE only; the lossy writers always take 16-bit
    uint32_t Bitrate = 128;      // kbit/s: 64, 96, 128, 192, 256 or 320
    int VbrPreset = 0;           // save-audio pane's VBR preset index: 0 none, 1..5 presets
    void* StereoBuffer = nullptr; // the engine's block buffer
    bool KeepName = false;        // write FileName as it stands, without the writer's extension
};

std::string ForceExtension(std::string_view fileName, std::string_view extension); // ".mp3"

class TEncodedOut
{
public:
    virtual ~TEncodedOut() = default;
    TEncodedOut(const TEncodedOut&) = delete;
    TEncodedOut& operator=(const TEncodedOut&) = delete;

    // Maps the common settings onto the writer's own Prepare.
    virtual bool Prepare(const WriterSettings& settings) = 0;
    virtual bool DoOutput(uint32_t count) = 0;
    virtual bool Done() = 0;
    virtual void Abort() = 0;

    // DoOutput unit per stereo frame: bytes per frame, or 1 for writers that count frames.
    virtual uint32_t CountPerFrame() const = 0;
    bool WriteFrames(uint32_t frames) { return DoOutput(frames * CountPerFrame()); }

    bool IsPrepared() const { return prepared_; }
    bool HasFailed() const { return failed_; }
    const std::string& ErrorText() const { return error_; }
    // The file actually written (with the writer's extension); empty before Prepare.
    const std::string& FileName() const { return fileName_; }

protected:
    TEncodedOut() = default;
    void SetError(std::string text)
    {
        if (error_.empty())
            error_ = std::move(text);
    }
    void MarkFailed(std::string text)
    {
        failed_ = true;
        SetError(std::move(text));
    }
    // The name written: the given one with the writer's extension, or as it stands (KeepName).
    std::string OutputName(std::string_view fileName, std::string_view extension) const
    {
        return keepName_ ? std::string(fileName) : ForceExtension(fileName, extension);
    }
    bool keepName_ = false;

    bool prepared_ = false;
    bool failed_ = false;
    std::string error_;
    std::string fileName_;
};

// A writer of the given type (nullptr for WAV, which the engine writes itself, and for a type
// whose writer is not built in).
std::unique_ptr<TEncodedOut> MakeWriter(AudioFileKind kind);
// Defined with the APE writer; MakeWriter(Ape) calls it.
std::unique_ptr<TEncodedOut> MakeApeWriter();

// Whether the libraries of an output type load on this machine (the start-up probe that decides
// which types are offered). WAV is always available.
bool EncoderAvailable(AudioFileKind kind);

// Releases the libraries loaded for a render (LAME, libFLAC, the three Ogg Vorbis libraries).
// Call only when no writer is alive.
void UnloadEncoderLibraries();

// Helpers shared by the writers.
std::string TitleOf(std::string_view fileName); // name without folder and extension
std::string CurrentYear();                      // four digits
// The failure text shown when a library or the file fails while encoding.
std::string WriteFailedText(uint32_t code);

} // namespace engine
