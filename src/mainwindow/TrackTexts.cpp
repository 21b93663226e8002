/*
 * Turns rows of the song's track table into the texts of the grid's cells, and works out the
 * grid's row order and column widths. CellText chooses by column and passes the sound columns on
 * to Show_Bank, Show_MidiProg, Show_Sf2File and GetCurrPresetName, which use SimpleTrack to tell
 * tracks with a sound from those holding meta events alone. Asking for a text can change the
 * track: GetCurrPresetName copies the current program's numbers into it, where the bank and
 * program texts read them. GetTrackForRow searches the GridRow values that NumberGridRows stores,
 * so the numbering has to come first.
 */
#include "mainwindow/TrackTexts.h"

#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace mainwindow {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

const std::array<int, kGridColumns> GridColWidths = {43, 35, 120, 40,  40, 43, 120,
                                                     18, 35, 40,  170, 90, 75, 40};
const std::array<bool, kGridColumns> GridColFixed = {true, true, false, true,  true,  true, false,
                                                     true, true, true,  false, false, true, true};

namespace {

// Track numbers count from 1. The MaxTracks test keeps the index inside the array even if
// NumTracks were larger.
bool InTable(int track)
{
    return track >= 1 && track <= NumTracks && track <= song::MaxTracks;
}

// Channels are stored from 0, so 9 is the drum channel of the first 16 and 25 (9 + 16) its twin in
// the second. Bank 128 makes a track a drum track on any channel.
bool IsDrumProgram(const song::TrackInfoRec& t)
{
    return t.MidiChnl == 9 || t.MidiChnl == 25 || t.DefBank == 128;
}

std::string ProgramName(const song::TrackInfoRec& t, int preset)
{
    // The mask keeps the index within the 128 melodic names; the drum lookup gets the number
    // unmasked.
    return IsDrumProgram(t) ? song::DrumPatch(preset)
                            : song::GMProgramNames[static_cast<size_t>(preset & 127)];
}

std::string FileNameOnly(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program list in use: numProgs follows Progs, currProg stays inside it.
void RefreshProgs(song::TrackInfoRec& t)
{
    t.numProgs = static_cast<uint16_t>(t.Progs.size());
    // An index past the end of a shortened list falls back to the first program. With an empty
    // list it is 0 as well, which is no valid entry, so callers check Progs before they index it.
    if (t.currProg >= t.numProgs) t.currProg = 0;
}

bool Sounding(int track)
{
    const song::TrackInfoRec& t = Tracks[track];
    return !t.Progs.empty() && !SimpleTrack(track) && t.MidiChnl >= 0;
}

} // namespace

bool SimpleTrack(int track)
{
    if (!InTable(track)) return true;
    int source = track;
    int parent = Tracks[track].ParentTrack;
    // A layer is judged by its parent's events because it plays those. A parent number out of
    // range, or equal to the track itself, leaves the track's own data in use.
    if (parent >= 1 && parent <= song::MaxTracks && parent != track) source = parent;
    const song::TArrData& data = Tracks[source].Data;
    return std::all_of(data.begin(), data.end(),
                       [](const song::TrackDataRec& e) { return e.Ctrl == song::evMeta; });
}

bool HasLayers(int track)
{
    for (int r = std::max(NumMidiTracks, 1); r <= NumTracks; ++r)
        if (r != track && Tracks[r].ParentTrack == track) return true;
    return false;
}

std::string Show_Bank(int track)
{
    if (!InTable(track)) return {};
    song::TrackInfoRec& t = Tracks[track];
    if (t.AudioData) return "-";
    // The program list is brought up to date here, but the number returned is the DefBank already
    // stored in the track.
    if (!t.Progs.empty() && !SimpleTrack(track)) RefreshProgs(t);
    return std::to_string(t.DefBank);
}

// With numberBase 1, preset 0 reads "001=" and its name. Parentheses mark a track whose
// HasProgChange is not set, so the program shown does not come from a program change.
std::string Show_MidiProg(int track, const TrackTextContext& ctx)
{
    if (!InTable(track) || !Sounding(track)) return "N/A";
    const song::TrackInfoRec& t = Tracks[track];
    std::string text =
        song::Fmt("%.3d=%s", t.DefPreset + ctx.numberBase, ProgramName(t, t.DefPreset).c_str());
    return t.HasProgChange ? text : "(" + text + ")";
}

std::string Show_Sf2File(int track, const TrackTextContext& ctx, bool* changedBank)
{
    // Cleared before the first return, so the caller gets a defined answer for ports, VST
    // instruments and silent tracks too.
    if (changedBank) *changedBank = false;
    if (!InTable(track) || !Sounding(track)) return "N/A";
    song::TrackInfoRec& t = Tracks[track];
    // The order decides which sound source is named: a MIDI-out port wins over a VST instrument,
    // and that over the bank. Ports count from 1 with 0 for none, hence the subtraction; a port
    // beyond the list gives "N/A".
    if (t.MidiOutPort >= 1) {
        size_t port = static_cast<size_t>(t.MidiOutPort - 1);
        return port < ctx.midiOutPorts.size() ? ctx.midiOutPorts[port] : "N/A";
    }
    if (t.VSTInstrument) {
        std::string name = ctx.vstName ? ctx.vstName(track) : std::string();
        return song::Fmt("[VSTi] %s(%d)", name.c_str(), t.VSTIInstance);
    }
    // Sounding has ruled out an empty list, so currProg is a valid index after the refresh.
    RefreshProgs(t);
    const song::TProgsRec& prog = t.Progs[t.currProg];
    if (prog.Sf2) {
        if (changedBank) *changedBank = prog.Sf2->FChanged;
        return FileNameOnly(prog.Sf2->FileName);
    }
    // No bank is attached to the program, so the file name recorded in it is shown instead.
    return FileNameOnly(prog.Sf2Orig);
}

// engineExists and midiOutPorts keep their defaults: the notes column then gives note counts, and
// a track on a MIDI-out port reads "N/A" until the caller fills the list. The functions look the
// track up when called, so they follow later changes to the table.
TrackTextContext SongTextContext()
{
    TrackTextContext c;
    c.numberBase = banks::DisplayOffset();
    c.vstName = [](int t) {
        const playback::vst::TVstCatalogue* catalogue = playback::vst::VstCatalogue;
        return catalogue ? catalogue->GetVSTiName(Tracks[t].VSTInstrument) : std::string("???");
    };
    c.vstProgramName = [](int t) {
        return Tracks[t].VSTInstrument ? Tracks[t].VSTInstrument->GetProgramName() : std::string();
    };
    c.vstNumPrograms = [](int t) {
        return Tracks[t].VSTInstrument ? int(Tracks[t].VSTInstrument->numPrograms()) : 0;
    };
    return c;
}

std::string GetCurrPresetName(int track, const TrackTextContext& ctx)
{
    if (!InTable(track) || SimpleTrack(track) || Tracks[track].MidiChnl < 0) return "N/A";
    song::TrackInfoRec& t = Tracks[track];
    if (t.MidiOutPort >= 1)
        return song::Fmt("%.3d=%s", t.DefPreset + ctx.numberBase, ProgramName(t, t.DefPreset).c_str());
    if (t.VSTInstrument) {
        int programs = ctx.vstNumPrograms ? ctx.vstNumPrograms(track) : 0;
        // With one program or none there is no choice to name, so the plug-in's own program name
        // is not asked for.
        if (programs <= 1) return "Default program";
        std::string name = ctx.vstProgramName ? ctx.vstProgramName(track) : std::string();
        return name.empty() ? "[VSTi]" : name;
    }
    if (t.Progs.empty()) return "N/A";
    RefreshProgs(t);
    const song::TProgsRec& prog = t.Progs[t.currProg];
    // The track takes over the numbers of its current program. A preset of 128 or more is stored
    // as 0, while altPreset keeps the arranged number as it is.
    t.DefPreset = prog.DefPreset >= 128 ? 0 : prog.DefPreset;
    t.DefBank = prog.DefBank;
    t.altPreset = prog.ArrPreset;
    t.altBank = prog.ArrBank;
    // Names are tried from the most specific source: the linked preset if it still has an owner,
    // then the bank's entry for the arranged bank and preset, then the General MIDI name.
    if (prog.PPreset && prog.PPreset->Owner) return prog.PPreset->Name;
    if (prog.Sf2) {
        std::string name = prog.Sf2->GetPresetName(t.altBank, t.altPreset);
        if (!name.empty()) return name;
    }
    return song::GMProgramNames[t.altPreset & 127];
}

std::string CellText(int track, int column, const TrackTextContext& ctx)
{
    if (!InTable(track)) return {};
    const song::TrackInfoRec& t = Tracks[track];
    const bool hasChannel = t.MidiChnl >= 0 && t.MidiChnl <= 31;
    switch (column) {
    case colTrack:
        // A layer shows its parent's number, so a layer of track 3 reads "03L" whatever its own
        // row is.
        if (t.ParentTrack != 0 && track > NumMidiTracks) return song::Fmt("%.2dL", t.ParentTrack);
        return song::Fmt("%.2d", track);
    case colColor:
        if (t.Play) return {};
        return t.Active ? "Mute" : "N/A";
    case colName:
        return t.TrName;
    case colNotes:
        return std::to_string(ctx.engineExists ? int(t.MaxNotesPlaying) : t.NumNotes);
    case colChannel:
        return t.MidiChnl >= 0 ? std::to_string(t.MidiChnl + ctx.numberBase) : std::string();
    case colBank:
        return Show_Bank(track);
    case colMidiProgram:
        return Show_MidiProg(track, ctx);
    case colProgramButton:
        return {};
    case colVol:
        return std::to_string(t.DefVol);
    case colPan:
        return std::to_string(t.DefPan) + (t.PanSpreadType == 1 ? "\\" : t.PanSpreadType == 2 ? "/" : "");
    case colSoundFile:
        return Show_Sf2File(track, ctx);
    case colPreset:
        return GetCurrPresetName(track, ctx);
    case colFxBus: {
        // The routing table is indexed by channel, so a track without a channel in 0..31 skips it
        // and counts as bus 0, the main mix.
        int bus =
            hasChannel ? playback::vst::BusRouting.MidiChnlToVSTBus[static_cast<size_t>(t.MidiChnl)] : 0;
        return bus < 1 ? "XMain" : "XM+Bus" + std::to_string(bus);
    }
    case colPitchMethod:
        if (t.VSTInstrument) return "N/A";
        return t.PerfectPitch == 1 ? "PPS" : t.PerfectPitch == 2 ? "PPX" : "STD";
    default:
        return {};
    }
}

int NumberGridRows()
{
    // Old numbers are wiped first, so a row that finds no place, such as a layer whose parent is
    // not a MIDI track, ends with 0 and cannot be found by GetTrackForRow.
    for (int t = 1; t <= song::MaxTracks; ++t)
        Tracks[t].GridRow = 0;
    // For MIDI tracks 1 and 2, a layer of track 1 in row 3 and audio in row 4, the grid order is
    // 1, 3, 2, 4.
    int row = 1;
    for (int t = 1; t <= NumMidiTracks; ++t) {
        Tracks[t].GridRow = static_cast<int16_t>(row++);
        for (int l = NumMidiTracks + 1; l <= NumTracks; ++l)
            if (Tracks[l].ParentTrack == t && !Tracks[l].AudioData)
                Tracks[l].GridRow = static_cast<int16_t>(row++);
    }
    for (int a = NumMidiTracks + 1; a <= NumTracks; ++a)
        if (Tracks[a].AudioData) Tracks[a].GridRow = static_cast<int16_t>(row++);
    return row - 1;
}

int GetTrackForRow(int row)
{
    if (NumTracks == 0 || row <= 0) return -1;
    for (int t = 1; t <= NumTracks; ++t)
        if (Tracks[t].GridRow == row) return t;
    return -1;
}

std::array<int, kGridColumns> FitColumnWidths(int clientWidth)
{
    std::array<int, kGridColumns> widths = GridColWidths;
    int fixed = 0, variable = 0;
    // Each column takes one pixel more than its width, which the sums include: 419 for the fixed
    // columns and 504 for the variable ones.
    for (int c = 0; c < kGridColumns; ++c)
        (GridColFixed[c] ? fixed : variable) += GridColWidths[c] + 1;
    const float factor = float(clientWidth - fixed) / float(variable);
    for (int c = 0; c < kGridColumns; ++c)
        if (!GridColFixed[c]) widths[c] = std::max(0, static_cast<int>(GridColWidths[c] * factor));
    int total = 0;
    for (int w : widths)
        total += w + 1;
    // The sound file column absorbs what truncation left over. At a client width of 1000 the
    // factor is 581/504, the variable columns become 138, 138, 195 and 103, the total is 997, and
    // this column grows to 198.
    widths[colSoundFile] = std::max(0, widths[colSoundFile] + clientWidth - total);
    return widths;
}

bool RenameTrack(int track, const std::string& name)
{
    if (!InTable(track) || Tracks[track].TrName == name) return false;
    song::TrackInfoRec& t = Tracks[track];
    t.TrName = name;
    // Layer and audio rows keep the name in the table alone; no name event is made for them.
    if (track > NumMidiTracks) return false;
    bool hasName = std::any_of(t.Data.begin(), t.Data.end(),
                               [](const song::TrackDataRec& e) { return e.IsMeta(song::metaTrackName); });
    if (!hasName && song::MidiIO) {
        song::TrackDataRec e;
        e.When = 0;
        e.Chnl = t.MidiChnl;
        e.NoteOffEvent = 0;
        e.Ctrl = song::evMeta;
        e.Note = song::metaTrackName;
        e.Pointr = song::MidiIO->NewMessage(name);
        // Inserted at the front because time 0 comes before or level with all other events, which
        // keeps the list in time order. AnalyzeTracks then runs on the changed track.
        t.Data.insert(t.Data.begin(), e);
        song::MidiIO->AnalyzeTracks(track);
    }
    return true;
}

} // namespace mainwindow
