/*
 * Produces the texts and item lists from which a track's program and sound bank are picked, and
 * carries out program changes and the switching off of banks. The lists are computed afresh from
 * the track table, the default bank, the pool and the settings file. An item's tag tells
 * ItemFileName where the name comes from: -1 and -3 the default bank, -2 the history, 0 and above
 * a position in the pool. The two changing routines update the program entries first, then assign
 * presets from them, and notify the document last.
 */
#include "mainwindow/ProgramMenus.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/Assign.h"
#include "mainwindow/SongDocument.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <cstdio>

namespace mainwindow {

using song::NumTracks;
using song::Tracks;

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ValidTrack(int track)
{
    return track >= 1 && track <= NumTracks && track <= song::MaxTracks;
}

std::string ProgramName(const song::TrackInfoRec& t, int bank, int program)
{
    if (IsDrumChannel(t.MidiChnl) || bank == 128) return song::DrumPatch(program);
    // The mask keeps the index within 0..127.
    return song::GMProgramNames[static_cast<size_t>(program & 127)];
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string ProgramItemText(int track, int j, int numberBase)
{
    if (!ValidTrack(track)) return {};
    const song::TrackInfoRec& t = Tracks[track];
    if (j < 0 || static_cast<size_t>(j) >= t.Progs.size()) return {};
    const song::TProgsRec& p = t.Progs[static_cast<size_t>(j)];
    // These values stand when no MidiIO exists to convert the time.
    int32_t bar = 1, beat = 1, tick = 0;
    // A negative time is raised to 0 first, because the unsigned cast would turn -1 into
    // 4294967295.
    if (song::MidiIO)
        song::MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::max(p.When, 0)), bar, beat, tick);
    const std::string source = t.VSTInstrument ? "VSTi" : p.Sf2 ? BaseName(p.Sf2->FileName) : "?";
    std::string preset = "?";
    if (p.PPreset) {
        char buf[96];
        // snprintf cuts an overlong preset name to fit the buffer instead of writing past it.
        std::snprintf(buf, sizeof buf, "%.3d:%.3d %s", p.PPreset->Bank, p.PPreset->Preset,
                      p.PPreset->Name.c_str());
        preset = buf;
    }
    char head[96];
    // Time 1920 at bar 2, beat 1 with bank 0, preset 4 and numberBase 1 gives "001920 0002.01:
    // 000:005-". numberBase shifts only the printed number; the name is looked up with the stored
    // preset 4.
    std::snprintf(head, sizeof head, "%.6d %.4d.%.2d: %.3d:%.3d-", p.When, bar, beat, p.DefBank,
                  p.DefPreset + numberBase);
    return head + ProgramName(t, p.DefBank, p.DefPreset) + " => " + source + " / " + preset;
}

ProgramList BuildProgramList(int track, int numberBase)
{
    ProgramList list;
    if (!ValidTrack(track)) return list;
    song::TrackInfoRec& t = Tracks[track];
    // The stored count is brought in line with the vector each time a list is built.
    t.numProgs = static_cast<uint16_t>(t.Progs.size());
    const int count = static_cast<int>(t.Progs.size());
    const int shown = std::min(count, kMaxProgramItems);
    for (int j = 0; j < shown; ++j)
        list.items.push_back(ProgramItemText(track, j, numberBase));
    list.leftOut = count - shown;
    // The value is -1 when the current program is among those left out, and also for a track
    // without programs.
    list.current = t.currProg < shown ? t.currProg : -1;
    return list;
}

std::string TooManyProgramsText(int count)
{
    return "This track contains " + std::to_string(count) +
           " Midi Program changes, which is more than can be displayed here.\nGo to the \"Midi events\" list "
           "to "
           "see them all and removes surplus events.";
}

std::string MoreProgramsText(int leftOut)
{
    return "... and " + std::to_string(leftOut) + " more ...";
}

// Counts program entries, not tracks: a track with three programs on this bank adds three. Banks
// are compared by address, so a second object loaded from the same file is not counted.
int BankUses(const banks::TSf2Riff* bank)
{
    if (!bank) return 0;
    int uses = 0;
    for (int t = 1; t <= NumTracks; ++t)
        for (const song::TProgsRec& p : Tracks[t].Progs)
            if (p.Sf2.get() == bank) ++uses;
    return uses;
}

std::string WithReferences(const std::string& name, int uses)
{
    // 0 and 1 both take the singular. ItemFileName finds the end of a file name by the " ("
    // written here, so the two must change together.
    return name + " (" + std::to_string(uses) + (uses < 2 ? " reference)" : " references)");
}

std::vector<SoundFileItem> DefaultBankItems()
{
    std::vector<SoundFileItem> items;
    if (!banks::DefaultSf2) return items;
    const std::string name = BaseName(banks::DefaultSf2->FileName);
    const int uses = BankUses(banks::DefaultSf2.get());
    // The doubled ampersand shows as a single one in a menu caption. Both items share one bank and
    // therefore one count; only the tag, -1 or -3, tells them apart.
    items.push_back({WithReferences("Default SoundFont (&& Overrides + User Banks): " + name, uses), -1,
                     banks::DefaultSf2->FileName});
    items.push_back({WithReferences("Default SoundFont (no Overrides, no User Banks): " + name, uses), -3,
                     banks::DefaultSf2->FileName});
    return items;
}

std::vector<SoundFileItem> PoolBankItems()
{
    std::vector<SoundFileItem> items;
    if (!banks::Sf2Pool) return items;
    const auto& list = banks::Sf2Pool->Sf2List();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& bank = list[i];
        // Skipped entries still advance i, so a tag remains the true position in the pool's list:
        // a usable, an empty and a usable entry give the tags 0 and 2.
        if (!bank || bank->FileType == banks::ftUnreadable) continue;
        items.push_back(
            {WithReferences(bank->FileName, BankUses(bank.get())), static_cast<int>(i), bank->FileName});
    }
    return items;
}

// Building the list also tidies the settings: entries that are empty or whose file is gone are
// deleted, and one write at the end covers them all. With nothing deleted the file is not written.
std::vector<SoundFileItem> HistoryItems(const std::string& settingsFile)
{
    std::vector<SoundFileItem> items;
    if (settingsFile.empty()) return items;
    platform::MemIniFile ini(settingsFile);
    bool pruned = false;
    for (const auto& [key, file] : ini.ReadSectionPairs("Last Sf2 files")) {
        if (!file.empty() && platform::FileExists(file)) {
            items.push_back({BaseName(file), -2, file});
        } else {
            ini.DeleteKey("Last Sf2 files", key);
            pruned = true;
        }
    }
    if (pruned) ini.UpdateFile(); // errors ignored: the list is only shorter next time
    return items;
}

std::string ItemFileName(const SoundFileItem& item)
{
    if (item.tag == -2) return item.hint;
    // The current default file is used, not the name stored in the item when the list was built.
    if (item.tag == -1 || item.tag == -3) return banks::DefaultSf2File;
    std::string name = item.hint.empty() ? item.caption : item.hint;
    // The search runs on a lower-case copy of equal length, so a position found there also fits
    // the original name and its case is kept.
    const std::string lower = Lower(name);
    for (const char* ext : {".sf2 (", ".wav (", ".dls (", ".gig (", ".404 (", ".pat (", ".sfgrp ("}) {
        const size_t at = lower.find(ext);
        // The 2 removes the " (" from the end of the match: in "a.sf2 (3 references)" the match is
        // at 1 and 6 long, so 1 + 6 - 2 = 5 characters remain, "a.sf2".
        if (at != std::string::npos) return name.substr(0, at + std::string(ext).size() - 2);
    }
    return name;
}

// A loaded bank takes precedence; the plug-in flags are given only for a VST instrument whose
// current program has no bank, and only when the caller supplies vstFlags. Rows with a negative
// MIDI channel give an empty text.
std::string SoundFontInfoText(int track, const std::function<std::string(int track)>& vstFlags)
{
    if (!ValidTrack(track)) return {};
    const song::TrackInfoRec& t = Tracks[track];
    if (t.MidiChnl < 0) return {};
    // currProg may lie past the end, for instance 0 on a track without programs, so it is checked
    // before use.
    const song::TProgsRec* p = t.currProg < t.Progs.size() ? &t.Progs[t.currProg] : nullptr;
    if (p && p->Sf2) {
        const banks::TSf2Riff& b = *p->Sf2;
        std::string text = "File = " + b.FileName + "\nInternal name = " + b.INAM;
        char version[64];
        std::snprintf(version, sizeof version, "\nSF spec version = %d.%d", b.ifil.wMajor, b.ifil.wMinor);
        text += version;
        const std::pair<const char*, const std::string*> info[] = {{"Creation Tool = ", &b.ISFT},
                                                                   {"Copyright = ", &b.ICOP},
                                                                   {"Creation Time = ", &b.ICRD},
                                                                   {"Comments = ", &b.ICMT},
                                                                   {"Engineers = ", &b.IENG}};
        for (const auto& [label, value] : info) {
            if (value->empty()) continue;
            text += '\n';
            text += label;
            text += *value;
        }
        text += "\nNumber of presets = " + std::to_string(b.Presets.size());
        return text;
    }
    if (t.VSTInstrument && vstFlags) return "Flags = " + vstFlags(track);
    return {};
}

// A program that is not in the table falls back to index 0.
int PercussionIndexOf(int program)
{
    for (size_t i = 0; i < song::PercussionSets.size(); ++i)
        if (song::PercussionSets[i].ix == program) return static_cast<int>(i);
    return 0;
}

int PercussionProgram(int index)
{
    // The clamp accepts any index but needs a table of at least 16 sets.
    return song::PercussionSets[static_cast<size_t>(std::clamp(index, 0, 15))].ix;
}

// Sets the current program of a MIDI track in three places that must agree: the track's default,
// its program entry and the program event in its data. Returns false, with nothing changed, for
// rows beyond the MIDI tracks or with a negative channel; program is clamped to 0..127.
bool ChangeTrackProgram(int track, int program,
                        const std::function<void(int track, const song::TrackDataRec&)>& insert)
{
    if (track < 1 || track > song::NumMidiTracks || Tracks[track].MidiChnl < 0) return false;
    program = std::clamp(program, 0, 127);
    song::TrackInfoRec& t = Tracks[track];
    // An entry is created if there is none and a stale currProg goes back to 0, so that the
    // reference below is valid.
    if (t.Progs.empty()) t.Progs.emplace_back();
    if (t.currProg >= t.Progs.size()) t.currProg = 0;
    song::TProgsRec& p = t.Progs[t.currProg];
    t.DefPreset = p.DefPreset = p.ArrPreset = static_cast<uint8_t>(program);
    bool found = false;
    for (song::TrackDataRec& e : t.Data)
        if (e.Ctrl == song::evProgram && e.When == p.When) {
            e.Note = static_cast<uint8_t>(program);
            found = true;
            break;
        }
    if (!found) {
        // Without such an event the entry moves to the start of the song, to match the new event
        // at time 0. Only the callback puts that event into the track's data.
        p.When = 0;
        song::TrackDataRec e;
        e.When = 0;
        e.Ctrl = song::evProgram;
        // The mask leaves the channel within 0..15: 17 becomes 1.
        e.Chnl = static_cast<int8_t>(t.MidiChnl & 0x0F);
        e.Vel = 0;
        e.Note = static_cast<uint8_t>(program);
        e.Pointr = 0;
        if (insert) insert(track, e);
    }
    // A VST instrument plays no bank preset, so none is assigned.
    if (!t.VSTInstrument) Assign_Preset(track, -1, "", true, TUSEWHAT{0}, 0, -1);
    Show_Preset(track, -1);
    SongDocument& doc = Document();
    doc.MidiHasChanged(true);
    doc.TrackChanged(track, TrackValue::SoundSource, SongFiles.ArrLoaded);
    return true;
}

// Switches the use of banks off or on for the selected tracks and assigns their presets again.
// DefBank is never written, so switching back on can restore each entry's bank from it.
// Reassigning stays set for the whole loop and must be cleared after it.
void DisableBanks(const std::vector<int>& selected, bool disable, const std::string& defaultSf2File)
{
    Assigning.Reassigning = true;
    for (int track : selected) {
        if (!ValidTrack(track)) continue;
        song::TrackInfoRec& t = Tracks[track];
        // A track already in the wanted state is skipped, and its assigned presets stay untouched.
        if (t.IgnoreBanks == disable) continue;
        t.IgnoreBanks = disable;
        for (int j = 0; j < static_cast<int>(t.Progs.size()); ++j) {
            song::TProgsRec& p = t.Progs[static_cast<size_t>(j)];
            // An original bank that is unnamed or no longer on disk is replaced for good by the
            // default file, before the comparison below uses the name.
            if (p.Sf2Orig.empty() || !platform::FileExists(p.Sf2Orig)) p.Sf2Orig = defaultSf2File;
            // The pool is asked only when the entry holds no bank or a different one; without a
            // pool the present bank stays.
            if ((!p.Sf2 || p.Sf2->FileName != p.Sf2Orig) && banks::Sf2Pool)
                p.Sf2 = banks::Sf2Pool->GetSF(p.Sf2Orig, false);
            // This must come before the assignment, which is given ArrBank. Disabled, the bank
            // follows from the MIDI channel alone; enabled, it is DefBank again.
            p.ArrBank = disable ? static_cast<uint8_t>(DrumBank(t.MidiChnl)) : p.DefBank;
            if (p.Sf2 && !t.VSTInstrument)
                Assign_Preset(track, j, p.Sf2->FileName, false, TUSEWHAT{1, 5}, p.ArrPreset, p.ArrBank);
        }
    }
    Assigning.Reassigning = false;
    Document().TrackChanged(kAllTracks, TrackValue::SoundSource);
}

} // namespace mainwindow
