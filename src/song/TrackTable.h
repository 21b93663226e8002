#pragma once
// The loaded song: the table of track rows with their events and program changes.
// MIDI rows are rows 1..NumMidiTracks; layer and audio rows follow up to NumTracks.
#include "platform/Relaxed.h"
#include "song/Common.h"
#include "song/SongHost.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class MappedFile;
}
namespace playback::vst {
class TVstPlugIn;
}

namespace song {

constexpr int MaxTracks = 255;

// Event kinds kept in TrackDataRec::Ctrl.
enum : uint8_t {
    evNoteOff = 0x80,
    evNoteOn = 0x90,
    evPolyPressure = 0xA0,
    evController = 0xB0,
    evProgram = 0xC0,
    evChannelPressure = 0xD0,
    evPitchBend = 0xE0,
    evSysEx = 0xF0,       // system-exclusive data, kept as the file's bytes in the text store
    evSysExEscape = 0xF7, // an escape packet (F7), likewise
    evMeta = 0xFF,
};

// Meta types kept by the reader.
enum : uint8_t {
    metaSeqNumber = 0x00,
    metaText = 0x01,
    metaCopyright = 0x02,
    metaTrackName = 0x03,
    metaInstrument = 0x04,
    metaLyric = 0x05,
    metaMarker = 0x06,
    metaCuePoint = 0x07,
    metaChannelPrefix = 0x20,
    metaPortPrefix = 0x21,
    metaEndOfTrack = 0x2F,
    metaTempo = 0x51,
    metaSmpte = 0x54,
    metaTimeSig = 0x58,
    metaKeySig = 0x59,
    metaSequencer = 0x7F,
};

constexpr uint32_t NoNoteOff = 0xFFFFFFFFu;

// One event of a track.
struct TrackDataRec
{
    int32_t When = 0; // ticks from the start of the song
    int8_t Chnl = 0;  // 0..15 (0..31 live); metas 0; -1 none
    uint8_t Vel = 0;
    uint8_t Note = 0; // key, controller, program, bend low bits, meta type
    uint8_t Ctrl = 0; // event kind (evNoteOff ... evMeta)
    bool Selected = false;
    bool KeyIsDown = false;
    int32_t NLength = 0;               // note length, redundancy mark or sequence number
    uint32_t NoteOffEvent = NoNoteOff; // note-on: index of its note-off
    union {
        int32_t Pointr = 0; // text index, time signature, key, bend value, program index, pairing
        int32_t Tempo;      // tempo metas: microseconds per quarter note
    };
    PNoteGroupData GroupData = nullptr;

    bool IsNoteOn() const { return Ctrl == evNoteOn; }
    bool IsNoteOff() const { return Ctrl == evNoteOff; }
    bool IsMeta(uint8_t type) const { return Ctrl == evMeta && Note == type; }
    bool IsSysEx() const { return Ctrl == evSysEx || Ctrl == evSysExEscape; }
};

using TArrData = std::vector<TrackDataRec>;

// An event to add in front of the event at index `before` (the data's size: at the end).
struct TrackInsert
{
    size_t before;
    TrackDataRec rec;
};
// Adds the inserts (given in any order; those at one place keep their order) and, when `drop` is
// given, leaves out the events it marks.
void ApplyInserts(TArrData& data, std::vector<TrackInsert>& inserts, const std::vector<bool>* drop = nullptr);

// One program change of a track with the sound that plays it.
struct TProgsRec
{
    int32_t When = 0;
    std::shared_ptr<banks::TSf2Riff> Sf2; // the bank that sounds this entry, or none
    std::string Sf2Orig;                  // its file name as assigned
    uint8_t DefBank = 0;
    uint8_t DefPreset = 0;
    uint8_t ArrBank = 0;
    uint8_t ArrPreset = 0;
    RPresetDataPtr PPreset = nullptr; // resolved preset, or none
    bool Silent = false;
};

// The wave file of an audio row.
struct AudioTrackRec
{
    std::string FileName;
    uint32_t HeaderSize = 0; // offset of the samples in the file
    uint32_t NumSmpls = 0;   // sample frames
    uint32_t SampleRate = 0;
    uint8_t Bits = 0;
    uint8_t Chnls = 0;
    bool Active = false;
    std::shared_ptr<platform::MappedFile> MemFile;
    const uint8_t* data = nullptr;     // first sample
    const uint8_t* dataStop = nullptr; // end of the samples
    // 0 8-bit mono, 1 8-bit stereo, 2 16 mono, 3 16 stereo, 4 24 mono, 5 24 stereo,
    // 6 float mono, 7 float stereo
    uint8_t typ = 0;
};
using PAudioTrackRec = std::shared_ptr<AudioTrackRec>;

// One stored copy of a track's events (UndoData.cpp).
class UndoStep;

// The undo history of one track: whole copies of its events, newest last, with no depth limit.
// Copies beyond the program's memory budget are packed, and packed copies beyond their own
// budget move to a file in the private temporary folder; no copy is ever dropped. Copies of a
// history share its (unchanging) steps. GUI thread only.
class TUndoData
{
  public:
    // Stores a copy of the events; false, with the history unchanged, when it cannot be stored.
    bool Push(const TArrData& events);
    // Replaces `events` with the newest copy and removes that copy; false, with nothing changed,
    // when the history is empty or the copy cannot be read back.
    bool Pop(TArrData& events);
    // Removes the newest copy unread (an edit that changed nothing).
    void DropLast();
    size_t size() const { return steps_.size(); }
    bool empty() const { return steps_.empty(); }
    void clear() { steps_.clear(); }

  private:
    std::vector<std::shared_ptr<UndoStep>> steps_;
};

// Bytes the copies of all tracks may take: whole arrays, then packed ones; the rest go to files.
struct UndoBudget
{
    size_t plainBytes = size_t(512) << 20;
    size_t packedBytes = size_t(256) << 20;
};
void SetUndoBudget(const UndoBudget& budget);
UndoBudget GetUndoBudget();
// How the copies of all tracks are held now.
struct UndoUsage
{
    size_t plainBytes = 0, packedBytes = 0;
    size_t plainSteps = 0, packedSteps = 0, filedSteps = 0;
};
UndoUsage CurrentUndoUsage();
// Tests: called with the size of every allocation a copy needs; it may throw std::bad_alloc.
void SetUndoAllocProbe(void (*probe)(size_t bytes));

// The piano roll's note-drag state, kept per track.
struct SelNoterec
{
    int32_t X0 = 0, Y0 = 0;
    int32_t DX = 0, DY = 0;
    uint32_t EventNr = 0;
    int32_t Length0 = 0;
    bool MoveNote = false;
    bool NewNote = false;
};

// A counter the engine writes while windows read it; copies with its row.
template <typename T> using SharedCounter = platform::Relaxed<T>;

// One row of the track table. The widgets of a row (mixer edits, program button, mute box,
// volume bar) belong to the main window, which keeps them beside the table.
struct TrackInfoRec
{
    std::string TrName;
    int32_t NumNotes = 0;
    int8_t MidiOutPort = 0;
    int8_t MidiChnl = 0; // 0..31, -1 none
    int8_t DefMidiChnl = 0;
    int8_t Transpose = 0;
    uint16_t OrigTrack = 0; // position in the file's track order
    uint16_t numProgs = 0;
    uint16_t currProg = 0;
    uint16_t ParentTrack = 0; // layer rows: the MIDI row they layer
    // Where the file's track ended (its end-of-track time); a save keeps the track this long
    // unless events were moved past it.
    int32_t EndOfTrack = 0;
    // The events the read pulled in from far behind the song's last note (they sit at the end of
    // Data), as the file had them: a save gives them their times back unless they were edited.
    TArrData LateEvents;
    std::vector<TProgsRec> Progs;
    // The track's VST instrument: an instance of the program's VST host, which owns it (nil none).
    playback::vst::TVstPlugIn* VSTInstrument = nullptr;
    SharedCounter<int32_t> VSTIEventsIx;
    PAudioTrackRec AudioData;
    TArrData Data;
    TUndoData UndoData;
    uint16_t VSTIInstance = 0;
    SharedCounter<uint16_t> NumVSTNotesDone;
    SharedCounter<uint16_t> NotesPlayed;
    int16_t GridRow = 0;
    bool Selected = false;
    bool VSTILockedProg = false;
    bool VSTIHasMidiProgs = false;
    bool VSTIMustBeChnlZero = false;
    uint8_t DefBank = 0;
    uint8_t DefPreset = 0;
    uint8_t altBank = 0;
    uint8_t altPreset = 0;
    uint8_t Groove = 0;
    uint8_t LPFIlterAmount = 0;
    uint16_t NewVol = 0;
    uint16_t DefVol = 0;
    uint16_t VelDyn = 0;
    int8_t NewPan = 0;
    int8_t DefPan = 0;
    int16_t NewVolDB = 0;
    uint8_t PerfectPitch = 0;
    uint8_t PanSpreadType = 0;
    uint8_t PanSpreadAmountLeft = 0;
    uint8_t PanSpreadAmountRight = 0;
    bool PanSpreadNoPan = false;
    bool DefPlay = false;
    bool Play = false;
    bool Active = false;
    bool DefActive = false;
    bool NewName = false;
    bool IgnoreBanks = false;
    SharedCounter<uint16_t> NotesPlaying;
    SharedCounter<uint16_t> MaxNotesPlaying;
    bool MultiChnl = false;
    bool HasProgChange = false;
    bool LockPresetLive = false;
    bool Unused1 = false;
    SelNoterec SelNote;
    float FineTune = 0;

    // All fields back to zero / empty (the state at program start).
    void Zero() { *this = TrackInfoRec(); }
    // The initial values of a row before a MIDI file is read into the table.
    void ResetForOpen(int row);
};

// Tracks[1..255]: indexing is 1-based; row 0 does not exist.
class TrackTable
{
  public:
    TrackInfoRec& operator[](int row)
    {
        assert(row >= 1 && row <= MaxTracks);
        return rows_[static_cast<size_t>(row - 1)];
    }
    const TrackInfoRec& operator[](int row) const
    {
        assert(row >= 1 && row <= MaxTracks);
        return rows_[static_cast<size_t>(row - 1)];
    }
    static constexpr int Low() { return 1; }
    static constexpr int High() { return MaxTracks; }

  private:
    std::array<TrackInfoRec, MaxTracks> rows_{};
};

inline TrackTable Tracks;
inline int32_t NumTracks = 0;
inline int32_t NumMidiTracks = 0;
inline std::atomic<int32_t> FirstTempo{0}; // first tempo of the song, 0 = none

// Zeroes every row (program start).
void ClearTrackTable();
// What opening a file does before reading: frees the rows' data, resets all 255 rows to their
// initial values and sets both counters to 0.
void ResetTracksForOpen();

} // namespace song
