#pragma once
// Run-time bindings of libogg ("ogg.dll"), libvorbis ("vorbis.dll"), libvorbisenc
// ("vorbisenc.dll") and libvorbisfile ("vorbisfile.dll"). Each table is filled by its loader and
// cleared by its unloader; a function the library lacks stays null.
#include "engine/encoders/WriterSupport.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace engine {

struct OggApi
{
    CV_LIB_FN(ogg_stream_init);
    CV_LIB_FN(ogg_stream_clear);
    CV_LIB_FN(ogg_page_eos);
    CV_LIB_FN(ogg_stream_packetin);
    CV_LIB_FN(ogg_stream_pageout);
    CV_LIB_FN(ogg_stream_flush);
};

struct VorbisApi
{
    CV_LIB_FN(vorbis_info_init);
    CV_LIB_FN(vorbis_info_clear);
    CV_LIB_FN(vorbis_comment_init);
    CV_LIB_FN(vorbis_comment_add_tag);
    CV_LIB_FN(vorbis_comment_clear);
    CV_LIB_FN(vorbis_block_init);
    CV_LIB_FN(vorbis_block_clear);
    CV_LIB_FN(vorbis_dsp_clear);
    CV_LIB_FN(vorbis_analysis_init);
    CV_LIB_FN(vorbis_analysis_headerout);
    CV_LIB_FN(vorbis_analysis_buffer);
    CV_LIB_FN(vorbis_analysis_wrote);
    CV_LIB_FN(vorbis_analysis_blockout);
    CV_LIB_FN(vorbis_analysis);
    CV_LIB_FN(vorbis_bitrate_addblock);
    CV_LIB_FN(vorbis_bitrate_flushpacket);
};

struct VorbisEncApi
{
    CV_LIB_FN(vorbis_encode_init);
    CV_LIB_FN(vorbis_encode_setup_vbr);
    CV_LIB_FN(vorbis_encode_setup_init);
};

struct VorbisFileApi
{
    CV_LIB_FN(ov_clear);
    CV_LIB_FN(ov_open_callbacks);
    CV_LIB_FN(ov_test_callbacks);
    CV_LIB_FN(ov_test_open);
    CV_LIB_FN(ov_bitrate);
    CV_LIB_FN(ov_bitrate_instant);
    CV_LIB_FN(ov_streams);
    CV_LIB_FN(ov_seekable);
    CV_LIB_FN(ov_serialnumber);
    CV_LIB_FN(ov_raw_total);
    CV_LIB_FN(ov_pcm_total);
    CV_LIB_FN(ov_time_total);
    CV_LIB_FN(ov_raw_seek);
    CV_LIB_FN(ov_pcm_seek);
    CV_LIB_FN(ov_pcm_seek_page);
    CV_LIB_FN(ov_time_seek);
    CV_LIB_FN(ov_time_seek_page);
    CV_LIB_FN(ov_raw_tell);
    CV_LIB_FN(ov_pcm_tell);
    CV_LIB_FN(ov_time_tell);
    CV_LIB_FN(ov_info);
    CV_LIB_FN(ov_comment);
    CV_LIB_FN(ov_read_float);
    CV_LIB_FN(ov_read);
};

extern OggApi Ogg;
extern VorbisApi Vorbis;
extern VorbisEncApi VorbisEnc;
extern VorbisFileApi VorbisFile;

// True when the library is loaded (already loaded counts).
bool LoadOggLib();
bool LoadCodecLib();
bool LoadVorbisEncLib();
bool LoadVorbisFileLib();
void UnloadOggLib();
void UnloadCodecLib();
void UnloadVorbisEncLib();
void UnloadVorbisFileLib();
// The three libraries of the Ogg Vorbis writer, in this order: ogg, vorbis, vorbisenc.
void UnloadOggVorbis();

} // namespace engine
