/*
 * Turns events into clipboard text and back, and works out where pasted events land. On a copy,
 * KeepCopyableSelection narrows the selection in place, SelectedEvents takes what is left, and
 * ClipboardText writes it out. On a paste, ReadClipboardEvents probes the tag, splits the rest
 * into fields and passes each group through MakeEvent; PastedEvents then rescales and shifts the
 * result. Nothing is kept between calls, so the source PPQN has to travel with the events.
 */
#include "editors/NoteClipboard.h"

#include "song/Common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace editors {

using song::TArrData;
using song::TrackDataRec;

namespace {

constexpr size_t kTagLength = 16;
constexpr size_t kCountDigits = 5;

// A decimal number with an optional sign that makes up the whole field, as a 32-bit value.
bool ParseInt(std::string_view field, int32_t& out)
{
    // std::from_chars accepts a minus sign but not a plus, so the plus is taken off first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return false;
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    // A number too large for 32 bits or with trailing characters fails, and out keeps its old
    // value.
    if (ec != std::errc() || end != field.data() + field.size()) return false;
    out = v;
    return true;
}

// The leading number of a text (an optional minus sign and digits); 0 without one.
int64_t LeadingNumber(std::string_view text, size_t& used)
{
    size_t i = 0;
    bool minus = false;
    if (i < text.size() && text[i] == '-') {
        minus = true;
        ++i;
    }
    const size_t digitsAt = i;
    int64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The cap keeps a long run of digits from overflowing, yet stays above the 32-bit range,
        // so the caller can still tell that the number is too large.
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{1} << 40);
        ++i;
    }
    // A lone minus sign counts as no number, so nothing is reported as used.
    used = i == digitsAt ? 0 : i;
    return minus ? -v : v;
}

struct Field
{
    bool number = false;
    int32_t value = 0;
};

// Splits at commas and bars alike, so entries are told apart later by field count alone. Empty
// fields are dropped: "1,,2|" gives two fields, not three. A field that is no number keeps its
// place with number false, so the fields after it stay aligned.
std::vector<Field> SplitFields(std::string_view text)
{
    std::vector<Field> fields;
    size_t start = 0;
    // The loop runs one past the end so that a last field without a separator is closed too.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != '|') continue;
        if (i > start) {
            Field f;
            f.number = ParseInt(text.substr(start, i - start), f.value);
            fields.push_back(f);
        }
        start = i + 1;
    }
    return fields;
}

bool Is7Bit(int32_t v)
{
    return v >= 0 && v <= 127;
}

// What becomes of one entry read from the text.
enum class Entry { Taken, NoteOff, OutOfRange };

// One entry read from the text, checked: the six kinds a copy writes, 7-bit values, a time from 0
// and a length from 0. A note-off is left out quietly: every note-on brings its own.
Entry MakeEvent(int32_t when, int32_t ctrl, int32_t note, int32_t vel, int32_t length, TrackDataRec& e)
{
    if (ctrl == song::evNoteOff) return Entry::NoteOff;
    const bool known = ctrl == song::evNoteOn || ctrl == song::evPolyPressure || ctrl == song::evController ||
                       ctrl == song::evProgram || ctrl == song::evChannelPressure ||
                       ctrl == song::evPitchBend;
    if (!known || when < 0 || !Is7Bit(note) || !Is7Bit(vel)) return Entry::OutOfRange;
    // A note-on of velocity 0 would end the note at once.
    if (ctrl == song::evNoteOn && (vel == 0 || length < 0)) return Entry::OutOfRange;
    e = TrackDataRec();
    e.When = when;
    e.Ctrl = static_cast<uint8_t>(ctrl);
    e.Note = static_cast<uint8_t>(note);
    e.Vel = static_cast<uint8_t>(vel);
    if (ctrl == song::evNoteOn) e.NLength = length;
    // The two data bytes form a 14-bit value, low part in Note, centred on 0: Note 0 and Vel 64
    // give 0, 127 and 127 give 8191.
    if (ctrl == song::evPitchBend) e.Pointr = e.Note + 128 * e.Vel - 8192;
    return Entry::Taken;
}

int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

// Multiplies in double and rounds to the nearest tick. The clamp stays inside the 64-bit range,
// because converting a larger double to an integer is undefined; a result that is not finite
// becomes 0.
int64_t Scaled(float r, int64_t v)
{
    const double x = static_cast<double>(r) * static_cast<double>(v);
    return std::isfinite(x) ? static_cast<int64_t>(std::nearbyint(std::clamp(x, -9.0e18, 9.0e18))) : 0;
}

// Ticks of the song per tick of the source: 96 to 480 gives 5. A source PPQN below 1 counts as 1,
// which avoids dividing by zero.
float Factor(int32_t sourcePpqn, int32_t filePpqn)
{
    return static_cast<float>(filePpqn) / static_cast<float>(std::max(sourcePpqn, 1));
}

} // namespace

std::string ClipboardText(const TArrData& events, int32_t ppqn)
{
    std::string text = song::Fmt("Corvalune:Evnts=%d|PPQN=%d|", static_cast<int>(events.size()), ppqn);
    for (const TrackDataRec& e : events)
        text += song::Fmt("%d,%d,%d,%d,%d|", e.When, e.Ctrl, e.Note, e.Vel, e.NLength);
    return text;
}

ClipboardProbe ProbeClipboard(std::string_view text)
{
    ClipboardProbe p;
    // A text shorter than the tag keeps version 0, which also makes the substr calls below valid.
    if (text.size() < kTagLength) return p;
    const std::string_view tag = text.substr(0, kTagLength);
    p.version = tag == kClipTagNotes ? 1 : tag == kClipTagEvents ? 2 : 0;
    if (p.version == 0) return p;
    const std::string_view digits = text.substr(kTagLength, kCountDigits);
    size_t n = 0;
    while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9')
        ++n;
    // At most five digits get here, so the value always fits. Without a digit the count stays 0,
    // which ReadClipboardEvents treats as no events.
    if (n > 0) std::from_chars(digits.data(), digits.data() + n, p.count);
    return p;
}

ClipboardEvents ReadClipboardEvents(std::string_view text, int32_t filePpqn)
{
    ClipboardEvents out;
    const ClipboardProbe probe = ProbeClipboard(text);
    if (probe.version == 0 || probe.count <= 0) return out;
    const size_t at = text.find("PPQN=", kTagLength);
    if (at == std::string_view::npos) return out;
    std::string_view rest = text.substr(at + 5);
    size_t used = 0;
    const int64_t ppqn = LeadingNumber(rest, used);
    // A PPQN that is missing, not positive or beyond 32 bits falls back to the song's own, so such
    // events are pasted without rescaling.
    out.ppqn =
        ppqn > 0 && ppqn <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(ppqn) : filePpqn;
    // Steps over the number and the separator after it; the min covers a text that ends right
    // there.
    rest.remove_prefix(std::min(rest.size(), used + 1));

    const std::vector<Field> fields = SplitFields(rest);
    const size_t width = probe.version == 1 ? 4 : 5;
    // The number of entries comes from the fields really present, not from the announced count. An
    // incomplete entry at the end is dropped without being counted as skipped.
    const size_t n = fields.size() / width;
    out.events.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const Field* f = &fields[i * width];
        // An unreadable time becomes -1, which MakeEvent refuses. The other fields fall back to 0,
        // which still has to pass the checks for its kind.
        auto value = [f](size_t k, int32_t fallback) { return f[k].number ? f[k].value : fallback; };
        TrackDataRec e;
        const Entry entry =
            probe.version == 1
                ? MakeEvent(value(0, -1), song::evNoteOn, value(1, 0), value(2, 0), value(3, 0), e)
                : MakeEvent(value(0, -1), value(1, 0), value(2, 0), value(3, 0), value(4, 0), e);
        if (entry == Entry::Taken) out.events.push_back(e);
        if (entry == Entry::OutOfRange) ++out.skipped;
    }
    out.count = std::min<int32_t>(probe.count, static_cast<int32_t>(out.events.size()));
    if (out.count == 0) out.events.clear();
    return out;
}

// Changes Selected in data itself, so it has to run before SelectedEvents. Notes depend on their
// own flag, while the other kinds are matched against the one lane kind.
int KeepCopyableSelection(TArrData& data, const CopyFilter& filter)
{
    int kept = 0;
    for (TrackDataRec& e : data) {
        if (!e.Selected) continue;
        bool keep = false;
        switch (e.Ctrl) {
        case song::evNoteOn:
            keep = filter.notes;
            break;
        case song::evProgram:
            keep = filter.kind == 0;
            break;
        case song::evChannelPressure:
            keep = filter.kind == 1;
            break;
        case song::evPitchBend:
            keep = filter.kind == 2;
            break;
        case song::evPolyPressure:
            keep = filter.kind == 3;
            break;
        case song::evController:
            // Note holds the controller number here: kind 107 keeps controller 7 and unselects the
            // others.
            keep = filter.allControllers || filter.kind == 100 + e.Note;
            break;
        default:
            break;
        }
        e.Selected = keep;
        kept += keep ? 1 : 0;
    }
    return kept;
}

TArrData SelectedEvents(const TArrData& data)
{
    TArrData out;
    for (const TrackDataRec& e : data)
        if (e.Selected) {
            out.push_back(e);
            // The copy must not go on pointing at the group data of the event it came from.
            out.back().GroupData = nullptr;
        }
    return out;
}

SourceExtent ExtentOf(const TArrData& source, int32_t sourcePpqn, int32_t filePpqn)
{
    SourceExtent x;
    // An empty source spans 0 to 0 rather than leaving the extreme start values below in place.
    if (source.empty()) return x;
    const bool rescale = sourcePpqn != filePpqn;
    const float r = Factor(sourcePpqn, filePpqn);
    x.first = std::numeric_limits<int64_t>::max();
    x.last = std::numeric_limits<int64_t>::min();
    for (const TrackDataRec& e : source) {
        // Added in 64 bits, since time plus length can exceed 32 bits.
        const int64_t end = int64_t{e.When} + e.NLength;
        x.first = std::min(x.first, rescale ? Scaled(r, e.When) : e.When);
        x.last = std::max(x.last, rescale ? Scaled(r, end) : end);
    }
    return x;
}

// Works on copies, so the source can be pasted again. With a source at 96 PPQN, a song at 480 and
// the cursor at 1000, events at 96 and 144 become 480 and 720, then land at 1000 and 1240.
TArrData PastedEvents(const TArrData& source, int32_t sourcePpqn, int32_t filePpqn, uint32_t cursor,
                      int8_t channel, int noteShift, int32_t latest, int* leftOut)
{
    TArrData out;
    if (leftOut) *leftOut = 0;
    if (source.empty()) return out;
    const bool rescale = sourcePpqn != filePpqn;
    const float r = Factor(sourcePpqn, filePpqn);
    // The earliest time is searched for, so the source need not be sorted.
    int64_t first =
        std::min_element(source.begin(), source.end(), [](const TrackDataRec& a, const TrackDataRec& b) {
            return a.When < b.When;
        })->When;
    // Scaled just like the event times, so that the earliest event lands exactly on the cursor.
    if (rescale) first = Scaled(r, first);
    out.reserve(source.size());
    for (TrackDataRec e : source) {
        e.Chnl = channel;
        // In a controller event Note is the controller number, so it must not move with the keys.
        if (noteShift != 0 && (e.Ctrl == song::evNoteOn || e.Ctrl == song::evNoteOff))
            e.Note = static_cast<uint8_t>(std::clamp(e.Note + noteShift, 0, 127));
        int64_t when = e.When, length = e.NLength;
        if (rescale) {
            when = Scaled(r, when);
            length = Scaled(r, length);
        }
        when += int64_t{cursor} - first;
        if (when > latest) {
            if (leftOut) ++*leftOut;
            continue;
        }
        e.When = Saturate(when);
        // Cuts the note so that its end does not pass latest; a note starting exactly there gets
        // length 0.
        e.NLength = Saturate(std::min<int64_t>(length, int64_t{latest} - e.When));
        // The link belongs to the source's note and would be wrong in the destination.
        e.NoteOffEvent = song::NoNoteOff;
        e.GroupData = nullptr;
        out.push_back(e);
    }
    return out;
}

} // namespace editors
