#pragma once
// The play list of a song run: every playing track's events merged in time order, with a marker
// at every beat, a closing tail and an end marker. Built once before the engine thread starts and
// then read by index.
#include "song/TrackTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace song {
class TMidiIO;
}

namespace engine {

struct WNoteWaveRec;

// Kinds of play-list entries besides the MIDI status kinds 0x80..0xFF.
enum : uint8_t { evRemoved = 0, evBeat = 0xF5, evEnd = 0xF6 };

struct EventRec
{
    uint32_t Start = 0;          // ticks from the start (after the initial-silence shift)
    WNoteWaveRec* WTR = nullptr; // the note's voices between building them and starting them
    uint8_t Vel = 0;
    uint8_t Note = 0;
    uint8_t Note0 = 0;
    uint8_t Ctrl = 0;
    uint8_t Track = 1;
    int8_t Transpose = 0;
    int8_t aChnl = -1; // the track's channel; -1 touches no channel state
    bool UseVSTI = false;
    bool Silent = false;
    bool Combined = false;
    uint32_t ENr = 0;   // index in the track; the bar number of a beat marker
    int32_t Pointr = 0; // the event's value; tempo of a tempo event; beat number

    int32_t Tempo() const { return Pointr; }
};
using TEventArray = std::vector<EventRec>;

// A channel the engine keeps state for (0..31).
inline bool HasChannel(int ch)
{
    return ch >= 0 && ch < 32;
}

// A note-off entry, a note-on with velocity 0 included.
inline bool IsNoteOff(const EventRec& e)
{
    return e.Ctrl == 0x80 || (e.Ctrl == 0x90 && e.Vel == 0);
}

// The mid-song fade-out.
struct TFadeOutNow
{
    int32_t EventIx = -1;
    float MainVol = 1;
    uint16_t Ctr = 0;
    uint16_t Ctr0 = 0;
    uint16_t Ix = 0;
    bool Use = false;
    std::vector<float> Vols;
};

// Options the build reads (snapshots of the windows' controls).
struct PlayListOptions
{
    double initialSilenceBeats = 0; // 0..100
    bool metronomeInEmptyBars = false;
    bool metronomeFirstOnly = false;
    int overlappingNotes = 0; // 0, 1, 2 (2 = combine)
    bool midiFadeOut = false;
    uint32_t midiFadeOutSamples = 0;
    uint32_t fadeStartTick = 0;
    int defBankCC = 0; // 0 = CC 0 selects the bank, 1 = CC 32
    uint32_t sampleRate = 44100;
    float outputGain = 1;
    float samplesPerTickFactor = 0; // samples per tick per microsecond of tempo
    float samplesPerTick = 0;       // at the first tempo
};

// A lyric as the lyrics window shows it: its text index in the MIDI file object, the text shown
// and whether it starts a new line.
struct LyricText
{
    int32_t textIndex = 0;
    std::string text;
    bool newLine = false;
};

// The text a lyric or text event shows, empty when it shows nothing: texts starting with "@" or
// "%" are not lyrics; a blank before a line marker goes, and a leading marker ("/", "\", "<", ">")
// becomes newLine.
std::string LyricDisplayText(std::string_view text, bool& newLine);
// The text the follower marks when the lyric is sung (the text shown; a lone blank marks nothing).
std::string LyricMarkText(std::string_view text);

// The lyrics window as the engine fills and empties it (GUI thread only).
class LyricsDisplay
{
  public:
    virtual ~LyricsDisplay() = default;
    // Empties the text; the colour boxes can be changed again.
    virtual void Clear() = 0;
    // Shows a song's lyrics: the colour boxes are disabled, the lyrics appended, the view at the start.
    virtual void Prepare(const std::vector<LyricText>& lyrics) = 0;
};
// The program's lyrics window, or nullptr.
LyricsDisplay* Lyrics();
void SetLyricsDisplay(LyricsDisplay* display);

// What the build produces besides the list.
struct PlayListResult
{
    TEventArray events;
    int32_t LastEvent = -1; // index of the end marker
    uint32_t TotNumNotes = 0;
    int32_t polyphony = 0;
    uint32_t LastNoteOffTime = 0;
    uint32_t initialSilence = 0; // ticks
    int32_t LastBarWhen = 0;
    int32_t firstNoteTick = -1;
    std::array<bool, 32> ChannelHasNoteData{};
    std::array<banks::RPresetData*, 32> Presets{};
    TFadeOutNow MidiFadeOutNow;
    std::vector<uint16_t> savedCurrProg; // per track before the build (index = track)
    std::vector<LyricText> lyrics;       // texts of the lyrics track, in play order
};

// Called for every sounding note-on on a sample-played channel: loads the samples the note will
// use (the note start in test mode). Returns the entry's transposition.
using PreloadNote =
    std::function<void(EventRec& entry, banks::RPresetData* preset, int8_t transpose, float fineTune)>;

// The preset of a track's program entry; makes the entry the track's current one.
banks::RPresetData* StartFindPreset(int track, int progIndex);

// Builds the play list from song::Tracks and the MIDI file object. False ("Nothing to play!")
// when no note sounds. The track data is shifted by the initial silence (undo with
// ShiftTrackTimes(-result.initialSilence)).
bool BuildPlayList(const PlayListOptions& options, const song::TMidiIO& midi, const PreloadNote& preload,
                   PlayListResult& result);

// Adds delta ticks to every event of every track.
void ShiftTrackTimes(int64_t delta);

// The passes over the list (exposed for tests).
void MarkSilentBeats(TEventArray& list, int32_t count, uint32_t lastNoteTick, bool firstOnly);
void LegatoAnalysis(TEventArray& list, int32_t count, int32_t ppqn);
void CombineNotes(TEventArray& list, int32_t count);
void GetMidfadeEvent(const PlayListOptions& options, const TEventArray& list, int32_t lastEvent,
                     TFadeOutNow& fade);

// Where a repeated range starts again: the first entry at or after runStartTick, past the
// note-offs there (never beyond lastEvent). The engine and the follower both loop back to it.
int32_t LoopStartEntry(const TEventArray& list, int32_t lastEvent, uint32_t runStartTick);

// Denominator exponent of a time-signature event's value.
int TimeSigDenominatorExp(int32_t pointr);

} // namespace engine
