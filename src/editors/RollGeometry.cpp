/*
 * Converts between ticks, keys and pixels for the piano roll, and builds hit testing, note
 * dragging and the overview strip on top. FirstNoteAt narrows the events by time with
 * FirstEventReaching, then tests them one by one with NoteAtPoint. Both the search and its early
 * stop need the events sorted by time. Sums and products of ticks are done in 64 bits or double
 * and clamped before they are narrowed.
 */
#include "editors/RollGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editors {

using song::evNoteOn;

namespace {
int64_t RoundToInt64(double v)
{
    // Converting a NaN, an infinity or a value beyond 64 bits to an integer is undefined, hence
    // the check and the clamp.
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -9.0e18, 9.0e18);
    return static_cast<int64_t>(std::nearbyint(v));
}
} // namespace

int PPQNDivisionOf(int gridPosition)
{
    static constexpr std::array<int, 8> kDivisions = {1, 2, 3, 4, 6, 8, 12, 16};
    // Positions count from 1, and others are pulled to the nearest end: 5 gives 6, 0 gives 1, 9
    // gives 16.
    return kDivisions[static_cast<size_t>(std::clamp(gridPosition, 1, 8) - 1)];
}

int64_t RollGeometry::XRound(int64_t tick) const
{
    return RoundToInt64(static_cast<double>(Scale() * static_cast<float>(tick)));
}

int64_t RollGeometry::TickAtX(double x) const
{
    return RoundToInt64(x / static_cast<double>(Scale()));
}

int RollGeometry::KeyAtY(double y) const
{
    // Rows count up from the bottom, and half a row is taken off so that rounding finds the
    // nearest row centre. With a height of 1280 and rows of 10, y 1275 gives 0 and y 1268 gives 1.
    const double row = (Height() - y - rowHeight / 2) / std::max(rowHeight, 1);
    // The result may lie outside 0..127, so a point beyond the keys matches no note; the clamp
    // only keeps the conversion to int in range.
    return static_cast<int>(std::clamp<int64_t>(RoundToInt64(row), -1000000, 1000000));
}

NoteBox BulkNoteBox(const RollGeometry& g, const song::TrackDataRec& e)
{
    NoteBox b;
    b.x1 = g.XTrunc(e.When);
    b.x2 = g.XTrunc(int64_t{e.When} + e.NLength);
    // Keeps very short notes at least two pixels wide.
    if (b.x2 <= b.x1 + 1) b.x2 = b.x1 + 2;
    const int c = g.CentreY(e.Note);
    b.top = c - g.HalfHeight();
    b.bottom = c + g.HalfHeight();
    return b;
}

NoteBox RoundNoteBox(const RollGeometry& g, const song::TrackDataRec& e)
{
    NoteBox b = BulkNoteBox(g, e);
    b.x1 = g.XRound(e.When);
    b.x2 = g.XRound(int64_t{e.When} + e.NLength);
    // The minimum width is applied again because both columns were just replaced.
    if (b.x2 <= b.x1 + 1) b.x2 = b.x1 + 2;
    return b;
}

// Tests one event against the rounded columns, both edges included, without the minimum width of
// the drawn box. An index past the end, another kind of event or a note without length gives no
// hit.
std::optional<NoteHit> NoteAtPoint(const RollGeometry& g, const song::TArrData& data, size_t ix, double x, double y)
{
    if (ix >= data.size()) return std::nullopt;
    const song::TrackDataRec& e = data[ix];
    if (e.Ctrl != evNoteOn || e.NLength <= 0) return std::nullopt;
    const int64_t x1 = g.XRound(e.When);
    if (x1 < 0) return std::nullopt;
    const int64_t x2 = g.XRound(int64_t{e.When} + e.NLength);
    if (x < static_cast<double>(x1) || x > static_cast<double>(x2) || g.KeyAtY(y) != e.Note) return std::nullopt;
    return NoteHit{ix, x1, x2, g.CentreY(e.Note)};
}

// Finds where to start so that notes begun earlier but still sounding are included: for tick 1000
// and a longest note of 400, the search starts at 600. Events found may still end before fromTick,
// so callers have to test each one.
size_t FirstEventReaching(const song::TArrData& data, int64_t fromTick, int64_t longestNote)
{
    const int64_t from = fromTick - std::max<int64_t>(longestNote, 0);
    auto it = std::lower_bound(data.begin(), data.end(), from,
                               [](const song::TrackDataRec& e, int64_t t) { return e.When < t; });
    return static_cast<size_t>(it - data.begin());
}

int32_t LongestNote(const song::TArrData& data)
{
    int32_t longest = 0;
    for (const song::TrackDataRec& e : data)
        if (e.Ctrl == evNoteOn) longest = std::max(longest, e.NLength);
    return longest;
}

// The first hit in event order wins where notes overlap. longestNote must be at least what
// LongestNote returns for this data, or a long note that starts far to the left is missed.
std::optional<NoteHit> FirstNoteAt(const RollGeometry& g, const song::TArrData& data, int32_t longestNote, double x,
                                   double y)
{
    // Rounding may put an edge a tick either side of the exact column.
    const int64_t tick = g.TickAtX(x);
    // About one pixel's worth of ticks plus 2, so the margin grows as the view is zoomed out.
    const int64_t slack = std::max<int64_t>(2, g.TickAtX(1.0) + 2);
    for (size_t i = FirstEventReaching(data, tick - slack, longestNote); i < data.size(); ++i) {
        if (data[i].When > tick + slack) break;
        if (auto hit = NoteAtPoint(g, data, i, x, y)) return hit;
    }
    return std::nullopt;
}

int32_t NewNoteLength(int ppqn, bool dotted, int lengthButton, int otherPercent)
{
    int64_t whole = 4 * int64_t{SafePpqn(ppqn)};
    if (dotted) whole = RoundToInt64(static_cast<double>(whole) * 1.5);
    // A button outside the table selects the percentage of a whole note instead. At 96 PPQN,
    // dotted, the whole is 576 and 25 percent gives 144.
    int64_t length = lengthButton >= 0 && lengthButton < static_cast<int>(kLengthDivisors.size())
                         ? whole / kLengthDivisors[static_cast<size_t>(lengthButton)]
                         : whole * otherPercent / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(length, 0, std::numeric_limits<int32_t>::max()));
}

MovedNote MoveNoteTo(const RollGeometry& g, int64_t x, bool snap, int division)
{
    int64_t when = g.TickAtX(static_cast<double>(x));
    if (snap) {
        // At least 1, since the step is divided by below and a division finer than the PPQN would
        // give 0.
        const int64_t step = std::max(1, SafePpqn(g.ppqn) / std::max(division, 1));
        when = std::max<int64_t>(when, 0);
        // Rounds up to the grid: with a step of 24, 24 stays and 25 becomes 48.
        when = (when + step - 1) / step * step;
        // The column follows the snapped tick, so that the note is drawn where it will be stored.
        x = g.XRound(when);
    } else if (x < 0 || when < 0) {
        x = 0;
        when = 0;
    }
    return {static_cast<int32_t>(std::min<int64_t>(when, std::numeric_limits<int32_t>::max())), x};
}

int32_t DraggedLength(int ppqn, int32_t when, int32_t length0, int64_t d, bool justDrawn, bool snap, bool snapEnd,
                      int division)
{
    int64_t length = int64_t{length0} + d;
    if (!justDrawn && snap) {
        const int64_t step = std::max(1, SafePpqn(ppqn) / std::max(division, 1));
        // Integer division truncates towards zero, which already rounds a negative value up: with
        // a step of 24, -30 gives -24 and 30 gives 48.
        auto up = [step](int64_t v) { return v <= 0 ? v / step * step : (v + step - 1) / step * step; };
        // Snapping the end puts the note's end on the grid, otherwise the length itself is a
        // multiple of the step. With a step of 24, a note at 10 of length 30 becomes 38 or 48.
        length = snapEnd ? up(int64_t{when} + length) - when : up(length);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(length, kMinDraggedLength, std::numeric_limits<int32_t>::max()));
}

int64_t HorzScrollRange(const RollGeometry& g, int64_t tickRange)
{
    const double ppqn = SafePpqn(g.ppqn);
    // Leaves four quarter notes of room after the last tick.
    const double range = g.quartWidth / ppqn * (static_cast<double>(tickRange) + 4 * ppqn);
    return std::max<int64_t>(500, RoundToInt64(range));
}

uint32_t DarkerRow(uint32_t color)
{
    // Components up to 20 become 0, so the unsigned subtraction cannot wrap. Blue is lowered by
    // less: 255 gives 245, while red and green give 235.
    auto less = [](uint32_t c, uint32_t by) { return c <= 20 ? 0u : c - by; };
    const uint32_t r = less(color & 0xFF, 20), g = less((color >> 8) & 0xFF, 20), b = less((color >> 16) & 0xFF, 10);
    return r | (g << 8) | (b << 16);
}

int OverviewBarStep(double pixelsPerBeat)
{
    return pixelsPerBeat >= 4 ? 1 : pixelsPerBeat >= 2 ? 5 : 10;
}

OverviewFrame FrameOf(int stripWidth, int64_t fullStopWhen, const RollGeometry& g, int64_t scrollPos, int viewWidth)
{
    if (fullStopWhen <= 0 || g.quartWidth <= 0) return {};
    // Strip pixels per grid pixel. A strip of 1000 for 96000 ticks at 96 PPQN and a quarter width
    // of 48 gives 1/48, so a scroll position of 4800 puts the frame at 101 and a view of 960 makes
    // it 20 wide.
    const double r = SafePpqn(g.ppqn) * (static_cast<double>(stripWidth) / static_cast<double>(fullStopWhen)) /
                     g.quartWidth;
    return {RoundToInt64(static_cast<double>(scrollPos) * r) + 1, RoundToInt64(r * viewWidth)};
}

int64_t ScrollPosOfFrame(int stripWidth, int64_t fullStopWhen, const RollGeometry& g, int64_t frameLeft)
{
    // The strip width is checked as well, because the ratio built from it is the divisor here.
    if (fullStopWhen <= 0 || g.quartWidth <= 0 || stripWidth <= 0) return 0;
    const double r = static_cast<double>(stripWidth) / static_cast<double>(fullStopWhen) * SafePpqn(g.ppqn) /
                     g.quartWidth;
    return RoundToInt64(static_cast<double>(frameLeft) / r);
}

// Solves the width formula of FrameOf for the quarter width: with that same strip, a frame of 20
// in a view of 960 gives 48. A result of 0 means no zoom could be worked out.
int64_t ZoomOfFrame(int stripWidth, int64_t fullStopWhen, int ppqn, int64_t frameWidth, int viewWidth)
{
    if (fullStopWhen <= 0 || frameWidth <= 0 || viewWidth <= 0) return 0;
    return RoundToInt64(static_cast<double>(stripWidth) / static_cast<double>(fullStopWhen) * SafePpqn(ppqn) /
                        (static_cast<double>(frameWidth) / viewWidth));
}

std::string MarkerLabel(const std::string& text)
{
    // Cuts at the first space followed by a bracket: "Verse [A]" gives "Verse", while "Verse[A]"
    // stays whole.
    const size_t cut = text.find(" [");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

} // namespace editors
