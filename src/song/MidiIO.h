#pragma once
// The MIDI file object: the loaded file's name, format, resolution, time signatures, key
// signature and texts, with the conversions between ticks and bars/beats, the reader, the
// writer, the track analysis and the song's MIDI data inside an arrangement.
#include "song/Common.h"
#include "song/TrackTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace song {

// A 16-bit value and its two bytes.
struct bigend2
{
    uint16_t w = 0;
    uint8_t b2() const { return static_cast<uint8_t>(w & 0xFF); }
    uint8_t b1() const { return static_cast<uint8_t>(w >> 8); }
};

class TMidiIO
{
  public:
    TMidiIO();

    std::string Filename;
    uint8_t midiType = 1;     // format in force (1 after a read)
    uint8_t origMidiType = 1; // format stored in the file
    bool wasType2 = false;
    std::vector<std::string> TextMessages;
    int32_t NumMessages = 0;
    uint32_t lastNoteWhen = 0;
    uint32_t lastNoteEnd = 0;
    SharedCounter<uint32_t> FullStopWhen{0}; // also written by the piano roll's scroll thread
    int32_t lastEventWhen = 0;
    bool NewUnsavedFile = false;
    bool isReadOnly = false;
    uint8_t LyricsTrack = 0;
    bool UseLyricsOnly = false;
    int32_t DoSplitTracks = -1; // -1 ask, 6 yes, 7 no, 10 yes to all
    bool Rearrange = false;
    bool IgnoreBadNotes = false;
    int32_t PPQN = 96;
    int32_t PPQNorig = 96;
    uint16_t BarSize = 4;
    uint16_t BeatSize = 4;
    double File_Age = 0;
    // Why the last ReadFile failed (empty after a good read).
    std::string ReadError;
    bool ForPreview = false;
    bool SaveBackupAlways = false;
    bool MultipleTimeSignatures = false;
    std::vector<TBarsBeats> TimeSignature;
    bool FromArrangement = false;
    std::string keysig;
    uint8_t hr = 0, mn = 0, se = 0, fr = 0, ff = 0; // SMPTE offset
    bool HasSmpteOffset = false;                    // the file had one (written back)
    bigend2 SeqNumber;
    bool zSkipWarnings = false;

    // Text store.
    int32_t NewMessage(const std::string& txt);
    std::string GetMessage(int32_t pointr) const;
    void SetMessage(int32_t pointr, const std::string& txt);

    // Song timing.
    int32_t GetBeatsPerBar(int32_t bar) const;
    void GetBarBeatTick(uint32_t when, int32_t& bar, int32_t& beat, int32_t& tick) const;
    uint32_t GetWhenFromBarBeat(uint16_t bar, uint16_t beat) const;
    uint32_t GetWhenFromBarBeat(double bar, double beat) const;
    void GetBarBeat(uint32_t when, int32_t& bar, int32_t& beat) const;
    int32_t GetInitialSilence() const;

    // Reads a Standard MIDI File into the track table; false when it cannot be read.
    bool ReadFile(const std::string& fileName, bool skipWarnings);
    // Reads from memory (the bytes of a file); the name is used for messages and settings.
    bool ReadFromMemory(const std::string& fileName, const uint8_t* data, size_t size, bool skipWarnings);

    // Commit step after any change of events: track 0 analyses all MIDI rows.
    void AnalyzeTracks(int track);
    bool CheckEmptyBars(int bars);

    // Writes the song as a Standard MIDI File of format 0 or 1. False when nothing was written:
    // the user declined or cancelled (they were told), or the file could not be written.
    bool SaveFile(std::string& fileName, bool saveAs, bool mustSave);

    // The song's MIDI data inside an arrangement.
    void SaveMidiInArr(platform::MemIniFile& arr);
    bool ReadMidiFromArr(platform::MemIniFile& arr);

    // Key name of a key-signature value (sharps positive, flats negative) and mode.
    static std::string KeyName(int sf, int mi);
};

// One line describing a MIDI file's header, for the file browser.
std::string GetFileInfo(const std::string& fileName);

inline std::shared_ptr<TMidiIO> MidiIO = std::make_shared<TMidiIO>();

// The open song's bars and beats as the range edits hold them: the beats of a bar (4 while no song
// is there) and the tick of a bar and beat, each clamped to what a position holds (0 with no song).
int OpenSongBeatsOf(int bar);
uint32_t OpenSongTickOf(int bar, int beat);

} // namespace song
