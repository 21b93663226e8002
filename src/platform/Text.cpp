/*
 * Converts byte strings between UTF-8, Windows-1252 and UTF-16, and adds small helpers for
 * trimming, case folding, hexadecimal text and splitting. The two converters that read UTF-8 first
 * pass their input to IsValidUtf8, because NextCodePoint then walks it without bounds checks. In
 * the other direction code points become bytes through AppendUtf8. Nothing is remembered between
 * calls; the tables are constant.
 */
#include "platform/Text.h"

#include <cstdint>

namespace platform {

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs extra + 1 bytes including the lead: E2 82 at the end of the text leaves
        // end - p at 2 with extra 2, so it is rejected before p[2] is read.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Six payload bits per continuation byte: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0 with extra 1, below kMin[1], and is refused; ED A0 80 decodes to
        // 0xD800 and is refused as a surrogate.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += extra + 1;
    }
    return true;
}

// Picks the shortest form for cp but does not check it: callers must pass no surrogate and nothing
// above 0x10FFFF.
static void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point at p (valid UTF-8 assumed checked by the caller); advances p.
static uint32_t NextCodePoint(const uint8_t*& p)
{
    const uint8_t c = *p++;
    if (c < 0x80) return c;
    const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}

// 0x80..0x9F; the five undefined bytes keep their C1 code points.
static constexpr uint16_t kWin1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto c = static_cast<uint8_t>(ch);
        if (c < 0x80)
            out += ch;
        else if (c < 0xA0)
            AppendUtf8(out, kWin1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string DecodeText(std::string_view bytes)
{
    // The strict test has to come first, since the Windows-1252 reading accepts any bytes. A lone
    // E9 fails here and becomes C3 A9.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

bool Utf8ToWindows1252(std::string_view utf8, std::string& out)
{
    // utf8 must not be a view into out, which is emptied before the text is read.
    out.clear();
    if (!IsValidUtf8(utf8)) return false;
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const uint32_t cp = NextCodePoint(p);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        // Searches the table backwards from character to byte: U+20AC gives 0x80. U+0081 is in the
        // table and maps to its own byte, while U+0080 is not and fails.
        int byte = -1;
        for (int i = 0; i < 32 && byte < 0; ++i)
            if (kWin1252High[i] == cp) byte = 0x80 + i;
        // On this failure out still holds the characters converted so far, so callers must go by
        // the return value.
        if (byte < 0) return false;
        out += static_cast<char>(byte);
    }
    return true;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> uint32_t {
        return bigEndian ? (uint32_t(b[2 * i]) << 8) | b[2 * i + 1] : (uint32_t(b[2 * i + 1]) << 8) | b[2 * i];
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        // A high surrogate joins the next unit if that is a low one: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600. Otherwise the next unit is not consumed and gets its own turn.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

bool Utf8ToUtf16(std::string_view utf8, bool bigEndian, std::string& out)
{
    out.clear();
    if (!IsValidUtf8(utf8)) return false;
    // Enough for any input: a UTF-8 byte never yields more than two bytes of UTF-16.
    out.reserve(utf8.size() * 2);
    auto put = [&](uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const uint32_t cp = NextCodePoint(p);
        if (cp < 0x10000) {
            put(cp);
        } else {
            // The reverse of the pairing in Utf16ToUtf8: U+1F600 leaves 0xF600, whose upper part
            // 0x3D gives D83D and lower ten bits 0x200 give DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return true;
}

// The result is a view into the caller's memory and lives no longer than it; line ends are kept.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string FoldCase(std::string_view s)
{
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<uint8_t>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE except the multiplication sign.
            auto d = static_cast<uint8_t>(out[i + 1]);
            // In this range the small letter lies 32 above the capital in the second byte, so C3
            // 84 becomes C3 A4 and the length stays the same.
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 32);
            ++i;
        }
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b)
{
    // Letters FoldCase does not cover, such as Greek ones, must match byte for byte.
    return FoldCase(a) == FoldCase(b);
}

std::string HexText(std::span<const uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

bool ParseHexText(std::string_view text, std::vector<uint8_t>& out)
{
    out.clear();
    // Empty text passes and gives an empty result with true.
    if (text.size() % 2) return false;
    out.resize(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    // Empty parts are kept: "a,,b" gives "a", "" and "b", and a separator at the end adds an empty
    // last part. When none is left, p is npos and substr takes the whole rest.
    for (;;) {
        const size_t p = text.find(separator);
        parts.push_back(text.substr(0, p));
        if (p == std::string_view::npos) return parts;
        text.remove_prefix(p + 1);
    }
}

} // namespace platform
