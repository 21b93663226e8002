/*
 * Paints the piano roll and the small note overviews directly into the pixels of a QImage.
 * PaintGrid works in layers, each covering the one before: octave bands and rows, beat lines, the
 * other tracks, the edited track, the selected note and the play cursor. Scroll, zoom and colours
 * come in through GridPaintState, while the song itself is read from the globals MidiIO and
 * Tracks. Positions are worked out in grid coordinates and shifted by originX and originY just
 * before drawing, and Canvas cuts everything to the clip rectangle. Track numbers start at 1, so
 * colour tables are indexed with t - 1.
 */
#include "editors/ui/RollPainter.h"

#include "song/MidiIO.h"

#include <algorithm>
#include <cmath>

namespace editors::ui {

using song::MidiIO;
using song::Tracks;

namespace {

constexpr QRgb kBlack = 0xFF000000u;
constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kGrey = 0xFF808080u;
constexpr QRgb kSilver = 0xFFC0C0C0u;
constexpr QRgb kGreen = 0xFF008000u;

// Pixel spans inside a clip rectangle (half-open), in image coordinates.
class Canvas
{
  public:
    // Needs an image with 32 bits per pixel, since the stride is counted in QRgb units. The canvas
    // keeps a raw pointer, so the image has to outlive it and must not be reallocated meanwhile.
    Canvas(QImage& image, const QRect& clip)
        : bits_(reinterpret_cast<QRgb*>(image.bits())), stride_(image.bytesPerLine() / 4)
    {
        const QRect c = clip & image.rect();
        x0_ = c.left();
        y0_ = c.top();
        // QRect::right() is the last column inside, so one is added to get the exclusive edge. A
        // clip wholly outside the image intersects to a null rectangle, whose right() is -1, and
        // Empty() is then true.
        x1_ = c.right() + 1;
        y1_ = c.bottom() + 1;
    }
    bool Empty() const { return x0_ >= x1_ || y0_ >= y1_; }
    int64_t Left() const { return x0_; }
    int64_t Right() const { return x1_; } // exclusive
    int64_t Top() const { return y0_; }
    int64_t Bottom() const { return y1_; }

    // Fills [xa, xb) x [ya, yb).
    void Fill(int64_t xa, int64_t ya, int64_t xb, int64_t yb, QRgb c)
    {
        xa = std::max<int64_t>(xa, x0_);
        xb = std::min<int64_t>(xb, x1_);
        ya = std::max<int64_t>(ya, y0_);
        yb = std::min<int64_t>(yb, y1_);
        // After clipping, xa can lie beyond xb: columns 50 to 60 in a clip ending at 40 become 50
        // to 40. The max below turns that into an empty span instead of a reversed one.
        for (int64_t y = ya; y < yb; ++y)
            std::fill(bits_ + y * stride_ + xa, bits_ + y * stride_ + std::max(xa, xb), c);
    }
    void HLine(int64_t y, int64_t xa, int64_t xb, QRgb c) { Fill(xa, y, xb, y + 1, c); }
    void VLine(int64_t x, int64_t ya, int64_t yb, QRgb c) { Fill(x, ya, x + 1, yb, c); }
    void Pixel(int64_t x, int64_t y, QRgb c) { Fill(x, y, x + 1, y + 1, c); }
    // A rectangle as a 1-pixel outline around a filled inside: pixels [xa, xb) x [ya, yb).
    void Box(int64_t xa, int64_t ya, int64_t xb, int64_t yb, QRgb fill, QRgb outline)
    {
        if (xb <= x0_ || xa >= x1_ || yb <= y0_ || ya >= y1_) return;
        // With two pixels or fewer in either direction the outline leaves no inside to fill.
        if (xb - xa <= 2 || yb - ya <= 2) { // all outline
            Fill(xa, ya, xb, yb, outline);
            return;
        }
        const int64_t cx0 = std::max<int64_t>(xa, x0_), cx1 = std::min<int64_t>(xb, x1_);
        const int64_t cy0 = std::max<int64_t>(ya, y0_), cy1 = std::min<int64_t>(yb, y1_);
        for (int64_t y = cy0; y < cy1; ++y) {
            QRgb* row = bits_ + y * stride_;
            // Compared with the unclipped edges, so a box cut by the clip gets no false border
            // along the cut. Repainting a part of the image then joins up with the rest.
            if (y == ya || y == yb - 1) {
                std::fill(row + cx0, row + cx1, outline);
                continue;
            }
            std::fill(row + cx0, row + cx1, fill);
            // The other bound of each test is already certain from the early return: xa is below
            // x1_ and xb - 1 is not below x0_.
            if (xa >= x0_) row[xa] = outline;
            if (xb - 1 < x1_) row[xb - 1] = outline;
        }
    }

  private:
    QRgb* bits_;
    int64_t stride_;
    int64_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// tick x QuartWidth div PPQN without a division per note: a multiplication by the reciprocal,
// corrected to the exact quotient.
struct ColumnOf
{
    ColumnOf(int quartWidth, int ppqn) : qw(quartWidth), ppqn(ppqn), inv(1.0 / ppqn) {}
    // The product with the reciprocal can land just beside a whole number, so the estimate is
    // moved by one where needed. Tick 479 at width 24 and ppqn 480 gives 11496 / 480, column 23.
    // ppqn must not be 0; RenderTrack passes it through SafePpqn.
    int64_t operator()(int64_t tick) const
    {
        const int64_t n = tick * qw;
        int64_t q = static_cast<int64_t>(static_cast<double>(n) * inv);
        if (q * ppqn > n && n >= 0) --q;
        else if ((q + 1) * ppqn <= n) ++q;
        return n >= 0 ? q : n / ppqn; // negative times keep C++'s truncation
    }
    int64_t qw, ppqn;
    double inv;
};

// The first time signature entry wins over BarSize, which counts only when the list is empty.
int BeatsPerBarOf(const song::TMidiIO& io)
{
    return !io.TimeSignature.empty() ? io.TimeSignature[0].BeatsPerBar : io.BarSize;
}
int BeatUnitOf(const song::TMidiIO& io)
{
    return !io.TimeSignature.empty() ? io.TimeSignature[0].BeatLen : io.BeatSize;
}

// A given table holds 255 colours and higher track numbers share its last one; the default table
// is repeated from the start instead.
uint32_t TrackColor(const GridPaintState& s, int t)
{
    return s.trackColors ? (*s.trackColors)[static_cast<size_t>(std::clamp(t, 1, 255) - 1)]
                         : kDefaultTrackColors[static_cast<size_t>(t - 1) % kDefaultTrackColors.size()];
}

void PaintRows(Canvas& c, const GridPaintState& s)
{
    const int rh = s.g.rowHeight;
    const int64_t oy = s.originY;
    for (int k = 0; k < 10; ++k) {
        // Bands start one pixel down because row 0's line occupies pixel 0. With rows of 10
        // pixels, band 1 covers 121 to 240, and the line of row 12 at 120 is drawn over the last
        // pixel of band 0.
        const int64_t top = 1 + int64_t{k} * 12 * rh - oy;
        c.Fill(c.Left(), top, c.Right(), top + 12 * rh, PixelOf(s.octaveColors[static_cast<size_t>(k)]));
    }
    // One row more on each side than the division gives, so rows cut by the clip are not missed;
    // the limits keep the index within the grid.
    const int first = static_cast<int>(std::max<int64_t>(0, (c.Top() + oy) / std::max(rh, 1) - 1));
    const int last = static_cast<int>(std::min<int64_t>(kKeyRows - 1, (c.Bottom() + oy) / std::max(rh, 1) + 1));
    for (int i = first; i <= last; ++i) {
        // Rows count downwards from the highest note: row 0 has pitch class 11 and row 11 has
        // pitch class 0.
        const int p = (119 - i) % 12;
        const int64_t y = int64_t{i} * rh - oy;
        c.HLine(y, c.Left(), c.Right(), kGrey);
        // Bit p of the mask stands for pitch class p. A row outside the scale turns silver even
        // where it would also be a dark key.
        const bool outOfScale = s.showScale && !(s.scalePitchClasses & (1u << p));
        if (outOfScale) {
            c.Fill(c.Left(), y + 1, c.Right(), y + rh, kSilver);
        } else if (s.showDarkKeys && IsBlackKey(p)) {
            const uint32_t band = s.octaveColors[static_cast<size_t>(std::min(i / 12, 9))];
            c.Fill(c.Left(), y + 1, c.Right(), y + rh, PixelOf(DarkerRow(band)));
        }
    }
}

// Walks beat by beat from the start of the song, also when the clip lies far to the right, because
// bar counting and signature changes depend on all the beats before.
void PaintBeatLines(Canvas& c, const GridPaintState& s)
{
    const song::TMidiIO& io = *MidiIO;
    const auto& ts = io.TimeSignature;
    const int ppqn = SafePpqn(io.PPQN);
    const int zoom = s.g.quartWidth;
    int beatsPerBar = BeatsPerBarOf(io);
    int beatUnit = std::max(BeatUnitOf(io), 1);
    float ticksPerBeat = static_cast<float>(ppqn) * 4.0f / static_cast<float>(beatUnit);
    float pixelsPerBeat = static_cast<float>(zoom) * 4.0f / static_cast<float>(beatUnit);
    const bool several = io.MultipleTimeSignatures && ts.size() > 1;
    // Entry 0 has already supplied the starting values.
    size_t next = 1;
    const int64_t ox = s.originX;
    const int64_t clipLeft = c.Left() + ox, clipRight = c.Right() - 1 + ox; // grid columns
    float tick = 0, xf = 0;
    int beat = 0;
    for (int64_t guard = 0; guard < 20'000'000; ++guard) {
        if (s.ppqnDivision > 1 && zoom > 12) {
            for (int k = 1; k < s.ppqnDivision; ++k) {
                const int64_t sub = static_cast<int64_t>(std::nearbyint(xf + pixelsPerBeat * k / s.ppqnDivision));
                if (sub > clipRight) break;
                if (sub >= clipLeft) c.VLine(sub - ox, c.Top(), c.Bottom(), kSilver);
            }
        }
        const float before = xf;
        tick += ticksPerBeat;
        xf += pixelsPerBeat;
        ++beat;
        // Also ends the loop when the beat width is 0, where x would never pass the clip's right
        // edge.
        if (xf == before) break; // single precision can no longer advance
        const int64_t x = static_cast<int64_t>(std::nearbyint(xf));
        const bool barLine = beat == beatsPerBar;
        if (x > clipRight) break;
        // At a zoom of 3 or less the beats would run together, so only bar lines are drawn.
        if ((zoom > 3 || barLine) && x >= clipLeft) c.VLine(x - ox, c.Top(), c.Bottom(), barLine ? kBlack : kGrey);
        // A change takes effect at the first beat line at or after its time: with 480 ticks per
        // beat, a change at 1000 is taken at 1440. At most one entry is used per beat, and the bar
        // count restarts there.
        if (several && next < ts.size() && ts[next].When <= static_cast<int64_t>(std::nearbyint(tick))) {
            beatsPerBar = ts[next].BeatsPerBar;
            beatUnit = std::max<int>(ts[next].BeatLen, 1);
            ticksPerBeat = static_cast<float>(ppqn) * 4.0f / static_cast<float>(beatUnit);
            pixelsPerBeat = static_cast<float>(zoom) * 4.0f / static_cast<float>(beatUnit);
            ++next;
            c.Fill(x - ox, c.Top(), x - ox + 2, c.Bottom(), kGreen);
            beat = 0;
        } else if (barLine) {
            beat = 0;
        }
    }
    c.VLine(-ox, 1 - s.originY, s.g.Height() - 1 - s.originY, kBlack);
}

// A track whose Play is off is still painted when the savedPlayFlag callback reports it as on.
bool PaintedTrack(const GridPaintState& s, int t)
{
    const song::TrackInfoRec& row = Tracks[t];
    if (!row.Active || row.NumNotes == 0 || row.Data.empty()) return false;
    return row.Play || (s.savedPlayFlag && s.savedPlayFlag(t));
}

// leaveOut is the index of an event to skip, or -1 for none. The events must be in order of time,
// because the loop stops at the first note beyond the right edge.
void RenderTrack(Canvas& c, const GridPaintState& s, int t, int64_t leaveOut)
{
    if (!PaintedTrack(s, t)) return;
    const song::TArrData& data = Tracks[t].Data;
    const bool edit = t == s.editTrack;
    const QRgb fill = PixelOf(TrackColor(s, t));
    // The longest note length tells the search below how far left of the clip a note may start and
    // still reach into it. Without a cached value it is obtained from the track's data.
    const int32_t longest = s.longestNotes && static_cast<size_t>(t) < s.longestNotes->size()
                                ? (*s.longestNotes)[static_cast<size_t>(t)]
                                : LongestNote(data);
    const int64_t ox = s.originX, oy = s.originY;
    const int64_t clipLeft = c.Left() + ox, clipRight = c.Right() - 1 + ox;
    const int64_t clipTop = c.Top() + oy, clipBottom = c.Bottom() - 1 + oy;
    const int ppqn = SafePpqn(s.g.ppqn);
    // Column 240 at width 24 and ppqn 480 is tick 4800; one tick less allows for the rounding in
    // the division.
    const int64_t leftTick = clipLeft * ppqn / std::max(s.g.quartWidth, 1) - 1;
    const int h = s.g.HalfHeight();
    const ColumnOf x{s.g.quartWidth, ppqn};
    for (size_t i = FirstEventReaching(data, leftTick, longest); i < data.size(); ++i) {
        const song::TrackDataRec& e = data[i];
        if (e.Ctrl != song::evNoteOn || static_cast<int64_t>(i) == leaveOut) continue;
        if (edit && static_cast<int64_t>(i) == s.draggedNote) continue;
        const int64_t x1 = x(e.When);
        if (x1 > clipRight) break;
        const int centre = s.g.CentreY(e.Note);
        if (centre < clipTop || centre > clipBottom) continue;
        int64_t x2 = x(int64_t{e.When} + e.NLength);
        // Keeps very short notes visible: if both ends fall on column 50 the box covers 50 and 51,
        // all outline.
        if (x2 <= x1 + 1) x2 = x1 + 2;
        if (x2 < clipLeft) continue;
        c.Box(x1 - ox, centre - h - oy, x2 - ox, centre + h - oy, fill, edit && e.Selected ? kWhite : kBlack);
    }
}

} // namespace

void PaintGrid(QImage& image, const QRect& clip, const GridPaintState& s)
{
    Canvas c(image, clip);
    if (c.Empty()) return;
    // Without a song or a usable bar length the area is plain white, and the beat loop is never
    // entered.
    if (!MidiIO || BeatsPerBarOf(*MidiIO) <= 0) {
        c.Fill(c.Left(), c.Top(), c.Right(), c.Bottom(), kWhite);
        return;
    }
    // Black where the octave bands do not reach (above their first pixel and below the grid).
    const int64_t bandsTop = 1 - s.originY, bandsBottom = 1 + int64_t{kKeyRows} * s.g.rowHeight - s.originY;
    c.Fill(c.Left(), c.Top(), c.Right(), bandsTop, kBlack);
    c.Fill(c.Left(), bandsBottom, c.Right(), c.Bottom(), kBlack);
    PaintRows(c, s);
    if (song::NumMidiTracks <= 0) return;
    PaintBeatLines(c, s);
    const int t = s.editTrack;
    if (t < 1 || t > song::NumMidiTracks) return;
    // The other tracks come first so that the edited track's notes lie on top of them.
    if (!s.showOnlyEditTrack)
        for (int other = 1; other <= std::min(song::NumMidiTracks, song::MaxTracks); ++other)
            if (other != t) RenderTrack(c, s, other, -1);
    RenderTrack(c, s, t, s.leaveOut);
    const uint32_t sel = Tracks[t].SelNote.EventNr;
    if (sel != song::NoNoteOff && static_cast<int64_t>(sel) != s.leaveOut && PaintedTrack(s, t))
        DrawNote(image, clip, s, t, sel, kWhite);
    if (s.engineIdle && s.cursorPos > 0) {
        // Rounded to the nearest column, halves to the even one: position 490 at width 24 and ppqn
        // 480 is 24.5 and goes to column 24.
        const double x = static_cast<double>(s.cursorPos) * s.g.quartWidth / SafePpqn(s.g.ppqn);
        c.VLine(static_cast<int64_t>(std::nearbyint(x)) - s.originX, c.Top(), c.Bottom(), kBlack);
    }
}

// Draws one note over whatever is there and checks its own indexes. It does not ask whether the
// track is shown; PaintGrid tests PaintedTrack before calling it.
void DrawNote(QImage& image, const QRect& clip, const GridPaintState& s, int track, size_t eventIx, QRgb outline)
{
    if (track < 1 || track > song::NumMidiTracks || !MidiIO || MidiIO->PPQN == 0) return;
    const song::TArrData& data = Tracks[track].Data;
    if (eventIx >= data.size() || data[eventIx].Ctrl != song::evNoteOn) return;
    if (track == s.editTrack && static_cast<int64_t>(eventIx) == s.draggedNote) return;
    Canvas c(image, clip);
    const NoteBox b = RoundNoteBox(s.g, data[eventIx]);
    c.Box(b.x1 - s.originX, b.top - s.originY, b.x2 - s.originX, b.bottom - s.originY, PixelOf(TrackColor(s, track)),
          outline);
}

// Squeezes the whole song into the image: with 600 columns and an end at tick 9600, a note at 4800
// lasting 160 starts at column 300 and is 10 wide. Later tracks in the list cover earlier ones,
// and track numbers must lie within 1 to 255.
void PaintOverviewNotes(QImage& image, int64_t fullStopWhen, const std::vector<int>& tracks,
                        const std::array<uint32_t, 255>& trackColors)
{
    if (fullStopWhen <= 0) return;
    Canvas c(image, image.rect());
    const int64_t w = image.width(), ht = image.height();
    for (int t : tracks) {
        const QRgb color = PixelOf(trackColors[static_cast<size_t>(t - 1)]);
        for (const song::TrackDataRec& e : Tracks[t].Data) {
            if (e.Ctrl != song::evNoteOn) continue;
            const int64_t x = int64_t{e.When} * w / fullStopWhen;
            const int64_t len = int64_t{e.NLength} * w / fullStopWhen;
            const int64_t y = (127 - int64_t{e.Note}) * ht / 127;
            // A length scaled to 0 would draw nothing as a line, so short notes get one pixel.
            if (len > 1)
                c.HLine(y, x, x + len, color);
            else
                c.Pixel(x, y, color);
        }
    }
}

// Puts the edited track last, which makes PaintOverviewNotes draw it on top. An edit track out of
// range gives an empty list.
std::vector<int> PianoRollOverviewTracks(int editTrack, bool showOnlyEditTrack)
{
    std::vector<int> tracks;
    if (editTrack < 1 || editTrack > song::NumMidiTracks) return tracks;
    if (!showOnlyEditTrack)
        for (int t = 1; t <= std::min(song::NumMidiTracks, song::MaxTracks); ++t)
            if (t != editTrack) tracks.push_back(t);
    tracks.push_back(editTrack);
    return tracks;
}

std::vector<int> MainOverviewTracks()
{
    std::vector<int> tracks;
    for (int t = 1; t <= std::min(song::NumMidiTracks, song::MaxTracks); ++t) {
        bool plays = Tracks[t].Play;
        // A track that is off itself can still count through a row after the MIDI tracks that
        // names it as parent. The first such row decides, even when it is off and a later one is
        // on.
        if (!plays)
            for (int r = song::NumMidiTracks + 1; r <= std::min(song::NumTracks, song::MaxTracks); ++r)
                if (Tracks[r].ParentTrack == t) {
                    plays = Tracks[r].Play;
                    break;
                }
        if (plays) tracks.push_back(t);
    }
    return tracks;
}

} // namespace editors::ui
