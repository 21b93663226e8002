#pragma once
// Audio tracks: rows after the MIDI and layer rows that play a WAV file beside the song or receive
// what the input records while the song plays. Loading or replacing a track's file (a name that
// does not exist yet is a recording target), a new audio track on a free channel of the second
// slot, and arming a track for recording (only one at a time; an armed track shows the input's
// level until a song run records it).
//
// The questions, boxes, the output rate and the input that shows the level come through
// AudioTracksHost; changes are announced through the song document. GUI thread only.
#include "song/TrackTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mainwindow {

inline constexpr std::string_view kUnusableAudioFileText = "Could not use audio file - unknow format";
inline constexpr std::string_view kNoAudioInputText = "Could not open audio input";
inline constexpr std::string_view kAudioTableFullText =
    "The maximum number of 255 tracks has been reached. No track can be added.";

// The audio track armed for recording (0 none).
inline int ArmedTrack = 0;

class AudioTracksHost
{
  public:
    virtual ~AudioTracksHost() = default;
    virtual void ErrorBox(std::string_view text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Confirm(std::string_view text, bool defaultYes) = 0;
    // The output sample rate of the song runs, and its change.
    virtual uint32_t OutputRate() = 0;
    virtual void SetOutputRate(uint32_t rate) = 0;
    // The input that shows the armed track's level; false when it cannot be opened.
    virtual bool OpenInput(int track) = 0;
    virtual void CloseInput() = 0;
};

class BatchAudioTracksHost : public AudioTracksHost
{
  public:
    void ErrorBox(std::string_view) override {}
    bool Confirm(std::string_view, bool defaultYes) override { return defaultYes; }
    uint32_t OutputRate() override { return 44100; }
    void SetOutputRate(uint32_t) override {}
    bool OpenInput(int) override { return true; }
    void CloseInput() override {}
};

AudioTracksHost& AudioHost();
void SetAudioTracksHost(AudioTracksHost* host); // nullptr: a BatchAudioTracksHost

// ".wav" appended unless the name already ends in it (in any case).
std::string AudioFileName(const std::string& fileName);

// The WAV file's data as an audio track plays it; false for a file the engine cannot play (not a
// WAV, more than two channels, 32-bit integers, ...).
bool ReadAudioTrackRec(const std::string& fileName, song::AudioTrackRec& rec);

// Loads `fileName` (".wav" appended) into audio row `track`: an existing file when the engine can
// play it and its rate is the output rate (else the user may change the output rate), a missing
// one as an empty recording target. With `arm` and no track armed, the row is armed. False, with
// the error box unless `quiet`, when the file cannot be used.
bool LoadAudioTrackFile(int track, const std::string& fileName, bool quiet, bool arm);

// Adds an audio row on `channel` for `fileName` (armed when the file does not exist yet); its row,
// or 0 when the table is full or the file cannot be used (the row is then taken back).
int NewAudioTrack(const std::string& fileName, int channel);

// Replaces an audio track's file; false when the row is no audio track or the file is refused.
bool ChangeAudioTrack(int track, const std::string& fileName);

// Arms `track` for recording, or disarms it when it is the armed one; arming another track
// disarms the first. The result is the armed track afterwards (0 none).
int ArmForRecording(int track);

// A song run recorded into `track`: the row takes the finished file and is no longer armed.
void RecordingFinished(int track);

// Rows moved or went: the armed track follows its row, and is disarmed when the row is gone.
void FollowArmedTrack();

} // namespace mainwindow
