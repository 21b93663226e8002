#pragma once
// The main window's colour schemes: the font colour of the window and the tracks grid, and the
// colour of the track tool panel and the mixer scale panel. Colours are $BBGGRR values; scheme 1
// follows the system's colours.
#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

namespace mainwindow::ui {

struct ColorSchemeInfo
{
    const char* menuItem; // name of its menu item
    const char* caption;
    bool systemColors; // the system window-text and button-face colours
    uint32_t panelBgr; // $BBGGRR when not systemColors
};

inline constexpr std::array<ColorSchemeInfo, 5> kColorSchemes = {{
    {"ColorGreen", "Corvalune Green", false, 0xC0DCC0},
    {"ColorWinStd", "Windows Standard", true, 0},
    {"ColorSkyblues", "Sky Blues", false, 0xC0CFC2},
    {"ColorSilver", "Silver Lining", false, 0xC0C0C0},
    {"EvenGreener", "Even Greener", false, 0xC0DCC0},
}};

// A $BBGGRR value as a colour.
inline QColor FromBgr(uint32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

} // namespace mainwindow::ui
