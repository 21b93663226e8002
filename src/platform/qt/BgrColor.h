#pragma once
// Colour values stored as $BBGGRR (red in the low byte), as settings, arrangements and the
// program's own tables keep them.
#include <QColor>

#include <cstdint>

namespace platform::qt {

inline QColor FromBgr(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

inline uint32_t ToBgr(const QColor& c)
{
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

} // namespace platform::qt
