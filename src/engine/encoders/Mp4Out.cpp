/*
 * Encodes the caller's 16-bit stereo buffer to AAC through libavcodec, into an MP4 container or a
 * bare ADTS stream. Prepare picks one of the two, opens encoder_ and, for ADTS, creates FOut;
 * DoOutput then encodes from the buffer given to Prepare, and Done or Abort ends the output. In
 * container mode encoder_ gets the path itself, while in ADTS mode it hands its packets to
 * WriteAdts, which frames them and writes them to FOut. The container choice rests on process-wide
 * flags set by LoadLibs.
 */
#include "engine/encoders/Mp4Out.h"

#include <array>

namespace engine {

namespace {

bool g_containerDecided = false;
bool g_container = false;

constexpr std::array<uint32_t, 13> AdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};

// The position in AdtsRates is the index stored in the ADTS header: 44100 gives 4. A rate outside
// the table gives -1, and Prepare then refuses it.
int AdtsRateIndex(uint32_t rate)
{
    for (size_t i = 0; i < AdtsRates.size(); ++i)
        if (AdtsRates[i] == rate)
            return static_cast<int>(i);
    return -1;
}

} // namespace

bool TMP4Out::LoadLibs()
{
    // Read before LoadAvCodec, since afterwards a first load could not be told from a repeated
    // one.
    const bool fresh = !AvCodecLoaded();
    if (!LoadAvCodec("libfaac.dll") || !AvHasEncoder("aac"))
        return false;
    // Whether files go into a container is decided once, when the encoder is first loaded.
    if (fresh || !g_containerDecided) {
        // A missing container library does not make LoadLibs fail; it only switches new files to
        // ADTS.
        g_container = LoadAvFormat("libmp4v2_st.dll") && AvHasMuxer("ipod");
        g_containerDecided = true;
    }
    return true;
}

bool TMP4Out::HasContainer() { return g_containerDecided && g_container && AvFormatLoaded(); }

int64_t TMP4Out::BitrateForQuality(int quality)
{
    static constexpr int64_t rates[] = {64000, 96000, 128000, 192000, 256000, 320000};
    return quality >= 0 && quality <= 5 ? rates[quality] : 0;
}

std::string TMP4Out::ToolName()
{
    const std::string name = AvEncoderLongName("aac");
    return "libavcodec " + (name.empty() ? std::string("AAC") : name);
}

TMP4Out::TMP4Out()
{
    libOK = LoadLibs();
}

TMP4Out::~TMP4Out()
{
    if (prepared_)
        Abort();
}

bool TMP4Out::Prepare(const WriterSettings& s)
{
    keepName_ = s.KeepName;
    return Prepare(s.FileName, s.Bitrate, s.SamplesPerSec, static_cast<const int16_t*>(s.StereoBuffer),
                   s.VbrPreset);
}

bool TMP4Out::Prepare(const std::string& FileName, uint32_t, uint32_t SamplesPerSec, const int16_t* StereoBuffer,
                      int Quality)
{
    total_samples = 0;
    if (!libOK) {
        SetError("Failed to init codec");
        return false;
    }
    // Kept for the whole file, because the later steps branch on it to know whether FOut is in
    // use.
    container_ = HasContainer();
    fileName_ = OutputName(FileName, container_ ? ".m4a" : ".aac");
    Buffer = StereoBuffer;

    AvAudioEncoder::Settings s;
    s.codec = "aac";
    s.sampleRate = static_cast<int>(SamplesPerSec);
    s.bitRate = BitrateForQuality(Quality);
    // Half the sample rate is the highest frequency the input can hold: 44100 Hz gives 22050.
    s.cutoff = static_cast<int>(SamplesPerSec / 2);
    if (container_) {
        s.muxer = "ipod";
        s.path = fileName_;
        s.tags = {{"encoding_tool", ToolName()},
                  {"comment", std::string(MadeWithText)},
                  {"date", CurrentYear()},
                  {"title", TitleOf(fileName_)},
                  {"genre", MetaGenre},
                  {"album", MetaAlbum},
                  {"artist", MetaArtist}};
        if (!encoder_.Open(s)) {
            if (encoder_.EncoderRefused())
                SetError("Failed to init codec");
            else
                SetError(encoder_.FileReason());
            return false;
        }
    } else {
        sampleRateIndex_ = AdtsRateIndex(SamplesPerSec);
        // The encoder opens before the file is created, so an unlisted rate or a refused setting
        // leaves no file behind.
        if (sampleRateIndex_ < 0 || !encoder_.Open(s, WriteAdts, this)) {
            SetError("Failed to init codec");
            return false;
        }
        if (!FOut.Create(fileName_)) {
            SetError(FOut.Why());
            // prepared_ is still false, so the destructor would not stop the encoder that was
            // opened above.
            encoder_.Abort();
            return false;
        }
    }
    prepared_ = true;
    return true;
}

bool TMP4Out::WriteAdts(void* context, const uint8_t* data, size_t size)
{
    auto* self = static_cast<TMP4Out*>(context);
    const size_t length = size + 7;
    // The frame length counts the 7 header bytes and has 13 bits, so the largest packet is 8184
    // bytes. The length is split over three header bytes: a 500-byte packet gives 507, stored as 0
    // in the top two bits, 63 in the next eight and 3 in the last three.
    if (length > 0x1FFF)
        return false;
    // MPEG-2 ADTS, low complexity, no CRC, two channels.
    const uint8_t header[7] = {
        0xFF,
        0xF9,
        static_cast<uint8_t>((1 << 6) | (self->sampleRateIndex_ << 2)),
        static_cast<uint8_t>((2 << 6) | (length >> 11)),
        static_cast<uint8_t>(length >> 3),
        static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
        0xFC,
    };
    return self->FOut.Write(header, sizeof header) && self->FOut.Write(data, size);
}

std::string TMP4Out::EncoderFailureText() const
{
    if (!container_ && !FOut.Why().empty())
        return FOut.Why();
    const std::string why = encoder_.FileReason();
    return why.empty() ? WriteFailedText(static_cast<uint32_t>(encoder_.LastCode())) : why;
}

bool TMP4Out::DoOutput(uint32_t NumSamples)
{
    if (!prepared_ || failed_)
        return false;
    if (NumSamples == 0)
        return true;
    total_samples += NumSamples;
    if (!encoder_.Write(Buffer, NumSamples)) {
        MarkFailed(EncoderFailureText());
        return false;
    }
    return true;
}

bool TMP4Out::Done()
{
    if (!prepared_)
        return false;
    // The encoder finishes before FOut is closed, so packets it releases at the end can still pass
    // through WriteAdts.
    bool ok = !failed_ && encoder_.Finish();
    if (!ok) {
        encoder_.Abort();
        MarkFailed(EncoderFailureText());
    }
    if (!container_) {
        // Closing can fail as well, and then the raw file is removed like after a failed write.
        if (ok && !FOut.Close()) {
            ok = false;
            MarkFailed(FOut.Why());
        }
        if (!ok)
            FOut.CloseAndRemove();
    }
    prepared_ = false;
    return ok;
}

void TMP4Out::Abort()
{
    encoder_.Abort();
    if (!container_)
        FOut.CloseAndRemove();
    prepared_ = false;
}

} // namespace engine
