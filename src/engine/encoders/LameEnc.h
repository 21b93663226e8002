#pragma once
// The MP3 encoder's DLL interface ("lame_enc.dll": beInitStream, beEncodeChunk, ...), provided
// over libmp3lame, which is loaded at run time. The configuration record keeps its published
// packed layout (version 1, 331 bytes).
#include <cstdint>

namespace engine {

inline constexpr uint32_t BE_CONFIG_LAME = 256;
inline constexpr uint32_t BE_ERR_SUCCESSFUL = 0;
inline constexpr uint32_t BE_ERR_INVALID_FORMAT = 1;
inline constexpr uint32_t BE_ERR_INVALID_FORMAT_PARAMETERS = 2;
inline constexpr uint32_t BE_ERR_NO_MORE_HANDLES = 3;
inline constexpr uint32_t BE_ERR_INVALID_HANDLE = 4;
inline constexpr uint32_t BE_ERR_BUFFER_TOO_SMALL = 5;

inline constexpr int32_t BE_MP3_MODE_STEREO = 0;
inline constexpr int32_t BE_MP3_MODE_JSTEREO = 1;
inline constexpr int32_t BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr int32_t BE_MP3_MODE_MONO = 3;

enum VBRMETHOD : int32_t {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4
};

#pragma pack(push, 1)
struct BE_CONFIG_LHV1
{
    uint32_t dwStructVersion;
    uint32_t dwStructSize;
    uint32_t dwSampleRate;
    uint32_t dwReSampleRate;
    int32_t nMode;
    uint32_t dwBitrate;
    uint32_t dwMaxBitrate;
    int32_t nPreset;
    uint32_t dwMpegVersion;
    uint32_t dwPsyModel;
    uint32_t dwEmphasis;
    int32_t bPrivate;
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
    int32_t bWriteVBRHeader;
    int32_t bEnableVBR;
    int32_t nVBRQuality;
    uint32_t dwVbrAbr_bps;
    int32_t nVbrMethod;
    int32_t bNoRes;
    int32_t bStrictIso;
    uint16_t nQuality;
    uint8_t btReserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
};

struct BE_CONFIG
{
    uint32_t dwConfig;
    union {
        BE_CONFIG_LHV1 LHV1;
        uint8_t raw[sizeof(BE_CONFIG_LHV1)];
    } format;
};
#pragma pack(pop)
static_assert(sizeof(BE_CONFIG) == 331, "the LAME configuration record is 331 bytes");

using HBE_STREAM = uintptr_t;

// Loads libmp3lame ("lame_enc.dll"); true when it is (or already was) loaded with every
// function the interface needs.
bool LoadLAME();
void UnloadLAME();
bool LameLoaded();

// Samples are 16-bit interleaved stereo; counts are 16-bit samples, both channels counted.
uint32_t beInitStream(const BE_CONFIG* config, uint32_t* samplesPerCall, uint32_t* bufferSize,
                      HBE_STREAM* stream);
// The output buffer's size is passed too, so a block of any length can never overrun it.
uint32_t beEncodeChunk(HBE_STREAM stream, uint32_t nSamples, const int16_t* samples, uint8_t* output,
                       uint32_t outputSize, uint32_t* written);
// Flushes the encoder; `output` must hold at least 7200 bytes.
uint32_t beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t outputSize, uint32_t* written);
uint32_t beCloseStream(HBE_STREAM stream);
// Writes the VBR (Xing/LAME) header of the stream closed last on this thread into its first
// frame, which follows the file's ID3v2 tag.
uint32_t beWriteVBRHeader(const char* fileName);
// Output buffer bytes that a call encoding `frames` stereo frames can need at most.
uint32_t LameBufferSizeFor(uint32_t frames);

} // namespace engine
