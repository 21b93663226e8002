#include "editors/EventInsert.h"

#include "song/MidiIO.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <queue>

namespace editors {

using song::evNoteOff;
using song::evNoteOn;
using song::NoNoteOff;

namespace {

using Order = std::vector<uint32_t>; // old indices in their new order

bool IsOn(const TrackDataRec& e)
{
    return e.Ctrl == evNoteOn;
}
bool IsOff(const TrackDataRec& e)
{
    return e.Ctrl == evNoteOff;
}

// Rebuilds the array in the given order (indices left out are dropped) and moves the pairing
// indices along.
void Reorder(TArrData& data, const Order& order)
{
    const size_t n = data.size();
    std::vector<uint32_t> newOf(n, NoNoteOff);
    for (size_t i = 0; i < order.size(); ++i)
        newOf[order[i]] = static_cast<uint32_t>(i);
    TArrData out;
    out.reserve(order.size());
    for (uint32_t old : order) {
        TrackDataRec e = data[old];
        if (IsOn(e) && e.NoteOffEvent < n) e.NoteOffEvent = newOf[e.NoteOffEvent];
        if (IsOff(e) && e.Pointr >= 0 && static_cast<size_t>(e.Pointr) < n)
            e.Pointr = newOf[static_cast<size_t>(e.Pointr)] == NoNoteOff ? -1
                                                                         : static_cast<int32_t>(newOf[static_cast<size_t>(e.Pointr)]);
        out.push_back(e);
    }
    data.swap(out);
}

// Makes room for one event at pos: pairing indices at or after pos move up by one.
void OpenSlot(TArrData& data, size_t pos, const TrackDataRec& e)
{
    for (TrackDataRec& x : data) {
        if (IsOn(x) && x.NoteOffEvent != NoNoteOff && x.NoteOffEvent >= pos) ++x.NoteOffEvent;
        if (IsOff(x) && x.Pointr >= 0 && static_cast<size_t>(x.Pointr) >= pos) ++x.Pointr;
    }
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(pos), e);
}

// Where an event of that time goes: before the first event of a later time.
size_t PlaceFor(const TArrData& data, int32_t when)
{
    if (data.empty() || when >= data.back().When) return data.size();
    auto it = std::find_if(data.begin(), data.end(), [when](const TrackDataRec& e) { return e.When > when; });
    return static_cast<size_t>(it - data.begin());
}

TrackDataRec NoteOffFor(const TrackDataRec& on)
{
    TrackDataRec off = on;
    off.Ctrl = evNoteOff;
    off.When = static_cast<int32_t>(std::clamp<int64_t>(int64_t{on.When} + on.NLength, 0, INT32_MAX));
    off.Vel = 0;
    off.NLength = 0;
    off.NoteOffEvent = NoNoteOff;
    off.GroupData = nullptr;
    off.Selected = false;
    return off;
}

// The order a stable sort by time gives: equal times keep their present order. `displaced` (in
// rising index order) lists the only events that may be out of order; when the others are in
// order these are merged in, otherwise the whole array is sorted.
Order StableTimeOrder(const TArrData& data, const std::vector<size_t>& displaced)
{
    const size_t n = data.size();
    Order rest;
    rest.reserve(n);
    for (size_t i = 0, d = 0; i < n; ++i) {
        if (d < displaced.size() && displaced[d] == i) {
            ++d;
            continue;
        }
        rest.push_back(static_cast<uint32_t>(i));
    }
    auto before = [&data](uint32_t a, uint32_t b) {
        return data[a].When != data[b].When ? data[a].When < data[b].When : a < b;
    };
    const bool restInOrder =
        std::is_sorted(rest.begin(), rest.end(), [&data](uint32_t a, uint32_t b) { return data[a].When < data[b].When; });
    if (!restInOrder) {
        Order all(n);
        std::iota(all.begin(), all.end(), 0u);
        std::stable_sort(all.begin(), all.end(),
                         [&data](uint32_t a, uint32_t b) { return data[a].When < data[b].When; });
        return all;
    }
    for (size_t d : displaced) {
        auto at = std::lower_bound(rest.begin(), rest.end(), static_cast<uint32_t>(d), before);
        rest.insert(at, static_cast<uint32_t>(d));
    }
    return rest;
}

bool InTimeOrder(const TArrData& data)
{
    return std::is_sorted(data.begin(), data.end(),
                          [](const TrackDataRec& a, const TrackDataRec& b) { return a.When < b.When; });
}

bool IsIdentity(const Order& order)
{
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != i) return false;
    return true;
}

} // namespace

size_t NoteOffOf(const TArrData& data, size_t noteOn)
{
    if (noteOn >= data.size() || !IsOn(data[noteOn])) return npos;
    const uint32_t off = data[noteOn].NoteOffEvent;
    return off < data.size() && IsOff(data[off]) ? off : npos;
}

size_t InsertEvent(TArrData& data, TrackDataRec event)
{
    const bool noteOn = IsOn(event);
    if (noteOn) event.NoteOffEvent = NoNoteOff;
    const size_t at = PlaceFor(data, event.When);
    OpenSlot(data, at, event);
    if (!noteOn) return at;
    TrackDataRec off = NoteOffFor(data[at]);
    off.Pointr = static_cast<int32_t>(at);
    const size_t offAt = PlaceFor(data, off.When); // always after the note-on
    OpenSlot(data, offAt, off);
    data[at].NoteOffEvent = static_cast<uint32_t>(offAt);
    return at;
}

std::vector<size_t> InsertEvents(TArrData& data, const std::vector<TrackDataRec>& events)
{
    // The new events with their note-offs, in the order one-by-one insertion would add them.
    struct Added
    {
        TrackDataRec rec;
        size_t given; // index in `events`, or npos for a note-off
        size_t owner; // for a note-off: the position of its note-on in `added`
    };
    std::vector<Added> added;
    added.reserve(events.size() * 2);
    for (size_t i = 0; i < events.size(); ++i) {
        TrackDataRec e = events[i];
        if (IsOn(e)) e.NoteOffEvent = NoNoteOff;
        added.push_back({e, i, npos});
        if (IsOn(e)) added.push_back({NoteOffFor(e), npos, added.size() - 1});
    }
    std::vector<size_t> byTime(added.size());
    std::iota(byTime.begin(), byTime.end(), size_t{0});
    std::stable_sort(byTime.begin(), byTime.end(),
                     [&added](size_t a, size_t b) { return added[a].rec.When < added[b].rec.When; });

    // One merge from the back, in place: at equal times the events already there come first. The
    // array keeps spare room, so that further edits of a long track move events instead of copying
    // the whole array to a new one.
    const size_t n = data.size(), m = byTime.size();
    if (data.capacity() < n + m) data.reserve(n + m + (n + m) / 4);
    data.resize(n + m);
    std::vector<uint32_t> newOf(n);
    std::vector<size_t> placeOfAdded(m);
    ptrdiff_t i = static_cast<ptrdiff_t>(n) - 1, k = static_cast<ptrdiff_t>(m) - 1;
    size_t w = n + m;
    while (k >= 0) {
        --w;
        const Added& a = added[byTime[static_cast<size_t>(k)]];
        if (i >= 0 && data[static_cast<size_t>(i)].When > a.rec.When) {
            newOf[static_cast<size_t>(i)] = static_cast<uint32_t>(w);
            data[w] = data[static_cast<size_t>(i--)];
        } else {
            placeOfAdded[byTime[static_cast<size_t>(k--)]] = w;
            data[w] = a.rec;
        }
    }
    std::iota(newOf.begin(), newOf.begin() + (i + 1), 0u); // the events before every new one stay
    TArrData& out = data;
    // Pairing: old events follow their partners; new notes pair with their own note-offs.
    for (size_t j = 0; j < n; ++j) {
        TrackDataRec& e = out[newOf[j]];
        if (IsOn(e) && e.NoteOffEvent < n) e.NoteOffEvent = newOf[e.NoteOffEvent];
        if (IsOff(e) && e.Pointr >= 0 && static_cast<size_t>(e.Pointr) < n)
            e.Pointr = static_cast<int32_t>(newOf[static_cast<size_t>(e.Pointr)]);
    }
    std::vector<size_t> result(events.size());
    for (size_t a = 0; a < added.size(); ++a) {
        if (added[a].given != npos) {
            result[added[a].given] = placeOfAdded[a];
            continue;
        }
        const size_t on = placeOfAdded[added[a].owner];
        out[on].NoteOffEvent = static_cast<uint32_t>(placeOfAdded[a]);
        out[placeOfAdded[a]].Pointr = static_cast<int32_t>(on);
    }
    return result;
}

size_t RepositionEvent(TArrData& data, size_t ix)
{
    if (ix >= data.size()) return ix;
    std::vector<size_t> displaced{ix};
    if (const size_t off = NoteOffOf(data, ix); off != npos) {
        data[off].When = NoteOffFor(data[ix]).When;
        displaced.push_back(off);
        std::sort(displaced.begin(), displaced.end());
    }
    const Order order = StableTimeOrder(data, displaced);
    if (IsIdentity(order)) return ix;
    const size_t moved = static_cast<size_t>(std::find(order.begin(), order.end(), ix) - order.begin());
    Reorder(data, order);
    return moved;
}

void ShiftEvents(TArrData& data, int32_t from, int32_t amount, int32_t latest)
{
    latest = std::max(latest, 0);
    const size_t n = data.size();
    std::vector<bool> moves(n);
    for (size_t i = 0; i < n; ++i)
        moves[i] = data[i].When >= from;
    // A note that starts before the limit and ends after it moves as a whole.
    for (size_t i = 0; i < n; ++i) {
        const TrackDataRec& e = data[i];
        if (moves[i] && IsOff(e) && e.Pointr >= 0 && static_cast<size_t>(e.Pointr) < n &&
            data[static_cast<size_t>(e.Pointr)].When < from)
            moves[static_cast<size_t>(e.Pointr)] = true;
    }
    for (size_t i = 0; i < n; ++i)
        if (moves[i])
            data[i].When =
                static_cast<int32_t>(std::clamp<int64_t>(int64_t{data[i].When} + amount, 0, latest));
    // A note squeezed at 0 is as long as its note-off says.
    for (size_t i = 0; i < n; ++i)
        if (moves[i] && IsOn(data[i]) && data[i].NoteOffEvent < n)
            data[i].NLength = std::max(0, data[data[i].NoteOffEvent].When - data[i].When);
    if (InTimeOrder(data)) return;
    Reorder(data, StableTimeOrder(data, {}));
}

bool MoveNoteOffEvents(TArrData& data)
{
    const size_t n = data.size();
    struct PendingOff
    {
        int32_t when;
        size_t seq;
        uint32_t source;  // the old note-off
        uint32_t noteOn;  // its note-on's place in the result
    };
    auto later = [](const PendingOff& a, const PendingOff& b) {
        return a.when != b.when ? a.when > b.when : a.seq > b.seq;
    };
    std::priority_queue<PendingOff, std::vector<PendingOff>, decltype(later)> pending(later);
    TArrData work;
    work.reserve(n);
    size_t seq = 0;
    auto emitOff = [&](const PendingOff& p) {
        TrackDataRec off = data[p.source];
        off.When = p.when;
        off.Pointr = static_cast<int32_t>(p.noteOn);
        work[p.noteOn].NoteOffEvent = static_cast<uint32_t>(work.size());
        work.push_back(off);
    };
    for (size_t i = 0; i < n; ++i) {
        const TrackDataRec& e = data[i];
        if (IsOff(e)) continue;
        while (!pending.empty() && pending.top().when < e.When) {
            emitOff(pending.top());
            pending.pop();
        }
        work.push_back(e);
        if (IsOn(e) && e.NoteOffEvent < n && IsOff(data[e.NoteOffEvent]))
            pending.push({NoteOffFor(e).When, seq++, e.NoteOffEvent, static_cast<uint32_t>(work.size() - 1)});
    }
    while (!pending.empty()) {
        emitOff(pending.top());
        pending.pop();
    }
    bool changed = work.size() != n;
    for (size_t i = 0; i < work.size(); ++i) {
        if (i < n && !NotSame(data[i], work[i])) work[i] = data[i];
        else changed = true;
    }
    if (changed) data.swap(work);
    return changed;
}

bool NotSame(const TrackDataRec& a, const TrackDataRec& b)
{
    return a.When != b.When || a.Ctrl != b.Ctrl || a.Note != b.Note || a.NoteOffEvent != b.NoteOffEvent ||
           a.Pointr != b.Pointr || a.NLength != b.NLength;
}

bool RemoveNote(TArrData& data, size_t ix)
{
    if (ix >= data.size() || !IsOn(data[ix])) return false;
    const size_t off = NoteOffOf(data, ix);
    Order order;
    order.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (i != ix && i != off) order.push_back(static_cast<uint32_t>(i));
    Reorder(data, order);
    return true;
}

size_t RemoveEvents(TArrData& data, const std::vector<bool>& drop)
{
    Order order;
    order.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (i >= drop.size() || !drop[i]) order.push_back(static_cast<uint32_t>(i));
    const size_t removed = data.size() - order.size();
    if (removed > 0) Reorder(data, order);
    return removed;
}

void RestoreTimeOrder(TArrData& data)
{
    if (!InTimeOrder(data)) Reorder(data, StableTimeOrder(data, {}));
}

int32_t LatestEditTick(const song::TMidiIO& io)
{
    // The bar of a time is a 16-bit number in the song's time functions.
    const uint32_t lastBar = io.GetWhenFromBarBeat(uint16_t{65535}, uint16_t{1});
    return static_cast<int32_t>(std::min<uint32_t>(lastBar, std::numeric_limits<int32_t>::max()));
}

} // namespace editors
