/*
 * Writes FLAC files by running libFLAC's stream encoder over the engine's block buffer and storing
 * its output through callbacks. Prepare loads the library, creates the file, applies the options
 * and starts the encoder. DoOutput widens the packed samples to 32 bits and feeds them in, Done
 * flushes and closes the file, and Abort removes it. The callbacks receive the writer object as
 * their client pointer, so it must outlive the encoder. The write callback replaces the encoder's
 * own comment block with one that carries the render's tags.
 */
#include "engine/encoders/FlacOut.h"

#include <algorithm>

namespace engine {

namespace {

// Entry points of libFLAC, filled by LoadFLACLib and cleared by UnloadFLACLib. The two are kept in
// step with g_flacLib.
struct FlacApi
{
    CV_LIB_FN(FLAC__stream_encoder_new);
    CV_LIB_FN(FLAC__stream_encoder_delete);
    CV_LIB_FN(FLAC__stream_encoder_set_verify);
    CV_LIB_FN(FLAC__stream_encoder_set_channels);
    CV_LIB_FN(FLAC__stream_encoder_set_bits_per_sample);
    CV_LIB_FN(FLAC__stream_encoder_set_sample_rate);
    CV_LIB_FN(FLAC__stream_encoder_set_do_mid_side_stereo);
    CV_LIB_FN(FLAC__stream_encoder_set_loose_mid_side_stereo);
    CV_LIB_FN(FLAC__stream_encoder_set_blocksize);
    CV_LIB_FN(FLAC__stream_encoder_set_compression_level);
    CV_LIB_FN(FLAC__stream_encoder_set_max_lpc_order);
    CV_LIB_FN(FLAC__stream_encoder_set_qlp_coeff_precision);
    CV_LIB_FN(FLAC__stream_encoder_set_do_qlp_coeff_prec_search);
    CV_LIB_FN(FLAC__stream_encoder_set_min_residual_partition_order);
    CV_LIB_FN(FLAC__stream_encoder_set_max_residual_partition_order);
    CV_LIB_FN(FLAC__stream_encoder_set_do_exhaustive_model_search);
    CV_LIB_FN(FLAC__stream_encoder_init_stream);
    CV_LIB_FN(FLAC__stream_encoder_process_interleaved);
    CV_LIB_FN(FLAC__stream_encoder_finish);
    CV_LIB_FN(FLAC__stream_encoder_get_state);
};

platform::DynLib g_flacLib;
FlacApi g_flac;

// Comment blocks store their lengths with the low byte first, unlike the rest of FLAC's metadata.
// 300 is written as 44, 1, 0, 0.
void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

// A 32-bit length and the bytes; nothing at all for an empty string.
void AddString(std::vector<uint8_t>& out, const std::string& s)
{
    // Skipping the length as well matters: BuildCommentsBlock leaves empty entries out of its
    // count, and a stray zero length would shift those that follow.
    if (s.empty())
        return;
    PutLE32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Keeps an empty value from becoming a bare "artist=" entry; the empty result is then dropped from
// the block.
std::string Entry(const char* name, const std::string& value)
{
    return value.empty() ? std::string() : std::string(name) + value;
}

} // namespace

bool LoadFLACLib()
{
    if (g_flacLib.IsLoaded())
        return true;
    if (!g_flacLib.Load("libFLAC.dll"))
        return false;
    bool ok = true;
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_new, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_delete, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_verify, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_channels, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_bits_per_sample, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_sample_rate, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_do_mid_side_stereo, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_loose_mid_side_stereo, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_blocksize, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_compression_level, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_max_lpc_order, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_qlp_coeff_precision, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_do_qlp_coeff_prec_search, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_min_residual_partition_order, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_max_residual_partition_order, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_set_do_exhaustive_model_search, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_init_stream, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_process_interleaved, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_finish, ok);
    CV_RESOLVE(g_flacLib, g_flac, FLAC__stream_encoder_get_state, ok);
    // A partly resolved library is unloaded, so the IsLoaded shortcut above stands for a complete
    // table.
    if (!ok)
        UnloadFLACLib();
    return ok;
}

// An encoder that still exists is deleted through this table, so writers must be done before the
// library goes.
void UnloadFLACLib()
{
    g_flacLib.Unload();
    g_flac = FlacApi{};
}

TFLACOut::TFLACOut() = default;

TFLACOut::~TFLACOut()
{
    // Covers a writer destroyed in the middle of a run. Done and Abort clear prepared_, so nothing
    // is repeated after them.
    if (prepared_)
        Abort();
}

// Turning the full search on also selects full mid-side stereo in place of the loose variant.
// Turning it off leaves both stereo options as they are.
void TFLACOut::SetBestModelSearch(bool v)
{
    FBestModelSearch = v;
    if (v) {
        FEnableMidSideStereo = true;
        FEnableLooseMidSideStereo = false;
    }
}

// Loose mid-side is a variant of mid-side coding, so turning it on turns mid-side on too. Turning
// it off does not undo that.
void TFLACOut::SetEnableLooseMidSideStereo(bool v)
{
    FEnableLooseMidSideStereo = v;
    if (v)
        FEnableMidSideStereo = true;
}

// Builds a complete metadata block: a 4-byte header, the vendor string, the entry count and the
// non-empty entries in the order listed. The vendor length is written even for an empty vendor,
// because that field is not optional.
std::vector<uint8_t> TFLACOut::BuildCommentsBlock(const TVComments& c, bool last)
{
    const std::string* entries[] = {&c.Title, &c.Artist, &c.Album, &c.Date, &c.Genre, &c.Track};
    uint32_t count = 0;
    std::vector<uint8_t> body;
    PutLE32(body, static_cast<uint32_t>(c.Vendor.size()));
    body.insert(body.end(), c.Vendor.begin(), c.Vendor.end());
    for (const std::string* e : entries)
        count += e->empty() ? 0 : 1;
    PutLE32(body, count);
    for (const std::string* e : entries)
        AddString(body, *e);
    // The first byte is block type 4, plus 128 when this is the last metadata block, giving 132.
    // The length excludes the header and is stored high byte first: a 300-byte body gives 0, 1,
    // 44.
    const uint8_t header[4] = {static_cast<uint8_t>(last ? 132 : 4), static_cast<uint8_t>(body.size() >> 16),
                               static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    std::vector<uint8_t> block(body.size() + 4);
    std::copy(header, header + 4, block.begin());
    std::copy(body.begin(), body.end(), block.begin() + 4);
    return block;
}

// Turns packed little-endian samples into the signed 32-bit values libFLAC takes. samples counts
// single channel values, not stereo frames, and out must have room for that many.
void TFLACOut::WidenSamples(const uint8_t* data, size_t samples, uint16_t bits, int32_t* out)
{
    switch (bits) {
    case 8:
        // Unsigned bytes around 128; the encoder takes signed values.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int32_t>(data[i]) - 128;
        break;
    case 16:
        // The cast to int16_t restores the sign: bytes FF FF make 65535, which becomes -1.
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
        break;
    case 24:
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* p = data + 3 * i;
            // The three bytes go into the top of the word and are shifted back down, which copies
            // the sign bit: 00 00 80 becomes 80000000 hex and then -8388608.
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                          static_cast<uint32_t>(p[2]) << 24) >> 8;
        }
        break;
    default:
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* p = data + 4 * i;
            out[i] = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        }
    }
}

bool TFLACOut::Prepare(const WriterSettings& s)
{
    // Must be set before the call below, where OutputName reads it.
    keepName_ = s.KeepName;
    return Prepare(s.FileName, s.SamplesPerSec, s.BitsPerSample, s.StereoBuffer);
}

bool TFLACOut::Prepare(const std::string& FileName, uint32_t SamplesPerSec, uint16_t BitsPerSample,
                       const void* StereoBuffer)
{
    fileName_ = OutputName(FileName, ".flac");
    if (!LoadFLACLib()) {
        SetError("Failed to init codec");
        return false;
    }
    // Float data would be read as integers: the engine hands float renders over as 24-bit.
    if (BitsPerSample != 8 && BitsPerSample != 16 && BitsPerSample != 24) {
        SetError("Failed to init codec");
        return false;
    }
    // The file is created after the library and sample width have been accepted, so those failures
    // leave nothing on disk.
    if (!Fout.Create(fileName_)) {
        SetError(Fout.Why());
        return false;
    }
    FTitle = TitleOf(fileName_);
    Buffer = static_cast<const uint8_t*>(StereoBuffer);
    FBitsPerSample = BitsPerSample;
    // Reset before the encoder starts, because the metadata already passes through the write
    // callback during init.
    BlockInserted = false;
    FLAC_encoder = g_flac.FLAC__stream_encoder_new();
    if (!FLAC_encoder) {
        Fout.CloseAndRemove();
        return false;
    }
    FLAC__StreamEncoder* e = FLAC_encoder;
    g_flac.FLAC__stream_encoder_set_verify(e, FVerify);
    g_flac.FLAC__stream_encoder_set_channels(e, 2);
    g_flac.FLAC__stream_encoder_set_bits_per_sample(e, FBitsPerSample);
    g_flac.FLAC__stream_encoder_set_sample_rate(e, SamplesPerSec);
    g_flac.FLAC__stream_encoder_set_do_mid_side_stereo(e, FEnableMidSideStereo);
    g_flac.FLAC__stream_encoder_set_loose_mid_side_stereo(e, FEnableLooseMidSideStereo);
    // A block size of 0 lets libFLAC choose one.
    g_flac.FLAC__stream_encoder_set_blocksize(e, 0);
    // A level is a libFLAC preset that covers the prediction and partition options, so the
    // individual values are applied only when the level is negative.
    if (FCompressionLevel >= 0) {
        g_flac.FLAC__stream_encoder_set_compression_level(e, static_cast<uint32_t>(FCompressionLevel));
    } else {
        g_flac.FLAC__stream_encoder_set_max_lpc_order(e, FMaxLPCOrder);
        // Keeps coefficient precision plus sample width at 31 bits or less. With 24-bit samples a
        // precision of 14 adds up to 38 and is lowered to 7; with 16-bit samples 14 gives 30 and
        // stays.
        if (FQLPCoeffPrecision + FBitsPerSample >= 32)
            FQLPCoeffPrecision = static_cast<uint16_t>(31 - FBitsPerSample);
        g_flac.FLAC__stream_encoder_set_qlp_coeff_precision(e, FQLPCoeffPrecision);
        g_flac.FLAC__stream_encoder_set_do_qlp_coeff_prec_search(e, FQLPCoeffPrecisionSearch);
        g_flac.FLAC__stream_encoder_set_min_residual_partition_order(e, FMinResidualPartitionOrder);
        g_flac.FLAC__stream_encoder_set_max_residual_partition_order(e, FMaxResidualPartitionOrder);
        g_flac.FLAC__stream_encoder_set_do_exhaustive_model_search(e, FBestModelSearch);
    }
    prepared_ = true;
    // The encoder options have to be set before this call, as libFLAC refuses changes afterwards.
    // The callbacks run from inside it, so the file, title and flags must be ready too.
    if (g_flac.FLAC__stream_encoder_init_stream(e, EncWriteCBFunc, EncSeekCBFunc, EncTellCBFunc,
                                                EncMetadataCBFunc, this) != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // A rate or width the encoder refuses, or the file failing under the metadata.
        SetError("Failed to init codec");
        // Deletes the encoder and removes the file, so a failed start leaves neither behind.
        Abort();
        return false;
    }
    return true;
}

FLAC__StreamEncoderWriteStatus TFLACOut::EncWriteCBFunc(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t, uint32_t, void* client)
{
    auto* self = static_cast<TFLACOut*>(client);
    bool ok = true;
    // The low seven bits of a metadata header's first byte are the block type. The stream marker
    // starts with "f" (102), STREAMINFO has type 0 and audio frames start with 255, so none of
    // these matches 4. BlockInserted limits the swap to one block.
    if (!self->BlockInserted && bytes > 0 && (buffer[0] & 127) == 4) {
        self->BlockInserted = true;
        TVComments c;
        c.Vendor = "comment=" + std::string(MadeWithText);
        c.Title = Entry("title=", self->FTitle);
        c.Artist = Entry("artist=", MetaArtist);
        c.Album = Entry("album=", MetaAlbum);
        c.Date = Entry("date=", CurrentYear());
        c.Genre = Entry("genre=", MetaGenre);
        c.Track = Entry("track=", MetaTrack);
        // The replacement takes over the last-block flag, so a decoder still finds where metadata
        // ends. Its length may differ from the original: STREAMINFO lies before it, so the
        // position rewritten at the end does not move.
        const std::vector<uint8_t> block = BuildCommentsBlock(c, (buffer[0] & 128) != 0);
        ok = self->Fout.Write(block.data(), block.size());
    } else {
        ok = self->Fout.Write(buffer, bytes);
    }
    // A fatal status makes the running libFLAC call fail, which is how a file error reaches
    // Prepare, DoOutput or Done.
    return ok ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// Lets libFLAC go back to fill in STREAMINFO once the totals are known.
FLAC__StreamEncoderSeekStatus TFLACOut::EncSeekCBFunc(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                      void* client)
{
    auto* self = static_cast<TFLACOut*>(client);
    return self->Fout.Seek(offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus TFLACOut::EncTellCBFunc(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                      void* client)
{
    *offset = static_cast<TFLACOut*>(client)->Fout.Tell();
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Needs a live encoder, so callers read the state before DeleteEncoder.
uint32_t TFLACOut::EncoderState() const
{
    return static_cast<uint32_t>(g_flac.FLAC__stream_encoder_get_state(FLAC_encoder));
}

bool TFLACOut::DoOutput(uint32_t Len)
{
    // After one failure further blocks are refused; the run can then only end through Done or
    // Abort.
    if (!prepared_ || failed_)
        return false;
    if (Len == 0)
        return true;
    // Converts bytes to channel values: 6000 bytes of 24-bit audio are 2000 samples, which the
    // encoder call below counts as 1000 stereo frames.
    const size_t n = static_cast<size_t>(Len) * 8 / FBitsPerSample;
    // The buffer grows to the largest block seen and is then reused, so equal-sized blocks do not
    // allocate again.
    if (samples_.size() < n)
        samples_.resize(n);
    WidenSamples(Buffer, n, FBitsPerSample, samples_.data());
    if (!g_flac.FLAC__stream_encoder_process_interleaved(FLAC_encoder, samples_.data(), static_cast<uint32_t>(n / 2))) {
        MarkFailed(FailureText(Fout, EncoderState()));
        return false;
    }
    return true;
}

// Nulling the pointer lets Done and a later Abort or destructor run without deleting the encoder
// twice.
void TFLACOut::DeleteEncoder()
{
    if (FLAC_encoder) {
        g_flac.FLAC__stream_encoder_delete(FLAC_encoder);
        FLAC_encoder = nullptr;
    }
}

// Ends the run whether or not it succeeded: the encoder is finished and deleted, then the file is
// closed or removed.
bool TFLACOut::Done()
{
    if (!prepared_)
        return false;
    bool ok = !failed_;
    // finish flushes the last frame and rewrites STREAMINFO through the callbacks.
    if (!g_flac.FLAC__stream_encoder_finish(FLAC_encoder) && ok) {
        // The state must be read here, while the encoder still exists. If the run had already
        // failed, the earlier error is kept.
        MarkFailed(FailureText(Fout, EncoderState()));
        ok = false;
    }
    DeleteEncoder();
    // The close comes after finish, which still writes through the callbacks. An error that shows
    // only on closing also fails the render.
    if (ok && !Fout.Close()) {
        MarkFailed(Fout.Why());
        ok = false;
    }
    if (!ok)
        Fout.CloseAndRemove();
    prepared_ = false;
    return ok;
}

void TFLACOut::Abort()
{
    if (FLAC_encoder) {
        // finish would write: deleting an initialised encoder only releases it.
        DeleteEncoder();
    }
    // Assigning an empty vector ends the use of the sample buffer; the next run sizes it again in
    // DoOutput.
    samples_ = {};
    Fout.CloseAndRemove();
    prepared_ = false;
}

} // namespace engine
