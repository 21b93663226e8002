/*
 * Reorders the MIDI rows of the global table and merges rows into one event list. An order is a
 * vector whose entry i - 1 names the old row that moves to row i; the sorts, the swap and the
 * stored text order all build such a vector and hand it to ApplyRowOrder, which does the moving.
 * That function does no checking, so text orders must pass IsRowPermutation first. Merging only
 * reads the table: a heap picks the next event by time, and a per-time set of keys filters out
 * repeats.
 */
#include "song/TrackTools.h"

#include "platform/IniFile.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <numeric>
#include <queue>
#include <unordered_set>

namespace song {

namespace {

// Puts the MIDI rows into the given order: row i := old row from[i - 1]. `from` is a permutation
// of 1..NumMidiTracks. The layers follow their parents to the new rows.
void ApplyRowOrder(const std::vector<int>& from)
{
    const int n = NumMidiTracks;
    // All rows are moved out before any is written back, since a row overwritten early may still
    // be the source of a later one.
    std::vector<TrackInfoRec> old(static_cast<size_t>(n));
    for (int r = 1; r <= n; ++r)
        old[static_cast<size_t>(r - 1)] = std::move(Tracks[r]);
    // The inverse of `from`, indexed by old row: {3, 1, 2} gives newRow[3] = 1, newRow[1] = 2,
    // newRow[2] = 3, so a layer whose parent was row 3 now points at row 1.
    std::vector<int> newRow(static_cast<size_t>(n + 1), 0);
    for (int i = 1; i <= n; ++i) {
        const int src = from[static_cast<size_t>(i - 1)];
        Tracks[i] = std::move(old[static_cast<size_t>(src - 1)]);
        newRow[static_cast<size_t>(src)] = i;
    }
    // Rows above the MIDI rows stay in place; only their parent number is translated, and a value
    // outside 1..n is left alone.
    for (int t = n + 1; t <= NumTracks; ++t) {
        uint16_t& parent = Tracks[t].ParentTrack;
        if (parent >= 1 && parent <= n) parent = static_cast<uint16_t>(newRow[parent]);
    }
}

// The starting vector 1, 2, ..., NumMidiTracks that the sorts and the swap rearrange; empty when
// there are no MIDI rows.
std::vector<int> IdentityOrder()
{
    std::vector<int> order(static_cast<size_t>(std::max(0, NumMidiTracks)));
    std::iota(order.begin(), order.end(), 1);
    return order;
}

// What makes two events of the same time the same event.
struct EventKey
{
    uint8_t ctrl, note, vel;
    int8_t chnl;
    int32_t value;
    // A view into the caller's text store, so a key must not outlive that store or any change to
    // it.
    std::string_view text;
    bool operator==(const EventKey&) const = default;
};

struct EventKeyHash
{
    // Mixes the same fields that operator== compares, so equal keys hash alike. An empty text adds
    // nothing, which is consistent because it is empty in both of two equal keys.
    size_t operator()(const EventKey& k) const
    {
        size_t h =
            (size_t(k.ctrl) << 24) ^ (size_t(k.note) << 16) ^ (size_t(k.vel) << 8) ^ size_t(uint8_t(k.chnl));
        h = h * 1000003u ^ std::hash<int32_t>()(k.value);
        if (!k.text.empty()) h = h * 1000003u ^ std::hash<std::string_view>()(k.text);
        return h;
    }
};

bool IsTextMeta(uint8_t type)
{
    return (type >= metaText && type <= metaCuePoint) || type == metaSequencer;
}

// Pointr holds per-track indices (note pairing, program entries) for most kinds; only these carry
// a value of the event itself.
EventKey KeyOf(const TrackDataRec& e, const std::vector<std::string>& texts)
{
    EventKey k{e.Ctrl, e.Note, e.Vel, e.Chnl, 0, {}};
    if (e.Ctrl == evPitchBend) {
        k.value = e.Pointr;
    } else if (e.Ctrl == evMeta) {
        if (IsTextMeta(e.Note)) {
            if (e.Pointr >= 0 && size_t(e.Pointr) < texts.size()) k.text = texts[size_t(e.Pointr)];
            // An index outside the store and an empty text both end up as -1 with no text, so such
            // metas of one type and channel compare equal.
            k.value = k.text.empty() ? -1 : 0;
        } else if (e.Note == metaSeqNumber) {
            k.value = e.NLength;
        } else {
            k.value = e.Pointr;
        }
    }
    return k;
}

// The events of one time already in the merged list; a short list is scanned, a long one hashed.
class SameTimeEvents
{
  public:
    void Reset(int32_t when)
    {
        when_ = when;
        list_.clear();
        if (!set_.empty()) set_.clear();
        hashed_ = false;
    }
    int32_t When() const { return when_; }
    // False when an equal event is already there.
    bool Add(const EventKey& k)
    {
        // Once hashed, only the set is consulted and list_ stops growing until the next Reset.
        if (hashed_) return set_.insert(k).second;
        if (std::find(list_.begin(), list_.end(), k) != list_.end()) return false;
        list_.push_back(k);
        // The 25th distinct event of one time triggers the switch; the whole list goes into the
        // set so that earlier events are still recognised.
        if (list_.size() > kScanLimit) {
            set_.insert(list_.begin(), list_.end());
            hashed_ = true;
        }
        return true;
    }

  private:
    static constexpr size_t kScanLimit = 24;
    int32_t when_ = 0;
    std::vector<EventKey> list_;
    std::unordered_set<EventKey, EventKeyHash> set_;
    bool hashed_ = false;
};

} // namespace

// Each comma-separated piece yields one entry, so positions are kept: "2,,x" gives {2, 0, 0}, and
// empty text gives {0}. The 0 is no valid row, so IsRowPermutation rejects it among the entries it
// checks.
std::vector<int> ParseTracksOrder(std::string_view text)
{
    std::vector<int> order;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string item;
        for (char c : text.substr(start, comma - start))
            if (c != ' ' && c != '\t') item += c;
        int v = 0;
        const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        // The whole piece must be consumed, so "12x" counts as 0 and not as 12.
        order.push_back(ec == std::errc() && p == item.data() + item.size() ? v : 0);
        start = comma + 1;
    }
    return order;
}

// The last entry is not looked at: {1, 2, 0} counts as file order for three rows. A list of one
// entry or none has nothing to check and is true as well.
bool IsFileOrder(const std::vector<int>& order, int numRows)
{
    const size_t checked = std::min(order.empty() ? 0 : order.size() - 1, size_t(std::max(0, numRows)));
    for (size_t i = 0; i < checked; ++i)
        if (order[i] != int(i) + 1) return false;
    return true;
}

bool IsRowPermutation(const std::vector<int>& order, int numRows)
{
    // Entries past numRows are allowed and ignored, so the 0 left by a trailing comma does no
    // harm.
    if (numRows < 0 || order.size() < size_t(numRows)) return false;
    std::vector<bool> seen(size_t(numRows) + 1, false);
    for (size_t i = 0; i < size_t(numRows); ++i) {
        const int v = order[i];
        // As many values as rows, all in range and none repeated, must cover every row. The range
        // test comes first because it guards the index into seen.
        if (v < 1 || v > numRows || seen[size_t(v)]) return false;
        seen[size_t(v)] = true;
    }
    return true;
}

bool ReorderMidiRows(const std::vector<int>& order)
{
    if (!IsRowPermutation(order, NumMidiTracks)) return false;
    // Only the first NumMidiTracks entries were checked, so just those are passed on.
    ApplyRowOrder(std::vector<int>(order.begin(), order.begin() + NumMidiTracks));
    return true;
}

bool SwapMidiRows(int a, int b)
{
    if (a < 1 || b < 1 || a > NumMidiTracks || b > NumMidiTracks) return false;
    if (a == b) return true;
    // A swap goes through a full order so that layers of both rows get their ParentTrack
    // translated too.
    std::vector<int> order = IdentityOrder();
    std::swap(order[size_t(a - 1)], order[size_t(b - 1)]);
    ApplyRowOrder(order);
    return true;
}

// Returns row numbers, not channels: rows on channels 5, -1, 5 give {2, 1, 3}. The stable sort
// keeps rows 1 and 3 in their order.
std::vector<int> ChannelOrder()
{
    std::vector<int> order = IdentityOrder();
    std::stable_sort(order.begin(), order.end(),
                     [](int x, int y) { return Tracks[x].MidiChnl < Tracks[y].MidiChnl; });
    return order;
}

std::vector<int> OrigTrackOrder()
{
    std::vector<int> order = IdentityOrder();
    std::stable_sort(order.begin(), order.end(),
                     [](int x, int y) { return Tracks[x].OrigTrack < Tracks[y].OrigTrack; });
    return order;
}

void OrderMidiRowsByChannel()
{
    ApplyRowOrder(ChannelOrder());
}

void OrderMidiRowsByOrigTrack()
{
    ApplyRowOrder(OrigTrackOrder());
}

bool SortTracks(bool checkOnly, const std::string& arrFile, bool autoOrder)
{
    // With one MIDI row or none there is nothing to order.
    if (NumMidiTracks <= 1) return false;
    std::error_code ec;
    std::string value;
    // The error_code overload makes a path that cannot be queried count as no arrangement instead
    // of throwing.
    if (!arrFile.empty() && std::filesystem::is_regular_file(arrFile, ec))
        value = platform::MemIniFile(arrFile).ReadString("Arrangement", "Tracks order", "");
    ods("SortTracks " + value);
    if (value.empty()) {
        if (!checkOnly && autoOrder) OrderMidiRowsByChannel();
        // False even when the rows were just ordered by channel, because the result reports only a
        // stored order.
        return false;
    }
    const std::vector<int> order = ParseTracksOrder(value);
    // The file order needs nothing; the arrangement itself is left as it is (every save writes
    // the order again).
    if (IsFileOrder(order, NumMidiTracks)) return false;
    // An order that names a row twice would copy one track over another.
    if (!IsRowPermutation(order, NumMidiTracks)) {
        Info("SortTracks " + value + ": not an order of the " + std::to_string(NumMidiTracks) +
             " MIDI tracks, ignored");
        return false;
    }
    if (!checkOnly) ReorderMidiRows(order);
    return true;
}

// A merge over one cursor per row, which relies on each row's events already being sorted by When.
// Row numbers outside the table and repeated ones are skipped.
TArrData CombineTracks(const std::vector<int>& rows)
{
    std::vector<int> sources;
    size_t total = 0;
    for (int r : rows)
        if (r >= 1 && r <= NumTracks && std::find(sources.begin(), sources.end(), r) == sources.end()) {
            sources.push_back(r);
            total += Tracks[r].Data.size();
        }
    // The heap breaks ties by position in sources, so sorting makes the lower row win whatever
    // order the caller gave.
    std::sort(sources.begin(), sources.end());
    static const std::vector<std::string> noTexts;
    const std::vector<std::string>& texts = MidiIO ? MidiIO->TextMessages : noTexts;

    // Heap of (time, position in sources): the earliest next event, the lowest row on ties.
    using Head = std::pair<int32_t, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<size_t> next(sources.size(), 0);
    for (size_t s = 0; s < sources.size(); ++s)
        if (!Tracks[sources[s]].Data.empty()) heads.push({Tracks[sources[s]].Data[0].When, s});

    TArrData merged;
    merged.reserve(total);
    SameTimeEvents group;
    bool first = true;
    while (!heads.empty()) {
        const size_t s = heads.top().second;
        heads.pop();
        const TArrData& data = Tracks[sources[s]].Data;
        const TrackDataRec& e = data[next[s]];
        if (first || e.When != group.When()) {
            group.Reset(e.When);
            first = false;
        }
        if (group.Add(KeyOf(e, texts))) merged.push_back(e);
        // The cursor advances even when the event was left out as a repeat. Each row has at most
        // one entry in the heap, its next event.
        if (++next[s] < data.size()) heads.push({data[next[s]].When, s});
    }
    // Selection and key state belong to editing the source rows; they are not part of the key
    // either.
    for (auto& e : merged) {
        e.Selected = false;
        e.KeyIsDown = false;
    }
    return merged;
}

} // namespace song
