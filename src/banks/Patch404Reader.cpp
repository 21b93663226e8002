// .404 reader: patches, key maps and samples, and the conversion of the normalised synthesiser
// parameters into SoundFont generators.
#include "banks/Patch404Reader.h"

#include "banks/ReaderSupport.h"
#include "platform/FileAccess.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace banks {

namespace {

// Reads a patch file front to back and turns it into SoundFont presets, instruments and sample
// entries. ReadFile runs the sections in file order, each continuing at the position the previous
// one left, and collects patches, key maps and sample headers. Only when the closing signature has
// matched does FillPresetPool write into the bank, so a failed read leaves its presets alone.
// Audio data is skipped and just its offset kept. The readers return 0 or a code: -1 not opened,
// -2 read or seek error, -3 beyond the end of the file, -4 wrong format.
int16_t ToAmount(double v)
{
    // A NaN cannot be clamped or cast meaningfully; it ends up at the upper limit, as does plus
    // infinity, while minus infinity gives the lower one.
    if (!std::isfinite(v)) return v < 0 ? -32768 : 32767;
    return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

// One second is 0, two seconds 1200 and 0.001 seconds -11959. Callers add a small offset so that a
// parameter of 0 does not reach the logarithm as 0.
int16_t Timecents(double seconds)
{
    return ToAmount(1200.0 * std::log2(seconds));
}

// Cents above 8.176 Hz, the pitch of MIDI key 0: 440 Hz gives 6900.
int16_t AbsCents(double hz)
{
    return ToAmount(1200.0 * std::log2(hz / 8.176));
}

// Attenuation of a level 0..1 (a level of 0 is full attenuation).
int16_t LevelCentibels(double level)
{
    // Written as a negation so that NaN also counts as silence. Otherwise level 1 gives 0, 0.5
    // gives 100 and 0.1 gives 332.
    if (!(level > 0)) return 1440;
    return ToAmount(-332.19 * std::log10(level));
}

void PutGen(RInstGenList& split, int gen, int16_t amount)
{
    TGenSlot& slot = split.Gens[static_cast<std::size_t>(gen)];
    // numGens counts distinct generators, so setting one again replaces the amount without
    // counting twice.
    if (!slot.IsSet) ++split.numGens;
    slot = {true, amount};
}

uint32_t Le32(const uint8_t* p)
{
    // Built byte by byte, which works on any host byte order and alignment; the casts keep the top
    // byte from being shifted into a sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

float LeFloat(const uint8_t* p)
{
    const uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    // Infinities and NaN become 0, so the parameter arithmetic starts from finite values.
    return std::isfinite(f) ? f : 0.0f;
}

std::string NameOf(const uint8_t* p, std::size_t n)
{
    // The field need not be terminated: without a zero byte all n bytes are the name.
    const auto* end = std::find(p, p + n, 0);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

int KeyMapIndex(float p0)
{
    // Spreads 0..1 over 16 maps: 0.2 gives 3 and 1.0 gives 15. The result can be negative or far
    // too large, so callers must check it.
    return ToAmount(static_cast<double>(p0) * 15.0); // clamped: parameters come from the file
}

} // namespace

int Read404Bank(const std::string& fileName, TSf2Riff& bank)
{
    // A fresh reader per file: the patch, key map and sample lists are only appended to, so
    // reusing one would mix two files.
    T404File reader;
    return reader.ReadFile(fileName, bank);
}

int T404File::myread(void* dst, std::size_t n)
{
    // Comparing with what remains, rather than adding n to pos, cannot overflow; the min keeps the
    // subtraction from wrapping.
    if (n > fileSize - std::min(pos, fileSize)) return -3;
    if (std::fread(dst, 1, n, fd) != n) return std::ferror(fd) ? -2 : -3;
    // pos advances only after a full read, since skip computes its absolute target from it.
    pos += n;
    return 0;
}

int T404File::skip(uint64_t n)
{
    // Seeking past the end succeeds on ordinary files, so a truncated file has to be caught here.
    if (n > fileSize - std::min(pos, fileSize)) return -3;
    if (fseeko(fd, static_cast<off_t>(pos + n), SEEK_SET) != 0) return -2;
    pos += n;
    return 0;
}

int T404File::expectSignature(const char* a, const char* b)
{
    char sig[p404::SignatureSize];
    // The bytes are consumed even when they do not match. b may be null when only one signature is
    // acceptable.
    if (int rc = myread(sig, sizeof sig)) return rc;
    if (std::memcmp(sig, a, sizeof sig) == 0) return 0;
    if (b && std::memcmp(sig, b, sizeof sig) == 0) return 0;
    return -4;
}

int T404File::ReadFile(const std::string& filename, TSf2Riff& bank)
{
    std::error_code ec;
    // Directories and devices are refused before an attempt to open them.
    if (!std::filesystem::is_regular_file(filename, ec)) return -4;
    Sf2 = &bank;
    fd = platform::OpenInputFile(filename);
    if (!fd) return -1;
    struct stat st
    {
    };
    // If the size is unknown it counts as 0, and the first read then fails with -3.
    fileSize = ::fstat(fileno(fd), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    pos = 0;
    int rc = readSynthesis();
    // Each step runs only after success, and no step closes the file, so the single fclose below
    // serves every outcome.
    if (rc == 0) rc = expectSignature(p404::SectionR, p404::SectionA);
    if (rc == 0) rc = readZones();
    if (rc == 0) rc = readSamples();
    if (rc == 0) rc = expectSignature(p404::SectionR, p404::SectionA);
    std::fclose(fd);
    fd = nullptr;
    if (rc != 0) return rc;
    FillPresetPool();
    return 0;
}

int T404File::readSynthesis()
{
    char sig[p404::SignatureSize];
    if (int rc = myread(sig, sizeof sig)) return rc;
    if (std::memcmp(sig, p404::SingleSignature, sizeof sig) == 0) {
        filetype = 0;
        uint8_t b[p404::NameSize];
        if (int rc = myread(b, 4)) return rc;
        const uint32_t count = Le32(b);
        TPatch& patch = patches.emplace_back();
        if (int rc = myread(b, p404::NameSize)) return rc;
        patch.name = NameOf(b, p404::NameSize);
        // Surplus parameters are skipped so that the signature after them is still found; with
        // fewer, the remaining ones keep the values TPatch starts with.
        const uint32_t used = std::min<uint32_t>(count, p404::NumParameters);
        for (uint32_t k = 0; k < used; ++k) {
            if (int rc = myread(b, 4)) return rc;
            patch.p[k] = LeFloat(b);
        }
        // The 64-bit factor keeps a large count from wrapping into a short skip.
        if (int rc = skip(4ull * (count - used))) return rc;
        return expectSignature(p404::SingleSignature);
    }
    if (std::memcmp(sig, p404::BankSignature, sizeof sig) == 0) {
        filetype = 1;
        return readMultiPatches();
    }
    return -4;
}

int T404File::readMultiPatches()
{
    uint8_t h[p404::MultiHeaderSize];
    if (int rc = myread(h, sizeof h)) return rc;
    const uint64_t multis = Le32(h), synths = Le32(h + 4), timbres = Le32(h + 12);
    // Multi-patch names and blocks are not used; a count beyond the file ends the read.
    const uint64_t perMulti =
        p404::NameSize + p404::MultiBlockSize + timbres * p404::TimbreBlockSize + p404::MultiTailSize;
    if (timbres > fileSize || multis > fileSize || perMulti * multis > fileSize) return -3;
    if (int rc = skip(perMulti * multis)) return rc;
    // Checked before the resize, so that a damaged count cannot request a huge allocation.
    if (synths * (p404::NameSize + 4 * p404::NumParameters) > fileSize) return -3;
    patches.resize(static_cast<std::size_t>(synths));
    uint8_t b[p404::NameSize];
    // All names are stored first and all parameter blocks after them, hence two passes over the
    // same patches.
    for (TPatch& patch : patches) {
        if (int rc = myread(b, p404::NameSize)) return rc;
        patch.name = NameOf(b, p404::NameSize);
    }
    for (TPatch& patch : patches) {
        uint8_t f[4 * p404::NumParameters];
        if (int rc = myread(f, sizeof f)) return rc;
        for (std::size_t k = 0; k < p404::NumParameters; ++k)
            patch.p[k] = LeFloat(f + 4 * k);
    }
    return expectSignature(p404::BankSignature);
}

int T404File::readZones()
{
    uint8_t b[8];
    if (int rc = myread(b, 8)) return rc;
    dwNumZones = Le32(b);
    dwNumSamples = Le32(b + 4);
    std::vector<uint32_t> zoneCounts;
    if (filetype == 1) {
        // Key-map heads follow one another until their zones add up to the zone count.
        uint64_t total = 0;
        // With 10 zones, heads of 6 and 4 end the loop after two maps. Heads with no zones add
        // nothing to the total, so the limit on maps is what stops a run of them.
        while (total < dwNumZones && zoneCounts.size() < p404::MaxKeyMaps) {
            if (int rc = myread(b, p404::KeyMapHeadSize)) return rc;
            zoneCounts.push_back(Le32(b + 4));
            total += zoneCounts.back();
        }
    } else {
        zoneCounts.push_back(dwNumZones);
    }
    for (uint32_t count : zoneCounts) {
        if (static_cast<uint64_t>(count) * p404::ZoneSize > fileSize) return -3;
        auto& map = keyMaps.emplace_back();
        for (uint32_t z = 0; z < count; ++z) {
            uint8_t r[p404::ZoneSize];
            if (int rc = myread(r, sizeof r)) return rc;
            // The record has been read already, so dropping the zone does not disturb the position
            // of the next one.
            if (map.size() >= p404::MaxZonesPerKeyMap) continue; // excess zones are ignored
            TZone& zone = map.emplace_back();
            // Keys and velocities are limited to the MIDI range, which also keeps them valid in
            // the packed range generators.
            zone.keyLo = std::min<uint8_t>(r[p404::ZoneKeyLo], 127);
            zone.keyHi = std::min<uint8_t>(r[p404::ZoneKeyHi], 127);
            zone.velLo = std::min<uint8_t>(r[p404::ZoneVelLo], 127);
            zone.velHi = std::min<uint8_t>(r[p404::ZoneVelHi], 127);
            zone.sample = static_cast<uint16_t>(r[p404::ZoneSample] | (r[p404::ZoneSample + 1] << 8));
        }
    }
    return 0;
}

int T404File::readSamples()
{
    for (uint32_t i = 0; i < dwNumSamples; ++i) {
        uint8_t h[p404::SampleHeaderSize];
        if (int rc = myread(h, sizeof h)) return rc;
        // The file holds two values more than the stated length: a length of 100 means 102 values
        // of two bytes, 204 bytes to skip.
        const uint64_t values = static_cast<uint64_t>(Le32(h + p404::SampleLength)) + 2;
        const uint64_t dataPos = pos;
        if (int rc = skip(2 * values)) return rc;
        // Comes after the skip, because the closing signature is expected behind the last sample,
        // kept or not.
        if (i >= p404::MaxSamples) continue; // samples beyond the table are skipped
        TSampleHeader& s = samples.emplace_back();
        s.name = NameOf(h + p404::SampleName, p404::NameSize);
        s.rate = Le32(h + p404::SampleRate);
        s.length = Le32(h + p404::SampleLength);
        s.loopStart = Le32(h + p404::SampleLoopStart);
        s.loopEnd = Le32(h + p404::SampleLoopEnd);
        s.root = std::min<uint8_t>(h[p404::SampleRootKey], 127);
        s.fineTune = static_cast<int8_t>(h[p404::SampleFineTune]);
        s.loopMode = h[p404::SampleLoopMode];
        s.keyTrack = h[p404::SampleKeyTrack];
        s.stereo = h[p404::SampleStereo] != 0;
        s.partner = static_cast<uint16_t>(h[p404::SamplePartner] | (h[p404::SamplePartner + 1] << 8));
        s.pan = LeFloat(h + p404::SamplePan);
        s.volume = LeFloat(h + p404::SampleVolume);
        s.dataPos = dataPos;
    }
    return 0;
}

void T404File::FillPresetPool()
{
    // A bank keeps the patches whose key map exists; a single patch plays its one key map.
    std::vector<const TPatch*> kept;
    // kept holds pointers into patches, so that vector must not grow or shrink from here on.
    for (TPatch& patch : patches) {
        const int map = filetype == 0 ? 0 : KeyMapIndex(patch.p[0]);
        if (filetype == 1 && (map < 0 || static_cast<std::size_t>(map) >= keyMaps.size())) {
            patch.p[0] = 2; // no key map
            continue;
        }
        kept.push_back(&patch);
    }
    const std::size_t numprogs = filetype == 0 ? std::min<std::size_t>(patches.size(), 1) : kept.size();

    auto& all = Sf2->AllSamples;
    all.clear();
    // One entry per header in the same order: zones, partner links and sampleID generators all
    // refer to samples by this index.
    all.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TSampleHeader& h = samples[i];
        RSampleData& s = all[i];
        s.Indx = static_cast<uint16_t>(i);
        s.Name = h.name.substr(0, String30Max);
        s.SampleRate = h.rate;
        s.NumSamples = h.length + 1;
        s.FileOfs = static_cast<uint32_t>(std::min<uint64_t>(h.dataPos, UINT32_MAX));
        s.Startloop = h.loopStart;
        s.Endloop = h.loopEnd;
        s.OriginalKey = h.root;
        s.Correction = h.fineTune;
        // A sample naming itself or a missing partner is treated as mono, so no link leads out of
        // the table. In a pair, a pan above 0.5 makes the right side.
        const bool linked = h.stereo && h.partner < samples.size() && h.partner != i;
        s.SampleType = linked ? (h.pan > 0.5f ? stRight : stLeft) : stMono;
        s.SampleLink = linked ? h.partner : NoSampleLink;
    }
    Sf2->SampleFPos = 0;

    auto& instex = Sf2->INSTEX;
    auto& presets = Sf2->Presets;
    instex.clear();
    // One entry more than there are instruments, like the terminal record of a SoundFont
    // instrument list; numInsts below does not count it.
    instex.resize(numprogs + 1);
    presets.clear();
    presets.resize(numprogs);
    for (std::size_t i = 0; i < numprogs; ++i) {
        const TPatch& patch = filetype == 0 ? patches[0] : *kept[i];
        NameInstrument(instex[i], static_cast<int>(i), patch.name);
        RInstData& inst = instex[i].InstDat;
        // Split 0 holds the settings shared by the whole instrument; the splits with samples
        // follow from index 1.
        inst.SplitIGENs.resize(1);
        CreateGlobal(patch, inst.SplitIGENs[0]);
        // Starts as an inverted range that the first usable zone replaces. If it is still inverted
        // afterwards, the preset covers all keys.
        int keyLo = 127, keyHi = 0;
        const int map = filetype == 0 ? 0 : KeyMapIndex(patch.p[0]);
        // A negative index becomes huge in the cast and is rejected too. The instrument then has
        // its global split only.
        if (map > 15 || static_cast<std::size_t>(map) >= keyMaps.size()) {
            LogLine("404 error");
        } else {
            for (const TZone& zone : keyMaps[static_cast<std::size_t>(map)]) {
                if (zone.sample >= samples.size()) continue;
                keyLo = std::min<int>(keyLo, zone.keyLo);
                keyHi = std::max<int>(keyHi, zone.keyHi);
                CreateSplit(zone, zone.sample, inst.SplitIGENs.emplace_back());
                const TSampleHeader& h = samples[zone.sample];
                // The partner gets a second split with the same key and velocity range, so both
                // sides sound together.
                if (h.stereo && h.partner < samples.size() && h.partner != zone.sample)
                    CreateSplit(zone, h.partner, inst.SplitIGENs.emplace_back());
            }
        }
        // Includes the global split: one stereo zone gives 1 + 2 = 3.
        inst.numSplits = static_cast<uint16_t>(inst.SplitIGENs.size());

        MakeInstrumentPreset(presets[i], *Sf2, 0, static_cast<uint8_t>(i), patch.name, static_cast<int>(i));
        RPresetLayersData& layer = presets[i].Layers[1];
        if (keyLo > keyHi) keyLo = 0, keyHi = 127;
        layer.KeyLo = static_cast<uint8_t>(keyLo);
        layer.KeyHi = static_cast<uint8_t>(keyHi);
        layer.Gens[gens::keyRange] = {true, PackRange(layer.KeyLo, layer.KeyHi)};
    }
    // These pointers lead into INSTEX, which got its final size above; resizing it later would
    // leave them dangling.
    for (std::size_t i = 0; i < numprogs; ++i)
        presets[i].Layers[1].InstData = &instex[i].InstDat;
    Sf2->numInsts = static_cast<int32_t>(numprogs);
    Sf2->numPresets = static_cast<int32_t>(numprogs);
}

void T404File::CreateSplit(const TZone& zone, uint16_t sampleIx, RInstGenList& split)
{
    const TSampleHeader& h = samples[sampleIx];
    PutGen(split, gens::keyRange, PackRange(zone.keyLo, zone.keyHi));
    PutGen(split, gens::velRange, PackRange(zone.velLo, zone.velHi));
    // Moves 0..1 to -500..500, so 0.5 is the centre and 0.25 gives -250.
    PutGen(split, gens::pan, ToAmount(static_cast<double>(h.pan) * 1000.0 - 500.0));
    PutGen(split, gens::initialAttenuation, LevelCentibels(h.volume));
    PutGen(split, gens::fineTune, h.fineTune);
    PutGen(split, gens::overridingRootKey, h.root);
    PutGen(split, gens::sampleModes, h.loopMode);
    // Cents per key: 1 gives normal tracking of 100, 0 a fixed pitch. The largest byte gives
    // 25500, which still fits.
    PutGen(split, gens::scaleTuning, static_cast<int16_t>(h.keyTrack * 100));
    PutGen(split, gens::sampleID, static_cast<int16_t>(sampleIx));
}

void T404File::CreateGlobal(const TPatch& patch, RInstGenList& split)
{
    // Parameters are addressed by their zero-based position in the patch. sq squares one, which
    // gives finer steps at the low end of times and rates.
    auto p = [&patch](int k) { return static_cast<double>(patch.p[static_cast<std::size_t>(k)]); };
    auto sq = [&p](int k) { return p(k) * p(k); };
    // Otherwise the generator stays unset and the SoundFont default applies. The rate runs from
    // 0.01 Hz at 0 to 20 Hz at 1.
    if (!(p(27) > 0)) PutGen(split, gens::freqModLFO, AbsCents(sq(28) * 19.99 + 0.01));
    const int filterType = ToAmount(p(6) * 10); // clamped: a wild parameter must not overflow
    // Values near 0.1 and 0.5 select these types; any other leaves the filter generators unset.
    if (filterType == 1 || filterType == 5) {
        // 0 gives 16.35 Hz, or 1200 cents, and 1 lies 124 semitones higher at 13600.
        PutGen(split, gens::initialFilterFc, AbsCents(16.3516 * std::pow(2.0, p(7) * 124 / 12)));
        // Ranges from -30 at 0 to 460 at 1; the added constant keeps the logarithm away from 0.
        PutGen(split, gens::initialFilterQ,
               ToAmount(200 * std::log10(p(8) * p(8) * p(8) * 199.2929 + 0.7071)));
    }
    const struct
    {
        int param, gen;
        double scale;
    } centred[] = {
        {9, gens::modLfoToFilterFc, 24000}, {10, gens::modEnvToFilterFc, 24000},
        {5, gens::modLfoToPitch, 24000},    {4, gens::modEnvToPitch, 24000},
        {1, gens::coarseTune, 24},          {2, gens::fineTune, 200},
    };
    // 0.5 is neutral and writes nothing. Coarse tune at 1 gives 0.5 * 24 = 12 semitones, and
    // modLfoToPitch at 0.75 gives 6000 cents.
    for (const auto& c : centred)
        if (p(c.param) != 0.5) PutGen(split, c.gen, ToAmount((p(c.param) - 0.5) * c.scale));
    // 0 gives 0.001 s (-11959) and 1 gives 5 s (2786). The decay and release times below reach 8
    // s, which is 3600.
    PutGen(split, gens::attackVolEnv, Timecents(sq(14) * 4.999 + 0.001));
    PutGen(split, gens::decayVolEnv, Timecents(sq(15) * 7.999 + 0.001));
    PutGen(split, gens::sustainVolEnv, LevelCentibels(p(16)));
    PutGen(split, gens::releaseVolEnv, Timecents(sq(17) * 7.999 + 0.001));
    PutGen(split, gens::attackModEnv, Timecents(sq(20) * 4.999 + 0.001));
    PutGen(split, gens::decayModEnv, Timecents(sq(21) * 7.999 + 0.001));
    PutGen(split, gens::sustainModEnv, ToAmount(p(22) * 1000));
    PutGen(split, gens::releaseModEnv, Timecents(sq(23) * 7.999 + 0.001));
}

} // namespace banks
