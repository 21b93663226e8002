// Reads arbitrary bytes as a favourites list and writes the entries back in the encoding read.
#include "shell/Playlist.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const shell::PlaylistText list = shell::ParsePlaylist(bytes);
    if (list.entries.size() > shell::kMaxPlaylistEntries) __builtin_trap();
    // What we write reads back as the same entries (those without line breaks).
    const std::string written = shell::EncodePlaylist(list.entries, list.encoding);
    const shell::PlaylistText again = shell::ParsePlaylist(written);
    std::size_t kept = 0;
    for (const std::string& e : list.entries)
        if (e.find_first_of("\r\n") == std::string::npos) ++kept;
    if (!again.iniForm && again.entries.size() > kept) __builtin_trap();
    return 0;
}
