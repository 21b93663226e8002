// Chunk readers and helpers shared by the DLS and GIGA readers.
#include "banks/DlsCommon.h"

#include "banks/RiffSource.h"

#include <algorithm>

namespace banks::dls {

namespace {

// Turns INFO and sample-parameter chunks into bank texts and plain values; the callers pass a
// chunk's position and size and get back rdOk, rdMalformed or the code of the failed read.
constexpr std::size_t MaxInfoText = 5001;

} // namespace

int16_t ToAmount(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

std::string FileStemOf(const std::string& path)
{
    std::string name = path;
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The folder is cut first, so a dot in a folder name does not count: "a.b/song.x.dls" gives
    // "song.x".
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

void ClearInfoTexts(TSf2Riff& bank)
{
    for (std::string* s : {&bank.ICRD, &bank.IPRD, &bank.IENG, &bank.ICOP, &bank.ISFT, &bank.ICMT})
        s->clear();
}

int ReadInfoText(TRiffSource& src, TSf2Riff& bank, uint32_t id, uint64_t pos, uint64_t size)
{
    std::string* field = nullptr;
    if (id == FourCC("ICRD")) field = &bank.ICRD;
    if (id == FourCC("IPRD")) field = &bank.IPRD;
    if (id == FourCC("IENG")) field = &bank.IENG;
    if (id == FourCC("ICOP")) field = &bank.ICOP;
    if (id == FourCC("ISFT")) field = &bank.ISFT;
    if (id == FourCC("ICMT")) field = &bank.ICMT;
    if (!field) return rdOk;
    // Read into a local, so a failed read leaves the bank's old text in place.
    std::string text;
    if (int rc = src.ReadText(pos, size, MaxInfoText, text)) return rc;
    *field = text;
    return rdOk;
}

int ReadWsmp(TRiffSource& src, uint64_t pos, uint64_t size, TWsmpData& w)
{
    uint8_t b[20];
    if (size < 20) return rdMalformed;
    if (int rc = src.ReadAt(pos, b, 20)) return rc;
    w.present = true;
    w.unity = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 4), 127));
    w.fineTune = static_cast<int16_t>(GetLe16(b + 6));
    // Whole units of 655360, cut toward zero: -3932160 gives -6 and -600000 gives 0.
    w.gain = static_cast<int32_t>(GetLe32(b + 8)) / 655360;
    w.hasloop = false;
    // The loop record follows the header, whose size the chunk states.
    const uint64_t loopPos = std::max<uint32_t>(GetLe32(b), 20);
    // A stated header size below 20 counts as 20, so header bytes are never taken for a loop. With
    // a 20-byte header the chunk needs 36 bytes to hold one.
    if (GetLe32(b + 16) > 0 && loopPos + 16 <= size) {
        uint8_t l[16];
        if (int rc = src.ReadAt(pos + loopPos, l, 16)) return rc;
        w.hasloop = true;
        w.loopStart = GetLe32(l + 8);
        w.loopLen = GetLe32(l + 12);
    }
    return rdOk;
}

} // namespace banks::dls
