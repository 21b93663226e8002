// Drives the companion-editor link with arbitrary notices and blocks against a small bank: every
// size, count, index and length the editor sends is checked before use.
#include "banks/Sf2Riff.h"
#include "shell/EditorLink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the shared block: the payload of each notice is placed in block first, and a read
// copies out its first size bytes, or gives nothing when the block is shorter.
class Blocks : public shell::SharedBlockSource
{
  public:
    std::optional<std::vector<uint8_t>> Read(size_t size) override
    {
        if (block.size() < size) return std::nullopt;
        return std::vector<uint8_t>(block.begin(), block.begin() + long(size));
    }
    std::vector<uint8_t> block;
};

class Host : public shell::EditorLinkHost
{
  public:
    bool AskRestoreOriginal() override { return false; }
    std::shared_ptr<banks::TSf2Riff> OpenBank(const std::string&) override { return nullptr; }
    void Repaint(bool) override {}
    bool EnginePlaying() override { return playing; }
    void Log(const std::string&) override {}
    bool playing = false;
};

// Two samples, one instrument of two splits, two presets.
std::shared_ptr<banks::TSf2Riff> SmallBank()
{
    auto bank = std::make_shared<banks::TSf2Riff>();
    for (int i = 0; i < 2; ++i) {
        banks::RSampleData& s = bank->AllSamples.emplace_back();
        s.Indx = uint16_t(i);
        s.NumSamples = 100;
        s.SampleRate = 44100;
        s.Wave.Publish(std::vector<int16_t>(100, int16_t(i * 1000)));
    }
    // INSTEX holds one entry more than numInsts counts. In the splits and layers below, entry 0
    // keeps its defaults and entry 1 carries the link to the sample or instrument, yet numSplits
    // and numLayers count both.
    bank->INSTEX.resize(2);
    banks::RInstData& inst = bank->INSTEX[0].InstDat;
    inst.SplitIGENs.resize(2);
    inst.SplitIGENs[1].Gens[banks::gens::sampleID] = {true, 1};
    inst.SplitIGENs[1].numGens = 1;
    inst.numSplits = 2;
    bank->numInsts = 1;
    for (uint8_t p = 0; p < 2; ++p) {
        banks::RPresetData& preset = bank->Presets.emplace_back();
        preset.Owner = bank.get();
        preset.Preset = p;
        preset.Layers.resize(2);
        preset.Layers[1].InstIndex = 0;
        preset.Layers[1].Gens[banks::gens::instrument] = {true, 0};
        // Points into the storage of INSTEX, so INSTEX must not be resized after this.
        preset.Layers[1].InstData = &bank->INSTEX[0].InstDat;
        preset.numLayers = 2;
    }
    bank->numPresets = 2;
    return bank;
}

// Copies at most the bytes left and advances past them; bytes that are missing stay zero. memcpy
// lets the value start at any alignment.
template <typename T> T Take(const uint8_t*& data, size_t& size)
{
    T v{};
    const size_t n = std::min(size, sizeof v);
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host host;
    Blocks blocks;
    shell::TEditorLink link(host, blocks);
    link.QuilletSf2 = SmallBank();
    // A notice header is 1 + 4 + 4 + 2 = 11 bytes, so the header reads below never run short; a
    // shorter tail is ignored.
    while (size >= 11) {
        const uint8_t code = Take<uint8_t>(data, size);
        // Gives messages 1057 to 1070. Code 0x8F is 143, 143 % 14 is 3, so the message is 1060,
        // and its top bit also marks the engine as playing.
        const uint32_t msg = 1057u + code % 14u;
        host.playing = (code & 0x80) != 0;
        const uint32_t w = Take<uint32_t>(data, size);
        const uint32_t l = Take<uint32_t>(data, size);
        // min takes size by reference, so the limit is what remains after the length field itself
        // has been taken.
        const size_t length = std::min<size_t>(Take<uint16_t>(data, size), size);
        blocks.block.assign(data, data + length);
        // Fixed-size blocks are short in fuzz input: pad so they can be read.
        if (blocks.block.size() < 4096) blocks.block.resize(4096, 0);
        data += length;
        size -= length;
        link.Handle(msg, w, l);
        // Pending work waits while the engine plays, so it can build up over several notices; the
        // call after the loop applies what is still left.
        if (!host.playing) link.ApplyPending();
    }
    host.playing = false;
    link.ApplyPending();
    for (int i = 0; i < link.QuilletSf2->NumWavSamples(); ++i)
        (void)link.QuilletSf2->AllSamples[size_t(i)].Wave.Values();
    return 0;
}
