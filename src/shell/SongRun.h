#pragma once
// The one way a song run is set up, for the program's "Play to File" and for cv2-render alike:
// what the program keeps of the song (the arrangement's whole-song values, its automation lanes
// and scale tuning), the other-options page, the settings window's switches and the choices of
// the save dialog become the run's options in one place; the same render host answers the
// engine's questions about the song's tracks.
//
// The program's windows fill SongRunValues from what they show; cv2-render fills it from the
// files with ReadSongRunValues, which reads them the way the windows do when a song is opened.
// A song the windows show as opened therefore renders to the same bytes through both.
//
//   shell::SongRunValues v = shell::ReadSongRunValues(settingsFile, arrangementValues, folders);
//   v.output.file = "song.wav";
//   engine::RenderOptions o = shell::SongRunOptions(v);
#include "engine/RenderHost.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/TuningScales.h"
#include "shell/OtherOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

// The save dialog's choices.
struct RunOutput
{
    std::string file;
    int audioFileType = 0; // 0 WAV, 1 MP3, 2 Ogg, 3 FLAC, 4 APE, 5 WMA, 6 AAC
    int wavBitDepth = 0;   // 0 16-bit, 1 24-bit, 2 float
    int bitRateItem = 2;
    int vbrPreset = 0;
    bool separateChannelFiles = false;
    bool longChannelFileNames = false;
    bool fileVolume = true; // the panel's volume sets the file's loudness too
};

struct SongRunValues
{
    // Range, loop, tempo factor, master volumes, voice limit and automation lanes.
    mainwindow::ArrangementValues song;
    // The range as the synth panel shows it; none: as the song's values give it.
    std::optional<std::pair<uint32_t, uint32_t>> range;
    // Existing lanes play unless new ones are being recorded.
    bool replayVolumeLanes = true, replayTempoLane = true;
    int volumeScale = 0; // the panel's volume scale, which lanes are replayed on
    OtherOptionsValues other;
    FadeResult fade;
    mainwindow::TuningCents tuning{};
    // The settings window.
    bool useMultiCores = false;
    bool channelNumbersFromOne = false;
    int audioOutputPort = -1;
    RunOutput output;
};

// The run's options.
engine::RenderOptions SongRunOptions(const SongRunValues& v);

// The windows that own part of the values (the other-options page, the settings window) add what
// they show; the transport gathers them. GUI thread.
using SongRunFiller = std::function<void(SongRunValues&)>;
int AddSongRunFiller(SongRunFiller filler);
void RemoveSongRunFiller(int id);
void FillSongRunValues(SongRunValues& v);

// The range a song run plays as the synth panel sets it from the song's values: the chosen
// markers, or the bar and beat rows kept within the song, a stop left at the song's end standing
// for its last beat.
std::pair<uint32_t, uint32_t> SongRunRange(const mainwindow::ArrangementValues& v);

// Where the MIDI fade-out of the loaded song starts and how long it lasts.
FadeResult SongFadeOut(double fadeSeconds, int sampleRate, double tempoFactor, uint32_t playStartTick,
                       uint32_t playStopTick);

// The cents of a named scale of the scale file with its key note; equal temperament when the file
// does not hold it.
mainwindow::TuningCents ScaleCents(const mainwindow::TuningScalesFile& file, const std::string& scale,
                                   int root);

// What the windows take when a song opens: the other options of the arrangement (over those of
// the settings file), the scale the arrangement names or else the settings' default scale, the
// settings window's switches, the lanes to replay. `tuningFolders` are where the scale file is
// looked for.
SongRunValues ReadSongRunValues(const std::string& settingsFile, const mainwindow::ArrangementValues& song,
                                const std::vector<std::string>& tuningFolders);

// The track texts of long channel-file names, as the render hosts of song runs answer them.
std::string RunPresetName(int track);
std::string RunVstiName(int track);

} // namespace shell
