#pragma once
// The file the song benchmarks read: format 1, 8 tracks of 125,000 events each (notes,
// controllers, bends and key pressures), running status where a real file would use it.
#include <cstdint>
#include <vector>

namespace benchsong {

inline void Be32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// With tempoFirst, every track starts with a tempo of 120 beats per minute.
inline std::vector<uint8_t> MillionEventFile(bool tempoFirst)
{
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 8, 1, 0xE0};
    for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> d;
        if (tempoFirst) d = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
        const uint8_t ch = static_cast<uint8_t>(t);
        for (int i = 0; i < 125000 / 5; ++i) {
            const uint8_t key = static_cast<uint8_t>(36 + (i * 7 + t) % 60);
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0x90 | ch), key, 100});
            d.insert(d.end(), {0x3C, key, 0}); // note-off as velocity 0, running status
            d.insert(d.end(), {0x00, static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(i & 0x7F)});
            d.insert(d.end(), {0x10, static_cast<uint8_t>(0xE0 | ch), static_cast<uint8_t>(i & 0x7F), 0x40});
            d.insert(d.end(), {0x81, 0x00, static_cast<uint8_t>(0xA0 | ch), key, 20});
        }
        d.insert(d.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        Be32(f, static_cast<uint32_t>(d.size()));
        f.insert(f.end(), d.begin(), d.end());
    }
    return f;
}

} // namespace benchsong
