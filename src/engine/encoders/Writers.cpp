/*
 * Maps each audio file kind to the writer that produces it and tells whether the encoder behind
 * that writer can be used here. The two switches are independent: making a writer does not check
 * availability, so a caller has to ask separately.
 */
#include "engine/encoders/EncodedOut.h"
#include "engine/encoders/FlacOut.h"
#include "engine/encoders/LameEnc.h"
#include "engine/encoders/Mp3Out.h"
#include "engine/encoders/Mp4Out.h"
#include "engine/encoders/OggVorbisLibs.h"
#include "engine/encoders/VorbisOut.h"
#include "engine/encoders/WmaOut.h"

namespace engine {

std::unique_ptr<TEncodedOut> MakeWriter(AudioFileKind kind)
{
    switch (kind) {
    case AudioFileKind::Mp3:
        return std::make_unique<TMP3Out>();
    case AudioFileKind::Ogg:
        return std::make_unique<TVorbisOut>();
    case AudioFileKind::Flac:
        return std::make_unique<TFLACOut>();
    case AudioFileKind::Ape:
        return MakeApeWriter();
    case AudioFileKind::Wma:
        return std::make_unique<TWMAOut>();
    case AudioFileKind::Mp4:
        return std::make_unique<TMP4Out>();
    case AudioFileKind::Wav:
        // WAV has no TEncodedOut writer here, so the result is null and callers must test for it.
        break;
    }
    return nullptr;
}

namespace {

// Loads and releases a library once; a library loaded for a running render is not disturbed.
bool Present(const char* dllName) { return platform::DynLib::Exists(dllName); }

} // namespace

bool EncoderAvailable(AudioFileKind kind)
{
    switch (kind) {
    case AudioFileKind::Wav:
        return true;
    case AudioFileKind::Mp3:
        return Present("lame_enc.dll");
    case AudioFileKind::Ogg:
        // Vorbis output needs all three libraries; the first one missing ends the test.
        return Present("ogg.dll") && Present("vorbis.dll") && Present("vorbisenc.dll");
    case AudioFileKind::Flac:
        return Present("libFLAC.dll");
    case AudioFileKind::Ape:
        return true; // our own encoder
    case AudioFileKind::Wma:
        // Builds a temporary writer just for its constructor, which lists the installed codecs; an
        // empty list means WMA cannot be written.
        return TWMAOut().GetCodecsCount() > 0;
    case AudioFileKind::Mp4:
        return TMP4Out::LoadLibs();
    }
    return false;
}

// Covers only the LAME, FLAC and Ogg Vorbis libraries; the APE encoder is part of the program and
// has nothing to release.
void UnloadEncoderLibraries()
{
    UnloadLAME();
    UnloadFLACLib();
    UnloadOggVorbis();
}

} // namespace engine
