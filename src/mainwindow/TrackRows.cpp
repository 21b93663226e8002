#include "mainwindow/TrackRows.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace mainwindow {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

RowsHost& WindowlessRows()
{
    static BatchRowsHost host;
    return host;
}
RowsHost* CurrentRowsHost = nullptr;

bool IsChannelEvent(const song::TrackDataRec& e)
{
    // MIDI channel messages end below 0xF0, where system messages begin.
    return e.Ctrl >= song::evNoteOff && e.Ctrl < 0xF0;
}

bool IsNoteEvent(const song::TrackDataRec& e)
{
    return e.Ctrl == song::evNoteOn || e.Ctrl == song::evNoteOff;
}

// Moves row `from` to row `to` (an empty place) and renumbers what names it.
void MoveRow(int from, int to)
{
    Tracks[to] = std::move(Tracks[from]);
    // Leaves an empty place for the next row of a shifting loop. Parent numbers in other rows are
    // not touched here; ShiftParents does that.
    Tracks[from].Zero();
    Tracks[to].OrigTrack = static_cast<uint16_t>(to);
}

// Layers name their parent's row: after MIDI rows from `first` on moved up by one.
void ShiftParents(int first)
{
    // A ParentTrack of 0 means no parent and stays 0, since first is at least 1. With first = 3,
    // parent 3 becomes 4 and parent 2 stays.
    for (int t = 1; t <= NumTracks; ++t)
        if (Tracks[t].ParentTrack >= first) ++Tracks[t].ParentTrack;
}

// Makes room for a new MIDI row after the last MIDI track that has notes (the rows behind it move
// up by one) and returns its row.
int InsertMidiRow()
{
    // The caller must have checked that NumTracks is below MaxTracks. Example: of four MIDI rows,
    // 1 and 2 have notes. The count becomes 5, the search stops at row 2, and the new row is 3,
    // ahead of the empty ones. Without any notes it is the last MIDI row.
    ++NumTracks;
    ++NumMidiTracks;
    int n = NumMidiTracks;
    for (int t = NumMidiTracks - 1; t >= 1; --t)
        if (Tracks[t].NumNotes > 0) {
            n = t + 1;
            break;
        }
    // Runs from the top down, so each row moves into a place that is already empty.
    for (int r = NumTracks; r > n; --r)
        MoveRow(r - 1, r);
    ShiftParents(n);
    return n;
}

song::TrackDataRec ChannelEvent(uint8_t kind, int channel, uint8_t note, uint8_t vel)
{
    song::TrackDataRec e;
    e.When = 0;
    e.Ctrl = kind;
    // Events hold the channel within its group of 16: track channel 25 is written as 9. The upper
    // half is known only from the row's MidiChnl.
    e.Chnl = static_cast<int8_t>(channel & 0x0F);
    e.Note = note;
    e.Vel = vel;
    return e;
}

void RefuseFullTable()
{
    RowsHostNow().ErrorBox(kTableFullText);
}

// The first program entry of a new empty track: the override's bank when the override list
// gives one, then its preset resolved.
void FirstProgram(int n)
{
    song::TrackInfoRec& t = Tracks[n];
    song::TProgsRec p;
    std::string file;
    if (banks::Sf2Overrides().GetSfOverride(file, n) && !file.empty() && banks::Sf2Pool) {
        p.Sf2 = banks::Sf2Pool->GetSF(file, false);
        // The name is noted only when the pool delivered the bank; otherwise the program starts
        // without one.
        if (p.Sf2) p.Sf2Orig = file;
    }
    p.DefPreset = t.DefPreset;
    p.DefBank = t.DefBank;
    p.ArrPreset = t.altPreset;
    p.ArrBank = t.altBank;
    if (!p.PPreset) {
        banks::RPresetData* preset = nullptr;
        Find_Preset(n, p.Sf2, t.altPreset, t.altBank, false, true, preset, true);
        p.PPreset = preset;
    }
    t.Progs = {std::move(p)};
    t.numProgs = 1;
    t.currProg = 0;
}

void RecountPoolUsers()
{
    if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
}

} // namespace

RowsHost& RowsHostNow()
{
    // Callers always get a host: with none set, the windowless one answers.
    return CurrentRowsHost ? *CurrentRowsHost : WindowlessRows();
}

void SetRowsHost(RowsHost* host)
{
    // The host is not owned and must stay alive while it is set; null goes back to the windowless
    // one.
    CurrentRowsHost = host;
}

int FindFreeMidiChannel(int mode)
{
    // Mode 2 searches 16 to 31, other modes 0 to 31. Layers and audio rows count as users too.
    // Channel 9 is not skipped: with 0 to 8 taken, mode 0 returns 9. The result is -1 when nothing
    // is free.
    const int first = mode == 2 ? 16 : 0;
    for (int ch = first; ch <= 31; ++ch) {
        bool used = false;
        for (int t = 1; t <= NumTracks && !used; ++t)
            used = Tracks[t].MidiChnl == ch;
        if (!used) return ch;
    }
    return -1;
}

void CreateLayerTrack(int newTrack, int parent, int chnl, bool keepSounds)
{
    if (newTrack < 1 || newTrack > song::MaxTracks || parent < 1 || parent > song::MaxTracks ||
        newTrack == parent)
        return;
    // Starts as a full copy of the parent and then resets what a layer has for itself. Whatever
    // newTrack held is overwritten, so the caller must have cleared that row.
    song::TrackInfoRec layer = Tracks[parent];
    layer.Data.clear();
    layer.UndoData.clear();
    layer.AudioData.reset();
    layer.TrName = "Layer for track " + std::to_string(parent);
    layer.FineTune = 1.0f;
    layer.OrigTrack = static_cast<uint16_t>(newTrack);
    // Dropping the sounds empties the program entries but keeps their number.
    if (!keepSounds)
        for (song::TProgsRec& p : layer.Progs) {
            p.Sf2.reset();
            p.PPreset = nullptr;
        }
    layer.ParentTrack = static_cast<uint16_t>(parent);
    layer.MidiChnl = layer.DefMidiChnl = static_cast<int8_t>(chnl);
    layer.MidiOutPort = 0;
    layer.VSTInstrument = nullptr;
    layer.DefPlay = layer.Play = layer.Active = layer.DefActive = true;
    layer.Selected = false;
    if (layer.currProg >= layer.Progs.size()) layer.currProg = 0;
    layer.numProgs = static_cast<uint16_t>(layer.Progs.size());
    Tracks[newTrack] = std::move(layer);
}

// Returns 0 for a full table without a message and does not tell the document; both are left to
// the caller.
int AddEmptyMidiTrack()
{
    if (NumTracks >= song::MaxTracks) return 0;
    const int n = InsertMidiRow();
    song::TrackInfoRec& t = Tracks[n];
    t.ResetForOpen(n);
    // May be -1, in which case the new row exists but has no channel.
    const int ch = FindFreeMidiChannel(0);
    t.MidiChnl = t.DefMidiChnl = static_cast<int8_t>(ch);
    t.Play = t.Active = t.DefPlay = t.DefActive = t.HasProgChange = true;
    return n;
}

// ---- new tracks ----

std::vector<NoteRegion> GetRegions(const std::string& text)
{
    // Blanks are removed first, so "36 - 48, 60" is read as "36-48,60" and gives the regions 36 to
    // 48 and 60 to 60.
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) s += c;
    // A number read as far as it goes, clamped to a key; none when no digit starts it.
    auto number = [](const std::string& item, size_t& i) -> std::optional<int> {
        size_t start = i;
        if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
        long v = 0;
        bool digits = false;
        while (i < item.size() && std::isdigit(static_cast<unsigned char>(item[i]))) {
            // Capped at each digit, so a very long number cannot overflow before the clamp to
            // 0..127.
            v = std::min(v * 10 + (item[i] - '0'), 100000L);
            digits = true;
            ++i;
        }
        if (!digits) {
            // Nothing was read, so a sign already passed is given back.
            i = start;
            return std::nullopt;
        }
        if (item[start] == '-') v = -v;
        return static_cast<int>(std::clamp(v, 0L, 127L));
    };
    std::vector<NoteRegion> regions;
    size_t pos = 0;
    while (true) {
        const size_t comma = s.find(',', pos);
        const std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        NoteRegion r;
        if (!item.empty()) {
            size_t i = 0;
            const int lo = number(item, i).value_or(0);
            // A single key is a region of its own. With a dash the end is read too: "36-" and
            // "36-4x" both run from 36 to 127.
            int hi = lo;
            if (i < item.size() && item[i] == '-') {
                ++i;
                const size_t at = i;
                const std::optional<int> second = number(item, i);
                // A high end that is not a clean number reads as the top key.
                hi = second && i == item.size() && at < item.size() ? *second : 127;
            }
            // Ends in the wrong order are swapped: "72-60" becomes 60 to 72.
            r = {std::min(lo, hi), std::max(lo, hi)};
        }
        // An empty item still adds a region with its default values, so there is one region more
        // than there are commas, even for an empty text.
        regions.push_back(r);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return regions;
}

bool AllNotes(const std::vector<NoteRegion>& regions)
{
    // Recognises only the plain cases. Several regions that together cover the keys are filtered
    // note by note, with the same result.
    return regions.empty() || (regions.size() == 1 && regions[0] == NoteRegion{0, 127});
}

song::TArrData CopyEvents(const song::TArrData& source, const std::vector<NoteRegion>& regions, int channel,
                          int32_t& numNotes)
{
    const bool all = AllNotes(regions);
    song::TArrData copy;
    copy.reserve(source.size());
    numNotes = 0;
    for (const song::TrackDataRec& e : source) {
        // Without a channel only the events that need none are copied, such as meta events.
        if (IsChannelEvent(e) && channel < 0) continue;
        // Note-offs are filtered like note-ons, so no half of a note from outside the regions gets
        // into the copy.
        if (!all && IsNoteEvent(e)) {
            const bool inside = std::any_of(regions.begin(), regions.end(), [&](const NoteRegion& r) {
                return e.Note >= r.lo && e.Note <= r.hi;
            });
            if (!inside) continue;
        }
        song::TrackDataRec c = e;
        c.Selected = false;
        // The pointer belongs to the source event's group, which the copy does not join.
        c.GroupData = nullptr;
        if (IsChannelEvent(c)) c.Chnl = static_cast<int8_t>(channel & 0x0F);
        if (c.Ctrl == song::evNoteOn) ++numNotes;
        copy.push_back(c);
    }
    return copy;
}

int NewMidiTrack(const NewTrackRequest& request)
{
    if (NumTracks >= song::MaxTracks) {
        RefuseFullTable();
        return 0;
    }
    const bool split = request.kind == NewTrackKind::Split;
    const bool live = request.kind == NewTrackKind::LiveInput;
    int source = request.kind == NewTrackKind::Copy || split ? request.source : 0;
    // A bad source number is not an error: the new track then starts empty instead of as a copy.
    if (source < 1 || source > NumMidiTracks) source = 0;
    song::TrackInfoRec sourceRow;
    // Copied before the insertion, because rows move up there and the number could then name a
    // different row.
    if (source > 0) sourceRow = Tracks[source];

    const int n = InsertMidiRow();
    song::TrackInfoRec& t = Tracks[n];
    t.ResetForOpen(n);
    if (source > 0) {
        t = sourceRow;
        t.UndoData.clear();
        t.Data.clear();
        t.Selected = false;
    }
    // A split stays on its source's channel; the other kinds take the lowest free one, or -1 when
    // there is none.
    int channel = split ? t.MidiChnl : -1;
    if (!split) {
        // FindFreeMidiChannel looks at this row as well, so a channel taken over from the source
        // must not count as used.
        t.MidiChnl = -1;
        channel = FindFreeMidiChannel(0);
    }
    t.OrigTrack = static_cast<uint16_t>(n);
    t.ParentTrack = 0;
    t.MidiChnl = t.DefMidiChnl = static_cast<int8_t>(channel);
    t.MidiOutPort = 0;
    t.Progs.clear();
    t.numProgs = 0;
    t.currProg = 0;
    t.Play = t.Active = t.DefPlay = t.DefActive = t.HasProgChange = true;
    t.NewVol = t.DefVol = 127;
    t.NewVolDB = 0; // NewVol and its steps stay one value
    t.FineTune = 1.0f;
    t.altBank = t.DefBank;
    t.altPreset = t.DefPreset;

    if (source > 0) {
        t.TrName = std::to_string(n) + ": copy of " + std::to_string(request.source);
        const song::TrackInfoRec& from = sourceRow;
        // The copied entries refer to the same loaded banks as the source, so no bank is opened
        // twice.
        t.Progs = from.Progs;
        t.numProgs = static_cast<uint16_t>(t.Progs.size());
        t.HasProgChange = from.HasProgChange;
        t.DefPreset = from.DefPreset;
        t.DefBank = from.DefBank;
        int32_t notes = 0;
        t.Data = CopyEvents(from.Data, request.regions, channel, notes);
        t.NumNotes = notes;
    } else {
        t.TrName = "Track " + std::to_string(n);
        t.NumNotes = 0;
        const int program = std::clamp(request.newProgram, 0, 127);
        // A track without a channel gets no channel events until it has one.
        if (channel >= 0) {
            t.Data.push_back(ChannelEvent(song::evProgram, channel, static_cast<uint8_t>(program), 0));
            // Controller 7 is channel volume and 10 is pan, where 64 is the centre.
            t.Data.push_back(ChannelEvent(song::evController, channel, 7, 100));
            t.Data.push_back(ChannelEvent(song::evController, channel, 10, 64));
        }
        // The default bank and preset must be settled before FirstProgram copies them into the
        // program entry.
        if (channel == 9 || channel == 25)
            t.DefBank = 128;
        else if (live)
            t.DefBank = 0;
        else
            t.DefPreset = static_cast<uint8_t>(program);
        FirstProgram(n);
        // The row has no note events yet but counts as a track with notes, so InsertMidiRow puts
        // later tracks behind it.
        if (live) t.NumNotes = 1;
    }

    SongDocument& doc = Document();
    // A live input track adds no song data worth saving as MIDI, so the change mark and the
    // analysis are left out.
    if (!live) {
        if (source > 0 && song::MidiIO) song::MidiIO->AnalyzeTracks(n);
        if (request.createTrackMarkers) AddMarkers(n);
        doc.MidiHasChanged(true);
    }
    RecountPoolUsers();
    doc.RowsChanged();
    return n;
}

int AddLayerTrack(int parent)
{
    if (parent < 1 || parent > NumMidiTracks) return 0;
    if (NumTracks >= song::MaxTracks) {
        RefuseFullTable();
        return 0;
    }
    // A layer of channel 9 goes to 25, the same channel of the upper half, even if another row
    // uses it. Other parents get a free channel from 16 to 31.
    const int channel = Tracks[parent].MidiChnl == 9 ? 25 : FindFreeMidiChannel(2);
    if (channel < 0) {
        RowsHostNow().ErrorBox(kNoFreeChannelText);
        return 0;
    }
    // Layers come before the audio rows, so the arrangement reads them back in their places.
    int row = NumTracks + 1;
    for (int t = NumMidiTracks + 1; t <= NumTracks; ++t)
        if (Tracks[t].AudioData) {
            row = t;
            break;
        }
    ++NumTracks;
    // The rows that move lie behind the MIDI rows, so the numbers of MIDI parents stay valid and
    // ShiftParents is not needed.
    for (int r = NumTracks; r > row; --r)
        MoveRow(r - 1, r);
    CreateLayerTrack(row, parent, channel, true);
    RecountPoolUsers();
    SongDocument& doc = Document();
    doc.RowsChanged();
    doc.ArrHasChanged(true);
    return row;
}

int DeleteTracks(const std::vector<int>& selectedTracks, int focused)
{
    // -1 tells the caller that nothing was done, while 0 at the end means that the table is now
    // empty.
    if (selectedTracks.empty() || focused < 1 || focused > NumTracks) return -1;
    // A focused layer may vanish with its parent, so the focus goes to the parent's row.
    if (Tracks[focused].ParentTrack >= 1) focused = Tracks[focused].ParentTrack;
    std::vector<bool> selected(static_cast<size_t>(NumTracks) + 1, false);
    for (int t : selectedTracks)
        if (t >= 1 && t <= NumTracks) selected[static_cast<size_t>(t)] = true;
    // The layers of a deleted track go with it.
    for (int t = 1; t <= NumTracks; ++t) {
        const int p = Tracks[t].ParentTrack;
        if (p >= 1 && p <= NumTracks && selected[static_cast<size_t>(p)])
            selected[static_cast<size_t>(t)] = true;
    }
    bool midiChanged = false, arrChanged = false;
    // Maps old row numbers to new ones, with 0 for deleted rows. Deleting row 2 of four gives 1,
    // 0, 2, 3, so a layer of old row 3 then names row 2.
    std::vector<int> newIndex(static_cast<size_t>(NumTracks) + 1, 0);
    std::vector<song::TrackInfoRec> kept;
    for (int t = 1; t <= NumTracks; ++t) {
        song::TrackInfoRec& row = Tracks[t];
        bool remove = selected[static_cast<size_t>(t)];
        if (remove && row.ParentTrack == 0 && !row.Data.empty()) {
            const bool tempo = std::any_of(row.Data.begin(), row.Data.end(), [](const song::TrackDataRec& e) {
                return e.IsMeta(song::metaTempo) || e.IsMeta(song::metaTimeSig);
            });
            // Tempo and time signature events apply to the whole song, so deleting their track
            // needs a confirmation; a refusal keeps this row and the loop goes on.
            if (tempo && !RowsHostNow().Confirm(kTempoTrackText, false)) remove = false;
        }
        if (!remove) {
            kept.push_back(std::move(row));
            newIndex[static_cast<size_t>(t)] = static_cast<int>(kept.size());
            continue;
        }
        // Audio rows and layers are part of the arrangement, not of the MIDI data, so the two
        // changes are marked separately.
        if (row.AudioData || row.ParentTrack != 0)
            arrChanged = true;
        else
            midiChanged = true;
    }
    // Clears the whole table: kept rows were moved out, and the places behind the new end must not
    // show old contents.
    for (int r = 1; r <= song::MaxTracks; ++r)
        Tracks[r].Zero();
    NumTracks = static_cast<int32_t>(kept.size());
    NumMidiTracks = 0;
    for (int r = 1; r <= NumTracks; ++r) {
        song::TrackInfoRec& row = Tracks[r];
        row = std::move(kept[static_cast<size_t>(r - 1)]);
        row.OrigTrack = static_cast<uint16_t>(r);
        if (row.ParentTrack >= 1 && static_cast<size_t>(row.ParentTrack) < newIndex.size())
            row.ParentTrack = static_cast<uint16_t>(newIndex[row.ParentTrack]);
        // Counted afresh: a MIDI track is a row with neither parent nor audio.
        if (row.ParentTrack == 0 && !row.AudioData) ++NumMidiTracks;
    }
    SongDocument& doc = Document();
    if (midiChanged) doc.MidiHasChanged(true);
    if (arrChanged) doc.ArrHasChanged(true);
    RecountPoolUsers();
    doc.RowsChanged();
    // If the focus lies behind the new end it goes to the last row: focus 5 with three rows left
    // returns 3.
    return NumTracks > 0 ? std::min(focused, static_cast<int>(NumTracks)) : 0;
}

// ---- channel and port ----

bool SetMidiChnl(int track, int channel)
{
    if (track < 1 || track > NumTracks) return false;
    song::TrackInfoRec& row = Tracks[track];
    SongDocument& doc = Document();
    if (channel < 0) {
        // Taking the channel away leaves the events as they are and asks nothing.
        row.MidiChnl = -1;
        doc.TrackChanged(track, TrackValue::Channel);
        return true;
    }
    channel = std::clamp(channel, 0, 31);
    int others = 0;
    for (int t = 1; t <= NumMidiTracks; ++t)
        if (t != track && Tracks[t].MidiChnl == channel) ++others;
    if (others > 0) {
        const std::string text =
            "There already exists " +
            (others == 1 ? std::string("one other track ") : std::to_string(others) + " other tracks ") +
            "for this channel. Are you sure you want to combine these tracks?";
        // Asked before anything is changed, so a No leaves the track as it was.
        if (!RowsHostNow().Confirm(text, false)) return false;
    }
    const int old = row.MidiChnl;
    // Only events on the track's old channel are moved; others in the same track keep theirs. A
    // change from 9 to 25 leaves the event bytes the same, since both are stored as 9.
    if (row.ParentTrack == 0 && old >= 0)
        for (song::TrackDataRec& e : row.Data)
            if (IsChannelEvent(e) && e.Chnl == (old & 0x0F)) e.Chnl = static_cast<int8_t>(channel & 0x0F);
    const bool wasDrums = IsDrumChannel(old), drums = IsDrumChannel(channel);
    // A track that had no channel keeps its bank, even when its first one is a drum channel.
    const bool drumChange = old >= 0 && wasDrums != drums;
    if (drumChange) {
        const uint8_t bank = drums ? 128 : 0;
        row.DefBank = bank;
        for (song::TProgsRec& p : row.Progs)
            p.DefBank = bank;
    }
    row.MidiChnl = static_cast<int8_t>(channel);
    // These calls get just the track number, so the row must already hold its new channel and
    // bank.
    if (drumChange) {
        RecountPoolUsers();
        if (!row.VSTInstrument) Assign_Preset(track, -1, "", false, TUSEWHAT{0}, 0, -1);
        Show_Preset(track, -1);
    }
    doc.TrackChanged(track, TrackValue::Channel);
    return true;
}

void ChannelSlot(const std::vector<int>& selected)
{
    bool changed = false;
    for (int t : selected) {
        if (t < 1 || t > NumTracks) continue;
        song::TrackInfoRec& row = Tracks[t];
        if (row.MidiChnl < 0) continue;
        // The same channel number of the other slot, counted from the track's own channel.
        const int base = (row.DefMidiChnl >= 0 ? row.DefMidiChnl : row.MidiChnl) & 0x0F;
        // A track with default channel 3 goes from 3 to 19 and, on the next call, back to 3.
        row.MidiChnl = static_cast<int8_t>(row.MidiChnl < 16 ? base + 16 : base);
        changed = true;
    }
    if (!changed) return;
    // The loop ends at the first audio row, which works because layers are inserted before audio
    // rows.
    for (int t = 1; t <= NumTracks && !Tracks[t].AudioData; ++t)
        Show_Preset(t, 0);
    Document().TrackChanged(kAllTracks, TrackValue::Channel);
}

bool SetMidiOutPort(const std::vector<int>& selected, int port)
{
    RowsHost& host = RowsHostNow();
    // With an engine present, ports can change only while it is not live and its follower runs;
    // without one they can be set freely.
    if (host.EngineExists() && (host.EngineLive() || !host.EngineFollowerRuns())) return false;
    bool ok = true;
    for (int t : selected) {
        if (t < 1 || t > NumTracks || Tracks[t].AudioData) continue;
        song::TrackInfoRec& row = Tracks[t];
        if (port <= 0) {
            row.MidiOutPort = 0;
        } else {
            // Ports are one-based in the row and zero-based for the host: port 1 opens host port
            // 0. Without an engine the number is stored unopened.
            row.MidiOutPort = static_cast<int8_t>(std::min(port, 127));
            if (host.EngineExists() && !host.OpenMidiOutPort(port - 1)) {
                host.ErrorBox(kCouldNotOpenPortText);
                row.MidiOutPort = 0;
                ok = false;
            }
        }
        Show_Preset(t, -1);
        // The first port that fails ends the loop. Tracks before it keep the new port and those
        // after it their old one, so the document is told in either case.
        if (!ok) break;
    }
    Document().TrackChanged(kAllTracks, TrackValue::SoundSource);
    return ok;
}

} // namespace mainwindow
