/*
 * Writes an MP3 file: an ID3v2.3 tag first, then the blocks encoded through the stream calls of
 * LameEnc. Prepare opens the encoder and the file, DoOutput encodes what the caller has placed in
 * the shared sample buffer, and Done flushes, patches in the VBR header and closes the file. A run
 * that fails or is aborted has its file removed. The prepared_ flag is set only when Prepare has
 * fully succeeded, and DoOutput and Done refuse to work without it.
 */
#include "engine/encoders/Mp3Out.h"

#include <array>
#include <cstring>

namespace engine {

namespace {

constexpr size_t MaxTagChars = 255;

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Text frame body: encoding byte and text, Latin-1 when possible, else UTF-16 with a BOM.
std::string TextFrameBody(const std::string& utf8)
{
    std::string latin1;
    const bool isLatin1 = Utf8ToLatin1(utf8, latin1);
    const std::string text = isLatin1 ? latin1 : Utf8ToUtf16WithBom(utf8);
    // Fills the whole string with the encoding byte (0 for Latin-1, 1 for UTF-16), then the text
    // overwrites everything after the first position: "Ab" becomes 0, 'A', 'b'.
    std::string body(text.size() + 1, isLatin1 ? '\0' : '\1');
    text.copy(body.data() + 1, text.size());
    return body;
}

// The id must have four characters, as exactly four are copied. The size field counts the body
// alone, without this 10-byte frame header, and in ID3v2.3 it is a plain 32-bit number, unlike the
// tag's own size.
void AppendFrame(std::vector<uint8_t>& out, const char* id, const std::string& body)
{
    out.insert(out.end(), id, id + 4);
    PutBigEndian32(out, static_cast<uint32_t>(body.size()));
    const uint8_t flags[2] = {0, 0};
    out.insert(out.end(), flags, flags + 2);
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace

TMP3Out::TMP3Out() { LoadLAME(); }

TMP3Out::~TMP3Out()
{
    // Covers an object dropped between Prepare and Done; a Prepare that failed has already cleaned
    // up after itself.
    if (prepared_)
        Abort();
}

std::vector<uint8_t> TMP3Out::BuildTag(const std::string& title)
{
    // No composer frame: the program knows no composer, and a fixed word there would be read as one.
    const std::array<std::pair<const char*, std::string>, 8> texts = {{
        {"TIT2", CutUtf8(title, MaxTagChars)},
        {"TPE1", CutUtf8(MetaArtist, MaxTagChars)},
        {"TALB", CutUtf8(MetaAlbum, MaxTagChars)},
        {"TRCK", CutUtf8(MetaTrack, MaxTagChars)},
        {"TYER", CurrentYear()},
        {"TCON", CutUtf8(MetaGenre, MaxTagChars)},
        {"COMM", std::string(MadeWithText)},
        {"TENC", "Corvalune2/LAME"},
    }};
    // Collected apart from the tag, because the header in front needs their total size.
    std::vector<uint8_t> frames;
    for (const auto& [id, text] : texts) {
        if (text.empty())
            continue;
        // A comment frame has more fields than a text frame. Its encoding byte is fixed at 0, so
        // the text is appended unconverted and must already be Latin-1.
        if (std::strcmp(id, "COMM") == 0) {
            // Encoding, language, empty description, text.
            AppendFrame(frames, id, std::string("\0eng\0", 5) + text);
        } else {
            AppendFrame(frames, id, TextFrameBody(text));
        }
    }
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    // Stored as four 7-bit groups, highest first, so no size byte has its top bit set: 300 becomes
    // 0, 0, 2, 44. beWriteVBRHeader decodes this same field to find the first audio frame.
    const auto size = static_cast<uint32_t>(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

bool TMP3Out::Prepare(const WriterSettings& s)
{
    keepName_ = s.KeepName;
    return Prepare(s.FileName, s.Bitrate, s.VbrPreset, s.SamplesPerSec,
                   static_cast<const int16_t*>(s.StereoBuffer));
}

bool TMP3Out::Prepare(const std::string& FileName, uint32_t aBitrate, int QPreset, uint32_t SamplesPerSec,
                      const int16_t* StereoBuffer)
{
    // A preset of 0 or less means constant bit rate at aBitrate; from 1 up, aBitrate is ignored.
    EnableVBR = QPreset > 0;
    TagTitle = TitleOf(FileName);
    // Only the pointer is kept. The caller refills this memory before each DoOutput and must keep
    // it alive until the last one.
    Buffer = StereoBuffer;
    fileName_ = OutputName(FileName, ".mp3");
    // Tried again here in case the constructor's attempt failed; it returns at once when the
    // library is already loaded.
    if (!LoadLAME()) {
        SetError("Failed to init codec");
        return false;
    }

    // Also zeroes the fields that are not assigned below, including the reserved bytes.
    std::memset(&Config_, 0, sizeof Config_);
    Config_.dwConfig = BE_CONFIG_LAME;
    BE_CONFIG_LHV1& c = Config_.format.LHV1;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(BE_CONFIG);
    c.dwSampleRate = SamplesPerSec;
    c.dwReSampleRate = 0;
    c.nMode = BE_MP3_MODE_STEREO;
    c.dwBitrate = aBitrate;
    c.nPreset = 0;
    c.bPrivate = 0;
    c.bCRC = CRC;
    c.bCopyright = 0;
    c.bOriginal = Original;
    c.bEnableVBR = EnableVBR;
    c.nVBRQuality = 0;
    c.dwVbrAbr_bps = 0;
    c.nVbrMethod = AverageBitrate > 0 ? VBR_METHOD_ABR : VBR_METHOD_NEW;
    c.bNoRes = !EnableBitReservoir;
    c.bStrictIso = 0;
    c.bWriteVBRHeader = EnableVBR;
    c.nQuality = 0;
    if (!EnableVBR) {
        c.dwMaxBitrate = 320;
    } else {
        static constexpr uint32_t maxima[] = {64, 96, 128, 224, 0};
        // Upper limits in kbit/s for presets 1 to 5: preset 3 gives 128. Zero, for preset 5 and
        // above, sets no limit of its own.
        c.dwBitrate = 0;
        c.dwMaxBitrate = QPreset <= 5 ? maxima[QPreset - 1] : 0;
    }

    uint32_t samplesPerCall = 0;
    uint32_t bufferSize = 0;
    if (beInitStream(&Config_, &samplesPerCall, &bufferSize, &LameStream) != BE_ERR_SUCCESSFUL) {
        // A rate or bit rate the encoder refuses: nothing is written.
        LameStream = 0;
        SetError("Failed to init codec");
        return false;
    }
    // Created after the encoder has accepted the settings, so refused settings leave no file
    // behind.
    if (!Fout.Create(fileName_)) {
        SetError(Fout.Why());
        beCloseStream(LameStream);
        LameStream = 0;
        return false;
    }
    mp3buf.resize(bufferSize);
    if (!WriteTag()) {
        // The reason is read before Abort closes and removes the file.
        MarkFailed(Fout.Why());
        Abort();
        return false;
    }
    prepared_ = true;
    return true;
}

bool TMP3Out::WriteTag()
{
    const std::vector<uint8_t> tag = BuildTag(TagTitle);
    return Fout.Write(tag.data(), tag.size());
}

// Returns false so that callers can record the error and leave, or clear their ok flag, in one
// statement.
bool TMP3Out::Fail(uint32_t code)
{
    MarkFailed(WriteFailedText(code));
    return false;
}

bool TMP3Out::FileFailed()
{
    MarkFailed(Fout.Why());
    return false;
}

bool TMP3Out::DoOutput(uint32_t Len)
{
    if (!prepared_ || failed_)
        return false;
    if (Len == 0)
        return true;
    // Len is in bytes and a stereo frame of 16-bit samples takes 4: 4608 bytes are 1152 frames,
    // passed on as 2304 samples.
    const uint32_t frames = Len / 4;
    // Sized for the real block: the library's own figure covers one frame's worth only.
    const uint32_t needed = LameBufferSizeFor(frames);
    if (mp3buf.size() < needed)
        mp3buf.resize(needed);
    uint32_t written = 0;
    const uint32_t result = beEncodeChunk(LameStream, frames * 2, Buffer, mp3buf.data(),
                                          static_cast<uint32_t>(mp3buf.size()), &written);
    if (result != BE_ERR_SUCCESSFUL)
        return Fail(result);
    // Nothing to write is normal for a short block, as the encoder may still be holding the input.
    if (!Fout.Write(mp3buf.data(), written))
        return FileFailed();
    return true;
}

bool TMP3Out::Done()
{
    // Also the answer to a second Done, or to a Done after Abort.
    if (!prepared_)
        return false;
    bool ok = !failed_;
    if (ok) {
        // The flush needs at least 7200 bytes, whatever size the last block left.
        if (mp3buf.size() < 7200)
            mp3buf.resize(7200);
        uint32_t written = 0;
        const uint32_t result =
            beDeinitStream(LameStream, mp3buf.data(), static_cast<uint32_t>(mp3buf.size()), &written);
        if (result != BE_ERR_SUCCESSFUL)
            ok = Fail(result);
        else if (!Fout.Write(mp3buf.data(), written) || !Fout.Flush())
            ok = FileFailed();
    }
    // Runs after a failure as well, to free the encoder. It also hands over the tag frame, so it
    // must come before beWriteVBRHeader.
    beCloseStream(LameStream);
    LameStream = 0;
    if (ok && EnableVBR && !fileName_.empty()) {
        // The header goes into the file still under its temporary name.
        const uint32_t result = beWriteVBRHeader(Fout.WritePath().c_str());
        if (result != BE_ERR_SUCCESSFUL)
            ok = Fail(result);
    }
    mp3buf = {};
    if (ok && !Fout.Close())
        ok = FileFailed();
    if (!ok)
        Fout.CloseAndRemove();
    prepared_ = false;
    return ok;
}

// Drops the encoder without flushing it and removes the file. Prepare calls it before prepared_ is
// set, so it goes by the handle instead; clearing that prevents a second close.
void TMP3Out::Abort()
{
    if (LameStream) {
        beCloseStream(LameStream);
        LameStream = 0;
    }
    mp3buf = {};
    Fout.CloseAndRemove();
    prepared_ = false;
}

} // namespace engine
