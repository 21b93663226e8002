/*
 * Builds a time map of the song by merging its tracks into one event list and summing samples from
 * entry to entry. GetEventArray makes the list, SongTimeline walks it once, and the remaining
 * functions look results up in that walk. The song model's resolution and first tempo are read
 * while a timeline is built, so a later change to them, to the list or to the speed factor needs a
 * new timeline. GetSongLength also publishes its result in shared song state.
 */
#include "playback/SongTimes.h"

#include "song/Analysis.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <cmath>

namespace playback {

namespace {

constexpr uint32_t DefaultTempo = 500000; // 120 beats per minute

bool IsTempo(const engine::EventRec& e)
{
    return e.Ctrl == song::evMeta && e.Note == song::metaTempo;
}

bool Usable(const SongTimeContext& ctx)
{
    // The pointer is tested before PPQN is read through it.
    return ctx.speedFactor != 0 && ctx.sampleRate > 0 && song::MidiIO && song::MidiIO->PPQN > 0 &&
           song::NumTracks > 0;
}

uint32_t RoundSamples(double s)
{
    const double r = std::nearbyint(s);
    // The limits are checked before the cast, since converting a double outside the uint32_t range
    // is undefined.
    return r <= 0 ? 0u : r >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(r);
}

} // namespace

int GetEventArray(engine::TEventArray& list)
{
    std::vector<song::MergedEvent> merged;
    const int last = song::GetMergedEvents(merged);
    list.clear();
    if (last <= 0) return 0;
    list.resize(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        const song::MergedEvent& m = merged[i];
        engine::EventRec& e = list[i];
        e.Start = m.Start;
        e.Ctrl = m.Ctrl;
        e.Note = m.Note;
        e.Track = m.Track;
        e.aChnl = m.aChnl;
        e.Pointr = m.Pointr;
        e.ENr = m.ENr;
    }
    return last;
}

SongTimeline::SongTimeline(const engine::TEventArray& list, int last, const SongTimeContext& ctx)
{
    if (!Usable(ctx) || last <= 0 || list.empty()) return;
    last = std::min(last, static_cast<int>(list.size()) - 1);
    sampleRate_ = ctx.sampleRate;
    // Samples per tick for each microsecond of tempo. At 480 PPQN and 44100 Hz, a tempo of 500000
    // gives about 45.94 samples per tick.
    const float k = static_cast<float>(0.000001 / song::MidiIO->PPQN * ctx.sampleRate);
    // A song without tempo plays at the default tempo, and a tempo of 0 changes nothing.
    const int32_t first = song::FirstTempo > 0 ? song::FirstTempo.load() : static_cast<int32_t>(DefaultTempo);
    double spt = first * static_cast<double>(k);
    if (IsTempo(list[0]) && list[0].Tempo() > 0) spt = list[0].Tempo() * static_cast<double>(k);
    const double factor = 1.0 / ctx.speedFactor;
    // Entry 0 counts from the song's beginning.
    ticks_.push_back(0);
    sums_.push_back(0);
    rates_.push_back(factor != 1.0 ? spt * factor : spt);
    double sum = 0;
    uint32_t prev = 0;
    for (int i = 1; i <= last; ++i) {
        const engine::EventRec& e = list[static_cast<size_t>(i)];
        if (e.Ctrl == engine::evEnd) break;
        if (IsTempo(e) && e.Tempo() > 0) spt = e.Tempo() * static_cast<double>(k);
        // spt itself stays unscaled; scaling it in place would apply the factor again at each
        // entry.
        const double rate = factor != 1.0 ? spt * factor : spt;
        // Entries on the same tick add nothing, and the test keeps the unsigned difference from
        // wrapping.
        if (prev < e.Start) sum += (e.Start - prev) * rate;
        prev = e.Start;
        ticks_.push_back(e.Start);
        sums_.push_back(sum);
        rates_.push_back(rate);
    }
}

int SongTimeline::FirstAtOrAfter(uint32_t tick) const
{
    // Ticks never fall, except that entry 0 stands at 0 whatever it holds.
    const auto it = std::lower_bound(ticks_.begin() + (ticks_.empty() ? 0 : 1), ticks_.end(), tick);
    // The search skips entry 0, so without this line tick 0 would give entry 1 or later.
    if (!ticks_.empty() && tick == 0) return 0;
    return static_cast<int>(it - ticks_.begin());
}

double SongTimeline::SamplesBefore(uint32_t tick) const
{
    if (Empty()) return 0;
    const int i = FirstAtOrAfter(tick);
    // A tick past the end gives Last() + 1, so this reads the last sum, the whole song.
    return i == 0 ? 0 : sums_[static_cast<size_t>(i - 1)];
}

double SongTimeline::SamplesAt(uint32_t tick) const
{
    if (Empty()) return 0;
    const int i = FirstAtOrAfter(tick);
    if (i > Last()) return Total();
    // With an entry at tick 960, sum 48000 and rate 50, tick 950 gives 48000 - 10 * 50 = 47500.
    return sums_[static_cast<size_t>(i)] - (double(ticks_[static_cast<size_t>(i)]) - tick) * rates_[static_cast<size_t>(i)];
}

uint32_t GetEventAbsTimeSamples(uint32_t tick, const SongTimeContext& ctx)
{
    if (!Usable(ctx)) return 0;
    engine::TEventArray list;
    const int last = GetEventArray(list);
    if (last == 0) return 0;
    return RoundSamples(SongTimeline(list, last, ctx).SamplesBefore(tick));
}

SongLength GetSongLength(const engine::TEventArray* events, int lastEvent, const SongTimeContext& ctx)
{
    SongLength out;
    if (!Usable(ctx) || song::MidiIO->BarSize == 0) return out;
    engine::TEventArray own;
    const engine::TEventArray* list = events;
    int last = lastEvent;
    if (!list) {
        last = GetEventArray(own);
        list = &own;
    }
    // last is an index and must lie inside the list. This and the earlier return leave
    // FullStopWhen and SongLengthSamples as they were.
    if (last <= 0 || static_cast<size_t>(last) >= list->size()) return out;
    int end = last;
    for (int i = 1; i <= last; ++i) {
        if ((*list)[static_cast<size_t>(i)].Ctrl == engine::evEnd) {
            // The end entry itself does not count, so the last tick is that of the entry before
            // it, where the timeline stops too.
            end = i - 1;
            break;
        }
    }
    const double sum = SongTimeline(*list, last, ctx).Total();
    out.lastTick = (*list)[static_cast<size_t>(end)].Start;
    song::MidiIO->FullStopWhen = out.lastTick;
    out.samples = RoundSamples(sum);
    SongLengthSamples = out.samples;
    song::MidiIO->GetBarBeat(out.lastTick, out.bar, out.beat);
    out.seconds = static_cast<float>(sum / ctx.sampleRate);
    return out;
}

} // namespace playback
