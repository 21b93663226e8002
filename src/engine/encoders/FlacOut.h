#pragma once
// FLAC writer: libFLAC's stream encoder with the program's own file callbacks. The library's
// empty Vorbis-comment block is replaced, on its way to the file, by one carrying the tags.
#include "engine/encoders/EncodedOut.h"
#include "engine/encoders/WriterSupport.h"

#include <FLAC/stream_encoder.h>

#include <vector>

namespace engine {

bool LoadFLACLib();
void UnloadFLACLib();

// The comment set; each entry already reads name=value (empty entries are left out).
struct TVComments
{
    std::string Vendor, Title, Artist, Album, Date, Genre, Track, Disc, Reference, TrackGain,
        TrackPeak, AlbumGain, AlbumPeak;
};

class TFLACOut final : public TEncodedOut
{
public:
    TFLACOut();
    ~TFLACOut() override;

    // BitsPerSample: 8, 16 or 24 (24-bit samples are 3 little-endian bytes).
    bool Prepare(const std::string& FileName, uint32_t SamplesPerSec, uint16_t BitsPerSample,
                 const void* StereoBuffer);
    bool Prepare(const WriterSettings& s) override;
    // Len: bytes in the buffer.
    bool DoOutput(uint32_t Len) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 2u * FBitsPerSample / 8u; }

    // The Vorbis-comment metadata block: header (type 4, or 132 when it is the last block) and body.
    static std::vector<uint8_t> BuildCommentsBlock(const TVComments& comments, bool last);
    // Sample values of a buffer of the given width (8-bit data is unsigned; its values come out
    // signed, like the others).
    static void WidenSamples(const uint8_t* data, size_t samples, uint16_t bits, int32_t* out);

    bool Verify() const { return FVerify; }
    void SetVerify(bool v) { FVerify = v; }
    void SetBestModelSearch(bool v);
    void SetEnableMidSideStereo(bool v) { FEnableMidSideStereo = v; }
    void SetEnableLooseMidSideStereo(bool v);
    void SetCompressionLevel(int32_t v) { FCompressionLevel = v > 8 ? 8 : v; }
    void SetMaxLPCOrder(uint16_t v) { FMaxLPCOrder = v; }
    void SetQLPCoeffPrecision(uint16_t v) { FQLPCoeffPrecision = v; }
    void SetQLPCoeffPrecisionSearch(bool v) { FQLPCoeffPrecisionSearch = v; }
    void SetMaxResidualPartitionOrder(uint16_t v) { FMaxResidualPartitionOrder = v; }
    void SetMinResidualPartitionOrder(uint16_t v) { FMinResidualPartitionOrder = v; }

private:
    static FLAC__StreamEncoderWriteStatus EncWriteCBFunc(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                         size_t bytes, uint32_t samples,
                                                         uint32_t current_frame, void* client);
    static FLAC__StreamEncoderSeekStatus EncSeekCBFunc(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                       void* client);
    static FLAC__StreamEncoderTellStatus EncTellCBFunc(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                       void* client);
    static void EncMetadataCBFunc(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) {}
    void DeleteEncoder();
    uint32_t EncoderState() const; // the library's state, for a failure text

    const uint8_t* Buffer = nullptr;
    FLAC__StreamEncoder* FLAC_encoder = nullptr;
    bool FVerify = false;
    bool FBestModelSearch = false;
    bool FEnableMidSideStereo = true;
    uint16_t FMaxLPCOrder = 0;
    bool FEnableLooseMidSideStereo = false;
    uint16_t FQLPCoeffPrecision = 0;
    bool FQLPCoeffPrecisionSearch = false;
    uint16_t FMaxResidualPartitionOrder = 0;
    uint16_t FMinResidualPartitionOrder = 0;
    int32_t FCompressionLevel = -1;
    bool BlockInserted = false;
    uint16_t FBitsPerSample = 16;
    OutFile Fout;
    std::string FTitle;
    std::vector<int32_t> samples_; // reused for every block
};

} // namespace engine
