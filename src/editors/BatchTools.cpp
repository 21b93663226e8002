/*
 * Edits one track's event array in place: notes, times and tempos. The note tools pick their
 * events with IsChosenNote, and NoteOffIndex finds the partner event that has to follow a note-on.
 * Removals are only marked during a loop and carried out afterwards by RemoveEvents, so indices
 * stay valid while scanning. ShiftInTime and StretchEvents end with RestoreTimeOrder, because new
 * times can leave the array out of order.
 */
#include "editors/BatchTools.h"

#include "editors/ControllerLane.h"
#include "editors/EventInsert.h"
#include "editors/NewEvents.h"
#include "song/Common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace editors {

using song::TArrData;
using song::TrackDataRec;

namespace {

int32_t RoundTick(double v)
{
    // NaN would pass through the clamp, and converting it or an out-of-range double to an integer
    // is undefined, so both are dealt with before the cast. Infinity also gives 0, and negative
    // values stop at 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(
        std::clamp(std::nearbyint(v), 0.0, double(std::numeric_limits<int32_t>::max())));
}

size_t NoteOffIndex(const TArrData& data, size_t noteOn)
{
    return NoteOffOf(data, noteOn);
}

} // namespace

bool IsChosenNote(const TrackDataRec& e, WhichNotes which)
{
    return e.Ctrl == song::evNoteOn && (which == WhichNotes::All || e.Selected);
}

std::vector<StandardLength> StandardLengths(int ppqn)
{
    const double p = ppqn;
    auto r = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
    return {{song::Fmt("1/1  (%d)", r(4 * p)), r(4 * p)},
            {song::Fmt("1/2  (%d)", r(2 * p)), r(2 * p)},
            {song::Fmt("1/3  (%d)", r(p * 1.33333)), r(p * 1.33333)},
            {song::Fmt("1/4  (%d)", r(p)), r(p)},
            {song::Fmt("1/6  (%d)", r(p * 0.6667)), r(p * 0.6667)},
            {song::Fmt("1/8  (%d)", r(p * 0.5)), r(p * 0.5)},
            {song::Fmt("1/12 (%d)", r(p * 0.33333)), r(p * 0.3333)},
            {song::Fmt("1/16 (%d)", r(p * 0.25)), r(p * 0.25)},
            {song::Fmt("1/32 (%d)", r(p * 0.125)), r(p * 0.125)},
            {song::Fmt("1/64 (%d)", r(p * 0.0625)), r(p * 0.0625)}};
}

// An index outside 0..9 takes the nearest end of the list. At 96 ticks per quarter, index 3 dotted
// gives 96 x 1.0 x 1.5 = 144.
int32_t LengthOfItem(int ppqn, int index, bool dotted)
{
    static constexpr std::array<float, 10> kQuarters = {4.0f, 2.0f,    1.3333f, 1.0f,   0.6667f,
                                                        0.5f, 0.3333f, 0.25f,   0.125f, 0.0625f};
    float f = kQuarters[static_cast<size_t>(std::clamp(index, 0, 9))];
    if (dotted) f *= 1.5f;
    return RoundTick(static_cast<double>(ppqn) * static_cast<double>(f));
}

size_t DeleteNotes(TArrData& data, WhichNotes which)
{
    std::vector<bool> drop(data.size());
    size_t notes = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const TrackDataRec& e = data[i];
        if (which == WhichNotes::All) {
            // Here note-offs are marked on their own, without looking for a partner.
            drop[i] = e.Ctrl == song::evNoteOn || e.Ctrl == song::evNoteOff;
        } else if (IsChosenNote(e, which)) {
            drop[i] = true;
            if (const size_t off = NoteOffIndex(data, i); off != npos) drop[off] = true;
        }
        if (drop[i] && e.Ctrl == song::evNoteOn) ++notes;
    }
    if (notes > 0) RemoveEvents(data, drop);
    return notes;
}

bool SetNoteLengths(TArrData& data, WhichNotes which, int32_t length)
{
    for (TrackDataRec& e : data)
        if (IsChosenNote(e, which)) e.NLength = std::max(length, 0);
    return MoveNoteOffEvents(data);
}

size_t SetVelocities(TArrData& data, WhichNotes which, int value, bool add)
{
    size_t changed = 0;
    for (TrackDataRec& e : data) {
        if (!IsChosenNote(e, which)) continue;
        // Clamped as an int before narrowing: 120 plus 20 gives 127. The floor is 1 because a MIDI
        // note-on with velocity 0 means note-off.
        const uint8_t v = static_cast<uint8_t>(std::clamp(add ? e.Vel + value : value, 1, 127));
        changed += v != e.Vel ? 1 : 0;
        e.Vel = v;
    }
    return changed;
}

size_t TransposeNotes(TArrData& data, WhichNotes which, int semitones)
{
    size_t changed = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        TrackDataRec& e = data[i];
        if (!IsChosenNote(e, which)) continue;
        const uint8_t key = static_cast<uint8_t>(std::clamp(e.Note + semitones, 0, 127));
        // Notes already at the edge of the range keep their key and are not counted.
        changed += key != e.Note ? 1 : 0;
        e.Note = key;
        if (const size_t off = NoteOffIndex(data, i); off != npos) data[off].Note = key;
    }
    return changed;
}

int32_t ShiftAmount(int barSize, int ppqn, int bars, int beats, int ticks, bool towardsStart)
{
    // Worked out in double so large entries cannot overflow. With 4 beats per bar and 96 ticks per
    // beat, 1 bar, 2 beats and 10 ticks give 6 x 96 + 10 = 586. The symmetric limit lets the
    // result be negated within 32 bits.
    const double a = std::nearbyint((static_cast<double>(barSize) * bars + beats) * ppqn + ticks);
    const double limited = std::clamp(a, -2147483647.0, 2147483647.0);
    return static_cast<int32_t>(towardsStart ? -limited : limited);
}

size_t ShiftInTime(TArrData& data, int32_t amount, ShiftWhich which, int32_t limit)
{
    size_t changed = 0;
    std::vector<bool> drop(data.size());
    bool anyDropped = false;
    for (size_t i = 0; i < data.size(); ++i) {
        TrackDataRec& e = data[i];
        if (e.Ctrl == song::evNoteOff || (e.Ctrl >= 0xF0 && e.Ctrl <= 0xF7)) continue;
        // An event exactly on the limit stays put in both limited modes.
        if (which == ShiftWhich::AboveLimit && e.When <= limit) continue;
        if (which == ShiftWhich::BelowLimit && e.When >= limit) continue;
        // The 64-bit sum cannot wrap; a time past the 32-bit maximum is clamped to it below.
        int64_t w = int64_t{e.When} + amount;
        const size_t off = NoteOffIndex(data, i);
        if (w < 0 && e.Ctrl == song::evNoteOn) {
            drop[i] = true;
            if (off != npos) drop[off] = true;
            anyDropped = true;
            ++changed;
            continue;
        }
        w = std::clamp<int64_t>(w, 0, std::numeric_limits<int32_t>::max());
        // An event already at 0 and pushed towards the start ends here, uncounted.
        if (w == e.When) continue;
        e.When = static_cast<int32_t>(w);
        ++changed;
        // Derived from the new start and NLength, so the note-off lands at the note's stored
        // length whatever its old time was.
        if (off != npos) data[off].When = RoundTick(static_cast<double>(w) + e.NLength);
    }
    // Must precede the sort: drop is indexed by the present order, which RestoreTimeOrder may
    // change.
    if (anyDropped) RemoveEvents(data, drop);
    RestoreTimeOrder(data);
    return changed;
}

float ParseStretchFactor(std::string_view text)
{
    const std::optional<double> v = ParseDecimal(text);
    // Written as !(v > 0) so that NaN is turned down too; values above a million also give 0.
    if (!v || !(*v > 0) || *v > 1e6) return 0.0f;
    return static_cast<float>(*v);
}

// With factor 2, a note at 96 of length 48 moves to 192 with length 96 and its note-off to 288. A
// tempo of 500000 becomes 250000 under scaleTempos, so the playing time is kept. Callers must
// filter out a factor of 0, which is what ParseStretchFactor gives for unusable text.
std::optional<int32_t> StretchEvents(TArrData& data, float factor, bool scaleTempos)
{
    std::optional<int32_t> first;
    const double f = factor;
    for (size_t i = 0; i < data.size(); ++i) {
        TrackDataRec& e = data[i];
        if (e.Ctrl == song::evNoteOff) continue;
        e.When = RoundTick(f * e.When);
        if (e.Ctrl == song::evNoteOn) {
            e.NLength = RoundTick(f * e.NLength);
            if (const size_t off = NoteOffIndex(data, i); off != npos)
                data[off].When = RoundTick(static_cast<double>(e.When) + e.NLength);
        }
        if (scaleTempos && e.IsMeta(song::metaTempo)) {
            e.Tempo = ClampTempo(e.Tempo / f);
            if (!first) first = e.Tempo;
        }
    }
    RestoreTimeOrder(data);
    return first;
}

std::optional<int32_t> RescaleTempos(TArrData& data, int32_t oldPpqn, int32_t newPpqn)
{
    std::optional<int32_t> first;
    // Guards the divisions below; nothing is changed for such a resolution.
    if (oldPpqn <= 0 || newPpqn <= 0) return first;
    // Going from 96 to 192 gives q = 0.5, so 500000 becomes 1000000: twice the ticks per quarter
    // at twice the quarter length leaves each tick as long as before.
    const double q = static_cast<float>(oldPpqn) / static_cast<float>(newPpqn);
    for (TrackDataRec& e : data) {
        if (!e.IsMeta(song::metaTempo)) continue;
        e.Tempo = ClampTempo(e.Tempo / q);
        if (!first) first = e.Tempo;
    }
    return first;
}

} // namespace editors
