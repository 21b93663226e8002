// Steps that bring every file read into one shape: one row per channel for formats 0 and 2,
// multi-channel tracks split, tempo changes in row 1, program changes in the row of their
// channel, the lyrics track found and events far behind the music pulled in.
#include "platform/FileAccess.h"
#include "song/Markers.h"
#include "song/MidiReader.h"

#include <algorithm>
#include <cstring>

namespace song {

namespace {

// MoveTempoChanges drops a moved event that equals the one written just before it. A field not
// listed here does not keep two events apart.
bool SameEvent(const TrackDataRec& a, const TrackDataRec& b)
{
    return a.When == b.When && a.Chnl == b.Chnl && a.Vel == b.Vel && a.Note == b.Note && a.Ctrl == b.Ctrl &&
           a.Selected == b.Selected && a.NLength == b.NLength && a.NoteOffEvent == b.NoteOffEvent &&
           a.KeyIsDown == b.KeyIsDown && a.GroupData == b.GroupData && a.Pointr == b.Pointr;
}

// Status bytes 0x80 to 0xEF carry a channel. Meta events (0xFF) and everything else from 0xF0 up
// fail this test, so SplitTracks leaves them in their track.
bool IsChannelEvent(const TrackDataRec& e)
{
    return e.Ctrl >= 0x80 && e.Ctrl < 0xF0;
}

// Merges b into a by time; on equal times a's events come first.
TArrData MergeByTime(const TArrData& a, const TArrData& b)
{
    TArrData out;
    out.reserve(a.size() + b.size());
    // std::merge needs both inputs sorted by When already, and it takes from the first range on a
    // tie.
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
               [](const TrackDataRec& x, const TrackDataRec& y) { return x.When < y.When; });
    return out;
}

// The lowest matching row wins when several have the channel. Rows count from 1, so 0 can mean
// that no row has it.
int RowOfChannel(int c)
{
    for (int r = 1; r <= NumMidiTracks; ++r)
        if (Tracks[r].MidiChnl == c) return r;
    return 0;
}

// Meta events count for channel 0 whatever their Chnl says. The format conversions must pick the
// channel by this same expression when they distribute, or an event could go to a channel that was
// counted as empty.
std::array<size_t, 16> CountPerChannel(const TArrData& buffer)
{
    std::array<size_t, 16> count{};
    for (const auto& e : buffer)
        ++count[static_cast<size_t>(e.Ctrl == 0xFF ? 0 : (e.Chnl & 0x0F))];
    return count;
}

// A marker meta event (0x06) with a length above 0 closes a sequence. AddMissingNoteOffs pairs
// notes only between two such events.
bool IsSequenceEnd(const TrackDataRec& e)
{
    return e.Ctrl == 0xFF && e.Note == 0x06 && e.NLength > 0;
}

} // namespace

void ConvertFormat0(TArrData& buffer, const std::array<std::string, 16>& names)
{
    const auto count = CountPerChannel(buffer);
    // Maps channel to row. With events on channels 0 and 9 only, rowOf[0] is 1 and rowOf[9] is 2.
    // Unused channels keep 0, which the last loop never looks up because it picks channels as
    // CountPerChannel does.
    std::array<int, 16> rowOf{};
    int rows = 0;
    for (int c = 0; c < 16; ++c) {
        if (count[static_cast<size_t>(c)] == 0) continue;
        ++rows;
        rowOf[static_cast<size_t>(c)] = rows;
        TrackInfoRec& row = Tracks[rows];
        row.MidiChnl = static_cast<int8_t>(c);
        row.Data.clear();
        row.Data.reserve(count[static_cast<size_t>(c)]);
        row.Play = true;
        row.Active = true;
        row.TrName = names[static_cast<size_t>(c)];
    }
    for (int r = rows + 1; r <= 16; ++r)
        Tracks[r].TrName.clear();
    NumMidiTracks = rows;
    for (const auto& e : buffer)
        Tracks[rowOf[static_cast<size_t>(e.Ctrl == 0xFF ? 0 : (e.Chnl & 0x0F))]].Data.push_back(e);
    buffer.clear();
}

// First gives each channel c the fixed row c + 1, then closes the gaps. Events keep their buffer
// order within a row.
void ConvertFormat2(TArrData& buffer)
{
    const auto count = CountPerChannel(buffer);
    for (int r = 1; r <= 16; ++r) {
        TrackInfoRec& row = Tracks[r];
        row.MidiChnl = static_cast<int8_t>(r - 1);
        row.Data.clear();
        const bool has = count[static_cast<size_t>(r - 1)] > 0;
        row.Play = row.Active = has;
        if (has) row.Data.reserve(count[static_cast<size_t>(r - 1)]);
    }
    for (const auto& e : buffer)
        Tracks[(e.Ctrl == 0xFF ? 0 : (e.Chnl & 0x0F)) + 1].Data.push_back(e);
    buffer.clear();
    // Rows without events go; the rows behind move down.
    int kept = 0;
    for (int r = 1; r <= 16; ++r) {
        if (Tracks[r].Data.empty()) continue;
        ++kept;
        // kept never passes r, so the target row was empty or has already been moved away. With
        // channels 2 and 9 in use, rows 3 and 10 become rows 1 and 2, and MidiChnl travels along
        // with the row.
        if (kept != r) Tracks[kept] = std::move(Tracks[r]);
    }
    // These rows were empty or have been moved from, so they are reset before NumMidiTracks
    // shrinks to the rows kept.
    for (int r = kept + 1; r <= 16; ++r)
        Tracks[r].ResetForOpen(r);
    NumMidiTracks = kept;
}

// Works one sequence at a time in three passes: pair in order, find the next event of the same
// key, then collect a note-off for each unpaired note-on. Insertions wait until the end because
// all passes hold indexes into buffer, which an earlier insert would shift.
void AddMissingNoteOffs(TArrData& buffer)
{
    // A note-off that finds no note-on keeps this -1.
    for (auto& e : buffer)
        if (e.Ctrl == 0x80) e.Pointr = -1;
    const size_t n = buffer.size();
    // (index, note-off to add, position to insert before)
    std::vector<TrackInsert> inserts;
    size_t seqBegin = 0;
    while (seqBegin < n) {
        size_t seqEnd = seqBegin;
        while (seqEnd < n && !IsSequenceEnd(buffer[seqEnd]))
            ++seqEnd;
        // Pair in order: each note-on takes the first free note-off after it (per channel and key).
        std::vector<std::vector<size_t>> pending(16 * 128);
        // head[key] is the index of the oldest note-on still waiting in pending[key], so taking
        // one needs no erase.
        std::vector<size_t> head(16 * 128, 0);
        std::vector<bool> paired(seqEnd - seqBegin, false);
        for (size_t i = seqBegin; i < seqEnd; ++i) {
            TrackDataRec& e = buffer[i];
            if (e.Ctrl != 0x90 && e.Ctrl != 0x80) continue;
            // One slot per channel and note: channel 9 with note 38 gives 9 * 128 + 38 = 1190.
            size_t key = static_cast<size_t>((e.Chnl & 0x0F) * 128 + (e.Note & 0x7F));
            if (e.Ctrl == 0x90) {
                pending[key].push_back(i);
            } else if (head[key] < pending[key].size()) {
                size_t on = pending[key][head[key]++];
                e.Pointr = static_cast<int32_t>(on);
                paired[on - seqBegin] = true;
            }
        }
        // Unpaired note-ons get a note-off before the next event of their key, else at the end.
        std::vector<size_t> nextSame(seqEnd - seqBegin, SIZE_MAX);
        std::vector<size_t> lastSeen(16 * 128, SIZE_MAX);
        // Walking backwards, lastSeen holds the nearest later note event of the key, which is what
        // nextSame needs.
        for (size_t i = seqEnd; i-- > seqBegin;) {
            const TrackDataRec& e = buffer[i];
            if (e.Ctrl != 0x90 && e.Ctrl != 0x80) continue;
            size_t key = static_cast<size_t>((e.Chnl & 0x0F) * 128 + (e.Note & 0x7F));
            nextSame[i - seqBegin] = lastSeen[key];
            lastSeen[key] = i;
        }
        for (size_t i = seqBegin; i < seqEnd; ++i) {
            const TrackDataRec& e = buffer[i];
            if (e.Ctrl != 0x90 || paired[i - seqBegin]) continue;
            TrackDataRec off;
            off.Ctrl = 0x80;
            off.Chnl = e.Chnl;
            off.Note = e.Note;
            off.NoteOffEvent = 0;
            // Take note-ons at indexes 0 and 1 and one note-off at 2, all on one key. The note-off
            // goes to 0, so 1 is unpaired; its next event is 2, and the added note-off goes in
            // before 2 with the same time.
            size_t next = nextSame[i - seqBegin];
            if (next != SIZE_MAX) {
                off.When = buffer[next].When;
                off.Vel = 1;
                inserts.push_back({next, off});
            } else {
                // No later event of this key exists, so the note lasts until the last event of its
                // sequence. The insert position seqEnd lies before the end marker, which keeps the
                // note-off inside the sequence. Vel 2 tells this case from the Vel 1 above.
                off.When = seqEnd > 0 ? buffer[seqEnd - 1].When : 0;
                off.Vel = 2;
                ods("Missing NOTE OFF !!!! Chnl=%d Note=%d -> NOTEOFF When=%d", off.Chnl, off.Note, off.When);
                inserts.push_back({seqEnd, off});
            }
        }
        // Steps over the end marker, so the marker itself belongs to no sequence.
        seqBegin = seqEnd + 1;
    }
    if (inserts.empty()) return;
    ApplyInserts(buffer, inserts);
}

// Each track marked MultiChnl keeps its MidiChnl. Events of its other channels merge into the row
// that has that channel, or start a new row at the end of the table. A new row is found by
// RowOfChannel from then on, so later tracks using the channel add to it.
void SplitTracks(TMidiIO& io, int tracksRead, const ChannelUse& used)
{
    std::vector<int> parentOf(MaxTracks + 1, 0);
    const int firstNew = NumMidiTracks + 1;
    for (int t = 1; t <= std::min(tracksRead, MaxTracks); ++t) {
        TrackInfoRec& src = Tracks[t];
        if (!src.MultiChnl) continue;
        src.MultiChnl = false;
        const int c0 = src.MidiChnl;
        for (int c = 0; c < 16; ++c) {
            if (c == c0 || !(used[static_cast<size_t>(t)] & (1u << c))) continue;
            auto onChannel = [c](const TrackDataRec& e) { return IsChannelEvent(e) && e.Chnl == c; };
            const TArrData& data = Tracks[t].Data;
            // The bit in used only says that the channel appeared while reading; counting the
            // events present now avoids creating an empty row.
            const size_t count = static_cast<size_t>(std::count_if(data.begin(), data.end(), onChannel));
            if (count == 0) continue;
            int target = RowOfChannel(c);
            if (target == t) continue;
            if (target == 0 && NumMidiTracks >= MaxTracks) {
                // The table is full: the rest stays in this track.
                Info("Track %d: no room to split off channel %d", t, c);
                Tracks[t].MultiChnl = true;
                break;
            }
            // The two parts are built only for a move, each in one allocation.
            TArrData moved, kept;
            moved.reserve(count);
            kept.reserve(data.size() - count);
            for (const auto& e : data)
                (onChannel(e) ? moved : kept).push_back(e);
            Tracks[t].Data = std::move(kept);
            if (target > 0) {
                Tracks[target].Data = MergeByTime(Tracks[target].Data, moved);
            } else {
                target = ++NumMidiTracks;
                TrackInfoRec& row = Tracks[target];
                row.ResetForOpen(target);
                row.MidiChnl = static_cast<int8_t>(c);
                row.Data = std::move(moved);
                row.TrName = "[Split from track " + std::to_string(t) + "]";
                row.EndOfTrack = Tracks[t].EndOfTrack;
                row.Play = true;
                row.Active = true;
                // Remembered for the reordering below, where a split row is placed behind the
                // track it came from.
                parentOf[static_cast<size_t>(target)] = t;
            }
        }
    }
    if (io.Rearrange && NumMidiTracks >= firstNew) {
        std::vector<TrackInfoRec> order;
        order.reserve(static_cast<size_t>(NumMidiTracks));
        std::vector<int> rows;
        // With three rows read, row 4 split from 1 and row 5 split from 2, the order becomes 1, 4,
        // 2, 5, 3.
        for (int r = 1; r < firstNew; ++r) {
            rows.push_back(r);
            for (int s = firstNew; s <= NumMidiTracks; ++s)
                if (parentOf[static_cast<size_t>(s)] == r) rows.push_back(s);
        }
        // All rows move out before any is written back, since writing in place would overwrite
        // rows still to be moved.
        for (int r : rows)
            order.push_back(std::move(Tracks[r]));
        for (size_t i = 0; i < order.size(); ++i)
            Tracks[static_cast<int>(i) + 1] = std::move(order[i]);
    }
    for (int r = 1; r <= NumMidiTracks; ++r)
        Tracks[r].ParentTrack = 0;
}

void MoveTempoChanges()
{
    if (NumMidiTracks < 2) return;
    TArrData moved;
    for (int r = 2; r <= NumMidiTracks; ++r) {
        TArrData& data = Tracks[r].Data;
        if (std::none_of(data.begin(), data.end(), [](const TrackDataRec& e) { return e.IsMeta(0x51); }))
            continue;
        TArrData rest;
        rest.reserve(data.size());
        for (auto& e : data)
            (e.IsMeta(0x51) ? moved : rest).push_back(e);
        data = std::move(rest);
    }
    if (moved.empty()) return;
    // Row 1 events come first on equal times; moved events keep their row order.
    std::stable_sort(moved.begin(), moved.end(),
                     [](const TrackDataRec& a, const TrackDataRec& b) { return a.When < b.When; });
    const TArrData& first = Tracks[1].Data;
    TArrData out;
    out.reserve(first.size() + moved.size());
    size_t i = 0;
    for (const auto& m : moved) {
        while (i < first.size() && first[i].When <= m.When)
            out.push_back(first[i++]);
        // The loop above has already written row 1 up to this time, so a copy of the same tempo
        // change is caught if it is the last event written. Equal changes from rows 2 and 3 at
        // When 480 thus leave one, unless something lies between them.
        if (!out.empty() && SameEvent(out.back(), m)) continue;
        out.push_back(m);
    }
    while (i < first.size())
        out.push_back(first[i++]);
    Tracks[1].Data = std::move(out);
}

// Works in two stages: copies of the program changes that sit in a row of another channel go into
// every row of their own channel, then the originals are removed. Copying comes first because
// removal does not look at whether a copy was made.
void MoveProgChanges()
{
    struct Foreign
    {
        int fromRow;
        size_t order;
        TrackDataRec e;
    };
    std::vector<Foreign> foreign;
    size_t order = 0;
    for (int r = 1; r <= NumMidiTracks; ++r)
        for (const auto& e : Tracks[r].Data)
            if (e.Ctrl == 0xC0 && e.Chnl != Tracks[r].MidiChnl) foreign.push_back({r, order++, e});
    if (foreign.empty()) return;
    for (int j = 1; j <= NumMidiTracks; ++j) {
        TrackInfoRec& row = Tracks[j];
        // The pointers stay valid because foreign no longer grows after the collecting loop.
        std::vector<const Foreign*> mine;
        for (const auto& f : foreign)
            if (f.fromRow != j && f.e.Chnl == row.MidiChnl) mine.push_back(&f);
        if (mine.empty()) continue;
        // Each copy goes before the first event at the same or a later time, so on equal times
        // a later copy lands before an earlier one.
        std::stable_sort(mine.begin(), mine.end(), [](const Foreign* a, const Foreign* b) {
            return a->e.When != b->e.When ? a->e.When < b->e.When : a->order > b->order;
        });
        TArrData out;
        out.reserve(row.Data.size() + mine.size());
        size_t k = 0;
        for (const auto& e : row.Data) {
            // The <= puts a program change ahead of a note at the same time, so the note sounds
            // with the new program. Copies with order 3 and 5, both at 480, come out as 5, 3, then
            // the row's own event at 480.
            while (k < mine.size() && mine[k]->e.When <= e.When)
                out.push_back(mine[k++]->e);
            out.push_back(e);
        }
        while (k < mine.size())
            out.push_back(mine[k++]->e);
        row.Data = std::move(out);
    }
    for (int r = 1; r <= NumMidiTracks; ++r) {
        TArrData& data = Tracks[r].Data;
        const int8_t ch = Tracks[r].MidiChnl;
        data.erase(std::remove_if(data.begin(), data.end(),
                                  [ch](const TrackDataRec& e) { return e.Ctrl == 0xC0 && e.Chnl != ch; }),
                   data.end());
    }
}

void FindLyricsTrack(TMidiIO& io)
{
    int best = 0, bestCount = 0, bestLyrics = 0;
    for (int r = 1; r <= NumTracks; ++r) {
        int count = 0, lyrics = 0;
        for (const auto& e : Tracks[r].Data) {
            if (e.Ctrl != 0xFF) continue;
            if (e.Note == 0x01 || e.Note == 0x05) ++count;
            if (e.Note == 0x05) ++lyrics;
        }
        // The strict comparison keeps the lowest row on a tie, and best stays 0 when no row has
        // text (0x01) or lyric (0x05) events.
        if (count > bestCount) {
            best = r;
            bestCount = count;
            bestLyrics = lyrics;
        }
    }
    io.LyricsTrack = static_cast<uint8_t>(best);
    // True when lyric events outnumber plain texts in the chosen row: 50 events with 30 lyrics
    // give 20 < 30. An even split gives false.
    io.UseLyricsOnly = best > 0 && (bestCount - bestLyrics) < bestLyrics;
}

void MoveLateEvents(const TMidiIO& io)
{
    int64_t end = 0;
    for (int r = 1; r <= NumTracks; ++r) {
        const TArrData& data = Tracks[r].Data;
        // Rows are in time order, so the first note-off met from the back is the row's last one.
        for (size_t i = data.size(); i-- > 0;) {
            if (data[i].Ctrl == 0x80) {
                end = std::max<int64_t>(end, data[i].When);
                break;
            }
        }
    }
    if (end == 0) return;
    // BarSize 4 and PPQN 480 allow 5760 ticks after the last note-off. The sum is made in 64 bits
    // and capped, since When holds 32 bits.
    const int64_t limit64 = end + static_cast<int64_t>(io.BarSize) * io.PPQN * 3;
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(limit64, INT32_MAX));
    for (int r = 1; r <= NumTracks; ++r) {
        TArrData& data = Tracks[r].Data;
        size_t first = data.size();
        while (first > 0 && data[first - 1].Ctrl != 0x80 && data[first - 1].When > limit)
            --first;
        // Keeps the late events with their own times before the loop below overwrites When. For a
        // row without any, the range is empty and clears an older list.
        Tracks[r].LateEvents.assign(data.begin() + static_cast<std::ptrdiff_t>(first), data.end());
        for (size_t i = first; i < data.size(); ++i)
            data[i].When = limit;
    }
}

// Describes the header for display without reading any tracks. The text is empty if the file
// cannot be opened, is too short for the header or has a header length other than 6.
std::string GetFileInfo(const std::string& fileName)
{
    std::FILE* f = platform::OpenInputFile(fileName);
    if (!f) return {};
    uint8_t b[64] = {};
    size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    size_t at = 0;
    bool riff = false;
    if (n >= 4 && std::memcmp(b, "RIFF", 4) == 0) {
        // The accepted RIFF layout has RMID at byte 8, the data chunk at 12 and the MIDI header at
        // 20, so 24 bytes must be present for these compares.
        if (n < 24 || std::memcmp(b + 8, "RMID", 4) != 0 || std::memcmp(b + 12, "data", 4) != 0 ||
            std::memcmp(b + 20, "MThd", 4) != 0)
            return "Corvalune cannot currently read this file structure.";
        riff = true;
        at = 20;
    } else if (n < 4 || std::memcmp(b, "MThd", 4) != 0) {
        return "Not a valid MIDI file";
    }
    // The header takes 14 bytes: the MThd tag, a 4-byte big-endian length and 6 bytes of data. h
    // starts at the length, behind the tag.
    if (n < at + 14) return {};
    const uint8_t* h = b + at + 4;
    const uint32_t len = (static_cast<uint32_t>(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    if (len != 6) return {};
    const int format = h[5];
    const int tracks = h[7];
    std::string text = Fmt("Midi type %d, num tracks=%d. ", format, tracks);
    if (riff) text += " File is RIFF type (RMID).";
    if (format > 2) text += "Cannot read this kind of file!";
    if (format == 0) {
        if (tracks < 2)
            text += "File has one single track which will be split into several tracks";
        else
            text += "This file is marked as MIDI Type 0 (=one single track)"
                    "although it contains more than 1 track! It will be read as a MIDI Type 1 file.";
    }
    return text;
}

} // namespace song
