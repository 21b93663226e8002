// Fuzz target: decoding Ogg Vorbis sample data (SFZ banks) through libvorbisfile.
#include "engine/encoders/OggDecode.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

// libvorbisfile itself loses a few bytes on some malformed headers (its serial-number list);
// that is the library's, not a fault of our decoding.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\nleak:libvorbis.so\nleak:libogg.so"; }

// Keep the Vorbis libraries mapped until the leak check at exit, so what they lose is still
// attributed to them (an unloaded library's frames cannot be matched by the suppression).
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const char* lib : {"libogg.so.0", "libvorbis.so.0", "libvorbisfile.so.3"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    engine::DecodedOgg decoded;
    engine::DecodeOggVorbis(data, size, decoded, size_t{1} << 20);
    return 0;
}
