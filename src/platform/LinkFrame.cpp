/*
 * Converts link frames between raw bytes and LinkFrame, reading and writing integers least
 * significant byte first. The parser works on everything received so far: it reports Incomplete
 * until header and text are all there, Bad at the first failed check, and fills the frame only
 * once every check has passed.
 */
#include "platform/LinkFrame.h"

#include "platform/Text.h"

#include <cstring>

namespace platform {

namespace {

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

LinkParse BadFrame(std::string reason)
{
    LinkParse p;
    p.status = LinkParse::Bad;
    p.reason = std::move(reason);
    return p;
}

} // namespace

// Continuation bytes (10xxxxxx) are skipped, so each character counts once by its lead byte: C3 A9
// gives 1.
size_t Utf8Length(std::string_view text)
{
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

LinkParse ParseLinkFrame(std::span<const uint8_t> bytes)
{
    if (bytes.size() < kLinkHeaderBytes) return {};
    const uint32_t textBytes = U32(bytes.data() + 12);
    // Checked before waiting for the text, so an oversized length is refused from the header
    // alone.
    if (textBytes > kMaxLinkTextBytes)
        return BadFrame("text length " + std::to_string(textBytes) + " too long");
    const size_t total = kLinkHeaderBytes + textBytes;
    if (bytes.size() < total) return {};
    if (bytes.size() > total) return BadFrame("bytes after the frame");
    std::string text(reinterpret_cast<const char*>(bytes.data()) + kLinkHeaderBytes, textBytes);
    if (!IsValidUtf8(text)) return BadFrame("text is not UTF-8");
    if (text.find('\0') != std::string::npos) return BadFrame("text holds a NUL");
    // The byte limit alone would admit 4000 one-byte characters.
    if (Utf8Length(text) > kMaxLinkTextChars) return BadFrame("text longer than 1000 characters");
    LinkParse p;
    p.status = LinkParse::Complete;
    p.frame.msg = U32(bytes.data());
    p.frame.wParam = static_cast<int32_t>(U32(bytes.data() + 4));
    p.frame.lParam = static_cast<int32_t>(U32(bytes.data() + 8));
    p.frame.text = std::move(text);
    return p;
}

std::string EncodeLinkFrame(const LinkFrame& frame)
{
    std::string text = frame.text;
    if (text.size() > kMaxLinkTextBytes) {
        size_t cut = kMaxLinkTextBytes;
        // Steps back while the first dropped byte continues a character: one occupying bytes 3998
        // to 4000 moves the cut from 4000 to 3998.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    std::string out;
    PutU32(out, frame.msg);
    PutU32(out, static_cast<uint32_t>(frame.wParam));
    PutU32(out, static_cast<uint32_t>(frame.lParam));
    PutU32(out, static_cast<uint32_t>(text.size()));
    return out + text;
}

} // namespace platform
