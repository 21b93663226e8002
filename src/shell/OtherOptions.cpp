/*
 * Converts the song-related options between three forms: keys of an INI file, the values a page
 * shows, and the options of a render run. ReadOtherOptions limits most numbers as they come in and
 * WriteOtherOptions stores them in the same encodings, so the two must change together.
 * FadeOutSec2BBT turns a fade length in seconds into a start tick and a sample count by walking
 * the merged event list, and its result has to be ready before ApplyToRun. Helpers build the
 * sample rate list and extract the samples of a metronome sound.
 */
#include "shell/OtherOptions.h"

#include "platform/IniFile.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace shell {

namespace {

// Six steps double the gain: position 6 gives about 2.0 and position -6 about 0.5.
constexpr double kVolumeStep = 1.122462048;
constexpr std::string_view kOptions = "Options";
constexpr std::string_view kArrangement = "Arrangement";
constexpr std::string_view kMetronome = "Metronome";

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Text that is no number counts as 0, so it sorts before positive rates and falls below
// kMinSampleRate when a list is built.
int RateOrZero(std::string_view text)
{
    return ParseRate(text).value_or(0);
}

void SortByRate(std::vector<std::string>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return RateOrZero(a) < RateOrZero(b);
    });
}

bool Contains(const std::vector<std::string>& entries, std::string_view text)
{
    return std::find(entries.begin(), entries.end(), text) != entries.end();
}

// "Note Cut Short Time 1" (ms), else the older float seconds; nullopt when the file has neither.
std::optional<int> CutShortTime(const platform::MemIniFile& file)
{
    if (file.ValueExists(kOptions, keys::NoteCutShortTime1.key))
        return file.ReadInteger(kOptions, keys::NoteCutShortTime1.key, 25);
    // The default is a float's bit pattern like the stored value: 1014350479 becomes 15 ms, which
    // ApplyCutShort raises to 25.
    if (file.ValueExists(kOptions, keys::NoteCutShortTimeLegacy.key))
        return LegacyCutShortMs(file.ReadInteger(kOptions, keys::NoteCutShortTimeLegacy.key, 1014350479));
    return std::nullopt;
}

// One number carries both the switch and the time: 200 means on with 200 ms, -200 means off with
// 200 ms remembered. 0 means off with 25 ms.
void ApplyCutShort(int time, OtherOptionsValues& v)
{
    v.cutShort = time > 0;
    // The absolute value of INT32_MIN does not fit an int, so it is replaced by the upper limit
    // the clamp would give anyway.
    const int magnitude = time == INT32_MIN ? 975 : std::abs(time);
    v.cutShortMs = std::clamp(magnitude, 25, 975);
}

// Does no bounds check; the caller must know that four bytes exist from at onwards.
uint32_t Le32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool IdAt(std::span<const uint8_t> b, size_t at, const char* id)
{
    return at + 4 <= b.size() && std::memcmp(b.data() + at, id, 4) == 0;
}

// The limits come before the cast because converting a double outside the range of uint32_t is
// undefined.
uint32_t RoundToU32(double x)
{
    const double r = std::nearbyint(x);
    return r <= 0 ? 0u : r >= 4294967295.0 ? 4294967295u : uint32_t(r);
}

bool IsTempo(const engine::EventRec& e)
{
    return e.Ctrl == song::evMeta && e.Note == song::metaTempo;
}

// Running totals of samples at each entry of the list, gaps counted at the tempo in force.
std::vector<double> RunningSamples(const FadeInput& in)
{
    const engine::TEventArray& list = *in.events;
    std::vector<double> total(list.size(), 0.0);
    const int32_t ppqn = in.ppqn > 0 ? in.ppqn : 96;
    // Tempo is in microseconds per quarter note. With 96 ticks per quarter, 44100 Hz and tempo
    // 500000, a tick lasts 229.6875 samples and a quarter 22050. A tempo factor of 2 halves that
    // to 11025.
    const double perTick = 1e-6 / ppqn * in.sampleRate;
    double spt = (in.firstTempo > 0 ? in.firstTempo : 500000) * perTick;
    const double factor = in.tempoFactor > 0 && in.tempoFactor != 1.0 ? 1.0 / in.tempoFactor : 1.0;
    double sum = 0;
    // Entry 0 stays at total 0 and its own tempo is not looked at; firstTempo stands for it.
    for (size_t i = 1; i < list.size(); ++i) {
        const engine::EventRec& e = list[i];
        if (IsTempo(e) && e.Tempo() > 0) spt = e.Tempo() * perTick;
        // The ticks are unsigned, so the comparison keeps an entry that is not later than its
        // predecessor from wrapping to a huge gap.
        if (e.Start > list[i - 1].Start) sum += double(e.Start - list[i - 1].Start) * spt * factor;
        total[i] = sum;
    }
    return total;
}

// The running total at the first entry at or after `tick`; the last total when none is.
double TotalAtTick(const engine::TEventArray& list, const std::vector<double>& total, uint32_t tick)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Start >= tick) return total[i];
    return total.empty() ? 0.0 : total.back();
}

} // namespace

std::optional<int> ParseRate(std::string_view text)
{
    text = Trimmed(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole trimmed text: " 48000 " gives 48000, while "48000 Hz",
    // "+48000" and a value too large for int give nullopt. A negative number does parse, so
    // callers check the range themselves.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

int SamplesPerSec(std::string_view boxText)
{
    const std::optional<int> rate = ParseRate(boxText);
    return rate && *rate > 0 ? *rate : 44100;
}

SampleRateList BuildSampleRateList(std::string_view ratesText, std::string_view chosenText)
{
    SampleRateList out;
    size_t start = 0;
    // The <= gives one more pass after a trailing comma or for an empty text. That pass sees an
    // empty entry, whose rate 0 is dropped, and then start lies past the end.
    while (start <= ratesText.size()) {
        size_t comma = ratesText.find(',', start);
        if (comma == std::string_view::npos) comma = ratesText.size();
        std::string_view entry = ratesText.substr(start, comma - start);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        const int rate = RateOrZero(entry);
        if (rate >= kMinSampleRate && rate <= kMaxSampleRate && !Contains(out.entries, entry))
            out.entries.emplace_back(entry);
        start = comma + 1;
    }
    const std::optional<int> chosen = ParseRate(chosenText);
    // The chosen rate is rewritten from its number, so "048000" matches the entry "48000". It is
    // not held to the range limits: 300000 would be added to the list and selected.
    const std::string chosenEntry = std::to_string(chosen.value_or(44100));
    if (!Contains(out.entries, "44100")) out.entries.emplace_back("44100");
    if (!Contains(out.entries, chosenEntry)) out.entries.push_back(chosenEntry);
    SortByRate(out.entries);
    // The index is looked up only after sorting, since sorting moves the entries.
    for (size_t i = 0; i < out.entries.size(); ++i)
        if (out.entries[i] == chosenEntry) out.selected = int(i);
    return out;
}

void AddSampleRate(std::vector<std::string>& entries, const std::string& text)
{
    if (Contains(entries, text)) return;
    entries.push_back(text);
    SortByRate(entries);
}

std::string JoinRates(const std::vector<std::string>& entries)
{
    std::string out;
    for (const std::string& e : entries) {
        if (!out.empty()) out += ',';
        out += e;
    }
    return out;
}

double VolumeFactor(int position)
{
    return std::pow(kVolumeStep, double(position));
}

std::string VolumeFactorText(int position)
{
    return song::Fmt("%.2f x", VolumeFactor(position));
}

// For example, the bits of 0.1f give 100. Infinity and NaN cannot be rounded to an int and give
// 25, the shortest time.
int LegacyCutShortMs(int32_t floatBits)
{
    float seconds = 0;
    std::memcpy(&seconds, &floatBits, sizeof seconds);
    if (!std::isfinite(seconds)) return 25;
    return song::RoundToInt(double(seconds) * 1000.0);
}

void ReadOtherOptions(const platform::MemIniFile& file, OptionsFile kind, OtherOptionsValues& v,
                      const platform::MemIniFile* settingsFallback)
{
    const bool arrangement = kind == OptionsFile::Arrangement;
    const std::string rate = file.ReadString(kOptions, keys::OutputSampleRate.key, "44100");
    // v.sampleRates must be filled before this call, because a stored rate is accepted only if the
    // list holds exactly that text.
    v.sampleRate = Contains(v.sampleRates, rate) ? rate : "44100";

    v.velToLpFc = std::clamp(file.ReadInteger(kArrangement, keys::VelToLpFc.key, 0), 0, 1);
    // The file holds tenths of a second: 25 reads as 2.5, and a negative number reads as no fade.
    v.fadeSeconds = std::max(0, file.ReadInteger(kArrangement, keys::MidiFadeOut.key, 0)) / 10.0;
    v.midiFadeOut = file.ReadBool(kArrangement, keys::MidiFadeOutUse.key, false);
    v.initialSilence = std::clamp(file.ReadInteger(kArrangement, keys::InitialSilence.key, 0), 0, 100);

    v.outputVolume =
        std::clamp(file.ReadInteger(kOptions, keys::OutputVolumeAdjustment.key, v.outputVolume), -12, 12);
    v.useAudigyHolds = file.ReadBool(kOptions, keys::UseSbLiveEnvLimits.key, v.useAudigyHolds);

    v.metronome = file.ReadBool(kMetronome, keys::MetronomeStatus.key, false);
    v.metronomeVolume = std::clamp(file.ReadInteger(kMetronome, keys::MetronomeVolume.key, 5), 0, 10);
    v.metronomeInEmptyBars = file.ReadBool(kMetronome, keys::MetronomeInEmptyBarsOnly.key, false);
    v.metronomeToFile = file.ReadBool(kMetronome, keys::MetronomeWriteToFile.key, false);
    v.metronomeFirstOnly = file.ReadBool(kMetronome, keys::MetronomeInFirstEmptyBarsOnly.key, false);
    // The first-only choice implies the empty-bars choice, whatever the file says about the
    // latter.
    if (v.metronomeFirstOnly) v.metronomeInEmptyBars = true;

    const std::string_view tuningSection = arrangement ? kArrangement : kOptions;
    const std::string scale = file.ReadString(tuningSection, keys::TuningScale.key, "");
    // A missing scale means different things: in an arrangement it selects the first list entry,
    // while in the settings file it leaves v's scale as it was.
    if (!scale.empty()) {
        v.tuningScale = scale;
        v.firstScaleChosen = false;
    } else if (arrangement) {
        v.tuningScale.clear();
        v.firstScaleChosen = true;
    }
    v.tuningRootKey = ReadTuningRootKey(file, tuningSection);

    v.overlapMode = std::clamp(file.ReadInteger(kOptions, keys::NewNoteTurnsOff.key, 0), 0, 2);
    std::optional<int> time = CutShortTime(file);
    if (!time && arrangement && settingsFallback) {
        song::ods("get from INIFILEX");
        time = CutShortTime(*settingsFallback);
    }
    // With no time in either file, v keeps its switch and its milliseconds.
    if (time) ApplyCutShort(*time, v);
}

void WriteOtherOptions(platform::MemIniFile& file, OptionsFile kind, OtherOptionsValues& v)
{
    const std::string_view tuningSection = kind == OptionsFile::Arrangement ? kArrangement : kOptions;
    file.WriteInteger(kOptions, keys::NewNoteTurnsOff.key, v.overlapMode);
    // Deleting the key records the first entry, since an arrangement without the key is read back
    // that way.
    if (v.firstScaleChosen || v.tuningScale.empty())
        file.DeleteKey(tuningSection, keys::TuningScale.key);
    else
        file.WriteString(tuningSection, keys::TuningScale.key, v.tuningScale);
    file.WriteInteger(tuningSection, keys::TuningRootKey.key, v.tuningRootKey);
    file.WriteString(kOptions, keys::OutputSampleRates.key, JoinRates(v.sampleRates));
    // This also changes the caller's values, so v afterwards holds the rate that was written.
    if (!ParseRate(v.sampleRate)) v.sampleRate = "44100";
    file.WriteString(kOptions, keys::OutputSampleRate.key, v.sampleRate);
    file.WriteInteger(kOptions, keys::OutputVolumeAdjustment.key, v.outputVolume);
    // The sign stores the switch, the counterpart of ApplyCutShort, so switching off does not lose
    // the time.
    file.WriteInteger(kOptions, keys::NoteCutShortTime1.key, v.cutShort ? v.cutShortMs : -v.cutShortMs);
    file.WriteBool(kOptions, keys::UseSbLiveEnvLimits.key, v.useAudigyHolds);
    file.WriteBool(kMetronome, keys::MetronomeStatus.key, v.metronome);
    file.WriteInteger(kMetronome, keys::MetronomeVolume.key, v.metronomeVolume);
    file.WriteBool(kMetronome, keys::MetronomeInEmptyBarsOnly.key, v.metronomeInEmptyBars);
    file.WriteBool(kMetronome, keys::MetronomeWriteToFile.key, v.metronomeToFile);
    file.WriteBool(kMetronome, keys::MetronomeInFirstEmptyBarsOnly.key, v.metronomeFirstOnly);
    file.WriteInteger(kArrangement, keys::InitialSilence.key, song::RoundToInt(v.initialSilence));
    file.WriteInteger(kArrangement, keys::MidiFadeOut.key, song::RoundToInt(v.fadeSeconds * 10));
    file.WriteBool(kArrangement, keys::MidiFadeOutUse.key, v.midiFadeOut);
    file.WriteInteger(kArrangement, keys::VelToLpFc.key, v.velToLpFc);
}

std::optional<std::vector<float>> ParseMetronomeWave(std::span<const uint8_t> bytes)
{
    // 20 bytes are the 12-byte RIFF header and one 8-byte chunk header, the least the walk below
    // can use.
    if (bytes.size() < 20 || !IdAt(bytes, 0, "RIFF") || !IdAt(bytes, 8, "WAVE")) return std::nullopt;
    // The format chunk: found by walking the chunks from the first.
    size_t pos = 12;
    while (pos + 8 <= bytes.size() && !IdAt(bytes, pos, "fmt "))
        pos += 8 + size_t(Le32(bytes, pos + 4));
    // Room is needed for the chunk header and 16 format bytes. A walk that ran out without finding
    // "fmt " also ends here, as fewer than 8 bytes were left.
    if (pos + 24 > bytes.size()) return std::nullopt;
    const uint32_t fmtSize = Le32(bytes, pos + 4);
    const uint16_t tag = uint16_t(bytes[pos + 8] | bytes[pos + 9] << 8);
    const uint16_t bits = uint16_t(bytes[pos + 22] | bytes[pos + 23] << 8);
    // Only uncompressed PCM (tag 1) with 16 bits passes. Channel count and sample rate are not
    // read, so stereo samples would come out interleaved.
    if (tag != 1 || bits != 16 || fmtSize < 16) return std::nullopt;
    pos += 8 + size_t(fmtSize);
    while (pos + 8 <= bytes.size()) {
        if (IdAt(bytes, pos, "data")) {
            const size_t available = bytes.size() - (pos + 8);
            // A size larger than the rest of the file is cut to what is there, and the division by
            // 2 drops an odd last byte.
            const size_t size = std::min<size_t>(Le32(bytes, pos + 4), available);
            std::vector<float> wave(size / 2);
            for (size_t i = 0; i < wave.size(); ++i) {
                const size_t at = pos + 8 + 2 * i;
                // The cast to int16_t restores the sign. Values stay in -32768..32767 and are not
                // scaled to 1.0.
                wave[i] = float(int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8)));
            }
            if (wave.empty()) return std::nullopt;
            return wave;
        }
        if (IdAt(bytes, pos, "smpl") || IdAt(bytes, pos, "loop") || IdAt(bytes, pos, "fact"))
            pos += 8 + size_t(Le32(bytes, pos + 4));
        else
            pos += 4;
    }
    return std::nullopt;
}

// Works backwards from the end of playback: o is the end in samples, h the fade length and r the
// fade start. At 44100 Hz, a 441000-sample song with a 2 second fade has h = 88200 and r = 352800,
// and the fade starts at the first entry whose total reaches r.
FadeResult FadeOutSec2BBT(const FadeInput& in)
{
    FadeResult out;
    if (in.fadeSeconds <= 0 || !in.events || in.events->empty()) return out;
    const engine::TEventArray& list = *in.events;
    const std::vector<double> total = RunningSamples(in);
    // Without the song's length the walk gives it, at the same rate and tempo factor.
    double o = in.songLengthSamples > 0 ? double(in.songLengthSamples) : total.back();
    if (in.playStopTick != 0) o = TotalAtTick(list, total, in.playStopTick);
    const double h = in.sampleRate * in.fadeSeconds;
    double r = o - h;
    out.computed = true;
    if (r > 0) {
        // The fade never starts before the play range does.
        r = std::max(r, TotalAtTick(list, total, in.playStartTick));
        // Stands when no entry reaches r, for instance when the given song length exceeds the
        // walk's total.
        out.startTick = list.back().Start;
        for (size_t i = 0; i < list.size(); ++i)
            if (total[i] + 0.5 >= r) { // within half a sample: rounding of the running sum
                out.startTick = list[i].Start;
                break;
            }
        out.fadeSamples = RoundToU32(o - r);
        out.shown = FadeResult::Shown::FadeStart;
    } else {
        // The fade is at least as long as the music, so it covers everything from tick 0: an end
        // at 44100 samples with a fade of 88200 gives 44100.
        out.startTick = 0;
        out.fadeSamples = RoundToU32(o);
        out.shown = FadeResult::Shown::SongStart;
    }
    return out;
}

void ApplyToRun(const OtherOptionsValues& v, const FadeResult& fade, engine::RenderOptions& o)
{
    o.sampleRate = uint32_t(SamplesPerSec(v.sampleRate));
    o.initialSilenceBeats = std::clamp(v.initialSilence, 0.0, 100.0);
    o.metronome = v.metronome;
    o.metronomeVolumeIndex = v.metronomeVolume;
    o.metronomeInEmptyBars = v.metronomeInEmptyBars;
    o.metronomeFirstOnly = v.metronomeFirstOnly;
    o.metronomeToFile = v.metronomeToFile;
    o.overlappingNotes = v.overlapMode;
    // Cutting short applies only in mode 1, where a new note turns the old one off; the stored
    // switch is ignored in the other modes.
    o.cutShort = v.overlapMode == 1 && v.cutShort;
    o.cutShortMs = v.cutShortMs;
    o.outputVolume = v.outputVolume;
    o.useAudigyHolds = v.useAudigyHolds;
    o.velToLpfConcave = v.velToLpFc == 1;
    // A fade without samples is switched off here, so a default FadeResult disables it even if the
    // user turned it on.
    o.midiFadeOut = v.midiFadeOut && fade.fadeSamples > 0;
    o.midiFadeOutSamples = fade.fadeSamples;
    o.fadeStartTick = fade.startTick;
}

} // namespace shell
