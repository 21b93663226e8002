// Reads arbitrary bytes as the WAV file of an audio track: what is taken must lie inside the file.
#include "fuzz_input.h"
#include "mainwindow/AudioTracks.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("audio_track", ".wav", data, size);
    if (path.empty()) return 0;
    song::AudioTrackRec rec;
    if (!mainwindow::ReadAudioTrackRec(path, rec)) return 0;
    const uint64_t frameBytes = uint64_t(rec.Bits / 8) * rec.Chnls;
    if (frameBytes == 0 || rec.typ > 7 || rec.Chnls > 2 || rec.SampleRate == 0) __builtin_trap();
    if (rec.HeaderSize + uint64_t(rec.NumSmpls) * frameBytes > size) __builtin_trap();
    return 0;
}
