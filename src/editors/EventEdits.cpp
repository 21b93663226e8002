/*
 * Applies single edits to a track row while keeping its events in time order and note-ons linked
 * to their note-offs. ApplyEventEdit branches on the event's type, checks typed text before
 * writing, and moves the event last or nearly so. Moving can rebuild the array, so references and
 * indices taken before it must not be used afterwards. Deletions go through the EventInsert
 * helpers, which keep the links right.
 */
#include "editors/EventEdits.h"

#include "editors/ControllerLane.h"
#include "editors/EventInsert.h"
#include "editors/EventRows.h"
#include "editors/NewEvents.h"
#include "platform/Text.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <charconv>

namespace editors {

using song::TrackDataRec;

namespace {

bool IsDrum(int channel)
{
    // Channels count from 0 to 31, so 25 is channel 9 of the second sixteen.
    return channel == 9 || channel == 25;
}

// A whole number, or nullopt.
std::optional<int64_t> WholeNumber(const std::string& text)
{
    std::string_view s = platform::TrimBlanks(text);
    // std::from_chars accepts a minus sign but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be used up, so "12a" is refused, as is a number too large for 64 bits.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Moves event ix to `when` and back into order; its new index.
size_t MoveTo(song::TArrData& data, size_t ix, uint32_t when)
{
    // When is signed; a larger tick would turn negative and sort to the front.
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(when, INT32_MAX));
    if (data[ix].When == w) return ix;
    data[ix].When = w;
    // For a note-on this takes its note-off along, to the new time plus NLength.
    return RepositionEvent(data, ix);
}

} // namespace

EditResult ApplyEventEdit(song::TrackInfoRec& row, size_t ix, const EventEditInput& in)
{
    EditResult r;
    r.index = ix;
    song::TArrData& data = row.Data;
    if (ix >= data.size()) return r;
    TrackDataRec& e = data[ix];

    if (e.IsMeta(song::metaTempo)) {
        const std::optional<double> bpm = ParseDecimal(in.valueText);
        if (!bpm || *bpm <= 0) {
            r.error = EditError::BadTempo;
            return r;
        }
        // 120 BPM is stored as 500000.
        e.Tempo = ClampTempo(60000000.0 / *bpm);
        r.index = MoveTo(data, ix, in.when);
        return r;
    }
    if (e.IsMeta(song::metaTimeSig)) {
        const std::optional<TimeSignatureText> ts = ParseTimeSignature(in.valueText);
        if (!ts) {
            r.error = EditError::BadTimeSignature;
            return r;
        }
        // The two low bytes have no field in the edit group, so they are carried over from the old
        // value.
        const uint32_t old = static_cast<uint32_t>(e.Pointr);
        e.Pointr = static_cast<int32_t>(
            TimeSignatureValue(ts->numerator, ts->exponent, (old >> 8) & 0xFF, old & 0xFF));
        r.barSize = ts->numerator;
        r.index = MoveTo(data, ix, in.when);
        return r;
    }
    // These stay untouched, their time included; a note-off is changed through its note-on.
    if (e.Ctrl == song::evMeta || e.Ctrl == song::evNoteOff) return r;

    if (e.Ctrl == song::evProgram) {
        // A program event is rewritten only if it matches the track's default. The new number then
        // goes to the event, the row and the current Progs entry together, so that they agree.
        if (e.Note == row.DefPreset) {
            const uint8_t program = static_cast<uint8_t>(std::clamp(in.note - in.channelBase, 0, 127));
            row.DefPreset = row.altPreset = e.Note = program;
            if (row.currProg < row.Progs.size()) {
                row.Progs[row.currProg].DefPreset = program;
                row.Progs[row.currProg].ArrPreset = program;
            }
            r.programChanged = true;
        }
    } else {
        e.Note = static_cast<uint8_t>(std::clamp(in.note, 0, 127));
        e.Vel = static_cast<uint8_t>(std::clamp(in.velocity, 0, 127));
    }

    if (e.Ctrl != song::evNoteOn) {
        r.index = MoveTo(data, ix, in.when);
        // Fetched anew, because e may refer to the array that MoveTo replaced.
        TrackDataRec& moved = data[r.index];
        if (moved.Ctrl == song::evPitchBend) {
            // Text that is not a whole number keeps the present pitch value.
            const int64_t value =
                std::clamp<int64_t>(WholeNumber(in.valueText).value_or(moved.Pointr), -8192, 8191);
            const int v = static_cast<int>(value) + 8192;
            moved.Pointr = static_cast<int32_t>(value);
            moved.Note = static_cast<uint8_t>(v % 128);
            moved.Vel = static_cast<uint8_t>(v / 128);
        }
        return r;
    }

    // Raises the 0 allowed above to 1, since MIDI reads a note-on of velocity 0 as a note-off.
    e.Vel = static_cast<uint8_t>(std::clamp(in.velocity, 1, 127));
    // The note-off must carry the new key too, or it would not end this note.
    if (const size_t off = NoteOffOf(data, ix); off != npos) data[off].Note = e.Note;
    size_t h = MoveTo(data, ix, in.when);
    if (in.length != data[h].NLength) {
        data[h].NLength = std::max(in.length, 0);
        if (const size_t off = NoteOffOf(data, h); off != npos) {
            // MoveTo placed the note-off by the old length. A note at 480 shortened to 120 now
            // ends at 600. At length 0 equal times keep their order, so the note-off stays behind
            // and h remains valid.
            data[off].When =
                static_cast<int32_t>(std::min<int64_t>(int64_t{data[h].When} + data[h].NLength, INT32_MAX));
            RepositionEvent(data, off);
        }
    }
    r.index = h;
    return r;
}

bool DeleteEvent(song::TArrData& data, size_t ix)
{
    if (ix >= data.size()) return false;
    // A note-on goes together with its note-off, which would otherwise be left without a partner.
    if (data[ix].Ctrl == song::evNoteOn && RemoveNote(data, ix)) return true;
    std::vector<bool> drop(data.size());
    drop[ix] = true;
    return RemoveEvents(data, drop) == 1;
}

size_t RemoveSurplus(song::TArrData& data)
{
    std::vector<bool> drop(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        drop[i] = IsSurplus(data[i]);
    return RemoveEvents(data, drop);
}

bool SetTrackChannel(song::TrackInfoRec& row, int channel)
{
    channel = std::clamp(channel, 0, 31);
    const bool wasDrum = IsDrum(row.MidiChnl), isDrum = IsDrum(channel);
    const bool drumChanged = wasDrum != isDrum;
    // A move from 9 to 25, or between two melodic channels, leaves the banks alone.
    if (drumChanged) {
        row.DefBank = isDrum ? 128 : 0;
        for (song::TProgsRec& p : row.Progs)
            p.DefBank = 0;
    }
    row.MidiChnl = row.DefMidiChnl = static_cast<int8_t>(channel);
    for (TrackDataRec& e : row.Data)
        e.Chnl = static_cast<int8_t>(channel);
    return drumChanged;
}

std::string MarkerNameAt(int markerCount, int bar, int beat)
{
    return song::Fmt("Mark %d [Bar %d.%d]", markerCount, bar, beat);
}

} // namespace editors
