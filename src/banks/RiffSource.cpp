/*
 * Reads bytes, text and the leading header of a RIFF file at absolute positions. Open measures the
 * file, and ReadAt, which the other reads go through, checks each request against that size.
 * Results other than rdOk are passed up unchanged.
 */
#include "banks/RiffSource.h"

#include "platform/FileAccess.h"

#include <algorithm>
#include <vector>

namespace banks {

std::string IDtoStr(uint32_t id)
{
    // The lowest byte comes first, as in the file; unprintable bytes show as '?'.
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
        s[static_cast<std::size_t>(i)] = (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

TRiffSource::~TRiffSource()
{
    if (f_) std::fclose(f_);
}

bool TRiffSource::Open(const std::string& name)
{
    f_ = platform::OpenInputFile(name);
    if (!f_) return false;
    if (fseeko(f_, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(f_);
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    return true;
}

int TRiffSource::ReadAt(uint64_t pos, void* dst, std::size_t n)
{
    if (!f_) return rdNoStream;
    // Subtracting after the first test avoids pos + n, which could wrap round and pass.
    if (pos > size_ || n > size_ - pos) return rdShortRead;
    if (fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0) return rdMalformed;
    if (std::fread(dst, 1, n, f_) != n) return std::ferror(f_) ? rdMalformed : rdShortRead;
    return rdOk;
}

int TRiffSource::ReadText(uint64_t pos, uint64_t size, std::size_t maxLen, std::string& out)
{
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, maxLen));
    std::vector<char> buf(n);
    if (int rc = ReadAt(pos, buf.data(), n)) return rc;
    // Text without a zero byte takes all n characters.
    const auto zero = std::find(buf.begin(), buf.end(), '\0');
    out.assign(buf.begin(), zero);
    return rdOk;
}

int ReadRiffHeader(TRiffSource& src, uint32_t& formType, uint64_t& end)
{
    uint8_t head[12];
    if (int rc = src.ReadAt(0, head, 8)) return rc;
    if (GetLe32(head) != FourCC("RIFF")) return rdMissing;
    uint64_t riffSize = GetLe32(head + 4);
    // The first read proved at least 8 bytes, so the subtraction cannot wrap. A 1000-byte file
    // claiming 5000 gets 992, and end becomes 1000.
    if (riffSize == 0 || riffSize > src.Size() - 8) riffSize = src.Size() - 8;
    if (int rc = src.ReadAt(8, head + 8, 4)) return rc;
    formType = GetLe32(head + 8);
    end = 8 + riffSize;
    return rdOk;
}

} // namespace banks
