/*
 * Translates between MIDI events and heights in a lane, and applies a drawn stroke to a track.
 * LaneShows picks the events of a kind, LaneValue gives an event's height and SetLaneValue writes
 * a height back. Strokes keep their points in drawing order, so the functions that read them first
 * turn them left to right, and events are matched to a stroke by rounded x, not by tick. Erasing
 * has to come before inserting the stroke's new events, since it would remove those inside the
 * extent as well.
 */
#include "editors/ControllerLane.h"

#include "song/Common.h"

#include <algorithm>
#include <cmath>

namespace editors {

using song::TrackDataRec;

namespace {

constexpr int kThinningPixels = 2;
constexpr int32_t kDefaultTempo = 500000; // a tempo event without a value reads as 120 BPM

uint8_t Byte7(double r)
{
    return static_cast<uint8_t>(std::clamp(song::RoundToInt(r * 127.0), 0, 127));
}

// The stroke's points from its left end to its right end.
std::vector<LanePoint> LeftToRight(const LaneStroke& s)
{
    std::vector<LanePoint> p = s.points;
    if (s.RightToLeft()) std::reverse(p.begin(), p.end());
    for (LanePoint& q : p)
        q.x = std::max(q.x, 0);
    return p;
}

bool InExtent(const LaneStroke& s, int64_t x)
{
    // Half open, so a stroke whose ends share one x, such as a single click, covers no event.
    return x >= s.Left() && x < s.Right();
}

} // namespace

int32_t ClampTempo(double microsPerQuarter)
{
    // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
    if (!std::isfinite(microsPerQuarter)) return kMaxTempo;
    return static_cast<int32_t>(std::clamp<double>(std::nearbyint(microsPerQuarter), kMinTempo, kMaxTempo));
}

std::string LaneKindCaption(int kind)
{
    switch (kind) {
    case lkProgram:
        return "MIDI: Program change";
    case lkChannelPressure:
        return "MIDI: Channel pressure";
    case lkPitchWheel:
        return "MIDI: Pitch wheel";
    case lkAftertouch:
        return "MIDI: Aftertouch";
    case lkTempo:
        return "MIDI: Tempo";
    case lkNoteVelocity:
        return "MIDI: Note velocity";
    default:
        break;
    }
    // Codes between the named kinds and 100 fall back to controller 0, and codes above 227 to 127.
    const int n = std::clamp(kind - lkController, 0, 127);
    return song::Fmt("%2d: %s", n, song::ControllerNames[static_cast<size_t>(n)]);
}

int StepLaneKind(int kind, bool right)
{
    // The codes jump from 5 to 100, so the step crosses that gap in one go; at either end the kind
    // stays as it is.
    if (right) {
        if (kind >= lkLastController) return kind;
        return kind == lkNoteVelocity ? lkController : kind + 1;
    }
    if (kind <= lkProgram) return kind;
    return kind == lkController ? lkNoteVelocity : kind - 1;
}

bool IsContinuousKind(int kind)
{
    return kind != lkProgram && kind != lkNoteVelocity;
}

bool StrokeMakesValues(int kind)
{
    // Aftertouch is continuous but its lane shows no events, so a stroke could neither display nor
    // erase what it wrote.
    return IsContinuousKind(kind) && kind != lkAftertouch && !IsBankSelectKind(kind);
}

bool LaneShows(int kind, const TrackDataRec& e)
{
    switch (kind) {
    case lkProgram:
        return e.Ctrl == song::evProgram;
    case lkChannelPressure:
        return e.Ctrl == song::evChannelPressure;
    case lkPitchWheel:
        return e.Ctrl == song::evPitchBend;
    case lkAftertouch:
        return false;
    case lkTempo:
        return e.IsMeta(song::metaTempo);
    case lkNoteVelocity:
        return e.Ctrl == song::evNoteOn;
    default:
        break;
    }
    const int n = kind - lkController;
    // Controller 6 is left out even when its own kind is chosen.
    return n >= 0 && n < 128 && n != 6 && e.Ctrl == song::evController && e.Note == n;
}

double LaneValue(int kind, const TrackDataRec& e)
{
    switch (kind) {
    case lkProgram:
        return 1.0;
    case lkPitchWheel:
        // Pointr is signed around the centre: -8192 gives 0, and 0 gives 0.5.
        return (e.Pointr + 8192) / 16384.0;
    case lkTempo:
        // Full height stands for 300 BPM, so 500000 microseconds, or 120 BPM, gives 0.4.
        return 60000000.0 / (e.Tempo > 0 ? e.Tempo : kDefaultTempo) / 300.0;
    default:
        break;
    }
    if (IsBankSelectKind(kind)) return 1.0;
    return e.Vel / 127.0;
}

void SetLaneValue(int kind, double r, TrackDataRec& e)
{
    // The lower bound keeps the tempo case from dividing by zero; the huge quotient it gives is
    // then cut to kMaxTempo.
    r = std::clamp(r, 1e-6, 1.0);
    switch (kind) {
    case lkPitchWheel: {
        // A height of 1 would give 16384, one more than 14 bits hold. Height 0.5 gives v = 8192,
        // stored as Pointr 0 with low byte 0 and high byte 64.
        const int v = std::min(song::RoundToInt(r * 16384.0), 16383);
        e.Pointr = v - 8192;
        e.Note = static_cast<uint8_t>(v % 128);
        e.Vel = static_cast<uint8_t>(v / 128);
        return;
    }
    case lkTempo:
        e.Tempo = ClampTempo(60000000.0 / (r * 300.0));
        return;
    case lkNoteVelocity:
        e.Vel = std::max<uint8_t>(Byte7(r), 1); // a note-on of velocity 0 would be a note-off
        return;
    default:
        e.Vel = Byte7(r);
        return;
    }
}

TrackDataRec LaneEventTemplate(int kind, int8_t channel)
{
    TrackDataRec e;
    e.Chnl = channel;
    switch (kind) {
    case lkProgram:
        e.Ctrl = song::evProgram;
        break;
    case lkChannelPressure:
        e.Ctrl = song::evChannelPressure;
        break;
    case lkPitchWheel:
        e.Ctrl = song::evPitchBend;
        break;
    case lkAftertouch:
        e.Ctrl = song::evPolyPressure;
        break;
    case lkTempo:
        e.Ctrl = song::evMeta;
        e.Note = song::metaTempo;
        break;
    case lkNoteVelocity:
        e.Ctrl = song::evNoteOn;
        break;
    default:
        e.Ctrl = song::evController;
        e.Note = static_cast<uint8_t>(std::clamp(kind - lkController, 0, 127));
        break;
    }
    return e;
}

std::vector<LanePoint> DDAMakeLine(int x0, int y0, int x1, int y1, int maxY)
{
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    // One step per pixel of the longer axis, so neighbouring points differ by at most one pixel
    // each way.
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    auto limitY = [maxY](int64_t y) {
        // A negative maxY would put the upper bound below the lower one, which std::clamp does not
        // allow.
        return static_cast<int>(std::clamp<int64_t>(y, 0, std::max(maxY, 0)));
    };
    if (n == 0) return {{std::max(x0, 0), limitY(y0)}};
    // Steps in 64ths of a pixel, truncated. From (0, 0) to (10, 5), n is 10, ex 64 and ey 32, so y
    // goes up by one every second point.
    const int64_t ex = dx * 64 / n, ey = dy * 64 / n;
    std::vector<LanePoint> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t x = (64 * int64_t{x0} + i * ex) / 64;
        const int64_t y = (64 * int64_t{y0} + i * ey) / 64;
        points.push_back({static_cast<int>(std::clamp<int64_t>(x, 0, INT32_MAX)), limitY(y)});
    }
    return points;
}

int LaneStroke::Left() const
{
    if (points.empty()) return 0;
    // Only the first and last points count; a curve that swings out beyond its ends does not widen
    // the extent.
    return std::max(std::min(points.front().x, points.back().x), 0);
}

int LaneStroke::Right() const
{
    if (points.empty()) return 0;
    return std::max(std::max(points.front().x, points.back().x), 0);
}

int32_t LaneStroke::TickAt(int x) const
{
    // Adding the scroll position turns a lane x into a song x; the clamp keeps the tick within
    // what When can hold.
    return static_cast<int32_t>(
        std::clamp<int64_t>(geometry.TickAtX(static_cast<double>(int64_t{x} + scrollPos)), 0, INT32_MAX));
}

double LaneStroke::HeightAt(int y) const
{
    const double h = std::max(height, 1);
    // With height 100, y = 25 gives 0.75. A y above the lane is capped at 1, while one below it
    // gives a negative height that SetLaneValue raises.
    return std::min((h - y) / h, 1.0);
}

size_t EraseUnderStroke(song::TArrData& data, const LaneStroke& stroke)
{
    // The velocity lane shows note-ons, so going on would delete the notes under the stroke.
    if (stroke.kind == lkNoteVelocity || stroke.points.empty()) return 0;
    const size_t before = data.size();
    std::vector<bool> drop(before);
    bool any = false;
    for (size_t i = 0; i < before; ++i) {
        const TrackDataRec& e = data[i];
        drop[i] = LaneShows(stroke.kind, e) && InExtent(stroke, stroke.XOf(e.When));
        any = any || drop[i];
    }
    // RemoveEvents also renumbers the links between note-ons and note-offs, which erasing directly
    // from the array would leave pointing at wrong events.
    return any ? RemoveEvents(data, drop) : 0;
}

size_t SetVelocitiesFromStroke(song::TArrData& data, const LaneStroke& stroke)
{
    if (stroke.kind != lkNoteVelocity || stroke.points.empty()) return 0;
    const std::vector<LanePoint> points = LeftToRight(stroke);
    size_t changed = 0;
    for (TrackDataRec& e : data) {
        if (e.Ctrl != song::evNoteOn) continue;
        const int64_t x = stroke.XOf(e.When);
        if (!InExtent(stroke, x)) continue;
        // Strictly right of the note: with points at 10, 12 and 15, a note at 12 takes the height
        // at 15. The last point lies at Right(), so a note inside the extent finds one.
        auto p = std::find_if(points.begin(), points.end(), [x](const LanePoint& q) { return q.x > x; });
        if (p == points.end()) continue;
        // The value is set on a copy so that notes already at that velocity are not counted as
        // changed.
        TrackDataRec probe = e;
        SetLaneValue(lkNoteVelocity, stroke.HeightAt(p->y), probe);
        if (probe.Vel != e.Vel) ++changed;
        e.Vel = probe.Vel;
    }
    return changed;
}

std::vector<TrackDataRec> StrokeEvents(const LaneStroke& stroke, const TrackDataRec& tmpl)
{
    std::vector<TrackDataRec> out;
    if (stroke.points.empty() || !StrokeMakesValues(stroke.kind)) return out;
    const std::vector<LanePoint> points = LeftToRight(stroke);
    const bool rightToLeft = stroke.RightToLeft();
    auto emit = [&](const LanePoint& p) {
        // Only time and value are replaced, so tmpl must already be of the stroke's kind, as
        // LaneEventTemplate makes it.
        TrackDataRec e = tmpl;
        e.When = stroke.TickAt(p.x);
        SetLaneValue(stroke.kind, stroke.HeightAt(p.y), e);
        out.push_back(e);
    };
    emit(points.front());
    int lastX = points.front().x;
    for (size_t i = 1; i < points.size(); ++i) {
        // Points at x = 0 to 5 drawn left to right give events at 0 and 3; drawn right to left
        // they also give one at 5.
        const bool rightEndKept = rightToLeft && i + 1 == points.size();
        if (!rightEndKept && std::abs(points[i].x - lastX) <= kThinningPixels) continue;
        emit(points[i]);
        lastX = points[i].x;
    }
    return out;
}

size_t NthLaneEvent(const song::TArrData& data, int kind, int n)
{
    int seen = 0;
    // The counter moves only on shown events and is 1 at the first, so an n of 0 or less finds
    // nothing.
    for (size_t i = 0; i < data.size(); ++i)
        if (LaneShows(kind, data[i]) && ++seen == n) return i;
    return npos;
}

std::vector<ProgramMenuItem> ProgramMenuItems(bool drumChannel, const ProgramNames* bank, bool oneBased)
{
    std::vector<ProgramMenuItem> items;
    if (drumChannel) {
        for (const song::TPercussion& set : song::PercussionSets) {
            std::string caption = set.name;
            if (bank) caption = song::Fmt("%s -> %s", set.name, bank->PresetName(128, set.ix).c_str());
            items.push_back({set.ix, caption});
        }
        return items;
    }
    for (int i = 0; i < 128; ++i) {
        // Only the caption shifts; the item's program stays 0 to 127.
        const int shown = oneBased ? i + 1 : i;
        const char* gm = song::GMProgramNames[static_cast<size_t>(i)];
        items.push_back({i, bank ? song::Fmt("%2d: %s -> %s", shown, gm, bank->PresetName(0, i).c_str())
                                 : song::Fmt("%2d: %s", shown, gm)});
    }
    return items;
}

} // namespace editors
