#pragma once
// The piano roll's keys in the settings file, read once at creation and limited to what the
// window can show: zooms 1..128, grid 1..8, a vertical zoom item that exists, colours that are
// hexadecimal text (anything else keeps the default colour).
#include <array>
#include <cstdint>
#include <string_view>

namespace platform {
class MemIniFile;
}

namespace editors {

struct PianoRollSettings
{
    std::array<uint32_t, 10> octaveColors{};
    std::array<uint32_t, 255> trackColors{}; // [0] is track 1
    bool playTrackSolo = false;
    bool snapToGrid = true;
    bool showDarkKeys = false;
    bool showHints = true;
    bool showAllTracks = true;
    bool showKeyInfo = true;
    bool insertWhenMove = true;
    bool snapEndToGrid = false;
    int markerWidth = 0;
    int height = 0;
    int vertZoomIndex = 0; // item of the vertical zoom list ("6" ... "16")
    int gridSize = 1;      // 1..8
    int horizZoom = 32;    // 1..128
    int scrollTo = 2;      // 0 nothing, 1 beat, 2 tick
    int scrollManner = 0;  // 0 smooth, 1 page-wise, 2 bar-wise
};

inline constexpr std::array<int, 8> kVertZoomItems = {6, 7, 8, 9, 10, 11, 12, 16};
inline constexpr int kMaxHorizZoom = 128;

// `designMarkerWidth` is the default of "Marker width"; "Height" is limited to `maxHeight`.
PianoRollSettings ReadPianoRollSettings(const platform::MemIniFile& ini, int designMarkerWidth, int maxHeight);

// A colour stored as hexadecimal text (red in the low byte); false for anything else.
bool ParseColor(std::string_view text, uint32_t& color);
// The colour as the settings file stores it ("%.6X").
std::string FormatColor(uint32_t color);

} // namespace editors
