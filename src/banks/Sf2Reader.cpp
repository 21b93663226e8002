// The SoundFont 2 reader (RIFF form "sfbk") and the resolution of the raw arrays into presets,
// instruments and samples. Only the INFO and pdta chunks are read here; sample data are decoded
// on demand.
#include "banks/Sf2Riff.h"

#include "platform/FileAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace banks {

namespace {

// Longer INFO texts are cut to this many bytes; the rest of the sub-chunk is skipped, so the
// reader still lands on the next ID.
constexpr std::size_t MaxInfoText = 5001;

// Compares exactly four bytes because id has no terminating zero. Case matters, so "isng" and
// "ISNG" are different IDs.
bool IdIs(const char (&id)[4], const char* want)
{
    return std::memcmp(id, want, 4) == 0;
}

// Sequential reads over a file whose size is known, so no count taken from the file can make us
// allocate or read more than the file holds.
class ChunkFile
{
  public:
    explicit ChunkFile(const std::string& name)
    {
        f_ = platform::OpenInputFile(name, &why_);
        struct stat st
        {
        };
        // If the size cannot be determined it stays 0, and reads of one or more bytes are then
        // refused as lying past the end.
        if (f_ && ::fstat(fileno(f_), &st) == 0) size_ = static_cast<int64_t>(st.st_size);
    }
    ~ChunkFile()
    {
        if (f_) std::fclose(f_);
    }
    // A copy would share the FILE pointer and close it twice.
    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;

    bool IsOpen() const { return f_ != nullptr; }
    const std::string& Why() const { return why_; }
    int64_t Pos() const { return pos_; }
    int64_t Left() const { return std::max<int64_t>(0, size_ - pos_); }

    bool Read(void* dst, std::size_t n)
    {
        // Checked before touching the file, so a request that does not fit consumes nothing: with
        // 3 bytes left, ReadU32 fails and pos_ stays put.
        if (static_cast<int64_t>(n) > Left()) return false;
        if (std::fread(dst, 1, n, f_) != n) return false;
        pos_ += static_cast<int64_t>(n);
        return true;
    }
    bool ReadId(char (&id)[4]) { return Read(id, 4); }
    bool ReadU32(uint32_t& v)
    {
        // The value is assembled byte by byte, lowest first, so it does not depend on the byte
        // order of the machine. The top byte is widened to unsigned first because shifting it by
        // 24 could overflow an int.
        uint8_t b[4];
        if (!Read(b, 4)) return false;
        v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool ReadU16(uint16_t& v)
    {
        uint8_t b[2];
        if (!Read(b, 2)) return false;
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    // Moves by delta bytes; false (and no move) when that leaves the file.
    bool Skip(int64_t delta)
    {
        // Delta may be negative: the reader uses Skip(-4) to put back an ID it has read but not
        // used.
        const int64_t target = pos_ + delta;
        if (target < 0 || target > size_) return false;
        if (std::fseek(f_, static_cast<long>(target), SEEK_SET) != 0) return false;
        pos_ = target;
        return true;
    }

  private:
    std::string why_;
    std::FILE* f_ = nullptr;
    int64_t size_ = 0;
    int64_t pos_ = 0;
};

// Reads count whole records of a pdta sub-chunk of size bytes and skips the tail.
template <typename T>
bool ReadRecords(ChunkFile& f, uint32_t size, std::vector<T>& out, std::size_t minCount = 0)
{
    // With 4-byte records and a size of 10, two records are read and the last 2 bytes skipped. T
    // must match the record layout in the file, since the bytes go straight into the vector.
    const std::size_t count = size / sizeof(T);
    // The vector is allocated before Read checks anything, so the caller must already have limited
    // size to what the file holds; the pdta loop does. A minCount above count leaves zeroed
    // records at the end, which gives pmod and imod one record even when their sub-chunk is empty.
    out.assign(std::max(count, minCount), T{});
    if (count && !f.Read(out.data(), count * sizeof(T))) return false;
    return f.Skip(static_cast<int64_t>(size - count * sizeof(T)));
}

std::string CurrentDateText()
{
    std::time_t now = std::time(nullptr);
    char buf[64];
    std::tm tmv{};
    localtime_r(&now, &tmv);
    std::strftime(buf, sizeof buf, "%x %X", &tmv);
    return buf;
}

} // namespace

// Builds a bank in memory that looks like a freshly read file without presets, instruments or
// samples. Each array that has a terminal record gets just that one, because the resolving code
// treats the last record as an end mark and reads the index fields of the record after the current
// one.
void TSf2Riff::MakeNewEmptyBank(const std::string& name)
{
    ClearContent();
    // Drops the leading '?' that marks a new bank: "?New.sf2" becomes "New.sf2". The name must not
    // be empty, which ReadSf2File checks before calling.
    FileName = name.substr(1);
    FileType = ftSf2;
    IENG = IPRD = ICOP = ISFT = "Corvalune Quillet";
    ISNG = "E-mu 10K1";
    ICMT.clear();
    ICRD = CurrentDateText();
    INAM = FileName;
    ifil = {2, 1};
    iver = {2, 1};
    numPresets = 0;
    numInsts = 0;
    sfPresetHeader eop{};
    Str30Copy(eop.achPresetName, "EOP");
    eop.wPreset = 255;
    eop.wBank = 255;
    PHDR.assign(1, eop);
    PBAG.assign(1, sfPresetBag{});
    INSTEX.assign(1, sfInstEX{});
    IBAG.assign(1, sfInstBag{});
    sfSample eos{};
    std::memcpy(eos.achSampleName, "EOS", 3);
    SHDR.assign(1, eos);
    PMOD.assign(1, sfModList{});
    IMOD.assign(1, sfInstModList{});
    FChanged = false;
}

// Reads the lists in fixed order: INFO, the optional sample list, then pdta. Failure is reported
// through FileType, not a return value, so callers must test for ftUnreadable. The pdta records
// are only loaded here; BuildPresets turns them into presets, instruments and samples afterwards.
void TSf2Riff::ReadSf2File(const std::string& name)
{
    ClearContent();
    // Zeroed so that versions from an earlier load cannot influence the version tests below when
    // the file has no ifil.
    ifil = iver = {};
    std::error_code ec;
    // A name that does not exist is an error unless it starts with '?', which asks for a new bank.
    // An existing file of that name is read instead.
    if (!std::filesystem::exists(name, ec)) {
        if (!name.empty() && name[0] == '?')
            MakeNewEmptyBank(name);
        else
            FileType = ftUnreadable;
        return;
    }
    // An absolute, normalized name keeps FileName valid if the working directory changes later.
    // The name as given is the fallback when it cannot be made absolute.
    FileName = std::filesystem::absolute(name, ec).lexically_normal().string();
    if (ec) FileName = name;

    auto fail = [this] { FileType = ftUnreadable; };
    // Shows a message only while RomAlarm is set, whereas fail alone is silent. Both leave the
    // bank marked unreadable.
    auto errorInFile = [this, &fail] {
        if (RomAlarm) Notices().Notice(TNoticeKind::Error, "Error in file \"" + FileName + "\"");
        fail();
    };

    ChunkFile f(FileName);
    if (!f.IsOpen()) return errorInFile();

    char id[4];
    uint32_t size = 0;
    // A file that is not RIFF at all fails silently; a RIFF file of another form is reported to
    // the user whatever RomAlarm says.
    if (!f.ReadId(id) || !IdIs(id, "RIFF")) return fail();
    if (!f.ReadU32(size) || !f.ReadId(id) || !IdIs(id, "sfbk")) {
        Notices().Notice(TNoticeKind::Error, "This is not a standard SoundFont file. It cannot be used");
        return fail();
    }

    // INFO list.
    if (!f.ReadId(id) || !IdIs(id, "LIST") || !f.ReadU32(size) || !f.ReadId(id) || !IdIs(id, "INFO"))
        return fail();
    // Bytes left in the INFO list after its type. Each sub-chunk takes 4 for its ID, then 4 for
    // its size field plus its data: a 10-byte INAM lowers r by 18. A sub-chunk that overruns the
    // list makes r negative, which is rejected after the loop.
    int64_t r = static_cast<int64_t>(size) - 4;
    bool haveNextId = false;
    while (r > 0) {
        if (!f.ReadId(id)) return fail();
        // Fewer than 4 bytes cannot hold another ID, so the one just read is taken as the ID that
        // follows the list, and haveNextId stops it from being read again.
        if (r < 4) {
            r = 0;
            haveNextId = true;
            break;
        }
        r -= 4;
        uint32_t sub = 0;
        if (!f.ReadU32(sub)) return fail();
        if (IdIs(id, "ifil")) {
            if (r < 8 || !f.ReadU16(ifil.wMajor) || !f.ReadU16(ifil.wMinor)) return fail();
            r -= 8;
        } else if (IdIs(id, "iver")) {
            // Only the first 4 bytes are the version; a longer iver has its remainder skipped, and
            // a shorter one is rejected before the subtraction could go negative.
            if (r < static_cast<int64_t>(sub) + 4 || sub < 4 || !f.ReadU16(iver.wMajor) ||
                !f.ReadU16(iver.wMinor) || !f.Skip(static_cast<int64_t>(sub) - 4))
                return fail();
            r -= static_cast<int64_t>(sub) + 4;
        } else {
            // Rejects a size beyond the end of the file before reading the text.
            if (static_cast<int64_t>(sub) > f.Left()) return fail();
            std::string text(std::min<std::size_t>(sub, MaxInfoText), '\0');
            if (!f.Read(text.data(), text.size()) || !f.Skip(static_cast<int64_t>(sub - text.size())))
                return fail();
            // Cuts the text at its first zero byte, dropping the terminator and padding that would
            // otherwise count towards its length.
            text.resize(std::strlen(text.c_str()));
            r -= static_cast<int64_t>(sub) + 4;
            std::string* field = nullptr;
            if (IdIs(id, "isng"))
                field = &ISNG;
            else if (IdIs(id, "INAM"))
                field = &INAM;
            else if (IdIs(id, "irom"))
                field = &IROM;
            else if (IdIs(id, "ICRD"))
                field = &ICRD;
            else if (IdIs(id, "IENG"))
                field = &IENG;
            else if (IdIs(id, "IPRD"))
                field = &IPRD;
            else if (IdIs(id, "ICOP"))
                field = &ICOP;
            else if (IdIs(id, "ICMT"))
                field = &ICMT;
            else if (IdIs(id, "ISFT"))
                field = &ISFT;
            else if (IdIs(id, "IKEY"))
                field = &IKEY;
            // Texts with other IDs are read past and discarded, so unknown INFO sub-chunks do no
            // harm.
            if (field) *field = std::move(text);
        }
    }
    if (r < 0) return fail();
    if (!haveNextId && !f.ReadId(id)) return fail();

    // Version 3 files hold compressed samples this program cannot play.
    if (ifil.wMajor >= 3) {
        Notices().Notice(TNoticeKind::Error, "This is not a standard SoundFont file. It cannot be used");
        return fail();
    }
    // The bank counts as readable from here on, but a failure in the lists below still turns it
    // back to ftUnreadable.
    FileType = ftSf2;

    // sdta list: only the position and size of the sample data are kept.
    if (IdIs(id, "LIST")) {
        if (!f.ReadU32(size) || size < 4 || !f.ReadId(id)) return fail();
        int64_t left = static_cast<int64_t>(size) - 4;
        if (IdIs(id, "sdta")) {
            if (left < 4 || !f.ReadId(id)) return fail();
            left -= 4;
            if (IdIs(id, "smpl")) {
                uint32_t smplSize = 0;
                if (left < 4 || !f.ReadU32(smplSize)) return fail();
                // Taken right after the size field, so it is the file offset of the first sample
                // byte. Sample headers count from this point.
                SampleFPos = static_cast<uint32_t>(f.Pos());
                SampleChunkSize = smplSize;
                if (!f.Skip(smplSize)) return fail();
                // Only version 2.04 is searched for the sm24 sub-chunk that holds the low bytes of
                // 24-bit samples.
                if (ifil.wMajor == 2 && ifil.wMinor == 4) {
                    if (!f.ReadId(id)) return fail();
                    if (IdIs(id, "sm24")) {
                        uint32_t sm24Size = 0;
                        if (!f.ReadU32(sm24Size)) return fail();
                        // There is one sm24 byte for each 16-bit sample, possibly plus a padding
                        // byte: 1000 bytes of smpl call for 500 or 501. A mismatch is only
                        // reported, and the skip uses the size the file states.
                        if (sm24Size != smplSize / 2 && sm24Size != smplSize / 2 + 1)
                            Notices().Notice(TNoticeKind::Info, "SF2: Aargghhh!!!");
                        if (!f.Skip(sm24Size)) return fail();
                    } else {
                        // sm24 is optional in 2.04 files: worth a log line, not a message box.
                        Notices().Notice(TNoticeKind::Log, "SF2: No sm24 sub-chunk!!!");
                        f.Skip(-4);
                    }
                }
            }
        }
    } else {
        f.Skip(-4); // not a list: read again as the next top-level ID below
    }

    // pdta list.
    if (!f.ReadId(id) || !IdIs(id, "LIST")) return errorInFile();
    if (!f.ReadU32(size) || !f.ReadId(id)) return errorInFile();
    int64_t left = static_cast<int64_t>(size) - 4;
    if (IdIs(id, "pdta")) {
        while (left > 0) {
            uint32_t sub = 0;
            if (!f.ReadId(id) || !f.ReadU32(sub)) break;
            // The ID and size field of the sub-chunk take 8 bytes. Leaving the loop early, here or
            // below, keeps the arrays loaded so far and does not mark the bank unreadable.
            left -= 8;
            if (left < 0) break;
            // A size larger than the rest of the list or of the file is cut down rather than
            // rejected, so a truncated file still yields its whole records. This also bounds the
            // allocation in ReadRecords.
            if (static_cast<int64_t>(sub) > left) sub = static_cast<uint32_t>(left);
            if (static_cast<int64_t>(sub) > f.Left()) sub = static_cast<uint32_t>(f.Left());
            bool ok = true;
            if (IdIs(id, "phdr"))
                ok = ReadRecords(f, sub, PHDR);
            else if (IdIs(id, "pbag"))
                ok = ReadRecords(f, sub, PBAG);
            else if (IdIs(id, "pmod"))
                ok = ReadRecords(f, sub, PMOD, 1);
            else if (IdIs(id, "pgen"))
                ok = ReadRecords(f, sub, PGEN);
            else if (IdIs(id, "inst")) {
                // INSTEX entries also carry the resolved instrument, so they do not have the
                // file's layout. The records are read into plain sfInst first and their two fields
                // copied over.
                std::vector<sfInst> raw;
                ok = ReadRecords(f, sub, raw);
                INSTEX.clear();
                INSTEX.resize(raw.size());
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    std::memcpy(INSTEX[i].achInstName, raw[i].achInstName, 20);
                    INSTEX[i].wInstBagNdx = raw[i].wInstBagNdx;
                }
            } else if (IdIs(id, "ibag"))
                ok = ReadRecords(f, sub, IBAG);
            else if (IdIs(id, "imod"))
                ok = ReadRecords(f, sub, IMOD, 1);
            else if (IdIs(id, "igen"))
                ok = ReadRecords(f, sub, IGEN);
            else if (IdIs(id, "shdr"))
                ok = ReadRecords(f, sub, SHDR);
            else
                break; // a foreign sub-chunk ends the list
            if (!ok) break;
            left -= sub;
        }
    }
    // The last record is an end mark, not a preset: 129 phdr records give 128 presets. The maximum
    // covers a missing sub-chunk, where the subtraction would give -1.
    numPresets = std::max<int32_t>(0, static_cast<int32_t>(PHDR.size()) - 1);
    numInsts = std::max<int32_t>(0, static_cast<int32_t>(INSTEX.size()) - 1);
    FChanged = false;
}

// ---------------------------------------------------------------------------------------------
// Resolution.

void TSf2Riff::BuildPresets()
{
    // Instruments must be resolved before presets, because preset layers store pointers into
    // INSTEX. For the same reason INSTEX is not emptied with the raw arrays below, and must not
    // grow or be reassigned while Presets is in use.
    GetSampleData();
    GetInstruments();
    GetPresets();
    PMOD = {};
    PBAG = {};
    PGEN = {};
    // numPresets keeps its value, so GetPresets must not run again until PHDR and the other arrays
    // have been reloaded.
    PHDR = {};
    IBAG = {};
    IGEN = {};
    IMOD = {};
}

// Turns each header except the terminal one into an AllSamples entry at the same index. Headers
// without usable data keep their entry too, since dropping one would shift the indices that
// sampleID generators refer to.
void TSf2Riff::GetSampleData()
{
    const std::size_t count = SHDR.empty() ? 0 : SHDR.size() - 1;
    AllSamples.clear();
    AllSamples.resize(count);
    const bool wordOffsets = FileType != ftDls;
    // The chunk size is in bytes, while SoundFont headers count 16-bit samples, hence the division
    // by two. For DLS banks the end is not compared with this limit.
    const uint64_t chunkWords = static_cast<uint64_t>(std::max<int64_t>(0, SampleChunkSize)) / 2;
    bool romWarned = false;
    for (std::size_t i = 0; i < count; ++i) {
        const sfSample& h = SHDR[i];
        RSampleData& s = AllSamples[i];
        s.Indx = static_cast<uint16_t>(i);
        s.Name = NameFromField(h.achSampleName, 20);
        s.SampleType = h.sfSampleType;
        // The fields are unsigned, so an end before the start would wrap to a huge length; it
        // becomes 0 instead.
        const uint32_t length = h.dwEnd >= h.dwStart ? h.dwEnd - h.dwStart : 0;
        // ROM samples have no data in the file. Only their index, name, type and length are set;
        // the continue leaves offset, loop, rate and link at their initial values.
        if (h.sfSampleType > stRomLimit) {
            s.NumSamples = length;
            if (s.Name.find("!ROM: ") == std::string::npos) s.Name = "!ROM: " + s.Name;
            // One warning per bank is enough, however many ROM samples it contains.
            if (RomAlarm && !romWarned)
                Notices().Notice(TNoticeKind::Warning,
                                 "The SoundFont \"" + FileName +
                                     "\" contains ROM samples and will not perform as expected.");
            romWarned = true;
            continue;
        }
        // A sample must lie inside the sample chunk; a broken header leaves it silent.
        const bool outside = h.dwEnd < h.dwStart || (wordOffsets && h.dwEnd > chunkWords);
        const bool compressed = (h.sfSampleType & 0x10) != 0;
        if (outside || compressed) {
            LogLine("Sample " + s.Name + " has no usable data");
            s.NumSamples = 0;
        } else {
            s.NumSamples = length;
        }
        s.FileOfs = h.dwStart;
        if (FileType == ftDls) {
            s.Startloop = h.dwStartloop;
            s.Endloop = h.dwEndloop;
        } else {
            // File loop points count from the start of the sample chunk and are made relative to
            // the sample: start 1000 and loop start 1200 give 200. A loop point before the sample
            // becomes 0. DLS values are taken unchanged.
            s.Startloop = h.dwStartloop >= h.dwStart ? h.dwStartloop - h.dwStart : 0;
            s.Endloop = h.dwEndloop >= h.dwStart ? h.dwEndloop - h.dwStart : 0;
        }
        s.SampleRate = h.dwSampleRate;
        s.OriginalKey = h.byOriginalKey;
        s.Correction = h.shCorrection;
        // Types 0 and 1 have no partner sample, so whatever their link field contains is ignored.
        s.SampleLink = (h.sfSampleType == 0 || h.sfSampleType == 1) ? NoSampleLink : h.wSampleLink;
    }
    SHDR = {};
}

namespace {

// Generators [from, to) of a bag, clamped to the array.
struct GenRange
{
    std::size_t from = 0, to = 0;
};

// Handles index pairs that run backwards or past the array: (10, 14) in an array of 12 gives [10,
// 12), and (10, 5) gives an empty range. Callers can therefore loop over the result without
// further checks.
GenRange BagRange(std::size_t thisNdx, std::size_t nextNdx, std::size_t arraySize)
{
    GenRange g;
    g.from = std::min(thisNdx, arraySize);
    g.to = std::min(std::max(nextNdx, g.from), arraySize);
    return g;
}

bool HasGenerator(const std::vector<sfGenList>& gensArr, GenRange g, int gen)
{
    for (std::size_t i = g.from; i < g.to; ++i)
        if (gensArr[i].sfGenOper == gen) return true;
    return false;
}

// Fills the slots from a bag's generators; returns the number of generators kept.
uint16_t FillSlots(TGenSlots& slots, const std::vector<sfGenList>& gensArr, GenRange g, bool dropFullVelRange)
{
    slots = {};
    int count = static_cast<int>(g.to - g.from);
    for (std::size_t i = g.from; i < g.to; ++i) {
        const int oper = gensArr[i].sfGenOper;
        // Unknown numbers would index past the slots.
        if (oper >= NumGenerators) {
            --count;
            continue;
        }
        int16_t amount = gensArr[i].genAmount.shAmount;
        // A velocity range of 0 to 127 restricts nothing, so its slot stays unset. The upper end
        // is capped first, which makes 0 to 255 count as full too, while 64 to 200 is stored as 64
        // to 127.
        if (dropFullVelRange && oper == gens::velRange) {
            uint8_t lo = RangeLo(amount), hi = std::min<uint8_t>(RangeHi(amount), 127);
            amount = PackRange(lo, hi);
            if (lo == 0 && hi == 127) {
                --count;
                continue;
            }
        }
        TGenSlot& slot = slots[static_cast<std::size_t>(oper)];
        if (slot.IsSet) --count;
        slot.IsSet = true;
        slot.Amount = amount;
    }
    return static_cast<uint16_t>(std::max(count, 0));
}

template <typename Mod> std::vector<Mod> CopyMods(const std::vector<Mod>& mods, GenRange m)
{
    return std::vector<Mod>(mods.begin() + static_cast<std::ptrdiff_t>(m.from),
                            mods.begin() + static_cast<std::ptrdiff_t>(m.to));
}

} // namespace

// Resolves each instrument's bags into SplitIGENs, with the global split at index 0 and the bags
// that follow it after that. Needs INSTEX to hold numInsts + 1 records, because a bag list ends
// where the next instrument's begins.
void TSf2Riff::GetInstruments()
{
    // IBAG holds a terminal record: real bags are 0 .. size-2.
    const std::size_t lastBag = IBAG.empty() ? 0 : IBAG.size() - 1;
    for (int a = 0; a < numInsts; ++a) {
        sfInstEX& ex = INSTEX[static_cast<std::size_t>(a)];
        RInstData& inst = ex.InstDat;
        inst.Indx = static_cast<uint16_t>(a);
        inst.Name = NameFromField(ex.achInstName, 20);
        inst.SplitIGENs.clear();

        // Both ends are limited to lastBag, so the lambdas below can read IBAG[b + 1] for any b in
        // the range. Decreasing indices give an instrument without bags.
        const std::size_t bagFrom = std::min<std::size_t>(ex.wInstBagNdx, lastBag);
        const std::size_t bagTo = std::min<std::size_t>(
            std::max<std::size_t>(INSTEX[static_cast<std::size_t>(a) + 1].wInstBagNdx, bagFrom), lastBag);
        const std::size_t bags = bagTo - bagFrom;

        auto bagGens = [&](std::size_t b) {
            return BagRange(IBAG[b].wInstGenNdx, IBAG[b + 1].wInstGenNdx, IGEN.size());
        };
        auto bagMods = [&](std::size_t b) {
            return BagRange(IBAG[b].wInstModNdx, IBAG[b + 1].wInstModNdx, IMOD.size());
        };

        // A first bag without a sampleID holds the defaults for the other splits. Otherwise an
        // empty split takes its place: three bags that all name a sample become four splits, but
        // three with a leading global bag stay three.
        bool firstIsGlobal = bags > 0 && !HasGenerator(IGEN, bagGens(bagFrom), gens::sampleID);
        if (!firstIsGlobal) inst.SplitIGENs.emplace_back(); // empty global split
        for (std::size_t b = bagFrom; b < bagTo; ++b) {
            RInstGenList& split = inst.SplitIGENs.emplace_back();
            split.numGens = FillSlots(split.Gens, IGEN, bagGens(b), true);
            split.Mods = CopyMods(IMOD, bagMods(b));
            split.numMods = static_cast<uint16_t>(split.Mods.size());
        }
        inst.numSplits = static_cast<uint16_t>(inst.SplitIGENs.size());
        // Only the global split is there, so the instrument has nothing to play.
        if (inst.numSplits == 1) LogLine("numSplits=1?");
    }
    if (INSTEX.empty()) INSTEX.emplace_back(); // the terminal record
}

// Works like GetInstruments one level up: bags become layers, layer 0 is the global one, and an
// instrument reference takes the place of the sample. PHDR must still hold its terminal record,
// which ends the last preset's bags.
void TSf2Riff::GetPresets()
{
    Presets.clear();
    Presets.resize(static_cast<std::size_t>(numPresets));
    const std::size_t lastBag = PBAG.empty() ? 0 : PBAG.size() - 1;
    for (int i = 0; i < numPresets; ++i) {
        const sfPresetHeader& h = PHDR[static_cast<std::size_t>(i)];
        RPresetData& p = Presets[static_cast<std::size_t>(i)];
        p.Owner = this;
        p.Preset = static_cast<uint8_t>(h.wPreset & 0xFF);
        // Bank numbers of 256 and more are taken as a bank select value with the high part above
        // bit 7: 16256 becomes 127. Smaller ones are kept, so the percussion bank 128 stays 128.
        p.Bank = static_cast<uint8_t>(h.wBank < 256 ? h.wBank : h.wBank >> 7);
        p.Name = NameFromField(h.achPresetName, 20);
        p.Changed = false;

        const std::size_t bagFrom = std::min<std::size_t>(h.wPresetBagNdx, lastBag);
        const std::size_t bagTo = std::min<std::size_t>(
            std::max<std::size_t>(PHDR[static_cast<std::size_t>(i) + 1].wPresetBagNdx, bagFrom), lastBag);
        // The preset keeps its place in Presets with no layers at all, not even a global one, so
        // code that reads layer 0 must check numLayers first.
        if (bagTo == bagFrom) {
            LogLine("Preset " + p.Name + " has no layers!");
            p.numLayers = 0;
            continue;
        }
        auto bagGens = [&](std::size_t b) {
            return BagRange(PBAG[b].wGenNdx, PBAG[b + 1].wGenNdx, PGEN.size());
        };
        auto bagMods = [&](std::size_t b) {
            return BagRange(PBAG[b].wModNdx, PBAG[b + 1].wModNdx, PMOD.size());
        };

        // A first bag that names an instrument is not global, so an empty layer goes in front to
        // keep index 0 reserved for it.
        if (HasGenerator(PGEN, bagGens(bagFrom), gens::instrument))
            p.Layers.emplace_back(); // synthetic global layer
        for (std::size_t b = bagFrom; b < bagTo; ++b) {
            RPresetLayersData& layer = p.Layers.emplace_back();
            layer.numGens = FillSlots(layer.Gens, PGEN, bagGens(b), false);
            layer.Mods = CopyMods(PMOD, bagMods(b));
            layer.numMods = static_cast<uint16_t>(layer.Mods.size());
            // Key and velocity limits are copied out of their slots; without the generator the
            // layer keeps its initial limits.
            if (layer.Gens[gens::keyRange].IsSet) {
                layer.KeyLo = RangeLo(layer.Gens[gens::keyRange].Amount);
                layer.KeyHi = RangeHi(layer.Gens[gens::keyRange].Amount);
            }
            if (layer.Gens[gens::velRange].IsSet) {
                layer.VelLo = RangeLo(layer.Gens[gens::velRange].Amount);
                layer.VelHi = RangeHi(layer.Gens[gens::velRange].Amount);
            }
            TGenSlot& instGen = layer.Gens[gens::instrument];
            if (instGen.IsSet) {
                // The amount is stored signed but the index is unsigned, so -1 reads as 65535 and
                // fails the range test instead of indexing before the array.
                const uint16_t index = static_cast<uint16_t>(instGen.Amount);
                if (index < numInsts) {
                    layer.InstIndex = static_cast<int16_t>(index);
                    layer.InstData = &INSTEX[index].InstDat;
                } else {
                    // A reference past the instruments would play something else or crash.
                    LogLine("Preset " + p.Name + ": instrument " + std::to_string(index) + " does not exist");
                    // Clearing the slot makes the layer look as if it named no instrument, in
                    // agreement with the index of -1.
                    instGen = {};
                    layer.InstIndex = -1;
                }
            }
        }
        p.numLayers = static_cast<uint16_t>(p.Layers.size());
    }
}

} // namespace banks
