/*
 * Saves the arrangement in memory to its file and builds the program's caption. SaveArr decides
 * whether to save and under which name, loads the existing contents into a MemIniFile, has the
 * keys changed there and writes the file with one UpdateFile at the end. Keys that are not touched
 * therefore survive a save, and stale ones have to be deleted explicitly. Questions, options and
 * window values come through the SaveHost, with a windowless host as the fallback. The change
 * marks in SongFiles are altered while the MIDI data is written, so SaveArr puts them back when
 * the file cannot be written.
 */
#include "mainwindow/ArrWriter.h"
#include "mainwindow/SoundSources.h"

#include "mainwindow/ArrVstChains.h"
#include "mainwindow/SongDocument.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "engine/EffectsIni.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace mainwindow {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

BatchSaveHost windowless;
// Not owned: a host set here must be replaced, or reset with null, before it is destroyed.
SaveHost* currentSaveHost = nullptr;

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.mid" gives "a.b"; a name whose only dot comes first, such as
// ".mid", is kept whole.
std::string StemOf(const std::string& path)
{
    std::string name = NameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The dot is looked for in the last path component alone, so "songs.v2/take" becomes
// "songs.v2/take.c2arr" and the folder name is not cut.
std::string WithExt(const std::string& path, std::string_view ext)
{
    std::string name = NameOf(path);
    size_t dot = name.rfind('.');
    std::string stem =
        path.substr(0, path.size() - name.size()) + (dot == std::string::npos ? name : name.substr(0, dot));
    return stem + std::string(ext);
}

// Texts from MIDI files become values: a line break would start a key of its own.
std::string SafeValue(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

// Marker names become keys: characters that end or start a key are replaced.
// A key that reads back as itself: the characters an INI line cannot hold in a key become spaces.
std::string SafeKey(std::string text)
{
    for (char& c : text)
        if (c == '=' || c == '\r' || c == '\n') c = ' ';
    // These two matter only in first place, where ";" starts a comment and "[" a section.
    if (!text.empty() && (text[0] == ';' || text[0] == '[')) text[0] = ' ';
    return text;
}

bool LiveSet()
{
    return SongFiles.LiveInputArrangement;
}

bool MidiDataWanted()
{
    return SaveMidiInArrChecked || SaveHostNow().SaveMidiInArrOption();
}

// Remembers the arrangement, or else the MIDI file if it still exists. With neither, the entry in
// the settings is left alone.
void WriteLastFile()
{
    std::string settings = SaveHostNow().SettingsFile();
    if (settings.empty()) return;
    const SongFileState& S = SongFiles;
    std::string last = !S.ArrFilename.empty()                 ? S.ArrFilename
                       : platform::FileExists(S.MidiFileName) ? S.MidiFileName
                                                              : std::string();
    if (last.empty()) return;
    try {
        platform::IniFile ini(settings);
        ini.WriteString("Files", "Last 2", last);
    } catch (...) {
        // The settings file is not worth a failed save.
    }
}

// An old extension is replaced, any other is kept in front of the new one: "a.cvarr" becomes
// "a.c2arr", but "a.mid" becomes "a.mid.c2arr".
std::string ForceC2arr(const std::string& name)
{
    if (song::LowCaseFileExt(name) == kArrExt) return name;
    if (song::LowCaseFileExt(name) == kOldArrExt) return WithExt(name, kArrExt);
    return name + std::string(kArrExt);
}

// What a program plays, as the arrangement keeps it: a program without an open bank plays the
// default SoundFont; a preset found in its bank under another pair than the one asked for (an
// override's file and pair) is stored with the pair found, so the file plays the same sound again.
ProgEntry StoredSource(const song::TProgsRec& p)
{
    if (!p.Sf2) return {banks::DefaultSf2File, p.ArrBank, p.ArrPreset};
    const auto& presets = p.Sf2->Presets;
    // PPreset may point outside this bank's array. Built-in < and >= give no specified result for
    // unrelated pointers, while the std function objects have a total order, so they are used for
    // the range test.
    const bool inBank = !presets.empty() && std::greater_equal<>()(p.PPreset, presets.data()) &&
                        std::less<>()(p.PPreset, presets.data() + presets.size());
    if (inBank) return {p.Sf2->FileName, p.PPreset->Bank, p.PPreset->Preset};
    return {p.Sf2->FileName, p.ArrBank, p.ArrPreset};
}

// One source is stored per track, and the order of the tests is the priority: plug-in instrument,
// MIDI port, bank programs, audio file. The first three branches also delete keys of competing
// sources left in the file by an earlier choice.
void WriteTrackSound(platform::MemIniFile& arr, int t, const std::string& prefix)
{
    SaveHost& host = SaveHostNow();
    song::TrackInfoRec& track = Tracks[t];
    if (track.VSTInstrument) {
        // ">" separates the fields of the value, so a file name holding it cannot be stored.
        std::optional<VstiEntry> vst = host.VstInstrument(t);
        if (vst && vst->file.find('>') == std::string::npos) {
            // Instance 2, program 5, locked and not bound to channel zero gives
            // "piano.so>2>5>1>0"; a known editor position adds two more fields, such as ">40>60".
            std::string value = vst->file + ">" + std::to_string(track.VSTIInstance) + ">" +
                                std::to_string(vst->program) + ">" + (track.VSTILockedProg ? "1" : "0") +
                                ">" + (track.VSTIMustBeChnlZero ? "1" : "0");
            if (vst->editorPos) value += song::Fmt(">%d>%d", vst->editorPos->first, vst->editorPos->second);
            arr.WriteString("Arrangement", prefix + "VSTi", value);
        } else {
            song::Info("SaveArr: VST instrument of track %d not stored", t);
        }
        arr.DeleteKey("Arrangement", prefix + "Sf2 Prog");
        arr.DeleteKey("Arrangement", prefix + "MIDIOutPort");
    } else if (track.MidiOutPort > 0) {
        // MidiOutPort counts from 1, with 0 for no port, while the host counts names from 0: port
        // 1 asks for name 0.
        arr.WriteString("Arrangement", prefix + "MIDIOutPort", host.MidiOutPortName(track.MidiOutPort - 1));
        // A stale instrument entry would win over the port when the file is read again.
        arr.DeleteKey("Arrangement", prefix + "VSTi");
    } else if (!track.Progs.empty()) {
        arr.DeleteKey("Arrangement", prefix + "VSTi");
        arr.DeleteKey("Arrangement", prefix + "MIDIOutPort");
        std::vector<ProgEntry> entries;
        for (const song::TProgsRec& p : track.Progs)
            entries.push_back(StoredSource(p));
        if (std::optional<std::string> text = FormatSf2Prog(entries))
            arr.WriteString("Arrangement", prefix + "Sf2 Prog", *text);
        else
            song::Info("SaveArr: the bank file of track %d cannot be stored", t);
        // Every GIGA program's switches: a choice made on one track is not lost because another
        // track's preset is the one shown when the arrangement is saved.
        SaveGIGAOptions(t, arr);
    } else if (track.AudioData) {
        arr.WriteString("Arrangement", prefix + "Audio Data", track.AudioData->FileName);
    }
}

void WriteTrackExtras(platform::MemIniFile& arr, int t, const std::string& prefix)
{
    const song::TrackInfoRec& track = Tracks[t];
    if (track.ParentTrack > 0 || track.AudioData) {
        // Layer and audio rows get a channel when the file is read, which need not be the one
        // they had: theirs is always written.
        song::TrackInfoRec layer;
        layer.NewVol = track.NewVol;
        layer.NewPan = track.NewPan;
        layer.Transpose = track.Transpose;
        layer.VelDyn = track.VelDyn;
        layer.Groove = track.Groove;
        layer.MidiChnl = track.MidiChnl;
        // Chosen so that it can never equal MidiChnl: channel 5 gets -1 and channel -1 gets 0.
        layer.DefMidiChnl = track.MidiChnl < 0 ? 0 : -1;
        layer.LPFIlterAmount = track.LPFIlterAmount;
        layer.FineTune = track.FineTune;
        layer.NewVolDB = track.NewVolDB;
        arr.WriteString("Arrangement", prefix + "extras", FormatExtras(layer));
    } else {
        arr.WriteString("Arrangement", prefix + "extras", FormatExtras(track));
    }
}

// One flag per program in Progs order, so three programs with the second silent give "0,1,0". With
// no silent program the key is deleted, since a list from an earlier save would otherwise silence
// programs again.
void WriteSilentProgs(platform::MemIniFile& arr, const song::TrackInfoRec& track, const std::string& prefix)
{
    bool any = false;
    std::string text;
    for (size_t i = 0; i < track.Progs.size(); ++i) {
        if (i) text += ',';
        text += track.Progs[i].Silent ? '1' : '0';
        any = any || track.Progs[i].Silent;
    }
    if (any)
        arr.WriteString("Arrangement", prefix + "Silent Progs", text);
    else
        arr.DeleteKey("Arrangement", prefix + "Silent Progs");
}

void WriteTracks(platform::MemIniFile& arr)
{
    for (int t = 1; t <= NumTracks; ++t) {
        const song::TrackInfoRec& track = Tracks[t];
        // Keys carry the track's original number, not its row, so they stay with the track when
        // rows are moved: row 1 holding original track 3 writes "Track 3 extras".
        const std::string n = std::to_string(track.OrigTrack);
        const std::string prefix = "Track " + n + " ";
        // Rows without a channel get no entry. The key here has no blank, "Track3", unlike the
        // prefix above.
        if (track.MidiChnl >= 0) arr.WriteInteger("Pitch Shifting Method", "Track" + n, track.PerfectPitch);
        arr.WriteBool("Arrangement", prefix + "LockPresetLive", track.LockPresetLive);
        WriteTrackSound(arr, t, prefix);
        WriteTrackExtras(arr, t, prefix);
        if (track.ParentTrack > 0) arr.WriteInteger("Arrangement", prefix + "parent", track.ParentTrack);
        arr.WriteString("Track names", n, SafeValue(track.TrName));
        arr.WriteBool("Arrangement", prefix + "Ignore Bank Numbers", track.IgnoreBanks);
        arr.WriteString("Pan spread", "Track " + n,
                        FormatPanSpread({track.PanSpreadType, track.PanSpreadAmountLeft,
                                         track.PanSpreadAmountRight, track.PanSpreadNoPan}));
        WriteSilentProgs(arr, track, prefix);
    }
}

// Collects one flag per track by original number, whatever the row order. If rows 1 and 2 hold
// original tracks 2 and 1 with flags on and off, the text is ",0,1". A row whose OrigTrack lies
// outside 1 to NumTracks is not listed.
std::string FlagList(bool song::TrackInfoRec::*field)
{
    std::vector<bool> flags;
    for (int j = 1; j <= NumTracks; ++j)
        for (int t = 1; t <= NumTracks; ++t)
            if (Tracks[t].OrigTrack == j) flags.push_back(Tracks[t].*field);
    return FormatFlagList(flags);
}

void WriteMarkers(platform::MemIniFile& arr, const ArrWindowValues& v)
{
    // Markers deleted or renamed since the last save would otherwise stay as keys. This has to
    // come first, because the play range's markers are written to the same section below.
    ClearSection(arr, "Pianoroll Markers");
    // Markers in front of FirstNewMarker are not written; a value of 0 or less means that none
    // are.
    if (song::FirstNewMarker > 0)
        for (int i = song::FirstNewMarker; i < song::lbMarkers.Count(); ++i) {
            const song::MarkerItem& m = song::lbMarkers.Items[static_cast<size_t>(i)];
            std::string key = SafeKey(m.Text);
            // These two names hold the play range's markers.
            if (key == "Start at" || key == "Stop at") continue;
            // A position before the start is stored as 0.
            arr.WriteInteger("Pianoroll Markers", key, std::max(m.When, 0));
        }
    arr.WriteString("Pianoroll", "Melodic scale", v.values.melodicScale);
    arr.WriteInteger("Pianoroll", "Key signature", v.values.keySignature);
    arr.WriteString("Pianoroll Markers", "Start at", SafeValue(v.values.startMarker));
    arr.WriteString("Pianoroll Markers", "Stop at", SafeValue(v.values.stopMarker));
}

void WritePlayRegion(platform::MemIniFile& arr, const ArrWindowValues& v)
{
    const ArrangementValues& a = v.values;
    // A side that has no position is written as bar 1, beat 1, so both keys are present after a
    // save.
    const auto start = a.startBarBeat.value_or(std::make_pair(1, 1));
    const auto stop = a.stopBarBeat.value_or(std::make_pair(1, 1));
    arr.WriteBool("Play region", "Use markers", a.useMarkers);
    arr.WriteString("Play region", "Start at", FormatBarBeat(start.first, start.second));
    arr.WriteString("Play region", "Stop at", FormatBarBeat(stop.first, stop.second));
    arr.WriteBool("Play region", "Loop", a.loop);
    arr.WriteInteger("Play region", "Loop count", a.loopCount);
    arr.WriteBool("Play region", "Loop continue", a.loopContinue);
    arr.WriteBool("Play region", "Loop start pos", a.loopStartPos);
}

void WriteMidiData(platform::MemIniFile& arr, SaveSender sender)
{
    SongFileState& S = SongFiles;
    if (sender != SaveSender::LiveInput && MidiDataWanted()) {
        // Data already in the file and unchanged is not written again, as its sections were loaded
        // with the rest and go back as they are.
        if ((S.MidiChanged || !S.ArrHasMidiData) && song::MidiIO) {
            song::MidiIO->SaveMidiInArr(arr);
            S.ArrHasMidiData = true;
            // Set before the file is really on disk; SaveArr restores both marks if UpdateFile
            // fails.
            S.MidiChanged = false;
            SaveHostNow().SaveMidiInArrItemEnabled(false);
            song::MidiIO->FromArrangement = true;
        }
    } else {
        // Stored MIDI sections stay; the flag says they are not to be used.
        arr.WriteBool("File", "Has midi data", false);
        S.ArrHasMidiData = false;
    }
}

} // namespace

// ---- Host ------------------------------------------------------------------------------------

SaveHost& SaveHostNow()
{
    return currentSaveHost ? *currentSaveHost : windowless;
}

void SetSaveHost(SaveHost* host)
{
    currentSaveHost = host;
}

ArrWindowValues DocumentWindowValues()
{
    return Document().Values();
}

void SaveRackVSTConfig(platform::MemIniFile& arr)
{
    if (playback::vst::VstRack) {
        mainwindow::SaveVSTConfig(playback::vst::VstRack->buses, arr);
        // The instruments' changed programs go with the arrangement too (once per instance).
        std::vector<const playback::vst::TVstPlugIn*> saved;
        // Rows above MaxTracks are not looked at, whatever NumTracks says.
        for (int t = 1; t <= NumTracks && t <= song::MaxTracks; ++t) {
            playback::vst::TVstPlugIn* p = Tracks[t].VSTInstrument;
            // Several tracks may point to the same plug-in instance, so the pointers already
            // handled are remembered.
            if (!p || std::find(saved.begin(), saved.end(), p) != saved.end()) continue;
            saved.push_back(p);
            if (playback::vst::EditorLink().HasEditor(*p)) playback::vst::EditorLink().SaveProgsNow(*p, arr);
        }
        return;
    }
    // Without a plug-in host the chains stay as the file holds them.
    arr.WriteInteger("VST Main X Effects", "Use mode", playback::vst::BusRouting.UseMode);
}

std::optional<VstiEntry> TrackVstInstrument(int track)
{
    // A row outside 1 to NumTracks is treated like one without an instrument, and Tracks is not
    // indexed with it.
    playback::vst::TVstPlugIn* p = track >= 1 && track <= NumTracks ? Tracks[track].VSTInstrument : nullptr;
    if (!p) return std::nullopt;
    VstiEntry e;
    e.file = p->DLLFileName();
    e.program = p->GetProgram();
    if (const auto place = playback::vst::EditorLink().Place(*p))
        e.editorPos = std::make_pair(place->left, place->top);
    return e;
}

// ---- Writing ---------------------------------------------------------------------------------

void ClearSection(platform::MemIniFile& arr, std::string_view section)
{
    for (const std::string& key : arr.ReadSection(section))
        arr.DeleteKey(section, key);
}

void SaveVolAuto(platform::MemIniFile& arr, const ArrWindowValues& v)
{
    // Points are keyed by their index from 0, and "Count" gives their number: two points give
    // "Count" 2 and the keys "0" and "1".
    auto lane = [&arr](const char* section, const std::vector<AutoPoint>& points) {
        arr.WriteInteger(section, "Count", static_cast<int32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            arr.WriteString(section, std::to_string(i), FormatVolPoint(points[i]));
    };
    lane("MainVolL Auto", v.values.volAutoL);
    lane("MainVolR Auto", v.values.volAutoR);
    // The scale the slider positions belong to: a lane replays converted on another scale.
    for (const char* section : {"MainVolL Auto", "MainVolR Auto"}) {
        // With no known scale the key must go, or the new points would be taken for positions on
        // the scale of an earlier recording.
        if (v.values.volAutoScale)
            arr.WriteInteger(section, "Scale", *v.values.volAutoScale);
        else
            arr.DeleteKey(section, "Scale");
    }
    // The flag tells the two kinds of lane apart: true for volume here, false for tempo in
    // SaveBPMAuto.
    SaveHostNow().AutomationSaved(true);
}

void SaveBPMAuto(platform::MemIniFile& arr, const ArrWindowValues& v)
{
    const auto& points = v.values.bpmAuto;
    arr.WriteInteger("BPM Auto", "Count", static_cast<int32_t>(points.size()));
    for (size_t i = 0; i < points.size(); ++i)
        arr.WriteString("BPM Auto", std::to_string(i), FormatBPMPoint(points[i]));
    SaveHostNow().AutomationSaved(false);
}

// Fills everything but the equalizer and reverb settings, which SaveArr adds after it. It changes
// arr in memory only, so nothing reaches the disk here. WriteMidiData can change the marks in
// SongFiles, so a caller has to keep their old values until the file is written.
void WriteArrangement(platform::MemIniFile& arr, SaveSender sender, const ArrWindowValues& v)
{
    SaveHost& host = SaveHostNow();
    const SongFileState& S = SongFiles;
    const ArrangementValues& a = v.values;

    arr.WriteString("File", "Version", VersionWithoutDots(song::ProgramVersion));
    arr.WriteString("File", "Version2", song::ProgramVersion);
    if (sender == SaveSender::LiveInput) {
        arr.WriteBool("File", "For live input only", true);
        arr.WriteBool("File", "Start immediately", false);
    } else {
        // The file may have been a live-input one before, and the flag would survive from the
        // loaded contents.
        arr.DeleteKey("File", "For live input only");
        if (song::MidiIO) {
            arr.WriteInteger("File", "Split tracks", song::MidiIO->DoSplitTracks);
            arr.WriteBool("File", "Rearrange split tracks", song::MidiIO->Rearrange);
        }
        int audio = 0;
        for (int t = 1; t <= NumTracks; ++t)
            if (Tracks[t].AudioData) ++audio;
        arr.WriteInteger("Arrangement", "Num Audio Tracks", audio);
    }
    int layers = 0;
    for (int t = std::max(NumMidiTracks, 1); t <= NumTracks; ++t)
        if (Tracks[t].ParentTrack > 0) ++layers;
    arr.WriteInteger("Arrangement", "Num Layer Tracks", layers);
    // Without a MIDI file name the entry loaded from the file is kept.
    if (!S.MidiFileName.empty()) arr.WriteString("Arrangement", "Midi file", S.MidiFileName);
    arr.WriteString("Arrangement", "Play Tracks", FlagList(&song::TrackInfoRec::Play));
    arr.WriteString("Arrangement", "Active Tracks", FlagList(&song::TrackInfoRec::Active));
    // The position in the list is the row and the number is the original track: "3,1,2" puts
    // original track 3 in row 1.
    std::string order;
    for (int t = 1; t <= NumTracks; ++t) {
        if (t > 1) order += ',';
        order += std::to_string(Tracks[t].OrigTrack);
    }
    arr.WriteString("Arrangement", "Tracks order", order);
    // Removes the keys of the single channels; the one list written next covers all 32.
    for (int i = 0; i < 32; ++i) {
        arr.DeleteKey("Arrangement", std::to_string(i));
        arr.DeleteKey("Arrangement", "MidiChnl " + std::to_string(i));
    }
    arr.WriteString("Arrangement", "MidiChnl to VSTBus",
                    FormatChannelBuses(playback::vst::BusRouting.MidiChnlToVSTBus));

    WriteTracks(arr);

    // The volumes are stored twice, as exact floats and as rounded hundredths: 0.75 is also
    // written as 75.
    arr.WriteFloat("Arrangement", "Left Volume 2", a.volL);
    arr.WriteFloat("Arrangement", "Right Volume 2", a.volR);
    arr.WriteInteger("Arrangement", "Left Volume", song::RoundToInt(a.volL * 100));
    arr.WriteInteger("Arrangement", "Right Volume", song::RoundToInt(a.volR * 100));
    arr.WriteBool("Arrangement", "Sync LR Vol", a.syncLR);
    arr.WriteBool("Arrangement", "Sync LR Vol mode", a.syncAtSameLevel);
    arr.WriteInteger("Arrangement", "Log Vol mode", a.logVolMode);
    arr.WriteInteger("Arrangement", "Mixer state", a.mixerState.value_or(0));
    // Must precede "Bypass all", which lives in the section being emptied.
    ClearSection(arr, "VST Effects");
    arr.WriteBool("VST Effects", "Bypass all", playback::vst::BusRouting.BypassAll);
    WriteMarkers(arr, v);
    WritePlayRegion(arr, v);
    host.SaveOtherOptions(&arr);
    host.SaveVSTConfig(arr, v);
    arr.WriteInteger("Options", "Max polyphony", a.maxPolyphony);
    arr.WriteInteger("Arrangement", "BMP factor", BitsFromFactor(a.bpmFactor));
    // Lanes are written only when their flag is set; otherwise those loaded from the file stay as
    // they were.
    if (v.recVolAuto) SaveVolAuto(arr, v);
    if (v.recBPMAuto) SaveBPMAuto(arr, v);
    if (v.focusedTrack > 0) arr.WriteInteger("Arrangement", "Selected track", v.focusedTrack);
    if (LiveSet()) arr.WriteInteger("File", "Num tracks", NumTracks);
    WriteMidiData(arr, sender);
    arr.WriteInteger("Reveerb", "Main amount", v.mainReverb.amount);
    arr.WriteInteger("Reveerb", "Main room width", v.mainReverb.width);
    arr.WriteInteger("Reveerb", "Main room size", v.mainReverb.roomSize);
    arr.WriteBool("Reveerb", "Main enabled", v.mainReverb.enabled);
}

void WriteChannelEffects(platform::MemIniFile& arr)
{
    // Index -1 goes to element 0 and 31 to element 32, so both arrays need 33 elements. The reverb
    // call is also given the unshifted number.
    for (int i = -1; i <= 31; ++i) {
        engine::SaveEqualizerSettings(engine::Equalizers[static_cast<size_t>(i + 1)], arr);
        engine::SaveReverbSettings(engine::ReverbSettings[static_cast<size_t>(i + 1)], i, arr);
    }
}

// ArrPath is joined without a separator, so it has to end with one: "/midi/song.mid" gives ArrPath
// followed by "song.c2arr".
std::string DefaultArrName(const std::string& midiFile)
{
    return song::ArrPath + StemOf(midiFile) + std::string(kArrExt);
}

// False means that the user cancelled a question or that the file could not be read or written.
// True does not promise a written file: it also covers nothing to save, an answer of No and a
// closed name dialog. The sender picks the questions asked and, further down, how much is written.
bool SaveArr(SaveSender sender)
{
    SaveHost& host = SaveHostNow();
    SongFileState& S = SongFiles;
    if (NumTracks == 0) return true;
    if (S.MidiFileName.empty() && !LiveSet() && sender != SaveSender::LiveInput) return true;

    bool changed = song::ArrChanged || host.VSTHasChanged();
    bool createdOnRequest = false;
    if (sender == SaveSender::OnDemand) {
        if (!host.SaveWhenExitOption()) return true;
        // MIDI data due to go into the arrangement counts as a change even when the arrangement
        // itself has none.
        if (!LiveSet() && MidiDataWanted() && (S.MidiChanged || !S.ArrHasMidiData)) changed = true;
        if (!changed) return true;
        if (S.ArrFilename.empty()) {
            int answer = host.Ask(song::DlgKind::Information, kNoArrangementText,
                                  song::mbYes | song::mbNo | song::mbCancel, song::mrYes);
            if (answer == song::mrCancel) {
                host.SaveOtherOptions(nullptr);
                return false;
            }
            if (answer != song::mrYes) return true;
            // The user has just agreed to a new file, so the second question below is skipped and
            // the default name is used.
            createdOnRequest = true;
        }
    }
    host.UpdateBankPool();
    WriteLastFile();

    std::string target = !S.ArrFilename.empty() ? S.ArrFilename : DefaultArrName(S.MidiFileName);
    bool named = false;
    if (sender == SaveSender::OnDemand && !createdOnRequest) {
        int answer = host.Ask(song::DlgKind::Confirmation, "Save arrangement " + target + "?",
                              song::mbYes | song::mbNo | song::mbCancel, song::mrYes);
        // Cancel returns false and No returns true, so a caller can tell stopping from going on
        // without saving.
        if (answer == song::mrCancel) return false;
        if (answer != song::mrYes) return true;
    } else if (sender == SaveSender::SaveAs || sender == SaveSender::LiveInput) {
        std::string name = NameOf(target);
        // Offers a name of its own for a song stored as a live-input set, so that the song's
        // arrangement is not the default choice: "song.c2arr" leads to "MidiInput (song).c2arr".
        if (sender == SaveSender::LiveInput && !LiveSet())
            name = "MidiInput (" + StemOf(target) + ")" + std::string(kArrExt);
        std::optional<std::string> chosen = host.AskSaveArrName(song::ArrPath, name);
        if (!chosen) return true;
        // The chosen name wins; files are always written in the current format.
        target = ForceC2arr(*chosen);
        named = true;
    }
    // Skipped when a name was chosen, as ForceC2arr has already dealt with the extension there.
    if (!named && song::LowCaseFileExt(S.ArrFilename) == kOldArrExt) {
        int answer =
            host.Ask(song::DlgKind::Information, kCvarrToC2arrText, song::mbOK | song::mbCancel, song::mrOk);
        if (answer == song::mrCancel) return false;
        S.ArrFilename = WithExt(S.ArrFilename, kArrExt);
        target = S.ArrFilename;
    }
    // Comes after the name dialog, so a plain save of a live set does not ask for a name. It also
    // replaces the automation senders, which makes their save of a live set a full one.
    if (LiveSet()) sender = SaveSender::LiveInput;
    // True when a song is written out as a live-input set. Such a file is a by-product: below, the
    // document keeps its own file name, change marks and caption.
    const bool songToLiveInput = sender == SaveSender::LiveInput && !LiveSet();

    // Tested once before writing, because the file exists afterwards and the later steps still
    // need to know that it was new.
    const bool newFile = !platform::FileExists(target);
    // Stops before an unreadable file is used as the base, since the keys that are meant to be
    // kept could not be loaded from it.
    if (!newFile && ::access(target.c_str(), R_OK) != 0) {
        host.ErrorBox(kCannotOpenArrText);
        return false;
    }
    platform::MemIniFile arr(target);
    const std::string& opened = Document().OpenedArrFile();
    if (newFile && sender != SaveSender::LiveInput && !opened.empty() && opened != target &&
        platform::FileExists(opened)) {
        // Saved under a new name, the arrangement keeps what this writer does not write itself
        // (effect chains, plug-in programs, automation lanes, other windows' options).
        arr = platform::MemIniFile(opened);
        // The contents came from the opened file; without the new name UpdateFile would write back
        // to that file instead of the target.
        arr.SetFileName(target);
    }
    const ArrWindowValues v = host.WindowValues();
    // Writing the MIDI data marks it saved; a failed write must leave the marks as they were.
    const bool hadMidiData = S.ArrHasMidiData;
    const bool midiChanged = S.MidiChanged;
    const bool midiFromArr = song::MidiIO && song::MidiIO->FromArrangement;
    // Uses the sender as changed above, so it is false for a live set.
    const bool automationOnly = sender == SaveSender::VolAuto || sender == SaveSender::BPMAuto;
    if (sender == SaveSender::VolAuto)
        SaveVolAuto(arr, v);
    else if (sender == SaveSender::BPMAuto)
        SaveBPMAuto(arr, v);
    else
        WriteArrangement(arr, sender, v);

    // Runs for automation saves too, so these settings are stored with every kind of save.
    WriteChannelEffects(arr);
    if (!arr.UpdateFile()) {
        // The old file is untouched and the changes are still marked.
        S.ArrHasMidiData = hadMidiData;
        S.MidiChanged = midiChanged;
        if (song::MidiIO) song::MidiIO->FromArrangement = midiFromArr;
        host.ErrorBox(kCannotWriteArrText);
        return false;
    }
    S.ArrLoaded = true;
    if (!songToLiveInput) {
        // An automation save stores only its lanes: other changes stay marked.
        if (!automationOnly) Document().SetChangeMarks(S.MidiChanged, false);
        S.ArrFilename = target;
        SetProgramCaption();
    }
    if (newFile) host.ArrangementFilesChanged();
    host.AddFileToMostRecent(S.ArrFilename);
    Document().ArrangementSaved(S.ArrFilename, newFile);
    song::Info("SaveArr <<");
    return true;
}

// ---- Change marks and caption ----------------------------------------------------------------

void ArrHasChanged(bool yes)
{
    Document().ArrHasChanged(yes);
}

void MidiHasChanged(bool yes)
{
    Document().MidiHasChanged(yes);
}

// Builds the title from the arrangement part, with the MIDI part in brackets unless the MIDI data
// lives in the arrangement. It is more than a query: it may set the change marks through
// Document() on the way.
std::string ProgramCaption()
{
    const SongFileState& S = SongFiles;
    SaveHost& host = SaveHostNow();
    const bool fromArr = song::MidiIO && song::MidiIO->FromArrangement;
    std::string midiPart;
    if (S.LiveInputArrangement) {
        midiPart = "<Live Input>";
    } else {
        std::string name = NameOf(S.MidiFileName);
        // When both files share a stem, the extension is enough: "song.mid" beside "song.c2arr"
        // shows as "=.mid".
        if (!S.ArrFilename.empty() && StemOf(S.MidiFileName) == StemOf(S.ArrFilename))
            name = "=" + song::LowCaseFileExt(S.MidiFileName);
        midiPart = S.MidiChanged ? name + "*" : name;
        // Starts again from the plain name, so a read-only file shows no "*" even when changed.
        if (song::MidiIO && song::MidiIO->isReadOnly) midiPart = name + " {ReadOnly}";
    }
    // Changed MIDI data kept in the arrangement is a change of the arrangement.
    if (S.MidiChanged && fromArr && !song::ArrChanged) Document().SetChangeMarks(true, true);
    std::string arrPart = NameOf(S.ArrFilename);
    if (song::ArrChanged || host.VSTHasChanged()) {
        // An arrangement that has changes but no file yet still needs a name to carry the "*".
        if (arrPart.empty()) arrPart = "New Arrangement";
        arrPart += "*";
    }
    std::string title;
    if (!arrPart.empty()) {
        if (fromArr)
            title = arrPart + (S.MidiChanged ? " (MIDI in Arrangement - changed)" : " (MIDI in Arrangement)");
        else
            title = arrPart + " (" + midiPart + ")";
    } else {
        title = midiPart;
    }
    // A running preview replaces the whole title, not just the file part.
    if (host.PreviewPlaying()) title = "Preview of: " + NameOf(host.PreviewFile());
    return "Corvalune2 [Version " + song::ProgramVersion + "] - " + title;
}

// With neither a MIDI file nor a live set there is nothing to name, and the caption is left as it
// is.
void SetProgramCaption()
{
    if (SongFiles.MidiFileName.empty() && !SongFiles.LiveInputArrangement) return;
    Document().AnnounceCaption(ProgramCaption());
}

} // namespace mainwindow
