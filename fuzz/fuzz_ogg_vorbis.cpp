// Fuzz target: decoding Ogg Vorbis sample data (SFZ banks) through libvorbisfile.
#include "engine/encoders/OggDecode.h"

#include <cstddef>
#include <cstdint>

// libvorbisfile itself loses a few bytes on some malformed headers (its serial-number list);
// that is the library's, not a fault of our decoding.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    engine::DecodedOgg decoded;
    engine::DecodeOggVorbis(data, size, decoded, size_t{1} << 20);
    return 0;
}
