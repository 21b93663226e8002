/*
 * Holds the song's texts and converts between ticks and bar, beat and tick positions. Texts are
 * reached by index, the number an event keeps in Pointr. The conversions take the list of time
 * signatures when MultipleTimeSignatures is set and the list has entries, and otherwise the single
 * BarSize and BeatSize. Both ways work out ticks per beat and per bar first, then divide or
 * multiply by them. The list has to be in ascending order of time and bar, because the searches
 * rely on it.
 */
#include "song/MidiIO.h"

#include "song/SongHost.h"

#include <algorithm>
#include <cmath>

namespace song {

TMidiIO::TMidiIO() = default;

// ---- Text store -----------------------------------------------------------------------------

int32_t TMidiIO::NewMessage(const std::string& txt)
{
    // Entries at or beyond NumMessages are free and are overwritten first, so NumMessages, not the
    // vector's size, marks the end of the store.
    if (static_cast<size_t>(NumMessages) < TextMessages.size())
        TextMessages[static_cast<size_t>(NumMessages)] = txt;
    else
        TextMessages.push_back(txt);
    return NumMessages++;
}

std::string TMidiIO::GetMessage(int32_t pointr) const
{
    if (pointr < 0 || pointr >= NumMessages || static_cast<size_t>(pointr) >= TextMessages.size())
        return "??";
    return TextMessages[static_cast<size_t>(pointr)];
}

void TMidiIO::SetMessage(int32_t pointr, const std::string& txt)
{
    if (pointr < 0 || pointr >= NumMessages || static_cast<size_t>(pointr) >= TextMessages.size()) return;
    TextMessages[static_cast<size_t>(pointr)] = txt;
}

std::string TMidiIO::KeyName(int sf, int mi)
{
    static const char* sharps[] = {"C", "G", "D", "A", "E", "B", "F#"};
    static const char* flats[] = {"F", "Bb", "Eb", "Ab", "Db", "Gb"};
    if (mi > 1) return {};
    if (sf >= 0 && sf <= 6) return sharps[sf];
    // Flats count from -1, so -2 picks flats[1], "Bb". Values outside -6 to 6 give an empty name.
    if (sf <= -1 && sf >= -6) return flats[-sf - 1];
    return {};
}

// ---- Song timing ----------------------------------------------------------------------------

namespace {

// Ticks per beat and per bar, kept in single precision as the conversions expect.
struct BeatGrid
{
    float tpb = 0;
    float tpbar = 0;
    bool Valid() const { return tpb > 0 && tpbar > 0; }
};

BeatGrid Grid(int32_t ppqn, int beatLen, int beatsPerBar)
{
    BeatGrid g;
    if (beatLen <= 0) return g;
    // PPQN counts ticks per quarter note, so 96 with a beat length of 8 gives 48 ticks per beat,
    // and 6 beats give 288 per bar.
    g.tpb = static_cast<float>(ppqn * 4.0 / beatLen);
    g.tpbar = static_cast<float>(beatsPerBar * static_cast<double>(g.tpb));
    return g;
}

int64_t RoundL(double x)
{
    // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int64_t>(std::nearbyint(x));
}

// Whole bars and beats from the start of entry `e` to `when`, and the ticks left over.
struct BarBeatSplit
{
    bool valid = false; // false when the entry's grid is empty
    int32_t bar = 1, beat = 1;
    int64_t tick = 0;
};

BarBeatSplit SplitFromEntry(const TBarsBeats& e, int32_t ppqn, uint32_t when)
{
    BarBeatSplit s;
    BeatGrid g = Grid(ppqn, e.BeatLen, e.BeatsPerBar);
    if (!g.Valid()) return s;
    int64_t d = static_cast<int64_t>(when) - e.When;
    // With 96 ticks per beat, 4 beats per bar and an entry at bar 5, 500 ticks after it are one
    // bar (384) with 116 left: bar 6, beat 2, tick 20.
    int64_t b = Trunc(d / static_cast<double>(g.tpbar));
    d -= RoundL(static_cast<double>(g.tpbar) * b);
    int64_t k = Trunc(d / static_cast<double>(g.tpb));
    s.valid = true;
    s.beat = static_cast<int32_t>(k + 1);
    s.tick = d - RoundL(static_cast<double>(g.tpb) * k);
    s.bar = static_cast<int32_t>(b + e.BarNr);
    return s;
}

// Index of the last entry starting before `when` (or at it, with atOrBefore), 0 when none does.
size_t EntryBefore(const std::vector<TBarsBeats>& ts, int64_t when, bool atOrBefore = false)
{
    // With entries at 0 and 768, time 768 gives index 0, or 1 with atOrBefore.
    auto it = std::partition_point(ts.begin(), ts.end(), [when, atOrBefore](const TBarsBeats& e) {
        return atOrBefore ? e.When <= when : e.When < when;
    });
    return it == ts.begin() ? 0 : static_cast<size_t>(it - ts.begin()) - 1;
}

} // namespace

int32_t TMidiIO::GetBeatsPerBar(int32_t bar) const
{
    if (!MultipleTimeSignatures || TimeSignature.empty()) return BarSize;
    // Bars before the first entry take its beats. A bar between two entries takes those of the
    // earlier one, and the last entry holds to the end of the song.
    if (TimeSignature[0].BarNr >= bar) return TimeSignature[0].BeatsPerBar;
    for (size_t i = 0; i < TimeSignature.size(); ++i) {
        if (bar == TimeSignature[i].BarNr) return TimeSignature[i].BeatsPerBar;
        if (i > 0 && bar < TimeSignature[i].BarNr) return TimeSignature[i - 1].BeatsPerBar;
    }
    return TimeSignature.back().BeatsPerBar;
}

void TMidiIO::GetBarBeatTick(uint32_t when, int32_t& bar, int32_t& beat, int32_t& tick) const
{
    bar = 1;
    beat = 1;
    tick = 0;
    if (PPQN == 0 || BeatSize == 0 || when == 0) return;
    if (!MultipleTimeSignatures || TimeSignature.empty()) {
        BeatGrid g = Grid(PPQN, BeatSize, BarSize);
        if (!g.Valid()) return;
        int64_t w = when;
        int64_t b = Trunc(w / static_cast<double>(g.tpbar));
        w -= RoundL(static_cast<double>(g.tpbar) * b);
        int64_t k = Trunc(w / static_cast<double>(g.tpb));
        w -= RoundL(static_cast<double>(g.tpb) * k);
        tick = static_cast<int32_t>(std::max<int64_t>(w, 0));
        bar = static_cast<int32_t>(b + 1);
        beat = static_cast<int32_t>(k + 1);
        return;
    }
    // A time at a signature change is the first beat of that signature's bar.
    const TBarsBeats& e = TimeSignature[EntryBefore(TimeSignature, when, true)];
    if (static_cast<int64_t>(when) == e.When) {
        bar = e.BarNr;
        return;
    }
    const BarBeatSplit s = SplitFromEntry(e, PPQN, when);
    if (!s.valid) return;
    beat = s.beat;
    tick = static_cast<int32_t>(s.tick);
    bar = s.bar;
}

uint32_t TMidiIO::GetWhenFromBarBeat(uint16_t bar, uint16_t beat) const
{
    // Bars and beats count from 1 and a 0 is read as 1, so these positions are all tick 0.
    if (bar < 2 && beat < 2) return 0;
    if (bar == 0) bar = 1;
    if (beat == 0) beat = 1;
    const int j = beat - 1;
    if (!MultipleTimeSignatures || TimeSignature.empty()) {
        BeatGrid g = Grid(PPQN, BeatSize, BarSize);
        // The beat may run past its bar: in 4/4 at 96, bar 2 beat 6 is 384 + 480 = 864, the same
        // tick as bar 3 beat 2.
        double t = static_cast<double>(g.tpbar) * (bar - 1) + static_cast<double>(g.tpb) * j;
        return static_cast<uint32_t>(std::clamp<int64_t>(RoundL(t), 0, UINT32_MAX));
    }
    size_t e = 0;
    // Searches from the last entry down to entry 1; entry 0 serves when none of them has begun by
    // this bar.
    for (size_t i = TimeSignature.size(); i-- > 1;) {
        if (bar >= TimeSignature[i].BarNr) {
            e = i;
            break;
        }
    }
    const TBarsBeats& s = TimeSignature[e];
    BeatGrid g = Grid(PPQN, s.BeatLen, s.BeatsPerBar);
    double t = static_cast<double>(g.tpbar) * (bar - s.BarNr) + static_cast<double>(g.tpb) * j;
    return static_cast<uint32_t>(std::clamp<int64_t>(RoundL(t) + s.When, 0, UINT32_MAX));
}

uint32_t TMidiIO::GetWhenFromBarBeat(double bar, double beat) const
{
    auto toWord = [](double v) {
        double r = std::nearbyint(v);
        // NaN passes through clamp, and converting it to an integer is undefined, so it becomes 0
        // first.
        return static_cast<uint16_t>(std::isnan(r) ? 0 : std::clamp(r, 0.0, 65535.0));
    };
    // The uint16_t arguments pick the other overload; with doubles this would call itself.
    return GetWhenFromBarBeat(toWord(bar), toWord(beat));
}

// Rounds up to the next beat where GetBarBeatTick reports the ticks left over. In 4/4 at 96, tick
// 384 is bar 2 beat 1, tick 385 is bar 2 beat 2, and tick 300, inside the last beat of bar 1,
// becomes bar 2 beat 1.
void TMidiIO::GetBarBeat(uint32_t when, int32_t& bar, int32_t& beat) const
{
    bar = 1;
    beat = 1;
    if (PPQN == 0 || BeatSize == 0) return;
    int n = 0;
    if (MultipleTimeSignatures && !TimeSignature.empty()) {
        const TBarsBeats& e = TimeSignature[EntryBefore(TimeSignature, when)];
        const BarBeatSplit s = SplitFromEntry(e, PPQN, when);
        if (!s.valid) return;
        beat = s.beat;
        bar = s.bar;
        if (s.tick < 1) return;
        n = e.BeatsPerBar;
    } else {
        BeatGrid g = Grid(PPQN, BeatSize, BarSize);
        if (!g.Valid() || BarSize == 0) return;
        int64_t k = Trunc(when / static_cast<double>(g.tpb));
        int64_t r = RoundL(when - static_cast<double>(g.tpb) * k);
        if (r < 0) return;
        int64_t b = k / BarSize;
        beat = static_cast<int32_t>(k - static_cast<int64_t>(BarSize) * b + 1);
        bar = static_cast<int32_t>(b + 1);
        if (r < 1) return;
        n = BarSize;
    }
    if (beat == n) {
        ++bar;
        beat = 1;
    } else {
        ++beat;
    }
}

int32_t TMidiIO::GetInitialSilence() const
{
    int beatLen = (MultipleTimeSignatures && !TimeSignature.empty()) ? TimeSignature[0].BeatLen : BeatSize;
    // The integer division below cannot take a beat length of 0.
    if (beatLen == 0) {
        Host().Message(DlgKind::Error, "Unknown exception");
        return 0;
    }
    double beats = std::nearbyint(Host().InitialSilenceBeats());
    // The silence is counted in beats of the first signature: 2 beats at 96 PPQN and a beat length
    // of 8 are 48 * 2 = 96 ticks.
    return static_cast<int32_t>((PPQN * 4 / beatLen) * static_cast<int64_t>(beats));
}

int OpenSongBeatsOf(int bar)
{
    // A signature with 0 beats still gives 1 here.
    return MidiIO ? std::max(1, int(MidiIO->GetBeatsPerBar(std::max(bar, 1)))) : 4;
}

uint32_t OpenSongTickOf(int bar, int beat)
{
    if (!MidiIO) return 0;
    // Clamped before the narrowing, because 65536 would wrap to 0 as a uint16_t.
    return MidiIO->GetWhenFromBarBeat(uint16_t(std::clamp(bar, 1, 65535)), uint16_t(std::clamp(beat, 1, 65535)));
}

} // namespace song
