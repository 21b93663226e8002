// GIGA reader: the DLS chunk walk with the GigaSampler chunks, dimension-region expansion, zone
// ranges, and resolved samples, instruments and presets.
#include "banks/GigaReader.h"

#include "banks/DlsCommon.h"
#include "banks/ReaderSupport.h"
#include "banks/RiffSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace banks {

namespace {

// One "ins " list beyond this makes the whole read fail as malformed. The limit also keeps
// instrument indices within the 16-bit fields that the preset layers use.
constexpr std::size_t MaxInstruments = 128;
// Keeps every sample index within the 16-bit Indx field.
constexpr std::size_t MaxSamples = 65535;

using dls::ToAmount;

// numGens counts distinct generators, so setting the same one twice replaces the amount without
// raising the count.
void PutGen(RInstGenList& split, int gen, int64_t amount)
{
    TGenSlot& slot = split.Gens[static_cast<std::size_t>(gen)];
    if (!slot.IsSet) ++split.numGens;
    slot = {true, ToAmount(amount)};
}

// A frequency stored as 16.16 absolute cents as cents above 8.176 Hz.
int32_t LfoCents(uint32_t word)
{
    // The integer division comes first and drops the fraction: a high word of 4000 gives 4000 -
    // 3637.674, rounded to 362. The clamp keeps the result within a 16-bit generator amount.
    const double v = std::nearbyint(static_cast<int32_t>(word) / 65536 - 3637.674);
    return static_cast<int32_t>(std::clamp(v, -32768.0, 32767.0));
}

// Tells whether an envelope time exceeds 2 ms: -10758 timecents pass, -10759 do not.
// CreateInstruments writes no generator for times that fail, which leaves them at the default.
bool LongerThanShortest(int32_t timecents)
{
    return std::pow(2.0, timecents / 1200.0) > 0.002;
}

// Selects the dimensions whose zones divide the value range 0 to 127. Velocity (130) is left out
// because ResolveZones gives it its own upper limit first.
bool IsControllerDim(int code)
{
    return (code >= 1 && code <= 127) || code == 131 || code == 136 || code >= 138;
}

// These numbers repeat values of TGigaDimCode in the view's header, and the two must stay equal
// because the view interprets the dimtype stored here.
constexpr int DimStereo = 128, DimVelocity = 130, DimAftertouch = 131, DimKeyboard = 133, DimRoundRobin = 134;

} // namespace

// Codes below 128 are MIDI controller numbers. One without a name comes back as its digits, so 7
// gives "7" and the result is never empty.
std::string GetDimensionString(int code)
{
    switch (code) {
    case 0:
        return "None";
    case 1:
        return "Modulation wheel";
    case 2:
        return "Breath";
    case 4:
        return "Foot pedal";
    case 5:
        return "Portamento time";
    case 12:
        return "Effect 1";
    case 13:
        return "Effect 2";
    case 16:
        return "Gen. purpose 1";
    case 17:
        return "Gen. purpose 2";
    case 18:
        return "Gen. purpose 3";
    case 19:
        return "Gen. purpose 4";
    case 48:
        return "Gen. purpose 5";
    case 49:
        return "Gen. purpose 6";
    case 50:
        return "Gen. purpose 7";
    case 51:
        return "Gen. purpose 8";
    case 64:
        return "Sustain pedal";
    case 65:
        return "Portamento";
    case 66:
        return "Sostenuto pedal";
    case 67:
        return "Soft pedal";
    case 91:
        return "Effect 1 depth";
    case 92:
        return "Effect 2 depth";
    case 93:
        return "Effect 3 depth";
    case 94:
        return "Effect 4 depth";
    case 95:
        return "Effect 5 depth";
    case 128:
        return "Stereo channel";
    case 129:
        return "Layer";
    case 130:
        return "Velocity";
    case 131:
        return "Channel aftertouch";
    case 132:
        return "Release trigger";
    case 133:
        return "Keyboard (note)";
    case 134:
        return "Round robin";
    case 135:
        return "Random";
    case 136:
        return "Smart MIDI";
    case 137:
        return "Round robin KB";
    default:
        return std::to_string(code);
    }
}

int ReadGigaBank(const std::string& fileName, TSf2Riff& bank)
{
    TGIGAFile reader;
    return reader.ReadFile(fileName, bank);
}

// Works in two phases: the walk gathers raw instruments and samples in the reader, then the bank's
// lists are built from them. A failed walk returns before the second phase, so the bank's samples
// and presets are not rebuilt, though its info texts are already cleared.
int TGIGAFile::ReadFile(const std::string& filename, TSf2Riff& bank)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec)) return rdMissing;
    Sf2 = &bank;
    dls::ClearInfoTexts(bank);
    bank.INAM.clear();
    instruments.clear();
    samples.clear();
    samples.reserve(100);

    TRiffSource src;
    if (!src.Open(filename)) return rdNoStream;
    TListStack stack;
    // Both pointers refer to locals of this call and are valid only during the walk; they are
    // reset below so that none outlives its target.
    fd = &src;
    lists = &stack;
    uint32_t formType = 0;
    uint64_t end = 0;
    int rc = ReadRiffHeader(src, formType, end);
    if (rc == rdOk) {
        // The form type goes on the stack as the outermost list, which is how Chunk recognises
        // chunks that lie directly under "DLS ".
        stack.Push(formType);
        try {
            // The first chunk starts after the 12 bytes of RIFF tag, size and form type.
            rc = Walk(12, end);
        } catch (const std::exception& e) {
            LogLine(std::string("GIGA read error: ") + e.what());
            rc = rdNoStream;
        }
    }
    fd = nullptr;
    lists = nullptr;
    if (rc != rdOk) return rc;

    // The order matters: dropping instruments renumbers them, so it precedes the counts and every
    // stored index. The samples must exist before the instruments, whose splits are compared with
    // each sample's key and loop.
    SkipNullIntruments();
    bank.numInsts = static_cast<int32_t>(instruments.size());
    bank.numPresets = bank.numInsts;
    CreateAllSamples();
    CreateInstruments();
    // The fallbacks apply only when the file supplied no text of its own.
    if (bank.IPRD.empty()) bank.IPRD = "GigaSampler";
    if (bank.INAM.empty()) bank.INAM = dls::FileStemOf(filename);
    return rdOk;
}

// Lists and chunks arrive in file order, and the last element of instruments or samples is the one
// being filled. Opening a list appends the new element, so the chunks inside it find their target
// with back().
int TGIGAFile::Walk(uint64_t pos, uint64_t end)
{
    auto openList = [this](uint32_t type) {
        if (type == FourCC("ins ")) {
            if (instruments.size() >= MaxInstruments) return int(rdMalformed);
            instruments.emplace_back();
            // Without this reset, a region lacking its own header would inherit the key and
            // velocity ranges of the previous instrument's last region.
            haveBase = false;
        }
        if (type == FourCC("wave") || type == FourCC("WAVE")) {
            if (samples.size() >= MaxSamples) return int(rdMalformed);
            samples.emplace_back();
        }
        if (type == FourCC("3ewl"))
            ++dimCursor; // each articulation list belongs to the next dimension region
        return int(rdOk);
    };
    auto chunk = [this](uint32_t id, uint64_t at, uint64_t size) { return Chunk(id, at, size); };
    return WalkChunks(*fd, *lists, pos, end, openList, chunk);
}

// Finds the dimension region that the current "3ewl" list describes: with baseStart 8 and the
// third list open, it is regions[10]. It returns null before a "3lnk" was read and for surplus
// lists. The pointer is good only until regions grows again.
TGIGAFile::TREGION* TGIGAFile::CurrentDimRegion()
{
    if (instruments.empty() || baseStart < 0 || dimCursor < 1 || dimCursor > baseCount) return nullptr;
    auto& regions = instruments.back().regions;
    const std::size_t i = static_cast<std::size_t>(baseStart + dimCursor - 1);
    return i < regions.size() ? &regions[i] : nullptr;
}

// Expands one keyboard region into a region for each combination of dimension zones. The chunk
// holds 4 bytes, then 8 bytes per dimension, then a 4-byte wave index per combination.
int TGIGAFile::read3lnk(uint64_t pos, uint64_t size)
{
    if (instruments.empty()) return rdOk;
    const int numDims = version3 ? 8 : 5;
    const uint64_t head = 4 + 8ull * static_cast<uint64_t>(numDims);
    if (size < head) return rdMalformed;
    std::vector<uint8_t> b(static_cast<std::size_t>(head));
    if (int rc = fd->ReadAt(pos, b.data(), b.size())) return rc;

    TGigaDimDataArr dims{};
    std::array<uint8_t, 8> offsets{};
    int totalBits = 0;
    for (int d = 0; d < numDims; ++d) {
        const uint8_t* p = b.data() + 4 + 8 * d;
        const uint8_t bits = p[1];
        // A dimension without bits keeps its zeroed entry, and bitzones == 0 is the mark by which
        // later loops pass over it.
        if (bits == 0) continue;
        // Limiting the sum of bits to the number of dimensions bounds the expansion to 32
        // combinations, or 256 in version 3, before anything is allocated.
        if (bits > 8 || totalBits + bits > numDims) return rdMalformed;
        TGigaDimData& dd = dims[static_cast<std::size_t>(d)];
        dd.dimtype = p[0];
        dd.bitzones = static_cast<uint8_t>(1u << bits);
        dd.zones = p[4];
        if (dd.zones < dd.bitzones) LogLine("skip " + std::to_string(dd.bitzones - dd.zones) + " zones");
        // The dimension's zone number occupies these bits of the combination number, starting at
        // the sum of the bits before it.
        offsets[static_cast<std::size_t>(d)] = static_cast<uint8_t>(totalBits);
        totalBits += bits;
    }
    const int combos = 1 << totalBits;
    if (head + 4ull * static_cast<uint64_t>(combos) > size) return rdMalformed;
    std::vector<uint8_t> idx(4 * static_cast<std::size_t>(combos));
    if (int rc = fd->ReadAt(pos + head, idx.data(), idx.size())) return rc;

    auto& regions = instruments.back().regions;
    baseStart = static_cast<int>(regions.size());
    baseCount = combos;
    // Opening the first "3ewl" list raises the cursor to 1, so 0 means that no dimension region
    // has been reached yet.
    dimCursor = 0;
    for (int c = 0; c < combos; ++c) {
        TREGION r;
        r.Dims = dims;
        r.baseStart = baseStart;
        r.combo = c;
        r.bitOffset = offsets;
        for (int d = 0; d < 8; ++d) {
            TGigaDimData& dd = r.Dims[static_cast<std::size_t>(d)];
            if (dd.bitzones == 0) continue;
            // Levels count from 1. With a 1-bit dimension followed by a 2-bit one, the offsets are
            // 0 and 1, and combination 5 (binary 101) gets levels 2 and 3.
            dd.level =
                static_cast<uint8_t>(((c >> offsets[static_cast<std::size_t>(d)]) & (dd.bitzones - 1)) + 1);
        }
        const int32_t wave = static_cast<int32_t>(GetLe32(idx.data() + 4 * c));
        r.sampleIx = wave;
        // The values are copied now, so only a region header and "wsmp" read before this chunk
        // take effect here.
        if (wave >= 0 && haveBase) {
            r.keyLo = BaseRegion.keyLo;
            r.keyHi = BaseRegion.keyHi;
            r.velLo = BaseRegion.velLo;
            r.velHi = BaseRegion.velHi;
            r.dBgain = BaseRegion.dBgain;
            r.root = BaseRegion.root;
            r.fineTune3 = BaseRegion.fineTune3;
        }
        // Regions without a wave are stored as well: CurrentDimRegion and ResolveZones compute
        // positions from the combination number, and a gap would shift all that follow.
        regions.push_back(r);
    }
    return rdOk;
}

// Reads at most 160 bytes and assigns a field only when the chunk reaches its word, so a shorter
// chunk leaves the remaining fields at their defaults.
int TGIGAFile::read3ewa(uint64_t pos, uint64_t size)
{
    TREGION* r = CurrentDimRegion();
    if (!r) return rdOk;
    uint8_t b[160] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, sizeof b));
    if (int rc = fd->ReadAt(pos, b, n)) return rc;
    const std::size_t words = n / 4;
    auto w = [&](std::size_t i) { return i < words ? GetLe32(b + 4 * i) : 0u; };
    // The signed division keeps the high word and rounds towards zero: -32768 becomes 0, where a
    // right shift would give -1.
    auto s16 = [&](std::size_t i) { return static_cast<int32_t>(w(i)) / 65536; };
    if (words > 1) r->VibLFO = LfoCents(w(1));
    if (words > 3) r->ModLFOtoVol = s16(3);
    if (words > 4) r->VibLFOtoPitch = s16(4);
    if (words > 10) {
        r->EG1Attack = s16(7);
        r->EG1Decay = s16(8);
        r->EG1Sustain = s16(9);
        r->EG1Release = s16(10);
    }
    if (words > 12) r->ModLFO = LfoCents(w(12));
    if (words > 16) {
        r->EG2Attack = s16(13);
        r->EG2Decay = s16(14);
        r->EG2Sustain = s16(15);
        r->EG2Release = s16(16);
    }
    if (words > 19) r->ModLFOtoFc = static_cast<int32_t>(w(19));
    if (words > 27) {
        const uint32_t v = w(27);
        // One word carries two settings: bit 0 turns key tracking off, and the other low bits hold
        // the pan. Values up to 16384 lean to the positive side and larger ones to the negative:
        // 8192 gives 256, 24576 gives -256, in tenths of a percent.
        r->scaleTuning = (v & 1) ? 0 : 100;
        const int32_t pan = static_cast<int32_t>(v & 0xFFFE);
        if (pan == 0)
            r->Pan = 0;
        else if (pan <= 16384)
            r->Pan = std::min(pan / 32, 500);
        else
            r->Pan = std::max((16384 - pan) / 32, -500);
    }
    if (words > 29) r->EG2toPitch = static_cast<int32_t>(w(29) & 0xFF);
    if (words > 31) {
        const uint32_t vel = w(31) & 0xFF;
        // A value outside 1 to 127 leaves velUpper alone; while that is zero, ResolveZones divides
        // the velocities evenly.
        if (vel >= 1 && vel <= 127) r->velUpper = static_cast<uint8_t>(vel);
    }
    if (words > 33) {
        const int c = static_cast<int>(w(33) & 0xFF);
        // Bit 7 acts as the switch and the low seven bits as the amount: 255 gives 20000 Hz and
        // 192 gives 10079 Hz. At 128 or below no cutoff is set, and CreateInstruments then writes
        // no filter generators.
        if (c > 128) r->FilterFc = static_cast<int32_t>(std::nearbyint((c - 128) / 127.0 * 20000.0));
    }
    if (words > 34) {
        const int c = static_cast<int>(w(34) & 0xFF);
        if (c > 128) r->FilterFq = c - 128;
    }
    // The eight bytes from offset 140 need 148 bytes in all. ResolveZones takes them as the upper
    // zone limits in version 3.
    if (n >= 148) {
        char line[96];
        for (int i = 0; i < 8; ++i)
            r->upperLimits[static_cast<std::size_t>(i)] = b[140 + i];
        std::snprintf(line, sizeof line, "Limits = %d, %d, %d, %d, %d, %d, %d, %d", b[140], b[141], b[142],
                      b[143], b[144], b[145], b[146], b[147]);
        LogLine(line);
    }
    return rdOk;
}

// Chooses the meaning of a chunk by the list around it, since ids such as "wsmp" and "INAM" occur
// in several. Unknown chunks are accepted without being read. The buffer of 64 bytes covers the
// longest fixed read here, the 60 bytes of "smpl".
int TGIGAFile::Chunk(uint32_t id, uint64_t pos, uint64_t size)
{
    const uint32_t list = lists->Type();
    uint8_t b[64] = {};
    int rc = rdOk;

    if (list == FourCC("DLS ")) {
        if (id == FourCC("vers")) {
            if (size < 4) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 4)) != rdOk) return rc;
            // The version's high word: 3 marks a version-3 file with eight dimensions per region.
            Sf2->ifil.wMajor = GetLe16(b);
            Sf2->ifil.wMinor = GetLe16(b + 2);
            // The flag sets how many dimensions read3lnk expects and which limits ResolveZones
            // uses, so this chunk has to come before the first region.
            version3 = Sf2->ifil.wMinor == 3;
        }
        return rdOk;
    }
    if (list == FourCC("ins ") && id == FourCC("insh")) {
        // Opening the "ins " list has already appended the instrument that back() returns here.
        if (size != 12) return rdMalformed;
        if ((rc = fd->ReadAt(pos, b, 12)) != rdOk) return rc;
        intrument_t& in = instruments.back();
        in.bankLo = GetLe16(b + 4);
        in.bankHi = GetLe16(b + 6);
        in.progrm = GetLe32(b + 8);
        return rdOk;
    }
    if (list == FourCC("rgn ") || list == FourCC("rgn2")) {
        if (instruments.empty()) return rdOk;
        if (id == FourCC("rgnh")) {
            if (size < 12 || size > 14) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 8)) != rdOk) return rc;
            // Starts a fresh template for the region. Setting baseStart to -1 detaches the
            // articulation data from the previous region until the next "3lnk" is read.
            BaseRegion = TREGION{};
            BaseRegion.keyLo = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b), 127));
            BaseRegion.keyHi = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 2), 127));
            BaseRegion.velLo = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 4), 127));
            BaseRegion.velHi = static_cast<uint8_t>(std::min<uint16_t>(GetLe16(b + 6), 127));
            haveBase = true;
            baseStart = -1;
            baseCount = 0;
            dimCursor = 0;
            return rdOk;
        }
        if (id == FourCC("3lnk")) return read3lnk(pos, size);
        // Only the length is checked; the wave of each dimension region comes from the index table
        // in "3lnk".
        if (id == FourCC("wlnk")) return size == 12 ? rdOk : rdMalformed;
        if (id == FourCC("wsmp")) {
            TWsmp w;
            if ((rc = dls::ReadWsmp(*fd, pos, size, w)) != rdOk) return rc;
            // These reach the dimension regions through the copy in read3lnk, so they count only
            // when this chunk comes first.
            BaseRegion.root = w.unity;
            BaseRegion.fineTune3 = w.fineTune;
        }
        return rdOk;
    }
    if ((list == FourCC("lart") || list == FourCC("lar2")) && id == FourCC("3ewg")) {
        if (instruments.empty()) return rdOk;
        if (size < 12) return rdMalformed;
        if ((rc = fd->ReadAt(pos, b, 12)) != rdOk) return rc;
        intrument_t& in = instruments.back();
        in.EffectSend = GetLe16(b);
        in.Attenuation = static_cast<int32_t>(GetLe32(b + 2));
        in.FineTune4 = static_cast<int16_t>(GetLe16(b + 6));
        in.PitchbendRange = static_cast<int16_t>(GetLe16(b + 8));
        // One byte holds both the release flag in bit 0 and the low key above it: 0x49 means the
        // flag is set and the key is 36.
        in.PianoReleaseMode = (b[10] & 1) != 0;
        in.DimensionKeyRange_low = static_cast<uint8_t>(b[10] >> 1);
        in.DimensionKeyRange_high = b[11];
        return rdOk;
    }
    if (list == FourCC("3ewl")) {
        if (id == FourCC("3ewa")) return read3ewa(pos, size);
        if (id == FourCC("wsmp")) {
            TWsmp w;
            if ((rc = dls::ReadWsmp(*fd, pos, size, w)) != rdOk) return rc;
            // The chunk is parsed in full even when there is no region to receive it, so a
            // malformed one still ends the read.
            if (TREGION* r = CurrentDimRegion()) {
                r->root = w.unity;
                r->fineTune3 = w.fineTune;
                r->dBgain = w.gain;
                r->hasloop = w.hasloop;
                r->loopStart = w.loopStart;
                r->loopLen = w.loopLen;
                r->loopEnd = w.loopStart + w.loopLen;
                // Marks the region as having its own parameters, which stops CreateInstruments
                // from replacing them with the wave's.
                r->wsmpDone = true;
            }
        }
        return rdOk;
    }
    if (list == FourCC("wave") || list == FourCC("WAVE")) {
        if (id == FourCC("fmt ")) {
            if (size < 16 || size >= 19) return rdMalformed;
            if (samples.empty()) return rdOk;
            if ((rc = fd->ReadAt(pos, b, 16)) != rdOk) return rc;
            SAMPLE_t& s = samples.back();
            s.chan = GetLe16(b + 2);
            s.rate = GetLe32(b + 4);
            s.bits = GetLe16(b + 14);
            return rdOk;
        }
        if (samples.empty()) return rdOk;
        SAMPLE_t& s = samples.back();
        if (id == FourCC("data")) {
            // Only the position and length are noted; the audio data itself is not read during the
            // walk.
            s.offset = pos;
            s.bytes = size;
        } else if (id == FourCC("smpl")) {
            // The 60 bytes are the 36-byte header plus one loop record of 24 bytes. Any other
            // length ends the read as malformed.
            if (size != 60) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 60)) != rdOk) return rc;
            s.hasSmpl = true;
            s.smplUnity = static_cast<uint8_t>(std::min<uint32_t>(GetLe32(b + 12), 127));
            const uint32_t fraction = GetLe32(b + 16);
            // A fraction above 100 is taken as no correction, which also keeps the value within
            // the signed byte it is later stored in.
            s.smplFraction = fraction > 100 ? 0 : fraction;
            s.smplLoop = GetLe32(b + 28) > 0;
            s.smplStart = GetLe32(b + 44);
            s.smplEnd = GetLe32(b + 48);
        } else if (id == FourCC("wsmp")) {
            return dls::ReadWsmp(*fd, pos, size, s.wsmp);
        } else if (id == FourCC("ewav")) {
            if (size < 2) return rdMalformed;
            if ((rc = fd->ReadAt(pos, b, 2)) != rdOk) return rc;
            s.compressed = GetLe16(b) == 1;
        }
        return rdOk;
    }
    if (list == FourCC("INFO")) {
        std::string text;
        // "INFO" lists occur at several depths, so the list one level further out decides whether
        // the name belongs to an instrument, a wave or the whole bank.
        const uint32_t owner = lists->Type(1);
        if (id == FourCC("INAM")) {
            const bool inInstrument = owner == FourCC("ins ") && !instruments.empty();
            const bool inWave = (owner == FourCC("wave") || owner == FourCC("WAVE")) && !samples.empty();
            if ((rc = fd->ReadText(pos, size, (inInstrument || inWave) ? 19 : 128, text)) != rdOk) return rc;
            if (inInstrument)
                instruments.back().name = text;
            else if (inWave)
                samples.back().Name = text;
            else
                Sf2->INAM = text;
            return rdOk;
        }
        return dls::ReadInfoText(*fd, *Sf2, id, pos, size);
    }
    return rdOk; // "3gnl" and everything else: not used
}

// ---------------------------------------------------------------------------------------------

void TGIGAFile::SkipNullIntruments()
{
    // An instrument with no regions goes too, because all_of is true for an empty range.
    std::erase_if(instruments, [](const intrument_t& in) {
        return std::all_of(in.regions.begin(), in.regions.end(),
                           [](const TREGION& r) { return r.sampleIx < 0; });
    });
}

void TGIGAFile::CreateAllSamples()
{
    auto& all = Sf2->AllSamples;
    all.clear();
    all.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const SAMPLE_t& s = samples[i];
        RSampleData& r = all[i];
        r.Indx = static_cast<uint16_t>(i);
        r.Name = s.Name;
        // The offset field has 32 bits, so a position beyond 4 GiB is held at the largest value
        // instead of wrapping to a wrong place.
        r.FileOfs = static_cast<uint32_t>(std::min<uint64_t>(s.offset, UINT32_MAX));
        r.SampleRate = s.rate;
        const bool playable = (s.bits == 16 || s.bits == 24) && (s.chan == 1 || s.chan == 2) && !s.compressed;
        r.SmplSize = static_cast<uint8_t>(s.bits == 24 ? 3 : 2);
        if (s.compressed)
            LogLine("GIGA sample " + s.Name + " is compressed and stays silent");
        else if (!playable)
            LogLine("GIGA sample " + s.Name + " has a format that is not played");
        // Counts frames per channel: 6000 bytes of 24-bit stereo give 6000 / 3 / 2 = 1000. An
        // unplayable sample keeps its record with length 0, so that the wave indices in the
        // regions stay right. Testing playable first also prevents a division by zero channels.
        r.NumSamples = playable ? static_cast<uint32_t>(s.bytes / r.SmplSize / s.chan) : 0;
        // Loop and key are chosen separately, "smpl" before "wsmp". A "smpl" chunk without a loop
        // therefore still sets the key, while the loop may come from "wsmp".
        if (s.hasSmpl && s.smplLoop) {
            r.Startloop = s.smplStart;
            r.Endloop = s.smplEnd;
        } else if (s.wsmp.present && s.wsmp.hasloop) {
            r.Startloop = s.wsmp.loopStart;
            r.Endloop = s.wsmp.loopStart + s.wsmp.loopLen;
        }
        if (s.hasSmpl) {
            r.OriginalKey = s.smplUnity;
            r.Correction = static_cast<int8_t>(s.smplFraction);
        } else if (s.wsmp.present) {
            r.OriginalKey = s.wsmp.unity;
            r.Correction = static_cast<int8_t>(std::clamp<int16_t>(s.wsmp.fineTune, -128, 127));
        }
        r.SampleType = s.chan == 2 ? stStereoInterleaved : stMono;
        r.SampleLink = NoSampleLink;
    }
}

// A dimension region without sample parameters of its own plays with its wave's ("wsmp" or
// "smpl", which the sample already carries): unity note, fine tune, loop and gain. The region's
// "wsmp" only stands in for a wave that has neither.
void TGIGAFile::TakeWaveParameters(TREGION& r, const SAMPLE_t& wave, const RSampleData& s)
{
    if (!wave.wsmp.present && !wave.hasSmpl) return;
    r.root = s.OriginalKey;
    // The sample carries the wave's tuning in Correction, so repeating it in the split would apply
    // it twice.
    r.fineTune3 = 0;
    if (wave.wsmp.present) r.dBgain = wave.wsmp.gain;
    r.hasloop = (wave.hasSmpl && wave.smplLoop) || (wave.wsmp.present && wave.wsmp.hasloop);
    if (r.hasloop) {
        r.loopStart = s.Startloop;
        // For a sample loop from 1000 to 4999 this gives loopEnd 5000 and loopLen 4000, and
        // CreateInstruments subtracts 4999 + 1 again.
        r.loopEnd = s.Endloop + 1; // the split's loop offsets come out 0
        r.loopLen = r.loopEnd - r.loopStart;
    }
}

// Zone ranges of every dimension of every region of one instrument.
void TGIGAFile::ResolveZones(intrument_t& in)
{
    auto& regions = in.regions;
    auto neighbour = [&](const TREGION& r, int d) -> const TREGION* {
        // Subtracting one step of this dimension gives the combination with the next lower level
        // and all other levels equal. At offset 1, combination 5 leads to 3, which is level 3
        // going to level 2.
        const int c = r.combo - (1 << r.bitOffset[static_cast<std::size_t>(d)]);
        const int i = r.baseStart + c;
        return (c >= 0 && i >= 0 && static_cast<std::size_t>(i) < regions.size())
                   ? &regions[static_cast<std::size_t>(i)]
                   : nullptr;
    };
    // Regions are resolved in order, so a zone's lower neighbour is always done first.
    for (TREGION& r : regions) {
        for (int d = 0; d < 8; ++d) {
            TGigaDimData& dd = r.Dims[static_cast<std::size_t>(d)];
            if (dd.bitzones == 0) continue;
            const TREGION* prev = dd.level > 1 ? neighbour(r, d) : nullptr;
            // The -1 makes the first zone start at 0; each later one starts just above the upper
            // limit of its neighbour.
            const int prevHi = prev ? prev->Dims[static_cast<std::size_t>(d)].hi : -1;
            int lo = prevHi + 1;
            int hi = 0;
            if (version3) {
                // With 3 zones in a 2-bit dimension, the combinations at level 4 are padding and
                // get no split. Stereo is exempt from this test.
                if (dd.dimtype != DimStereo && dd.level > dd.zones && dd.zones < dd.bitzones) r.skip = true;
                hi = r.upperLimits[static_cast<std::size_t>(d)];
            } else if (dd.dimtype == DimVelocity) {
                // Set upper limits decide; without them velocity splits evenly like a controller.
                hi = r.velUpper ? r.velUpper : std::min(dd.level * (128 / dd.bitzones), 127);
            } else if (IsControllerDim(dd.dimtype)) {
                // Four zones end at 32, 64, 96 and 127, which gives the ranges 0-32, 33-64, 65-96
                // and 97-127.
                hi = std::min(dd.level * (128 / dd.bitzones), 127);
            } else {
                lo = 0;
            }
            // Only controller and velocity zones are chosen by range; one without a valid range gets no
            // split.
            if ((IsControllerDim(dd.dimtype) || dd.dimtype == DimVelocity) && hi < lo) {
                r.skip = true; // a zone left without a valid range gets no split
                // A skipped zone still needs an upper limit, because the next level takes its own
                // start from it.
                hi = lo > 127 ? 127 : lo;
            }
            dd.lo = static_cast<uint8_t>(std::clamp(lo, 0, 127));
            dd.hi = static_cast<uint8_t>(std::clamp(hi, 0, 127));
            if (dd.dimtype == DimVelocity) {
                // A velocity dimension replaces the velocity range that the region took from its
                // header.
                r.velLo = dd.lo;
                r.velHi = dd.hi;
            }
            if (dd.dimtype == DimKeyboard)
                dd.lo = static_cast<uint8_t>(std::min(in.DimensionKeyRange_low + dd.level - 1, 127));
        }
    }
}

// Gives each instrument one preset with the same index and one split per usable dimension region.
// Values equal to the default are mostly left out, so that a split lists what differs.
void TGIGAFile::CreateInstruments()
{
    auto& presets = Sf2->Presets;
    auto& instex = Sf2->INSTEX;
    presets.clear();
    instex.clear();
    // The extra entry is the closing "EOI" record, so INSTEX is one longer than the list of
    // presets.
    instex.resize(instruments.size() + 1);
    presets.resize(instruments.size());
    Str30Copy(instex.back().achInstName, "EOI");
    instex.back().InstDat.Name = "EOI";

    for (std::size_t i = 0; i < instruments.size(); ++i) {
        intrument_t& in = instruments[i];
        ResolveZones(in);
        NameInstrument(instex[i], static_cast<int>(i), in.name);
        RInstData& inst = instex[i].InstDat;
        inst.SplitIGENs.clear();
        inst.SplitIGENs.emplace_back(); // empty global split

        RPresetData& p = presets[i];
        p.Owner = Sf2;
        p.Bank = static_cast<uint8_t>(in.bankLo & 0xFF);
        p.Preset = static_cast<uint8_t>(in.progrm & 0xFF);
        p.Name = in.name.substr(0, String30Max);

        bool hasKeyboard = false;
        for (TREGION& r : in.regions) {
            // Regions left out here do not set the Has flags either, so the preset offers only
            // dimensions that occur in its splits.
            if (r.sampleIx < 0 || r.skip) continue;
            for (const TGigaDimData& dd : r.Dims) {
                if (dd.bitzones == 0) continue;
                if (dd.dimtype == 1) p.HasModWheelDim = true;
                if (dd.dimtype == 2) p.HasBreathDim = true;
                if (dd.dimtype == DimRoundRobin) p.HasRoundRobinDim = true;
                if (dd.dimtype == DimAftertouch) p.HasAftertouchDim = true;
                if (dd.dimtype == DimKeyboard) hasKeyboard = true;
            }
            const RSampleData* s = static_cast<std::size_t>(r.sampleIx) < Sf2->AllSamples.size()
                                       ? &Sf2->AllSamples[static_cast<std::size_t>(r.sampleIx)]
                                       : nullptr;
            // AllSamples was built one to one from samples, so the bounds test above holds for
            // both lists.
            if (s && !r.wsmpDone) TakeWaveParameters(r, samples[static_cast<std::size_t>(r.sampleIx)], *s);
            RInstGenList& split = inst.SplitIGENs.emplace_back();
            split.Dims = r.Dims;
            // The stereo channel overrides the pan read from the articulation: level 1 goes fully
            // left, other levels fully right.
            for (const TGigaDimData& dd : r.Dims)
                if (dd.bitzones != 0 && dd.dimtype == DimStereo) r.Pan = dd.level == 1 ? -500 : 500;
            if (r.keyLo != 0 || r.keyHi != 127) PutGen(split, gens::keyRange, PackRange(r.keyLo, r.keyHi));
            if (r.velLo != 0 || r.velHi != 127) PutGen(split, gens::velRange, PackRange(r.velLo, r.velHi));
            if (s && r.root != s->OriginalKey) PutGen(split, gens::overridingRootKey, r.root);
            PutGen(split, gens::sampleID, r.sampleIx);
            PutGen(split, gens::sampleModes, r.hasloop ? 1 : 0);
            if (s) {
                const int64_t ds = static_cast<int64_t>(r.loopStart) - s->Startloop;
                // The region's loop end lies one past the last frame, hence the + 1 on the
                // sample's side. An offset that does not fit into 16 bits is left out, and the
                // sample's own loop point applies.
                const int64_t de = static_cast<int64_t>(r.loopEnd) - (static_cast<int64_t>(s->Endloop) + 1);
                if (ds != 0 && ds >= -32768 && ds <= 32767) PutGen(split, gens::startloopAddrsOffset, ds);
                if (de != 0 && de >= -32768 && de <= 32767) PutGen(split, gens::endloopAddrsOffset, de);
            }
            if (r.fineTune3 != 0) PutGen(split, gens::fineTune, r.fineTune3);
            if (r.dBgain != 0) PutGen(split, gens::initialAttenuation, r.dBgain);
            if (r.Pan != 0) PutGen(split, gens::pan, r.Pan);
            if (r.scaleTuning < 100) PutGen(split, gens::scaleTuning, r.scaleTuning);
            if (LongerThanShortest(r.EG1Attack)) PutGen(split, gens::attackVolEnv, r.EG1Attack);
            // At 1000 the envelope stays at full level, so neither decay nor sustain is needed.
            // Below that the level becomes attenuation in tenths of a decibel: 500 gives 60. Zero
            // takes the fixed 1440, since its logarithm does not exist.
            if (r.EG1Sustain < 1000) {
                if (LongerThanShortest(r.EG1Decay)) PutGen(split, gens::decayVolEnv, r.EG1Decay);
                const int64_t sustain =
                    r.EG1Sustain <= 0
                        ? 1440
                        : -static_cast<int64_t>(std::nearbyint(200.0 * std::log10(r.EG1Sustain / 1000.0)));
                PutGen(split, gens::sustainVolEnv, sustain);
            }
            if (LongerThanShortest(r.EG1Release)) PutGen(split, gens::releaseVolEnv, r.EG1Release);
            // A cutoff of 20000 Hz becomes 13508 cents. Resonance is written only together with a
            // cutoff, and a value of 100 becomes 400, which is 40 dB.
            if (r.FilterFc > 0) {
                PutGen(split, gens::initialFilterFc,
                       static_cast<int64_t>(std::nearbyint(1200.0 * std::log2(r.FilterFc / 8.176))));
                if (r.FilterFq > 0)
                    PutGen(split, gens::initialFilterQ,
                           static_cast<int64_t>(
                               std::nearbyint(200.0 * std::log10(static_cast<double>(r.FilterFq)))));
            }
            // These six are written even when they are zero, so they count as set in every split.
            PutGen(split, gens::freqModLFO, r.ModLFO);
            PutGen(split, gens::modLfoToVolume, r.ModLFOtoVol);
            PutGen(split, gens::freqVibLFO, r.VibLFO);
            PutGen(split, gens::vibLfoToPitch, r.VibLFOtoPitch);
            PutGen(split, gens::modEnvToPitch, r.EG2toPitch);
            PutGen(split, gens::modLfoToFilterFc, r.ModLFOtoFc);
        }
        inst.numSplits = static_cast<uint16_t>(inst.SplitIGENs.size());

        p.HasKeyboardDim = hasKeyboard;
        // Keyboard, modulation wheel and breath start switched on where present. Round robin and
        // aftertouch start off, and the view shows them as rows that cannot be switched.
        p.UseKeyboardDim = p.HasKeyboardDim;
        p.UseModWheelDim = p.HasModWheelDim;
        p.UseBreathDim = p.HasBreathDim;
        p.UseRoundRobinDim = false;
        p.UseAftertouchDim = false;
        if (hasKeyboard) {
            p.KeySwitchLo = in.DimensionKeyRange_low;
            // The key switch starts on the lowest key, which selects level 1 of the keyboard
            // dimension.
            p.KeySwitch = in.DimensionKeyRange_low;
            p.KeySwitchHi = in.DimensionKeyRange_high;
        }
        p.ModWheelValue = 0;
        p.BreathValue = 0;
        p.AftertouchValue = 0;
        // Layer 0 is the global layer and names no instrument; layer 1 refers to the instrument by
        // index. The link to the instrument itself is made after the loop.
        p.Layers.resize(2);
        p.Layers[0].InstIndex = -1;
        RPresetLayersData& layer = p.Layers[1];
        layer.InstIndex = static_cast<int16_t>(i);
        layer.Gens[gens::instrument] = {true, static_cast<int16_t>(i)};
        layer.numGens = 1;
        p.numLayers = 2;
    }
    // INSTEX is final: point the layers at their instruments.
    LinkLayerInstruments(*Sf2);
}

} // namespace banks
