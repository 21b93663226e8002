#pragma once
// WMA writer: libavcodec's WMA encoder in an ASF file, standing in for the Windows Media runtime.
#include "engine/encoders/AvEncoder.h"
#include "engine/encoders/EncodedOut.h"

#include <vector>

namespace engine {

class TWMAOut final : public TEncodedOut
{
public:
    TWMAOut(); // lists the installed codecs
    ~TWMAOut() override;

    // aBitrate in kbit/s; quality is the VBR preset index. No installed codec offers the
    // preferred quality formats, so the bit rate decides.
    bool Prepare(const std::string& FileName, uint32_t aBitrate, uint32_t SamplesPerSec,
                 const int16_t* StereoBuffer, int quality);
    bool Prepare(const WriterSettings& s) override;
    // Len: bytes of 16-bit stereo data.
    bool DoOutput(uint32_t Len) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 4; }

    const std::vector<std::string>& Codecs() const { return FCodecs; }
    int GetCodecsCount() const { return static_cast<int>(FCodecs.size()); }
    int CodecIndex() const { return FCodecIndex; }

    static bool LoadWMVCore();

private:
    std::string FailureText() const; // the file's reason, else the library's code
    std::vector<std::string> FCodecs;
    int FCodecIndex = -1;
    bool VBR = false;
    const int16_t* Buf = nullptr;
    AvAudioEncoder encoder_;
};

} // namespace engine
