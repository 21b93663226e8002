// Bank edits: add and delete presets, instruments and samples with every reference kept valid.
#include "banks/BankEdits.h"

#include "banks/ReaderSupport.h"

#include <algorithm>
#include <atomic>

namespace banks {

namespace {

// Changes the preset, instrument and sample arrays of an open bank while keeping the indices that
// refer to them valid. Deletion fills the gap with an element from the end instead of shifting the
// rest, so few references need renumbering but order is not kept. The structural edits first ask
// the installed playing query and change nothing while an engine uses the bank. References to a
// deleted item are detached before a moved item takes over its index, since afterwards the two
// could not be told apart.
std::atomic<TBankPlayingQuery> playingQuery{nullptr};

bool Refused(const TSf2Riff& sf2, const char* what)
{
    if (!BankIsPlaying(sf2)) return false;
    LogLine(std::string(what) + " refused: an engine is playing " + sf2.FileName);
    return true;
}

std::size_t InstrumentCount(const TSf2Riff& sf2)
{
    // A negative count becomes 0 and a count beyond the array is cut to its size. With numInsts 5
    // and six INSTEX entries the result is 5, which leaves the terminal entry out.
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(sf2.numInsts, 0)), sf2.INSTEX.size());
}

void DetachInstrument(TSf2Riff& sf2, uint16_t instIx)
{
    for (RPresetData& p : sf2.Presets)
        for (RPresetLayersData& layer : p.Layers) {
            if (layer.InstIndex != static_cast<int16_t>(instIx)) continue;
            layer.InstIndex = -1;
            layer.InstData = nullptr;
            // The index and the generator both name the instrument, so both are cleared, and
            // numGens drops only if the generator was set.
            if (layer.Gens[gens::instrument].IsSet) {
                layer.Gens[gens::instrument] = {};
                if (layer.numGens > 0) --layer.numGens;
            }
        }
}

template <typename Fn> void ForEachSampleSplit(TSf2Riff& sf2, Fn fn)
{
    const std::size_t n = InstrumentCount(sf2);
    for (std::size_t i = 0; i < n; ++i) {
        auto& splits = sf2.INSTEX[i].InstDat.SplitIGENs;
        // Split 0 is passed over; SampleInUse starts at 1 as well, so both look at the same
        // splits.
        for (std::size_t s = 1; s < splits.size(); ++s)
            if (splits[s].Gens[gens::sampleID].IsSet) fn(splits[s]);
    }
}

void DetachSample(TSf2Riff& sf2, uint16_t index)
{
    ForEachSampleSplit(sf2, [index](RInstGenList& split) {
        // Amount is signed, so sample 40000 is held as -25536; the cast restores the index before
        // comparing.
        if (static_cast<uint16_t>(split.Gens[gens::sampleID].Amount) != index) return;
        split.Gens[gens::sampleID] = {};
        if (split.numGens > 0) --split.numGens;
    });
}

} // namespace

void SetBankPlayingQuery(TBankPlayingQuery query)
{
    playingQuery.store(query, std::memory_order_release);
}

bool BankIsPlaying(const TSf2Riff& bank)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // query is replaced meanwhile. With no query installed, no bank counts as playing.
    const TBankPlayingQuery q = playingQuery.load(std::memory_order_acquire);
    return q && q(bank);
}

RPresetDataPtr AddPreset(TSf2Riff& sf2, uint16_t Bank, uint16_t Preset)
{
    if (Refused(sf2, "Adding a preset")) return nullptr;
    RPresetData& p = sf2.Presets.emplace_back();
    p.Owner = &sf2;
    p.Bank = static_cast<uint8_t>(Bank);
    p.Preset = static_cast<uint8_t>(Preset);
    p.Changed = false;
    p.Layers.resize(1);
    p.Layers[0].InstIndex = -1;
    p.numLayers = 1;
    sf2.numPresets = static_cast<int32_t>(sf2.Presets.size());
    sf2.FChanged = true;
    return &p;
}

int DeletePreset(TSf2Riff& sf2, uint16_t Bank, uint16_t Preset)
{
    if (Refused(sf2, "Deleting a preset")) return -1;
    sf2.numPresets = static_cast<int32_t>(sf2.Presets.size());
    auto it = std::find_if(sf2.Presets.begin(), sf2.Presets.end(),
                           [&](const RPresetData& p) { return p.Bank == Bank && p.Preset == Preset; });
    if (it != sf2.Presets.end()) {
        it->Layers.clear();
        it->numLayers = 0;
        // The last preset moves into the gap, so pointers to either preset must not be used
        // afterwards. The test avoids moving the last element onto itself.
        if (std::next(it) != sf2.Presets.end()) *it = std::move(sf2.Presets.back());
        sf2.Presets.pop_back();
        sf2.numPresets = static_cast<int32_t>(sf2.Presets.size());
    }
    sf2.FChanged = true;
    return 0;
}

bool DeleteInstrument(TSf2Riff& sf2, uint16_t InstIx)
{
    const std::size_t count = InstrumentCount(sf2);
    if (InstIx >= count) return false;
    if (Refused(sf2, "Deleting an instrument")) return false;
    DetachInstrument(sf2, InstIx);
    const std::size_t newCount = count - 1;
    const bool hasTerminal = sf2.INSTEX.size() > count;
    // The terminal entry is set aside because the last real instrument and the resize both shift
    // its place. Deleting 1 of 5 moves entry 4 to 1, changes references from 4 to 1, and puts the
    // terminal at 4.
    sfInstEX terminal = hasTerminal ? std::move(sf2.INSTEX[count]) : sfInstEX{};
    if (InstIx < newCount) {
        sf2.INSTEX[InstIx] = std::move(sf2.INSTEX[newCount]);
        RenumberInstrumentRefs(sf2, static_cast<uint16_t>(newCount), InstIx);
        sf2.INSTEX[InstIx].InstDat.Indx = InstIx;
    }
    sf2.INSTEX.resize(newCount + 1);
    sf2.INSTEX[newCount] = std::move(terminal);
    sf2.numInsts = static_cast<int32_t>(newCount);
    LinkLayerInstruments(sf2); // INSTEX changed
    sf2.FChanged = true;
    return true;
}

RSampleDataPtr AppendSample(TSf2Riff& sf2)
{
    // The highest index handed out is therefore 65534, which fits the 16-bit Indx.
    if (sf2.AllSamples.size() >= 65535) return nullptr;
    if (Refused(sf2, "Adding a sample")) return nullptr;
    RSampleData& s = sf2.AllSamples.emplace_back();
    s.Indx = static_cast<uint16_t>(sf2.AllSamples.size() - 1);
    if (!sf2.SHDR.empty()) {
        // The terminal header stays last.
        sfSample header{};
        Str30Copy(header.achSampleName, "");
        sf2.SHDR.insert(sf2.SHDR.end() - 1, header);
    }
    sf2.FChanged = true;
    return &s;
}

bool SampleInUse(const TSf2Riff& sf2, int Index)
{
    const std::size_t n = InstrumentCount(sf2);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& splits = sf2.INSTEX[i].InstDat.SplitIGENs;
        for (std::size_t s = 1; s < splits.size(); ++s)
            if (splits[s].Gens[gens::sampleID].IsSet &&
                static_cast<uint16_t>(splits[s].Gens[gens::sampleID].Amount) == Index)
                return true;
    }
    return false;
}

uint16_t DeleteSample(TSf2Riff& sf2, uint16_t Index, uint16_t& link, uint16_t& moved1, uint16_t& moved2)
{
    // Set before the early returns, so the caller can read all three outputs even when 0 comes
    // back.
    link = moved1 = moved2 = NoSampleLink;
    auto& all = sf2.AllSamples;
    if (Index >= all.size()) return 0;
    if (Refused(sf2, "Deleting a sample")) return 0;

    RSampleData& s = all[Index];
    uint16_t partner = NoSampleLink;
    if ((s.SampleType == stRight || s.SampleType == stLeft) && s.SampleLink < all.size() &&
        s.SampleLink != Index) {
        RSampleData& p = all[s.SampleLink];
        // A stereo partner that some split still plays survives as an unlinked mono sample; an
        // unused one is deleted along with this sample.
        if (SampleInUse(sf2, s.SampleLink)) {
            p.SampleType = stMono;
            p.SampleLink = NoSampleLink;
        } else {
            partner = s.SampleLink;
            link = partner;
        }
    }
    std::vector<uint16_t> holes{Index};
    if (partner != NoSampleLink) holes.push_back(partner);
    for (uint16_t h : holes) {
        DetachSample(sf2, h);
        all[h].Wave.Clear();
        all[h].sampleFile.reset();
    }

    // Fill each hole below the new size with the highest surviving sample beyond it.
    const std::size_t newSize = all.size() - holes.size();
    // Source only moves down, so no survivor is used twice. With 10 samples and holes 3 and 9, the
    // new size is 8: source passes 9, sample 8 moves to 3, and hole 9 is simply cut off. moved1 is
    // then 8 and moved2 stays NoSampleLink.
    std::size_t source = all.size();
    auto isHole = [&](std::size_t i) { return std::find(holes.begin(), holes.end(), i) != holes.end(); };
    for (std::size_t k = 0; k < holes.size(); ++k) {
        const uint16_t h = holes[k];
        if (h >= newSize) continue;
        do
            --source;
        while (isHole(source));
        all[h] = std::move(all[source]);
        all[h].Indx = h;
        RenumberSampleRefs(sf2, static_cast<uint16_t>(source), h);
        // Stereo links are indices too, so a partner of the moved sample must follow it to the new
        // place.
        for (RSampleData& other : all)
            if (other.SampleLink == source) other.SampleLink = h;
        (k == 0 ? moved1 : moved2) = static_cast<uint16_t>(source);
    }
    all.resize(newSize);
    sf2.FChanged = true;
    return static_cast<uint16_t>(holes.size());
}

void DeleteSample1(TSf2Riff& sf2, uint16_t Index)
{
    uint16_t link, moved1, moved2;
    DeleteSample(sf2, Index, link, moved1, moved2);
}

std::string GetSampleName(const TSf2Riff& sf2, int Index)
{
    // Tested before the range check, because this value stands for no sample and not for a
    // position.
    if (Index == NoSampleLink) return "Global";
    if (Index >= 0 && static_cast<std::size_t>(Index) < sf2.AllSamples.size())
        return sf2.AllSamples[static_cast<std::size_t>(Index)].Name;
    return {};
}

// Returns a copy, so changing it does not alter the bank; an index at or past the instrument count
// gives an empty record.
sfInstEX GetINSTEX(const TSf2Riff& sf2, uint16_t InstIndex)
{
    if (InstIndex < InstrumentCount(sf2)) return sf2.INSTEX[InstIndex];
    return {};
}

std::string GetPresetNamePHDR(TSf2Riff& sf2, uint16_t B, uint16_t P)
{
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(sf2.numPresets, 0)), sf2.PHDR.size());
    // A single header answers for whatever bank and preset is asked.
    if (n == 1) return NameFromField(sf2.PHDR[0].achPresetName, 20);
    for (std::size_t i = 0; i < n; ++i) {
        sfPresetHeader& h = sf2.PHDR[i];
        // A large bank number is scaled down in the header itself, which is why the bank is not
        // const here: 1024 becomes 8, and later calls find 8 already in place.
        if (h.wBank >= 256) h.wBank = static_cast<uint16_t>(h.wBank >> 7);
        if (h.wBank == B && h.wPreset == P) return NameFromField(h.achPresetName, 20);
    }
    return {};
}

void RenumberSampleRefs(TSf2Riff& sf2, uint16_t oldIx, uint16_t newIx)
{
    ForEachSampleSplit(sf2, [&](RInstGenList& split) {
        if (static_cast<uint16_t>(split.Gens[gens::sampleID].Amount) == oldIx)
            split.Gens[gens::sampleID].Amount = static_cast<int16_t>(newIx);
    });
}

// Layers keep the instrument index twice, in InstIndex and in the generator, and both change
// together. InstData is left alone, so DeleteInstrument relinks the layers afterwards.
void RenumberInstrumentRefs(TSf2Riff& sf2, uint16_t oldIx, uint16_t newIx)
{
    for (RPresetData& p : sf2.Presets)
        for (RPresetLayersData& layer : p.Layers) {
            if (layer.InstIndex != static_cast<int16_t>(oldIx)) continue;
            layer.InstIndex = static_cast<int16_t>(newIx);
            if (layer.Gens[gens::instrument].IsSet)
                layer.Gens[gens::instrument].Amount = static_cast<int16_t>(newIx);
        }
}

} // namespace banks
