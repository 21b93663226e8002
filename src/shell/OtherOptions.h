#pragma once
// The options that belong to a song as much as to the program (the "Other options" page): output
// sample rate, main output volume, envelope scheme, metronome, overlapping notes, initial silence,
// MIDI fade-out and the velocity-to-filter curve. One reader and one writer keep the same set of
// keys in the settings file or in an arrangement; the values then fill every run's options.
//
//   OtherOptionsValues v;                          // what the page shows
//   ReadOtherOptions(arr, OptionsFile::Arrangement, v, &settings);
//   WriteOtherOptions(settings, OptionsFile::Settings, v); settings.UpdateFile();
//   ApplyToRun(v, fade, options);                   // a run's engine::RenderOptions
#include "engine/PlayList.h"
#include "engine/RenderHost.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

enum class OptionsFile { Settings, Arrangement };

struct OtherOptionsValues
{
    std::vector<std::string> sampleRates{"11025", "22050", "44100", "48000", "96000", "192000"};
    std::string sampleRate = "44100"; // the text of the rate box
    int outputVolume = 0;             // slider -12..12
    bool useAudigyHolds = true;
    bool metronome = false;
    int metronomeVolume = 5; // list index: 0 "OFF", 1..10 tenths
    bool metronomeInEmptyBars = false;
    bool metronomeToFile = false;
    bool metronomeFirstOnly = false;
    int overlapMode = 0; // 0 play both, 1 the new note turns the old one off, 2 combine
    bool cutShort = true;
    int cutShortMs = 25;       // 25..975 in steps of 25
    double initialSilence = 0; // beats
    bool midiFadeOut = false;
    double fadeSeconds = 0;
    int velToLpFc = 0;       // 0 linear, 1 concave
    std::string tuningScale; // empty: the scale list stays as it is
    int tuningRootKey = 0;
    bool firstScaleChosen = true; // the scale list's first entry: "Tuning scale" is deleted
};

inline constexpr std::string_view kDefaultSampleRates = "11025,22050,44100,48000,96000,192000";
inline constexpr int kMinSampleRate = 5000;
inline constexpr int kMaxSampleRate = 192000;

// The rate in a box's text; nullopt when the text is not a whole number.
std::optional<int> ParseRate(std::string_view text);
// samplesPerSec: the number in the box, 44100 when it is none or not above 0.
int SamplesPerSec(std::string_view boxText);

struct SampleRateList
{
    std::vector<std::string> entries;
    int selected = -1;
};
// The list from "Output sample rates" (split at commas, entries outside 5000..192000 dropped),
// with "44100" and the chosen rate added when missing, sorted by value; the chosen rate selected.
SampleRateList BuildSampleRateList(std::string_view ratesText, std::string_view chosenText);
// Adds a typed rate to the list when it is not there yet and re-sorts it.
void AddSampleRate(std::vector<std::string>& entries, const std::string& text);
std::string JoinRates(const std::vector<std::string>& entries);

// The output gain of a slider position: 1.122462048 ^ position (-12 = 0.25, +12 = 4.0).
double VolumeFactor(int position);
// "%f x" with two decimals.
std::string VolumeFactorText(int position);

// Reads the set. An arrangement holds the tuning keys in [Arrangement]; one without either
// cut-short key takes the time from settingsFallback. Values without a key keep what v holds.
void ReadOtherOptions(const platform::MemIniFile& file, OptionsFile kind, OtherOptionsValues& v,
                      const platform::MemIniFile* settingsFallback = nullptr);
// Writes the set in its fixed order (the caller saves the file). A rate box without a number is
// first set to "44100".
void WriteOtherOptions(platform::MemIniFile& file, OptionsFile kind, OtherOptionsValues& v);

// The older cut-short key: seconds as the bits of a 32-bit float, to whole milliseconds.
int LegacyCutShortMs(int32_t floatBits);

// The click sound: the 16-bit samples of the data chunk that follows the format chunk of a RIFF
// WAVE file ("smpl", "loop" and "fact" chunks skipped by their size, anything else 4 bytes at a
// time); nullopt when the file holds no such data.
std::optional<std::vector<float>> ParseMetronomeWave(std::span<const uint8_t> bytes);

// Where the MIDI fade-out starts and how long it lasts.
struct FadeInput
{
    const engine::TEventArray* events = nullptr; // the merged song, first entry a start entry
    int32_t firstTempo = 500000;
    int32_t ppqn = 96;
    int sampleRate = 44100;
    double tempoFactor = 1.0;
    uint32_t songLengthSamples = 0; // 0: the length the walk of the list gives
    uint32_t playStartTick = 0;
    uint32_t playStopTick = 0; // 0: the song's end
    double fadeSeconds = 0;
};
struct FadeResult
{
    uint32_t fadeSamples = 0; // MidiFadeOutSamples
    uint32_t startTick = 0;   // BBTPos
    // What the position boxes show: the song's end, the fade start, or bar 1 beat 1 tick 0.
    enum class Shown { SongEnd, FadeStart, SongStart } shown = Shown::SongEnd;
    bool computed = false; // false: nothing but the song's end (no fade or no events)
};
FadeResult FadeOutSec2BBT(const FadeInput& in);

// A run's options from the page.
void ApplyToRun(const OtherOptionsValues& v, const FadeResult& fade, engine::RenderOptions& o);

} // namespace shell
