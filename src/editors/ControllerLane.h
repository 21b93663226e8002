#pragma once
// The controller lane's arithmetic: which events a lane kind shows, the height (0..1) it shows an
// event at, the value a stroke height writes, the straight line a drag describes, and what a
// stroke does to a track (remove the events of the kind under it, create new ones from its points,
// or set the velocities of the notes under it).
//
// Kinds (the code kept in the lane's kind button):
//   0 program change, 1 channel pressure, 2 pitch wheel, 3 aftertouch (never shown), 4 tempo,
//   5 note velocity, 100 + n controller n.
// Geometry: an event's x is round(When x QuartWidth / PPQN) - scroll position; a stroke point at y
// stands for r = (H - y) / H, with H the lane's height - 4 (one height for drawing and painting).
//
//   LaneStroke stroke{kind, geometry, scrollPos, H};
//   stroke.points = DDAMakeLine(x0, y0, x1, y1, areaHeight);
//   const size_t removed = EraseUnderStroke(edit.Data(), stroke);
//   InsertEvents(edit.Data(), StrokeEvents(stroke, templateEvent));
#include "editors/EventInsert.h"
#include "editors/RollGeometry.h"
#include "song/TrackTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editors {

enum LaneKind : int {
    lkProgram = 0,
    lkChannelPressure = 1,
    lkPitchWheel = 2,
    lkAftertouch = 3,
    lkTempo = 4,
    lkNoteVelocity = 5,
    lkController = 100, // + controller number
    lkLastController = 227,
};

inline constexpr int32_t kMinTempo = 1;
inline constexpr int32_t kMaxTempo = 0xFFFFFF; // what a tempo event can hold

// Tempo written in microseconds per quarter note, kept within what a file can hold.
int32_t ClampTempo(double microsPerQuarter);

// The menu caption of a kind ("MIDI: Tempo", " 7: Volume", ...).
std::string LaneKindCaption(int kind);
// The kind the Left (right = false) or Right key steps to from `kind`.
int StepLaneKind(int kind, bool right);
// Kinds whose events hold a value until the next one (all but program change and note velocity).
bool IsContinuousKind(int kind);
// Kinds a stroke writes values for ("Line", "Curve"): the continuous ones except bank selects.
bool StrokeMakesValues(int kind);
// Controllers 0 and 32: a stroke asks for one number.
inline bool IsBankSelectKind(int kind)
{
    return kind == lkController || kind == lkController + 32;
}

// True when the lane of this kind shows the event.
bool LaneShows(int kind, const song::TrackDataRec& e);
// The height (0..1) the lane shows the event at.
double LaneValue(int kind, const song::TrackDataRec& e);
// Sets the value of a stroke height r (0 < r <= 1) on the event (velocity byte, pitch value and
// its two bytes, or tempo).
void SetLaneValue(int kind, double r, song::TrackDataRec& e);
// An event of the kind on the channel, value not yet set.
song::TrackDataRec LaneEventTemplate(int kind, int8_t channel);

struct LanePoint
{
    int x = 0, y = 0;
};

// The points of a straight line from (x0, y0) to (x1, y1), in fixed point with six fractional bits;
// y is kept within 0..maxY and x at 0 or more.
std::vector<LanePoint> DDAMakeLine(int x0, int y0, int x1, int y1, int maxY);

// A stroke over the lane of a track.
struct LaneStroke
{
    int kind = lkNoteVelocity;
    RollGeometry geometry;
    int64_t scrollPos = 0;         // the grid's horizontal scroll position
    int height = 1;                // H: the lane's height - 4
    std::vector<LanePoint> points; // as drawn (first point first)

    bool RightToLeft() const { return points.size() > 1 && points.back().x < points.front().x; }
    // The stroke's x extent: left end inclusive, right end exclusive (x below 0 counts as 0).
    int Left() const;
    int Right() const;
    // x of an event in lane coordinates, and the tick of a lane x.
    int64_t XOf(int32_t when) const { return geometry.XRound(when) - scrollPos; }
    int32_t TickAt(int x) const;
    double HeightAt(int y) const;
};

// Removes the events of the stroke's kind whose x lies within its extent; returns how many.
size_t EraseUnderStroke(song::TArrData& data, const LaneStroke& stroke);
// Note velocity: each note-on whose x lies within the extent takes the velocity of the first
// point (from the left end) right of it. Returns how many notes changed.
size_t SetVelocitiesFromStroke(song::TArrData& data, const LaneStroke& stroke);
// The events a "Line" or "Curve" stroke creates, left to right, in the order they are to be
// inserted: the point the walk starts at, the right end of a stroke drawn right to left, and
// every other point more than 2 pixels (in x) right of the last point that gave one.
std::vector<song::TrackDataRec> StrokeEvents(const LaneStroke& stroke, const song::TrackDataRec& tmpl);

// The index of the n-th (1-based) event the lane shows, or npos.
size_t NthLaneEvent(const song::TArrData& data, int kind, int n);

// One item of the program pop-up: the program number and its caption.
struct ProgramMenuItem
{
    int program = 0;
    std::string caption;
};
// The program pop-up of a track: the 16 percussion sets on the drum channel 9, else the 128
// programs ("%2d: %s -> %s", numbers one higher with the 1-based display); preset names come from
// the bank's presets (bank 128 for percussion, 0 otherwise) when a bank is given.
class ProgramNames
{
  public:
    virtual ~ProgramNames() = default;
    virtual std::string PresetName(int bank, int program) const = 0;
};
std::vector<ProgramMenuItem> ProgramMenuItems(bool drumChannel, const ProgramNames* bank, bool oneBased);

} // namespace editors
