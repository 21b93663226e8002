/*
 * Encodes the caller's 16-bit stereo buffer to Windows Media Audio in an ASF file, using the wmav2
 * encoder and the asf muxer. The constructor loads the libraries and records the encoder's name,
 * and Prepare refuses to start while no name is recorded. Prepare hands the path and tags to
 * encoder_, DoOutput feeds it blocks from the buffer given to Prepare, and Done or Abort ends the
 * job. File handling stays inside encoder_, so failure texts are asked from it.
 */
#include "engine/encoders/WmaOut.h"

#include <algorithm>
#include <cctype>

namespace engine {

namespace {

constexpr uint32_t MaxWmaRate = 48000;

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool TWMAOut::LoadWMVCore()
{
    // The libraries must be loaded before the encoder and muxer can be looked up, so the order of
    // the conditions matters.
    return LoadAvFormat("WMVCORE.DLL") && LoadAvCodec("libavcodec.so.59") && AvHasEncoder("wmav2") &&
           AvHasMuxer("asf");
}

TWMAOut::TWMAOut()
{
    if (LoadWMVCore())
        FCodecs.push_back(AvEncoderLongName("wmav2"));
    const auto it = std::find_if(FCodecs.begin(), FCodecs.end(),
                                 [](const std::string& name) { return EqualNoCase(name, "windows media audio 9.2"); });
    // The index is -1 when no recorded name matches.
    FCodecIndex = it == FCodecs.end() ? -1 : static_cast<int>(it - FCodecs.begin());
}

TWMAOut::~TWMAOut()
{
    if (prepared_)
        Abort();
}

bool TWMAOut::Prepare(const WriterSettings& s)
{
    keepName_ = s.KeepName;
    return Prepare(s.FileName, s.Bitrate, s.SamplesPerSec, static_cast<const int16_t*>(s.StereoBuffer),
                   s.VbrPreset);
}

bool TWMAOut::Prepare(const std::string& FileName, uint32_t aBitrate, uint32_t SamplesPerSec,
                      const int16_t* StereoBuffer, int quality)
{
    VBR = FCodecIndex >= 0 && quality > 0;
    fileName_ = OutputName(FileName, ".wma");
    Buf = StereoBuffer;
    if (FCodecs.empty() || !LoadWMVCore()) {
        SetError("Failed to init codec");
        return false;
    }
    // The codec has no format above 48 kHz: refused before any file is made.
    if (SamplesPerSec > MaxWmaRate) {
        SetError("Failed to init codec");
        return false;
    }
    AvAudioEncoder::Settings s;
    s.codec = "wmav2";
    s.muxer = "asf";
    s.path = fileName_;
    s.sampleRate = static_cast<int>(SamplesPerSec);
    // Values below 1000 are taken as kbit/s and others as bit/s, so 192 and 192000 both give
    // 192000.
    s.bitRate = aBitrate < 1000 ? int64_t{aBitrate} * 1000 : aBitrate;
    s.tags = {{"WM/Year", CurrentYear()},
              {"title", TitleOf(fileName_)},
              {"copyright", std::string(MadeWithText)},
              {"WM/Genre", MetaGenre},
              {"WM/Track", MetaTrack},
              {"author", MetaArtist},
              {"WM/AlbumTitle", MetaAlbum}};
    if (!encoder_.Open(s)) {
        // A refusal by the encoder is reported first, then the file's own reason, and the general
        // text only when neither applies.
        const std::string fileReason = encoder_.FileReason();
        if (encoder_.EncoderRefused())
            SetError("Failed to init codec");
        else if (!fileReason.empty())
            SetError(fileReason);
        else
            SetError("Filed to set data writer, possible reason: required WMA codec not installed.");
        return false;
    }
    prepared_ = true;
    return true;
}

std::string TWMAOut::FailureText() const
{
    const std::string why = encoder_.FileReason();
    return why.empty() ? WriteFailedText(static_cast<uint32_t>(encoder_.LastCode())) : why;
}

bool TWMAOut::DoOutput(uint32_t Len)
{
    if (!prepared_ || failed_)
        return false;
    // An empty block is accepted and does nothing; unlike in TVorbisOut it does not end the
    // stream.
    if (Len == 0)
        return true;
    // Len counts bytes and a stereo frame takes 4, so 8192 bytes are 2048 frames.
    if (!encoder_.Write(Buf, Len / 4)) {
        MarkFailed(FailureText());
        return false;
    }
    return true;
}

bool TWMAOut::Done()
{
    if (!prepared_)
        return false;
    // After an earlier failure Finish is skipped and the encoder is aborted instead.
    const bool ok = !failed_ && encoder_.Finish();
    if (!ok) {
        encoder_.Abort();
        MarkFailed(FailureText());
    }
    prepared_ = false;
    return ok;
}

void TWMAOut::Abort()
{
    encoder_.Abort();
    // Keeps the destructor from aborting a second time and makes DoOutput and Done return false
    // until the next Prepare.
    prepared_ = false;
}

} // namespace engine
