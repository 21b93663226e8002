/*
 * Keeps an engine's zone choices in two fixed hash tables keyed by object address. Find and Insert
 * walk the same slots from Hash onwards, and single entries are never removed, so an empty slot
 * ends a search.
 */
#include "engine/ZoneState.h"

#include "banks/Sf2Types.h"

namespace engine {

namespace {

std::size_t Hash(const void* key, std::size_t n)
{
    // The shifts and the multiplication mix higher address bits into the low ones kept by the
    // mask, which needs n to be a power of two.
    auto x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<std::size_t>(x) & (n - 1);
}

} // namespace

template <typename Value, std::size_t N> const Value* TZoneState::Table<Value, N>::Find(const void* key) const
{
    static_assert((N & (N - 1)) == 0, "a power of two");
    // The mask wraps the last slot to 0, and the probe count ends the search in a full table.
    for (std::size_t i = Hash(key, N), probes = 0; probes < N; i = (i + 1) & (N - 1), ++probes) {
        if (keys[i] == key) return &values[i];
        if (!keys[i]) return nullptr;
    }
    return nullptr;
}

template <typename Value, std::size_t N> Value* TZoneState::Table<Value, N>::Insert(const void* key)
{
    for (std::size_t i = Hash(key, N), probes = 0; probes < N; i = (i + 1) & (N - 1), ++probes) {
        if (keys[i] == key) return &values[i];
        if (!keys[i]) {
            keys[i] = key;
            // Clear empties only the keys, so a reused slot may still hold an old value.
            values[i] = Value{};
            return &values[i];
        }
    }
    return nullptr;
}

uint8_t TZoneState::SeqCounter(const banks::RInstGenList* split) const
{
    const uint8_t* v = seq_.Find(split);
    return v ? *v : 0;
}

void TZoneState::SetSeqCounter(const banks::RInstGenList* split, uint8_t value)
{
    // With no slot left the write is dropped.
    if (uint8_t* v = seq_.Insert(split)) *v = value;
}

TGigaChoice TZoneState::Giga(const banks::RPresetData* preset) const
{
    if (const TGigaChoice* v = giga_.Find(preset)) return *v;
    TGigaChoice c;
    if (preset) {
        c.KeySwitch = preset->KeySwitch;
        c.ModWheel = preset->ModWheelValue;
        c.Breath = preset->BreathValue;
    }
    return c;
}

void TZoneState::SetGiga(const banks::RPresetData* preset, const TGigaChoice& choice)
{
    if (TGigaChoice* v = giga_.Insert(preset)) *v = choice;
}

void TZoneState::Clear()
{
    seq_.Clear();
    giga_.Clear();
}

} // namespace engine
