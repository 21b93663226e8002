/*
 * Merges the song's tracks into one tick-ordered event list for playback, with beat markers woven
 * in and a silent tail added. BuildPlayList surveys the tracks, shifts their times, merges them
 * and then runs the optional passes. Those passes change entries in place through Silent, Combined
 * or evRemoved and erase none, so indexes such as the fade's EventIx stay valid. Building also
 * writes to the shared song tracks: event times, current programs and some note events. The lyric
 * helpers supply the display text collected during the merge.
 */
#include "engine/PlayList.h"

#include "banks/Sf2Riff.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace engine {

namespace {

using song::Tracks;

// The preset the default SoundFont gives for bank:preset (overrides allowed, no sample loading,
// track 0 so the search neither reads nor writes a track).
banks::RPresetData* FindDefault(int bank, int preset)
{
    auto sf2 = song::Host().DefaultSf2();
    song::RPresetDataPtr found = nullptr;
    // A search that throws counts as not found, so callers have to cope with a null preset.
    try {
        song::Host().Find_Preset(0, sf2, preset, bank, true, false, found, false);
    } catch (...) {
        found = nullptr;
    }
    return found;
}

// Running position of the beat markers. Beats and bars count from 1, beatInBar from 0, and
// nextBeatTick is the tick of the first marker not yet written.
struct BeatGrid
{
    int32_t beatNumber = 1;
    int32_t bar = 1;
    int32_t beatInBar = 0;
    int64_t nextBeatTick = 0;
    int32_t ticksPerBeat = 96;
    int32_t beatsPerBar = 4;
};

int32_t TicksPerBeat(int32_t ppqn, int beatNoteValue)
{
    // A malformed signature would give a zero step and an endless run of markers.
    if (beatNoteValue <= 0) return std::max(1, ppqn);
    // With 480 ticks per quarter and eighth-note beats the step is 480 * 4 / 8 = 240. The lower
    // bound of 1 also catches a division that rounds down to zero.
    return std::max(1, ppqn * 4 / beatNoteValue);
}

} // namespace

int TimeSigDenominatorExp(int32_t pointr)
{
    // The exponent sits in bits 16 to 23: 0x00030000 gives 3, which BuildPlayList turns into a
    // beat note value of 1 << 3 = 8.
    return (uint32_t(pointr) >> 16) & 0xFF;
}

banks::RPresetData* StartFindPreset(int track, int progIndex)
{
    banks::RPresetData* preset = nullptr;
    if (track > song::NumTracks) return FindDefault(0, 0);
    auto& t = Tracks[track];
    if (t.Progs.empty()) return nullptr;
    t.numProgs = uint16_t(t.Progs.size());
    // An index outside the list falls back to the first program. The choice is then stored in the
    // track, so calling this changes currProg; BuildPlayList records the old values in
    // savedCurrProg first.
    if (progIndex < 0 || progIndex >= int(t.Progs.size())) progIndex = 0;
    t.currProg = uint16_t(progIndex);
    const auto& prog = t.Progs[std::size_t(progIndex)];
    // The search goes from the program's own preset to the track's alternative bank and preset,
    // then to 0:0 of the default SoundFont. The result can still be null.
    if (prog.Sf2 && prog.PPreset)
        preset = prog.PPreset;
    else
        preset = FindDefault(t.altBank, t.altPreset);
    if (!preset) preset = FindDefault(0, 0);
    return preset;
}

void ShiftTrackTimes(int64_t delta)
{
    // This changes the song's own events, so repeated shifts add up. A call with the negated delta
    // moves them back.
    if (delta == 0) return;
    for (int t = 1; t <= song::NumTracks; ++t)
        for (auto& e : Tracks[t].Data)
            e.When = int32_t(int64_t(e.When) + delta);
}

int32_t LoopStartEntry(const TEventArray& list, int32_t lastEvent, uint32_t runStartTick)
{
    int32_t i = 0;
    while (i < lastEvent && list[std::size_t(i)].Start < runStartTick)
        ++i;
    // Note-offs found here end notes struck before the start tick, so the loop begins after them.
    // If nothing else follows, the result is lastEvent.
    while (i < lastEvent && IsNoteOff(list[std::size_t(i)]))
        ++i;
    return i;
}

// Leaves the metronome audible only in bars without notes. If notes fall in bars 3 and 5, the
// beats of bars 1, 2 and 4 sound; with firstOnly, those of bar 4 are silenced too.
void MarkSilentBeats(TEventArray& list, int32_t count, uint32_t lastNoteTick, bool firstOnly)
{
    count = std::min<int32_t>(count, int32_t(list.size()));
    for (int32_t i = 0; i < count; ++i)
        if (list[i].Ctrl == evBeat && list[i].Start >= lastNoteTick) list[i].Silent = true;
    int32_t bar = 1;
    int32_t i = 0;
    while (i < count) {
        const auto& e = list[i];
        if (!(e.Ctrl == evBeat && int32_t(e.ENr) == bar)) {
            ++i;
            continue;
        }
        ++bar;
        int32_t next = i + 1;
        bool hasNote = false;
        // The bar reaches up to the first marker carrying the next bar number. Only note events
        // inside it count, so a note merely held through the bar leaves it empty.
        while (next < count && !(list[next].Ctrl == evBeat && int32_t(list[next].ENr) == bar)) {
            if (list[next].Ctrl == 0x90 || list[next].Ctrl == 0x80) hasNote = true;
            ++next;
        }
        if (hasNote)
            for (int32_t k = i; k < next && k < count; ++k)
                if (list[k].Ctrl == evBeat) list[k].Silent = true;
        i = next;
    }
    if (firstOnly) {
        bool silent = false;
        for (int32_t k = 0; k < count; ++k)
            if (list[k].Ctrl == evBeat) {
                // Once one beat is silent all later ones become silent, which leaves just the
                // leading run of empty bars.
                silent = silent || list[k].Silent;
                if (silent) list[k].Silent = true;
            }
    }
}

// Joins a repeated note to the one before it while the channel's legato switch is on. It relies on
// a note-off's Pointr holding the ENr of the note-on it ends, which tells overlapping notes on one
// key apart.
void LegatoAnalysis(TEventArray& list, int32_t count, int32_t ppqn)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::array<bool, 32> legato{};
    const uint32_t window = uint32_t(std::max(0, ppqn / 3));
    count = std::min<int32_t>(count, int32_t(list.size()));
    // Controller 68 is the MIDI legato footswitch; values from 64 up mean on.
    auto isLegatoCC = [](const EventRec& e) { return e.Ctrl == 0xB0 && e.Note == 68; };
    for (int32_t i = 0; i < count; ++i) {
        auto& e = list[i];
        if (!HasChannel(e.aChnl)) continue;
        if (isLegatoCC(e)) {
            legato[e.aChnl] = e.Vel > 63;
            continue;
        }
        if (e.Ctrl != 0x90 || e.Vel == 0) continue;
        // With the switch off, this note is not joined itself. The scan looks for a switch change
        // before the note ends or its key is struck again and applies it early, so notes starting
        // ahead of that event already count as legato.
        if (!legato[e.aChnl]) {
            for (int32_t j = i + 1; j < count; ++j) {
                const auto& f = list[j];
                if (f.aChnl != e.aChnl) continue;
                if (isLegatoCC(f)) {
                    legato[e.aChnl] = f.Vel > 63;
                    break;
                }
                const bool ownOff = IsNoteOff(f) && f.Note == e.Note && uint32_t(f.Pointr) == e.ENr;
                if (ownOff || (f.Ctrl == 0x90 && f.Vel > 0 && f.Note == e.Note)) break;
            }
            continue;
        }
        int32_t off = -1;
        for (int32_t j = i + 1; j < count; ++j) {
            const auto& f = list[j];
            if (f.aChnl == e.aChnl && f.Note == e.Note && IsNoteOff(f) && uint32_t(f.Pointr) == e.ENr) {
                off = j;
                break;
            }
        }
        if (off < 0) continue;
        // At 96 ticks per quarter the window is 32. After a note-off at tick 480, a new strike of
        // the key joins when it starts before 512.
        const uint32_t limit = list[off].Start + window;
        for (int32_t j = off + 1; j < count && list[j].Start < limit; ++j) {
            auto& f = list[j];
            if (f.aChnl == e.aChnl && f.Note == e.Note && f.Ctrl == 0x90 && f.Vel > 0) {
                for (int32_t k = j + 1; k < count; ++k) {
                    auto& g = list[k];
                    if (g.aChnl == f.aChnl && g.Note == f.Note && IsNoteOff(g) &&
                        uint32_t(g.Pointr) == f.ENr) {
                        // The second note's off now ends the first note. The off and on between
                        // them are then removed, leaving one long note; without the new link its
                        // end would refer to a removed note-on.
                        g.Pointr = int32_t(e.ENr);
                        break;
                    }
                }
                list[off].Ctrl = evRemoved;
                f.Ctrl = evRemoved;
                break;
            }
        }
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    song::ods("Legato %d", int(ms.count()));
}

// Handles a key struck again at the same velocity before its first note ended. A second strike at
// another velocity is no candidate, and nothing changes unless both that strike and the first
// note's off are found.
void CombineNotes(TEventArray& list, int32_t count)
{
    count = std::min<int32_t>(count, int32_t(list.size()));
    for (int32_t i = 0; i < count; ++i) {
        const auto& e = list[i];
        if (e.Ctrl != 0x90 || e.Vel == 0 || e.Combined || !HasChannel(e.aChnl)) continue;
        int32_t second = -1, off = -1;
        for (int32_t j = i + 1; j < count; ++j) {
            const auto& f = list[j];
            if (f.aChnl != e.aChnl || f.Note != e.Note) continue;
            if (IsNoteOff(f) && uint32_t(f.Pointr) == e.ENr) {
                off = j;
                break;
            }
            if (second < 0 && f.Ctrl == 0x90 && f.Vel == e.Vel) second = j;
        }
        if (second < 0 || off < 0) continue;
        // Example: strikes at ticks 0 and 50 with velocity 100 and the first note's off at 96. The
        // strike at 50 and the off at 96 are the two flagged entries.
        list[second].Combined = true;
        list[off].Combined = true;
        for (int32_t k = off + 1; k < count; ++k) {
            auto& g = list[k];
            if (g.aChnl == e.aChnl && g.Note == e.Note && IsNoteOff(g)) {
                g.Pointr = e.Pointr;
                break;
            }
        }
    }
}

void GetMidfadeEvent(const PlayListOptions& o, const TEventArray& list, int32_t lastEvent, TFadeOutNow& fade)
{
    fade.EventIx = -1;
    fade.Use = false;
    fade.MainVol = 1.0f;
    fade.Vols.clear();
    // With no fade wanted, the table stays empty and EventIx stays -1.
    if (!o.midiFadeOut || o.midiFadeOutSamples == 0) return;
    fade.Vols.assign(1500, 0.0f);
    fade.Vols[0] = 1.0f;
    for (int i = 1; i <= 1300; ++i) {
        // The curve falls until x = 15.625. Entry 1300 has x = 15.6 and a factor of about 0.023,
        // so the table leaves the curve just before it would rise again.
        const double x = 18.0 * i / 1500.0;
        fade.Vols[i] = float(((0.004 * x - 0.125) * x + 1.0) * o.outputGain);
    }
    const float d = fade.Vols[1300] / 199.0f;
    // The remaining 199 entries go down to zero in equal steps; the lower bound keeps rounding
    // from making the last ones negative.
    for (int i = 1301; i < 1500; ++i)
        fade.Vols[i] = std::max(0.0f, fade.Vols[i - 1] - d);
    // Number of samples spent on each table entry, limited to 16 bits: 441000 samples give 294.
    fade.Ctr0 = uint16_t(std::min(65535.0, std::nearbyint(double(o.midiFadeOutSamples) / 1500.0)));
    for (int32_t i = 1; i <= lastEvent && i < int32_t(list.size()); ++i)
        if (list[i].Start >= o.fadeStartTick) {
            fade.EventIx = i;
            break;
        }
}

namespace {
// Held without ownership. Whoever sets a display must keep it alive until another one or null is
// set.
LyricsDisplay* lyricsDisplay = nullptr;

bool IsLineMarker(char c)
{
    return c == '/' || c == '\\' || c == '<' || c == '>';
}
} // namespace

LyricsDisplay* Lyrics()
{
    return lyricsDisplay;
}

void SetLyricsDisplay(LyricsDisplay* display)
{
    lyricsDisplay = display;
}

std::string LyricDisplayText(std::string_view text, bool& newLine)
{
    newLine = false;
    if (text.empty() || text.front() == '@' || text.front() == '%') return {};
    // A space before a line marker is dropped so the marker is recognised: " /la" gives "la" on a
    // new line. Only one marker is taken off, so "//la" keeps its second slash.
    if (text.size() > 1 && text.front() == ' ' && IsLineMarker(text[1])) text.remove_prefix(1);
    if (IsLineMarker(text.front())) {
        newLine = true;
        text.remove_prefix(1);
    }
    return std::string(text);
}

std::string LyricMarkText(std::string_view text)
{
    bool newLine = false;
    std::string mark = LyricDisplayText(text, newLine);
    return mark == " " ? std::string() : mark;
}

// Returns false when no note would sound. The result is filled by then and the song's times are
// already shifted by initialSilence, so the caller has to undo both cases alike.
bool BuildPlayList(const PlayListOptions& o, const song::TMidiIO& midi, const PreloadNote& preload,
                   PlayListResult& r)
{
    r = PlayListResult{};
    const int numTracks = std::clamp<int>(song::NumTracks, 0, song::MaxTracks);
    const int32_t ppqn = midi.PPQN > 0 ? midi.PPQN : 96;
    r.savedCurrProg.assign(std::size_t(numTracks) + 1, 0);

    // 1. Track survey.
    std::vector<std::size_t> cursor(std::size_t(numTracks) + 1, 0), progCursor(std::size_t(numTracks) + 1, 0);
    std::vector<int> taking;
    int64_t reserve = 0;
    int64_t latestWhen = 0;
    for (int t = 1; t <= numTracks; ++t) {
        auto& tr = Tracks[t];
        r.savedCurrProg[std::size_t(t)] = tr.currProg;
        tr.numProgs = uint16_t(tr.Progs.size());
        const std::size_t n = tr.Data.size();
        // A cursor at the end marks a track as finished. Only tracks that take part are set back
        // to 0 below.
        cursor[std::size_t(t)] = n;
        if ((tr.VSTInstrument && tr.MidiChnl < 0) || n == 0 || !tr.Active) continue;
        cursor[std::size_t(t)] = 0;
        taking.push_back(t);
        reserve += int64_t(n);
        latestWhen = std::max<int64_t>(latestWhen, tr.Data.back().When);
        // The first participating track on a channel decides its starting preset; later tracks on
        // that channel leave it alone.
        if (HasChannel(tr.MidiChnl) && !r.Presets[std::size_t(tr.MidiChnl)])
            r.Presets[std::size_t(tr.MidiChnl)] = StartFindPreset(t, 0);
    }
    // 2.
    reserve += latestWhen / ppqn;
    auto& list = r.events;
    list.reserve(std::size_t(reserve) + 1);

    // 3. Beat grid.
    BeatGrid g;
    if (midi.MultipleTimeSignatures && !midi.TimeSignature.empty()) {
        g.ticksPerBeat = TicksPerBeat(ppqn, midi.TimeSignature[0].BeatLen);
        g.beatsPerBar = std::max<int>(1, midi.TimeSignature[0].BeatsPerBar);
    } else {
        g.ticksPerBeat = TicksPerBeat(ppqn, midi.BeatSize);
        g.beatsPerBar = std::max<int>(1, midi.BarSize);
    }
    song::Host().PumpEvents();

    // 5. Initial silence.
    r.initialSilence =
        uint32_t(std::nearbyint(std::clamp(o.initialSilenceBeats, 0.0, 100.0))) * uint32_t(g.ticksPerBeat);
    // The beat grid still starts at tick 0, so moving the events opens a stretch holding only beat
    // markers. Two beats of 96 ticks put a first event from tick 0 at tick 192.
    ShiftTrackTimes(r.initialSilence);

    // 6.
    int64_t lastNoteTick = 0;
    float samplesPerTick = o.samplesPerTick;
    int32_t running = 0;
    std::size_t tsIndex = 0;

    // Writes one marker and moves the grid on. The bar number goes into ENr, where MarkSilentBeats
    // looks for it.
    auto appendBeat = [&](bool silent, bool withBar) {
        EventRec b;
        b.Start = uint32_t(g.nextBeatTick);
        b.Ctrl = evBeat;
        b.Pointr = g.beatNumber++;
        b.Track = 1;
        b.Silent = silent;
        if (withBar) b.ENr = uint32_t(g.bar);
        list.push_back(b);
        if (++g.beatInBar >= g.beatsPerBar) {
            g.beatInBar = 0;
            ++g.bar;
        }
        g.nextBeatTick += g.ticksPerBeat;
    };

    // 7. Merge.
    int lastShown = 0;
    const int64_t total = std::max<int64_t>(1, reserve);
    for (;;) {
        int best = -1;
        int32_t bestWhen = 0;
        for (int t : taking) {
            const auto& tr = Tracks[t];
            const std::size_t c = cursor[std::size_t(t)];
            if (c >= tr.Data.size()) continue;
            // The strict comparison lets the lower track number win at equal ticks, and events of
            // one track keep their order.
            if (best < 0 || tr.Data[c].When < bestWhen) {
                best = t;
                bestWhen = tr.Data[c].When;
            }
        }
        if (best < 0) break;
        auto& tr = Tracks[best];
        // The cursor moves before any filtering, so an event that is dropped further down cannot
        // be picked again.
        const std::size_t idx = cursor[std::size_t(best)]++;
        auto& ev = tr.Data[idx];
        const int ch = tr.MidiChnl;

        if (midi.MultipleTimeSignatures && tsIndex + 1 < midi.TimeSignature.size() &&
            midi.TimeSignature[tsIndex + 1].When <= ev.When) {
            ++tsIndex;
            g.beatsPerBar = std::max<int>(1, midi.TimeSignature[tsIndex].BeatsPerBar);
        }

        const uint8_t kind = ev.Ctrl;
        if (!(kind == 0x80 || kind == 0x90 || kind == 0xA0 || kind == 0xB0 || kind == 0xC0 || kind == 0xD0 ||
              kind == 0xE0 || kind == 0xFF))
            continue;
        uint8_t vel = ev.Vel;
        bool keep = true;
        if (kind == 0xC0 && HasChannel(ch)) {
            if (!tr.VSTInstrument)
                r.Presets[std::size_t(ch)] = StartFindPreset(best, ev.Pointr);
            else if (tr.VSTILockedProg)
                keep = false;
        }
        if (kind == 0xB0 && tr.VSTInstrument &&
            ((ev.Note == 0 && o.defBankCC == 0) || (ev.Note == 32 && o.defBankCC == 1))) {
            // Applied to the play-list entry only: the song itself keeps its bank numbers.
            if ((ch == 9 || ch == 25) && vel < 128) vel = 128;
            // Comes after the percussion rule and overrides it: a track that ignores banks gets 0
            // even on channels 9 and 25.
            if (tr.IgnoreBanks) vel = 0;
        }
        if (kind == 0xB0 && ev.Note == 10 && tr.PanSpreadNoPan) keep = false;
        if (kind == 0xFF) {
            if (ev.Note == song::metaText || ev.Note == song::metaLyric) {
                keep = midi.LyricsTrack == best && (ev.Note == song::metaLyric || !midi.UseLyricsOnly);
                bool newLine = false;
                if (keep) {
                    std::string text = LyricDisplayText(midi.GetMessage(ev.Pointr), newLine);
                    // An empty text is still stored when it starts a new line, since the line
                    // break itself has to be shown.
                    if (!text.empty() || newLine) r.lyrics.push_back({ev.Pointr, std::move(text), newLine});
                }
            } else if (ev.Note == song::metaTempo) {
                if (ev.Tempo > 0)
                    samplesPerTick = float(ev.Tempo) * o.samplesPerTickFactor;
                else
                    keep = false; // a zero tempo cannot be played
            } else if (ev.Note == song::metaTimeSig) {
                const int dd = TimeSigDenominatorExp(ev.Pointr);
                // The bound keeps the shift within range. An exponent of 3 means eighth-note
                // beats, 240 ticks at 480 per quarter.
                if (dd < 16) {
                    g.ticksPerBeat = TicksPerBeat(ppqn, 1 << dd);
                    if (ev.When != g.nextBeatTick - g.ticksPerBeat) g.nextBeatTick = ev.When;
                }
                keep = false;
            }
        }
        if (!keep) continue;

        // Markers up to and including the event's tick go in first, so a bar's opening beat
        // precedes the notes on it. MarkSilentBeats depends on that order.
        while (g.nextBeatTick <= ev.When)
            appendBeat(false, true);

        EventRec e;
        e.Start = uint32_t(std::max(0, ev.When));
        e.aChnl = int8_t(ch);
        e.Track = uint8_t(best);
        e.Note = e.Note0 = ev.Note;
        e.UseVSTI = bool(tr.VSTInstrument);
        // The entry's index within its own track, which note-offs refer to through Pointr.
        e.ENr = uint32_t(idx);
        e.Vel = vel;
        e.Pointr = ev.Pointr;
        e.Ctrl = kind;
        if (kind == 0x80) {
            --running;
            r.LastNoteOffTime = e.Start;
            e.Vel = 0;
        } else if (kind == 0x90 && vel == 0) {
            // The song's event becomes a note-off, while the list entry keeps 0x90 with velocity
            // 0. Code reading the list must therefore test Vel as well as Ctrl to recognise a real
            // strike.
            ev.Ctrl = 0x80;
            --running;
            r.LastNoteOffTime = e.Start;
        } else if (kind == 0x90) {
            if (!tr.VSTInstrument && HasChannel(ch)) {
                std::size_t& pc = progCursor[std::size_t(best)];
                if (pc + 1 < tr.Progs.size() && tr.Progs[pc + 1].When <= ev.When) {
                    ++pc;
                    r.Presets[std::size_t(ch)] = StartFindPreset(best, int(pc));
                }
                if (r.Presets[std::size_t(ch)] && preload)
                    preload(e, r.Presets[std::size_t(ch)], tr.Transpose, tr.FineTune);
            }
            if (HasChannel(ch)) r.ChannelHasNoteData[std::size_t(ch)] = true;
            if (tr.currProg < tr.Progs.size()) e.Silent = tr.Progs[tr.currProg].Silent;
            if (r.firstNoteTick < 0) r.firstNoteTick = int32_t(e.Start);
            lastNoteTick = e.Start;
            ++running;
            // Highest number of notes held at once: on, on, off, on counts 1, 2, 1, 2 and gives 2.
            r.polyphony = std::max(r.polyphony, running);
            ++r.TotNumNotes;
        }
        list.push_back(e);

        const int p = int(int64_t(list.size()) * 100 / total);
        // Progress is reported only after a gain of at least five percent, not for each event.
        if (p >= lastShown + 5) {
            lastShown = p;
            song::Host().StatusText(song::Fmt("Preparing data for playback ... %d %%", p));
            song::Host().PumpEvents();
        }
    }

    // 8. Optional passes.
    if (o.metronomeInEmptyBars)
        MarkSilentBeats(list, int32_t(list.size()), uint32_t(lastNoteTick), o.metronomeFirstOnly);
    if (o.overlappingNotes == 2) CombineNotes(list, int32_t(list.size()));

    // 9.
    r.LastBarWhen = list.empty() ? 0 : int32_t(list.back().Start);

    // 11.
    GetMidfadeEvent(o, list, int32_t(list.size()), r.MidiFadeOutNow);

    // 12. Tail: sustain off, five seconds of silent beats at the last tempo, the end marker a
    // second later.
    const float spt = samplesPerTick > 0 ? samplesPerTick : 1.0f;
    EventRec sus;
    sus.Start = uint32_t(g.nextBeatTick);
    sus.Ctrl = 0xB0;
    sus.Note = sus.Note0 = 64;
    sus.Vel = 0;
    sus.Track = 1;
    sus.aChnl = 0;
    list.push_back(sus);
    // Seconds become ticks through the last tempo: at 44100 Hz and 220.5 samples per tick, five
    // seconds are 1000 ticks and the end marker follows the last beat by 200.
    const int64_t tailEnd = int64_t(sus.Start) + int64_t(std::nearbyint(5.0 * o.sampleRate / spt));
    while (g.nextBeatTick <= tailEnd)
        appendBeat(true, false);
    EventRec end;
    end.Start = list.back().Start + uint32_t(std::nearbyint(double(o.sampleRate) / spt));
    end.Ctrl = evEnd;
    end.Pointr = g.beatNumber;
    end.Track = 1;
    list.push_back(end);
    // Index of the end marker. LegatoAnalysis receives it as its count, so the marker itself is
    // not scanned.
    r.LastEvent = int32_t(list.size()) - 1;

    // 13.
    const bool hasNoteOn =
        std::any_of(list.begin(), list.end(), [](const EventRec& e) { return e.Ctrl == 0x90; });
    // Both tests are needed, since an entry with 0x90 and velocity 0 satisfies the first without
    // being counted in TotNumNotes.
    if (!hasNoteOn || r.TotNumNotes == 0) return false;
    // 14.
    LegatoAnalysis(list, r.LastEvent, ppqn);
    return true;
}

} // namespace engine
