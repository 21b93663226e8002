/*
 * Turns the settings file's text into values the piano roll can draw with, and turns colours back
 * into text. ReadPianoRollSettings takes colours through ParseColor, whose refusal leaves the
 * default in place, and brings stored zooms, grid size and scroll choices into their ranges as it
 * reads them. FormatColor writes six digits that ParseColor accepts again.
 */
#include "editors/RollSettings.h"

#include "editors/RollGeometry.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace editors {

bool ParseColor(std::string_view text, uint32_t& color)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '$') text.remove_prefix(1);
    // Six hexadecimal digits are 24 bits, so the number read below can never overflow; a lone "$"
    // ends here as empty.
    if (text.empty() || text.size() > 6) return false;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The end test refuses text that only begins as a number: "0xFF" stops at the x after reading
    // 0. `color` is written only after both tests, so a failed call leaves it unchanged.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    color = value;
    return true;
}

std::string FormatColor(uint32_t color)
{
    char text[16];
    // The top byte is masked off and short values are padded: 0xFF becomes "0000FF".
    std::snprintf(text, sizeof text, "%.6X", color & 0xFFFFFFu);
    return text;
}

PianoRollSettings ReadPianoRollSettings(const platform::MemIniFile& ini, int designMarkerWidth, int maxHeight)
{
    PianoRollSettings s;
    // Text that ParseColor refuses gives the fallback, never a half-read colour.
    auto color = [&ini](std::string_view section, const std::string& key, uint32_t fallback) {
        uint32_t c = fallback;
        return ParseColor(ini.ReadString(section, key, ""), c) ? c : fallback;
    };
    for (size_t k = 0; k < s.octaveColors.size(); ++k)
        s.octaveColors[k] = color("Octave Colors", std::string("Color") + char('A' + k), kOctaveColors[k]);
    // The 32 default colours repeat over the 255 tracks, so Track33 (t = 32) takes the first one
    // again.
    for (size_t t = 0; t < s.trackColors.size(); ++t)
        s.trackColors[t] =
            color("Track Colors", "Track" + std::to_string(t + 1), kDefaultTrackColors[t % kDefaultTrackColors.size()]);

    s.playTrackSolo = ini.ReadBool("Pianoroll", "Play track solo", false);
    s.snapToGrid = ini.ReadBool("Pianoroll", "Snap to grid", true);
    s.showDarkKeys = ini.ReadBool("Pianoroll", "Show dark keys", false);
    s.showHints = ini.ReadBool("PianoRoll", "Show hints", true);
    s.showAllTracks = ini.ReadBool("Pianoroll", "Show all tracks", true);
    s.showKeyInfo = ini.ReadBool("Pianoroll", "Show key info", true);
    s.insertWhenMove = ini.ReadBool("Pianoroll", "Insert When Move", true);
    s.snapEndToGrid = ini.ReadBool("Pianoroll", "Snap end to grid", false);
    s.markerWidth = ini.ReadInteger("Pianoroll", "Marker width", designMarkerWidth);
    s.height = std::min(ini.ReadInteger("PianoRoll", "Height", maxHeight), maxHeight);
    const int vert = ini.ReadInteger("PianoRoll", "Vertical Zoom", 0);
    // The file stores the item number less 2: -2 is item 0 (6 pixels), 0 is item 2 (8 pixels), 5
    // is item 7 (16 pixels). Anything outside -2..5 falls back to item 0.
    s.vertZoomIndex = vert >= -2 && vert + 2 < static_cast<int>(kVertZoomItems.size()) ? vert + 2 : 0;
    s.gridSize = std::clamp(ini.ReadInteger("Pianoroll", "Grid size", 1), 1, 8);
    s.horizZoom = std::clamp(ini.ReadInteger("PianoRoll", "Horizontal zoom", 32), 1, kMaxHorizZoom);
    // A missing "Scroll mode" follows ticks smoothly; the manner counts only with a mode stored.
    const int scrollTo = ini.ReadInteger("Pianoroll", "Scroll mode", -1);
    // A stored number outside 0..2 is treated like a missing one, and its manner is not read.
    if (scrollTo < 0 || scrollTo > 2) {
        s.scrollTo = 2;
        s.scrollManner = 0;
    } else {
        s.scrollTo = scrollTo;
        s.scrollManner = std::clamp(ini.ReadInteger("Pianoroll", "Scroll smooth mode", 0), 0, 2);
    }
    return s;
}

} // namespace editors
