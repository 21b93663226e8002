#pragma once
// MP3 writer: encodes the engine's 16-bit stereo blocks through the LAME interface and starts
// the file with an ID3v2.3 tag.
#include "engine/encoders/EncodedOut.h"
#include "engine/encoders/LameEnc.h"
#include "engine/encoders/WriterSupport.h"

#include <vector>

namespace engine {

enum class TMP3Mode { mmStereo, mmJointStereo, mmDual, mmMono };

class TMP3Out final : public TEncodedOut
{
public:
    TMP3Out(); // loads the library
    ~TMP3Out() override;

    // QPreset: 0 constant bit rate aBitrate (kbit/s), 1..5 VBR presets.
    bool Prepare(const std::string& FileName, uint32_t aBitrate, int QPreset, uint32_t SamplesPerSec,
                 const int16_t* StereoBuffer);
    bool Prepare(const WriterSettings& s) override;
    // Len: bytes of 16-bit stereo data in the buffer.
    bool DoOutput(uint32_t Len) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 4; }

    // The ID3v2.3 tag written at the start of the file.
    static std::vector<uint8_t> BuildTag(const std::string& title);

    bool Copyright = false;
    bool Original = true;
    bool EnableBitReservoir = false;
    bool StrictISO = false;
    bool EnableVBR = false;
    bool CRC = false;
    TMP3Mode Mode = TMP3Mode::mmStereo;
    uint16_t AverageBitrate = 0; // above 0: average-bit-rate method
    uint16_t MaximumBitrate = 192;
    const BE_CONFIG& Config() const { return Config_; }

private:
    bool WriteTag();
    bool Fail(uint32_t code);
    bool FileFailed(); // the file failed: its own reason

    const int16_t* Buffer = nullptr;
    BE_CONFIG Config_{};
    HBE_STREAM LameStream = 0;
    std::vector<uint8_t> mp3buf;
    OutFile Fout;
    std::string TagTitle;
};

} // namespace engine
