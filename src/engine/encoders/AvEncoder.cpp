/*
 * Loads libavutil, libavcodec and libavformat at run time and drives them to encode 16-bit stereo
 * into a container file or a packet callback. The loaders fill three shared function tables under
 * one mutex, and the encoder calls libav through those tables, so loading has to succeed before
 * Open can. Open sets up the encoder, one reusable frame and, with a muxer, the output file. Write
 * fills that frame, SendFrame hands it to the encoder, and Drain passes the resulting packets on.
 * Finish flushes and commits the file, while Abort drops it.
 */
#include "engine/encoders/AvEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>

namespace engine {

namespace {

// Entry points of libavutil, filled by LoadUtil. Assigning an empty table clears them after a
// failed load.
struct AvUtilApi
{
    CV_LIB_FN(avutil_version);
    CV_LIB_FN(av_frame_alloc);
    CV_LIB_FN(av_frame_free);
    CV_LIB_FN(av_frame_get_buffer);
    CV_LIB_FN(av_frame_make_writable);
    CV_LIB_FN(av_dict_set);
    CV_LIB_FN(av_channel_layout_default);
    CV_LIB_FN(av_log_set_level);
};

// Entry points of libavcodec. They count as usable once g_codecOk is set, which happens after the
// major version has been checked.
struct AvCodecApi
{
    CV_LIB_FN(avcodec_version);
    CV_LIB_FN(avcodec_find_encoder_by_name);
    CV_LIB_FN(avcodec_alloc_context3);
    CV_LIB_FN(avcodec_open2);
    CV_LIB_FN(avcodec_free_context);
    CV_LIB_FN(avcodec_send_frame);
    CV_LIB_FN(avcodec_receive_packet);
    CV_LIB_FN(avcodec_parameters_from_context);
    CV_LIB_FN(av_packet_alloc);
    CV_LIB_FN(av_packet_free);
    CV_LIB_FN(av_packet_unref);
    CV_LIB_FN(av_packet_rescale_ts);
};

struct AvFormatApi
{
    CV_LIB_FN(avformat_version);
    CV_LIB_FN(av_guess_format);
    CV_LIB_FN(avformat_alloc_output_context2);
    CV_LIB_FN(avformat_new_stream);
    CV_LIB_FN(avformat_write_header);
    CV_LIB_FN(av_interleaved_write_frame);
    CV_LIB_FN(av_write_trailer);
    CV_LIB_FN(avformat_free_context);
    CV_LIB_FN(avio_open);
    CV_LIB_FN(avio_closep);
};

// Guards the handles, tables and flags while libraries are loaded, queried or forgotten. It is not
// recursive, so the loaders test the flags directly; calling AvCodecLoaded from inside them would
// deadlock.
std::mutex g_loadMutex;
// The libav libraries are never closed: they keep one-time allocations in their own data, and
// the program keeps them for its whole run. Handles "forgotten" by UnloadAvLibraries stay open.
platform::DynLib& g_utilLib = *new platform::DynLib;
platform::DynLib& g_codecLib = *new platform::DynLib;
platform::DynLib& g_formatLib = *new platform::DynLib;
std::vector<platform::DynLib>& g_keptOpen = *new std::vector<platform::DynLib>;
AvUtilApi g_util;
AvCodecApi g_codec;
AvFormatApi g_format;
bool g_codecOk = false;
bool g_formatOk = false;

// The caller holds g_loadMutex. Both public loaders come here, so the second one finds the library
// loaded and returns at once. That shortcut holds because a failed check below unloads the library
// again.
bool LoadUtil()
{
    if (g_utilLib.IsLoaded())
        return true;
    if (!g_utilLib.Load("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR)))
        return false;
    bool ok = true;
    CV_RESOLVE(g_utilLib, g_util, avutil_version, ok);
    CV_RESOLVE(g_utilLib, g_util, av_frame_alloc, ok);
    CV_RESOLVE(g_utilLib, g_util, av_frame_free, ok);
    CV_RESOLVE(g_utilLib, g_util, av_frame_get_buffer, ok);
    CV_RESOLVE(g_utilLib, g_util, av_frame_make_writable, ok);
    CV_RESOLVE(g_utilLib, g_util, av_dict_set, ok);
    CV_RESOLVE(g_utilLib, g_util, av_channel_layout_default, ok);
    CV_RESOLVE(g_utilLib, g_util, av_log_set_level, ok);
    // The structures are used as this build declares them: the major versions must match.
    if (!ok || (g_util.avutil_version() >> 16) != LIBAVUTIL_VERSION_MAJOR) {
        g_utilLib.Unload();
        g_util = AvUtilApi{};
        return false;
    }
    g_util.av_log_set_level(AV_LOG_ERROR);
    return true;
}

} // namespace

bool LoadAvCodec(const char* dllName)
{
    std::lock_guard lock(g_loadMutex);
    if (g_codecOk)
        return true;
    if (!g_codecLib.Load(dllName))
        return false;
    // ok starts from the utility library's result, because the encoder's frames, channel layouts
    // and metadata depend on it.
    bool ok = LoadUtil();
    CV_RESOLVE(g_codecLib, g_codec, avcodec_version, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_find_encoder_by_name, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_alloc_context3, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_open2, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_free_context, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_send_frame, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_receive_packet, ok);
    CV_RESOLVE(g_codecLib, g_codec, avcodec_parameters_from_context, ok);
    CV_RESOLVE(g_codecLib, g_codec, av_packet_alloc, ok);
    CV_RESOLVE(g_codecLib, g_codec, av_packet_free, ok);
    CV_RESOLVE(g_codecLib, g_codec, av_packet_unref, ok);
    CV_RESOLVE(g_codecLib, g_codec, av_packet_rescale_ts, ok);
    // libav packs its version as major, minor and micro, so 0x030201 shifted right by 16 gives
    // major 3. The test of ok comes first, so the version function is not called after a failed
    // resolve. On failure the table is cleared and a later call can try again.
    if (!ok || (g_codec.avcodec_version() >> 16) != LIBAVCODEC_VERSION_MAJOR) {
        g_codecLib.Unload();
        g_codec = AvCodecApi{};
        return false;
    }
    g_codecOk = true;
    return true;
}

// Works like LoadAvCodec but keeps its own flag, so raw-packet encoding can run with the container
// library absent.
bool LoadAvFormat(const char* dllName)
{
    std::lock_guard lock(g_loadMutex);
    if (g_formatOk)
        return true;
    if (!g_formatLib.Load(dllName))
        return false;
    bool ok = LoadUtil();
    CV_RESOLVE(g_formatLib, g_format, avformat_version, ok);
    CV_RESOLVE(g_formatLib, g_format, av_guess_format, ok);
    CV_RESOLVE(g_formatLib, g_format, avformat_alloc_output_context2, ok);
    CV_RESOLVE(g_formatLib, g_format, avformat_new_stream, ok);
    CV_RESOLVE(g_formatLib, g_format, avformat_write_header, ok);
    CV_RESOLVE(g_formatLib, g_format, av_interleaved_write_frame, ok);
    CV_RESOLVE(g_formatLib, g_format, av_write_trailer, ok);
    CV_RESOLVE(g_formatLib, g_format, avformat_free_context, ok);
    CV_RESOLVE(g_formatLib, g_format, avio_open, ok);
    CV_RESOLVE(g_formatLib, g_format, avio_closep, ok);
    if (!ok || (g_format.avformat_version() >> 16) != LIBAVFORMAT_VERSION_MAJOR) {
        g_formatLib.Unload();
        g_format = AvFormatApi{};
        return false;
    }
    g_formatOk = true;
    return true;
}

bool AvCodecLoaded()
{
    std::lock_guard lock(g_loadMutex);
    return g_codecOk;
}

bool AvFormatLoaded()
{
    std::lock_guard lock(g_loadMutex);
    return g_formatOk;
}

// The loaded test must come first: until then the function pointer in the table is not set.
bool AvHasEncoder(const char* name) { return AvCodecLoaded() && g_codec.avcodec_find_encoder_by_name(name); }

bool AvHasMuxer(const char* name) { return AvFormatLoaded() && g_format.av_guess_format(name, nullptr, nullptr); }

std::string AvEncoderLongName(const char* name)
{
    if (!AvCodecLoaded())
        return {};
    const AVCodec* codec = g_codec.avcodec_find_encoder_by_name(name);
    return codec && codec->long_name ? codec->long_name : "";
}

// ---- AvAudioEncoder -------------------------------------------------------------------------

AvAudioEncoder::~AvAudioEncoder() { Abort(); }

// Gives 0 when no encoder is open, and also for an encoder without a fixed frame size, where Open
// uses 1024 samples instead.
int AvAudioEncoder::FrameSize() const { return ctx_ ? ctx_->frame_size : 0; }

// Stores the code and returns false, so a caller can record and report a failure in one return
// statement.
bool AvAudioEncoder::Fail(int code)
{
    lastCode_ = code;
    return false;
}

std::string AvAudioEncoder::FileReason() const
{
    // Text from the partial file is preferred. Otherwise small negative codes are turned back into
    // system errors: -28 gives the text of error 28. libav's own codes, such as AVERROR_EOF, lie
    // far below -4096 and give an empty string.
    if (!fileWhy_.empty())
        return fileWhy_;
    // libav reports system errors as negated error numbers.
    return lastCode_ < 0 && lastCode_ > -4096 ? platform::ErrorText(-lastCode_) : std::string();
}

bool AvAudioEncoder::Open(const Settings& s, RawSink rawSink, void* sinkContext)
{
    // An encoder object can be opened again: this releases the previous run and discards its
    // unfinished file before the state is reset.
    Abort();
    error_.clear();
    fileWhy_.clear();
    refused_ = false;
    path_ = s.path;
    rawSink_ = rawSink;
    sinkContext_ = sinkContext;
    // The container library is required only when a muxer is named.
    if (!AvCodecLoaded() || (s.muxer && !AvFormatLoaded())) {
        refused_ = true;
        error_ = "library not loaded";
        return false;
    }
    const AVCodec* codec = g_codec.avcodec_find_encoder_by_name(s.codec);
    // Write stores float samples in two separate channel planes, so an encoder whose first listed
    // format is not planar float is turned down.
    if (!codec || !codec->sample_fmts || codec->sample_fmts[0] != AV_SAMPLE_FMT_FLTP) {
        refused_ = true;
        error_ = "no encoder";
        return false;
    }
    const AVOutputFormat* muxer = s.muxer ? g_format.av_guess_format(s.muxer, nullptr, nullptr) : nullptr;
    if (s.muxer && !muxer) {
        refused_ = true;
        error_ = "no container";
        return false;
    }
    ctx_ = g_codec.avcodec_alloc_context3(codec);
    if (!ctx_) {
        refused_ = true;
        return false;
    }
    ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx_->sample_rate = s.sampleRate;
    g_util.av_channel_layout_default(&ctx_->ch_layout, 2);
    if (s.bitRate > 0)
        ctx_->bit_rate = s.bitRate;
    if (s.cutoff > 0)
        ctx_->cutoff = s.cutoff;
    // One tick is one sample, so timestamps can be plain sample counts: at 44100 Hz, pts 44100 is
    // one second.
    ctx_->time_base = AVRational{1, s.sampleRate};
    // Some containers keep the codec's set-up data in their own header instead of in the packets.
    // The encoder must know this before avcodec_open2.
    if (muxer && (muxer->flags & AVFMT_GLOBALHEADER))
        ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder is opened before any file exists, so a rate or bit rate it refuses leaves
    // nothing behind.
    int rc = g_codec.avcodec_open2(ctx_, codec, nullptr);
    if (rc < 0) {
        refused_ = true;
        error_ = "encoder refused the settings";
        Release();
        return Fail(rc);
    }
    // Without this capability the encoder accepts no short final frame, so SendFrame fills it with
    // silence.
    padLastFrame_ = !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    frame_ = g_util.av_frame_alloc();
    packet_ = g_codec.av_packet_alloc();
    if (!frame_ || !packet_) {
        Release();
        return false;
    }
    frame_->format = AV_SAMPLE_FMT_FLTP;
    // A frame size of 0 means the encoder takes any length; 1024 is then the block that Write
    // collects.
    frame_->nb_samples = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
    frame_->sample_rate = s.sampleRate;
    g_util.av_channel_layout_default(&frame_->ch_layout, 2);
    // The buffer's size follows from the format, sample count and channel layout, so those fields
    // must be set before this call.
    if ((rc = g_util.av_frame_get_buffer(frame_, 0)) < 0) {
        Release();
        return Fail(rc);
    }

    if (muxer) {
        rc = g_format.avformat_alloc_output_context2(&fmt_, muxer, nullptr, s.path.c_str());
        if (rc < 0 || !fmt_) {
            Release();
            return Fail(rc);
        }
        stream_ = g_format.avformat_new_stream(fmt_, nullptr);
        if (!stream_) {
            Release();
            return false;
        }
        // This is a request: writing the header may choose another time base, which is why Drain
        // rescales each packet for the muxer.
        stream_->time_base = AVRational{1, s.sampleRate};
        // Copies the encoder's parameters, including its set-up data, so it has to follow
        // avcodec_open2.
        g_codec.avcodec_parameters_from_context(stream_->codecpar, ctx_);
        // Metadata must be in place before the header is written. Entries with an empty value are
        // skipped.
        for (const auto& [key, value] : s.tags)
            if (!value.empty())
                g_util.av_dict_set(&fmt_->metadata, key.c_str(), value.c_str(), 0);
        // The file is created after the encoder, frame and stream exist, so their failures have no
        // file to clean up.
        if (!partial_.Create(s.path, &fileWhy_)) {
            Release();
            return Fail(AVERROR(partial_.LastError()));
        }
        if ((rc = g_format.avio_open(&fmt_->pb, partial_.Path().c_str(), AVIO_FLAG_WRITE)) < 0) {
            Release();
            partial_.Discard();
            return Fail(rc);
        }
        // From here on Release must close the output; Abort relies on that if the header fails.
        fileOpen_ = true;
        if ((rc = g_format.avformat_write_header(fmt_, nullptr)) < 0) {
            Abort();
            return Fail(rc);
        }
    }
    fill_ = 0;
    nextPts_ = 0;
    return true;
}

bool AvAudioEncoder::Write(const int16_t* interleaved, uint32_t frames)
{
    if (!ctx_)
        return false;
    const int frameSize = frame_->nb_samples;
    while (frames > 0) {
        if (fill_ == 0) {
            // The encoder may still hold a reference to the buffer of the previous frame. This
            // gives the frame its own buffer before new samples overwrite it. It is needed only at
            // the start of a frame, since later calls add to the same one.
            const int rc = g_util.av_frame_make_writable(frame_);
            if (rc < 0)
                return Fail(rc);
        }
        // The plane pointers are fetched after av_frame_make_writable because that call can
        // replace the buffer.
        auto* left = reinterpret_cast<float*>(frame_->data[0]);
        auto* right = reinterpret_cast<float*>(frame_->data[1]);
        // Takes what fits in the rest of the frame. With 1024-sample frames and an empty one to
        // start, 2500 input frames are taken as 1024, 1024 and 452; the 452 wait for the next
        // Write or Finish.
        const uint32_t take = std::min<uint32_t>(frames, static_cast<uint32_t>(frameSize - fill_));
        StereoToFloat(interleaved, left + fill_, right + fill_, take);
        fill_ += static_cast<int>(take);
        interleaved += 2 * take;
        frames -= take;
        if (fill_ == frameSize && !SendFrame(false))
            return false;
    }
    return true;
}

// Sends the collected samples and empties the frame. With last set, a frame holding 200 of 1024
// samples is either padded with 824 zeros per channel or sent with a length of 200.
bool AvAudioEncoder::SendFrame(bool last)
{
    const int full = frame_->nb_samples;
    if (last && fill_ < full) {
        if (padLastFrame_) {
            for (int ch = 0; ch < 2; ++ch)
                std::memset(frame_->data[ch] + fill_ * sizeof(float), 0, (full - fill_) * sizeof(float));
        } else {
            frame_->nb_samples = fill_;
        }
    }
    frame_->pts = nextPts_;
    // Advances by the length actually sent, including padding, so timestamps run on without gaps.
    nextPts_ += frame_->nb_samples;
    const int rc = g_codec.avcodec_send_frame(ctx_, frame_);
    // Restores the capacity after a short last frame, since Write reads nb_samples as the frame's
    // size.
    frame_->nb_samples = full;
    fill_ = 0;
    if (rc < 0)
        return Fail(rc);
    // Collecting the output after each frame keeps the encoder ready to accept the next one.
    return Drain();
}

bool AvAudioEncoder::Drain()
{
    for (;;) {
        int rc = g_codec.avcodec_receive_packet(ctx_, packet_);
        // EAGAIN means the encoder wants more input, and EOF that it is fully flushed. Both end
        // the loop normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return Fail(rc);
        if (fmt_) {
            // Converts from sample ticks to the stream's units: pts 44100 at 44100 Hz becomes 1000
            // in a 1/1000 time base.
            g_codec.av_packet_rescale_ts(packet_, ctx_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // The muxer takes over the packet's reference and leaves the packet blank, so there is
            // no unref on this path.
            rc = g_format.av_interleaved_write_frame(fmt_, packet_);
            if (rc < 0)
                return Fail(rc);
        } else {
            // The sink must use or copy the bytes during the call, as the packet is released right
            // after it. A missing sink counts as a write error.
            const bool ok = rawSink_ && rawSink_(sinkContext_, packet_->data, static_cast<size_t>(packet_->size));
            g_codec.av_packet_unref(packet_);
            if (!ok)
                return Fail(AVERROR(EIO));
        }
    }
}

bool AvAudioEncoder::Finish()
{
    if (!ctx_)
        return false;
    bool ok = true;
    if (fill_ > 0)
        ok = SendFrame(true);
    if (ok) {
        // A null frame puts the encoder into draining mode, and Drain then collects the packets it
        // still holds. No further input is accepted after this.
        const int rc = g_codec.avcodec_send_frame(ctx_, nullptr);
        ok = rc >= 0 ? Drain() : Fail(rc);
    }
    if (ok && fmt_) {
        const int rc = g_format.av_write_trailer(fmt_);
        if (rc < 0)
            ok = Fail(rc);
    }
    if (fmt_ && fileOpen_) {
        // Closing flushes buffered bytes, so it can be the first place a full disk shows. It is
        // done after failures too, but its code is recorded only if nothing failed earlier.
        const int rc = g_format.avio_closep(&fmt_->pb);
        fileOpen_ = false;
        if (rc < 0 && ok)
            ok = Fail(rc);
    }
    // Commit comes after the close, when the muxer's bytes have left its buffer. A raw-packet run
    // has no partial file and skips this.
    if (ok && partial_.IsOpen() && !partial_.Commit(&fileWhy_))
        ok = Fail(AVERROR(partial_.LastError()));
    partial_.Discard();
    Release();
    return ok;
}

void AvAudioEncoder::Abort()
{
    // The output must be closed before the partial file is discarded.
    Release();
    partial_.Discard();
}

// Frees the libav objects but leaves the partial file to the caller. Pointers are tested first and
// end up null, so repeated calls do nothing more.
void AvAudioEncoder::Release()
{
    if (fmt_) {
        if (fileOpen_)
            g_format.avio_closep(&fmt_->pb);
        // The context owns its streams, so stream_ is just set to null below. This call takes the
        // pointer by value, hence the reset by hand.
        g_format.avformat_free_context(fmt_);
        fmt_ = nullptr;
    }
    fileOpen_ = false;
    stream_ = nullptr;
    if (frame_)
        g_util.av_frame_free(&frame_);
    if (packet_)
        g_codec.av_packet_free(&packet_);
    if (ctx_)
        g_codec.avcodec_free_context(&ctx_);
    fill_ = 0;
}

} // namespace engine

namespace engine {

// Moves the open handles aside and clears the tables, so the next load starts from nothing. An
// encoder that is still open calls through these tables even in Release, so it must be finished or
// aborted first.
void UnloadAvLibraries()
{
    std::lock_guard lock(g_loadMutex);
    for (platform::DynLib* lib : {&g_formatLib, &g_codecLib, &g_utilLib})
        if (lib->IsLoaded())
            g_keptOpen.push_back(std::move(*lib));
    g_format = AvFormatApi{};
    g_codec = AvCodecApi{};
    g_util = AvUtilApi{};
    g_codecOk = g_formatOk = false;
}

} // namespace engine
