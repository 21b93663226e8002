/*
 * Backs the in-memory SoundFont records with the generator tables, the name and modulator
 * conversions, and the ownership of decoded sample values. A wave is one atomic pointer to a heap
 * store, which is filled completely before it is published, so a concurrent reader sees either
 * nothing or a finished set. Both publishing calls end in the same compare-and-exchange, while
 * copying, moving and clearing swap or duplicate the whole store. Assignment and destruction free
 * a store at once, so like clearing they need every reader of that wave to have stopped.
 */
#include "banks/Sf2Types.h"

#include <algorithm>
#include <cstring>

namespace banks {

// The position in the table is the generator number, so entries can't be reordered or dropped. The
// default 32512 of the two range entries is 0x7F00, a packed low end of 0 and high end of 127. The
// root key default of -1 lies outside its own 0 to 127 limits, so passing it through
// ClampGenerator gives 0.
const std::array<TGeneratorLimit, NumGenerators> GeneratorLimits = {{
    {-32768, 32767, 0},     // 0 startAddrsOffset
    {-32768, 32767, 0},     // 1 endAddrsOffset
    {-32768, 32767, 0},     // 2 startloopAddrsOffset
    {-32768, 32767, 0},     // 3 endloopAddrsOffset
    {-32768, 32767, 0},     // 4 startAddrsCoarseOffset
    {-1200, 1200, 0},       // 5 modLfoToPitch
    {-1200, 1200, 0},       // 6 vibLfoToPitch
    {-1200, 1200, 0},       // 7 modEnvToPitch
    {-1500, 13508, 13508},  // 8 initialFilterFc
    {0, 960, 0},            // 9 initialFilterQ
    {-7200, 7200, 0},       // 10 modLfoToFilterFc
    {-7200, 7200, 0},       // 11 modEnvToFilterFc
    {-32768, 32767, 0},     // 12 endAddrsCoarseOffset
    {-960, 960, 0},         // 13 modLfoToVolume
    {-960, 960, 0},         // 14 vibrato LFO to volume
    {0, 1000, 0},           // 15 chorusEffectsSend
    {0, 1000, 0},           // 16 reverbEffectsSend
    {-500, 500, 0},         // 17 pan
    {-12000, 5186, -12000}, // 18
    {-12000, 5186, -12000}, // 19
    {0, 1, 0},              // 20 play to end
    {-12000, 5000, -12000}, // 21 delayModLFO
    {-16000, 4500, 0},      // 22 freqModLFO
    {-12000, 5000, -12000}, // 23 delayVibLFO
    {-16000, 4500, 0},      // 24 freqVibLFO
    {-12000, 5000, -12000}, // 25 delayModEnv
    {-12000, 8000, -12000}, // 26 attackModEnv
    {-12000, 5000, -12000}, // 27 holdModEnv
    {-12000, 8000, -12000}, // 28 decayModEnv
    {0, 1000, 0},           // 29 sustainModEnv
    {-12000, 8000, -12000}, // 30 releaseModEnv
    {-1200, 1200, 0},       // 31 keynumToModEnvHold
    {-1200, 1200, 0},       // 32 keynumToModEnvDecay
    {-12000, 5000, -12000}, // 33 delayVolEnv
    {-12000, 8000, -12000}, // 34 attackVolEnv
    {-12000, 5000, -12000}, // 35 holdVolEnv
    {-12000, 8000, -12000}, // 36 decayVolEnv
    {0, 1440, 0},           // 37 sustainVolEnv
    {-12000, 8000, -12000}, // 38 releaseVolEnv
    {-1200, 1200, 0},       // 39 keynumToVolEnvHold
    {-1200, 1200, 0},       // 40 keynumToVolEnvDecay
    {0, 0, 0},              // 41 instrument
    {0, 0, 0},              // 42
    {0, 127, 32512},        // 43 keyRange
    {0, 127, 32512},        // 44 velRange
    {-32768, 32767, 0},     // 45 startloopAddrsCoarseOffset
    {0, 127, 0},            // 46 keynum
    {0, 127, 100},          // 47 velocity
    {-960, 1440, 0},        // 48 initialAttenuation
    {0, 0, 0},              // 49
    {-32768, 32767, 0},     // 50 endloopAddrsCoarseOffset
    {-120, 120, 0},         // 51 coarseTune
    {-99, 99, 0},           // 52 fineTune
    {0, 0, 0},              // 53 sampleID
    {0, 5, 0},              // 54 sampleModes
    {0, 0, 0},              // 55
    {0, 1200, 100},         // 56 scaleTuning
    {0, 127, 0},            // 57 exclusiveClass
    {0, 127, -1},           // 58 overridingRootKey
}};

// Indexed by generator number in step with GeneratorLimits. The units in brackets belong to the
// label, not to the stored amount: volume envelope sustain reads dB, yet its limit of 1440 is in
// tenths of a dB.
const std::array<const char*, NumGenerators> GeneratorNames = {
    "Sample Beg, Fine",
    "Sample End, Fine",
    "Loop Beg, Fine",
    "Loop End, Fine",
    "Sample Beg, Coarse",
    "Mod LFO->Pitch  (c)",
    "Vib LFO->Pitch  (c)",
    "Mod Env->Pitch  (c)",
    "Filter Freq    (Hz)",
    "Filter Reson   (dB)",
    "Mod LFO->Filter (c)",
    "Mod Env->Filter (c)",
    "Sample End, Coarse",
    "Mod LFO->Volum (dB)",
    "Vib LFO->Volum (dB)",
    "Chorus Send     (%)",
    "Reverb Send     (%)",
    "Pan             (%)",
    "!18",
    "!19",
    "Play To End     (?)",
    "Mod LFO Delay   (s)",
    "Mod LFO Freq   (Hz)",
    "Vib LFO Delay   (s)",
    "Vib LFO Freq   (Hz)",
    "Mod Env Delay   (s)",
    "Mod Env Attack  (s)",
    "Mod Env Hold    (s)",
    "Mod Env Decay   (s)",
    "Mod Env Sustain (%)",
    "Mod Env Release (s)",
    "Key->Mod E Hold (x)",
    "Key->Mod E Decay(x)",
    "Vol Env Delay   (s)",
    "Vol Env Attack  (s)",
    "Vol Env Hold    (s)",
    "Vol Env Decay   (s)",
    "Vol Env Sustain(dB)",
    "Vol Env Release (s)",
    "Key->Vol E Hold (x)",
    "Key->Vol E Decay(x)",
    "Instrument",
    "!42",
    "Key Range",
    "Velocity Range",
    "Loop Beg, Coarse",
    "Key number",
    "Velocity",
    "Attenuation    (dB)",
    "!49",
    "Loop End, Coarse",
    "Tune, Coarse   (st)",
    "Tune, Fine      (c)",
    "SampleID",
    "Sample Mode (Loop?)",
    "!55",
    "Scale Tuning    (c)",
    "Exclusive Class",
    "Root Key",
};

int16_t ClampGenerator(int gen, int32_t amount)
{
    // The bounds test must come first, as it guards the table lookup below. Ranges skip the clamp
    // because 32512 (keys 0 to 127) would become 127, which unpacks as low 127, high 0. Amounts
    // returned here are only cut to 16 bits, so 40000 comes back as -25536.
    if (gen < 0 || gen >= NumGenerators || gen == gens::instrument || gen == gens::sampleID ||
        gen == gens::keyRange || gen == gens::velRange)
        return static_cast<int16_t>(amount);
    const TGeneratorLimit& l = GeneratorLimits[static_cast<size_t>(gen)];
    // Clamping happens in 32 bits before narrowing, so a large input saturates instead of
    // wrapping: a pan of 40000 gives 500.
    return static_cast<int16_t>(std::clamp<int32_t>(amount, l.Min, l.Max));
}

TString30 NameFromField(const char* field, std::size_t fieldSize)
{
    std::size_t n = 0;
    const std::size_t limit = std::min(fieldSize, String30Max);
    // The length test runs before the byte is read, so a field filled to its last byte needs no
    // terminator.
    while (n < limit && field[n] != 0)
        ++n;
    return TString30(field, n);
}

void Str30Copy(char (&field)[20], std::string_view name)
{
    // Zeroing the whole field first supplies the terminator and leaves no stale bytes after a
    // short name. It also means the name must not be a view into this same field.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 19));
}

uint16_t EncodeModSource(uint8_t index, bool cc, uint8_t dirPol, uint8_t curve)
{
    // The masks keep each part in its own bits, so the sum can't carry or exceed 65535. Index 7 as
    // a controller with dirPol 1 and curve 1 gives 1024 + 256 + 128 + 7 = 1415.
    return static_cast<uint16_t>((curve & 0x3F) * 1024 + (dirPol & 3) * 256 + (cc ? 128 : 0) +
                                 (index & 0x7F));
}

// ---- TWave ----

struct TWave::Store
{
    // A non-null keeper is what marks a store as a view. Copying and editing decide by it alone,
    // so a view published with a null keeper would be treated as an empty own vector.
    std::vector<int16_t> own;          // the wave's own values, empty for a view
    std::shared_ptr<const void> keeper; // keeps a view's values in memory
    const int16_t* values = nullptr;
    std::size_t count = 0;

    static Store* Own(std::vector<int16_t>&& v)
    {
        auto* s = new Store{std::move(v), nullptr, nullptr, 0};
        // The pointer is taken only after the vector has reached its final place in the store.
        s->values = s->own.data();
        s->count = s->own.size();
        return s;
    }
    // A view's copy shares the keeper and the same addresses, costing no sample memory. Own values
    // are duplicated through Own, because a plain member copy would leave the pointer aimed at the
    // source's buffer.
    Store* Copy() const
    {
        if (keeper) return new Store{{}, keeper, values, count};
        return Own(std::vector<int16_t>(own));
    }
};

TWave::~TWave()
{
    delete data_.load(std::memory_order_acquire);
}

TWave::TWave(const TWave& other)
{
    if (auto* p = other.data_.load(std::memory_order_acquire)) data_.store(p->Copy(), std::memory_order_release);
}

TWave& TWave::operator=(const TWave& other)
{
    if (this != &other) {
        auto* p = other.data_.load(std::memory_order_acquire);
        // The copy is made before the exchange, so a failed allocation leaves the old wave in
        // place.
        delete data_.exchange(p ? p->Copy() : nullptr, std::memory_order_acq_rel);
    }
    return *this;
}

// Only the store pointer changes hands, so addresses obtained from the source stay valid and the
// source ends up empty.
TWave::TWave(TWave&& other) noexcept : data_(other.data_.exchange(nullptr, std::memory_order_acq_rel)) {}

TWave& TWave::operator=(TWave&& other) noexcept
{
    if (this != &other)
        delete data_.exchange(other.data_.exchange(nullptr, std::memory_order_acq_rel),
                              std::memory_order_acq_rel);
    return *this;
}

// An empty span can mean no wave or a published wave of zero length; Loaded tells them apart.
std::span<const int16_t> TWave::Values() const
{
    const auto* p = data_.load(std::memory_order_acquire);
    if (!p) return {};
    return {p->values, p->count};
}

const int16_t* TWave::Data() const
{
    const auto* p = data_.load(std::memory_order_acquire);
    return p ? p->values : nullptr;
}

bool TWave::IsView() const
{
    const auto* p = data_.load(std::memory_order_acquire);
    return p && p->keeper;
}

// Takes ownership of the store whether it wins or loses.
bool TWave::PublishStore(Store* fresh)
{
    Store* expected = nullptr;
    // The strong form matters: a weak exchange may fail spuriously, and the values would then be
    // dropped with no wave present.
    if (data_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return true;
    delete fresh;
    return false;
}

// The vector is consumed even when the result is false, so a losing caller must read the winner
// through Values.
bool TWave::Publish(std::vector<int16_t>&& values)
{
    return PublishStore(Store::Own(std::move(values)));
}

bool TWave::PublishView(std::shared_ptr<const void> keeper, const int16_t* values, std::size_t count)
{
    return PublishStore(new Store{{}, std::move(keeper), values, count});
}

void TWave::Clear()
{
    // With the pointer back at null, a later publish can succeed again.
    delete data_.exchange(nullptr, std::memory_order_acq_rel);
}

std::span<int16_t> TWave::Edit()
{
    auto* p = data_.load(std::memory_order_acquire);
    if (!p) return {};
    if (p->keeper) {
        // The values are copied while the keeper still holds their memory; releasing it first
        // could leave the source pointer dangling. Afterwards the store counts as own, so further
        // edits work in place without another copy.
        p->own.assign(p->values, p->values + p->count);
        p->keeper.reset();
        p->values = p->own.data();
    }
    return {p->own.data(), p->own.size()};
}

// ---- RSampleData ----

RSampleData::RSampleData(const RSampleData& other)
    : NumSamples(other.NumSamples), Startloop(other.Startloop), Endloop(other.Endloop),
      SampleRate(other.SampleRate), FileOfs(other.FileOfs), Name(other.Name), Indx(other.Indx),
      Correction(other.Correction), SampleLink(other.SampleLink), SampleType(other.SampleType),
      OriginalKey(other.OriginalKey),
      sampleFile(other.sampleFile ? std::make_unique<TsampleFile>(*other.sampleFile) : nullptr),
      Wave(other.Wave), SmplSize(other.SmplSize)
{
}

RSampleData& RSampleData::operator=(const RSampleData& other)
{
    if (this != &other) {
        // Copying first and then moving means a failed allocation leaves the target untouched. The
        // copy constructor clones the separate file record, since a unique pointer can't be
        // shared.
        RSampleData copy(other);
        *this = std::move(copy);
    }
    return *this;
}

} // namespace banks
