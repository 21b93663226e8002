#pragma once
// What note start remembers between notes to choose zones: the SFZ round-robin position of each
// split and the GIGA key switch and controller values of each preset. Banks are shared (a preview
// or a second engine may play the same one), so an engine keeps this state itself. The tables
// have a fixed size: nothing is allocated while notes start.
#include <array>
#include <cstddef>
#include <cstdint>

namespace banks {
struct RInstGenList;
struct RPresetData;
} // namespace banks

namespace engine {

// The GIGA dimension values a preset plays with.
struct TGigaChoice
{
    uint8_t KeySwitch = 0;
    uint8_t ModWheel = 0;
    uint8_t Breath = 0;
};

class TZoneState
{
  public:
    // The round-robin counter of a split (0 until first written).
    uint8_t SeqCounter(const banks::RInstGenList* split) const;
    void SetSeqCounter(const banks::RInstGenList* split, uint8_t value);
    // The preset's GIGA values, starting from the ones its bank was read with.
    TGigaChoice Giga(const banks::RPresetData* preset) const;
    void SetGiga(const banks::RPresetData* preset, const TGigaChoice& choice);
    // Forgets everything: the next play starts as the banks were read.
    void Clear();

  private:
    // Open addressing on the object's address; a full table keeps the first entries and
    // answers defaults for the rest.
    template <typename Value, std::size_t N> struct Table
    {
        std::array<const void*, N> keys{};
        std::array<Value, N> values{};
        const Value* Find(const void* key) const;
        Value* Insert(const void* key);
        void Clear() { keys.fill(nullptr); }
    };
    Table<uint8_t, 4096> seq_;
    Table<TGigaChoice, 512> giga_;
};

} // namespace engine
