#pragma once
// What the tracks grid's program and sound-file menus list: a track's program changes with their
// sound sources, the open banks with their use counts, the SoundFont history, the information
// text of a track's bank, the program chooser's change of the MIDI data and the bank on/off and
// reset commands. The menus themselves are the main window's (ui/ProgramMenusUi).
#include "song/TrackTable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace banks {
class TSf2Riff;
}

namespace mainwindow {

inline constexpr int kMaxProgramItems = 50;

// One item of a track's program list: "000096 0002.01: 000:001-Bright Acoustic Piano => x.sf2 / ...".
std::string ProgramItemText(int track, int program, int numberBase);
struct ProgramList
{
    std::vector<std::string> items; // at most kMaxProgramItems
    int leftOut = 0;
    int current = -1;
};
ProgramList BuildProgramList(int track, int numberBase);
std::string TooManyProgramsText(int count);
std::string MoreProgramsText(int leftOut); // "... and %d more ..."

// Uses of a bank by the program entries of all rows.
int BankUses(const banks::TSf2Riff* bank);
// "name (1 reference)" / "name (2 references)".
std::string WithReferences(const std::string& name, int uses);

// The sound-file menu's bank items: tag -1 and -3 the default SoundFont, 0.. the pool's banks
// (their index), -2 history entries (hint = the full path).
struct SoundFileItem
{
    std::string caption;
    int tag = 0;
    std::string hint;
};
std::vector<SoundFileItem> DefaultBankItems();
std::vector<SoundFileItem> PoolBankItems();
// The history of [Last Sf2 files] in the settings file: existing files in key order; keys whose
// file is gone are deleted from the section.
std::vector<SoundFileItem> HistoryItems(const std::string& settingsFile);
// The bank file an item names: a caption's name is cut after its extension.
std::string ItemFileName(const SoundFileItem& item);

// "SoundFont Info" of a track's current program (empty when there is nothing to tell).
std::string SoundFontInfoText(int track, const std::function<std::string(int track)>& vstFlags = {});

// The program chooser set a new program for a MIDI track: its defaults and current program take
// it, and the program change event at the program's time gets it (insert: called with the event
// to add at tick 0 when the track has none there). False when nothing changed.
bool ChangeTrackProgram(int track, int program,
                        const std::function<void(int track, const song::TrackDataRec&)>& insert);
// The drum-kit index of a program (PercussionSets), 0 when none.
int PercussionIndexOf(int program);
int PercussionProgram(int index);

// "Disable / Enable banks for selected tracks".
void DisableBanks(const std::vector<int>& selected, bool disable, const std::string& defaultSf2File);

} // namespace mainwindow
