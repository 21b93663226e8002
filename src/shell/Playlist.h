#pragma once
// The favourites list file (".playlist"): one full path per line, or an INI file whose only section
// is [Files] with keys "0", "1", ... Each file is written back in the encoding and with the
// byte-order mark it was read with, so a list made by another program keeps its form.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class TextEncoding {
    Utf8,        // no mark (also plain ASCII, and the encoding of a new list)
    Utf8Bom,     // EF BB BF
    Utf16LeBom,  // FF FE
    Utf16BeBom,  // FE FF
    Windows1252, // no mark and not valid UTF-8
};

// Limits for hostile files: more than this is cut off, with a log line.
inline constexpr std::size_t kMaxPlaylistBytes = 64u << 20;
inline constexpr std::size_t kMaxPlaylistEntries = 100000;

struct PlaylistText
{
    std::vector<std::string> entries; // UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
    bool iniForm = false; // read from a [Files] section (missing files are dropped without a word)
};

// The bytes as UTF-8, and the encoding they were in.
std::string DecodeTextFile(std::string_view bytes, TextEncoding& encoding);
// UTF-8 text in an encoding, with its mark. False when a character has no place in it (Windows-1252).
bool EncodeTextFile(std::string_view utf8, TextEncoding encoding, std::string& bytes);

// Reads a list: a file whose sections are exactly one [Files] is the INI form (keys "0", "1", ...
// up to the first missing number); a file with other sections gives their names (which then go
// as missing files); a file without sections is the plain form, one entry per line (CR, LF or
// CR LF; empty lines are not entries).
PlaylistText ParsePlaylist(std::string_view bytes);
// False when the file cannot be read; a file above kMaxPlaylistBytes is read up to that size.
bool ReadPlaylistFile(const std::string& fileName, PlaylistText& list);

// The plain form, each line ended by CR LF. Entries holding CR or LF are left out (logged): they
// would read back as other entries. A list the encoding cannot hold is written as UTF-8 with a mark.
std::string EncodePlaylist(const std::vector<std::string>& entries, TextEncoding encoding);
// Through a temporary file and a rename; false (old file kept) when it cannot be written.
bool WritePlaylistFile(const std::string& fileName, const std::vector<std::string>& entries,
                       TextEncoding encoding);

} // namespace shell
