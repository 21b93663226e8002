/*
 * Builds an APE tag in memory and puts it at the end of a file in place of an old one.
 * TagFileSimple reads the last 32 bytes, lets ExistingTagBytes decide how much of the file's end
 * is a tag, cuts that off, then appends what BuildApeTag returns. The cut has to come before the
 * append, because the old tag is found only while it is the last thing in the file. Numbers are
 * stored least significant byte first.
 */
#include "engine/encoders/ape/ApeTag.h"

#include "engine/encoders/ape/ApeCompress.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace engine::ape {

namespace {

constexpr uint32_t FlagHasHeader = 1u << 31;
constexpr uint32_t FlagIsHeader = 1u << 29;
constexpr char Preamble[] = "APETAGEX";

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t GetLe32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutTagFrame(std::vector<uint8_t>& out, uint32_t size, uint32_t count, uint32_t flags)
{
    // Copies 8 characters and leaves out the literal's closing NUL. With four 32-bit fields and 8
    // zero bytes the frame comes to 8 + 16 + 8 = 32, which must stay equal to TagFrameBytes.
    out.insert(out.end(), Preamble, Preamble + 8);
    PutLe32(out, TagVersion);
    PutLe32(out, size);
    PutLe32(out, count);
    PutLe32(out, flags);
    out.insert(out.end(), 8, 0);
}

} // namespace

std::vector<uint8_t> BuildApeTag(const TagItems& items)
{
    std::vector<uint8_t> body;
    uint32_t count = 0;
    for (const auto& [key, value] : items) {
        // Skipped before count is raised, so the count in both frames matches the items really
        // present.
        if (value.empty()) continue;
        PutLe32(body, static_cast<uint32_t>(value.size()));
        PutLe32(body, 0); // UTF-8 text, read-write
        body.insert(body.end(), key.begin(), key.end());
        // The key has no length field; this zero byte marks its end, so a key must not contain
        // one.
        body.push_back(0);
        body.insert(body.end(), value.begin(), value.end());
        ++count;
    }
    // The size counts items and footer, not the header.
    const auto size = static_cast<uint32_t>(body.size() + TagFrameBytes);
    std::vector<uint8_t> tag;
    tag.reserve(body.size() + 2 * TagFrameBytes);
    PutTagFrame(tag, size, count, FlagHasHeader | FlagIsHeader);
    tag.insert(tag.end(), body.begin(), body.end());
    PutTagFrame(tag, size, count, FlagHasHeader);
    return tag;
}

uint64_t ExistingTagBytes(const uint8_t* footer, uint64_t fileSize)
{
    if (fileSize < TagFrameBytes || std::memcmp(footer, Preamble, 8) != 0) return 0;
    const uint32_t version = GetLe32(footer + 8);
    const uint32_t size = GetLe32(footer + 12);
    const uint32_t flags = GetLe32(footer + 20);
    // A frame flagged as header cannot be the closing one, and since size includes the footer,
    // less than 32 is impossible.
    if ((version != 1000 && version != 2000) || (flags & FlagIsHeader) || size < TagFrameBytes) return 0;
    // Added in 64 bits so that a size near 2^32 cannot wrap. A size of 100 with the header flag
    // gives 132 bytes to remove.
    const uint64_t total = uint64_t{size} + ((flags & FlagHasHeader) ? TagFrameBytes : 0);
    return total <= fileSize ? total : 0;
}

int TagFileSimple(const char* fileName, const char* artist, const char* album, const char* title,
                  const char* comment, const char* genre, const char* year, const char* track,
                  bool clearFirst, bool useOldId3)
{
    if (fileName == nullptr) return ErrorInvalidParameter;
    if (useOldId3) return ErrorUnsupportedFormat;
    std::error_code ec;
    const std::filesystem::path path(fileName);
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return ErrorOpenFile;

    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return ErrorOpenFile;
    uint8_t footer[TagFrameBytes] = {};
    bool readFooter = fileSize >= TagFrameBytes &&
                      fseeko(file, static_cast<off_t>(fileSize - TagFrameBytes), SEEK_SET) == 0 &&
                      std::fread(footer, 1, TagFrameBytes, file) == TagFrameBytes;
    std::fclose(file);
    const uint64_t oldTag = readFooter ? ExistingTagBytes(footer, fileSize) : 0;
    // Returns before anything is modified, so the refused file keeps its tag.
    if (oldTag != 0 && !clearFirst) return ErrorUnsupportedFormat;
    if (oldTag != 0) {
        std::filesystem::resize_file(path, fileSize - oldTag, ec);
        if (ec) return ErrorWriteFile;
    }

    auto text = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
    const std::vector<uint8_t> tag = BuildApeTag({{"Artist", text(artist)},
                                                  {"Album", text(album)},
                                                  {"Title", text(title)},
                                                  {"Comment", text(comment)},
                                                  {"Genre", text(genre)},
                                                  {"Year", text(year)},
                                                  {"Track", text(track)}});
    file = std::fopen(fileName, "ab");
    if (file == nullptr) return ErrorOpenFile;
    // A short write is only remembered here, so the file still gets closed; fclose flushes
    // buffered bytes and can fail by itself.
    const bool written = std::fwrite(tag.data(), 1, tag.size(), file) == tag.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed ? Success : ErrorWriteFile;
}

} // namespace engine::ape
