#pragma once
// The piano roll's geometry and the arithmetic of its mouse editing, shared by the note grid, the
// marker bar, the overview strip and the controller lane so that they cannot drift apart.
//
// Rows: 120 key rows (notes 0..119, note 119 at the top), RowHeight pixels each; the grid is
// 120 x RowHeight high. Columns: x of tick T = T x QuartWidth / PPQN. Two roundings are kept:
// the bulk note painter truncates a 64-bit product (XTrunc), the single-note painter and the hit
// test round a single-precision product (XRound). Pixel positions are 32-bit or wider.
#include "song/TrackTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace editors {

inline constexpr int kKeyRows = 120;
// A song without a resolution is drawn and edited as if it had 96 ticks per quarter note.
inline constexpr int kDefaultPpqn = 96;
inline int SafePpqn(int ppqn)
{
    return ppqn > 0 ? ppqn : kDefaultPpqn;
}

// Grid divisions per beat for the grid-resolution positions 1..8 (clamped).
int PPQNDivisionOf(int gridPosition);

struct RollGeometry
{
    int quartWidth = 32; // pixels per quarter note (1..128)
    int ppqn = kDefaultPpqn;
    int rowHeight = 8;

    int Height() const { return kKeyRows * rowHeight; }
    int RowTop(int note) const { return Height() - (note + 1) * rowHeight; }
    int CentreY(int note) const { return Height() - note * rowHeight - rowHeight / 2; }
    // Half the height of a note rectangle.
    int HalfHeight() const { return rowHeight / 2 - 1; }
    // Pixels per tick in single precision (the hit test's and the single-note painter's scale).
    float Scale() const { return static_cast<float>(quartWidth) / static_cast<float>(SafePpqn(ppqn)); }
    int64_t XTrunc(int64_t tick) const { return tick * quartWidth / SafePpqn(ppqn); }
    int64_t XRound(int64_t tick) const;
    // round(x / scale), the tick under a pixel column (negative left of 0).
    int64_t TickAtX(double x) const;
    // The key row under a pixel row: round((H - y - RowHeight div 2) / RowHeight).
    int KeyAtY(double y) const;
};

// A note's rectangle: x1..x2 (x2 at least x1 + 2), centre +- HalfHeight.
struct NoteBox
{
    int64_t x1 = 0, x2 = 0;
    int top = 0, bottom = 0;
};
NoteBox BulkNoteBox(const RollGeometry& g, const song::TrackDataRec& e);
NoteBox RoundNoteBox(const RollGeometry& g, const song::TrackDataRec& e);

// The hit test of one event: a note-on with a length whose left edge x1 = round(When x s) is at
// or right of 0, with x1 <= x <= x2 and the key under y equal to its key.
struct NoteHit
{
    size_t index = 0;
    int64_t x1 = 0, x2 = 0;
    int centreY = 0;
};
std::optional<NoteHit> NoteAtPoint(const RollGeometry& g, const song::TArrData& data, size_t ix, double x,
                                   double y);

// Where a track's walk over a tick range may start: the first event that can reach `fromTick`
// given the track's longest note (events are in time order).
size_t FirstEventReaching(const song::TArrData& data, int64_t fromTick, int64_t longestNote);
// The longest note of a track (0 without notes).
int32_t LongestNote(const song::TArrData& data);
// The first note hit by a point, searching only the events that can reach it.
std::optional<NoteHit> FirstNoteAt(const RollGeometry& g, const song::TArrData& data, int32_t longestNote,
                                   double x, double y);

// ---- Mouse editing ----------------------------------------------------------------------------

// Length of a note drawn with the mouse: a whole note (x 1.5 rounded when dotted) divided by the
// length button (index 0..8 for 1/1, 1/2, 1/3, 1/4, 1/6, 1/8, 1/12, 1/16, 1/32); any other index
// takes `otherPercent` of it.
int32_t NewNoteLength(int ppqn, bool dotted, int lengthButton, int otherPercent);
inline constexpr std::array<int, 9> kLengthDivisors = {1, 2, 3, 4, 6, 8, 12, 16, 32};

// Where a dragged note's left edge x puts it: with snapping the first multiple of the grid step
// (PPQN div division) at or after the raw tick; otherwise the raw tick, 0 for a negative x.
struct MovedNote
{
    int32_t when = 0;
    int64_t x = 0;
};
MovedNote MoveNoteTo(const RollGeometry& g, int64_t x, bool snap, int division);

// The length a length drag of d ticks gives (at least 8 ticks). A note just drawn is not snapped;
// otherwise with snapping the end (snapEnd) or the length rises to the next grid step.
int32_t DraggedLength(int ppqn, int32_t when, int32_t length0, int64_t d, bool justDrawn, bool snap, bool snapEnd,
                      int division);
inline constexpr int32_t kMinDraggedLength = 8;

// The horizontal scroll range for a tick range: one whole note beyond it, at least 500 pixels.
int64_t HorzScrollRange(const RollGeometry& g, int64_t tickRange);

// ---- Colours (24-bit, red in the low byte) ---------------------------------------------------

inline constexpr std::array<uint32_t, 10> kOctaveColors = {0xFFFFFF, 0xE8FFFD, 0xD5FFFC, 0xD9FFDB, 0xFDFECD,
                                                           0xFFF1EA, 0xFDE8FF, 0xC6E1FF, 0xD9DFF0, 0xE3E8E4};
inline constexpr std::array<uint32_t, 32> kDefaultTrackColors = {
    0x800080, 0x0000FF, 0xFF0000, 0x00FF00, 0x008080, 0xFF00FF, 0x00FFFF, 0x000080, 0x008000, 0xC0DCC0, 0x800000,
    0xFF7F7F, 0xFFA77F, 0xFFD37F, 0xD1FF73, 0x73FFDF, 0x73DFFF, 0x73B2FF, 0xDF73FF, 0xFF73DF, 0xFFBEE8, 0xD69DBC,
    0xFFAA00, 0xFFBEBE, 0x55FF00, 0x007AFF, 0xC500FF, 0xFF00C5, 0xA80000, 0xA8A800, 0x00A884, 0x8400A8};
// A black key's row: red and green less 20, blue less 10; a component of 20 or less becomes 0.
uint32_t DarkerRow(uint32_t color);
// Pitch classes of the black keys.
inline bool IsBlackKey(int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// ---- Overview strip --------------------------------------------------------------------------

// Bar-line step of an overview strip: 1 bar when a beat is 4 pixels or wider, 5 bars from 2
// pixels, else 10 bars.
int OverviewBarStep(double pixelsPerBeat);
// The view frame of the overview strip: its left and width in strip pixels.
struct OverviewFrame
{
    int64_t left = 0, width = 0;
};
OverviewFrame FrameOf(int stripWidth, int64_t fullStopWhen, const RollGeometry& g, int64_t scrollPos,
                      int viewWidth);
// The scroll position a frame left edge stands for.
int64_t ScrollPosOfFrame(int stripWidth, int64_t fullStopWhen, const RollGeometry& g, int64_t frameLeft);
// The zoom a frame width stands for (may lie outside 1..128).
int64_t ZoomOfFrame(int stripWidth, int64_t fullStopWhen, int ppqn, int64_t frameWidth, int viewWidth);

// The label of a marker: its text cut before the first " [".
std::string MarkerLabel(const std::string& text);

} // namespace editors
