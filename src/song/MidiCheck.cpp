/*
 * Walks the chunk headers of a MIDI file with positioned reads and compares the tracks it finds
 * with the number the header announces. Failing to open the file or to find "MThd" is fatal; a
 * break later in the walk is a warning. The problem stays empty when the walk ends exactly at the
 * file's size with enough tracks.
 */
#include "song/MidiCheck.h"

#include "platform/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace song {

namespace {

uint32_t BigEndian32(const unsigned char* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

} // namespace

MidiFileCheck CheckMidiFile(const std::string& path)
{
    std::string why;
    const int fd = platform::OpenInput(path, &why);
    if (fd < 0) return {why, true};
    struct stat st
    {
    };
    const uint64_t size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    auto readAt = [&](uint64_t pos, unsigned char* b, std::size_t n) {
        return ::pread(fd, b, n, off_t(pos)) == ssize_t(n);
    };
    // Each return after the open goes through here, so the descriptor is closed once.
    auto result = [&](MidiFileCheck check) {
        ::close(fd);
        return check;
    };
    unsigned char b[12] = {};
    uint64_t pos = 0;
    if (readAt(0, b, 12) && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0)
        pos = 20; // the song is the wrapper's "data" chunk
    if (!readAt(pos, b, 8) || std::memcmp(b, "MThd", 4) != 0) return result({"not a MIDI file", true});
    const std::string truncated = "truncated at byte " + std::to_string(size);
    // The header and then every chunk: a length beyond the end means the file was cut short.
    uint32_t tracks = 0, announced = 0;
    {
        unsigned char h[6] = {};
        if (!readAt(pos + 8, h, 6)) return result({truncated, false});
        announced = uint32_t(h[2]) << 8 | h[3];
    }
    pos += 8 + uint64_t(BigEndian32(b + 4));
    while (pos < size) {
        if (!readAt(pos, b, 8)) return result({truncated, false});
        const bool named = std::all_of(b, b + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
        if (!named) return result({"damaged at byte " + std::to_string(pos), false});
        // Summed in 64 bits: a length near 4 GB cannot wrap round and pass the size test.
        const uint64_t end = pos + 8 + BigEndian32(b + 4);
        if (end > size) return result({truncated, false});
        tracks += std::memcmp(b, "MTrk", 4) == 0;
        pos = end;
    }
    // Extra tracks are accepted: with 3 announced, 2 found is truncated and 4 is not.
    if (tracks < announced) return result({truncated, false});
    return result({});
}

} // namespace song
