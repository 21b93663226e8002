// The track analysis: the commit step after every change of a track's events.
#include "song/Analysis.h"

#include "song/SongHost.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <queue>

namespace song {

namespace {

// One slot for each pair of 32 channel values and 128 keys, 4096 in all.
constexpr size_t KeySlots = 32 * 128;

size_t KeySlot(const TrackDataRec& e)
{
    // Channel 9, key 36 gives 9 * 128 + 36 = 1188. The masks keep odd values from a file inside
    // the table: a channel of -1 becomes 31.
    return static_cast<size_t>((e.Chnl & 0x1F) * 128 + (e.Note & 0x7F));
}

bool IsNote(const TrackDataRec& e)
{
    return e.Ctrl == evNoteOn || e.Ctrl == evNoteOff;
}

// Builds the missing end of a note. The callers pass velocity 1 when the next event of the key
// cuts the note and 2 when the song's end does.
TrackDataRec NoteOffFor(const TrackDataRec& on, int32_t when, uint8_t vel)
{
    TrackDataRec off;
    off.When = when;
    off.Chnl = on.Chnl;
    off.Note = on.Note;
    off.Ctrl = evNoteOff;
    off.Vel = vel;
    off.NoteOffEvent = 0;
    return off;
}

// A program list entry's bank and program.
struct ProgKey
{
    // An event whose program entry cannot be found keeps -1/-1, which no real entry has, as theirs
    // are unsigned bytes.
    int bank = -1, program = -1;
    bool operator==(const ProgKey&) const = default;
};

} // namespace

// ---- Note pairing ---------------------------------------------------------------------------

void RepairNotes(TArrData& data, int32_t endWhen)
{
    if (std::none_of(data.begin(), data.end(), IsNote))
        return; // nothing to pair: spare the per-key tables
    const size_t n = data.size();
    // Each note-on takes the first later free note-off of its channel and key.
    std::vector<std::vector<size_t>> pending(KeySlots);
    // Index of the oldest note-on still waiting in each slot. Moving it forward replaces erasing
    // from the front, so notes pair first in, first out: note-ons A, B and note-offs C, D of one
    // key give A-C and B-D.
    std::vector<size_t> head(KeySlots, 0);
    std::vector<bool> paired(n, false), drop(n, false);
    bool changed = false;
    size_t open = 0; // note-ons without a note-off
    for (size_t i = 0; i < n; ++i) {
        const TrackDataRec& e = data[i];
        if (!IsNote(e)) continue;
        const size_t s = KeySlot(e);
        if (e.Ctrl == evNoteOn) {
            pending[s].push_back(i);
            ++open;
        } else if (head[s] < pending[s].size()) {
            paired[pending[s][head[s]++]] = true;
            --open;
        } else {
            drop[i] = true; // a note-off without a note-on
            changed = true;
        }
    }
    if (open == 0 && !changed) return; // every note is whole already
    // A note-on left open ends just before the next event of its key, else at the song's end.
    std::vector<size_t> nextSame(n, SIZE_MAX), lastSeen(KeySlots, SIZE_MAX);
    // Walking backwards, lastSeen holds the nearest later note event of the key, whether on or
    // off. Dropped note-offs are passed over, as they will not be there to insert before.
    for (size_t i = n; i-- > 0;) {
        if (!IsNote(data[i]) || drop[i]) continue;
        const size_t s = KeySlot(data[i]);
        nextSame[i] = lastSeen[s];
        lastSeen[s] = i;
    }
    std::vector<TrackInsert> inserts;
    const int32_t last = data.empty() ? 0 : data.back().When;
    // The track may by now run past the given end, since a one-track analysis does not refresh
    // lastEventWhen; the later time keeps the events in order.
    const int32_t endAt = std::max(endWhen, last);
    for (size_t i = 0; i < n; ++i) {
        // With two note-ons of one key at 0 and 480 and no note-off, the first gets its end at
        // 480, placed before the second, and the second ends at endAt.
        if (data[i].Ctrl != evNoteOn || paired[i]) continue;
        if (nextSame[i] != SIZE_MAX)
            inserts.push_back({nextSame[i], NoteOffFor(data[i], data[nextSame[i]].When, 1)});
        else
            inserts.push_back({n, NoteOffFor(data[i], endAt, 2)});
    }
    if (inserts.empty() && !changed) return;
    // Inserting and dropping in one pass matters because both refer to positions in the unchanged
    // list.
    ApplyInserts(data, inserts, &drop);
}

UnpairedNotes LinkNotes(TArrData& data)
{
    if (std::none_of(data.begin(), data.end(), IsNote))
        return {};
    const size_t n = data.size();
    // Old links are wiped first, so that what is still unset at the end is truly unpaired. The
    // links are positions in the list: after events are inserted or erased this must run again.
    for (auto& e : data) {
        if (e.Ctrl == evNoteOn)
            e.NoteOffEvent = NoNoteOff;
        else if (e.Ctrl == evNoteOff)
            e.Pointr = -1;
    }
    // Each note-on takes the first later free note-off of its channel and key.
    std::vector<std::vector<size_t>> pending(KeySlots);
    std::vector<size_t> head(KeySlots, 0);
    size_t open = 0; // note-ons without a note-off
    for (size_t i = 0; i < n; ++i) {
        TrackDataRec& e = data[i];
        if (!IsNote(e)) continue;
        const size_t s = KeySlot(e);
        if (e.Ctrl == evNoteOn) {
            pending[s].push_back(i);
            ++open;
            continue;
        }
        // No note-on is waiting, so the note-off keeps its -1 and is counted below.
        if (head[s] >= pending[s].size()) continue;
        --open;
        TrackDataRec& on = data[pending[s][head[s]++]];
        // The line above has already moved the head on, hence the minus one.
        const size_t onIx = pending[s][head[s] - 1];
        on.NoteOffEvent = static_cast<uint32_t>(i);
        on.Pointr = static_cast<int32_t>(onIx);
        // A note from 480 to 720 gets length 240. The difference is taken in 64 bits because two
        // extreme times could overflow 32.
        on.NLength = static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{e.When} - on.When, 0, INT32_MAX)); // times may come from a file
        e.Pointr = static_cast<int32_t>(onIx);
    }
    // Note-ons still open take the first later note-off of their key, even a taken one.
    std::vector<size_t> nextOff(KeySlots, SIZE_MAX);
    UnpairedNotes bad;
    // Skipped altogether when every note-on found its partner. Going backwards keeps the nearest
    // later note-off of each key at hand.
    for (size_t i = n; open > 0 && i-- > 0;) {
        TrackDataRec& e = data[i];
        if (e.Ctrl == evNoteOff) {
            nextOff[KeySlot(e)] = i;
        } else if (e.Ctrl == evNoteOn && e.NoteOffEvent == NoNoteOff) {
            size_t j = nextOff[KeySlot(e)];
            if (j == SIZE_MAX) {
                ods("No noteoff");
                continue;
            }
            e.NoteOffEvent = static_cast<uint32_t>(j);
            e.Pointr = static_cast<int32_t>(i);
            e.NLength = static_cast<int32_t>(std::clamp<int64_t>(int64_t{data[j].When} - e.When, 0, INT32_MAX));
            // The shared note-off now points to this note-on; when several open ones share it, the
            // earliest stays, as it is reached last.
            data[j].Pointr = static_cast<int32_t>(i);
        }
    }
    for (const auto& e : data) {
        if (e.Ctrl == evNoteOn && e.NoteOffEvent == NoNoteOff)
            ++bad.noteOns;
        else if (e.Ctrl == evNoteOff && e.Pointr == -1)
            ++bad.noteOffs;
    }
    return bad;
}

void ResolveBadNotes(TMidiIO& io, int t)
{
    TArrData& data = Tracks[t].Data;
    for (;;) {
        // Linking is repeated on every pass, because removing events shifts the positions that the
        // links hold. Each further pass has removed at least one event, so the loop ends.
        UnpairedNotes bad = LinkNotes(data);
        // The list of unpaired notes (the walk is spared when the counts say there are none).
        const bool anyBad = bad.noteOns > 0 || bad.noteOffs > 0;
        for (size_t i = 0; anyBad && i < data.size(); ++i) {
            const TrackDataRec& e = data[i];
            const bool offBad = e.Ctrl == evNoteOff && e.Pointr == -1;
            const bool onBad = e.Ctrl == evNoteOn && e.NoteOffEvent == NoNoteOff;
            if (!offBad && !onBad) continue;
            int bar, beat, tick;
            // Negative times are taken as 0; cast to unsigned they would become huge.
            io.GetBarBeatTick(static_cast<uint32_t>(std::max(e.When, 0)), bar, beat, tick);
            Info("%s Track=%d EvNr=%d When=%d (Bar=%d) Note=%d (%s)",
                 offBad ? "NOTEOFF without NOTEON:" : "NOTEON without NOTEOFF:", t, static_cast<int>(i),
                 e.When, bar, e.Note, LongNoteName(e.Note).c_str());
        }
        // Reached after the list has been written, so ignored notes are still reported in Info.
        if (io.IgnoreBadNotes || (bad.noteOns == 0 && bad.noteOffs == 0)) return;
        const bool suppressed = io.zSkipWarnings || BadNotesYesToAll;
        const std::string R =
            "\n\n Remove bad notes (Yes, Yes to All)? Press No (..to All) to keep them.\n\n";
        const std::string N = "NOTE: This is not critical for the file's performance so you can\r\n"
                              "select to ignore this information for the rest of the day.";
        const std::string C = "\n\nYou can check in Info which notes were found.";
        // One kind is handled at a time: bad note-ons first, then, after linking again, any bad
        // note-offs that remain.
        const bool onsFirst = bad.noteOns > 0;
        const int count = onsFirst ? bad.noteOns : bad.noteOffs;
        std::string text = Fmt(onsFirst ? "%d bad NOTEON event%s found in Track %d."
                                        : "%d bad NOTEOFF event%s found in Track %d.",
                               count, count == 1 ? "" : "s", t);
        // With warnings suppressed the answer stays Yes, so the bad notes are removed without a
        // question.
        int answer = mrYes;
        if (suppressed) {
            Info(onsFirst ? text : text + "You may want to save the file later.");
        } else {
            std::string box =
                onsFirst ? text + R + N + C : text + "\nYou may want to save the file later." + R + N + C;
            answer = Host().Ask(DlgKind::Warning, "", box, mbYes | mbNo | mbNoToAll | mbYesToAll, mrYes);
        }
        // No keeps the notes for this call only; the next analysis asks again, whereas No to All
        // sets a flag that ends later calls early.
        if (answer == mrNo) return;
        if (answer == mrNoToAll) {
            io.IgnoreBadNotes = true;
            return;
        }
        if (answer == mrYesToAll) BadNotesYesToAll = true;
        // Tests the same marks that LinkNotes just set, so it must run before anything else
        // changes the list.
        data.erase(std::remove_if(data.begin(), data.end(),
                                  [onsFirst](const TrackDataRec& e) {
                                      return onsFirst ? (e.Ctrl == evNoteOn && e.NoteOffEvent == NoNoteOff)
                                                      : (e.Ctrl == evNoteOff && e.Pointr == -1);
                                  }),
                   data.end());
    }
}

namespace {

// Repair comes first: it supplies missing note-offs and drops lone ones, so the user is asked only
// about what linking still finds unpaired.
void MatchNoteOffs(TMidiIO& io, int t)
{
    RepairNotes(Tracks[t].Data, io.lastEventWhen);
    ResolveBadNotes(io, t);
}

} // namespace

// ---- Time signatures ------------------------------------------------------------------------

void CheckTimeSignatures(TMidiIO& io)
{
    // Walks through the song in beats and gives each later change the beat and bar reached, moving
    // it onto that beat. With PPQN 480 and 4/4, a change at 3840 is met after 8 beats and starts
    // bar 3. One at 4000 is met after 9 beats, moves to 4320 and starts bar 4, since the broken
    // bar counts as a full one.
    auto& ts = io.TimeSignature;
    if (ts.size() < 2 || io.PPQN <= 0) return;
    auto tpbOf = [&](const TBarsBeats& e) { return static_cast<float>(io.PPQN * 4.0 / e.BeatLen); };
    float tpb = tpbOf(ts[0]);
    int numerator = ts[0].BeatsPerBar;
    float time = 0;
    int beatInBar = 1;
    int32_t bar = 1;
    uint8_t beatNr = 1;
    bool stalled = false; // the float time can no longer advance by one beat
    // Hostile files can ask for absurd walks; no real song needs more steps than this.
    const int64_t maxSteps = 4'000'000 + 64 * static_cast<int64_t>(ts.size());
    int64_t steps = 0;
    // When the step limit ends the walk, the remaining changes keep the bar 1, beat 1 they were
    // created with.
    for (size_t next = 1; next < ts.size() && ++steps < maxSteps;) {
        const int64_t now = static_cast<int64_t>(std::nearbyint(time));
        if (stalled || now >= ts[next].When) {
            TBarsBeats& e = ts[next];
            e.BeatNr = beatNr;
            e.BarNr = bar + (beatInBar != 1 ? 1 : 0);
            // After a stall the walked time lies before the change, so the change keeps its own
            // time.
            if (!stalled) e.When = static_cast<int32_t>(std::min<int64_t>(now, INT32_MAX));
            stalled = false;
            bar = e.BarNr;
            beatInBar = 1;
            tpb = tpbOf(e);
            numerator = e.BeatsPerBar;
            ++next;
            continue;
        }
        // Changes more than a few bars away are reached in whole bars at once instead of beat by
        // beat (beat lengths are binary fractions, so the sum is the same while it stays exact).
        const double toGo = static_cast<double>(ts[next].When) - now;
        if (tpb < 1.0f || toGo > 4.0 * tpb * numerator) {
            // One bar is held back so that the last stretch is still walked by beats. In 4/4 with
            // 480 ticks a beat, 19200 ticks to go are 10 bars: 9 are jumped, time grows by 17280
            // and the beat number by 36. Whole bars leave the place within the bar unchanged.
            const int64_t bars = static_cast<int64_t>(toGo / (static_cast<double>(tpb) * numerator)) - 1;
            if (bars > 0) {
                time = static_cast<float>(time +
                                          static_cast<double>(tpb) * numerator * static_cast<double>(bars));
                bar = static_cast<int32_t>(std::min<int64_t>(bar + bars, INT32_MAX));
                beatNr = static_cast<uint8_t>(beatNr + bars * numerator);
                continue;
            }
        }
        const float before = time;
        time = time + tpb;
        // A float has 24 bits of precision: from 16777216 on, adding 1 gives the same number, and
        // the walk would not end.
        if (!(time > before)) { // beats too short for a time this large: take the change as reached
            stalled = true;
            continue;
        }
        ++beatNr;
        if (++beatInBar > numerator) {
            beatInBar = 1;
            ++bar;
        }
    }
}

// ---- The analysis ---------------------------------------------------------------------------

namespace {

// A program change met during the walk over the events. Its place in the collected list is also
// stored in the event, and the row's final program list has the same order.
struct TempProg
{
    int32_t When = 0;
    uint8_t DefPreset = 0;
    uint8_t DefBank = 0;
};

// Counts that decide whether a row without notes still has something to play.
struct RowWalk
{
    int channelEvents = 0;
    int tempoEvents = 0;
};

// Adds the row's time signatures to the list.
void CollectTimeSignatures(TMidiIO& io, int t)
{
    for (const auto& e : Tracks[t].Data) {
        if (!e.IsMeta(metaTimeSig)) continue;
        // Row 1 may give any number of signatures. A later row can give just one, and only while
        // the list is empty.
        if (t > 1 && !io.TimeSignature.empty()) {
            ods("T=%d numTimeSigns=%d", t, static_cast<int>(io.TimeSignature.size()));
            continue;
        }
        // The top byte holds the numerator and the next one the power of two of the beat length:
        // 0x06030000 gives 6 and 3.
        const uint8_t numerator = static_cast<uint8_t>(static_cast<uint32_t>(e.Pointr) >> 24);
        const uint8_t dd = static_cast<uint8_t>(static_cast<uint32_t>(e.Pointr) >> 16);
        if (numerator == 0 || dd >= PowersOfTwo.size()) continue; // not a usable signature
        const uint16_t beatLen = PowersOfTwo[dd];
        auto& ts = io.TimeSignature;
        // A signature equal to the one before it is left out, so that the list holds real changes
        // and a second entry truly means several signatures.
        if (!ts.empty() && ts.back().BeatsPerBar == numerator && ts.back().BeatLen == beatLen) continue;
        if (!ts.empty()) io.MultipleTimeSignatures = true;
        TBarsBeats entry;
        entry.When = e.When;
        entry.BeatsPerBar = numerator;
        entry.BeatLen = beatLen;
        entry.BarNr = 1;
        entry.BeatNr = 1;
        if (ts.empty()) {
            io.BarSize = numerator;
            io.BeatSize = beatLen;
        }
        ts.push_back(entry);
    }
}

// Marks events that repeat the value already in force. NLength, a duration on notes, serves as the
// flag on these events: 1 for redundant, 0 for needed.
void MarkRedundant(TrackInfoRec& row)
{
    bool haveCc = false, haveBend = false, haveTempo = false, haveProg = false;
    int8_t ccChnl = 0, bendChnl = 0;
    uint8_t ccNumber = 0, ccValue = 0;
    int32_t bend = 0;
    int64_t bpm = 0;
    ProgKey lastProg;
    for (auto& e : row.Data) {
        switch (e.Ctrl) {
        case evController: {
            // Compared with the last different controller event only, not with the last one of the
            // same number: controller 7, then 10, then 7 again with its old value is not
            // redundant.
            const bool same = haveCc && ccChnl == e.Chnl && ccNumber == e.Note && ccValue == e.Vel;
            e.NLength = same ? 1 : 0;
            if (!same) {
                haveCc = true;
                ccChnl = e.Chnl;
                ccNumber = e.Note;
                ccValue = e.Vel;
            }
            break;
        }
        case evProgram: {
            ProgKey key;
            // AnalyzeRow stored the entry's index in Pointr. The bounds test covers events whose
            // index does not fit the list.
            if (e.Pointr >= 0 && static_cast<size_t>(e.Pointr) < row.Progs.size()) {
                const TProgsRec& p = row.Progs[static_cast<size_t>(e.Pointr)];
                key = {p.DefBank, p.DefPreset};
            }
            const bool same = haveProg && key == lastProg;
            e.NLength = same ? 1 : 0;
            if (!same) {
                haveProg = true;
                lastProg = key;
            }
            break;
        }
        case evPitchBend: {
            const bool same = haveBend && bendChnl == e.Chnl && bend == e.Pointr;
            e.NLength = same ? 1 : 0;
            if (!same) {
                haveBend = true;
                bendChnl = e.Chnl;
                bend = e.Pointr;
            }
            break;
        }
        case evMeta:
            if (e.Note == metaTempo) {
                if (e.Tempo <= 0) { // no usable tempo: never redundant
                    e.NLength = 0;
                    break;
                }
                // Microseconds per quarter become hundredths of a beat per minute: 500000 gives
                // 12000, that is 120.00. Tempos that round to the same hundredth count as equal,
                // as 500001 does here.
                const int64_t value = static_cast<int64_t>(std::nearbyint(6000000000.0 / e.Tempo));
                const bool same = haveTempo && value == bpm;
                e.NLength = same ? 1 : 0;
                haveTempo = true;
                bpm = value;
            }
            break;
        default:
            break;
        }
    }
}

// Hands the changed program list of row t to the rows that name it as their parent, while keeping
// the bank and preset chosen on those rows.
void UpdateTrackLayer(int t)
{
    for (int r = std::max(NumMidiTracks, 1); r <= NumTracks; ++r) {
        TrackInfoRec& layer = Tracks[r];
        if (r == t || layer.ParentTrack != t) continue;
        // Taken out before the parent's list is copied over it, as the choices are read from here
        // afterwards.
        std::vector<TProgsRec> previous = std::move(layer.Progs);
        layer.Progs = Tracks[t].Progs;
        layer.numProgs = Tracks[t].numProgs;
        for (auto& p : layer.Progs) {
            for (const auto& old : previous) {
                // Entries are matched by time and not by index, because program changes may have
                // been added or removed.
                if (old.When == p.When) {
                    p.ArrBank = old.ArrBank;
                    p.ArrPreset = old.ArrPreset;
                    p.PPreset = old.PPreset;
                    break;
                }
            }
        }
        Host().Create_btnMidiProgs(r);
    }
}

// Fills in what an entry lacks. Without a bank, both bank and preset are looked up and stored only
// if a preset is found; with a bank but no preset, the search is given that bank. A complete entry
// is left alone.
void ResolveEntry(int t, TProgsRec& p)
{
    if (!p.Sf2) {
        p.PPreset = nullptr;
        std::shared_ptr<banks::TSf2Riff> bank;
        RPresetDataPtr preset = nullptr;
        Host().Find_Preset(t, bank, p.ArrPreset, p.ArrBank, true, false, preset, false);
        if (preset) {
            p.PPreset = preset;
            p.Sf2 = bank;
            p.Sf2Orig = Host().BankFileName(bank);
        }
    } else if (!p.PPreset) {
        RPresetDataPtr preset = nullptr;
        Host().Find_Preset(t, p.Sf2, p.ArrPreset, p.ArrBank, true, false, preset, false);
        p.PPreset = preset;
    }
}

// The analysis of one row (steps that need no other row).
void AnalyzeRow(TMidiIO& io, int t, bool full, uint16_t rememberedProg,
                const std::vector<TProgsRec>* previous, const std::array<int32_t, 32>& firstNote)
{
    TrackInfoRec& row = Tracks[t];
    // Pairing must come before the walk below, which needs the note lengths to find the end of the
    // last note.
    MatchNoteOffs(io, t);
    if (row.Data.empty()) row.MidiChnl = -1;
    row.Play = row.DefPlay = true;
    row.NumNotes = 0;
    row.HasProgChange = false;
    row.numProgs = 0;
    RowWalk walk;
    if (io.ForPreview && NumTracks < 3 && Host().PreviewAsPercussion()) row.MidiChnl = 9;
    // Channels count from 0, so 9 is MIDI channel 10, the drum channel of General MIDI. Its banks
    // start at 128.
    const bool drums = row.MidiChnl == 9;
    int bank = drums ? 128 : 0;
    // Only a full analysis returns the row to its defaults; a one-track analysis must not lose the
    // instrument and the active state.
    if (full) {
        row.currProg = 0;
        row.DefMidiChnl = row.MidiChnl;
        row.VSTInstrument = nullptr;
        row.Active = row.DefActive = true;
        row.DefPreset = 0;
        row.DefBank = static_cast<uint8_t>(bank);
    }
    std::vector<TempProg> temp;
    bool cc32Ignored = false;
    for (auto& e : row.Data) {
        switch (e.Ctrl) {
        case evNoteOn:
            ++row.NumNotes;
            io.lastNoteWhen = std::max(io.lastNoteWhen, static_cast<uint32_t>(std::max(e.When, 0)));
            // The end is start plus length, so a long early note can end after the note that
            // starts last.
            io.lastNoteEnd = std::max(io.lastNoteEnd, static_cast<uint32_t>(std::max(e.When, 0)) +
                                                          static_cast<uint32_t>(std::max(e.NLength, 0)));
            break;
        case evController:
            ++walk.channelEvents;
            // Bank select: controller 0 sets the bank and from then on controller 32 is ignored in
            // this row. Before that, 32 counts only when it is above the row's default bank.
            if (e.Note == 0 || (e.Note == 32 && !cc32Ignored)) {
                // On the drum channel the value is kept as the bank (128 and up); its low bits
                // are the controller value.
                const int value = drums ? (e.Vel & 0x7F) : e.Vel;
                if (e.Note == 0) {
                    bank = value;
                    cc32Ignored = true;
                } else if (value > row.DefBank) {
                    bank = value;
                }
                if (bank == 255) {
                    bank = 0;
                    e.Vel = 0;
                }
                // On drums a controller value of 1 is stored as 129. The next analysis masks it
                // back to 1 and arrives at 129 again, so repeated runs do not add 128 twice.
                if (drums && bank < 128) {
                    bank += 128;
                    e.Vel = static_cast<uint8_t>(bank);
                }
            }
            break;
        case evProgram: {
            ++walk.channelEvents;
            if (drums && bank < 128) bank += 128;
            row.HasProgChange = true;
            // Index of this change in the program list built below; MarkRedundant follows it.
            e.Pointr = static_cast<int32_t>(temp.size());
            e.Vel = static_cast<uint8_t>(bank);
            temp.push_back(
                {e.When, static_cast<uint8_t>(e.Note > 127 ? 0 : e.Note), static_cast<uint8_t>(bank)});
            break;
        }
        case evPolyPressure:
        case evChannelPressure:
        case evPitchBend:
            ++walk.channelEvents;
            break;
        case evMeta:
            if (e.Note == metaTempo) ++walk.tempoEvents;
            break;
        default:
            break;
        }
    }
    if (full) {
        if (walk.tempoEvents > 0) row.Play = true;
        // A row without notes, tempo changes and channel events has nothing to send and starts
        // muted. FinishFullAnalysis may switch it on again.
        if (row.NumNotes == 0 && walk.tempoEvents == 0 && walk.channelEvents == 0) row.Play = false;
        row.DefPlay = row.Play;
        row.altPreset = row.DefPreset;
        row.altBank = row.DefBank;
        row.currProg = rememberedProg;
    }

    // Program list.
    const size_t n = std::max<size_t>(1, temp.size());
    // The list has at least one entry, even without program changes, so that a current entry
    // exists. That single entry carries the last bank set in the row.
    row.Progs.assign(n, TProgsRec());
    for (size_t y = 0; y < n; ++y) {
        TProgsRec& p = row.Progs[y];
        p.DefBank = static_cast<uint8_t>(bank);
        if (!temp.empty()) {
            p.When = temp[y].When;
            p.DefPreset = temp[y].DefPreset;
            p.DefBank = temp[y].DefBank;
        }
        p.ArrPreset = p.DefPreset;
        p.ArrBank = p.DefBank;
        p.Silent = false;
        if (previous) {
            // Carries the user's choices over a one-track analysis. A value counts as chosen when
            // it differs from its default: preset 12 over default 5 stays 12, while 5 over 5
            // follows the new event.
            for (const auto& old : *previous) {
                if (old.When != p.When) continue;
                if (old.ArrBank != old.DefBank) p.ArrBank = old.ArrBank;
                if (old.ArrPreset != old.DefPreset) p.ArrPreset = old.ArrPreset;
                // The bank and preset already found come along too, so ResolveEntry searches only
                // for what is still missing.
                p.Sf2 = old.Sf2;
                p.Sf2Orig = old.Sf2Orig;
                p.PPreset = old.PPreset;
                break;
            }
        }
        ResolveEntry(t, p);
    }
    row.numProgs = static_cast<uint16_t>(n);
    row.currProg = rememberedProg;
    // The list may have become shorter than the remembered index, which must stay below n because
    // the current entry is read right after.
    if (row.currProg >= n) {
        row.currProg = 0;
        const int32_t first = row.MidiChnl >= 0 ? firstNote[static_cast<size_t>(row.MidiChnl & 31)] : 0;
        for (size_t y = 0; y < n; ++y) {
            if (row.NumNotes == 0 || first >= row.Progs[y].When) {
                row.currProg = static_cast<uint16_t>(y);
                break;
            }
        }
    }
    const TProgsRec& cur = row.Progs[row.currProg];
    row.DefBank = row.altBank = cur.DefBank;
    row.DefPreset = row.altPreset = cur.DefPreset;
    Host().Create_btnMidiProgs(t);
    if (!full) Host().Show_Preset(t, -1);
    // Needs the finished program list, as program changes are compared through it.
    MarkRedundant(row);
    if (!full) UpdateTrackLayer(t);
}

// Flags changes that no note can hear, with the same mark as MarkRedundant. If the last note
// starts at 1920 and ends at 2400, a tempo at 2401 is marked but not one at 2400, and a program
// change is marked from 1921 on.
void MarkLateChanges(const TMidiIO& io, int t)
{
    for (auto& e : Tracks[t].Data) {
        const uint32_t when = static_cast<uint32_t>(std::max(e.When, 0));
        if ((e.IsMeta(metaTempo) && when > io.lastNoteEnd) || (e.Ctrl == evProgram && when > io.lastNoteWhen))
            e.NLength = 1;
    }
}

void FinishFullAnalysis(TMidiIO& io)
{
    // Rows without program changes borrow the list of another row on their channel.
    for (int t = 1; t <= NumMidiTracks; ++t) {
        TrackInfoRec& row = Tracks[t];
        if (row.HasProgChange || row.MidiChnl < 0) continue;
        for (int o = 1; o <= NumMidiTracks; ++o) {
            const TrackInfoRec& other = Tracks[o];
            if (o == t || other.MidiChnl != row.MidiChnl || !other.HasProgChange || other.Progs.empty())
                continue;
            // From here on the row counts as having a program: the next loop passes it by, and
            // later rows on the channel may borrow from it in turn.
            row.HasProgChange = true;
            row.numProgs = other.numProgs;
            row.Progs = other.Progs;
            row.DefPreset = other.DefPreset;
            row.DefBank = other.DefBank;
            row.altPreset = other.altPreset;
            row.altBank = other.altBank;
            break;
        }
    }
    // The others get program 0 of their channel's default bank.
    for (int t = 1; t <= NumMidiTracks; ++t) {
        TrackInfoRec& row = Tracks[t];
        if (row.HasProgChange || row.MidiChnl < 0) continue;
        const uint8_t bank = row.MidiChnl == 9 ? 128 : 0;
        row.HasProgChange = true;
        row.numProgs = 1;
        TProgsRec p;
        p.DefBank = p.ArrBank = bank;
        p.Sf2 = Host().DefaultSf2();
        ResolveEntry(t, p);
        row.Progs.assign(1, p);
        row.currProg = 0;
        row.DefPreset = row.altPreset = 0;
        row.DefBank = row.altBank = bank;
        TrackDataRec pc;
        pc.Ctrl = evProgram;
        pc.Chnl = static_cast<int8_t>(row.MidiChnl & 0x0F);
        pc.Vel = bank;
        pc.NoteOffEvent = 0;
        // Put at the front, the program change comes before the row's notes. It also moves every
        // event by one, so the note links are stale until MatchNoteOffs runs.
        row.Data.insert(row.Data.begin(), pc);
        MatchNoteOffs(io, t);
    }
    for (int t = 1; t <= NumMidiTracks; ++t) {
        TrackInfoRec& row = Tracks[t];
        // A silent row is switched on when another row on its channel plays.
        if (row.Play || row.MidiChnl < 0) continue;
        for (int o = 1; o <= NumMidiTracks; ++o) {
            if (o != t && Tracks[o].MidiChnl == row.MidiChnl && Tracks[o].Play) {
                row.Play = row.DefPlay = true;
                break;
            }
        }
    }
}

} // namespace

// Track 0 analyses the whole song, any other number that one row. The song-wide facts (end times,
// time signatures, first notes) are gathered around the row analysis because the rows depend on
// them; the borrowing of programs between rows comes last.
void TMidiIO::AnalyzeTracks(int track)
{
    Host().StatusText("Analyzing tracks ...");
    Host().PumpEvents();
    const bool full = track == 0;
    if (!full && (track < 1 || track > NumTracks || track > MaxTracks)) return;
    const int first = full ? 1 : track;
    const int last = full ? std::min(NumMidiTracks, MaxTracks) : track;
    std::vector<TProgsRec> previous;
    std::array<uint16_t, MaxTracks + 1> remembered{};
    if (!full) {
        remembered[static_cast<size_t>(track)] = Tracks[track].currProg;
        Tracks[track].numProgs = static_cast<uint16_t>(Tracks[track].Progs.size());
        // Copied now because AnalyzeRow rebuilds the list and needs the old entries to carry the
        // choices over.
        previous = Tracks[track].Progs;
    } else {
        // Reset only for the whole song. A one-track analysis can raise the note times but not
        // lower them, as it does not see the other rows.
        lastNoteWhen = lastNoteEnd = 0;
        lastEventWhen = 0;
        for (int t = first; t <= last; ++t) {
            remembered[static_cast<size_t>(t)] = Tracks[t].currProg;
            if (!Tracks[t].Data.empty()) lastEventWhen = std::max(lastEventWhen, Tracks[t].Data.back().When);
        }
    }

    // The time-signature list always comes from the whole song, so that a one-track analysis
    // keeps the other tracks' signatures.
    MultipleTimeSignatures = false;
    TimeSignature.clear();
    for (int t = 1; t <= std::min(NumMidiTracks, MaxTracks); ++t)
        CollectTimeSignatures(*this, t);

    // Time of a first note by channel, 0 where there is none. It comes from all rows, even in a
    // one-track analysis.
    std::array<int32_t, 32> firstNote{};
    for (int t = 1; t <= std::min(NumMidiTracks, MaxTracks); ++t) {
        const TrackInfoRec& row = Tracks[t];
        if (row.MidiChnl < 0) continue;
        for (const auto& e : row.Data) {
            if (e.Ctrl == evNoteOn) {
                firstNote[static_cast<size_t>(row.MidiChnl & 31)] = e.When;
                break;
            }
        }
    }

    for (int t = first; t <= last; ++t) {
        // Caught row by row, so that a failure in one row does not keep the others from being
        // analysed.
        try {
            AnalyzeRow(*this, t, full, remembered[static_cast<size_t>(t)], full ? nullptr : &previous,
                       firstNote);
        } catch (const std::exception& ex) {
            ods("%s", ex.what());
        }
    }

    if (!TimeSignature.empty()) {
        BarSize = TimeSignature[0].BeatsPerBar;
        if (TimeSignature.size() > 1) CheckTimeSignatures(*this);
    }
    // A second loop, because the end of the last note is known only after all rows have been
    // walked.
    for (int t = first; t <= last; ++t)
        MarkLateChanges(*this, t);
    Host().BeginMixerUpdate();
    for (int t = first; t <= last; ++t)
        if (Tracks[t].MidiChnl >= 0) Host().CreateTrackBar(t);
    Host().EndMixerUpdate();
    Host().SongAnalyzed();
    if (!full) return;
    try {
        FinishFullAnalysis(*this);
    } catch (const std::exception&) {
        ods("AnalyzeTracks EXCEPTION");
    }
    // The stop position is only ever moved later here, so that the last note can finish.
    if (lastNoteEnd > FullStopWhen) FullStopWhen = lastNoteEnd;
}

// ---- Empty bars -----------------------------------------------------------------------------

bool TMidiIO::CheckEmptyBars(int bars)
{
    // Looks for long stretches in which no key is held and no event occurs, and reports them. The
    // result is true when one was found and the user did not choose Ignore.
    std::vector<MergedEvent> list;
    const int lastIx = GetMergedEvents(list);
    if (lastIx <= 0 || bars <= 0) return false;
    const bool several = MultipleTimeSignatures && !TimeSignature.empty();
    // The silence allowed, in ticks: 4 bars of 4 beats at PPQN 480 are 7680. The product is taken
    // in 64 bits.
    auto gapFor = [&](int beatsPerBar) { return static_cast<int64_t>(bars) * PPQN * beatsPerBar; };
    int64_t gap = gapFor(several ? TimeSignature[0].BeatsPerBar : BarSize);
    size_t nextSig = 1;
    std::vector<uint8_t> held(KeySlots, 0);
    int heldCount = 0;
    bool noteSeen = false, havePrev = false, found = false;
    uint32_t prev = 0;
    for (int i = 0; i <= lastIx; ++i) {
        const MergedEvent& e = list[static_cast<size_t>(i)];
        // The generated beats are skipped, for otherwise they would fill the silence that is being
        // looked for.
        if (e.Ctrl == MergedBeat) continue;
        if (several && nextSig < TimeSignature.size() &&
            e.Start >= static_cast<uint32_t>(std::max(TimeSignature[nextSig].When, 0)))
            gap = gapFor(TimeSignature[nextSig++].BeatsPerBar);
        // Silence before the first note does not count, and the gap must be longer than the limit,
        // not equal to it. Since prev is the last event of any kind, a controller in the middle
        // splits a gap in two.
        if (noteSeen && havePrev && static_cast<int64_t>(e.Start) - prev > gap && heldCount == 0) {
            int b1, bt1, b2, bt2;
            GetBarBeat(prev, b1, bt1);
            GetBarBeat(e.Start, b2, bt2);
            const std::string text =
                Fmt("Empty space between bars %d.%d to %d.%d! You may want to remove this in "
                    "your midi editor.\r\nSelect Ignore to skip this analysis for all sessions "
                    "(See Setup/Options).",
                    b1, bt1, b2, bt2);
            found = true;
            if (zSkipWarnings) {
                Info(text);
            } else if (Host().Ask(DlgKind::Warning, "", text, mbOK | mbIgnore, mrOk) == mrIgnore) {
                Host().UncheckEmptyBarsOption();
                return false;
            }
        }
        if (e.aChnl >= 0 && (e.Ctrl == evNoteOn || e.Ctrl == evNoteOff)) {
            uint8_t& k = held[static_cast<size_t>((e.aChnl & 31) * 128 + (e.Note & 0x7F))];
            if (e.Ctrl == evNoteOn) {
                noteSeen = true;
                // Only the first note-on of a key raises the count, and one note-off releases the
                // key however often it was struck, so the count is the number of keys down.
                if (!k++) ++heldCount;
            } else if (k) {
                k = 0;
                --heldCount;
            }
        }
        prev = e.Start;
        havePrev = true;
    }
    return found;
}

// ---- Merged event list ----------------------------------------------------------------------

int GetMergedEvents(std::vector<MergedEvent>& list)
{
    // Merges the rows by time with a heap that holds the next event of each row, and adds beat
    // marks in between. Gives the index of the last entry, or 0 with an empty list when fewer than
    // two entries came together.
    list.clear();
    const int tracks = std::min(NumMidiTracks, MaxTracks);
    size_t reserve = 0;
    using Head = std::pair<int64_t, int>; // (When, track): smallest time, then lowest track
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<size_t> cursor(static_cast<size_t>(tracks) + 1, 0);
    for (int t = 1; t <= tracks; ++t) {
        if (Tracks[t].Data.empty() || !Tracks[t].Active) continue;
        reserve += Tracks[t].Data.size();
        heads.push({Tracks[t].Data[0].When, t});
    }
    if (reserve == 0) return 0;
    const TMidiIO& io = *MidiIO;
    try {
        list.reserve(reserve);
        int32_t beatNr = 1;
        // Ticks between beat marks: PPQN 480 with beat length 8 gives 240. A step of 0 turns the
        // marks off.
        int64_t step = io.BeatSize > 0 ? io.PPQN * 4 / io.BeatSize : 0;
        // The first mark comes one step into the song; there is none at time 0.
        int64_t nextBeat = step;
        constexpr size_t MaxBeats = size_t{1} << 24; // beats of absurdly long songs are left out
        constexpr int64_t MaxBeatsPerGap = 4096;
        size_t beats = 0;
        while (!heads.empty()) {
            const int t = heads.top().second;
            heads.pop();
            const TrackInfoRec& row = Tracks[t];
            const size_t ix = cursor[static_cast<size_t>(t)]++;
            // The row's next event goes into the heap before this one is judged, so that the skips
            // below cannot lose the rest of the row.
            if (cursor[static_cast<size_t>(t)] < row.Data.size())
                heads.push({row.Data[cursor[static_cast<size_t>(t)]].When, t});
            const TrackDataRec& e = row.Data[ix];
            const bool kept = e.Ctrl == evMeta || (e.Ctrl >= 0x80 && e.Ctrl <= 0xE0 && (e.Ctrl & 0x0F) == 0);
            if (!kept) continue;
            if (e.Ctrl == evController && e.Note == 10 && row.PanSpreadNoPan) continue;
            if (e.Ctrl == evMeta) {
                if (e.Note == metaTimeSig) {
                    const unsigned dd = (static_cast<uint32_t>(e.Pointr) >> 16) & 0xFF;
                    // The new step applies after the mark already planned in nextBeat; an exponent
                    // outside the table keeps the old step.
                    step = dd < PowersOfTwo.size() ? io.PPQN * 4 / PowersOfTwo[dd] : step;
                    continue;
                }
                const bool lyricsRow = t == io.LyricsTrack;
                const bool keep = e.Note == metaTempo || (lyricsRow && e.Note == metaLyric) ||
                                  (lyricsRow && e.Note == metaText && !io.UseLyricsOnly);
                if (!keep) continue;
            }
            // Beats between two entries all run at the same rate, so sums at every entry stay
            // the same with fewer of them: a gap of more than MaxBeatsPerGap beats (a delta of
            // years) keeps only its last ones, and the walk costs in proportion to the events.
            if (step > 0 && nextBeat <= e.When) {
                // With step 480 and the next mark at 480, an event at 2400 has (2400 - 480) / 480
                // + 1 = 5 marks up to and including its own time.
                const int64_t inGap = (e.When - nextBeat) / step + 1;
                if (inGap > MaxBeatsPerGap) {
                    const int64_t skip = inGap - MaxBeatsPerGap;
                    nextBeat += skip * step;
                    // The number moves on with the skipped marks, so the ones that follow keep
                    // their true beat numbers.
                    beatNr = static_cast<int32_t>(std::min<int64_t>(beatNr + skip, INT32_MAX));
                }
            }
            // Marks come before the event, also when both have the same time.
            while (step > 0 && nextBeat <= e.When && beats < MaxBeats) {
                MergedEvent b;
                b.Start = static_cast<uint32_t>(nextBeat);
                b.Ctrl = MergedBeat;
                b.Pointr = beatNr++;
                b.Track = 1;
                list.push_back(b);
                nextBeat += step;
                ++beats;
            }
            MergedEvent m;
            m.Start = static_cast<uint32_t>(std::max(e.When, 0));
            m.Ctrl = e.Ctrl;
            m.Note = e.Note;
            m.Track = static_cast<uint8_t>(t);
            m.aChnl = row.MidiChnl;
            m.Pointr = e.Pointr;
            m.ENr = static_cast<uint32_t>(ix);
            list.push_back(m);
        }
    } catch (const std::bad_alloc&) {
        // What was merged before memory ran out is still returned.
        Host().Message(DlgKind::Error, "You are running out of memory! Save your work now.");
    }
    const int lastIx = static_cast<int>(list.size()) - 1;
    if (lastIx < 1) {
        list.clear();
        return 0;
    }
    return lastIx;
}

double SongLengthSeconds(double speedFactor)
{
    // Written as a negation so that a speed factor that is not a number also gives 0, like zero
    // and negative ones.
    if (!MidiIO || MidiIO->PPQN <= 0 || !(speedFactor > 0)) return 0;
    const int tracks = std::min(NumMidiTracks, MaxTracks);
    // Each tempo counts from its own time (the exact walk of the panel is not needed to tell a
    // song of hours from one of years).
    std::vector<std::pair<int64_t, int32_t>> tempos;
    int64_t last = 0;
    for (int t = 1; t <= tracks; ++t) {
        const TrackInfoRec& row = Tracks[t];
        if (!row.Active || row.Data.empty()) continue;
        last = std::max<int64_t>(last, row.Data.back().When);
        for (const TrackDataRec& e : row.Data)
            if (e.Ctrl == evMeta && e.Note == metaTempo && e.Pointr > 0)
                tempos.emplace_back(e.When, e.Pointr);
    }
    // Pairs sort by time and then by value, so of several tempos at one time the largest value,
    // the slowest, stays in force.
    std::sort(tempos.begin(), tempos.end());
    double micros = 0;
    int64_t at = 0;
    // Applies until the first tempo event; 500000 microseconds per quarter are 120 beats per
    // minute.
    double tempo = FirstTempo > 0 ? FirstTempo.load() : 500000.0;
    for (const auto& [when, value] : tempos) {
        // Tempos at or after the last event change nothing, and the list is sorted, so the rest
        // can be left out.
        if (when >= last) break;
        if (when > at) micros += double(when - at) * tempo;
        at = std::max(at, when);
        tempo = value;
    }
    if (last > at) micros += double(last - at) * tempo;
    // The sum is ticks times microseconds per quarter: 960 ticks at 500000 with PPQN 480 are one
    // second, or half a second at speed factor 2.
    return micros / MidiIO->PPQN / 1e6 / speedFactor;
}

} // namespace song
