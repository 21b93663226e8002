#pragma once
// Positioned little-endian reads from a RIFF file and the list-type stack the chunk walkers of
// the DLS and GIGA readers share. Nothing is read whole: GIGA files can be very large.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace banks {

// A four-character chunk or list identifier, first character in the lowest byte as in the file.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
// An identifier as text, for log lines.
std::string IDtoStr(uint32_t id);

// Result codes of the readers.
enum : int { rdOk = 0, rdNoStream = -1, rdMalformed = -2, rdShortRead = -3, rdMissing = -4 };

class TRiffSource
{
  public:
    TRiffSource() = default;
    ~TRiffSource();
    TRiffSource(const TRiffSource&) = delete;
    TRiffSource& operator=(const TRiffSource&) = delete;

    bool Open(const std::string& name);
    uint64_t Size() const { return size_; }
    // Reads exactly n bytes at pos: rdOk, rdShortRead when the file ends first, rdMalformed on a
    // read error.
    int ReadAt(uint64_t pos, void* dst, std::size_t n);
    // Text of a chunk up to its first zero byte, at most maxLen bytes.
    int ReadText(uint64_t pos, uint64_t size, std::size_t maxLen, std::string& out);

  private:
    std::FILE* f_ = nullptr;
    uint64_t size_ = 0;
};

inline uint16_t GetLe16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The file's RIFF header: its form type and where its chunks end (a size of 0 or beyond the file
// means up to the end of the file). rdMissing when the file is not RIFF.
int ReadRiffHeader(TRiffSource& src, uint32_t& formType, uint64_t& end);

// The stack of enclosing list types while walking (at most 11 levels).
class TListStack
{
  public:
    static constexpr int MaxDepth = 11;
    bool Push(uint32_t type)
    {
        if (depth_ >= MaxDepth) return false;
        types_[static_cast<std::size_t>(depth_++)] = type;
        return true;
    }
    void Pop()
    {
        if (depth_ > 0) --depth_;
    }
    void Clear() { depth_ = 0; }
    int Depth() const { return depth_; }
    // The list type `up` levels above the innermost one (0 = innermost); 0 when there is none.
    uint32_t Type(int up = 0) const
    {
        const int i = depth_ - 1 - up;
        return i >= 0 ? types_[static_cast<std::size_t>(i)] : 0;
    }

  private:
    std::array<uint32_t, MaxDepth> types_{};
    int depth_ = 0;
};

// Walks the chunks between pos and end, descending into lists. openList(type) is called as a list
// opens, before its chunks; chunk(id, pos, size) for every other chunk. A chunk never reaches
// beyond its list. The first result other than rdOk ends the walk and is returned.
template <class OpenList, class Chunk>
int WalkChunks(TRiffSource& src, TListStack& lists, uint64_t pos, uint64_t end, OpenList& openList, Chunk& chunk)
{
    while (end > pos && end - pos >= 8) {
        uint8_t h[8];
        if (int rc = src.ReadAt(pos, h, 8)) return rc;
        const uint32_t id = GetLe32(h);
        uint64_t size = GetLe32(h + 4);
        pos += 8;
        if (size > end - pos) size = end - pos;
        int rc = rdOk;
        if (id == FourCC("LIST")) {
            if (size < 4) return rdMalformed;
            uint8_t t[4];
            if ((rc = src.ReadAt(pos, t, 4)) != rdOk) return rc;
            const uint32_t type = GetLe32(t);
            if ((rc = openList(type)) != rdOk) return rc;
            if (!lists.Push(type)) return rdMalformed;
            rc = WalkChunks(src, lists, pos + 4, pos + size, openList, chunk);
            lists.Pop();
        } else {
            rc = chunk(id, pos, size);
        }
        if (rc != rdOk) return rc;
        pos += size + (size & 1);
    }
    return rdOk;
}

} // namespace banks
