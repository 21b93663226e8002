#pragma once
// Painting of the piano roll's note grid and of the overview strip's notes. Both draw straight
// into a QImage (plain pixel spans, no QPainter per note), only inside the exposed rectangle, so
// a repaint of a 1600 x 960 view costs a few milliseconds even with a million notes:
//   - rows, bands and lines are spans across the exposed rectangle;
//   - each track's walk starts at the first note that can reach the rectangle (a binary search
//     over the time-ordered events, widened by the track's longest note) and stops at the first
//     note that starts right of it.
// The grid's picture follows the geometry of RollGeometry.h: bulk notes truncate, DrawNote (one
// note, outlines) rounds.
#include "editors/RollGeometry.h"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace editors::ui {

// What a paint of the grid reads besides the song.
struct GridPaintState
{
    RollGeometry g;
    int64_t originX = 0, originY = 0; // grid pixel at the image's (0, 0): the scroll positions
    int editTrack = 0;                // 0: no valid edit track (no notes, no cursor)
    bool showOnlyEditTrack = false;
    bool showDarkKeys = false;
    bool showScale = false;
    uint16_t scalePitchClasses = 0;
    int ppqnDivision = 1;
    uint32_t cursorPos = 0;
    bool engineIdle = true;
    int64_t leaveOut = -1;    // an event of the edit track not painted (the note being drawn)
    int64_t draggedNote = -1; // the edit track's note shown floating instead (-1: none)
    std::array<uint32_t, 10> octaveColors{};
    const std::array<uint32_t, 255>* trackColors = nullptr;
    // A track that does not play is painted only when the solo play saved its flag as set.
    std::function<bool(int track)> savedPlayFlag;
    // Longest note per track (index = track), for the walk's start; empty: computed as needed.
    const std::vector<int32_t>* longestNotes = nullptr;
};

// Colours as the settings file stores them (red in the low byte) to a QImage pixel.
inline QRgb PixelOf(uint32_t bgr)
{
    return qRgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

// Paints the part `clip` (image coordinates) of the grid into `image` (Format_RGB32).
void PaintGrid(QImage& image, const QRect& clip, const GridPaintState& s);

// Paints one note-on of a track with rounded edges: the track's colour and an outline in
// `outline` (a single note outside the bulk painting: the white frame of the selected note).
void DrawNote(QImage& image, const QRect& clip, const GridPaintState& s, int track, size_t eventIx, QRgb outline);

// Paints the notes of the overview strip (white ground, grey frame and bar lines are painted by
// the caller's QPainter before the notes are needed): one line per note at y = (127 - key) x
// Ht div 127, x and width by 64-bit integer arithmetic over fullStopWhen.
void PaintOverviewNotes(QImage& image, int64_t fullStopWhen, const std::vector<int>& tracks,
                        const std::array<uint32_t, 255>& trackColors);

// The tracks an overview strip shows, the edit track last (on top): the piano roll's strip shows
// every MIDI track (only the edit track with "show only"); the main window's strip every playing
// track and a muted one whose first layer plays.
std::vector<int> PianoRollOverviewTracks(int editTrack, bool showOnlyEditTrack);
std::vector<int> MainOverviewTracks();

} // namespace editors::ui
