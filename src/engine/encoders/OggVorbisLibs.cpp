/*
 * Binds the Ogg and Vorbis libraries at run time and decodes whole Ogg Vorbis streams to 16-bit
 * PCM. Each loader fills one global function table and each unloader releases the library and
 * clears that table, so handle and table change together. Decoding from memory goes through
 * MemorySource and its callbacks, decoding from a file through stdio; both meet in DecodeWith,
 * which collects blocks from ov_read. The vorbisfile functions share one mutex, while the loaders
 * and unloaders of the other three libraries take no lock.
 */
#include "engine/encoders/OggVorbisLibs.h"

#include "engine/encoders/OggDecode.h"
#include "platform/FileAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace engine {

// The entries are null until the matching loader has succeeded, so load first and call through the
// table afterwards.
OggApi Ogg;
VorbisApi Vorbis;
VorbisEncApi VorbisEnc;
VorbisFileApi VorbisFile;

namespace {

platform::DynLib g_oggLib;
platform::DynLib g_vorbisLib;
platform::DynLib g_vorbisEncLib;
platform::DynLib g_vorbisFileLib;
// libvorbisfile is used from bank loading, possibly off the GUI thread: loading, unloading and
// decoding are serialised.
std::recursive_mutex g_vorbisFileMutex;

} // namespace

bool LoadOggLib()
{
    if (g_oggLib.IsLoaded())
        return true;
    if (!g_oggLib.Load("ogg.dll"))
        return false;
    // All six functions are required: a missing one leaves ok false, and the library is then
    // unloaded again. Otherwise the next call would see IsLoaded and report success with a gap in
    // the table.
    bool ok = true;
    CV_RESOLVE(g_oggLib, Ogg, ogg_stream_init, ok);
    CV_RESOLVE(g_oggLib, Ogg, ogg_stream_clear, ok);
    CV_RESOLVE(g_oggLib, Ogg, ogg_page_eos, ok);
    CV_RESOLVE(g_oggLib, Ogg, ogg_stream_packetin, ok);
    CV_RESOLVE(g_oggLib, Ogg, ogg_stream_pageout, ok);
    CV_RESOLVE(g_oggLib, Ogg, ogg_stream_flush, ok);
    if (!ok)
        UnloadOggLib();
    return ok;
}

// Works all-or-nothing like LoadOggLib, for the functions that TVorbisOut uses to analyse audio
// and build packets.
bool LoadCodecLib()
{
    if (g_vorbisLib.IsLoaded())
        return true;
    if (!g_vorbisLib.Load("vorbis.dll"))
        return false;
    bool ok = true;
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_info_init, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_info_clear, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_comment_init, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_comment_add_tag, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_comment_clear, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_block_init, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_block_clear, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_dsp_clear, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis_init, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis_headerout, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis_buffer, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis_wrote, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis_blockout, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_analysis, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_bitrate_addblock, ok);
    CV_RESOLVE(g_vorbisLib, Vorbis, vorbis_bitrate_flushpacket, ok);
    if (!ok)
        UnloadCodecLib();
    return ok;
}

bool LoadVorbisEncLib()
{
    if (g_vorbisEncLib.IsLoaded())
        return true;
    if (!g_vorbisEncLib.Load("vorbisenc.dll"))
        return false;
    // TVorbisOut needs vorbis_encode_init for a given bit rate and the two setup functions for
    // quality mode, so none of them is optional.
    bool ok = true;
    CV_RESOLVE(g_vorbisEncLib, VorbisEnc, vorbis_encode_init, ok);
    CV_RESOLVE(g_vorbisEncLib, VorbisEnc, vorbis_encode_setup_vbr, ok);
    CV_RESOLVE(g_vorbisEncLib, VorbisEnc, vorbis_encode_setup_init, ok);
    if (!ok)
        UnloadVorbisEncLib();
    return ok;
}

bool LoadVorbisFileLib()
{
    // The decoding functions already hold this mutex when they call here, and the failure path
    // below locks it once more in UnloadVorbisFileLib. The mutex must therefore stay recursive, or
    // the thread would block itself.
    std::lock_guard lock(g_vorbisFileMutex);
    if (g_vorbisFileLib.IsLoaded())
        return true;
    if (!g_vorbisFileLib.Load("vorbisfile.dll"))
        return false;
    bool ok = true;
    // Only the decoding path is required; the other entry points are optional conveniences.
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_test_callbacks, "ov_test_callbacks");
    // These calls do not receive ok, so a missing name cannot fail the load. Check such an entry
    // for null before using it.
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_test_open, "ov_test_open");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_bitrate, "ov_bitrate");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_bitrate_instant, "ov_bitrate_instant");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_streams, "ov_streams");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_seekable, "ov_seekable");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_serialnumber, "ov_serialnumber");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_raw_total, "ov_raw_total");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_pcm_total, "ov_pcm_total");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_time_total, "ov_time_total");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_raw_seek, "ov_raw_seek");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_pcm_seek, "ov_pcm_seek");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_pcm_seek_page, "ov_pcm_seek_page");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_time_seek, "ov_time_seek");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_time_seek_page, "ov_time_seek_page");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_raw_tell, "ov_raw_tell");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_pcm_tell, "ov_pcm_tell");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_time_tell, "ov_time_tell");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_comment, "ov_comment");
    ResolveInto(g_vorbisFileLib, VorbisFile.ov_read_float, "ov_read_float");
    // DecodeWith calls exactly these four, so the load fails without them.
    CV_RESOLVE(g_vorbisFileLib, VorbisFile, ov_clear, ok);
    CV_RESOLVE(g_vorbisFileLib, VorbisFile, ov_open_callbacks, ok);
    CV_RESOLVE(g_vorbisFileLib, VorbisFile, ov_info, ok);
    CV_RESOLVE(g_vorbisFileLib, VorbisFile, ov_read, ok);
    if (!ok)
        UnloadVorbisFileLib();
    return ok;
}

void UnloadOggLib()
{
    g_oggLib.Unload();
    // The old pointers lead into the library just released, so they must not outlive it.
    Ogg = OggApi{};
}

void UnloadCodecLib()
{
    g_vorbisLib.Unload();
    Vorbis = VorbisApi{};
}

void UnloadVorbisEncLib()
{
    g_vorbisEncLib.Unload();
    VorbisEnc = VorbisEncApi{};
}

void UnloadVorbisFileLib()
{
    // Waits for a running decode, which holds the mutex to its end, so the library does not vanish
    // under ov_read.
    std::lock_guard lock(g_vorbisFileMutex);
    g_vorbisFileLib.Unload();
    VorbisFile = VorbisFileApi{};
}

// Leaves libvorbisfile loaded; that one has its own unloader.
void UnloadOggVorbis()
{
    UnloadOggLib();
    UnloadCodecLib();
    UnloadVorbisEncLib();
}

// ---- decoding -------------------------------------------------------------------------------

namespace {

// A read position over bytes that belong to the caller, who must keep them alive during the
// decode. pos never exceeds size, and the subtraction in MemRead relies on that.
struct MemorySource
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

size_t MemRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    // Guards the division below against an item size of zero.
    if (size == 0)
        return 0;
    // Follows fread: only whole items are copied and counted. With 10 bytes left and items of 4
    // bytes, 2 items are copied and pos moves by 8. At the end the result is 0, which
    // libvorbisfile takes as the end of the data.
    const size_t items = std::min(count, (m->size - m->pos) / size);
    std::memcpy(ptr, m->data + m->pos, items * size);
    m->pos += items * size;
    return items;
}

int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemorySource*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<ogg_int64_t>(m->pos);
    else if (whence == SEEK_END)
        base = static_cast<ogg_int64_t>(m->size);
    // With 1000 bytes, SEEK_END and offset -100 lead to 900. The end itself, 1000, is allowed, but
    // 1001 or a negative target returns -1 and leaves pos unchanged.
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(m->size))
        return -1;
    m->pos = static_cast<size_t>(target);
    return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemorySource*>(source)->pos); }

bool DecodeWith(void* source, ov_callbacks callbacks, DecodedOgg& out, size_t maxFrames)
{
    out = DecodedOgg{};
    OggVorbis_File vf;
    // The null pointer and 0 say that no bytes were read from the source beforehand. After a
    // failed open there is nothing to clear in vf.
    if (VorbisFile.ov_open_callbacks(source, &vf, nullptr, 0, callbacks) != 0)
        return false;
    const vorbis_info* info = VorbisFile.ov_info(&vf, -1);
    // At least one channel is needed because the trimming at the end divides by the channel count.
    if (!info || info->channels < 1 || info->channels > 255 || info->rate < 1) {
        VorbisFile.ov_clear(&vf);
        return false;
    }
    out.Channels = static_cast<uint16_t>(info->channels);
    out.SampleRate = static_cast<uint32_t>(info->rate);
    const size_t maxSamples = maxFrames * out.Channels;
    char chunk[16384];
    // No link has the number -1, so the first block passes through the format check too.
    int currentLink = -1;
    for (;;) {
        int link = 0;
        // Asks for little-endian, 2-byte, signed samples, which is the layout copied into the
        // int16_t vector below. The result is a count of bytes, not of samples.
        const long got = VorbisFile.ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &link);
        if (got == OV_HOLE)
            continue; // a gap in the data: decoding goes on after it
        // Zero is the end of the stream and other negative values are errors. Both end the loop,
        // and what was decoded so far is kept and still counts as success.
        if (got <= 0)
            break;
        if (link != currentLink) {
            // A chained stream may change its format from link to link. Samples of another rate or
            // channel count cannot share one buffer, so decoding stops there and keeps the earlier
            // links.
            const vorbis_info* li = VorbisFile.ov_info(&vf, link);
            if (!li || li->channels != out.Channels || li->rate != static_cast<long>(out.SampleRate))
                break;
            currentLink = link;
        }
        const size_t samples = static_cast<size_t>(got) / 2;
        // The subtraction cannot wrap, because the loop ends as soon as maxSamples is reached.
        // With maxFrames 5000 in stereo the limit is 10000 samples: if 9000 are held and 2048
        // arrive, 1000 are kept.
        const size_t keep = std::min(samples, maxSamples - out.Samples.size());
        const size_t start = out.Samples.size();
        out.Samples.resize(start + keep);
        std::memcpy(out.Samples.data() + start, chunk, keep * 2);
        if (out.Samples.size() >= maxSamples)
            break;
    }
    // Drops a partial frame at the end, so the sample count is a multiple of Channels.
    out.Samples.resize(out.Samples.size() - out.Samples.size() % out.Channels);
    VorbisFile.ov_clear(&vf);
    return true;
}

} // namespace

bool OggDecoderAvailable()
{
    // Asking also loads the library, which then stays loaded for later decodes.
    std::lock_guard lock(g_vorbisFileMutex);
    return LoadVorbisFileLib();
}

bool DecodeOggVorbis(const uint8_t* data, size_t size, DecodedOgg& out, size_t maxFrames)
{
    std::lock_guard lock(g_vorbisFileMutex);
    // Cleared before the checks, so a caller reusing out finds no old samples after an early
    // return.
    out = DecodedOgg{};
    if (!data || !LoadVorbisFileLib())
        return false;
    MemorySource source{data, size, 0};
    // There is no close callback because the bytes stay with the caller.
    const ov_callbacks callbacks{MemRead, MemSeek, nullptr, MemTell};
    return DecodeWith(&source, callbacks, out, maxFrames);
}

bool DecodeOggVorbisFile(const std::string& path, DecodedOgg& out, size_t maxFrames)
{
    std::lock_guard lock(g_vorbisFileMutex);
    out = DecodedOgg{};
    // Checked before the file is opened, so this return has no handle to close.
    if (!LoadVorbisFileLib())
        return false;
    std::FILE* f = platform::OpenInputFile(path);
    if (!f)
        return false;
    const ov_callbacks callbacks{
        [](void* p, size_t s, size_t n, void* src) { return std::fread(p, s, n, static_cast<std::FILE*>(src)); },
        [](void* src, ogg_int64_t off, int whence) {
            return fseeko(static_cast<std::FILE*>(src), static_cast<off_t>(off), whence);
        },
        nullptr, [](void* src) { return static_cast<long>(ftello(static_cast<std::FILE*>(src))); }};
    const bool ok = DecodeWith(f, callbacks, out, maxFrames);
    std::fclose(f); // ov_clear does not close: the close callback is null
    return ok;
}

} // namespace engine
