#include "engine/encoders/ApeWriter.h"

#include "engine/encoders/ape/ApeTag.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine {

std::unique_ptr<TEncodedOut> MakeApeWriter()
{
    return std::make_unique<TMACOut>();
}

namespace {

// Empty meta values are not written.
const char* Optional(const std::string& text)
{
    return text.empty() ? nullptr : text.c_str();
}

} // namespace

TMACOut::TMACOut() = default;

TMACOut::~TMACOut()
{
    if (prepared_) Abort();
}

bool TMACOut::Prepare(const WriterSettings& s)
{
    return Prepare(s.FileName, s.SamplesPerSec, s.BitsPerSample, s.StereoBuffer);
}

bool TMACOut::Prepare(const std::string& FileName, uint32_t SamplesPerSec, uint16_t BitsPerSample,
                      const void* StereoBuffer)
{
    Buffer = static_cast<const uint8_t*>(StereoBuffer);
    FFileName = ForceExtension(FileName, ".ape");
    fileName_ = FFileName;
    FBitsPerSample = BitsPerSample;
    FHandle = ape::c_APECompress_Create(&ErrorCode);
    ape::FillWaveFormatEx(&WaveFormatEx, static_cast<int>(SamplesPerSec), BitsPerSample, 2);
    const int result = ape::c_APECompress_Start(FHandle, FFileName.c_str(), &WaveFormatEx, FMaxAudioBytes,
                                                FCompressionLevel, nullptr, 0);
    if (result != ape::Success) {
        // A file that cannot be created goes without a text, like the other writers; a format
        // the compressor cannot take (float data, odd widths) is the codec refusing.
        if (result != ape::ErrorOpenFile) SetError("Failed to init codec");
        DestroyCompressor();
        return false;
    }
    prepared_ = true;
    return true;
}

bool TMACOut::DoOutput(uint32_t Len)
{
    if (!prepared_ || failed_) return false;
    const uint8_t* p = Buffer;
    while (Len > 0) {
        int available = 0;
        unsigned char* space = ape::c_APECompress_LockBuffer(FHandle, &available);
        if (space == nullptr || available <= 0) {
            // The compressor takes no more (its announced size is reached): the rest would be lost.
            MarkFailed(WriteFailedText(ape::ErrorTooMuchAudio));
            return false;
        }
        const uint32_t n = std::min(static_cast<uint32_t>(available), Len);
        std::memcpy(space, p, n);
        p += n;
        Len -= n;
        const int result = ape::c_APECompress_UnlockBuffer(FHandle, static_cast<int>(n), true);
        if (result != ape::Success) {
            MarkFailed(WriteFailedText(static_cast<uint32_t>(result)));
            return false;
        }
    }
    return true;
}

bool TMACOut::Done()
{
    if (!prepared_) return false;
    prepared_ = false;
    bool ok = !failed_;
    const int finished = ape::c_APECompress_Finish(FHandle, nullptr, 0, 0);
    DestroyCompressor();
    // An empty render leaves no file (the compressor removed it); the engine says the output
    // could not be written.
    if (ok && finished != ape::Success && finished != ape::ErrorNoAudio)
        MarkFailed(WriteFailedText(static_cast<uint32_t>(finished)));
    ok = ok && finished == ape::Success;
    if (ok) {
        const std::string title = TitleOf(FFileName);
        const std::string year = CurrentYear();
        const int tagged = ape::TagFileSimple(FFileName.c_str(), Optional(MetaArtist), Optional(MetaAlbum),
                                              title.c_str(), std::string(MadeWithText).c_str(), nullptr,
                                              year.c_str(), Optional(MetaTrack), true, false);
        if (tagged != ape::Success) {
            MarkFailed(WriteFailedText(static_cast<uint32_t>(tagged)));
            ok = false;
        }
    }
    if (!ok) std::remove(FFileName.c_str());
    return ok;
}

void TMACOut::DestroyCompressor()
{
    ape::c_APECompress_Destroy(FHandle); // an unfinished file goes with it
    FHandle = nullptr;
}

void TMACOut::Abort()
{
    DestroyCompressor();
    if (prepared_ || failed_) std::remove(FFileName.c_str());
    prepared_ = false;
}

} // namespace engine
