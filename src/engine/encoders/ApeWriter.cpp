#include "engine/encoders/ApeWriter.h"

#include "engine/encoders/ape/ApeTag.h"
#include "platform/FileAccess.h"

#include <cerrno>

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
    keepName_ = s.KeepName;
    return Prepare(s.FileName, s.SamplesPerSec, s.BitsPerSample, s.StereoBuffer);
}

bool TMACOut::Prepare(const std::string& FileName, uint32_t SamplesPerSec, uint16_t BitsPerSample,
                      const void* StereoBuffer)
{
    Buffer = static_cast<const uint8_t*>(StereoBuffer);
    FFileName = OutputName(FileName, ".ape");
    fileName_ = FFileName;
    FBitsPerSample = BitsPerSample;
    // The compressor writes beside the file; Done puts it in place once it is complete.
    std::string why;
    if (!partial_.Create(FFileName, &why)) {
        SetError(why);
        return false;
    }
    FHandle = ape::c_APECompress_Create(&ErrorCode);
    ape::FillWaveFormatEx(&WaveFormatEx, static_cast<int>(SamplesPerSec), BitsPerSample, 2);
    const int result = ape::c_APECompress_Start(FHandle, partial_.Path().c_str(), &WaveFormatEx,
                                                FMaxAudioBytes, FCompressionLevel, nullptr, 0);
    if (result != ape::Success) {
        // A format the compressor cannot take (float data, odd widths) is the codec refusing.
        SetError(result == ape::ErrorOpenFile ? platform::ErrorText(errno) : "Failed to init codec");
        DestroyCompressor();
        partial_.Discard();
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
            MarkFailed(FailureText(result, errno));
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
    const int finishErr = errno;
    DestroyCompressor();
    // An empty render leaves no file (the compressor removed it); the engine says the output
    // could not be written.
    if (ok && finished != ape::Success && finished != ape::ErrorNoAudio)
        MarkFailed(FailureText(finished, finishErr));
    ok = ok && finished == ape::Success;
    if (ok) {
        const std::string title = TitleOf(FFileName);
        const std::string year = CurrentYear();
        const int tagged = ape::TagFileSimple(
            partial_.Path().c_str(), Optional(MetaArtist), Optional(MetaAlbum), title.c_str(),
            std::string(MadeWithText).c_str(), nullptr, year.c_str(), Optional(MetaTrack), true, false);
        if (tagged != ape::Success) {
            MarkFailed(FailureText(tagged, errno));
            ok = false;
        }
    }
    std::string why;
    if (ok && !partial_.Commit(&why)) {
        MarkFailed(why);
        ok = false;
    }
    partial_.Discard();
    return ok;
}

std::string TMACOut::FailureText(int result, int err)
{
    // A write the file refused names the system's reason (a full disk).
    return result == ape::ErrorWriteFile ? platform::ErrorText(err ? err : EIO)
                                         : WriteFailedText(static_cast<uint32_t>(result));
}

void TMACOut::DestroyCompressor()
{
    ape::c_APECompress_Destroy(FHandle); // an unfinished file goes with it
    FHandle = nullptr;
}

void TMACOut::Abort()
{
    DestroyCompressor();
    partial_.Discard();
    prepared_ = false;
}

} // namespace engine
