/*
 * Encodes the caller's 16-bit stereo buffer to an Ogg Vorbis file. Prepare sets up the encoder,
 * creates the file and writes the header pages; each DoOutput then sends one block through Encode,
 * which turns samples into packets, packets into pages and writes the pages to Fout. An empty
 * block ends the stream, and Done supplies it when the caller has not, then flushes and closes the
 * file. The library structures live in the object between Prepare and Done or Abort, and libState_
 * tells whether they still have to be released.
 */
#include "engine/encoders/VorbisOut.h"

namespace engine {

TVorbisOut::TVorbisOut() = default;

TVorbisOut::~TVorbisOut()
{
    if (prepared_)
        Abort();
}

void TVorbisOut::SetDesiredNominalBitrate(int32_t value)
{
    FDesiredNominalBitrate = value;
    // Without a nominal rate the maximum has nothing to be compared with, so it is lifted as well.
    if (value == -1) {
        FDesiredMaximumBitrate = -1;
        return;
    }
    // The limits give way to the new nominal rate. With limits of 96000 and 160000, a nominal
    // 64000 lowers the minimum to 64000, and a nominal 192000 raises the maximum to 192000. A
    // limit of -1 stays as it is.
    if (FMinimumBitrate > value)
        FMinimumBitrate = value;
    if (FDesiredMaximumBitrate != -1 && FDesiredMaximumBitrate < value)
        FDesiredMaximumBitrate = value;
}

void TVorbisOut::SetDesiredMaximumBitrate(int32_t value)
{
    if (FDesiredNominalBitrate == -1)
        return;
    // A value below the nominal rate is ignored without notice: with nominal 128000, a maximum of
    // 96000 changes nothing.
    if (value == -1 || value >= FDesiredNominalBitrate)
        FDesiredMaximumBitrate = value;
}

void TVorbisOut::SetMinimumBitrate(int32_t value)
{
    if (value <= FDesiredNominalBitrate)
        FMinimumBitrate = value;
}

float TVorbisOut::BaseQuality(int compression)
{
    static constexpr float table[] = {0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 0.9f};
    // An index outside the table gets 0.4, the same quality as preset 2.
    return compression >= 0 && compression <= 5 ? table[compression] : 0.4f;
}

bool TVorbisOut::Prepare(const WriterSettings& s)
{
    keepName_ = s.KeepName;
    return Prepare(s.FileName, static_cast<int32_t>(s.Bitrate), s.SamplesPerSec,
                   static_cast<const int16_t*>(s.StereoBuffer), s.VbrPreset);
}

bool TVorbisOut::Prepare(const std::string& FileName, int32_t aBitrate, uint32_t SamplesPerSec,
                         const int16_t* StereoBuffer, int Compression)
{
    Buffer = StereoBuffer;
    fileName_ = OutputName(FileName, ".ogg");
    if (!LoadOggLib() || !LoadCodecLib() || !LoadVorbisEncLib()) {
        SetError("Failed to init codec");
        return false;
    }

    // The encoder is set up before the file is created, so a refused rate or bit rate leaves
    // nothing behind.
    Vorbis.vorbis_info_init(&VInfo);
    libState_ = true;
    // From here on -1 stands for quality mode. Preset 3 gives quality 0.6 whatever aBitrate was; a
    // caller passing -1 with preset 0 gets 0.1.
    if (Compression > 0)
        aBitrate = -1;
    int result = 0;
    if (aBitrate == -1) {
        result = VorbisEnc.vorbis_encode_setup_vbr(&VInfo, 2, static_cast<long>(SamplesPerSec),
                                                   BaseQuality(Compression));
        if (result == 0)
            result = VorbisEnc.vorbis_encode_setup_init(&VInfo);
    } else {
        // Converts kbit/s to bit/s, 128 to 128000. The setter runs first because it moves the
        // stored limits into order around the new rate before they are passed on.
        SetDesiredNominalBitrate(aBitrate * 1000);
        result = VorbisEnc.vorbis_encode_init(&VInfo, 2, static_cast<long>(SamplesPerSec),
                                              FDesiredMaximumBitrate, aBitrate * 1000, FMinimumBitrate);
    }
    if (result != 0) {
        // Only VInfo has been set up so far. ClearLibraryState would also clear the structures
        // that are initialised further down.
        Vorbis.vorbis_info_clear(&VInfo);
        libState_ = false;
        SetError("Failed to init codec");
        return false;
    }
    if (!Fout.Create(fileName_)) {
        SetError(Fout.Why());
        Vorbis.vorbis_info_clear(&VInfo);
        libState_ = false;
        return false;
    }

    Vorbis.vorbis_comment_init(&VComm);
    auto addTag = [this](const char* name, const std::string& value) {
        if (!value.empty())
            Vorbis.vorbis_comment_add_tag(&VComm, name, value.c_str());
    };
    addTag("Comment", std::string(MadeWithText));
    addTag("Year", CurrentYear());
    addTag("Title", TitleOf(fileName_));
    addTag("Artist", MetaArtist);
    addTag("Album", MetaAlbum);
    addTag("Track", MetaTrack);
    addTag("Genre", MetaGenre);

    // The order matters: the analysis state is built from the configured VInfo, the block from the
    // analysis state, and the headers from both the state and the comments.
    Vorbis.vorbis_analysis_init(&Vdsp, &VInfo);
    Vorbis.vorbis_block_init(&Vdsp, &VBlock);
    Ogg.ogg_stream_init(&OggSS, FSerial);
    Vorbis.vorbis_analysis_headerout(&Vdsp, &VComm, &header, &header_comm, &header_code);
    // A Vorbis stream must start with these packets in this order: identification, comments,
    // codebooks.
    Ogg.ogg_stream_packetin(&OggSS, &header);
    Ogg.ogg_stream_packetin(&OggSS, &header_comm);
    Ogg.ogg_stream_packetin(&OggSS, &header_code);
    // The headers stand on pages of their own before any audio.
    bool ok = true;
    while (ok && Ogg.ogg_stream_flush(&OggSS, &OggPg) != 0)
        ok = WritePage(OggPg);
    prepared_ = true;
    ended_ = false;
    if (!ok) {
        MarkFailed(Fout.Why());
        Abort();
        return false;
    }
    return true;
}

bool TVorbisOut::WritePage(const ogg_page& page)
{
    return Fout.Write(page.header, static_cast<size_t>(page.header_len)) &&
           Fout.Write(page.body, static_cast<size_t>(page.body_len));
}

bool TVorbisOut::Encode(uint32_t frames)
{
    if (frames > 0) {
        float** slots = Vorbis.vorbis_analysis_buffer(&Vdsp, static_cast<int>(frames));
        StereoToFloat(Buffer, slots[0], slots[1], frames);
    }
    // A count of 0 tells libvorbis that the input has ended, and the loop then drains what it
    // still holds. Otherwise the count must match the frames just placed in the buffer.
    Vorbis.vorbis_analysis_wrote(&Vdsp, static_cast<int>(frames));
    // A short input may not complete a block; its samples then wait in Vdsp and come out during a
    // later call.
    while (Vorbis.vorbis_analysis_blockout(&Vdsp, &VBlock) == 1) {
        // No packet is requested here, because packets are taken from the bitrate manager in the
        // two calls below.
        Vorbis.vorbis_analysis(&VBlock, nullptr);
        Vorbis.vorbis_bitrate_addblock(&VBlock);
        while (Vorbis.vorbis_bitrate_flushpacket(&Vdsp, &OggPk) == 1) {
            Ogg.ogg_stream_packetin(&OggSS, &OggPk);
            // Every page that is ready goes out, so nothing is left in the stream state.
            while (Ogg.ogg_stream_pageout(&OggSS, &OggPg) != 0) {
                if (!WritePage(OggPg))
                    return false;
            }
        }
    }
    return true;
}

bool TVorbisOut::DoOutput(uint32_t Len)
{
    if (!prepared_ || failed_ || ended_)
        return false;
    if (Len == 0)
        ended_ = true;
    // One frame is two 16-bit samples, so 4096 bytes make 1024 frames.
    if (!Encode(Len / 4)) {
        MarkFailed(Fout.Why());
        return false;
    }
    return true;
}

void TVorbisOut::ClearLibraryState()
{
    if (!libState_)
        return;
    // Releases in the reverse order of setup, with VInfo last because the analysis state refers to
    // it.
    Ogg.ogg_stream_clear(&OggSS);
    Vorbis.vorbis_block_clear(&VBlock);
    Vorbis.vorbis_dsp_clear(&Vdsp);
    Vorbis.vorbis_comment_clear(&VComm);
    Vorbis.vorbis_info_clear(&VInfo);
    libState_ = false;
}

bool TVorbisOut::Done()
{
    if (!prepared_)
        return false;
    bool ok = !failed_;
    // Ends the stream for a caller that did not send an empty block itself.
    if (ok && !ended_)
        ok = DoOutput(0);
    // Whatever the stream still holds after the end-of-stream packet is written too.
    while (ok && Ogg.ogg_stream_flush(&OggSS, &OggPg) != 0)
        ok = WritePage(OggPg);
    // A failed close is treated like a failed write: the file is removed.
    if (ok && !Fout.Close())
        ok = false;
    if (!ok) {
        MarkFailed(Fout.Why());
        Fout.CloseAndRemove();
    }
    ClearLibraryState();
    prepared_ = false;
    return ok;
}

// Writes no closing pages, since the file is removed anyway.
void TVorbisOut::Abort()
{
    ClearLibraryState();
    Fout.CloseAndRemove();
    prepared_ = false;
}

} // namespace engine
