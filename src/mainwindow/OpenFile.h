#pragma once
// Opening a song: the one routine that replaces the loaded song with a MIDI file, an arrangement
// (with the MIDI file it names or the MIDI data it holds), the last file ("<<") or a new empty
// song ("?N"). It pairs the MIDI file with its arrangement, finds moved files again, reads the
// song and applies the arrangement's values; what the windows must show goes through OpenHost.
#include "mainwindow/ArrFormat.h"
#include "song/SongHost.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace mainwindow {

// Results of OpenFile; 5, 6 and 8..15 name the stage that failed.
enum OpenResult : int {
    orOk = 0,
    orNotFound = 1,   // the file or the arrangement's MIDI file is missing, or the user gave up
    orUnreadable = 2, // the MIDI data cannot be read or hold no track
    orFinalStep = 3,
    orNoDefaultSf2 = 4, // no default SoundFont and no arrangement
    orSongData = 5,
    orTrackCounts = 6,
    orBuses = 8,
    orDefaultBank = 9,
    orTempo = 10,
    orBankFixups = 11,
    orMarkers = 12,
    orSounds = 13,
    orPianoRoll = 14,
    orTuning = 15,
};

inline constexpr std::string_view kOpenFailedText = "Could not successfully open MIDI or Arrangement file!";
inline constexpr std::string_view kNoFileCaption = "Corvalune - No file loaded yet!";
// The failure message: the text above, then the file and the reason on lines of their own.
std::string OpenFailedText(const std::string& file, const std::string& reason);

// The song's file state that the open settles (the main window reads and sets it).
struct SongFileState
{
    std::string MidiFileName; // the file to open: MIDI, arrangement, "<<" or "?N"
    std::string ArrFilename;  // the arrangement in use, empty without one
    std::string MidiPath;     // folder of the last MIDI file
    std::string SameNameSf2File;
    bool ArrLoaded = false;
    bool MidiChanged = false;
    bool Loading = false;
    bool LiveInputArrangement = false;
    bool ArrHasMidiData = false;
    bool ReadArrData = true;         // look for and apply the MIDI file's arrangement
    bool ReadMidiFromArrMenu = true; // MIDI data stored in an arrangement may be used
    int PlaylistMode = 0;            // 0 single play, 1 and 2 batch play
    bool ForPreview = false;         // the browser's preview play opens this file
};
inline SongFileState SongFiles;

// Values of the arrangement for the synth panel, the mixer, the piano roll and the tuning window.
struct ArrangementValues
{
    bool fromArrangement = false;
    bool keepVolumes = false; // no arrangement and the volumes are frozen: leave them
    double volL = 1.0, volR = 1.0;
    bool syncLR = true, syncAtSameLevel = true;
    int logVolMode = 0;
    std::vector<AutoPoint> volAutoL, volAutoR, bpmAuto;
    std::optional<int> volAutoScale; // the volume scale the volume lanes were made on
    float bpmFactor = 1.0f;          // the factor in force (frozen, stored or 1)
    int maxPolyphony = 10000;
    std::optional<int> mixerState; // menu index to select; none: leave the view
    std::string startMarker = "Start", stopMarker = "End";
    bool useMarkers = true;
    std::optional<std::pair<int, int>> startBarBeat, stopBarBeat;
    bool loop = false, loopContinue = false, loopStartPos = true;
    int loopCount = 0;
    std::optional<int> horzPosition, vertPosition; // none: 0 and a third of the range
    std::string melodicScale;
    int keySignature = 0;
    std::string tuningScale;
    int tuningRootKey = 0;
    int selectedTrack = 1;
};

// What the open asks of the windows. Abstract: the main window answers (mainwindow::ui::GridOpenHost);
// BatchOpenHost opens as a run without windows (no boxes, default answers, nothing shown).
class OpenHost
{
  public:
    virtual ~OpenHost() = default;

    // An error box with OK, and a question returning the button pressed (song::ModalResult).
    virtual void ErrorBox(std::string_view text) = 0;
    virtual int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int defaultAnswer) = 0;
    // The open dialog for a MIDI file that was not found; the chosen file or none.
    virtual std::optional<std::string> LookForMidiFile(const std::string& name,
                                                       const std::string& folder) = 0;
    // The settings file (empty: none; its values take their defaults and nothing is written).
    virtual std::string SettingsFile() = 0;
    // The arrangement of a MIDI file, or empty (ArrFileInArrFolder: the arrangement folder).
    virtual std::string FindArrFile(const std::string& midiFile) = 0;
    // The user's decimal separator (old files hold floating values written with it).
    virtual char DecimalSeparator() = 0;

    // Windows that show song state go back to their empty state (before the old song goes).
    virtual void ResetWindows() = 0;
    // The widgets of a row (program button, mute box, mixer bar and edits) are released.
    virtual void ReleaseTrackWidgets(int row) = 0;
    // Plug-ins of the song that goes: no chain or track uses them any more.
    virtual void ClearVSTUsage() = 0;
    // VST effect chains, their bypass and use mode of the arrangement, or the settings' default
    // chains without one.
    virtual void ReadVSTEffects(const platform::MemIniFile* arr, bool noMessages) = 0;
    // Plug-ins that neither a chain nor a track uses after the open are freed.
    virtual void RemoveVSTNotUsed() = 0;
    // Plug-ins the song names that the catalogue does not list: one notice (none with noMessages).
    virtual void ReportMissingPlugIns(bool noMessages) = 0;
    // Every equaliser and channel reverb back to its start, then the arrangement's.
    virtual void LoadEqualizersAndReverb(const platform::MemIniFile* arr) = 0;
    // Loads an audio row's wave file; false when it cannot.
    virtual bool LoadAudioTrackFile(int row, const std::string& file, bool noMessages) = 0;
    // Adds an empty MIDI track (new songs, live-input arrangements).
    virtual void NewMidiTrack() = 0;
    // Asks for a default SoundFont (it sets banks::DefaultSf2File).
    virtual void SetDefSf2FileClick() = 0;
    // Options of the settings window and the synth panel.
    virtual bool CreateTrackMarkersOption() = 0;
    virtual bool FreezeVolumesOption() = 0;
    // The values read go to the synth panel, mixer, piano roll and tuning window.
    virtual void ApplyArrangementValues(const ArrangementValues& values) = 0;
    // The save on demand after the user declined old track extras.
    virtual void SaveArrOnDemand() = 0;
    // Puts the MIDI rows into the arrangement's stored track order, or with the option "Tracks
    // auto order" and no stored order, into the order of their channels (SortTracksAsSet).
    virtual void SortTracks() = 0;
    // The open succeeded: caption, grid rebuilt with the selected track, columns fitted.
    virtual void OpenFinished(int selectedTrack) = 0;
    // The open ended without a song (result 1 before the reset): the first page is shown.
    virtual void ShowFirstPage() = 0;
};

// What both hosts do the same way, on the program's VST rack, engine tables and song.
std::string ArrFileInArrFolder(const std::string& midiFile);
bool LoadAudioRowFile(int row, const std::string& file, bool noMessages);
void SortTracksAsSet(const std::string& settingsFile);
void RackClearVSTUsage();
void RackReadVSTEffects(const platform::MemIniFile* arr, bool noMessages, const std::string& settingsFile);
void RackRemoveVSTNotUsed();
void ResetAndLoadChannelEffects(const platform::MemIniFile* arr);

class BatchOpenHost : public OpenHost
{
  public:
    void ErrorBox(std::string_view) override {}
    int Ask(song::DlgKind, std::string_view, unsigned, int defaultAnswer) override { return defaultAnswer; }
    std::optional<std::string> LookForMidiFile(const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    std::string SettingsFile() override { return {}; }
    std::string FindArrFile(const std::string& midiFile) override { return ArrFileInArrFolder(midiFile); }
    char DecimalSeparator() override { return '.'; }
    void ResetWindows() override {}
    void ReleaseTrackWidgets(int) override {}
    void ClearVSTUsage() override { RackClearVSTUsage(); }
    void ReadVSTEffects(const platform::MemIniFile* arr, bool noMessages) override
    {
        RackReadVSTEffects(arr, noMessages, SettingsFile());
    }
    void RemoveVSTNotUsed() override { RackRemoveVSTNotUsed(); }
    void ReportMissingPlugIns(bool noMessages) override;
    void LoadEqualizersAndReverb(const platform::MemIniFile* arr) override
    {
        ResetAndLoadChannelEffects(arr);
    }
    bool LoadAudioTrackFile(int row, const std::string& file, bool noMessages) override
    {
        return LoadAudioRowFile(row, file, noMessages);
    }
    void NewMidiTrack() override;
    void SetDefSf2FileClick() override {}
    bool CreateTrackMarkersOption() override { return false; }
    bool FreezeVolumesOption() override { return false; }
    void ApplyArrangementValues(const ArrangementValues&) override {}
    void SaveArrOnDemand() override {}
    void SortTracks() override { SortTracksAsSet(SettingsFile()); }
    void OpenFinished(int) override {}
    void ShowFirstPage() override {}
};

OpenHost& Host();
void SetOpenHost(OpenHost* host); // nullptr: a BatchOpenHost

// The sound sources of the rows (bank and preset, VST instrument or MIDI-out port per program)
// and the GIGA options, read by another part of the program. Without a hook nothing is assigned.
struct TrackSoundsContext
{
    const platform::MemIniFile& arr;
    int version = kC2ArrVersion;
    bool noMessages = false;
    int rowsBeforeAudio = 0;
    bool yesToAll = false;      // "Yes to all" for bank replacements (starts as noMessages)
    bool banksReplaced = false; // set when a bank file was found elsewhere or replaced
};
using ReadTrackSoundsFn = std::function<void(TrackSoundsContext&)>;
inline ReadTrackSoundsFn ReadTrackSoundsHook;

// Opens SongFiles.MidiFileName; returns an OpenResult.
int OpenFile(bool noMessages);
// Opens a MIDI file without any arrangement and without rebuilding the windows: 0 read, 1 not.
int OpenMidiFile(const std::string& fileName, bool noMessages);

// Finds a file that moved: true when it exists as named or was found under another root (the
// name then changes). With ask (and without noMessages) the user is told and may look for it.
bool CheckDrive(std::string& fileName, bool ask, bool noMessages);

// The user markers of an arrangement ([Pianoroll Markers] entries whose value is a tick) join the
// marker lists; the first one becomes FirstNewMarker.
void ReadUserMarkers(const platform::MemIniFile& arr);

// The text of a track marker: "Track 003 [Bar012]".
std::string TrackMarkerText(int track, int bar);
// Adds the marker of a track's first note to the marker lists.
void AddMarkers(int track);

} // namespace mainwindow
