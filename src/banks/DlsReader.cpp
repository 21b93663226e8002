// DLS reader: a recursive chunk walker that collects instruments, regions and waves, then the
// raw SoundFont arrays built from them.
#include "banks/DlsReader.h"

#include "banks/DlsCommon.h"
#include "banks/RiffSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace banks {

namespace {

// Reads a DLS file in one pass, then converts what it collected into raw SoundFont arrays. Walk
// appends an instrument or wave when its list opens, and Chunk fills in the last one appended, so
// file order decides which item a chunk belongs to. Regions of all instruments share one vector,
// in which each instrument owns a contiguous run. After a successful walk the sample headers are
// built first, because the instrument zones are written as differences from them; the presets then
// point at the instruments one to one.
constexpr std::size_t MaxItems = 65535; // regions and waves
constexpr std::size_t MaxNameText = 19;

using dls::ToAmount;

void Push(TGenPairs& gens, int oper, int16_t amount)
{
    sfInstGenList g{};
    g.sfGenOper = static_cast<uint16_t>(oper);
    g.genAmount.shAmount = amount;
    gens.push_back(g);
}

// Sustain level in tenths of a percent (times 65536) as centibels of attenuation.
bool SustainCentibels(int32_t scale, int16_t& cb)
{
    // Zero and negative levels have no logarithm, and the upper bound is 5250 times 65536; outside
    // the range cb is untouched and the caller adds no generator. Half level, 32768000, gives 60
    // centibels; full level, 65536000, gives 0, and anything above it is clamped to 0.
    if (scale < 1 || scale > 344064000) return false;
    const double v = std::nearbyint(-200.0 * std::log10(static_cast<double>(scale) / 65536000.0));
    cb = static_cast<int16_t>(std::clamp(v, 0.0, 1440.0));
    return true;
}

} // namespace

void AddBlock(const connblock_t& b, TGenPairs& gens)
{
    using namespace dlsconn;
    // The whole part of the 16.16 scale, cut toward zero: 98304 (1.5) gives 1 and -98304 gives -1.
    const int16_t value = ToAmount(b.scale / 65536);
    // The scale covers 128 keys while the SoundFont generator counts per key and with the opposite
    // sign, hence the division by 128 times 65536. A scale of 12800 in 16.16 form becomes -100.
    // Widening to 64 bits first keeps the negation from overflowing.
    const int16_t keyScaled = ToAmount(-(static_cast<int64_t>(b.scale) / 8388608));
    int16_t cb = 0;
    if (b.source > 9) return;
    switch (b.source) {
    case SrcNone:
        switch (b.dest) {
        case DstAttenuation:
            return Push(gens, gens::initialAttenuation, value);
        case DstPan:
            return Push(gens, gens::pan, value);
        case DstLfoFrequency:
            return Push(gens, gens::freqModLFO, value);
        case DstLfoStartDelay:
            return Push(gens, gens::delayModLFO, value);
        case DstVibFrequency:
            return Push(gens, gens::freqVibLFO, value);
        case DstVibStartDelay:
            return Push(gens, gens::delayVibLFO, value);
        case DstEg1Attack:
            return Push(gens, gens::attackVolEnv, value);
        case DstEg1Decay:
            return Push(gens, gens::decayVolEnv, value);
        case DstEg1Hold:
            return Push(gens, gens::holdVolEnv, value);
        case DstEg1Release:
            return Push(gens, gens::releaseVolEnv, value);
        case DstEg1Sustain:
            if (SustainCentibels(b.scale, cb)) Push(gens, gens::sustainVolEnv, cb);
            return;
        case DstEg2Attack:
            return Push(gens, gens::attackModEnv, value);
        case DstEg2Decay:
            return Push(gens, gens::decayModEnv, value);
        case DstEg2Hold:
            return Push(gens, gens::holdModEnv, value);
        case DstEg2Release:
            return Push(gens, gens::releaseModEnv, value);
        case DstEg2Sustain:
            // Zero has no logarithm, so it is written directly as 1440, the most SustainCentibels
            // can return.
            if (b.scale == 0) return Push(gens, gens::sustainModEnv, 1440);
            if (SustainCentibels(b.scale, cb)) Push(gens, gens::sustainModEnv, cb);
            return;
        case DstFilterCutoff:
            return Push(gens, gens::initialFilterFc, value);
        case DstFilterQ:
            return Push(gens, gens::initialFilterQ, value);
        default:
            return;
        }
    case SrcLfo:
        // Only the direct connection has a generator here; one that is scaled by a controller is
        // dropped. The vibrato source follows the same rule.
        if (b.ctrl != 0) return;
        if (b.dest == DstAttenuation) return Push(gens, gens::modLfoToVolume, value);
        if (b.dest == DstPitch) return Push(gens, gens::modLfoToPitch, value);
        return;
    case SrcKeyOnVelocity:
        // SoundFont has no standard generator for velocity acting on attack time, so the amounts
        // travel in two generator numbers the standard leaves unused.
        if (b.dest == DstEg1Attack) return Push(gens, gens::unused18, value);
        if (b.dest == DstEg2Attack) return Push(gens, gens::unused19, value);
        return;
    case SrcKeyNumber:
        if (b.dest == DstEg1Hold) return Push(gens, gens::keynumToVolEnvHold, keyScaled);
        if (b.dest == DstEg1Decay) return Push(gens, gens::keynumToVolEnvDecay, keyScaled);
        if (b.dest == DstEg2Hold) return Push(gens, gens::keynumToModEnvHold, keyScaled);
        if (b.dest == DstEg2Decay) return Push(gens, gens::keynumToModEnvDecay, keyScaled);
        if (b.dest == DstPitch) return Push(gens, gens::scaleTuning, value);
        return;
    case SrcEg2:
        if (b.dest == DstPitch) Push(gens, gens::modEnvToPitch, value);
        return;
    case SrcVibrato:
        if (b.ctrl != 0) return;
        if (b.dest == DstAttenuation) return Push(gens, gens::vibLfoToVolume, value);
        if (b.dest == DstPitch) return Push(gens, gens::vibLfoToPitch, value);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------

int ReadDlsBank(const std::string& fileName, TSf2Riff& bank)
{
    // A new reader for each call, so nothing collected from one file can reach the next.
    TDLSFile reader;
    return reader.ReadFile(fileName, bank);
}

// Returns before touching the bank when the file is missing. Past that point the INFO texts are
// cleared and refilled during the walk, but the counts and raw arrays are replaced only once the
// walk has succeeded.
int TDLSFile::ReadFile(const std::string& filename, TSf2Riff& bank)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec)) return rdMissing;
    Sf2 = &bank;
    dls::ClearInfoTexts(bank);
    instruments.clear();
    region.clear();
    sample.clear();

    TRiffSource src;
    if (!src.Open(filename)) return rdNoStream;
    TListStack stack;
    // fd and lists borrow the two locals above and are reset right after the walk, so Chunk and
    // the methods it calls may run only from inside Walk.
    fd = &src;
    lists = &stack;

    uint32_t formType = 0;
    uint64_t end = 0;
    int rc = ReadRiffHeader(src, formType, end);
    if (rc != rdOk) return rc;
    // The form type goes on the stack as the outermost list, which is how Chunk recognises
    // top-level chunks. The walk starts at 12, behind the RIFF tag, the size and the form type.
    stack.Push(formType);
    rc = Walk(12, end);
    fd = nullptr;
    lists = nullptr;
    if (rc != rdOk) {
        LogLine("DLS Error");
        return rc;
    }

    bank.numInsts = static_cast<int32_t>(instruments.size());
    bank.numPresets = bank.numInsts;
    CreateSHDR();
    CreateIgensImods();
    CreatePresets();
    // Bag and generator indexes of the raw records are 16-bit.
    if (bank.IBAG.size() > 65535 || bank.IGEN.size() > 65535 || bank.PGEN.size() > 65535) {
        // The builders cut indexes to 16 bits while they ran, so beyond this limit some have
        // already wrapped (65536 is stored as 0) and the arrays must not be used. PBAG needs no
        // test of its own, as it always has the length of PGEN.
        LogLine("DLS Error");
        return rdMalformed;
    }
    bank.INAM = dls::FileStemOf(filename);
    return rdOk;
}

int TDLSFile::Walk(uint64_t pos, uint64_t end)
{
    auto openList = [this](uint32_t type) {
        if (type == FourCC("ins ")) {
            if (instruments.size() >= MaxItems) return int(rdMalformed);
            // Regions read from now on belong to this instrument. If five were collected before
            // it, its run starts at index 5, and numSplits grows with each region header.
            instruments.emplace_back().firstSplits = static_cast<int>(region.size());
        }
        // A wave starts with its list: its chunks may come in any order.
        if (type == FourCC("wave") || type == FourCC("WAVE")) {
            if (sample.size() >= MaxItems) return int(rdMalformed);
            sample.emplace_back();
        }
        return int(rdOk);
    };
    auto chunk = [this](uint32_t id, uint64_t at, uint64_t size) { return Chunk(id, at, size); };
    return WalkChunks(*fd, *lists, pos, end, openList, chunk);
}

// Null until the current instrument has a region of its own. Without the firstSplits test, a link
// or articulation arriving early would change the last region of the previous instrument. The
// pointer is valid until the region vector grows.
TDLSFile::REGION_t* TDLSFile::CurrentRegion()
{
    if (instruments.empty() || region.empty()) return nullptr;
    if (static_cast<int>(region.size()) <= instruments.back().firstSplits) return nullptr;
    return &region.back();
}

TDLSFile::intrument_t* TDLSFile::CurrentInstrument()
{
    return instruments.empty() ? nullptr : &instruments.back();
}

int TDLSFile::ReadWsmp(uint64_t pos, uint64_t size, TWaveLoop& out)
{
    dls::TWsmpData w;
    if (int rc = dls::ReadWsmp(*fd, pos, size, w)) return rc;
    out.present = true;
    out.unity = w.unity;
    // Keeps the tuning within a signed byte, because CreateSHDR stores it in the 8-bit correction
    // of the sample header.
    out.fineTune = std::clamp<int16_t>(w.fineTune, -127, 127);
    out.gain = w.gain;
    out.hasloop = w.hasloop;
    if (w.hasloop) {
        out.loopStart = w.loopStart;
        // Start plus length, so the end is one past the last looped value: start 100 and length 50
        // give 150.
        out.loopEnd = w.loopStart + w.loopLen;
    }
    return rdOk;
}

int TDLSFile::ReadConnections(uint64_t pos, uint64_t size)
{
    uint8_t h[8];
    if (size < 8) return rdMalformed;
    if (int rc = fd->ReadAt(pos, h, 8)) return rc;
    const uint32_t headSize = std::max<uint32_t>(GetLe32(h), 8);
    const uint64_t count = GetLe32(h + 4);
    // Checked by division before anything is allocated, so a huge count cannot ask for more memory
    // than the chunk accounts for. A 32-byte chunk with an 8-byte header holds at most two blocks;
    // a count of 3 is refused.
    if (headSize > size || count > (size - headSize) / 12) return rdMalformed;
    std::vector<uint8_t> raw(static_cast<std::size_t>(count * 12));
    if (int rc = fd->ReadAt(pos + headSize, raw.data(), raw.size())) return rc;

    intrument_t* inst = CurrentInstrument();
    if (!inst) return rdOk;
    std::vector<connblock_t>* target = &inst->blocks;
    // Drum regions keep their own articulation. For other instruments all blocks, even from a list
    // inside a region, are gathered on the instrument and become its global zone. The drum flag
    // comes from "insh", so that chunk has to be read before the articulation. Drum blocks that
    // arrive before the first region are dropped.
    if (inst->IsDrum()) {
        REGION_t* r = CurrentRegion();
        if (!r) return rdOk;
        target = &r->blocks;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = raw.data() + 12 * i;
        target->push_back({GetLe16(p), GetLe16(p + 2), GetLe16(p + 4), GetLe16(p + 6),
                           static_cast<int32_t>(GetLe32(p + 8))});
    }
    return rdOk;
}

// Dispatches on the innermost open list, then on the chunk id. Unknown chunks are accepted and
// ignored, while a known chunk of the wrong size stops the reading with rdMalformed. A chunk whose
// owner does not exist is skipped without an error.
int TDLSFile::Chunk(uint32_t id, uint64_t pos, uint64_t size)
{
    const uint32_t list = lists->Type();
    int rc = rdOk;
    uint8_t b[64] = {};

    if (list == FourCC("DLS ")) {
        if (id == FourCC("colh")) {
            if (size < 4) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 4)) != rdOk) return rc;
            numprogs = GetLe32(b);
            // Only a hint: the count comes from the file, so it is capped to avoid a huge
            // allocation, and the vector still grows past 1024 when more instruments follow.
            instruments.reserve(std::min<uint32_t>(numprogs, 1024));
        }
        return rdOk; // "ptbl" and "vers" carry nothing the bank uses
    }
    if (list == FourCC("ins ") && id == FourCC("insh")) {
        if (size != 12) return rdMalformed;
        if ((rc = fd->ReadAt(pos, b, 12)) != rdOk) return rc;
        intrument_t* inst = CurrentInstrument();
        if (!inst) return rdOk;
        inst->bankLo = GetLe16(b + 4);
        inst->bankHi = GetLe16(b + 6);
        inst->progrm = GetLe32(b + 8);
        return rdOk;
    }
    if (list == FourCC("rgn ") || list == FourCC("rgn2")) {
        if (id == FourCC("rgnh")) {
            // Only the first 8 bytes, the key and velocity ranges, are used; the length of the
            // rest may vary.
            if (size < 8 || size >= 15) return rdMalformed;
            if (region.size() >= MaxItems) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 8)) != rdOk) return rc;
            if (!CurrentInstrument()) return rdOk;
            REGION_t& r = region.emplace_back();
            r.keyLo = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b), 127));
            r.keyHi = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 2), 127));
            r.velLo = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 4), 127));
            r.velHi = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 6), 127));
            // Must go together with the append above: firstSplits and numSplits are all that tells
            // CreateIgensImods which regions belong to the instrument.
            ++CurrentInstrument()->numSplits;
            return rdOk;
        }
        if (id == FourCC("wlnk")) {
            if (size != 12) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 12)) != rdOk) return rc;
            // Used directly as an index into the collected waves. They may not have been read yet,
            // so its range is checked only in CreateIgensImods; a region without this chunk keeps
            // -1.
            if (REGION_t* r = CurrentRegion()) r->sampleIx = static_cast<int32_t>(GetLe32(b + 8));
            return rdOk;
        }
        if (id == FourCC("wsmp")) {
            TWaveLoop w;
            if ((rc = ReadWsmp(pos, size, w)) != rdOk) return rc;
            if (REGION_t* r = CurrentRegion()) {
                r->root = w.unity;
                r->fineTune = w.fineTune;
                r->dBgain = w.gain;
                r->hasloop = w.hasloop;
                r->loopStart = w.loopStart;
                r->loopEnd = w.loopEnd;
                // Stops CreateIgensImods from replacing these values with those of the wave.
                r->wsmpDone = true;
            }
            return rdOk;
        }
        return rdOk;
    }
    if (list == FourCC("lart") || list == FourCC("lar2")) {
        if (id == FourCC("art1") || id == FourCC("art2")) return ReadConnections(pos, size);
        return rdOk;
    }
    if (list == FourCC("wave") || list == FourCC("WAVE")) {
        if (id == FourCC("fmt ")) {
            if (size < 16 || size >= 19) return rdMalformed;
            if (sample.empty()) return rdOk;
            if ((rc = fd->ReadAt(pos, b, 16)) != rdOk) return rc;
            WAVE_t& w = sample.back();
            w.formatTag = GetLe16(b);
            w.chan = GetLe16(b + 2);
            w.rate = GetLe32(b + 4);
            w.bits = GetLe16(b + 14);
            return rdOk;
        }
        if (sample.empty()) return rdOk;
        WAVE_t& w = sample.back();
        if (id == FourCC("data")) {
            // Only the place of the data is kept. CreateSHDR turns it into the start and end of
            // the sample header.
            w.dataPos = pos;
            w.dataBytes = size;
            return rdOk;
        }
        if (id == FourCC("smpl")) {
            // The fixed part takes 36 bytes and one loop record 24, so 60 bytes hold exactly one
            // loop. The bound also keeps the read inside the 64-byte buffer.
            if (size > 60 || size < 36) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, static_cast<std::size_t>(size))) != rdOk) return rc;
            w.hasSmpl = true;
            w.smplUnity = static_cast<uint8_t>(std::min<uint32_t>(GetLe32(b + 12), 127));
            w.smplFraction = GetLe32(b + 16);
            // A loop count alone is not enough; the whole record has to be there, otherwise the
            // loop fields would be read from the zeroed rest of the buffer.
            w.smplLoop = GetLe32(b + 28) > 0 && size >= 60;
            if (w.smplLoop) {
                w.smplStart = GetLe32(b + 36 + 8);
                w.smplEnd = GetLe32(b + 36 + 12);
            }
            return rdOk;
        }
        if (id == FourCC("wsmp")) return ReadWsmp(pos, size, w.wsmp);
        return rdOk;
    }
    if (list == FourCC("INFO")) {
        std::string text;
        // The list around INFO decides what INAM names: an instrument or a wave. Any other INAM,
        // the collection's own included, is read and dropped, since the bank is named after the
        // file.
        const uint32_t owner = lists->Type(1);
        if (id == FourCC("INAM")) {
            if ((rc = fd->ReadText(pos, size, MaxNameText, text)) != rdOk) return rc;
            if (owner == FourCC("ins ") && CurrentInstrument()) CurrentInstrument()->name = text;
            if ((owner == FourCC("wave") || owner == FourCC("WAVE")) && !sample.empty())
                sample.back().name = text;
            return rdOk;
        }
        // These texts go to the bank whichever list encloses the INFO, so the last one read stays.
        return dls::ReadInfoText(*fd, *Sf2, id, pos, size);
    }
    return rdOk;
}

// ---------------------------------------------------------------------------------------------
// Building the raw arrays.

void TDLSFile::CreateSHDR()
{
    // One header per wave in the same order, so a region's sampleIx indexes both sample and SHDR.
    // The terminal "EOS" header comes on top of that.
    auto& shdr = Sf2->SHDR;
    shdr.clear();
    for (const WAVE_t& w : sample) {
        sfSample h{};
        Str30Copy(h.achSampleName, w.name);
        h.dwSampleRate = w.rate;
        // A byte position in the file, saturated at 32 bits.
        h.dwStart = static_cast<uint32_t>(std::min<uint64_t>(w.dataPos, UINT32_MAX));
        // Only 16-bit PCM is stored as the engine reads it; other widths stay silent.
        const bool playable = w.bits == 16 && (w.formatTag == 1 || w.formatTag == 0xFFFE);
        if (!playable) LogLine("DLS wave " + w.name + ": " + std::to_string(w.bits) + "-bit data not played");
        // dwEnd is the start plus a count of 16-bit values, not a byte position: 400 bytes at 1000
        // give 1000 to 1200. Stereo data count the values of both channels. An unplayable wave
        // gets no values, so its start and end are equal, but it keeps its header and the indexes
        // of later waves do not shift.
        const uint64_t values = playable ? w.dataBytes / 2 : 0;
        h.dwEnd = static_cast<uint32_t>(std::min<uint64_t>(h.dwStart + values, UINT32_MAX));
        h.byOriginalKey = 60;
        // "smpl" wins over "wsmp" when a wave has both. Loop points are copied as they are,
        // counted from the start of the wave and not shifted by dwStart.
        if (w.hasSmpl) {
            if (w.smplLoop) {
                h.dwStartloop = w.smplStart;
                h.dwEndloop = w.smplEnd;
            }
            h.byOriginalKey = w.smplUnity;
            h.shCorrection = static_cast<int8_t>(w.smplFraction <= 100 ? w.smplFraction : 0);
        } else if (w.wsmp.present) {
            if (w.wsmp.hasloop) {
                h.dwStartloop = w.wsmp.loopStart;
                h.dwEndloop = w.wsmp.loopEnd;
            }
            h.byOriginalKey = w.wsmp.unity;
            h.shCorrection = static_cast<int8_t>(w.wsmp.fineTune);
        }
        h.wSampleLink = 0;
        h.sfSampleType = w.chan == 2 ? stStereoInterleaved : stMono;
        shdr.push_back(h);
    }
    sfSample eos{};
    Str30Copy(eos.achSampleName, "EOS");
    shdr.push_back(eos);
}

void TDLSFile::CreateIgensImods()
{
    // Needs the finished SHDR. Every zone is one bag holding the index of its first generator; it
    // ends where the next bag starts, which is why terminal records close the arrays.
    auto& igen = Sf2->IGEN;
    auto& ibag = Sf2->IBAG;
    auto& inst = Sf2->INSTEX;
    igen.clear();
    ibag.clear();
    Sf2->IMOD.clear();
    inst.clear();
    inst.resize(instruments.size() + 1);

    auto addBag = [&](const TGenPairs& gens) {
        // The index is taken before the generators are appended. IMOD stays empty, so the
        // modulator index is 0 throughout.
        ibag.push_back({static_cast<uint16_t>(igen.size()), 0});
        igen.insert(igen.end(), gens.begin(), gens.end());
    };
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        const intrument_t& in = instruments[i];
        Str30Copy(inst[i].achInstName, in.name);
        inst[i].wInstBagNdx = static_cast<uint16_t>(ibag.size());
        // The global zone is written even when it has no generators. An instrument with two valid
        // regions therefore takes bags 0, 1 and 2, and the next starts at 3. Drum instruments get
        // no global zone; their blocks are repeated into the region zones below.
        if (!in.IsDrum()) {
            TGenPairs global;
            for (const connblock_t& b : in.blocks)
                AddBlock(b, global);
            addBag(global);
        }
        const int from = std::clamp(in.firstSplits, 0, static_cast<int>(region.size()));
        const int to = std::clamp(from + in.numSplits, from, static_cast<int>(region.size()));
        for (int r = from; r < to; ++r) {
            // A copy, because the fallback below fills in wave values that must not alter the
            // collected region.
            REGION_t rg = region[static_cast<std::size_t>(r)];
            if (rg.sampleIx < 0 || static_cast<std::size_t>(rg.sampleIx) >= sample.size()) {
                LogLine("DLS region without a wave in " + in.name);
                // A skipped region adds no bag. Later indexes stay right because they come from
                // the current array sizes, not from region numbers.
                continue;
            }
            const WAVE_t& w = sample[static_cast<std::size_t>(rg.sampleIx)];
            const sfSample& sh = Sf2->SHDR[static_cast<std::size_t>(rg.sampleIx)];
            if (!rg.wsmpDone) {
                // A region without its own sample parameters takes the wave's.
                if (w.wsmp.present) {
                    rg.root = w.wsmp.unity;
                    rg.fineTune = w.wsmp.fineTune;
                    rg.dBgain = w.wsmp.gain;
                    rg.hasloop = w.wsmp.hasloop;
                    rg.loopStart = w.wsmp.loopStart;
                    rg.loopEnd = w.wsmp.loopEnd;
                } else if (w.hasSmpl) {
                    rg.root = w.smplUnity;
                    rg.hasloop = w.smplLoop;
                    rg.loopStart = w.smplStart;
                    rg.loopEnd = w.smplEnd;
                }
            }
            TGenPairs g;
            if (in.IsDrum())
                for (const connblock_t& b : rg.blocks)
                    AddBlock(b, g);
            auto put = [&g](int oper, int16_t amount) { Push(g, oper, amount); };
            put(gens::sampleID, static_cast<int16_t>(rg.sampleIx));
            if (rg.keyLo != 0 || rg.keyHi != 127) put(gens::keyRange, PackRange(rg.keyLo, rg.keyHi));
            if (rg.velLo != 0 || rg.velHi != 127) put(gens::velRange, PackRange(rg.velLo, rg.velHi));
            // Written only when it differs from the key in the sample header, which applies
            // otherwise. The ranges above are likewise left out when they cover everything.
            if (rg.root != sh.byOriginalKey) put(gens::overridingRootKey, rg.root);
            if (rg.fineTune != 0) put(gens::fineTune, rg.fineTune);
            if (rg.dBgain != 0) put(gens::initialAttenuation, ToAmount(rg.dBgain));
            put(gens::sampleModes, rg.hasloop ? 1 : 0);
            if (rg.hasloop) {
                // SoundFont zones move the loop points of the sample header instead of setting
                // their own. For a header without a loop those points are 0, so the offset is the
                // whole position.
                const int64_t ds = static_cast<int64_t>(rg.loopStart) - sh.dwStartloop;
                const int64_t de = static_cast<int64_t>(rg.loopEnd) - sh.dwEndloop;
                // Split into a remainder and a count of 32768 steps to fit 16-bit amounts: 40000
                // becomes 7232 and 1. Both parts are cut toward zero and share the sign, so -40000
                // becomes -7232 and -1.
                put(gens::startloopAddrsOffset, ToAmount(ds % 32768));
                if (ds / 32768 != 0) put(gens::startloopAddrsCoarseOffset, ToAmount(ds / 32768));
                put(gens::endloopAddrsOffset, ToAmount(de % 32768));
                if (de / 32768 != 0) put(gens::endloopAddrsCoarseOffset, ToAmount(de / 32768));
            }
            addBag(g);
        }
    }
    // The terminal instrument marks the end of the last real one's bags, and the terminal bag
    // marks the end of the last zone's generators.
    inst.back().wInstBagNdx = static_cast<uint16_t>(ibag.size());
    Str30Copy(inst.back().achInstName, "EOI");
    ibag.push_back({static_cast<uint16_t>(igen.size()), 0});
    igen.push_back(sfInstGenList{});
}

void TDLSFile::CreatePresets()
{
    // Preset j has the single bag j with the single generator j, which names instrument j, so one
    // index serves all the arrays. Reordering one of them alone would break the links.
    auto& phdr = Sf2->PHDR;
    auto& pbag = Sf2->PBAG;
    auto& pgen = Sf2->PGEN;
    phdr.clear();
    pbag.clear();
    pgen.clear();
    Sf2->PMOD.clear();
    for (std::size_t j = 0; j < instruments.size(); ++j) {
        const intrument_t& in = instruments[j];
        sfPresetHeader h{};
        Str30Copy(h.achPresetName, in.name);
        h.wPreset = static_cast<uint16_t>(in.progrm & 0x7F);
        // Drum instruments all go to bank 128. Others take bits 8 to 14 of bankLo and ignore its
        // low byte: 0x0203 gives bank 2.
        h.wBank = in.IsDrum() ? 128 : static_cast<uint16_t>((in.bankLo >> 8) & 0x7F);
        h.wPresetBagNdx = static_cast<uint16_t>(j);
        phdr.push_back(h);
        pbag.push_back({static_cast<uint16_t>(j), 0});
        sfGenList g{};
        g.sfGenOper = gens::instrument;
        g.genAmount.wAmount = static_cast<uint16_t>(j);
        pgen.push_back(g);
    }
    sfPresetHeader eop{};
    Str30Copy(eop.achPresetName, "EOP");
    eop.wPreset = 255;
    eop.wBank = 255;
    // The bag index one past the last preset, so the last preset's zones end here as they do for
    // the others.
    eop.wPresetBagNdx = static_cast<uint16_t>(instruments.size());
    phdr.push_back(eop);
    pbag.push_back({static_cast<uint16_t>(pgen.size()), 0});
    pgen.push_back(sfGenList{});
}

} // namespace banks
