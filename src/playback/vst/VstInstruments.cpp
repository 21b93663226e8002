/*
 * Turns a catalogue row or file name into a running instrument instance and records it in the
 * song's track table. Assignments go through GetVSTiAtRow, which picks or loads an instance in the
 * host's list; the caller then copies the pointer and instance number into its tracks. An
 * instance's file name, Instance and inUse decide what the next request reuses, so they are set
 * before an instance is handed out there. LoadVSTInstrument is a side path: it accepts whatever
 * instance of the file exists and touches no track. The assigned hook runs only after a track's
 * entries are stored.
 */
#include "playback/vst/VstInstruments.h"

#include "playback/vst/VstEditorLink.h"

#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstUi.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace playback::vst {

namespace {

using song::Tracks;

// Track numbers start at 1. Both limits count: NumTracks is the current song, MaxTracks bounds the
// index into Tracks.
bool InTable(int track)
{
    return track >= 1 && track <= song::NumTracks && track <= song::MaxTracks;
}

} // namespace

int TVstInstruments::CheckUsage(int track)
{
    // A track outside the table or without an instrument answers 1, so a caller can test for "more
    // than 1" without checking first. If tracks 2 and 5 hold the same pointer, either of them
    // gives 2.
    if (!InTable(track) || !Tracks[track].VSTInstrument) return 1;
    int count = 1;
    for (int t = 1; t <= song::NumTracks; ++t)
        if (t != track && Tracks[t].VSTInstrument == Tracks[track].VSTInstrument) ++count;
    return count;
}

bool TVstInstruments::HasMidiPrograms(TVstPlugIn& plugIn)
{
    for (int i = 0; i < 128; ++i) {
        TMidiProgramName record;
        record.thisProgramIndex = i;
        // The first program without an answer or a name ends the search, so a plug-in without MIDI
        // names costs one call instead of 128.
        if (plugIn.GetMidiProgramName(record) <= 0 || record.name[0] == 0) return false;
    }
    song::ods("Has midiProgramNames");
    return true;
}

namespace {

// A loaded instance's editor closed with its last track; reused, it gets one as a new one does.
TVstPlugIn* WithEditor(TVstPlugIn& p)
{
    if (!EditorLink().HasEditor(p)) EditorLink().CreateVSTEditor(p, -1, -1, -1);
    return &p;
}

} // namespace

// One pass over the instances of this file looks for an idle one, the numbered one and the highest
// number. A new instance is numbered above the highest, not in a gap: with instances 1 and 3
// loaded and 2 wanted, nothing matches, highest is 3 and the new instance becomes 4, which the
// caller reads back from wanted.
TVstPlugIn* TVstInstruments::GetVSTiAtRow(int row, int& wanted)
{
    TVstCatalogue* catalogue = buses_.Catalogue();
    const auto* rows = catalogue ? &catalogue->Rows(VstKind::Instruments) : nullptr;
    if (!rows || row < 0 || row >= int(rows->size())) {
        VstUi().ErrorBox(rows && !rows->empty() ? "Select the VST instrument from the list at first."
                                                : "There are no VST instruments listed! Add some at first.");
        return nullptr;
    }
    if (!(*rows)[size_t(row)].Complete()) return nullptr;
    const std::string path = (*rows)[size_t(row)].Path();

    TVstPlugIns& list = buses_.Host().VstPlugIns();
    TVstPlugIn* numbered = nullptr;
    int highest = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TVstPlugIn& p = list[i];
        if (p.DLLFileName() != path) continue;
        if (wanted == 0 && !p.inUse) {
            p.Bus = 1;
            wanted = p.Instance;
            // Marked at once, so the next request with 0 passes over this instance and finds
            // another.
            p.inUse = true;
            return WithEditor(p);
        }
        if (p.Instance == wanted) numbered = &p;
        highest = std::max<int>(highest, p.Instance);
    }
    // The test for 1 or more keeps a request for 0 from taking an instance whose own number is 0.
    if (wanted >= 1 && numbered) return WithEditor(*numbered);

    wanted = highest + 1;
    // The pause lasts until the function returns, so it spans the load, the chunk probe and the
    // reading of saved programs.
    IdleTimerPause pause;
    TVstPlugIn& p = list.Add();
    p.SetDLLFileName(path);
    std::string failure;
    try {
        if (!p.Load(path) || !p.Open()) {
            failure = "Cannot initialize the VST plugin  " + path;
        } else if (!p.isSynth) {
            failure = song::Fmt("The VST plugin %s is not a valid Instrument", path.c_str());
        } else if (p.EffectOptions() & effFlagsProgramChunks) {
            // The flag alone is not believed: the plug-in must hand over some bytes, first for the
            // single program, then for the whole bank. Otherwise the value Load took from the flag
            // is turned off.
            void* data = nullptr;
            intptr_t size = p.GetChunk(&data, true);
            if (!data || size <= 0) size = p.GetChunk(&data, false);
            p.hasProgChunks = data && size > 0;
        }
    } catch (...) {
        failure = song::Fmt("This file is not a valid VST plugin: %s", path.c_str());
    }
    if (!failure.empty()) {
        VstUi().ErrorBox(failure);
        catalogue->DropRowFromList(VstKind::Instruments, row);
        // This frees p or hands it to the host's retire hook, so p must not be used afterwards.
        list.Remove(&p);
        return nullptr;
    }
    p.SetSampleRate(buses_.hooks.sampleRate ? buses_.hooks.sampleRate() : 44100.0f);
    p.Instance = uint8_t(std::clamp(wanted, 1, 255));
    p.Bus = 1;
    p.inUse = true;
    buses_.ReadSavedProgsFile(&p);
    return &p;
}

// The variable wanted is carried from track to track. With a menu tag of -1, three selected tracks
// and instances 1 and 2 loaded, the first track creates instance 3, wanted becomes 3, and the
// other two find that same instance.
void TVstInstruments::AssignVSTInstr(int row, AssignSender sender, int menuTag, int track)
{
    if (TVstCatalogue* catalogue = buses_.Catalogue()) catalogue->AssignVSTI = false;
    if (song::NumTracks < 1) return;
    const bool withSender = sender != AssignSender::None;
    int wanted = 1;
    std::vector<int> tracks;
    bool individual = false;
    if (withSender) {
        if (hooks.arrHasChanged) hooks.arrHasChanged();
        if (sender == AssignSender::MenuItem) wanted = menuTag;
        for (int t = 1; t <= song::NumTracks; ++t)
            if (hooks.isTrackSelected && hooks.isTrackSelected(t)) tracks.push_back(t);
        if (tracks.empty()) return;
        if (tracks.size() > 1 && hooks.askIndividualInstances) individual = hooks.askIndividualInstances();
    } else {
        if (!InTable(track)) return;
        tracks.push_back(track);
        wanted = Tracks[track].VSTIInstance;
    }
    for (int t : tracks) {
        song::TrackInfoRec& tr = Tracks[t];
        if (tr.AudioData) break;
        // Going back to 0 for each track gives separate instances, because GetVSTiAtRow marks the
        // one it hands out as in use.
        if (withSender && tracks.size() > 1 && individual) wanted = 0;
        TVstPlugIn* plugIn = GetVSTiAtRow(row, wanted);
        if (!plugIn) return;
        tr.VSTIInstance = plugIn->Instance;
        tr.VSTIHasMidiProgs = HasMidiPrograms(*plugIn);
        tr.VSTILockedProg = false;
        tr.VSTIMustBeChnlZero = true;
        tr.VSTInstrument = plugIn;
        // CheckUsage reads the track table, so this must follow the storing of the pointer.
        if (CheckUsage(t) > 1 && withSender && !sharingNoticeOff && hooks.sharingNotice)
            sharingNoticeOff = hooks.sharingNotice(kSharingNoticeText);
        if (hooks.assigned) hooks.assigned();
    }
    if (hooks.repaintGrid) hooks.repaintGrid();
}

TVstPlugIn* TVstInstruments::LoadVSTInstrument(const std::string& path)
{
    TVstPlugIns& list = buses_.Host().VstPlugIns();
    // Any instance of the file will do, whatever its number and whether or not a track uses it.
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].DLLFileName() == path) return &list[i];
    TVstPlugIn* result = nullptr;
    if (buses_.Catalogue() && buses_.Catalogue()->FindRow(VstKind::Instruments, path) >= 0) {
        IdleTimerPause pause;
        TVstPlugIn& p = list.Add();
        p.SetDLLFileName(path);
        try {
            // Load leaves inUse false, so a later GetVSTiAtRow with 0 can take this instance up.
            if (p.Load(path) && p.Open()) result = &p;
        } catch (...) {
        }
        if (!result) list.Remove(&p);
    }
    if (!result) VstUi().ErrorBox("Invalid VST Instrument: " + path);
    return result;
}

bool TVstInstruments::AssignFromArrangement(int track, const std::string& file, int program)
{
    TVstCatalogue* catalogue = buses_.Catalogue();
    if (!InTable(track) || !catalogue) return false;
    const int row = catalogue->SelVSTInstrumentRow(file);
    if (row < 0) {
        NoteMissingPlugIn(file);
        return false;
    }
    // Without a sender the tag 1 is not read; the wanted number comes from the track's
    // VSTIInstance.
    AssignVSTInstr(row, AssignSender::None, 1, track);
    TVstPlugIn* plugIn = Tracks[track].VSTInstrument;
    if (!plugIn) return false;
    // GetVSTiAtRow returns a numbered instance without marking it, so it is marked here to keep
    // requests for an idle one away from it.
    plugIn->inUse = true;
    plugIn->SetProgram(program);
    return true;
}

TVstInstruments::FileResult TVstInstruments::AssignFile(int track, const std::string& file, int program,
                                                        bool assignToAll)
{
    TVstCatalogue* catalogue = buses_.Catalogue();
    if (!InTable(track) || !catalogue) return FileResult::NotInCatalogue;
    const int row = catalogue->SelVSTInstrumentRow(file);
    if (row < 0) return FileResult::NotInCatalogue;
    int wanted = 0;
    TVstPlugIn* plugIn = GetVSTiAtRow(row, wanted);
    if (!plugIn) return FileResult::NoInstrument;
    song::TrackInfoRec& tr = Tracks[track];
    tr.VSTIInstance = plugIn->Instance;
    tr.VSTIHasMidiProgs = HasMidiPrograms(*plugIn);
    tr.VSTILockedProg = false;
    tr.VSTIMustBeChnlZero = true;
    tr.VSTInstrument = plugIn;
    if (assignToAll)
        for (int t = 1; t <= song::NumTracks; ++t)
            if (t != track && Tracks[t].MidiChnl == tr.MidiChnl && !Tracks[t].AudioData) {
                Tracks[t].VSTInstrument = plugIn;
                Tracks[t].VSTIInstance = plugIn->Instance;
            }
    plugIn->SetProgram(program);
    if (hooks.arrHasChanged) hooks.arrHasChanged();
    // Called last, when the other tracks of the channel and the program are set as well, so a
    // running play takes up the finished assignment.
    if (hooks.assigned) hooks.assigned();
    return FileResult::Assigned;
}

} // namespace playback::vst
