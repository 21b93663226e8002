/*
 * Gathers what a song run needs into SongRunValues and turns that into the engine's render
 * options. The values come either from registered fillers, through FillSongRunValues, or from the
 * settings and arrangement files, through ReadSongRunValues; SongRunOptions then maps them without
 * changing them. Range, length and fade are worked out from the globals of the open song (its
 * markers, MidiIO, tempo), so the song has to be loaded before these functions are called. The
 * list of fillers is shared state without a lock.
 */
#include "shell/SongRun.h"

#include "banks/PresetLists.h"
#include "mainwindow/RunOptions.h"
#include "mainwindow/TrackTexts.h"
#include "platform/IniFile.h"
#include "playback/Automation.h"
#include "playback/PlayRange.h"
#include "playback/SongTimes.h"
#include "playback/Volumes.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#include "shell/SettingsKeys.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace shell {

namespace {


// The first marker with this name wins. An unknown name gives 0, which SongRunRange takes as the
// song's start for a start marker and as no stop for a stop marker.
uint32_t MarkerTick(const song::MarkerList& list, const std::string& name)
{
    for (const song::MarkerItem& m : list.Items)
        if (m.Text == name) return static_cast<uint32_t>(std::max(m.When, 0));
    return 0;
}

std::vector<engine::AutomationPoint> NoPoints()
{
    return {};
}

std::vector<std::pair<int, SongRunFiller>>& Fillers()
{
    // Created at the first call, so a filler can be registered while other static objects are
    // still being set up.
    static std::vector<std::pair<int, SongRunFiller>> fillers;
    return fillers;
}

} // namespace

int AddSongRunFiller(SongRunFiller filler)
{
    // Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer
    // filler.
    static int next = 0;
    Fillers().emplace_back(++next, std::move(filler));
    return next;
}

void RemoveSongRunFiller(int id)
{
    std::erase_if(Fillers(), [id](const auto& f) { return f.first == id; });
}

// Fillers run in the order they were added, so the later one prevails where two set the same
// value. One removed during the pass still gets its call, and one added waits for the next pass.
void FillSongRunValues(SongRunValues& v)
{
    const auto fillers = Fillers(); // a filler may add or remove fillers
    for (const auto& f : fillers)
        f.second(v);
}

std::pair<uint32_t, uint32_t> SongRunRange(const mainwindow::ArrangementValues& v)
{
    if (v.useMarkers) {
        const uint32_t start = MarkerTick(song::StartMarkers, v.startMarker);
        const uint32_t stop = MarkerTick(song::StopMarkers, v.stopMarker);
        return {start, stop > start ? stop : 0}; // a stop at or before the start is the song's end
    }
    // The rows are kept within the song's bars; without a stop the row shows the song's end.
    int lastBar = 32767, lastBeat = song::OpenSongBeatsOf(1);
    // Without a loaded song the wide defaults stay, and the rows are then limited only by 32767
    // bars.
    if (song::MidiIO && song::NumTracks > 0 && v.bpmFactor > 0) {
        const playback::SongLength length = playback::GetSongLength(nullptr, 0, {v.bpmFactor, 44100});
        if (length.samples > 0) {
            lastBar = length.bar;
            lastBeat = std::max(1, int(length.beat));
        }
    }
    // The stop row begins at bar 2, so even a song of one bar gets a stopMax of 2. The lower
    // limits also keep std::clamp valid, which needs its minimum not to exceed its maximum.
    const int startMax = std::max(1, lastBar), stopMax = std::max(2, lastBar);
    playback::BarBeatTick start, stop;
    start.bar = std::clamp(v.startBarBeat ? v.startBarBeat->first : 1, 1, startMax);
    // The bar must be settled first, because the number of beats allowed depends on the bar after
    // clamping.
    start.beat = std::clamp(v.startBarBeat ? v.startBarBeat->second : 1, 1, song::OpenSongBeatsOf(start.bar));
    if (v.stopBarBeat) {
        stop.bar = std::clamp(v.stopBarBeat->first, 2, stopMax);
        stop.beat = std::clamp(v.stopBarBeat->second, 1, song::OpenSongBeatsOf(stop.bar));
    } else {
        stop.bar = stopMax;
        stop.beat = lastBeat;
    }
    return playback::RangeTicks(start, stop, playback::SongEnd{INT32_MAX, INT32_MAX}, song::OpenSongTickOf);
}

FadeResult SongFadeOut(double fadeSeconds, int sampleRate, double tempoFactor, uint32_t playStartTick,
                       uint32_t playStopTick)
{
    // Declared outside the if because in.events points to it until FadeOutSec2BBT has returned.
    engine::TEventArray list;
    FadeInput in;
    in.fadeSeconds = fadeSeconds;
    // With no fade or no song the event list is not built, and FadeOutSec2BBT gets only the
    // seconds.
    if (fadeSeconds > 0 && song::MidiIO && song::NumTracks > 0) {
        playback::GetEventArray(list);
        in.events = &list;
        in.firstTempo = song::FirstTempo.load();
        in.ppqn = song::MidiIO->PPQN;
        in.sampleRate = sampleRate;
        in.tempoFactor = tempoFactor;
        in.songLengthSamples = 0; // the length at the output rate, from the same walk
        in.playStartTick = playStartTick;
        in.playStopTick = playStopTick;
    }
    return FadeOutSec2BBT(in);
}

mainwindow::TuningCents ScaleCents(const mainwindow::TuningScalesFile& file, const std::string& scale,
                                   int root)
{
    mainwindow::TuningCents cents{};
    const std::string value = file.Value(scale);
    // A scale that is missing or empty leaves all cents at zero, which is equal temperament. The
    // key note is held to the twelve notes of an octave, so a root of 14 counts as 11.
    if (!value.empty()) mainwindow::ApplyScaleValue(value, std::clamp(root, 0, 11), cents);
    return cents;
}

engine::RenderOptions SongRunOptions(const SongRunValues& v)
{
    engine::RenderOptions o;
    // Whole-song values: range, loop, tempo factor, master volumes and voice limit.
    mainwindow::ArrWindowValues song;
    song.values = v.song;
    mainwindow::ApplyToRun(song, o);
    // A range already in v, such as the one the panel shows, wins over the one derived from the
    // song. This comes after ApplyToRun so that it has the last word on both ticks.
    std::tie(o.playStartTick, o.playStopTick) = v.range ? *v.range : SongRunRange(v.song);
    // The lanes replay on the volume scale the panel shows.
    const auto lane = [](const std::vector<mainwindow::AutoPoint>& points) {
        playback::TAutoParArr l;
        l.reserve(points.size());
        // Negative times become 0; cast directly, -5 would wrap to 4294967291 and land far behind
        // the song.
        for (const mainwindow::AutoPoint& p : points)
            l.push_back({uint32_t(std::max(p.When, 0)), p.IValue, p.SValue});
        return l;
    };
    const int scale = playback::ValidScale(v.volumeScale);
    // The points are stored on the scale they were recorded with, volAutoScale, and are converted
    // here to the scale of this run. With replay off the run gets an empty lane.
    o.volAutoL = v.replayVolumeLanes
                     ? playback::VolumeReplay(lane(v.song.volAutoL), v.song.volAutoScale, scale)
                     : NoPoints();
    o.volAutoR = v.replayVolumeLanes
                     ? playback::VolumeReplay(lane(v.song.volAutoR), v.song.volAutoScale, scale)
                     : NoPoints();
    o.bpmAuto = v.replayTempoLane ? playback::FactorReplay(lane(v.song.bpmAuto)) : NoPoints();
    o.scaleTuning = v.tuning;
    // The other-options page.
    ApplyToRun(v.other, v.fade, o);
    // The settings window.
    o.useMultiCores = v.useMultiCores;
    o.channelNumbersFromOne = v.channelNumbersFromOne;
    o.audioOutputPort = v.audioOutputPort;
    // The save dialog.
    o.outAudioFileName = v.output.file;
    o.audioFileType = v.output.audioFileType;
    o.wavBitDepth = v.output.wavBitDepth;
    o.bitRateItem = v.output.bitRateItem;
    o.vbrPreset = v.output.vbrPreset;
    o.separateChannelFiles = v.output.separateChannelFiles;
    o.longChannelFileNames = v.output.longChannelFileNames;
    o.fileVolume = v.output.fileVolume;
    return o;
}

SongRunValues ReadSongRunValues(const std::string& settingsFile, const mainwindow::ArrangementValues& song,
                                const std::vector<std::string>& tuningFolders)
{
    SongRunValues v;
    v.song = song;
    // Stored now so that the fade below and the later SongRunOptions call work with the same
    // range.
    v.range = SongRunRange(song);
    v.volumeScale = song.logVolMode;
    const platform::MemIniFile settings(settingsFile);
    ReadOtherOptions(settings, OptionsFile::Settings, v.other);
    // The settings were read first and the arrangement is read over them into the same values, so
    // this order decides which one prevails.
    if (song.fromArrangement && !mainwindow::SongFiles.ArrFilename.empty()) {
        const platform::MemIniFile arr(mainwindow::SongFiles.ArrFilename);
        ReadOtherOptions(arr, OptionsFile::Arrangement, v.other, &settings);
    }
    // Needs the merged options and the range, so it cannot move further up. Zero seconds stands
    // for a fade that is switched off.
    v.fade = SongFadeOut(v.other.midiFadeOut ? v.other.fadeSeconds : 0.0, SamplesPerSec(v.other.sampleRate),
                         song.bpmFactor, v.range->first, v.range->second);
    // An arrangement names its scale and key note; other songs get the settings' default.
    const mainwindow::TuningScalesFile scales(tuningFolders,
                                              tuningFolders.empty() ? std::string() : tuningFolders[0]);
    // An arrangement uses its own scale even when it names none, and does not fall back to the
    // default. For other songs without a stored default the tuning stays at zero cents.
    if (song.fromArrangement)
        v.tuning = ScaleCents(scales, song.tuningScale, song.tuningRootKey);
    else if (settings.ValueExists(keys::DefaultTuningScale.section, keys::DefaultTuningScale.key))
        v.tuning = ScaleCents(scales, ReadString(settings, keys::DefaultTuningScale),
                              ReadInt(settings, keys::DefaultTuningRootKey));
    v.useMultiCores = ReadBool(settings, keys::UseMultiCores);
    v.channelNumbersFromOne = ReadChannelNumbersFromOne(settings);
    v.audioOutputPort = ReadInt(settings, keys::AudioOutputPort);
    // The output choices and the replay switches still have their defaults; the caller sets at
    // least the file name before SongRunOptions.
    return v;
}

std::string RunPresetName(int track)
{
    return mainwindow::GetCurrPresetName(track, mainwindow::SongTextContext());
}

std::string RunVstiName(int track)
{
    // Tracks count from 1; a number outside the song gives an empty name.
    if (track < 1 || track > song::NumTracks) return {};
    return mainwindow::SongTextContext().vstName(track);
}

} // namespace shell
