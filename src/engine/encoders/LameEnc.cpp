/*
 * Drives libmp3lame, loaded at run time, behind a small handle-based set of stream calls. LoadLAME
 * fills one process-wide function table, and the stream calls go through it. A stream runs through
 * beInitStream, beEncodeChunk for each block, beDeinitStream to flush, then beCloseStream. The
 * flush stores the finished Xing/LAME frame in the stream, the close moves it to a thread-local,
 * and beWriteVBRHeader patches it into the file, so those last two calls must happen on the same
 * thread.
 */
#include "engine/encoders/LameEnc.h"

#include "engine/encoders/WriterSupport.h"

#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

// Function pointers named after the library's own exports. A new entry also needs its CV_RESOLVE
// line in LoadLAME, or it is called without having been looked up.
struct LameApi
{
    CV_LIB_FN(lame_init);
    CV_LIB_FN(lame_close);
    CV_LIB_FN(lame_set_in_samplerate);
    CV_LIB_FN(lame_set_out_samplerate);
    CV_LIB_FN(lame_set_num_channels);
    CV_LIB_FN(lame_set_mode);
    CV_LIB_FN(lame_set_brate);
    CV_LIB_FN(lame_set_VBR);
    CV_LIB_FN(lame_set_VBR_q);
    CV_LIB_FN(lame_set_VBR_mean_bitrate_kbps);
    CV_LIB_FN(lame_set_VBR_min_bitrate_kbps);
    CV_LIB_FN(lame_set_VBR_max_bitrate_kbps);
    CV_LIB_FN(lame_set_copyright);
    CV_LIB_FN(lame_set_original);
    CV_LIB_FN(lame_set_error_protection);
    CV_LIB_FN(lame_set_extension);
    CV_LIB_FN(lame_set_strict_ISO);
    CV_LIB_FN(lame_set_disable_reservoir);
    CV_LIB_FN(lame_set_bWriteVbrTag);
    CV_LIB_FN(lame_set_write_id3tag_automatic);
    CV_LIB_FN(lame_init_params);
    CV_LIB_FN(lame_get_framesize);
    CV_LIB_FN(lame_encode_buffer_interleaved);
    CV_LIB_FN(lame_encode_flush);
    CV_LIB_FN(lame_get_lametag_frame);
};

platform::DynLib g_lameLib;
LameApi g_lame;

// What an HBE_STREAM handle points to. There is no destructor, so flags must be passed to
// lame_close before the object is deleted.
struct LameStream
{
    lame_global_flags* flags = nullptr;
    // Empty until beDeinitStream fills it; stays empty when the library has no tag frame to give.
    std::vector<uint8_t> lameTag;
};

// The Xing/LAME frame of the last stream closed on this thread, for beWriteVBRHeader.
thread_local std::vector<uint8_t> t_closedLameTag;

// A zero handle becomes a null pointer, which the callers test for; other values are taken as they
// are.
LameStream* StreamOf(HBE_STREAM handle) { return reinterpret_cast<LameStream*>(handle); }

bool Configure(lame_global_flags* gf, const BE_CONFIG_LHV1& c)
{
    g_lame.lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate));
    // Zero leaves the output rate for the library to choose.
    if (c.dwReSampleRate)
        g_lame.lame_set_out_samplerate(gf, static_cast<int>(c.dwReSampleRate));
    g_lame.lame_set_num_channels(gf, c.nMode == BE_MP3_MODE_MONO ? 1 : 2);
    static constexpr MPEG_mode modes[] = {STEREO, JOINT_STEREO, DUAL_CHANNEL, MONO};
    // The table is indexed by the BE_MP3_MODE_ values 0 to 3, so its order must match them; a mode
    // outside that range becomes plain stereo.
    g_lame.lame_set_mode(gf, c.nMode >= 0 && c.nMode <= 3 ? modes[c.nMode] : STEREO);
    g_lame.lame_set_copyright(gf, c.bCopyright ? 1 : 0);
    g_lame.lame_set_original(gf, c.bOriginal ? 1 : 0);
    g_lame.lame_set_error_protection(gf, c.bCRC ? 1 : 0);
    g_lame.lame_set_extension(gf, c.bPrivate ? 1 : 0);
    g_lame.lame_set_strict_ISO(gf, c.bStrictIso ? 1 : 0);
    g_lame.lame_set_disable_reservoir(gf, c.bNoRes ? 1 : 0);
    // TMP3Out puts its own ID3v2 tag ahead of the audio, so the library must not add one.
    g_lame.lame_set_write_id3tag_automatic(gf, 0);

    if (c.bEnableVBR) {
        if (c.nVbrMethod == VBR_METHOD_ABR) {
            g_lame.lame_set_VBR(gf, vbr_abr);
            // The record holds bits per second and the library wants kilobits: 192000 becomes 192.
            g_lame.lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>(c.dwVbrAbr_bps / 1000));
        } else {
            // Only VBR_METHOD_OLD selects the older routine; default, new, MTRH and even NONE all
            // end up as vbr_mtrh.
            g_lame.lame_set_VBR(gf, c.nVbrMethod == VBR_METHOD_OLD ? vbr_rh : vbr_mtrh);
            g_lame.lame_set_VBR_q(gf, c.nVBRQuality);
        }
        // Under VBR, dwBitrate is the lower limit rather than the rate itself; a zero in either
        // limit keeps the library's own.
        if (c.dwBitrate > 0)
            g_lame.lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate));
        if (c.dwMaxBitrate > 0)
            g_lame.lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate));
    } else {
        g_lame.lame_set_VBR(gf, vbr_off);
        g_lame.lame_set_brate(gf, static_cast<int>(c.dwBitrate));
    }
    // The library writes a VBR header placeholder by default; only ask for it when wanted.
    g_lame.lame_set_bWriteVbrTag(gf, c.bWriteVBRHeader ? 1 : 0);
    // Has to follow all the setters, since it checks them together and fixes the values the
    // encoder works with. A negative result means the combination was refused.
    return g_lame.lame_init_params(gf) >= 0;
}

} // namespace

bool LoadLAME()
{
    if (g_lameLib.IsLoaded())
        return true;
    if (!g_lameLib.Load("lame_enc.dll"))
        return false;
    // Every name is tried, and one missing export is enough to unload again, so LameLoaded does
    // not stay true over an incomplete table.
    bool ok = true;
    CV_RESOLVE(g_lameLib, g_lame, lame_init, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_close, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_in_samplerate, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_out_samplerate, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_num_channels, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_mode, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_brate, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_VBR, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_VBR_q, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_VBR_mean_bitrate_kbps, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_VBR_min_bitrate_kbps, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_VBR_max_bitrate_kbps, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_copyright, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_original, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_error_protection, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_extension, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_strict_ISO, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_disable_reservoir, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_bWriteVbrTag, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_set_write_id3tag_automatic, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_init_params, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_get_framesize, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_encode_buffer_interleaved, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_encode_flush, ok);
    CV_RESOLVE(g_lameLib, g_lame, lame_get_lametag_frame, ok);
    if (!ok)
        UnloadLAME();
    return ok;
}

// Encoding and flushing call through the table without asking LameLoaded, so streams must be
// finished with before this runs.
void UnloadLAME()
{
    g_lameLib.Unload();
    g_lame = LameApi{};
}

bool LameLoaded() { return g_lameLib.IsLoaded(); }

// LAME's worst-case rule of 1.25 bytes per frame plus 7200: 1152 frames give 1152 + 288 + 7200 =
// 8640.
uint32_t LameBufferSizeFor(uint32_t frames) { return frames + frames / 4 + 7200; }

// Sets the three results only on success. With an MPEG-1 frame of 1152 samples per channel,
// samplesPerCall is 2304 and bufferSize 8640. The caller then owns the handle and must give it to
// beCloseStream.
uint32_t beInitStream(const BE_CONFIG* config, uint32_t* samplesPerCall, uint32_t* bufferSize,
                      HBE_STREAM* stream)
{
    if (!LameLoaded() || !config || !samplesPerCall || !bufferSize || !stream)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (config->dwConfig != BE_CONFIG_LAME || config->format.LHV1.dwStructVersion < 1)
        return BE_ERR_INVALID_FORMAT;
    auto s = std::make_unique<LameStream>();
    s->flags = g_lame.lame_init();
    if (!s->flags)
        return BE_ERR_NO_MORE_HANDLES;
    if (!Configure(s->flags, config->format.LHV1)) {
        // The unique_ptr frees only the LameStream, so the library's object is closed by hand
        // here.
        g_lame.lame_close(s->flags);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    const auto frameSize = static_cast<uint32_t>(g_lame.lame_get_framesize(s->flags));
    *samplesPerCall = frameSize * 2;
    *bufferSize = LameBufferSizeFor(frameSize);
    *stream = reinterpret_cast<HBE_STREAM>(s.release());
    return BE_ERR_SUCCESSFUL;
}

uint32_t beEncodeChunk(HBE_STREAM stream, uint32_t nSamples, const int16_t* samples, uint8_t* output,
                       uint32_t outputSize, uint32_t* written)
{
    LameStream* s = StreamOf(stream);
    *written = 0;
    if (!s || !s->flags)
        return BE_ERR_INVALID_HANDLE;
    // nSamples counts both channels, whereas the library counts stereo pairs: 2304 samples are
    // 1152 frames.
    const uint32_t frames = nSamples / 2;
    if (outputSize < LameBufferSizeFor(frames))
        return BE_ERR_BUFFER_TOO_SMALL;
    const int bytes = g_lame.lame_encode_buffer_interleaved(s->flags, const_cast<short*>(samples),
                                                            static_cast<int>(frames), output,
                                                            static_cast<int>(outputSize));
    // Zero is a normal result, because the library holds input back until it can emit whole
    // frames; only negative values are errors.
    if (bytes < 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *written = static_cast<uint32_t>(bytes);
    return BE_ERR_SUCCESSFUL;
}

// Ends the encoding but frees nothing: beCloseStream is still required, also after an error here.
uint32_t beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t outputSize, uint32_t* written)
{
    LameStream* s = StreamOf(stream);
    *written = 0;
    if (!s || !s->flags)
        return BE_ERR_INVALID_HANDLE;
    const int bytes = g_lame.lame_encode_flush(s->flags, output, static_cast<int>(outputSize));
    if (bytes < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *written = static_cast<uint32_t>(bytes);
    // Keep the final Xing/LAME frame now: it is complete once the stream is flushed.
    uint8_t probe[1];
    // With a size of 0 the library copies nothing and returns the size it needs; the second call
    // then fetches the frame. A frame of any other length than announced is dropped.
    const size_t tagSize = g_lame.lame_get_lametag_frame(s->flags, probe, 0);
    s->lameTag.assign(tagSize, 0);
    if (tagSize > 0 && g_lame.lame_get_lametag_frame(s->flags, s->lameTag.data(), tagSize) != tagSize)
        s->lameTag.clear();
    return BE_ERR_SUCCESSFUL;
}

uint32_t beCloseStream(HBE_STREAM stream)
{
    LameStream* s = StreamOf(stream);
    if (!s)
        return BE_ERR_INVALID_HANDLE;
    // After UnloadLAME the table entry is cleared, so the call is skipped.
    if (s->flags && LameLoaded())
        g_lame.lame_close(s->flags);
    // Replaces the stored frame even with an empty one, so a stream closed without a tag can't
    // leave an earlier stream's header to be written into its file.
    t_closedLameTag = std::move(s->lameTag);
    delete s;
    return BE_ERR_SUCCESSFUL;
}

uint32_t beWriteVBRHeader(const char* fileName)
{
    if (t_closedLameTag.empty() || !fileName)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // Update mode keeps the contents; a "w" mode would truncate the finished MP3.
    std::FILE* f = std::fopen(fileName, "r+b");
    if (!f)
        return BE_ERR_INVALID_HANDLE;
    // The first MP3 frame follows the ID3v2 tag when there is one.
    long offset = 0;
    uint8_t header[10];
    // The ID3v2 size has 7 bits per byte and leaves out the 10-byte header: size bytes 0, 0, 2, 44
    // mean 2 * 128 + 44 = 300, so the audio starts at 310. A file shorter than 10 bytes keeps
    // offset 0.
    if (std::fread(header, 1, sizeof header, f) == sizeof header && std::memcmp(header, "ID3", 3) == 0)
        offset = 10 + ((header[6] & 0x7F) << 21 | (header[7] & 0x7F) << 14 | (header[8] & 0x7F) << 7 |
                       (header[9] & 0x7F));
    // The seek is needed even for offset 0, as C requires a reposition between reading and writing
    // the same stream.
    bool ok = std::fseek(f, offset, SEEK_SET) == 0 &&
              std::fwrite(t_closedLameTag.data(), 1, t_closedLameTag.size(), f) == t_closedLameTag.size();
    // fclose stands first so that it runs after a failed write too, and its own failure counts,
    // since buffered bytes may only reach the disk here.
    ok = std::fclose(f) == 0 && ok;
    // The frame serves for one attempt; a second call without another closed stream is refused.
    t_closedLameTag.clear();
    return ok ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
}

} // namespace engine
