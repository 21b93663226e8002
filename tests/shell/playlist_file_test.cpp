// The favourites list file: both forms, every encoding written back as read, hostile files.
#include "platform/FileReplace.h"
#include "shell/Playlist.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace shell;
namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& p)
{
    std::string s;
    platform::ReadWholeFile(p.string(), s);
    return s;
}

void Write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// "\u00e9" and "\u20ac" as UTF-16 code units of each byte order.
std::string Utf16(const std::u16string& text, bool big)
{
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

} // namespace

TEST(PlaylistFile, EveryEncodingIsWrittenBackByteForByte)
{
    const auto dir = testsupport::FreshTempDir("playlist_encodings");
    struct Case
    {
        const char* name;
        std::string bytes;
        TextEncoding encoding;
        std::string firstEntry;
    };
    const Case cases[] = {
        {"utf8", "/m/caf\xC3\xA9.mid\r\n/m/b.kar\r\n", TextEncoding::Utf8, "/m/caf\xC3\xA9.mid"},
        {"utf8bom", "\xEF\xBB\xBF/m/\xE2\x82\xAC.mid\r\n/m/b.mid\r\n", TextEncoding::Utf8Bom, "/m/\xE2\x82\xAC.mid"},
        {"utf16le", Utf16(u"/m/\u00e9\u20ac.mid\r\n/m/\U0001F3B5.mid\r\n", false), TextEncoding::Utf16LeBom,
         "/m/\xC3\xA9\xE2\x82\xAC.mid"},
        {"utf16be", Utf16(u"/m/\u00e9.mid\r\n", true), TextEncoding::Utf16BeBom, "/m/\xC3\xA9.mid"},
        {"cp1252", "/m/caf\xE9 \x80\x81.mid\r\n/m/x.mid\r\n", TextEncoding::Windows1252,
         "/m/caf\xC3\xA9 \xE2\x82\xAC\xC2\x81.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".playlist");
        Write(file, c.bytes);
        PlaylistText list;
        ASSERT_TRUE(ReadPlaylistFile(file.string(), list));
        EXPECT_EQ(list.encoding, c.encoding);
        EXPECT_FALSE(list.iniForm);
        ASSERT_FALSE(list.entries.empty());
        EXPECT_EQ(list.entries[0], c.firstEntry);
        ASSERT_TRUE(WritePlaylistFile(file.string(), list.entries, list.encoding));
        EXPECT_EQ(Bytes(file), c.bytes);
    }
}

TEST(PlaylistFile, PathsTheEncodingCannotHoldSwitchToUtf8WithMark)
{
    const std::string bytes = EncodePlaylist({"/m/caf\xC3\xA9.mid", "/m/\xE6\x97\xA5.mid"}, TextEncoding::Windows1252);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF/m/caf\xC3\xA9.mid\r\n/m/\xE6\x97\xA5.mid\r\n");
    EXPECT_EQ(ParsePlaylist(bytes).entries.size(), 2u);
}

TEST(PlaylistFile, LineBreaksInPathsAreNeverWritten)
{
    const std::string bytes = EncodePlaylist({"/m/a.mid", "/m/evil\r\n/etc/passwd", "/m/b\nc.mid", "/m/d.mid"},
                                             TextEncoding::Utf8);
    EXPECT_EQ(bytes, "/m/a.mid\r\n/m/d.mid\r\n");
}

TEST(PlaylistFile, Forms)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> entries;
        bool iniForm;
    };
    const Case cases[] = {
        // INI form: numbered keys up to the first gap; values are whole paths.
        {"ini gaps", "[Files]\n0=/m/a.mid\n1=/m/b.mid\n3=/m/d.mid\n", {"/m/a.mid", "/m/b.mid"}, true},
        {"ini case", "[files]\r\n1=/m/b.mid\r\n0=/m/a=1.mid\r\n", {"/m/a=1.mid", "/m/b.mid"}, true},
        // Other sections: their names are the entries (and go later as missing files).
        {"sections", "[Files]\n0=/a\n[Other]\nx=1\n", {"Files", "Other"}, false},
        // No section: one entry per line, any line end, empty lines left out.
        {"plain", "/m/a.mid\n\n/m/b=c.mid\r/m/c.mid\r\n/m/d.mid", {"/m/a.mid", "/m/b=c.mid", "/m/c.mid", "/m/d.mid"},
         false},
        // An INI form that yields nothing is read as plain lines (which then go as missing files).
        {"ini without key 0", "[Files]\n1=/m/b.mid\n", {"[Files]", "1=/m/b.mid"}, false},
        {"empty", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistText list = ParsePlaylist(c.text);
        EXPECT_EQ(list.entries, c.entries);
        EXPECT_EQ(list.iniForm, c.iniForm);
    }
}

TEST(PlaylistFile, HostileFilesLoadWithinLimits)
{
    // Junk bytes, a lone UTF-16 surrogate and an odd length.
    std::string junk;
    for (int i = 0; i < 70000; ++i)
        junk += char((i * 7919) & 0xFF);
    EXPECT_LE(ParsePlaylist(junk).entries.size(), kMaxPlaylistEntries);
    EXPECT_EQ(ParsePlaylist(std::string("\xFF\xFE\x00\xD8\x41", 5)).entries,
              std::vector<std::string>{"\xEF\xBF\xBD"});

    // 50 MB of short lines: the list stops at its limit, the file at its size limit.
    const auto dir = testsupport::FreshTempDir("playlist_big");
    const fs::path big = dir / "big.playlist";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string line = "/m/a.mid\r\n";
        for (std::size_t n = 0; n < (50u << 20) / line.size(); ++n)
            out << line;
    }
    PlaylistText list;
    ASSERT_TRUE(ReadPlaylistFile(big.string(), list));
    EXPECT_EQ(list.entries.size(), kMaxPlaylistEntries);
    EXPECT_FALSE(ReadPlaylistFile((dir / "missing.playlist").string(), list));
}
