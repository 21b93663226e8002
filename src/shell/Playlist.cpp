/*
 * Reads playlists in several text encodings and layouts and writes them back as plain lines.
 * Reading decodes the bytes to UTF-8, scans the text as INI, and then takes the numbered keys of a
 * lone [Files] section, the section names, or failing both the plain lines. The encoding found is
 * returned with the entries so that a caller can hand it back when writing. One cut flag runs
 * through the parsing steps and marks that the entry limit was exceeded.
 */
#include "shell/Playlist.h"

#include "platform/FileReplace.h"
#include "platform/Text.h"
#include "song/Common.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace shell {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool HasLineBreak(std::string_view s)
{
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The flag is set only by an entry beyond the limit, so a list of exactly kMaxPlaylistEntries is
// not reported as cut.
void AddEntry(std::vector<std::string>& entries, std::string entry, bool& cut)
{
    if (entries.size() >= kMaxPlaylistEntries) {
        cut = true;
        return;
    }
    entries.push_back(std::move(entry));
}

// One entry per line; CR, LF and CR LF all end a line.
std::vector<std::string> PlainLines(std::string_view text, bool& cut)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size() && !cut) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) AddEntry(lines, std::string(text.substr(start, end - start)), cut);
        // CR LF is stepped over as one break. At the end of the text the comparison sees nothing
        // and start moves past the end, which ends the loop.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// What the list needs of a file read as INI text: its section names (each once, in file order) and
// the numbered keys of [Files]. A light scan, so a huge file costs no more than its entries.
struct IniScan
{
    std::vector<std::string> sections;
    std::unordered_map<std::string, std::string> files;
};

IniScan ScanIni(std::string_view text, bool& cut)
{
    IniScan scan;
    std::unordered_set<std::string> seen;
    bool inFiles = false, inSection = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        // Only one character is skipped, so CR LF leaves an empty line between the two, which the
        // check below drops.
        pos = end + 1;
        const std::string_view line = platform::TrimBlanks(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // The last bracket closes the name, so "[a[1].mid]" yields "a[1].mid". Without a
            // closing bracket the rest of the line is the name.
            if (const std::size_t close = name.rfind(']'); close != std::string_view::npos) name = name.substr(0, close);
            name = platform::TrimBlanks(name);
            std::string folded = platform::FoldCase(name);
            inSection = true;
            inFiles = folded == "files";
            // Names are compared folded but kept as spelled at their first appearance.
            if (seen.size() >= kMaxPlaylistEntries)
                cut = true;
            else if (seen.insert(std::move(folded)).second)
                scan.sections.emplace_back(name);
            continue;
        }
        const std::size_t eq = raw.find('=');
        if (!inFiles || !inSection || eq == std::string_view::npos || line.front() == ';') continue;
        const std::string_view key = platform::TrimBlanks(raw.substr(0, eq));
        const bool number = !key.empty() && key.size() <= 6 &&
                            key.find_first_not_of("0123456789") == std::string_view::npos;
        // The value comes from the untrimmed line, so blanks around a path survive. The first of
        // two equal keys wins.
        if (number) scan.files.emplace(std::string(key), std::string(raw.substr(eq + 1)));
    }
    return scan;
}

} // namespace

// Byte order marks are tested first, then UTF-8 validity. Windows-1252 is the last resort, so
// plain ASCII is reported as Utf8.
std::string DecodeTextFile(std::string_view bytes, TextEncoding& encoding)
{
    if (bytes.starts_with(kUtf8Mark)) {
        encoding = TextEncoding::Utf8Bom;
        return platform::DecodeText(bytes.substr(kUtf8Mark.size()));
    }
    if (bytes.starts_with(kUtf16LeMark)) {
        encoding = TextEncoding::Utf16LeBom;
        return platform::Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.starts_with(kUtf16BeMark)) {
        encoding = TextEncoding::Utf16BeBom;
        return platform::Utf16ToUtf8(bytes.substr(2), true);
    }
    if (platform::IsValidUtf8(bytes)) {
        encoding = TextEncoding::Utf8;
        return std::string(bytes);
    }
    encoding = TextEncoding::Windows1252;
    return platform::Windows1252ToUtf8(bytes);
}

// On failure it returns false and leaves bytes untouched, which lets the caller try another
// encoding.
bool EncodeTextFile(std::string_view utf8, TextEncoding encoding, std::string& bytes)
{
    std::string body;
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom:
        if (!platform::IsValidUtf8(utf8)) return false;
        bytes = encoding == TextEncoding::Utf8Bom ? std::string(kUtf8Mark) : std::string();
        bytes += utf8;
        return true;
    case TextEncoding::Utf16LeBom:
    case TextEncoding::Utf16BeBom: {
        const bool big = encoding == TextEncoding::Utf16BeBom;
        if (!platform::Utf8ToUtf16(utf8, big, body)) return false;
        bytes = std::string(big ? kUtf16BeMark : kUtf16LeMark) + body;
        return true;
    }
    case TextEncoding::Windows1252:
        if (!platform::Utf8ToWindows1252(utf8, body)) return false;
        bytes = std::move(body);
        return true;
    }
    return false;
}

PlaylistText ParsePlaylist(std::string_view bytes)
{
    PlaylistText list;
    const std::string text = DecodeTextFile(bytes, list.encoding);
    bool cut = false;
    IniScan ini = ScanIni(text, cut);
    // With [Files] as the only section, its keys are read from 0 up to the first gap or "-": keys
    // 0, 1 and 3 give two entries. A key written "01" is not found, because the lookup uses "1".
    // With other sections present, the section names themselves are the entries.
    if (ini.sections.size() == 1 && platform::FoldCase(ini.sections[0]) == "files") {
        list.iniForm = true;
        for (std::size_t n = 0; !cut; ++n) {
            auto it = ini.files.find(std::to_string(n));
            if (it == ini.files.end() || it->second == "-") break;
            AddEntry(list.entries, std::move(it->second), cut);
        }
    } else {
        list.entries = std::move(ini.sections);
    }
    // Neither layout gave an entry, so the text is read again line by line; this also covers a
    // [Files] section without a key 0.
    if (list.entries.empty()) {
        list.iniForm = false;
        list.entries = PlainLines(text, cut);
    }
    if (cut) song::Info("Playlist cut off after %zu entries", kMaxPlaylistEntries);
    return list;
}

bool ReadPlaylistFile(const std::string& fileName, PlaylistText& list)
{
    std::string bytes;
    bool truncated = false;
    if (!platform::ReadFileHead(fileName, kMaxPlaylistBytes, bytes, truncated)) return false;
    if (truncated) song::Info("Playlist %s read up to %zu bytes", fileName.c_str(), kMaxPlaylistBytes);
    list = ParsePlaylist(bytes);
    return true;
}

std::string EncodePlaylist(const std::vector<std::string>& entries, TextEncoding encoding)
{
    std::string text;
    for (const std::string& entry : entries) {
        // Such a path would be read back as two entries, so it is left out while the others are
        // still written.
        if (HasLineBreak(entry)) {
            song::Info("Playlist: a path with a line break is not written: %s", entry.c_str());
            continue;
        }
        text += entry;
        text += "\r\n";
    }
    std::string bytes;
    if (EncodeTextFile(text, encoding, bytes)) return bytes;
    song::Info("Playlist: written as UTF-8, its encoding cannot hold every path");
    // The mark makes DecodeTextFile recognise the file as UTF-8 next time, whatever encoding it
    // had before.
    EncodeTextFile(platform::DecodeText(text), TextEncoding::Utf8Bom, bytes);
    return bytes;
}

bool WritePlaylistFile(const std::string& fileName, const std::vector<std::string>& entries,
                       TextEncoding encoding)
{
    return platform::ReplaceFile(fileName, EncodePlaylist(entries, encoding));
}

} // namespace shell
