/*
 * Puts a writer's bytes on disk through a temporary file and converts UTF-8 tag text into the
 * encodings tags need. Create, then any number of writes and seeks, then Close: only Close commits
 * the temporary to its final name, while other endings discard it. Errors are kept in errno_ and
 * why_, from which FailureText later words the reason. The text functions share one strict UTF-8
 * decoder and differ in how they treat bytes it rejects.
 */
#include "engine/encoders/WriterSupport.h"

#include "engine/encoders/EncodedOut.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace engine {

bool OutFile::Create(const std::string& path)
{
    // An output still open from an earlier Create is dropped here without being committed, so the
    // object can be reused.
    CloseAndRemove();
    path_ = path;
    errno_ = 0;
    why_.clear();
    if (!partial_.Create(path, &why_)) {
        errno_ = partial_.LastError();
        return false;
    }
    // The stream gets a duplicate descriptor because fclose closes the one it owns; partial_ keeps
    // its own for the commit.
    const int fd = ::dup(partial_.Descriptor());
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "w+b");
    if (!file_) {
        // errno is saved before close, which could overwrite it.
        errno_ = errno;
        if (fd >= 0) ::close(fd);
        partial_.Discard();
    }
    return file_ != nullptr;
}

bool OutFile::Write(const void* data, size_t size)
{
    if (!file_)
        return false;
    if (size == 0)
        return true;
    // Success only means stdio took the bytes. A full disk may show up later, in Flush or Close,
    // so their results matter too.
    if (std::fwrite(data, 1, size, file_) != size) {
        errno_ = errno;
        return false;
    }
    return true;
}

bool OutFile::Seek(uint64_t offset)
{
    if (!file_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        errno_ = errno;
        return false;
    }
    return true;
}

uint64_t OutFile::Tell() const
{
    if (!file_)
        return 0;
    const off_t pos = ftello(file_);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

bool OutFile::Flush()
{
    if (!file_ || std::fflush(file_) != 0) {
        errno_ = errno;
        return false;
    }
    return true;
}

bool OutFile::Close()
{
    if (!file_)
        return true;
    // fclose writes out what is still buffered, so it has to succeed before the commit; otherwise
    // a truncated file could replace the old one.
    bool ok = std::fclose(file_) == 0;
    if (!ok)
        errno_ = errno;
    file_ = nullptr;
    if (ok && !partial_.Commit(&why_)) {
        errno_ = partial_.LastError();
        ok = false;
    }
    partial_.Discard();
    return ok;
}

// Leaves errno_ and why_ alone, so the reason for a failure can still be read after the cleanup.
void OutFile::CloseAndRemove()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    partial_.Discard();
}

std::string FailureText(const OutFile& file, uint32_t code)
{
    const std::string why = file.Why();
    return why.empty() ? WriteFailedText(code) : why;
}

namespace {

// Decodes one UTF-8 character at text[pos]; returns its length (0 when invalid).
size_t DecodeUtf8(std::string_view text, size_t pos, uint32_t& cp)
{
    const auto b0 = static_cast<uint8_t>(text[pos]);
    size_t len = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F;
        len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F;
        len = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07;
        len = 4;
    } else {
        return 0;
    }
    if (pos + len > text.size())
        return 0;
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point each length may encode, indexed by length. The bytes C0 80 decode to 0
    // with length 2, which is below 0x80, so this overlong form is rejected, as are surrogates.
    static constexpr uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string CutUtf8(std::string_view text, size_t maxChars)
{
    size_t pos = 0;
    for (size_t chars = 0; pos < text.size() && chars < maxChars; ++chars) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, pos, cp);
        // An invalid byte counts as one character and advances by one, so the loop always ends and
        // valid sequences are not split.
        pos += len ? len : 1;
    }
    return std::string(text.substr(0, pos));
}

// On false, latin1 holds the characters converted before the offending one, so callers should use
// it only on true.
bool Utf8ToLatin1(std::string_view text, std::string& latin1)
{
    latin1.clear();
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = 0;
        const size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0 || cp > 0xFF)
            return false;
        latin1 += static_cast<char>(cp);
        pos += len;
    }
    return true;
}

std::string Utf8ToUtf16WithBom(std::string_view text)
{
    std::string out("\xFF\xFE", 2);
    auto put = [&out](uint32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(text, pos, cp);
        if (len == 0) {
            cp = static_cast<uint8_t>(text[pos]);
            len = 1;
        }
        if (cp >= 0x10000) {
            // Surrogate pair for code points above 0xFFFF: U+1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and lower ten bits 0xDE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
        pos += len;
    }
    return out;
}

} // namespace engine
