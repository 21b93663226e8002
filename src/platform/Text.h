#pragma once
// Byte strings read from files: UTF-8 when valid, else Windows-1252.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool IsValidUtf8(std::string_view bytes);
// Every byte as its Windows-1252 character, encoded as UTF-8 (undefined bytes map to U+0080..U+009F).
std::string Windows1252ToUtf8(std::string_view bytes);
// The bytes unchanged when they are valid UTF-8, else read as Windows-1252.
std::string DecodeText(std::string_view bytes);

// UTF-8 as Windows-1252; false when a character has no byte there (or the text is not UTF-8).
bool Utf8ToWindows1252(std::string_view utf8, std::string& out);
// UTF-16 bytes (no mark) as UTF-8; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);
// UTF-8 as UTF-16 bytes (no mark); false when the text is not UTF-8.
bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out);

// Without blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view s);

// Folded for case-insensitive comparison of names: ASCII and the Latin-1 capitals.
std::string FoldCase(std::string_view s);
// Equal when folded (section, key and file names compared without letter case).
bool SameText(std::string_view a, std::string_view b);

// Bytes as INI binary text: two upper-case hexadecimal digits per byte.
std::string HexText(std::span<const uint8_t> bytes);
// INI binary text back to bytes; false (out empty) for an odd length or a character that is no
// hexadecimal digit.
bool ParseHexText(std::string_view text, std::vector<uint8_t>& out);

// The parts of text between separators (one part for text without one); views into text.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

} // namespace platform
