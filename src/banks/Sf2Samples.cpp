// Sample decoding on demand, preset lookup and the zone queries the engine and windows use.
#include "banks/Sf2Riff.h"

#include "banks/ReaderSupport.h"
#include "platform/FileAccess.h"
#include "platform/MappedFile.h"
#include "platform/Prefault.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Under the address checker waves are copied, so that it catches a reader straying past one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_COPY_WAVES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CV_COPY_WAVES 1
#endif

namespace banks {

namespace {

// A file opened for positioned reads (safe from several threads at once).
class ReadOnlyFile
{
  public:
    explicit ReadOnlyFile(const std::string& name)
    {
        fd_ = platform::OpenInput(name, &why_);
        struct stat st
        {
        };
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    ~ReadOnlyFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Why() const { return why_; }
    uint64_t Size() const { return size_; }
    // Bytes available from pos, at most want.
    uint64_t Available(uint64_t pos, uint64_t want) const
    {
        return pos >= size_ ? 0 : std::min(want, size_ - pos);
    }
    // Reads up to n bytes at pos; returns the bytes read.
    std::size_t ReadAt(uint64_t pos, void* dst, std::size_t n) const
    {
        std::size_t done = 0;
        auto* out = static_cast<uint8_t*>(dst);
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos + done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

  private:
    std::string why_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// `n` zero values in `out`, its pages mapped in one go rather than one trap each as the zeros
// are written: a song's samples add up to tens of megabytes.
template <typename T> void AssignZeros(std::vector<T>& out, std::size_t n)
{
    out.clear();
    out.reserve(n);
    platform::PrefaultForWriting(out.data(), n * sizeof(T));
    out.assign(n, T{});
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Preset lookup.

bool TSf2Riff::GetRPresetData(uint16_t Bank, uint16_t Preset, bool GetSampleData, bool Update,
                              RPresetDataPtr& PD, bool BankOptional)
{
    PD = nullptr;
    if (Presets.empty() || numPresets <= 0) return false;
    if (numPresets == 1) PD = &Presets[0];
    if (numPresets > static_cast<int32_t>(Presets.size())) numPresets = static_cast<int32_t>(Presets.size());

    auto find = [this](uint16_t b, uint16_t p) -> RPresetData* {
        for (int i = 0; i < numPresets; ++i) {
            RPresetData& pr = Presets[static_cast<std::size_t>(i)];
            if (pr.Bank == b && pr.Preset == p) return &pr;
        }
        return nullptr;
    };
    RPresetData* found = find(Bank, Preset);
    if (!found && BankOptional) {
        if (Bank >= 128) {
            found = find(128, Preset);
            if (!found) found = find(128, 0);
        } else {
            found = find(0, Preset);
        }
    }
    if (!found) return false;
    PD = found;

    if (Update || GetSampleData) {
        for (std::size_t l = 1; l < found->Layers.size(); ++l) {
            RPresetLayersData& layer = found->Layers[l];
            if (layer.InstIndex < 0 || static_cast<std::size_t>(layer.InstIndex) >= INSTEX.size()) continue;
            RInstData* inst = &INSTEX[static_cast<std::size_t>(layer.InstIndex)].InstDat;
            if (layer.InstData != inst) layer.InstData = inst;
            if (!GetSampleData) continue;
            for (const RInstGenList& split : inst->SplitIGENs) {
                if (!split.Gens[gens::sampleID].IsSet) continue;
                try {
                    LoadWaveData(static_cast<uint16_t>(split.Gens[gens::sampleID].Amount));
                } catch (...) {
                    LogLine("?");
                    break;
                }
            }
        }
    }
    return true;
}

bool TSf2Riff::PresetExists(uint16_t B, uint16_t P) const
{
    const int n = std::min<int>(numPresets, static_cast<int>(Presets.size()));
    for (int i = 0; i < n; ++i)
        if (Presets[static_cast<std::size_t>(i)].Bank == B &&
            Presets[static_cast<std::size_t>(i)].Preset == P)
            return true;
    return false;
}

RSampleDataPtr TSf2Riff::GetRSampleDataPtr(int Index, bool GetWaveData)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= AllSamples.size()) return nullptr;
    if (GetWaveData) LoadWaveData(Index);
    return &AllSamples[static_cast<std::size_t>(Index)];
}

// ---------------------------------------------------------------------------------------------
// Sample decoding. Each decode reads into its own buffer and publishes it once, so two threads
// decoding the same sample at the same time both end up with the same wave.

bool TSf2Riff::LoadWaveData(int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= AllSamples.size()) return false;
    RSampleData& s = AllSamples[static_cast<std::size_t>(Index)];
    if (s.Wave.Loaded()) return true;
    if (s.IsRom()) return false; // ROM samples have no data and stay silent

    std::vector<int16_t> values;
    const bool fromOwnFile = !(s.sampleFile && (FileType == ftSf2 || FileType == ftSfArk ||
                                                FileType == ftGroup || FileType == ftSfz));
    if (fromOwnFile && PublishMappedValues(s)) return true;
    const bool ok = fromOwnFile ? DecodeOwnFile(s, values) : DecodeSampleFile(s, values);
    if (!ok) return s.Wave.Loaded();
    s.Wave.Publish(std::move(values));
    return true;
}

// The file holding the bank's own sample data: an sfArk bank's extracted SoundFont.
std::string TSf2Riff::OwnSampleFileName() const
{
    std::string name = FileName;
    if (FileType == ftSfArk) {
        const auto dot = name.find_last_of('.');
        const auto slash = name.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
        name += ".sf2";
    }
    return name;
}

// Where a sample's first value stands in the bank's own file: DLS, GIGA and .404 banks give byte
// positions, the others value indexes into the sample chunk.
uint64_t TSf2Riff::OwnSamplePosition(const RSampleData& s) const
{
    const bool bytePositions = FileType == ftDls || FileType == ftGiga || FileType == ft404;
    return bytePositions ? s.FileOfs : static_cast<uint64_t>(SampleFPos) + 2ull * s.FileOfs;
}

std::shared_ptr<const platform::MappedFile> TSf2Riff::SampleMapping(const std::string& name)
{
    const std::lock_guard lock(sampleMappingLock_);
    if (!sampleMapping_ && !sampleMappingFailed_) {
        auto mapping = std::make_shared<platform::MappedFile>();
        // a file that cannot be mapped is read instead, and the reading reports what is wrong
        if (mapping->Open(name))
            sampleMapping_ = std::move(mapping);
        else
            sampleMappingFailed_ = true;
    }
    return sampleMapping_;
}

// A sample stored as 16-bit values in the bank's own file is shown where the file's mapped pages
// hold it rather than copied: on hosts that trap the first write of every page, copying tens of
// megabytes of samples cost several times what mapping them does. Only where the whole wave, and
// a margin either side that the readers may look into, lies within the file; elsewhere the wave
// is read and copied as before.
bool TSf2Riff::PublishMappedValues(RSampleData& s)
{
#if defined(CV_COPY_WAVES)
    return false;
#endif
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr uint64_t kMargin = 256; // bytes
    if (FileType == ftGiga || s.NumSamples == 0) return false;
    const uint64_t pos = OwnSamplePosition(s);
    const uint64_t bytes = 2ull * s.NumSamples;
    if (pos % 2 != 0 || pos < kMargin) return false;
    const auto mapping = SampleMapping(OwnSampleFileName());
    if (!mapping || pos + bytes + kMargin > mapping->Size()) return false;
    const auto* values = reinterpret_cast<const int16_t*>(mapping->Data() + pos);
    // the disk is read now, so that no voice waits for it
    platform::PrefaultForReading(values, static_cast<std::size_t>(bytes));
    s.Wave.PublishView(mapping, values, s.NumSamples);
    return true;
}

bool TSf2Riff::DecodeOwnFile(RSampleData& s, std::vector<int16_t>& out)
{
    const std::string name = OwnSampleFileName();
    ReadOnlyFile f(name);
    if (!f.IsOpen()) {
        Notices().Notice(TNoticeKind::Error, "Could not open the file \"" + name + "\". Any idea why?");
        return false;
    }
    const uint64_t pos = OwnSamplePosition(s);

    if (FileType == ftGiga) {
        const int width = s.SmplSize == 3 ? 3 : 2;
        const uint64_t values = (s.SampleType == stStereoInterleaved ? 2ull : 1ull) * s.NumSamples;
        const uint64_t wanted = values * static_cast<uint64_t>(width);
        // The wave keeps its full length after a short read, but never more than the file could hold.
        if (wanted > f.Size()) return false;
        std::vector<uint8_t> raw;
        AssignZeros(raw, static_cast<std::size_t>(wanted));
        const std::size_t got = f.ReadAt(pos, raw.data(), raw.size());
        if (got < wanted && width == 2)
            LogLine("GetRSampleDataWav, GIGA: bad readsize " + std::to_string(got) + "<" +
                    std::to_string(wanted));
        AssignZeros(out, static_cast<std::size_t>(values));
        ConvertToInt16(raw.data(), got / static_cast<std::size_t>(width), width, out.data());
        return true;
    }

    // Every other bank stores NumSamples 16-bit values; never read past what the file holds.
    const uint64_t bytes = f.Available(pos, 2ull * s.NumSamples);
    AssignZeros(out, s.NumSamples <= f.Size() / 2 ? s.NumSamples : static_cast<std::size_t>(bytes / 2));
    const std::size_t toRead = std::min<std::size_t>(static_cast<std::size_t>(bytes / 2), out.size());
    if constexpr (std::endian::native == std::endian::little) {
        // the file's values are the memory's: read them in place (a long song loads tens of MB)
        const std::size_t got = f.ReadAt(pos, out.data(), 2 * toRead);
        if (got % 2) out[got / 2] = 0; // half a value read stays silent
    } else {
        std::vector<uint8_t> raw(2 * toRead);
        const std::size_t got = f.ReadAt(pos, raw.data(), raw.size());
        ConvertToInt16(raw.data(), got / 2, 2, out.data());
    }
    return true;
}

bool TSf2Riff::DecodeSampleFile(RSampleData& s, std::vector<int16_t>& out)
{
    const TsampleFile& sf = *s.sampleFile;
    if (sf.Ftype == TFileTypes::OFFLINE) return false;
    ReadOnlyFile f(sf.sFilename);
    if (!f.IsOpen()) {
        LogLine("Could not open the sample file " + sf.sFilename + ": " + f.Why());
        return false;
    }
    if (s.NumSamples != sf.NumSmpls) s.NumSamples = sf.NumSmpls;
    const int width = sf.IsStereo ? sf.SmplSize / 2 : sf.SmplSize;
    const uint64_t wantedBytes =
        static_cast<uint64_t>(sf.NumSmpls) * static_cast<uint64_t>(std::max(width, 0));
    // NumSmpls counts the values of both channels of a stereo file: the wave holds each frame once.
    const uint64_t waveLength = sf.NumSmpls;
    // A header promising more than the file holds must not make us allocate without bound.
    if (wantedBytes > f.Size() || waveLength > f.Size()) {
        LogLine("Sample file " + sf.sFilename + " is shorter than its header says");
        return false;
    }
    try {
        AssignZeros(out, static_cast<std::size_t>(waveLength));
        if (width < 1 || width > 4 || (sf.IsStereo && sf.SmplSize % 2 != 0))
            return true; // a width we cannot read: the wave stays zero
        std::vector<uint8_t> raw;
        AssignZeros(raw, static_cast<std::size_t>(wantedBytes));
        const std::size_t got = f.ReadAt(sf.FPos, raw.data(), raw.size());
        ConvertToInt16(raw.data(), got / static_cast<std::size_t>(width), width, out.data());
    } catch (const std::bad_alloc&) {
        if (width == 3 && sf.IsStereo)
            Notices().Notice(TNoticeKind::Error,
                             "Out of memory! Sample size (24 bit) is too large. " + sf.sFilename);
        out.clear();
        return false;
    }
    return true;
}

bool TSf2Riff::IsStereoWave() const
{
    return FileType == ftWav && !WavFmts.empty() && WavFmts[0].nChannels == 2;
}

// ---------------------------------------------------------------------------------------------
// Names and lists.

std::string TSf2Riff::GetPresetName(uint16_t B, uint16_t P) const
{
    const int n = std::min<int>(numPresets, static_cast<int>(Presets.size()));
    if (n == 1) return Presets[0].Name;
    for (int i = 0; i < n; ++i) {
        const RPresetData& p = Presets[static_cast<std::size_t>(i)];
        if (p.Bank == B && p.Preset == P) return p.Name;
    }
    return {};
}

int TSf2Riff::GetPresetNames(std::vector<TPresetNameItem>& List, bool DrumsOnly) const
{
    List.clear();
    const int offset = BankOptions().ChannelNumbers ? 1 : 0;
    const int n = std::min<int>(numPresets, static_cast<int>(Presets.size()));
    const bool hasDrums = std::any_of(Presets.begin(), Presets.begin() + std::max(n, 0),
                                      [](const RPresetData& p) { return p.Bank == 128; });
    if (n == 1 || !hasDrums) DrumsOnly = false;
    for (int i = 0; i < n; ++i) {
        const RPresetData& p = Presets[static_cast<std::size_t>(i)];
        if (DrumsOnly && p.Bank != 128) continue;
        char head[32];
        std::snprintf(head, sizeof head, "%.3d:%.3d = ", p.Bank, p.Preset + offset);
        List.push_back({head + p.Name, p.Bank + 65536 * p.Preset});
    }
    return static_cast<int>(List.size());
}

void TSf2Riff::FindClosestDrumPatch(uint8_t& Preset1) const
{
    const int n = std::min<int>(numPresets, static_cast<int>(Presets.size()));
    int drums = 0;
    int best = -1;
    int bestDistance = 1 << 30;
    for (int i = 0; i < n; ++i) {
        const RPresetData& p = Presets[static_cast<std::size_t>(i)];
        if (p.Bank != 128) continue;
        if (p.Preset == Preset1) return;
        ++drums;
        const int d = std::abs(static_cast<int>(p.Preset) - static_cast<int>(Preset1));
        if (d < bestDistance) {
            bestDistance = d;
            best = p.Preset;
        }
    }
    if (drums > 0) Preset1 = static_cast<uint8_t>(best);
}

void TSf2Riff::ResetSequenceCounters()
{
    if (FileType != ftGiga && FileType != ftSfz) return;
    for (auto& ex : INSTEX)
        for (auto& split : ex.InstDat.SplitIGENs)
            split.SeqCounter = 0;
}

void TSf2Riff::ResetGIGAdefaults()
{
    if (FileType != ftGiga) return;
    for (auto& p : Presets) {
        p.KeySwitch = p.KeySwitchLo;
        p.ModWheelValue = 0;
        p.BreathValue = 0;
        p.AftertouchValue = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Zone queries.

namespace {
bool GetGen(const TGenSlots& slots, int gen, int16_t& amount)
{
    amount = 0;
    if (gen < 0 || gen >= NumGenerators) return false;
    const TGenSlot& slot = slots[static_cast<std::size_t>(gen)];
    if (slot.IsSet) {
        amount = slot.Amount;
        return true;
    }
    if (gen == gens::keyRange || gen == gens::velRange) {
        amount = PackRange(0, 127);
        return true;
    }
    return false;
}

bool InRange(const TGenSlot& slot, int value)
{
    return !slot.IsSet || (RangeLo(slot.Amount) <= value && value <= RangeHi(slot.Amount));
}

bool SameModulator(const sfModList& mod, const TDecodedModulator& m)
{
    return static_cast<int16_t>(mod.sfModDestOper) == m.Destination &&
           (mod.sfModSrcOper & 0x7F) == m.SrcIndex && ((mod.sfModSrcOper & 0x80) != 0) == m.SrcCC;
}

int FindIn(const RInstGenList& split, const TDecodedModulator& m)
{
    const std::size_t n = std::min<std::size_t>(split.numMods, split.Mods.size());
    for (std::size_t i = 0; i < n; ++i)
        if (SameModulator(split.Mods[i], m)) return static_cast<int>(i);
    return -1;
}

void Decode(const sfModList& mod, TDecodedModulator& m)
{
    m.SrcCurve = static_cast<uint8_t>(mod.sfModSrcOper >> 10);
    m.SrcDirPol = static_cast<uint8_t>((mod.sfModSrcOper >> 8) & 3);
    m.AmtSrcIndex = static_cast<uint8_t>(mod.sfModAmtSrcOper & 0x7F);
    m.AmtSrcCC = (mod.sfModAmtSrcOper & 0x80) != 0;
    m.AmtSrcCurve = static_cast<uint8_t>(mod.sfModAmtSrcOper >> 10);
    m.AmtSrcDirPol = static_cast<uint8_t>((mod.sfModAmtSrcOper >> 8) & 3);
    m.Amount = mod.modAmount;
}
} // namespace

bool GetLayerGen(const RPresetLayersData& layer, int gen, int16_t& amount)
{
    return GetGen(layer.Gens, gen, amount);
}
bool GetSplitGen(const RInstGenList& split, int gen, int16_t& amount)
{
    return GetGen(split.Gens, gen, amount);
}
bool KeyInSplitRange(const RInstGenList& split, int key)
{
    return InRange(split.Gens[gens::keyRange], key);
}
bool VelInSplitRange(const RInstGenList& split, int velocity)
{
    return InRange(split.Gens[gens::velRange], velocity);
}

int FindModulator(const RInstGenList& split, TDecodedModulator& m, const RInstGenList* globalSplit)
{
    int index = FindIn(split, m);
    const RInstGenList* where = &split;
    if (index < 0 && globalSplit && globalSplit != &split) {
        index = FindIn(*globalSplit, m);
        where = globalSplit;
    }
    if (index >= 0) Decode(where->Mods[static_cast<std::size_t>(index)], m);
    return index;
}

int SetSplitModulator(RInstGenList& split, int position, const TDecodedModulator& m, bool queryOnly)
{
    if (split.Mods.size() < split.numMods) split.Mods.resize(split.numMods);
    if (position > static_cast<int>(split.numMods) || position < -1) return -1;
    const int found = FindIn(split, m);
    if (queryOnly) return found;
    if (position == -1 || position == static_cast<int>(split.numMods)) {
        if (found >= 0) {
            position = found;
        } else {
            position = split.numMods;
            split.Mods.resize(static_cast<std::size_t>(split.numMods) + 1);
            ++split.numMods;
        }
    } else if (found >= 0 && found != position) {
        return -1;
    }
    sfModList& mod = split.Mods[static_cast<std::size_t>(position)];
    mod.sfModDestOper = static_cast<uint16_t>(m.Destination);
    mod.sfModSrcOper = EncodeModSource(m.SrcIndex, m.SrcCC, m.SrcDirPol, m.SrcCurve);
    mod.modAmount = m.Amount;
    mod.sfModAmtSrcOper = EncodeModSource(m.AmtSrcIndex, m.AmtSrcCC, m.AmtSrcDirPol, m.AmtSrcCurve);
    return position;
}

} // namespace banks
