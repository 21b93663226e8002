#pragma once
// Ogg Vorbis writer: encodes the engine's 16-bit stereo blocks through libvorbisenc, libvorbis
// and libogg.
#include "engine/encoders/EncodedOut.h"
#include "engine/encoders/OggVorbisLibs.h"

namespace engine {

class TVorbisOut final : public TEncodedOut
{
public:
    TVorbisOut();
    ~TVorbisOut() override;

    // Compression: VBR preset index; above 0 selects quality mode and ignores aBitrate (kbit/s).
    bool Prepare(const std::string& FileName, int32_t aBitrate, uint32_t SamplesPerSec,
                 const int16_t* StereoBuffer, int Compression);
    bool Prepare(const WriterSettings& s) override;
    // Len: bytes of 16-bit stereo data; 0 ends the stream.
    bool DoOutput(uint32_t Len) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 4; }

    // Bit rates in bit/s; -1 means no limit. The setters keep minimum <= nominal <= maximum.
    int32_t DesiredNominalBitrate() const { return FDesiredNominalBitrate; }
    int32_t DesiredMaximumBitrate() const { return FDesiredMaximumBitrate; }
    int32_t MinimumBitrate() const { return FMinimumBitrate; }
    void SetDesiredNominalBitrate(int32_t value);
    void SetDesiredMaximumBitrate(int32_t value);
    void SetMinimumBitrate(int32_t value);

    static float BaseQuality(int compression);

private:
    bool WritePage(const ogg_page& page);
    bool Encode(uint32_t frames);
    void ClearLibraryState();

    const int16_t* Buffer = nullptr;
    int32_t FSerial = 0;
    ogg_stream_state OggSS{};
    ogg_page OggPg{};
    ogg_packet OggPk{};
    vorbis_info VInfo{};
    vorbis_comment VComm{};
    vorbis_dsp_state Vdsp{};
    vorbis_block VBlock{};
    ogg_packet header{}, header_comm{}, header_code{};
    int32_t FDesiredNominalBitrate = 128000;
    int32_t FDesiredMaximumBitrate = -1;
    int32_t FMinimumBitrate = -1;
    OutFile Fout;
    bool ended_ = false;
    bool libState_ = false;
};

} // namespace engine
