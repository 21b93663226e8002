/*
 * Assembles a SoundFont 2 bank in memory and can write it to disk. Samples, instruments and
 * presets are added first, and the index each call returns links the levels: a sample's goes into
 * SampleZone, an instrument's into InstZone. Build has BuildPdtaChunks turn them into records,
 * then wraps the INFO, sdta and pdta lists in one RIFF chunk. Raw chunks, chunk order, declared
 * sizes and the form type can be overridden, so a test can also make malformed banks; indices and
 * ranges are not checked.
 */
#include "support/Sf2Builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr uint16_t GenInstrument = 41;
constexpr uint16_t GenSampleId = 53;
constexpr uint32_t SamplePadding = 46; // zero values after each sample, as real files have

// A growing buffer that writes integers low byte first, as RIFF files hold them, whatever the byte
// order of the host.
class Bytes
{
  public:
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    // Exactly four bytes come out: a shorter id is filled with spaces, a longer one is cut.
    void Id(const std::string& id)
    {
        for (int i = 0; i < 4; ++i)
            U8(i < static_cast<int>(id.size()) ? static_cast<uint8_t>(id[static_cast<std::size_t>(i)]) : ' ');
    }
    // The twentieth byte stays zero, so a name keeps at most 19 characters.
    void Name20(const std::string& name)
    {
        for (std::size_t i = 0; i < 20; ++i)
            U8(i < name.size() && i < 19 ? static_cast<uint8_t>(name[i]) : 0);
    }
    void Append(const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
    // sizeField changes only the size that is declared; the data still goes out whole. No pad byte
    // is added after data of odd length, so callers that need alignment must pass an even number
    // of bytes.
    void Chunk(const std::string& id, const std::vector<uint8_t>& data,
               std::optional<uint32_t> sizeField = {})
    {
        Id(id);
        U32(sizeField.value_or(static_cast<uint32_t>(data.size())));
        Append(data);
    }
    std::vector<uint8_t> b;
};

// The default order of the pdta chunks; RawPdta also uses it to tell standard ids from foreign
// ones.
const std::vector<std::string> standardOrder = {"phdr", "pbag", "pmod", "pgen", "inst",
                                                "ibag", "imod", "igen", "shdr"};

// Generators of a zone with the ones that must come last moved to the end.
std::vector<Sf2Gen> OrderedGens(const Sf2Zone& z)
{
    std::vector<Sf2Gen> out;
    for (const auto& g : z.gens)
        if (g.oper == 43) out.push_back(g); // keyRange first
    // The format lets only a key range stand before a velocity range.
    for (const auto& g : z.gens)
        if (g.oper == 44) out.push_back(g);
    for (const auto& g : z.gens)
        if (g.oper != 43 && g.oper != 44 && g.oper != GenInstrument && g.oper != GenSampleId)
            out.push_back(g);
    // The link to the instrument or sample ends a zone: readers ignore generators that follow it.
    for (const auto& g : z.gens)
        if (g.oper == GenInstrument || g.oper == GenSampleId) out.push_back(g);
    return out;
}

} // namespace

// A negative amount is kept as two's complement: -100 is stored as 65436.
Sf2Gen Gen(uint16_t oper, int amount)
{
    return {oper, static_cast<uint16_t>(static_cast<int16_t>(amount))};
}
// The low key sits in the low byte: KeyRange(36, 60) gives 60 * 256 + 36 = 15396.
Sf2Gen KeyRange(uint8_t lo, uint8_t hi)
{
    return {43, static_cast<uint16_t>(lo | (hi << 8))};
}
Sf2Gen VelRange(uint8_t lo, uint8_t hi)
{
    return {44, static_cast<uint16_t>(lo | (hi << 8))};
}

Sf2Zone SampleZone(int sampleId, std::vector<Sf2Gen> gens, std::vector<Sf2Mod> mods)
{
    gens.push_back(Gen(GenSampleId, sampleId));
    return {std::move(gens), std::move(mods)};
}

Sf2Zone InstZone(int instId, std::vector<Sf2Gen> gens, std::vector<Sf2Mod> mods)
{
    gens.push_back(Gen(GenInstrument, instId));
    return {std::move(gens), std::move(mods)};
}

Sf2Builder::Sf2Builder()
{
    // Info appends to this list, so a later INAM is written in addition to this one and does not
    // replace it.
    info_.push_back({"INAM", "Test bank"});
}

// The period is in frames and may be fractional; the amplitude must fit 16 bits.
std::vector<int16_t> Sf2Builder::Sine(std::size_t frames, double period, int amplitude)
{
    std::vector<int16_t> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * M_PI * static_cast<double>(i) / period)));
    return v;
}

// Rises from -amplitude and drops back before reaching +amplitude: period 4 and amplitude 100 give
// -100, -50, 0, 50. The period must not be zero.
std::vector<int16_t> Sf2Builder::Saw(std::size_t frames, int period, int amplitude)
{
    std::vector<int16_t> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(
            -amplitude + (2 * amplitude * static_cast<int>(i % static_cast<std::size_t>(period))) / period);
    return v;
}

Sf2Builder& Sf2Builder::Version(uint16_t major, uint16_t minor)
{
    major_ = major;
    minor_ = minor;
    return *this;
}

Sf2Builder& Sf2Builder::Info(const std::string& id, const std::string& text)
{
    info_.push_back({id, text});
    return *this;
}

// The override is the real length of the sm24 chunk in bytes, not just its declared size, and
// matters only while `on` is true.
Sf2Builder& Sf2Builder::Sm24(bool on, std::optional<uint32_t> sizeOverride)
{
    sm24_ = on;
    sm24Size_ = sizeOverride;
    return *this;
}

int Sf2Builder::AddSample(const Sf2SampleSpec& spec)
{
    samples_.push_back(spec);
    return static_cast<int>(samples_.size()) - 1;
}

// Loop points count from the sample's own first frame; BuildPdtaChunks adds the position in the
// bank.
int Sf2Builder::AddSample(const std::string& name, std::vector<int16_t> data, uint32_t loopStart,
                          uint32_t loopEnd, uint8_t key, int8_t correction)
{
    Sf2SampleSpec s;
    s.name = name;
    s.data = std::move(data);
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.key = key;
    s.correction = correction;
    return AddSample(s);
}

int Sf2Builder::AddRomSample(const std::string& name, uint32_t start, uint32_t end)
{
    Sf2SampleSpec s;
    s.name = name;
    // The ROM bit plus the mono type. With the ROM bit set no data goes into smpl, and start and
    // end are used as given.
    s.type = 0x8001;
    s.start = start;
    s.end = end;
    s.startLoop = start;
    s.endLoop = end;
    return AddSample(s);
}

int Sf2Builder::AddInstrument(const std::string& name, std::vector<Sf2Zone> zones)
{
    // The two zeros fill bank and program, which an instrument header does not write.
    instruments_.push_back({name, 0, 0, std::move(zones)});
    return static_cast<int>(instruments_.size()) - 1;
}

int Sf2Builder::AddPreset(const std::string& name, uint16_t bank, uint16_t program,
                          std::vector<Sf2Zone> zones)
{
    presets_.push_back({name, bank, program, std::move(zones)});
    return static_cast<int>(presets_.size()) - 1;
}

// A standard id replaces the generated chunk. A foreign id is remembered once, in order of first
// use, and by default lands after the standard chunks; a second call for the same id replaces its
// bytes.
Sf2Builder& Sf2Builder::RawPdta(const std::string& id, std::vector<uint8_t> bytes)
{
    if (std::find(standardOrder.begin(), standardOrder.end(), id) == standardOrder.end() &&
        std::find(foreignOrder_.begin(), foreignOrder_.end(), id) == foreignOrder_.end())
        foreignOrder_.push_back(id);
    raw_[id] = std::move(bytes);
    return *this;
}

// Only the listed ids are written: one left out drops its chunk, and one named twice is written
// twice. An empty list means the default order.
Sf2Builder& Sf2Builder::PdtaOrder(std::vector<std::string> ids)
{
    order_ = std::move(ids);
    return *this;
}

Sf2Builder& Sf2Builder::PdtaSizeField(const std::string& id, uint32_t size)
{
    sizeFields_[id] = size;
    return *this;
}

Sf2Builder& Sf2Builder::FormType(const std::string& form)
{
    form_ = form;
    return *this;
}

std::map<std::string, std::vector<uint8_t>> Sf2Builder::BuildPdtaChunks(uint32_t& smplWords,
                                                                        std::vector<uint8_t>& smpl) const
{
    std::map<std::string, std::vector<uint8_t>> out;
    // Samples.
    Bytes shdr, data;
    uint32_t pos = 0;
    for (const auto& s : samples_) {
        const bool rom = s.type & 0x8000;
        // An explicit start changes only the header; the data still lands at pos.
        const uint32_t start = s.start.value_or(pos);
        // The end is one past the last frame. A first sample of 500 frames covers 0 to 500, and
        // after the 46 padding values the next one starts at 546.
        const uint32_t end = s.end.value_or(start + static_cast<uint32_t>(s.data.size()));
        if (!rom) {
            for (int16_t v : s.data)
                data.U16(static_cast<uint16_t>(v));
            for (uint32_t i = 0; i < SamplePadding; ++i)
                data.U16(0);
            pos += static_cast<uint32_t>(s.data.size()) + SamplePadding;
        }
        shdr.Name20(s.name);
        shdr.U32(start);
        shdr.U32(end);
        // Explicit loop points are absolute positions, unlike loopStart and loopEnd.
        shdr.U32(s.startLoop.value_or(start + s.loopStart));
        shdr.U32(s.endLoop.value_or(start + s.loopEnd));
        shdr.U32(s.rate);
        shdr.U8(s.key);
        shdr.U8(static_cast<uint8_t>(s.correction));
        shdr.U16(s.link);
        shdr.U16(s.type);
    }
    // The closing record has the same 46 bytes as the others: 20 for the name, 20 here and 6
    // below.
    shdr.Name20("EOS");
    for (int i = 0; i < 5; ++i)
        shdr.U32(0);
    shdr.U8(0);
    shdr.U8(0);
    shdr.U16(0);
    shdr.U16(0);
    smpl = data.b;
    smplWords = pos;
    out["shdr"] = shdr.b;

    // Instruments and presets share one layout: header, bags, mods, gens.
    auto zoneLists = [](const std::vector<Named>& items, bool presets, Bytes& hdr, Bytes& bag, Bytes& mod,
                        Bytes& gen) {
        // These counters run on across all items, because a record stores only where its own
        // entries begin; they end where the next record's begin. They are 16 bits wide, as in the
        // file.
        uint16_t bagNdx = 0, genNdx = 0, modNdx = 0;
        // A preset header: name, program, bank, first bag, three reserved words; an instrument
        // header: name, first bag.
        auto header = [&](const std::string& name, uint16_t program, uint16_t bank) {
            hdr.Name20(name);
            if (presets) {
                hdr.U16(program);
                hdr.U16(bank);
                hdr.U16(bagNdx);
                hdr.U32(0);
                hdr.U32(0);
                hdr.U32(0);
            } else {
                hdr.U16(bagNdx);
            }
        };
        for (const auto& it : items) {
            // The header goes out before its zones are counted, so bagNdx is still the index of
            // the item's first bag.
            header(it.name, it.program, it.bank);
            for (const auto& z : it.zones) {
                // Both indices are taken before the zone's entries are added: zones with 3 and 2
                // generators store 0 and 3, and the terminal bag stores 5.
                bag.U16(genNdx);
                bag.U16(modNdx);
                ++bagNdx;
                for (const auto& g : OrderedGens(z)) {
                    gen.U16(g.oper);
                    gen.U16(g.amount);
                    ++genNdx;
                }
                for (const auto& m : z.mods) {
                    mod.U16(m.src);
                    mod.U16(m.dest);
                    mod.U16(static_cast<uint16_t>(m.amount));
                    mod.U16(m.amtSrc);
                    mod.U16(m.trans);
                    ++modNdx;
                }
            }
        }
        // Terminal records.
        header(presets ? "EOP" : "EOI", 0, 0);
        bag.U16(genNdx);
        bag.U16(modNdx);
        for (int i = 0; i < 5; ++i)
            mod.U16(0);
        gen.U16(0);
        gen.U16(0);
    };
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
    zoneLists(presets_, true, phdr, pbag, pmod, pgen);
    zoneLists(instruments_, false, inst, ibag, imod, igen);
    out["phdr"] = phdr.b;
    out["pbag"] = pbag.b;
    out["pmod"] = pmod.b;
    out["pgen"] = pgen.b;
    out["inst"] = inst.b;
    out["ibag"] = ibag.b;
    out["imod"] = imod.b;
    out["igen"] = igen.b;
    // Raw chunks come last so that they win over generated ones; the indices in the other chunks
    // are not adjusted to them.
    for (const auto& [id, bytes] : raw_)
        out[id] = bytes;
    return out;
}

std::vector<uint8_t> Sf2Builder::Build() const
{
    uint32_t smplWords = 0;
    std::vector<uint8_t> smpl;
    auto pdtaChunks = BuildPdtaChunks(smplWords, smpl);

    Bytes info;
    info.Id("INFO");
    {
        Bytes v;
        v.U16(major_);
        v.U16(minor_);
        info.Chunk("ifil", v.b);
    }
    for (const auto& [id, text] : info_) {
        std::vector<uint8_t> t(text.begin(), text.end());
        // Text ends with a zero and is padded to an even length: "Bank" takes 4 + 1 + 1 = 6 bytes,
        // "Test bank" 9 + 1 = 10.
        t.push_back(0);
        if (t.size() % 2) t.push_back(0);
        info.Chunk(id, t);
    }

    Bytes sdta;
    sdta.Id("sdta");
    sdta.Chunk("smpl", smpl);
    if (sm24_) {
        // One low byte per value; an odd count gets a pad byte counted in the size.
        std::size_t n = smpl.size() / 2;
        if (n % 2) ++n;
        // The low bytes are all zero, so the 24-bit values equal the 16-bit ones.
        sdta.Chunk("sm24", std::vector<uint8_t>(sm24Size_.value_or(static_cast<uint32_t>(n)), 0));
    }

    Bytes pdta;
    pdta.Id("pdta");
    std::vector<std::string> order = order_;
    if (order.empty()) {
        order = standardOrder;
        order.insert(order.end(), foreignOrder_.begin(), foreignOrder_.end());
    }
    for (const auto& id : order) {
        auto it = pdtaChunks.find(id);
        // An ordered id that has no chunk is skipped without an error.
        if (it == pdtaChunks.end()) continue;
        auto sz = sizeFields_.find(id);
        pdta.Chunk(id, it->second, sz == sizeFields_.end() ? std::optional<uint32_t>{} : sz->second);
    }

    Bytes body;
    // The form id is part of the RIFF chunk's data, so the size counts its four bytes.
    body.Id(form_);
    body.Chunk("LIST", info.b);
    body.Chunk("LIST", sdta.b);
    body.Chunk("LIST", pdta.b);
    Bytes file;
    file.Chunk("RIFF", body.b);
    return file.b;
}

std::filesystem::path Sf2Builder::Write(const std::filesystem::path& path) const
{
    auto bytes = Build();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers both opening
    // and writing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

// Each pair is a bank and a program, and all the presets share one instrument. With prefix "P",
// the pair (0, 5) is named "P0_5"; a long prefix can lose the numbers to the 19-character limit.
std::filesystem::path WritePresetBank(const std::filesystem::path& path,
                                      const std::vector<std::pair<int, int>>& pairs, const std::string& prefix)
{
    std::filesystem::create_directories(path.parent_path());
    Sf2Builder b;
    // 500 frames at a period of 50 hold ten whole cycles.
    const int s = b.AddSample("s", Sf2Builder::Sine(500, 50.0));
    const int inst = b.AddInstrument("i", {SampleZone(s)});
    for (auto [bank, preset] : pairs) {
        std::string name = prefix;
        name += std::to_string(bank);
        name += '_';
        name += std::to_string(preset);
        b.AddPreset(name, static_cast<uint16_t>(bank), static_cast<uint16_t>(preset), {InstZone(inst)});
    }
    return b.Write(path);
}

} // namespace testsupport
